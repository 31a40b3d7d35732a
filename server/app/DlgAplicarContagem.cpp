/*
 * Builds the question shown before a count is applied, turning the summary, the number of moved
 * products and the names of silent counters into text above two buttons. The arguments are read
 * while the constructor runs and none is kept, so an open dialog goes on showing the figures it
 * was opened with. Nothing is applied here: the caller runs the dialog, checks that it was
 * accepted and then asks zerarNaoContados() for the choice made in it.
 */
#include "server/app/DlgAplicarContagem.h"

#include "server/app/FormatoBrasileiro.h"

#include <cmath>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra::app {

// semNoticias decides three things together: whether the red warning exists, what the accept
// button says and which button answers Enter. When it is empty, lbl_semNoticias stays null.
DlgAplicarContagem::DlgAplicarContagem(const tallyra::events::ContagemSessao& sessao,
                                       const tallyra::events::ResumoAplicacao& resumo,
                                       std::int64_t movimentados, const QString& semNoticias,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("DlgAplicarContagem"));
    setWindowTitle(QStringLiteral("Aplicar contagem"));
    const QLocale br = localeBrasileiro();
    auto* layout = new QVBoxLayout(this);
    // The name is filled in last, so a "%1" typed in it is not taken for a placeholder.
    auto* titulo = new QLabel(QStringLiteral("Aplicar a contagem %1: %2?")
                                  .arg(sessao.id)
                                  .arg(QString::fromStdString(sessao.nome)),
                              this);
    QFont negrito = titulo->font();
    negrito.setBold(true);
    titulo->setFont(negrito);
    layout->addWidget(titulo);

    // The shortage loses its sign because its label already says the direction: -28 is shown as
    // 28,00.
    QString texto =
        QString::fromUtf8("Produtos com o estoque alterado: %1\n"
                          "Valor a custo para cima (sobra): %2\n"
                          "Valor a custo para baixo (falta): %3\n"
                          "O estoque de cada produto contado passa a ser o estoque atual mais a "
                          "diferença; vendas feitas depois da primeira leitura ficam.")
            .arg(br.toString(resumo.alterados), valorBr(resumo.valorSobra),
                 valorBr(std::abs(resumo.valorFalta)));
    // With 0 moved products the text ends at the summary; 3 add a paragraph that begins "Atenção:
    // 3 produtos".
    if (movimentados > 0)
        texto += QString::fromUtf8(movimentados == 1
                                       ? "\n\nAtenção: 1 produto teve o estoque movimentado "
                                         "depois da primeira leitura; conte-o de novo antes de "
                                         "aplicar."
                                       : "\n\nAtenção: %1 produtos tiveram o estoque "
                                         "movimentado depois da primeira leitura; conte-os de "
                                         "novo antes de aplicar.")
                     .arg(br.toString(movimentados));
    lbl_resumo = new QLabel(texto, this);
    lbl_resumo->setObjectName(QStringLiteral("lbl_resumo"));
    lbl_resumo->setWordWrap(true);
    layout->addWidget(lbl_resumo);

    if (!semNoticias.isEmpty()) {
        lbl_semNoticias = new QLabel(
            QString::fromUtf8("Coletores sem notícias desde a última leitura: %1.\n\nEles podem "
                              "guardar leituras feitas sem rede que ainda não chegaram; aplicar "
                              "agora as deixa de fora. Aplique quando eles voltarem à rede.")
                .arg(semNoticias),
            this);
        lbl_semNoticias->setObjectName(QStringLiteral("lbl_semNoticias"));
        lbl_semNoticias->setWordWrap(true);
        lbl_semNoticias->setStyleSheet(QStringLiteral("color: #B71C1C;"));
        layout->addWidget(lbl_semNoticias);
    }

    // A new check box starts unticked, so setting the uncounted products to 0 takes a deliberate
    // click.
    chk_zerar = new QCheckBox(QString::fromUtf8("Zerar o estoque dos %1 produtos não contados")
                                  .arg(br.toString(resumo.naoContadosComEstoque)),
                              this);
    chk_zerar->setObjectName(QStringLiteral("chk_zerar"));
    layout->addWidget(chk_zerar);

    auto* buttons = new QDialogButtonBox(this);
    auto* aplicar = buttons->addButton(
        semNoticias.isEmpty() ? QStringLiteral("Aplicar") : QStringLiteral("Aplicar assim mesmo"),
        QDialogButtonBox::AcceptRole);
    aplicar->setObjectName(QStringLiteral("btn_aplicar"));
    auto* voltar = buttons->addButton(QStringLiteral("Voltar"), QDialogButtonBox::RejectRole);
    voltar->setObjectName(QStringLiteral("btn_voltar"));
    // Without an explicit default, QDialogButtonBox gives Enter to the first accept button.
    // Turning off autoDefault also keeps "Aplicar assim mesmo" from becoming the default when it
    // merely receives the focus.
    if (!semNoticias.isEmpty()) {
        aplicar->setAutoDefault(false);
        voltar->setDefault(true);
    }
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(460);
}

// Read it after the dialog is accepted and before it is destroyed, since the answer lives in the
// check box.
bool DlgAplicarContagem::zerarNaoContados() const {
    return chk_zerar->isChecked();
}

} // namespace tallyra::app
