/*
 * Builds and runs the window that changes one product's stock and sale price. Abrir hands over a
 * product, Preencher puts it on screen, and taps go to m_modelo, which holds the values and
 * supplies the texts shown. Typed values take a longer way: editarCampo asks for an editor outside
 * this class, and the answer comes back through campoEditado. A save turns the model into changes
 * for the queue and then waits for a result, for the timer, or not at all when the network is
 * known to be down; each of these endings goes through terminarNaFila, which closes the window.
 */
#include "collector/audit/FrmAuditoria.h"

#include "collector/data/FilaAlteracoes.h"
#include "collector/data/NumberText.h"
#include "collector/overlays/TLoading.h"
#include "collector/widgets/AmountText.h"
#include "collector/widgets/Marca.h"
#include "collector/widgets/MostrarSobre.h"
#include "collector/widgets/Pictures.h"
#include "collector/widgets/ShowMessage.h"
#include "collector/widgets/TBackKey.h"
#include "collector/widgets/TBarraTitulo.h"
#include "collector/widgets/TapLabel.h"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

namespace tallyra::collector {

// Turns null by itself when the screen is destroyed. The constructor does not set it, so making a
// TFrmAuditoria leaves it as it was.
QPointer<TFrmAuditoria> FrmAuditoria;

namespace {

// References, not copies: binding them does not read the strings, so the order in which static
// objects of different files are built does not matter here.
const QString& kEntrada = ModeloAuditoria::kEntrada;
const QString& kSaida = ModeloAuditoria::kSaida;

const QSize kPhoneSize(360, 640);
// Shared by the movement, quantity and price rows, so that they keep one height.
constexpr int kRowHeight = 65;

// Sizes are logical pixels, so the screen keeps its proportions on any density.
const char* const kStyle = R"(
QLabel#lblUsuario { color: #2F4F7F; background: #E6ECF6; font-size: 14px; padding: 6px 16px; }
QLabel#lblBarras { color: #B4B4B4; font-size: 14px; }
QLabel#lbl_produto { color: @marca; font-size: 14px; font-weight: 600; }
QFrame[row="true"] { background: #FFFFFF; border: none; border-bottom: 1px solid #EAEAEA; }
QLabel[caption="true"] { color: #6E6E6E; font-size: 15px; }
QLabel#lblEstoque { color: #323232; font-size: 20px; }
QLabel#lblQtde { color: #323232; font-size: 20px; font-weight: 600; border-radius: 6px; }
QLabel#lblQtde[pressed="true"], QLabel#lblPreco[pressed="true"] { background: #E6ECF6; }
QLabel#lblPreco, QLabel#lblPrecoCusto { color: #5FB410; font-size: 20px; border-radius: 6px; }
QToolButton#img_menos, QToolButton#img_mais {
    border: 1px solid #D5DEEA; border-radius: 18px; background: #F6F8FB; }
QToolButton#img_menos:pressed, QToolButton#img_mais:pressed { background: #E6ECF6; }
QComboBox#cbxMovimento {
    color: @marca; font-size: 16px; font-weight: 600; background: #FCFCFC;
    border: 1px solid #E8E8E8; border-radius: 4px; padding: 4px 10px; }
QComboBox#cbxMovimento::drop-down { border: none; width: 26px; }
QComboBox#cbxMovimento QAbstractItemView {
    color: #323232; font-size: 16px; background: #FFFFFF; selection-background-color: #E6ECF6;
    selection-color: @marca; outline: none; }
)";

// A small picture at a row's right edge; it only hints that the row opens something.
QLabel* rowIcon(qreal opacity, QWidget* parent) {
    // This QColor constructor ignores the alpha byte of the number, so the opacity has to be set
    // separately on the next line.
    QColor color(0xFF8A8A8A);
    color.setAlphaF(float(opacity));
    auto* icon = new QLabel(parent);
    // The pixmap is made for the parent's pixel ratio to stay sharp: at a ratio of 2, the 20
    // logical pixels are drawn from 40 real ones.
    icon->setPixmap(pictures::icon(pictures::chevronRight, color)
                        .pixmap(QSize(20, 20), parent->devicePixelRatioF()));
    icon->setFixedSize(20, 20);
    // Taps on the picture fall through to the row beneath it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
}

QLabel* caption(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // The rule QLabel[caption="true"] in kStyle matches on this property. It is set before the
    // label is first shown, because Qt does not restyle a widget by itself when a property changes
    // later.
    label->setProperty("caption", true);
    return label;
}

} // namespace

TFrmAuditoria::TFrmAuditoria(FilaAlteracoes& fila, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_fila(&fila) {
    setObjectName(QStringLiteral("FrmAuditoria"));
    setWindowTitle(QStringLiteral("Auditoria"));
    // kStyle finds widgets by object name and by the row and caption properties, so renaming a
    // widget silently drops its style. @marca is no style sheet syntax, hence the pass through
    // marca::estilo before Qt parses the text.
    setStyleSheet(marca::estilo(QString::fromUtf8(kStyle)));
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xFFF7F8FA));
    setPalette(background);
    setAutoFillBackground(true);
    resize(kPhoneSize);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Sets Rectangle3, imgVoltar and img_salvar, so it has to run before the bar is added to the
    // column and before the connections below.
    buildTitleBar();
    column->addWidget(Rectangle3);
    lblUsuario = new QLabel(this);
    lblUsuario->setObjectName(QStringLiteral("lblUsuario"));
    // Stays hidden, taking no room in the column, until MostrarUsuario gets a name that is not
    // empty.
    lblUsuario->hide();
    column->addWidget(lblUsuario);
    column->addWidget(buildProductRows());
    column->addWidget(buildQuantityRow());
    lblPreco = new TapLabel(QStringLiteral("0,00"), this);
    lblPreco->setObjectName(QStringLiteral("lblPreco"));
    Label6 = caption(QStringLiteral("Label6"), QStringLiteral("Preço de Venda"), this);
    column->addWidget(buildPriceRow(QStringLiteral("Layout8"), Label6, lblPreco));
    lblPrecoCusto = new QLabel(QStringLiteral("0,00"), this);
    lblPrecoCusto->setObjectName(QStringLiteral("lblPrecoCusto"));
    Label2 = caption(QStringLiteral("Label2"), QStringLiteral("Preço de Custo"), this);
    column->addWidget(buildPriceRow(QStringLiteral("Layout4"), Label2, lblPrecoCusto));
    column->addStretch(1);

