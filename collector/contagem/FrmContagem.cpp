/*
 * Runs the stock count screen. A code typed, scanned or chosen from the search becomes a
 * PedidoContagem, is completed by the model, registered in the queue and listed at once as
 * waiting. The queue later reports each change to envioConcluido, which finds it by operation id
 * in m_naFila (entries) or m_desfazendo (undos, mapped to the entry they cancel) and settles its
 * line, the panel and the sound. m_idMostrado names the read the panel stands for, and
 * m_semRedeAvisada holds the reads already announced as kept. Abrir sets the session whose id is
 * stamped on the entries.
 */
#include "collector/contagem/FrmContagem.h"

#include "collector/contagem/ContagemJson.h"
#include "collector/contagem/DadosContagem.h"
#include "collector/contagem/ModeloContagem.h"
#include "collector/contagem/TLinhaLeitura.h"
#include "collector/contagem/TSomContagem.h"
#include "collector/contagem/TextosContagem.h"
#include "collector/data/BackgroundCall.h"
#include "collector/data/FilaAlteracoes.h"
#include "collector/data/NumberText.h"
#include "collector/data/Tdm.h"
#include "collector/widgets/AmountText.h"
#include "collector/widgets/Marca.h"
#include "collector/widgets/MostrarSobre.h"
#include "collector/widgets/Pictures.h"
#include "collector/widgets/ShowMessage.h"
#include "collector/widgets/TBackKey.h"
#include "collector/widgets/TBarraTitulo.h"
#include "collector/widgets/TPermissions.h"
#include "collector/widgets/TapLabel.h"

#include <cmath>
#include <optional>
#include <utility>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace tallyra::collector {

QPointer<TFrmContagem> FrmContagem;

namespace {

const QSize kPhoneSize(360, 640);
constexpr int kMaxLocal = 40;
// The most rows the list holds; acrescentarLinha deletes those below. listarContagem also gives
// ten entries a page, so its first page is enough to fill the list.
constexpr int kUltimas = 10;
// A read without an answer by then is said to wait for the network.
constexpr int kSemRespostaMs = 800;
const QColor kAccent(marca::kCor);

// The selectors match object names and the row and caption properties set while the widgets are
// built, so renaming one side alone silently drops the styling.
const char* const kStyle = R"(
QLabel#lblSessao { color: #DCE6F5; font-size: 12px; background: transparent; }
QLabel#lblUsuario { color: #2F4F7F; background: #E6ECF6; font-size: 14px; padding: 6px 16px; }
QFrame[row="true"] { background: #FFFFFF; border: none; border-bottom: 1px solid #EAEAEA; }
QLabel[caption="true"] { color: #6E6E6E; font-size: 15px; }
QLineEdit#edtLocal { color: #323232; font-size: 16px; border: none; background: transparent; }
QFrame#rectCodigo { background: #FFFFFF; border: 2px solid @marca; border-radius: 6px; }
QLineEdit#edtCodigo { color: @marca; font-size: 20px; font-weight: 600; border: none;
    background: transparent; }
QToolButton#imgPesquisar, QToolButton#imgCamera { border: none; border-radius: 20px;
    background: transparent; }
QToolButton#imgPesquisar:pressed, QToolButton#imgCamera:pressed { background: #E6ECF6; }
QLabel#lblQtde { color: #323232; font-size: 22px; font-weight: 600; border-radius: 6px; }
QLabel#lblQtde[pressed="true"] { background: #E6ECF6; }
QLabel#lblQtde:disabled { color: #B0B0B0; }
QToolButton#img_menos, QToolButton#img_mais {
    border: 1px solid #D5DEEA; border-radius: 18px; background: #F6F8FB; }
QToolButton#img_menos:pressed, QToolButton#img_mais:pressed { background: #E6ECF6; }
QCheckBox#chkSomarUm { color: #323232; font-size: 15px; spacing: 10px; }
QCheckBox#chkSomarUm::indicator { width: 22px; height: 22px; }
QFrame#rectResultado { background: #FFFFFF; border: none; border-bottom: 1px solid #EAEAEA; }
QLabel#lblProduto { color: @marca; font-size: 16px; font-weight: 600; }
QLabel#lblContado, QLabel#lblMeu { color: #323232; font-size: 18px; }
QLabel#lblJaContado { color: #8A5A00; background: #FFF4D6; border-radius: 4px; padding: 4px 6px;
    font-size: 13px; }
QLabel#lblErro { color: #FFFFFF; background: #D93025; border-radius: 4px; padding: 6px 8px;
    font-size: 15px; font-weight: 600; }
QLabel#lblUltimas { color: #6E6E6E; font-size: 13px; font-weight: 600; }
QLabel#lblSemLeituras { color: #9A9A9A; font-size: 13px; }
QScrollArea#lstLeituras { border: none; background: #F7F8FA; }
QWidget#lstLeiturasConteudo { background: #F7F8FA; }
QFrame#linhaLeitura { background: #FFFFFF; border: none; border-bottom: 1px solid #EFEFEF; }
QToolButton#btnDesfazer { color: #D93025; font-size: 14px; font-weight: 600; border: 1px solid
    #F0C4C0; border-radius: 6px; padding: 4px 10px; background: #FFFFFF; }
