#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QSoundEffect;

namespace tallyra::collector {

// The count screen's two sounds: a short high beep when an entry was counted, a low double
// buzz when it was not. The two WAV files are made by the app itself (16-bit mono PCM) in its
// data folder the first time they are needed, so nothing has to be shipped. Playing never
// waits: with no audio output (a device without one, an offscreen test) the sounds are only
// counted. UI thread only.
class TSomContagem final : public QObject {
    Q_OBJECT
public:
    enum class Som { Nenhum, Sucesso, Erro };

    explicit TSomContagem(QObject* parent = nullptr);
    ~TSomContagem() override;

    void sucesso();
    void erro();

    // The last sound asked for, and how many of each so far.
    Som ultimo() const { return m_ultimo; }
    int sucessos() const { return m_sucessos; }
    int erros() const { return m_erros; }

    // The WAV bytes of each sound (what is written to the files).
    static QByteArray wavSucesso();
    static QByteArray wavErro();

private:
    void tocar(QSoundEffect* efeito);
    // Makes the effects on first use; false when there is no audio output to play them on.
    bool preparar();

    QPointer<QSoundEffect> m_sucesso;
    QPointer<QSoundEffect> m_erro;
    bool m_preparado = false;
    Som m_ultimo = Som::Nenhum;
    int m_sucessos = 0;
    int m_erros = 0;
};

} // namespace tallyra::collector