    // The connections come after the builders because they use the widget pointers that those
    // methods fill in.
    connect(imgVoltar, &QToolButton::clicked, this, &TFrmAuditoria::imgVoltarClick);
    connect(img_salvar, &QToolButton::clicked, this, &TFrmAuditoria::img_salvarClick);
    // The button passes itself as Sender, since passoQuantidade reads the step from the button's
    // Tag.
    connect(img_mais, &QToolButton::clicked, this, [this] { img_maisClick(img_mais); });
    connect(img_menos, &QToolButton::clicked, this, [this] { img_menosClick(img_menos); });
    connect(lblQtde, &TapLabel::clicked, this, &TFrmAuditoria::lblQtdeClick);
    connect(lblPreco, &TapLabel::clicked, this, &TFrmAuditoria::lblPrecoClick);
    // The model gets the item's data, not the word on screen, so "SAÍDA" reaches it as kSaida.
    // Being connected after buildProductRows, this does not hear the setCurrentIndex(0) made
    // there.
    connect(cbxMovimento, &QComboBox::currentIndexChanged, this, [this](int indice) {
        m_modelo.setMovimento(cbxMovimento->itemData(indice).toString());
    });
    new TBackKey(this, [this](QKeyEvent* event) { FormKeyUp(event); });

    m_espera = new QTimer(this);
    // One timeout per save: the timer is started in salvarNaFila and stopped in terminarNaFila.
    m_espera->setSingleShot(true);
    connect(m_espera, &QTimer::timeout, this, [this] { terminarNaFila(kSalvoNoColetor, false); });
    // The connection lasts as long as the screen and brings results of any change in the queue, so
    // envioConcluido has to pick out its own by operation id.
    connect(m_fila, &FilaAlteracoes::alteracaoConcluida, this, &TFrmAuditoria::envioConcluido);
}