QToolButton#btnDesfazer:pressed { background: #FCE8E6; }
QToolButton#btnDesfazer:disabled { color: #C0C0C0; border-color: #E0E0E0; }
)";

QLabel* caption(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setProperty("caption", true);
    return label;
}

// A height of 0 leaves the row to size itself by its contents, as the quantity row needs for its
// two lines.
QFrame* row(QWidget* parent, int height) {
    auto* frame = new QFrame(parent);
    frame->setProperty("row", true);
    if (height > 0)
        frame->setFixedHeight(height);
    return frame;
}

} // namespace

TFrmContagem::TFrmContagem(Tdm& dm, FilaAlteracoes& fila, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_dm(&dm)
    , m_dados(dm)
    , m_ajustes(dm.Conn)
    , m_permissao(std::make_unique<TPermissions>())
    , m_filaAlteracoes(&fila) {
    setObjectName(QStringLiteral("FrmContagem"));
    setWindowTitle(QStringLiteral("Contagem"));
    setStyleSheet(marca::estilo(QString::fromUtf8(kStyle)));
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xFFF7F8FA));
    setPalette(background);
    setAutoFillBackground(true);
    resize(kPhoneSize);

    m_som = new TSomContagem(this);
    // Context object for the background calls. esquecerSessao deletes and remakes it, which cuts
    // off a page still being fetched for the previous count.
    m_chamadas = new QObject(this);
    m_semResposta = new QTimer(this);
    m_semResposta->setSingleShot(true);
    m_semResposta->setInterval(kSemRespostaMs);
    // The timer carries no id and speaks for whichever read the panel stands for when it fires. A
    // newer read restarts it, so an older one is announced only when its own send reports no
    // answer.
    connect(m_semResposta, &QTimer::timeout, this, [this] { avisarSemRede(m_idMostrado); });
    // Set before the rows are built, because buildLocalRow fills edtLocal from the model.
    m_modelo.setLocal(m_ajustes.local());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildTitleBar();
    column->addWidget(rectTitulo);
    lblUsuario = new QLabel(this);
    lblUsuario->setObjectName(QStringLiteral("lblUsuario"));
    lblUsuario->hide();
    column->addWidget(lblUsuario);
    column->addWidget(buildLocalRow());
    column->addWidget(buildCodeBox());
    column->addWidget(buildQuantityRow());
    column->addWidget(buildResult());
    column->addWidget(buildLatest(), 1);

    // Done before toggled is connected, so loading the setting does not write it straight back.
    // For the same reason the model has to be told by hand on the next line.
    chkSomarUm->setChecked(m_ajustes.somarUm());
    m_modelo.setSomarUm(chkSomarUm->isChecked());
    mostrarQuantidade();
    mostrarResultado({});
    // mostrarPainel has just made the frame visible, so hiding it must come after.
    rectResultado->hide();

    connect(imgVoltar, &QToolButton::clicked, this, &TFrmContagem::imgVoltarClick);
    connect(edtCodigo, &QLineEdit::returnPressed, this, [this] { lerCodigo(edtCodigo->text()); });
    connect(edtLocal, &QLineEdit::editingFinished, this, &TFrmContagem::edtLocalEditado);
    connect(imgCamera, &QToolButton::clicked, this, &TFrmContagem::imgCameraClick);
    connect(imgPesquisar, &QToolButton::clicked, this, &TFrmContagem::imgPesquisarClick);
    connect(img_mais, &QToolButton::clicked, this, [this] { passoQuantidade(1); });
    connect(img_menos, &QToolButton::clicked, this, [this] { passoQuantidade(-1); });
    connect(lblQtde, &TapLabel::clicked, this, &TFrmContagem::lblQtdeClick);
    // The model is changed before mostrarQuantidade, which takes the quantity's text from it.
    connect(chkSomarUm, &QCheckBox::toggled, this, [this](bool somar) {
        m_modelo.setSomarUm(somar);
        m_ajustes.setSomarUm(somar);
        mostrarQuantidade();
        focarCodigo();
    });
    auto* backKey = new TBackKey(this, [this](QKeyEvent* event) { FormKeyUp(event); });
    backKey->watch(edtCodigo);
    backKey->watch(edtLocal);
    // Stays connected while the screen is hidden, so entries sent after it was closed are still
    // settled and their lines are right when it is opened again.
    connect(m_filaAlteracoes, &FilaAlteracoes::alteracaoConcluida, this,
            &TFrmContagem::envioConcluido);
}

TFrmContagem::~TFrmContagem() {
    // Clears the global only while it points at this form, so deleting an old form does not wipe
    // out a newer one.
    if (FrmContagem == this)
        FrmContagem = nullptr;
}

void TFrmContagem::buildTitleBar() {
    lblSessao = new QLabel(this);
    lblSessao->setObjectName(QStringLiteral("lblSessao"));
    lblSessao->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A long name is cut by the bar rather than pushing the title aside.
    lblSessao->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    TBarraTitulo::Opcoes opcoes;
    opcoes.nomeTitulo = QStringLiteral("lbl_titulo");
    opcoes.direita = lblSessao;
    opcoes.tituloAEsquerda = true;
    const TBarraTitulo barra = TBarraTitulo::criar(this, QStringLiteral("Contagem"), opcoes);
    rectTitulo = barra.rectTitulo;
    imgVoltar = barra.imgVoltar;
    lbl_titulo = barra.lblTitulo;
}

