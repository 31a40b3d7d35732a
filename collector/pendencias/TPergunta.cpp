/*
 * Builds a frameless dialog with one text and a row of answer buttons, then sizes and centres it
 * over the window that asked. A click emits the button's name and then accepts the dialog; closing
 * it another way, such as with Escape, emits nothing.
 */
#include "collector/pendencias/TPergunta.h"
#include "collector/widgets/Marca.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra::collector {

namespace {

constexpr int kMargem = 16;

const char* const kEstilo = R"(
QDialog { background: #FFFFFF; border: 1px solid #D5DEEA; border-radius: 8px; }
QLabel#lblTexto { color: #323232; font-size: 15px; }
QPushButton { color: @marca; background: #F6F8FB; border: 1px solid #D5DEEA; border-radius: 6px;
    font-size: 15px; font-weight: 600; min-height: 40px; padding: 0 14px; }
QPushButton[principal="true"] { color: #FFFFFF; background: @marca; border: none; }
)";

} // namespace

TPergunta::TPergunta(QWidget* sobre, const QString& titulo, const QString& texto,
                     const std::vector<Resposta>& respostas)
    : QDialog(sobre, Qt::Dialog | Qt::FramelessWindowHint) {
    setWindowTitle(titulo);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(sobre ? Qt::WindowModal : Qt::ApplicationModal);
    setStyleSheet(marca::estilo(QString::fromUtf8(kEstilo)));

    m_texto = new QLabel(texto, this);
    m_texto->setObjectName(QStringLiteral("lblTexto"));
    m_texto->setWordWrap(true);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    for (const Resposta& resposta : respostas) {
        auto* botao = new QPushButton(resposta.texto, this);
        botao->setObjectName(resposta.nome);
        botao->setProperty("principal", resposta.principal);
        // Buttons in a dialog are auto-default, so Enter would press whichever has focus; with
        // that off, it goes to the principal answer.
        botao->setAutoDefault(false);
        if (resposta.principal)
            botao->setDefault(true);
        // The lambda keeps its own copy, because respostas may be gone by the time of the click.
        const QString nome = resposta.nome;
        connect(botao, &QPushButton::clicked, this, [this, nome] {
            emit escolhido(nome);
            accept();
        });
        botoes->addWidget(botao);
    }
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(18, 18, 18, 14);
    coluna->setSpacing(16);
    coluna->addWidget(m_texto);
    coluna->addLayout(botoes);

    // As wide as the screen it covers allows, centred over it.
    if (QWidget* tela = sobre ? sobre->window() : nullptr) {
        // A 365-pixel window gives 365 - 32 = 333, and the text 333 - 36 = 297; below 232 the
        // floor of 200 applies.
        const int largura = std::max(200, tela->width() - 2 * kMargem);
        setFixedWidth(largura);
        // A wrapped text is as tall as it needs at this width, never cut at the top or bottom.
        const QMargins margens = coluna->contentsMargins();
        m_texto->setMinimumHeight(
            m_texto->heightForWidth(largura - margens.left() - margens.right()));
        // Must precede the move: centring needs the final height, and the fixed width leaves only
        // the height to settle.
        adjustSize();
        const QPoint centro = tela->mapToGlobal(tela->rect().center());
        move(centro.x() - largura / 2, centro.y() - height() / 2);
    }
}

TPergunta* TPergunta::abrir(QWidget* sobre, const QString& titulo, const QString& texto,
                            const std::vector<Resposta>& respostas) {
    auto* pergunta = new TPergunta(sobre, titulo, texto, respostas);
    // Returns at once, so the caller can still connect to escolhido before any click is handled;
    // the pointer dangles once the dialog has closed.
    pergunta->open();
    return pergunta;
}

QString TPergunta::texto() const {
    return m_texto->text();
}

} // namespace tallyra::collector