TFrmAuditoria::~TFrmAuditoria() = default;

void TFrmAuditoria::buildTitleBar() {
    // Made before the bar, because TBarraTitulo::criar receives it ready in opcoes.direita.
    img_salvar = pictures::iconButton(QStringLiteral("img_salvar"),
                                      pictures::icon(pictures::check, Qt::white), 24, 44,
                                      QStringLiteral("Salvar"), this);
    TBarraTitulo::Opcoes opcoes;
    opcoes.nomeBarra = QStringLiteral("Rectangle3");
    opcoes.nomeTitulo = QStringLiteral("lbl_titulo");
    opcoes.direita = img_salvar;
    const TBarraTitulo barra = TBarraTitulo::criar(this, QStringLiteral("Alterar Estoque"), opcoes);
    Rectangle3 = barra.rectTitulo;
    imgVoltar = barra.imgVoltar;
    lbl_titulo = barra.lblTitulo;
}

QWidget* TFrmAuditoria::buildProductRows() {
    auto* area = new QFrame(this);
    area->setProperty("row", true);
    auto* rows = new QVBoxLayout(area);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    auto* layout2 = new QWidget(area);
    layout2->setObjectName(QStringLiteral("Layout2"));
    auto* barrasRow = new QHBoxLayout(layout2);
    barrasRow->setContentsMargins(16, 10, 16, 2);
    // The texts given to the labels while building are only fillers; Preencher replaces them with
    // the product's.
    lblBarras = new QLabel(QStringLiteral("7890000000000"), layout2);
    lblBarras->setObjectName(QStringLiteral("lblBarras"));
    lblBarras->setAlignment(Qt::AlignCenter);
    lblBarras->setTextInteractionFlags(Qt::NoTextInteraction);
    barrasRow->addWidget(lblBarras);
    rows->addWidget(layout2);

    auto* layout3 = new QWidget(area);
    layout3->setObjectName(QStringLiteral("Layout3"));
    auto* produtoRow = new QHBoxLayout(layout3);
    produtoRow->setContentsMargins(16, 4, 16, 8);
    lbl_produto = new QLabel(QStringLiteral("Descrição do produto"), layout3);
    lbl_produto->setObjectName(QStringLiteral("lbl_produto"));
    lbl_produto->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbl_produto->setWordWrap(true);
    // Keeps the row's height steady for short descriptions; with word wrap on, a long one can
    // still grow beyond it.
    lbl_produto->setMinimumHeight(40);
    produtoRow->addWidget(lbl_produto);
    rows->addWidget(layout3);

    auto* layout1 = new QWidget(area);
    layout1->setObjectName(QStringLiteral("Layout1"));
    layout1->setFixedHeight(kRowHeight);
    auto* estoqueRow = new QHBoxLayout(layout1);
    estoqueRow->setContentsMargins(16, 6, 16, 10);
    estoqueRow->setSpacing(10);
    cbxMovimento = new QComboBox(layout1);
    cbxMovimento->setObjectName(QStringLiteral("cbxMovimento"));
    // A plain list view lets the style sheet reach the drop-down's items.
    cbxMovimento->setView(new QListView(cbxMovimento));
    // The wire values stay "ENTRADA" and "SAIDA"; a person reads the word with its accent.
    cbxMovimento->addItem(QStringLiteral("ENTRADA"), kEntrada);
    // The order matters: ENTRADA has to stay at index 0, because MostrarUsuario goes back to it by
    // that index.
    cbxMovimento->addItem(QStringLiteral("SAÍDA"), kSaida);
    cbxMovimento->setCurrentIndex(0);
    cbxMovimento->setFixedSize(136, 40);
    // Using the combo does not take the keyboard focus from another widget.
    cbxMovimento->setFocusPolicy(Qt::NoFocus);
    // The drop-down's own arrow goes with its styled button; a chevron in the accent colour
    // takes its place.
    auto* seta = new QLabel(cbxMovimento);
    // A quarter turn clockwise makes the right-pointing chevron point down.
    seta->setPixmap(pictures::icon(pictures::chevronRight, QColor(marca::kCor))
                        .pixmap(QSize(18, 18), devicePixelRatioF())
                        .transformed(QTransform().rotate(90)));
    // Placed by hand, so the combo's fixed size must already be set: 136 - 26 = 110 from the left
    // and (40 - 18) / 2 = 11 from the top. The 26 matches the drop-down width in kStyle.
    seta->setGeometry(cbxMovimento->width() - 26, (cbxMovimento->height() - 18) / 2, 18, 18);
    // Without this the picture would take the taps meant for the combo beneath it.
    seta->setAttribute(Qt::WA_TransparentForMouseEvents);
    estoqueRow->addWidget(cbxMovimento);
    estoqueRow->addStretch(1);
    auto* estoqueColumn = new QVBoxLayout;
    estoqueColumn->setSpacing(0);
    Label1 = caption(QStringLiteral("Label1"), QStringLiteral("Estoque Atual"), layout1);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblEstoque = new QLabel(QStringLiteral("0"), layout1);
    lblEstoque->setObjectName(QStringLiteral("lblEstoque"));
    lblEstoque->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    estoqueColumn->addWidget(Label1);
    estoqueColumn->addWidget(lblEstoque);
    estoqueRow->addLayout(estoqueColumn);
    rows->addWidget(layout1);
    return area;
}