QWidget* TFrmContagem::buildLocalRow() {
    QFrame* area = row(this, 48);
    area->setObjectName(QStringLiteral("layout_local"));
    auto* line = new QHBoxLayout(area);
    line->setContentsMargins(16, 0, 12, 0);
    line->setSpacing(10);
    lblLocalTitulo = caption(QStringLiteral("lblLocalTitulo"), QStringLiteral("Local"), area);
    edtLocal = new QLineEdit(area);
    edtLocal->setObjectName(QStringLiteral("edtLocal"));
    edtLocal->setMaxLength(kMaxLocal);
    edtLocal->setPlaceholderText(QStringLiteral("corredor, prateleira..."));
    edtLocal->setText(m_modelo.local());
    line->addWidget(lblLocalTitulo);
    line->addWidget(edtLocal, 1);
    return area;
}

QWidget* TFrmContagem::buildCodeBox() {
    auto* area = new QWidget(this);
    auto* outer = new QHBoxLayout(area);
    outer->setContentsMargins(10, 10, 10, 6);
    rectCodigo = new QFrame(area);
    rectCodigo->setObjectName(QStringLiteral("rectCodigo"));
    rectCodigo->setFixedHeight(54);
    auto* box = new QHBoxLayout(rectCodigo);
    box->setContentsMargins(12, 2, 4, 2);
    box->setSpacing(2);
    edtCodigo = new QLineEdit(rectCodigo);
    edtCodigo->setObjectName(QStringLiteral("edtCodigo"));
    edtCodigo->setPlaceholderText(QStringLiteral("Barras ou #código"));
    // The phone keypad: digits for a barcode typed by hand, and the # that marks a product code.
    edtCodigo->setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhNoPredictiveText |
                                   Qt::ImhNoAutoUppercase);
    imgPesquisar = pictures::iconButton(QStringLiteral("imgPesquisar"),
                                        pictures::icon(pictures::magnifier, kAccent), 24, 44,
                                        QStringLiteral("Escolher na pesquisa"), rectCodigo);
    imgCamera =
        pictures::iconButton(QStringLiteral("imgCamera"), pictures::icon(pictures::camera, kAccent),
                             28, 44, QStringLiteral("Ler com a câmera"), rectCodigo);
    box->addWidget(edtCodigo, 1);
    box->addWidget(imgPesquisar);
    box->addWidget(imgCamera);
    outer->addWidget(rectCodigo);
    return area;
}

QWidget* TFrmContagem::buildQuantityRow() {
    QFrame* area = row(this, 0);
    area->setObjectName(QStringLiteral("rect_qtd"));
    auto* rows = new QVBoxLayout(area);
    rows->setContentsMargins(16, 4, 12, 6);
    rows->setSpacing(2);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(caption(QStringLiteral("lblQtdeTitulo"), QStringLiteral("Qtde"), area));
    line->addStretch(1);
    img_menos =
        pictures::iconButton(QStringLiteral("img_menos"), pictures::icon(pictures::minus, kAccent),
                             20, 36, QStringLiteral("Diminuir"), area);
    img_mais =
        pictures::iconButton(QStringLiteral("img_mais"), pictures::icon(pictures::plus, kAccent),
                             20, 36, QStringLiteral("Aumentar"), area);
    lblQtde = new TapLabel(QStringLiteral("1"), area);
    lblQtde->setObjectName(QStringLiteral("lblQtde"));
    lblQtde->setAlignment(Qt::AlignCenter);
    lblQtde->setMinimumWidth(90);
    lblQtde->setFixedHeight(44);
    line->addWidget(img_menos);
    line->addWidget(lblQtde);
    line->addWidget(img_mais);
    rows->addLayout(line);

    chkSomarUm = new QCheckBox(QStringLiteral("Somar 1 a cada leitura"), area);
    chkSomarUm->setObjectName(QStringLiteral("chkSomarUm"));
    // Taps on it leave the focus in the code field, where the next scan lands.
    chkSomarUm->setFocusPolicy(Qt::NoFocus);
    chkSomarUm->setMinimumHeight(34);
    rows->addWidget(chkSomarUm);
    return area;
}

QWidget* TFrmContagem::buildResult() {
    rectResultado = new QFrame(this);
    rectResultado->setObjectName(QStringLiteral("rectResultado"));
    auto* rows = new QVBoxLayout(rectResultado);
    rows->setContentsMargins(16, 8, 16, 10);
    rows->setSpacing(4);
    lblProduto = new QLabel(rectResultado);
    lblProduto->setObjectName(QStringLiteral("lblProduto"));
    lblProduto->setWordWrap(true);
    lblContado = new QLabel(rectResultado);
    lblContado->setObjectName(QStringLiteral("lblContado"));
    lblContado->setWordWrap(true);
    lblMeu = new QLabel(rectResultado);
    lblMeu->setObjectName(QStringLiteral("lblMeu"));
    lblJaContado = new QLabel(rectResultado);
    lblJaContado->setObjectName(QStringLiteral("lblJaContado"));
    lblJaContado->setWordWrap(true);
    lblErro = new QLabel(rectResultado);
    lblErro->setObjectName(QStringLiteral("lblErro"));
    lblErro->setWordWrap(true);
    for (QLabel* label : {lblProduto, lblContado, lblMeu, lblJaContado, lblErro})
        rows->addWidget(label);
    return rectResultado;
}

