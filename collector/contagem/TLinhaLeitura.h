#pragma once

#include "collector/data/LeituraContagem.h"

#include <QFrame>
#include <QString>

class QLabel;
class QToolButton;

namespace tallyra::collector {

// One of the handheld's latest entries under the count: the product, "000015 · 2 · Corredor 3 ·
// 14:05:12" and a "Desfazer" button; an undone entry is shown struck through, without it.
class TLinhaLeitura final : public QFrame {
    Q_OBJECT
public:
    TLinhaLeitura(const LeituraContagem& leitura, QWidget* parent = nullptr);

    const LeituraContagem& leitura() const { return m_leitura; }
    void setDesfeita();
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
    // The description cut with "…" to the width the row leaves it.
    void cortarDescricao();

    LeituraContagem m_leitura;
};

} // namespace tallyra::collector