QWidget* TFrmAuditoria::buildQuantityRow() {
    rect_qtd = new QFrame(this);
    rect_qtd->setObjectName(QStringLiteral("rect_qtd"));
    rect_qtd->setProperty("row", true);
    rect_qtd->setFixedHeight(kRowHeight);
    auto* row = new QHBoxLayout(rect_qtd);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(8);

    Label4 = caption(QStringLiteral("Label4"), QStringLiteral("Qtde"), rect_qtd);
    const QColor accent(marca::kCor);
    img_menos =
        pictures::iconButton(QStringLiteral("img_menos"), pictures::icon(pictures::minus, accent),
                             20, 36, QStringLiteral("Diminuir"), rect_qtd);
    // Tag is the step that passoQuantidade adds: -1 here and 1 on img_mais. Both buttons share
    // that one method, so a wrong Tag would turn a button's direction round.
    img_menos->setProperty("Tag", -1);
    img_mais =
        pictures::iconButton(QStringLiteral("img_mais"), pictures::icon(pictures::plus, accent), 20,
                             36, QStringLiteral("Aumentar"), rect_qtd);
    img_mais->setProperty("Tag", 1);
    lblQtde = new TapLabel(QStringLiteral("1"), rect_qtd);
    lblQtde->setObjectName(QStringLiteral("lblQtde"));
    lblQtde->setAlignment(Qt::AlignCenter);
    lblQtde->setProperty("Tag", 1);
    // Up to this width a longer number does not push the minus and plus buttons apart.
    lblQtde->setMinimumWidth(90);
    lblQtde->setFixedHeight(44);

    row->addWidget(Label4);
    row->addStretch(1);
    row->addWidget(img_menos);
    row->addWidget(lblQtde);
    row->addWidget(img_mais);
    row->addSpacing(4);
    row->addWidget(rowIcon(0.5, rect_qtd));
    return rect_qtd;
}