QWidget* TFrmContagem::buildLatest() {
    auto* area = new QWidget(this);
    auto* rows = new QVBoxLayout(area);
    rows->setContentsMargins(0, 10, 0, 0);
    rows->setSpacing(4);
    lblUltimas = new QLabel(QStringLiteral("Últimas leituras deste aparelho"), area);
    lblUltimas->setObjectName(QStringLiteral("lblUltimas"));
    lblUltimas->setContentsMargins(16, 0, 16, 0);
    rows->addWidget(lblUltimas);

    lstLeituras = new QScrollArea(area);
    lstLeituras->setObjectName(QStringLiteral("lstLeituras"));
    lstLeituras->setWidgetResizable(true);
    lstLeituras->setFocusPolicy(Qt::NoFocus);
    lstLeituras->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(lstLeituras);
    content->setObjectName(QStringLiteral("lstLeiturasConteudo"));
    m_linhasLayout = new QVBoxLayout(content);
    m_linhasLayout->setContentsMargins(0, 0, 0, 0);
    m_linhasLayout->setSpacing(0);
    lblSemLeituras =
        new QLabel(QStringLiteral("Nenhuma leitura deste aparelho nesta contagem."), content);
    lblSemLeituras->setObjectName(QStringLiteral("lblSemLeituras"));
    lblSemLeituras->setAlignment(Qt::AlignCenter);
    lblSemLeituras->setContentsMargins(16, 18, 16, 18);
    // This label and the stretch must stay the last two items of the layout: acrescentarLinha
    // works out where the rows end by subtracting two from the item count.
    m_linhasLayout->addWidget(lblSemLeituras);
    m_linhasLayout->addStretch(1);
    lstLeituras->setWidget(content);
    rows->addWidget(lstLeituras, 1);
    return area;
}

// With an empty name the label is hidden and m_usuario falls back to the data module's user name,
// which the result panel needs in either case. The name is escaped because the label's text is
// HTML; a "<" in it would otherwise be taken for a tag.
void TFrmContagem::MostrarUsuario(const QString& usuario) {
    m_usuario = usuario.isEmpty() ? m_dm->userName() : usuario;
    lblUsuario->setText(usuario.isEmpty()
                            ? QString()
                            : QStringLiteral("Usuário: <b>%1</b>").arg(usuario.toHtmlEscaped()));
    lblUsuario->setVisible(!usuario.isEmpty());
}

void TFrmContagem::Abrir(const SessaoContagem& sessao, QWidget* origem) {
    // Reopening the same count keeps its rows, its panel and the reads still waiting; a different
    // id starts from an empty screen.
    if (sessao.id != m_sessao.id)
        esquecerSessao();
    m_sessao = sessao;
    m_origem = origem;
    // An empty label means that no name was given to MostrarUsuario, so the data module's user is
    // read again at each opening.
    if (lblUsuario->text().isEmpty())
        m_usuario = m_dm->userName();
    lblSessao->setText(ModeloContagem::textoSessao(sessao));
    // Runs in the background, so the screen comes up without waiting for the list.
    carregarUltimas();

    mostrarSobre(this, origem);
    focarCodigo();
}

// Another count, or none: what the screen showed belongs to the one before. Replies still on
// their way are dropped; entries of that count still waiting in the queue stay there (the
// server refuses them, and Pendências shows it).
void TFrmContagem::esquecerSessao() {
    delete m_chamadas;
    m_chamadas = new QObject(this);
    m_ultimo.reset();
    m_idMostrado.clear();
    m_semResposta->stop();
    // With the maps empty, envioConcluido finds no match for late answers to the old count's
    // entries and returns, so they make no sound and leave the new panel alone.
    m_naFila.clear();
    m_desfazendo.clear();
    m_semRedeAvisada.clear();
    rectResultado->hide();
    limparLinhas();
    edtCodigo->clear();
}

// Takes in the latest state of the count. With count 7 on screen, another reply for 7 only
// refreshes the title; a reply for 8 empties the screen, loads the new entries and shows a notice;
// a reply with no open count empties the screen and, if it is visible, closes it with a message.
void TFrmContagem::contagemMudou(const SessaoContagem& nova) {
    if (m_sessao.id == 0 && (!m_sessao.aberta || nova.aberta)) {
        // Never opened, or opened before its id was known: nothing shown to replace.
        m_sessao = nova;
        if (nova.aberta)
            lblSessao->setText(ModeloContagem::textoSessao(nova));
        return;
    }
    if (nova.aberta && nova.id == m_sessao.id) {
        m_sessao = nova;
        lblSessao->setText(ModeloContagem::textoSessao(nova));
        return;
    }
    // Built before m_sessao is overwritten, because it names the count that ended.
    const QString aviso = QStringLiteral("A contagem «%1» foi encerrada.").arg(m_sessao.nome);
    esquecerSessao();
    m_sessao = nova;
    if (nova.aberta) {
        // The new count's entries, and the person told why the screen changed.
        lblSessao->setText(ModeloContagem::textoSessao(nova));
        carregarUltimas();
        mostrarAviso(aviso);
        return;
    }
    lblSessao->clear();
    if (!isVisible())
        return;
    // Nothing to count any more: back to the search, which says so.
    QWidget* origem = m_origem;
    close();
    ShowMessage(origem, aviso);
}

