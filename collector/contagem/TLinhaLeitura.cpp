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
    connect(btnDesfazer, &QToolButton::clicked, this,
            [this] { emit desfazerPedido(m_leitura.idOperacao); });
    mostrar();
}

void TLinhaLeitura::setDesfeita() {
    m_leitura.desfeita = true;
    mostrar();
}

void TLinhaLeitura::setDesfazendo(bool desfazendo) {
    btnDesfazer->setEnabled(!desfazendo && !m_leitura.desfeita);
}

void TLinhaLeitura::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    cortarDescricao();
}

void TLinhaLeitura::cortarDescricao() {
    const QString descricao =
        m_leitura.descricao.isEmpty() ? productCodeText(m_leitura.codigo) : m_leitura.descricao;
    lblDescricao->setText(lblDescricao->fontMetrics().elidedText(
        descricao, Qt::ElideRight, std::max(40, lblDescricao->width())));
    lblDescricao->setToolTip(descricao);
}

void TLinhaLeitura::mostrar() {
    const QString descricao =
        m_leitura.descricao.isEmpty() ? productCodeText(m_leitura.codigo) : m_leitura.descricao;
    lblDescricao->setText(fontMetrics().elidedText(descricao, Qt::ElideRight, 250));
    QStringList detalhe{productCodeText(m_leitura.codigo),
                        generalNumberText(m_leitura.qtde, QLocale())};
    if (!m_leitura.local.isEmpty())
        detalhe << m_leitura.local;
    if (!m_leitura.hora.isEmpty())
        detalhe << m_leitura.hora;
    if (m_leitura.desfeita)
        detalhe << QStringLiteral("desfeita");
    lblDetalhe->setText(detalhe.join(QStringLiteral(" · ")));
    QFont font = lblDescricao->font();
    font.setStrikeOut(m_leitura.desfeita);
    lblDescricao->setFont(font);
    lblDescricao->setStyleSheet(m_leitura.desfeita ? QStringLiteral("color: #A0A0A0;")
                                                   : QStringLiteral("color: #323232;"));
    lblDetalhe->setStyleSheet(QStringLiteral("color: #8A8A8A; font-size: 12px;"));
    btnDesfazer->setVisible(!m_leitura.desfeita);
    btnDesfazer->setEnabled(!m_leitura.desfeita);
}

} // namespace tallyra::collector