// Lays out both price rows. value is a plain QLabel pointer so that it can take the tappable sale
// price as well as the cost price, which has no tap connected.
QWidget* TFrmAuditoria::buildPriceRow(const QString& layoutName, QLabel* captionLabel,
                                      QLabel* value) {
    auto* area = new QFrame(this);
    area->setObjectName(layoutName);
    area->setProperty("row", true);
    area->setFixedHeight(kRowHeight);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(8);

    // Both labels were made with the window as parent; from here on the row owns them.
    captionLabel->setParent(area);
    value->setParent(area);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setMinimumWidth(120);
    value->setFixedHeight(44);
    value->setContentsMargins(6, 0, 6, 0);

    row->addWidget(captionLabel);
    row->addStretch(1);
    row->addWidget(value);
    row->addSpacing(4);
    row->addWidget(rowIcon(0.4, area));
    return area;
}

void TFrmAuditoria::img_maisClick(QObject* Sender) {
    passoQuantidade(Sender);
}

void TFrmAuditoria::img_menosClick(QObject* Sender) {
    passoQuantidade(Sender);
}

void TFrmAuditoria::passoQuantidade(QObject* Sender) {
    // A null Sender, or one without a Tag, counts as a step of 0. The new quantity is worked out
    // in the model, and the label is then refreshed from it.
    m_modelo.passo(Sender ? Sender->property("Tag").toInt() : 0);
    mostrarQuantidade();
}

void TFrmAuditoria::mostrarQuantidade() {
    lblQtde->setText(m_modelo.textoQuantidade());
}

void TFrmAuditoria::mostrarPreco() {
    lblPreco->setText(m_modelo.textoPreco());
}

void TFrmAuditoria::lblQtdeClick() {
    // Noted before the signal goes out, because a directly connected receiver could answer before
    // emit returns, and campoEditado needs to know which field was asked for.
    m_campoPedido = Campo::Quantidade;
    emit editarCampo(
        QStringLiteral("EDIT"), m_modelo.quantidadeParaEditar(),
        QStringLiteral("Quantidade do Item"),
        TOpcoesEdicao{QStringLiteral("Informe a quantidade"), QStringLiteral("S"), 10, this});
}

void TFrmAuditoria::lblPrecoClick() {
    // The editor's answer carries only a text, so this mark is what later sends it to
    // ClikAlterarPreco and not to the quantity.
    m_campoPedido = Campo::Preco;
    emit editarCampo(
        QStringLiteral("EDIT"), m_modelo.precoParaEditar(), QStringLiteral("Valor do Item"),
        TOpcoesEdicao{QStringLiteral("Informe o Valor"), QStringLiteral("S"), 10, this});
}

void TFrmAuditoria::campoEditado(const QString& valor) {
    // The mark is cleared as it is read, so one request takes one answer: after a quantity is
    // handled, a second call finds Campo::Nenhum and changes nothing.
    switch (std::exchange(m_campoPedido, Campo::Nenhum)) {
    case Campo::Quantidade:
        ClickAlterarTotal(valor);
        break;
    case Campo::Preco:
        ClikAlterarPreco(valor);
        break;
    case Campo::Nenhum:
        break;
    }
}

void TFrmAuditoria::ClickAlterarTotal(const QString& valor) {
    // The label is refreshed from the model, not from valor, so the screen shows what the model
    // made of the typed text.
    m_modelo.quantidadeDigitada(valor);
    mostrarQuantidade();
}

void TFrmAuditoria::ClikAlterarPreco(const QString& valor) {
    // The typed text stays on screen when it is no number; a save refuses it before sending
    // anything.
    const std::optional<QString> erro = m_modelo.precoDigitado(valor);
    mostrarPreco();
    if (erro)
        mostrarErro(*erro);
}