void TFrmContagem::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    focarCodigo();
}

// Covers the return from another window, such as a message or the camera: the next scan types into
// whatever has the focus.
void TFrmContagem::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        focarCodigo();
}

bool TFrmContagem::somarUm() const {
    return chkSomarUm->isChecked();
}

void TFrmContagem::lerCodigo(const QString& texto) {
    // Emptied at once so that the next scan does not run on from this one. texto survives this
    // because the caller passes a copy of the field's text.
    edtCodigo->clear();
    if (texto.trimmed().isEmpty()) {
        focarCodigo();
        return;
    }
    PedidoContagem pedido;
    // An empty answer means that pedido was filled. On an error the model is not touched, so a
    // quantity set for this read is still there for the next try.
    const QString erro = interpretarCodigo(texto, pedido);
    if (!erro.isEmpty()) {
        mostrarErro(erro);
        m_som->erro();
        focarCodigo();
        emit leituraRespondida(false);
        return;
    }
    registrar(std::move(pedido));
}

// A code from here is taken as a barcode without going through interpretarCodigo, so a leading #
// has no special meaning as it does in the typed field. An empty code only puts the focus back.
void TFrmContagem::codigoLido(const QString& codigo) {
    if (codigo.trimmed().isEmpty()) {
        focarCodigo();
        return;
    }
    PedidoContagem pedido;
    pedido.tipo = PedidoContagem::Tipo::CodBarra;
    pedido.codigo = codigo.trimmed();
    registrar(std::move(pedido));
}

void TFrmContagem::produtoEscolhido(const Produto& produto) {
    PedidoContagem pedido;
    pedido.tipo = PedidoContagem::Tipo::Codigo;
    // Kept as decimal digits because the order holds its code as text; registrarNaFila turns it
    // back into a number.
    pedido.codigo = QString::number(produto.codigo);
    registrar(std::move(pedido));
}

void TFrmContagem::registrar(PedidoContagem pedido) {
    // The order that comes back from the model is the one used from here on, with its operation
    // id, quantity and place. The label is redrawn right after, so it shows the model's quantity
    // as it stands once the read was taken.
    pedido = m_modelo.novaLeitura(std::move(pedido));
    mostrarQuantidade();
    registrarNaFila(pedido);
    focarCodigo();
}

// Hands one read to the queue and shows it as waiting. If the queue does not take it, only the
// error is shown: no row is added and m_naFila stays as it was, so nothing waits for an answer
// that cannot come.
void TFrmContagem::registrarNaFila(const PedidoContagem& pedido) {
    Alteracao entrada;
    entrada.tipo = TipoAlteracao::Contagem;
    entrada.idOperacao = pedido.idOperacao;
    // One of the two fields is filled, according to the kind of code; the other keeps its default.
    if (pedido.tipo == PedidoContagem::Tipo::Codigo)
        entrada.codigo = static_cast<qint32>(pedido.codigo.toLongLong());
    else
        entrada.codBarra = pedido.codigo;
    entrada.valor = pedido.qtde;
    entrada.local = pedido.local;
    // Ties the entry to the count it was read in, even if it is sent after another count has
    // opened.
    entrada.idContagem = m_sessao.id;
    std::vector<Alteracao> uma{entrada};
    QString erro;
    if (!m_filaAlteracoes || !m_filaAlteracoes->registrar(uma, erro)) {
        mostrarErro(erro);
        m_som->erro();
        emit leituraRespondida(false);
        return;
    }
    // From here on envioConcluido recognises the id; answers for ids in neither map are ignored.
    m_naFila[pedido.idOperacao] = pedido;
    // Listed at once, as waiting; the line becomes the server's answer when it comes.
    LeituraContagem leitura{pedido.idOperacao,
                            0,
                            QString(),
                            pedido.qtde,
                            pedido.local,
                            QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                            false};
    if (pedido.tipo == PedidoContagem::Tipo::Codigo)
        leitura.codigo = pedido.codigo.toLongLong();
    acrescentarLinha(leitura, true);
    if (TLinhaLeitura* linha = linhaDe(pedido.idOperacao))
        linha->setAguardando(ModeloContagem::codigoLido(pedido));
    // Set before avisarSemRede, which shows the kept-read panel only for the read named here.
    m_idMostrado = pedido.idOperacao;
    if (m_filaAlteracoes->semRede()) {
        // The network is known to be down: kept, and the person reads on.
        avisarSemRede(pedido.idOperacao);
        return;
    }
    // The panel leaves the product before at once; without an answer within a second the
    // read is said to wait for the network (a LAN answers in milliseconds).
    mostrarAviso(ModeloContagem::textoLeitura(pedido) + QStringLiteral(" — enviando…"));
    // Starting a running timer begins its wait again, so the full time counts from the newest
    // read.
    m_semResposta->start();
}

