#pragma once

#include "collector/contagem/LeituraContagem.h"

#include <QFrame>
#include <QString>

class QLabel;
class QToolButton;

namespace tallyra::collector {

// One of the handheld's latest entries under the count: the product, "000015 · 2 · Corredor 3 ·
// 14:05:12" and a "Desfazer" button; an undone entry is shown struck through, without it.
// An entry still waiting on the handheld shows the code read and "aguardando envio" (its
// "Desfazer" takes it out of the queue); once the server took it, the line becomes its answer;
// refused, the line says why in red and offers nothing.
class TLinhaLeitura final : public QFrame {
    Q_OBJECT
public:
    TLinhaLeitura(const LeituraContagem& leitura, QWidget* parent = nullptr);

    const LeituraContagem& leitura() const { return m_leitura; }
    void setDesfeita();
    // Waiting in the handheld's queue: `codigoLido` is what was read (a barcode, or the
    // product's code).
    void setAguardando(const QString& codigoLido);
    // The server took it: the line shows the entry as it answered.
    void setAceita(qint64 codigo, const QString& descricao);
    // The server refused it, with its text.
    void setRecusada(const QString& motivo);
    bool aguardando() const { return !m_codigoLido.isEmpty(); }
    bool recusada() const { return !m_recusa.isEmpty(); }
    // While the undoing is on its way the button waits.
    void setDesfazendo(bool desfazendo);

    QLabel* lblDescricao = nullptr;
    QLabel* lblDetalhe = nullptr;
    QToolButton* btnDesfazer = nullptr;

signals:
    void desfazerPedido(const QString& idOperacao);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void mostrar();
    // The product's description; while waiting unanswered, the code read.
    QString textoDescricao() const;
    // The description cut with "…" to the width the row leaves it.
    void cortarDescricao();

    LeituraContagem m_leitura;
    QString m_codigoLido; // while waiting in the queue
    QString m_recusa;     // the server's text, once refused
};

} // namespace tallyra::collector
