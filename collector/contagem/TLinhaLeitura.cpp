/*
 * Draws one entry of the count and keeps its look in step with its state: the entry itself, the
 * code read while it waits, and the refusal text. The setters for undone, waiting, accepted and
 * refused change that state and then call mostrar, which rebuilds texts, colours and button from
 * it. setDesfazendo touches only the button, and a resize only cuts the description again.
 */
#include "collector/contagem/TLinhaLeitura.h"

#include "collector/data/NumberText.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra::collector {

TLinhaLeitura::TLinhaLeitura(const LeituraContagem& leitura, QWidget* parent)
    : QFrame(parent)
    , m_leitura(leitura) {
    setObjectName(QStringLiteral("linhaLeitura"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 10, 6);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    lblDescricao = new QLabel(this);
    lblDescricao->setObjectName(QStringLiteral("lblDescricao"));
    // The row's width decides how much of the description shows, never the other way round.
    lblDescricao->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblDetalhe = new QLabel(this);
    lblDetalhe->setObjectName(QStringLiteral("lblDetalhe"));
    // A long detail (a refusal's text) wraps; it never pushes "Desfazer" out of the row.
    lblDetalhe->setWordWrap(true);
    texts->addWidget(lblDescricao);
    texts->addWidget(lblDetalhe);
    row->addLayout(texts, 1);
    btnDesfazer = new QToolButton(this);
    btnDesfazer->setObjectName(QStringLiteral("btnDesfazer"));
    btnDesfazer->setText(QStringLiteral("Desfazer"));
    // The code field keeps the focus: the next scan goes there whatever was tapped.
    btnDesfazer->setFocusPolicy(Qt::NoFocus);
    btnDesfazer->setMinimumHeight(36);
    row->addWidget(btnDesfazer);
    // A click only reports the operation id; the row looks the same until one of the setters is
    // called.
    connect(btnDesfazer, &QToolButton::clicked, this,
            [this] { emit desfazerPedido(m_leitura.idOperacao); });
    mostrar();
}

void TLinhaLeitura::setDesfeita() {
    m_leitura.desfeita = true;
    mostrar();
}

void TLinhaLeitura::setDesfazendo(bool desfazendo) {
    // Passing false does not revive the button of an entry already undone or refused.
    btnDesfazer->setEnabled(!desfazendo && !m_leitura.desfeita && m_recusa.isEmpty());
}

void TLinhaLeitura::setAguardando(const QString& codigoLido) {
    m_codigoLido = codigoLido;
    mostrar();
}

void TLinhaLeitura::setAceita(qint64 codigo, const QString& descricao) {
    // An empty code read is what ends the waiting state, so aguardando() turns false and the
    // "aguardando envio" text goes.
    m_codigoLido.clear();
    m_leitura.codigo = codigo;
    m_leitura.descricao = descricao;
    mostrar();
}

void TLinhaLeitura::setRecusada(const QString& motivo) {
    // The refused state is simply a non-empty m_recusa, so a refusal without a text needs this
    // fallback; otherwise the row would still look undoable.
    m_recusa = motivo.isEmpty() ? QStringLiteral("não contada") : motivo;
    mostrar();
}

void TLinhaLeitura::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    cortarDescricao();
}

void TLinhaLeitura::cortarDescricao() {
    const QString descricao = textoDescricao();
    // Cut from the full description, not from what the label shows, so a row that grows wider gets
    // its lost letters back. The minimum of 40 pixels covers a label that has little or no width
    // yet.
    lblDescricao->setText(lblDescricao->fontMetrics().elidedText(
        descricao, Qt::ElideRight, std::max(40, lblDescricao->width())));
    lblDescricao->setToolTip(descricao);
}

QString TLinhaLeitura::textoDescricao() const {
    if (!m_codigoLido.isEmpty() && m_leitura.descricao.isEmpty())
        return m_codigoLido;
    return m_leitura.descricao.isEmpty() ? productCodeText(m_leitura.codigo) : m_leitura.descricao;
}

void TLinhaLeitura::mostrar() {
    const QString descricao = textoDescricao();
    // Provisional text at a fixed width; cortarDescricao replaces it at the end of this method,
    // once the label's font is set.
    lblDescricao->setText(fontMetrics().elidedText(descricao, Qt::ElideRight, 250));
    QStringList detalhe;
    // While an entry waits, code 0 means the product is not known yet, so the detail starts with
    // the quantity: "2 · Corredor 3 · 14:05:12 · aguardando envio".
    if (m_codigoLido.isEmpty() || m_leitura.codigo != 0)
        detalhe << productCodeText(m_leitura.codigo);
    detalhe << generalNumberText(m_leitura.qtde, QLocale());
    if (!m_leitura.local.isEmpty())
        detalhe << m_leitura.local;
    if (!m_leitura.hora.isEmpty())
        detalhe << m_leitura.hora;
    // One status at most, and the order matters: undoing or refusing an entry does not clear
    // m_codigoLido, so testing the waiting state first would still announce "aguardando envio".
    if (m_leitura.desfeita)
        detalhe << QStringLiteral("desfeita");
    else if (!m_recusa.isEmpty())
        detalhe << QStringLiteral("recusada: ") + m_recusa;
    else if (!m_codigoLido.isEmpty())
        detalhe << QStringLiteral("aguardando envio");
    lblDetalhe->setText(detalhe.join(QStringLiteral(" · ")));
    QFont font = lblDescricao->font();
    font.setStrikeOut(m_leitura.desfeita);
    lblDescricao->setFont(font);
    lblDescricao->setStyleSheet(m_leitura.desfeita ? QStringLiteral("color: #A0A0A0;")
                                                   : QStringLiteral("color: #323232;"));
    lblDetalhe->setStyleSheet(!m_recusa.isEmpty()
                                  ? QStringLiteral("color: #D93025; font-size: 12px;")
                              : !m_codigoLido.isEmpty() && !m_leitura.desfeita
                                  ? QStringLiteral("color: #8A5A00; font-size: 12px;")
                                  : QStringLiteral("color: #8A8A8A; font-size: 12px;"));
    const bool desfazivel = !m_leitura.desfeita && m_recusa.isEmpty();
    btnDesfazer->setVisible(desfazivel);
    btnDesfazer->setEnabled(desfazivel);
    // Must come after the font and style changes, because the cut is measured with the label's own
    // font metrics.
    cortarDescricao();
}

} // namespace tallyra::collector