// Announces once that a read is kept on the handheld. Both the timer and a failed send can lead
// here: if the timer fires first, the later failure finds the id already in the set and returns.
// An id that was answered or withdrawn meanwhile is no longer in m_naFila and is skipped as well.
void TFrmContagem::avisarSemRede(const QString& id) {
    const auto feito = m_naFila.find(id);
    if (feito == m_naFila.end() || !m_semRedeAvisada.insert(id).second)
        return;
    if (m_idMostrado == id) {
        m_semResposta->stop();
        mostrarGuardada(feito->second);
    }
    // The read was kept, hence the success sound, but the server has not counted it, hence false
    // in the signal.
    m_som->sucesso();
    emit leituraRespondida(false);
}

// Settles one change after a sending attempt. Undos are looked up first, under their own id, then
// entries. Without an answer from the server the change is not settled and stays in its map, to be
// reported again after a later attempt.
void TFrmContagem::envioConcluido(const Alteracao& alteracao, const ResultadoEnvio& envio) {
    const QString id = alteracao.idOperacao;
    const bool semResposta =
        envio.desfecho == DesfechoEnvio::SemConexao || envio.desfecho == DesfechoEnvio::Falha;
    if (const auto undo = m_desfazendo.find(id); undo != m_desfazendo.end()) {
        if (semResposta)
            return; // stays queued; the line shows it on its way
        // Copied before the erase, which destroys the map element it comes from.
        const QString alvo = undo->second;
        m_desfazendo.erase(undo);
        const bool aceita = envio.desfecho == DesfechoEnvio::Aceita;
        // The row can be gone already, pushed out by newer reads, so the undo is settled with or
        // without it.
        if (TLinhaLeitura* linha = linhaDe(alvo)) {
            if (aceita)
                linha->setDesfeita();
            else
                linha->setDesfazendo(false);
        }
        if (aceita) {
            // The product on show gets its totals without the undone entry.
            ResultadoContagem depois;
            // An accepted undo stands even when its reply cannot be parsed; the exception then
            // only leaves the panel with its earlier totals.
            try {
                lerResultadoContagem(QJsonDocument::fromJson(envio.corpo).object(), depois);
                depois.ok = true;
                // The totals are replaced only when they belong to the same product as the last
                // accepted result, so undoing an older entry of another product leaves the panel
                // alone.
                if (m_ultimo && m_ultimo->codigo == depois.codigo) {
                    m_ultimo = depois;
                    mostrarResultado(depois);
                }
            } catch (const std::exception&) {
            }
            m_som->sucesso();
        } else {
            // Told here, so not kept in Pendências.
            mostrarErro(envio.texto);
            m_som->erro();
            m_filaAlteracoes->descartar(id);
        }
        emit desfazerRespondido(aceita);
        return;
    }
    // Ids in neither map belong to changes this screen is not following, such as entries of a
    // count it has already left.
    const auto feito = m_naFila.find(id);
    if (feito == m_naFila.end())
        return;
    if (semResposta) {
        avisarSemRede(id);
        // Undone while it was on its way, and it did not get there: both leave the queue.
        for (auto undo = m_desfazendo.begin(); undo != m_desfazendo.end(); ++undo) {
            // The undo is withdrawn before the entry. If the queue will not give the undo back,
            // both stay queued and nothing changes here.
            if (undo->second != id || !m_filaAlteracoes->retirar(undo->first))
                continue;
            // The erase invalidates the iterator, and desfazer may add to the same map, so the
            // loop has to end with the break below. retirada also removes the entry feito points
            // at, which is why the function returns without using it again.
            m_desfazendo.erase(undo);
            if (m_filaAlteracoes->retirar(id))
                retirada(id);
            else // the sender took the entry again meanwhile: the undo follows it after all
                desfazer(id);
            break;
        }
        return;
    }
    const PedidoContagem pedido = feito->second;
    m_naFila.erase(feito);
    // True when the person was already told that this read is kept. Acceptance is then silent: the
    // row and, if it still stands for this read, the panel are updated, but there is no second
    // sound or signal.
    const bool avisada = m_semRedeAvisada.erase(id) > 0;
    const bool mostrada = m_idMostrado == id;
    if (mostrada)
        m_semResposta->stop();
    TLinhaLeitura* linha = linhaDe(id);
    if (envio.desfecho == DesfechoEnvio::Aceita) {
        ResultadoContagem resultado;
        try {
            lerResultadoContagem(QJsonDocument::fromJson(envio.corpo).object(), resultado);
        } catch (const std::exception&) {
            // Counted: the reply only could not be read.
        }
        resultado.ok = true;
        if (linha)
            linha->setAceita(resultado.codigo, resultado.descricao);
        // With reads A and B made in quick succession, the answer for A changes A's row alone,
        // because the panel already stands for B.
        if (mostrada) {
            mostrarResultado(resultado);
            m_ultimo = resultado;
        }
        if (!avisada) {
            m_som->sucesso();
            emit leituraRespondida(true);
        }
        return;
    }
    // Refused (a code nobody has, no count open): told here, on the panel when it is the read
    // on show, on its line in any case; so, while the screen is in front, it is not kept in
    // Pendências too.
    const QString motivo = envio.texto;
    if (linha)
        linha->setRecusada(motivo);
    // A refusal stays off the panel only when the read was announced as kept and a newer one has
    // since taken its place; the row carries the reason even then.
    if (mostrada || !avisada) {
        mostrarErro(motivo);
        m_som->erro();
    }
    if (!avisada)
        emit leituraRespondida(false);
    // Told only when the person sees it now; otherwise Pendências keeps it to be read.
    if (isVisible())
        m_filaAlteracoes->descartar(id);
}