void TFrmAuditoria::img_salvarClick() {
    // Needed besides the disabled icon: Preencher enables the icon whatever the state of a save,
    // and this flag still stops a second one.
    if (m_salvando)
        return;
    // The model gives either the list of changes or the text of an error. With an error nothing
    // has been marked as saving yet, so the user can correct the value and tap again at once.
    std::variant<std::vector<Alteracao>, QString> plano = m_modelo.salvar();
    if (const QString* erro = std::get_if<QString>(&plano)) {
        mostrarErro(*erro);
        return;
    }
    // Taps on the save icon while the save waits for its first answer find it disabled: it
    // comes back when a change could not be written, or with the next hand-over.
    m_salvando = true;
    img_salvar->setEnabled(false);
    salvarNaFila(std::get<std::vector<Alteracao>>(std::move(plano)));
}

// Expects at least one change, because back() is read below. The ids kept here tie the later
// results to this save.
void TFrmAuditoria::salvarNaFila(std::vector<Alteracao> alteracoes) {
    QString erro;
    if (!m_fila || !m_fila->registrar(alteracoes, erro)) {
        // Nothing was kept: the screen stays as it was, to save again.
        mostrarErro(erro);
        // Comes after mostrarErro, because it looks for the message box that call has opened.
        concluirSalvamento();
        emit salvamentoTerminado(false);
        return;
    }
    // Reached only once the queue has kept the changes; after a failed registrar the model is not
    // told of any save.
    m_modelo.salvo();
    // The last change decides the save. With a price and a movement, m_precoAguardado gets the
    // first id and m_aguardado the second; with a single change, m_precoAguardado is empty and
    // that change decides alone. Both are set before the network check, since terminarNaFila does
    // nothing while m_aguardado is empty.
    m_aguardado = alteracoes.back().idOperacao;
    // The price, when sent, goes first.
    m_precoAguardado = alteracoes.size() > 1 ? alteracoes.front().idOperacao : QString();
    if (m_fila->semRede()) {
        // The network is known to be down: the person goes on at once.
        terminarNaFila(kSalvoNoColetor, false);
        return;
    }
    TLoading::Show(this, QString());
    // If no deciding result comes in this time, the timer ends the wait with kSalvoNoColetor; the
    // changes are already in the queue by then.
    m_espera->start(m_esperaPorResposta);
}

void TFrmAuditoria::envioConcluido(const Alteracao& alteracao, const ResultadoEnvio& resultado) {
    // No save is being waited for, or it has already ended by timeout, so the result is not this
    // screen's concern.
    if (m_aguardado.isEmpty())
        return;
    // The price goes first: while no server takes it (none answers, or it fails and the price
    // is sent again) the movement behind it waits as well. A price refused lets the movement
    // go; its question comes from the app.
    if (!m_precoAguardado.isEmpty() && alteracao.idOperacao == m_precoAguardado) {
        if (resultado.desfecho == DesfechoEnvio::SemConexao ||
            resultado.desfecho == DesfechoEnvio::Falha)
            terminarNaFila(ModeloAuditoria::textoDoEnvio(resultado), false);
        // Accepted or refused, the price does not end the save: the wait goes on for the movement,
        // on the same timer, which is not started again.
        return;
    }
    // Results of other changes in the same queue, such as those of an earlier save, stop here.
    if (alteracao.idOperacao != m_aguardado)
        return;
    const bool aceita = resultado.desfecho == DesfechoEnvio::Aceita;
    // Sent before terminarNaFila, so listeners hear of the changed stock before the window closes
    // and salvamentoTerminado follows.
    if (aceita)
        emit estoqueAlterado(m_modelo.produto().codigo);
    terminarNaFila(ModeloAuditoria::textoDoEnvio(resultado), aceita);
}

void TFrmAuditoria::terminarNaFila(const QString& texto, bool aceita) {
    // A result and the timer can both call this for one save; the first to come ends it and the
    // other finds the id empty.
    if (m_aguardado.isEmpty())
        return;
    // Cleared before the message and the close, so that a result arriving during either of them
    // cannot end the save twice.
    m_aguardado.clear();
    m_precoAguardado.clear();
    m_espera->stop();
    TLoading::Hide();
    // Shown over the screen the product came from, since this one closes on the next line.
    ShowMessage(m_origem, texto);
    close();
    m_salvando = false;
    // Emitted last, when the window is closed and m_salvando is false, so a listener may open the
    // screen for another product straight away.
    emit salvamentoTerminado(aceita);
}