void TFrmContagem::mostrarResultado(const ResultadoContagem& resultado) {
    mostrarPainel(ModeloContagem::painelContado(resultado, m_usuario));
}

void TFrmContagem::mostrarErro(const QString& texto) {
    mostrarPainel(ModeloContagem::painelRecusado(texto));
}

void TFrmContagem::mostrarGuardada(const PedidoContagem& pedido) {
    mostrarPainel(ModeloContagem::painelGuardado(pedido));
}

void TFrmContagem::mostrarAviso(const QString& texto) {
    mostrarPainel(ModeloContagem::painelAviso(texto));
}

// Writes all five labels each time and hides the empty ones, so nothing from the panel before
// stays behind.
void TFrmContagem::mostrarPainel(const ModeloContagem::Painel& painel) {
    rectResultado->show();
    const auto linha = [](QLabel* label, const QString& texto) {
        label->setText(texto);
        label->setVisible(!texto.isEmpty());
    };
    linha(lblProduto, painel.produto);
    linha(lblContado, painel.contado);
    linha(lblMeu, painel.meu);
    linha(lblJaContado, painel.aviso);
    linha(lblErro, painel.erro);
}

// While each read counts one unit, the quantity cannot be changed, so its label and both step
// buttons are disabled.
void TFrmContagem::mostrarQuantidade() {
    const bool somar = chkSomarUm->isChecked();
    lblQtde->setText(m_modelo.textoQuantidade());
    lblQtde->setEnabled(!somar);
    img_mais->setEnabled(!somar);
    img_menos->setEnabled(!somar);
}

void TFrmContagem::passoQuantidade(int passo) {
    m_modelo.passo(passo);
    mostrarQuantidade();
    focarCodigo();
}

void TFrmContagem::lblQtdeClick() {
    if (somarUm())
        return;
    // Noted before the signal is sent, because the answer comes back separately through
    // campoEditado and might arrive before emit returns.
    m_campoPedido = Campo::Quantidade;
    emit editarCampo(
        QStringLiteral("EDIT"), m_modelo.quantidadeParaEditar(),
        QStringLiteral("Quantidade contada"),
        TOpcoesEdicao{QStringLiteral("Informe a quantidade"), QStringLiteral("S"), 10, this});
}

void TFrmContagem::campoEditado(const QString& valor) {
    // Reading the pending field also clears it, so a second answer, or one that this screen did
    // not ask for, is ignored.
    if (std::exchange(m_campoPedido, Campo::Nenhum) != Campo::Quantidade)
        return;
    m_modelo.quantidadeDigitada(valor);
    mostrarQuantidade();
    activateWindow();
    focarCodigo();
}

void TFrmContagem::edtLocalEditado() {
    // The database is written only when the model answers true, which spares a write each time the
    // field merely loses the focus. The model may hold a different text from the one typed, so the
    // field is brought into line afterwards.
    if (m_modelo.setLocal(edtLocal->text()))
        m_ajustes.setLocal(m_modelo.local());
    if (edtLocal->text() != m_modelo.local())
        edtLocal->setText(m_modelo.local());
    // Enter in the place field hands the focus back to the code field for the next scan.
    if (edtLocal->hasFocus())
        edtCodigo->setFocus(Qt::OtherFocusReason);
}

// Without camera access the tap ends with the permission request and sends no leituraPedida, so
// scanning takes another tap.
void TFrmContagem::imgCameraClick() {
    if (!m_permissao->VerifyCameraAccess()) {
        m_permissao->Camera();
        return;
    }
    emit leituraPedida();
}

void TFrmContagem::imgPesquisarClick() {
    emit pesquisaPedida();
}

void TFrmContagem::imgVoltarClick() {
    close();
}

void TFrmContagem::FormKeyUp(QKeyEvent* event) {
    if (!event || event->key() != Qt::Key_Back)
        return;
    // Accepted so that the key is not passed on to be handled a second time.
    event->accept();
    close();
}

void TFrmContagem::carregarUltimas() {
    // The worker gets its own copy of the small caller object and does not touch the form, which
    // may change or be destroyed while the request runs. The data module behind it has to outlive
    // the call.
    const DadosContagem dados = m_dados;
    callInBackground(
        m_chamadas, [dados] { return dados.listarContagem(1); },
        [this](PaginaContagem pagina) {
            // A failed request leaves the list as it is and says nothing, since reads can go on
            // without it.
            if (!pagina.ok)
                return;
            // Entries answered meanwhile are at the top already; the rest follow.
            for (const LeituraContagem& leitura : pagina.leituras)
                if (!linhaDe(leitura.idOperacao))
                    acrescentarLinha(leitura, false);
        });
}