void TFrmAuditoria::concluirSalvamento() {
    m_salvando = false;
    // The save icon comes back once the user has read the failure's message: a tap queued
    // while the save waited for the server then finds it disabled.
    QMessageBox* mensagem = nullptr;
    // Only direct children are searched, which fits a box that has this screen as parent. Boxes
    // already closed but not yet deleted may still be in the list, hence the visibility check.
    const QList<QMessageBox*> caixas = findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly);
    for (QMessageBox* caixa : caixas) {
        if (caixa->isVisible())
            mensagem = caixa;
    }
    // With no box open there is nothing to wait for; without this branch the icon would stay
    // disabled.
    if (!mensagem) {
        img_salvar->setEnabled(true);
        return;
    }
    // finished comes however the box is closed, by button or by key. With img_salvar as context,
    // the connection goes away together with the icon.
    connect(mensagem, &QDialog::finished, img_salvar, [this] { img_salvar->setEnabled(true); });
}

// An empty text gets the general message. This happens when salvarNaFila has no queue to write to
// and so no reason to give.
void TFrmAuditoria::mostrarErro(const QString& texto) {
    // Window-modal over this screen: it stays open underneath with its values.
    ShowMessage(this,
                texto.isEmpty() ? QStringLiteral("Não foi possível salvar o produto.") : texto);
}

void TFrmAuditoria::imgVoltarClick() {
    // Nothing is saved or asked. The constructor does not set WA_DeleteOnClose, so closing hides
    // the window and leaves it ready for the next Abrir.
    close();
}

void TFrmAuditoria::FormKeyUp(QKeyEvent* event) {
    // Other keys are left untouched, for whoever handles them next.
    if (!event || event->key() != Qt::Key_Back)
        return;
    event->accept();
    close();
}

void TFrmAuditoria::MostrarUsuario(const QString& usuario) {
    // When the model reports that the person changed, the movement returns to ENTRADA. The combo
    // signals only a real change of index, and through that signal the model follows.
    if (m_modelo.mudarUsuario(usuario))
        cbxMovimento->setCurrentIndex(0);
    lblUsuario->setText(m_modelo.textoUsuario());
    lblUsuario->setVisible(!usuario.isEmpty());
}

void TFrmAuditoria::Preencher(const Produto& AItem) {
    m_modelo.preencher(AItem);
    // Drops a field request still open for the previous product, so a late answer from the editor
    // cannot change this one.
    m_campoPedido = Campo::Nenhum;
    lbl_produto->setText(m_modelo.textoDescricao());
    mostrarPreco();
    lblPrecoCusto->setText(m_modelo.textoPrecoCusto());
    lblEstoque->setText(m_modelo.textoEstoque());
    lblBarras->setText(m_modelo.textoBarras());
    lblQtde->setProperty("Tag", 1);
    mostrarQuantidade();
    // Undoes the disabling made by img_salvarClick, which a save ended in terminarNaFila leaves in
    // place.
    img_salvar->setEnabled(true);
}

void TFrmAuditoria::setEstoqueOculto(bool oculto) {
    m_modelo.setEstoqueOculto(oculto);
    // Refreshed at once, so the setting also takes effect on a product already on screen.
    lblEstoque->setText(m_modelo.textoEstoque());
}

void TFrmAuditoria::Abrir(const Produto& AItem, QWidget* origem) {
    // Filled before the window is shown, so the previous product's values do not appear first.
    Preencher(AItem);
    // Kept for terminarNaFila, which shows its closing message over this widget.
    m_origem = origem;
    // Over the screen the product came from, in its place and size.
    mostrarSobre(this, origem);
}

} // namespace tallyra::collector