void TFrmContagem::acrescentarLinha(const LeituraContagem& leitura, bool noTopo) {
    auto* linha = new TLinhaLeitura(leitura, lstLeituras->widget());
    connect(linha, &TLinhaLeitura::desfazerPedido, this, &TFrmContagem::desfazer);
    // The empty-list line and the stretch at the end stay below the rows.
    const int stretch = m_linhasLayout->count() - 2;
    // With three rows the layout holds five items, so index 3 is the place right after the last
    // row. The page comes newest first, and adding its entries there one by one keeps that order.
    m_linhasLayout->insertWidget(noTopo ? 0 : stretch, linha);
    const QList<TLinhaLeitura*> todas = linhas();
    // An eleventh row added at the top pushes out the one at index 10; added at the bottom to a
    // full list, the new row itself is removed. The deletion is immediate, so linhas() is already
    // right for the check that follows, and the loop runs over a copy of the list.
    for (int i = kUltimas; i < todas.size(); ++i)
        delete todas[i];
    mostrarSemLeituras();
}

void TFrmContagem::limparLinhas() {
    for (TLinhaLeitura* linha : linhas())
        delete linha;
    mostrarSemLeituras();
}

void TFrmContagem::mostrarSemLeituras() {
    lblSemLeituras->setVisible(linhas().isEmpty());
}

// Reads the rows from the layout, top to bottom, rather than from a list of its own. The stretch
// has no widget and the label is of another class, so the cast drops both.
QList<TLinhaLeitura*> TFrmContagem::linhas() const {
    QList<TLinhaLeitura*> result;
    for (int i = 0; i < m_linhasLayout->count(); ++i)
        if (auto* linha = qobject_cast<TLinhaLeitura*>(m_linhasLayout->itemAt(i)->widget()))
            result << linha;
    return result;
}

// Gives null for an entry that has no row, for example one pushed out by newer reads; callers have
// to check.
TLinhaLeitura* TFrmContagem::linhaDe(const QString& idOperacao) const {
    for (TLinhaLeitura* linha : linhas())
        if (linha->leitura().idOperacao == idOperacao)
            return linha;
    return nullptr;
}

// Undoes an entry in one of two ways. If the queue can still give it back, it is withdrawn and the
// server hears nothing of it; if it was sent or is being sent, an undo aimed at its id is queued.
// The row is marked first and unmarked if the undo cannot be registered.
void TFrmContagem::desfazer(const QString& idOperacao) {
    if (TLinhaLeitura* linha = linhaDe(idOperacao))
        linha->setDesfazendo(true);
    focarCodigo();
    if (!m_filaAlteracoes)
        return;
    // Still waiting on the handheld: it leaves the queue and is never sent.
    if (m_naFila.count(idOperacao) > 0 && m_filaAlteracoes->retirar(idOperacao)) {
        retirada(idOperacao);
        return;
    }
    Alteracao undo;
    undo.tipo = TipoAlteracao::DesfazerContagem;
    undo.idAlvo = idOperacao;
    undo.idContagem = m_sessao.id;
    std::vector<Alteracao> uma{undo};
    QString erro;
    if (!m_filaAlteracoes->registrar(uma, erro)) {
        if (TLinhaLeitura* linha = linhaDe(idOperacao))
            linha->setDesfazendo(false);
        mostrarErro(erro);
        return;
    }
    // The undo was built without an id, so the key is read from the vector, which registrar takes
    // by reference and can fill, and not from the local undo. envioConcluido finds the target
    // entry under this key.
    m_desfazendo[uma.front().idOperacao] = idOperacao;
}

void TFrmContagem::setEsperaPorResposta(std::chrono::milliseconds espera) {
    m_semResposta->setInterval(static_cast<int>(espera.count()));
}

// Closes an undo that needed no server: desfazer and envioConcluido call it once the queue has
// given the entry back. The row stays in the list, marked as undone, and the signal is the same as
// for an undo the server accepted.
void TFrmContagem::retirada(const QString& idOperacao) {
    const auto feito = m_naFila.find(idOperacao);
    if (feito == m_naFila.end())
        return;
    // Copied before the erase because the panel's text below still needs the order.
    const PedidoContagem pedido = feito->second;
    m_naFila.erase(feito);
    m_semRedeAvisada.erase(idOperacao);
    if (TLinhaLeitura* linha = linhaDe(idOperacao))
        linha->setDesfeita();
    if (m_idMostrado == idOperacao) {
        m_semResposta->stop();
        mostrarAviso(ModeloContagem::textoLeitura(pedido) +
                     QStringLiteral(" — desfeita, não será enviada"));
    }
    m_som->sucesso();
    emit desfazerRespondido(true);
}

// Does nothing while the screen is hidden or the place is being typed, so an answer arriving late
// cannot pull the cursor out of edtLocal.
void TFrmContagem::focarCodigo() {
    if (isVisible() && !edtLocal->hasFocus())
        edtCodigo->setFocus(Qt::OtherFocusReason);
}

} // namespace tallyra::collector
