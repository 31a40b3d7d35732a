#include "collector/search/FrmPesquisaProduto.h"

#include "collector/contagem/VigiaContagem.h"
#include "collector/search/ModeloPesquisa.h"

#include "collector/data/BackgroundCall.h"
#include "collector/data/Tdm.h"
#include "collector/overlays/ElementTags.h"
#include "collector/overlays/TActionSheet.h"
#include "collector/overlays/TLoading.h"
#include "collector/search/TBarraProgresso.h"
#include "collector/search/TProdutoDelegate.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"
#include "collector/search/TUpperCaseValidator.h"
#include "collector/widgets/Marca.h"
#include "collector/widgets/Pictures.h"
#include "collector/widgets/ShowMessage.h"
#include "collector/widgets/TPermissions.h"
#include "collector/widgets/TTapImage.h"
#include "collector/widgets/TapLabel.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace tallyra::collector {

QPointer<TFrmPesquisaProduto> FrmPesquisaProduto;

namespace {

const QColor kToolbarColor = QColor::fromRgba(marca::kCor);
const QColor kSearchColor = QColor::fromRgba(marca::kCor);
const QString& kNumeros = ModeloPesquisa::kNumeros;

constexpr int kDesignWidth = 365;
constexpr int kToolbarHeight = 50;
constexpr int kBoxTop = kToolbarHeight + 10;
constexpr int kBoxHeight = 45;
constexpr int kListTop = kBoxTop + kBoxHeight + 5;
constexpr int kSearchLength = 13;
constexpr int kNoProductSize = 250;
constexpr int kProgressHeight = 3;
constexpr int kMenuSize = 60;

// Keyboards of the search field: letters (typed in capitals) or the numeric pad.
constexpr Qt::InputMethodHints kTextKeyboard =
    Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
constexpr Qt::InputMethodHints kNumericKeyboard = Qt::ImhDigitsOnly;

} // namespace

TFrmPesquisaProduto::TFrmPesquisaProduto(Tdm& dm, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_dm(&dm) {
    setObjectName(QStringLiteral("FrmPesquisaProduto"));
    setWindowTitle(QStringLiteral("Pesquisa Produto"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#FrmPesquisaProduto { background: #F2F4F7; }"));
    resize(kDesignWidth, 640);

    // Toolbar.
    rectOSToolbar = new QWidget(this);
    rectOSToolbar->setObjectName(QStringLiteral("rectOSToolbar"));
    rectOSToolbar->setAttribute(Qt::WA_StyledBackground);
    rectOSToolbar->setStyleSheet(
        marca::estilo(QStringLiteral("#rectOSToolbar { background: @marca; }")));

    lblTitulo = new QLabel(QStringLiteral("Consultar Produto "), rectOSToolbar);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    lblTitulo->setAlignment(Qt::AlignCenter);
    QFont titleFont = lblTitulo->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    lblTitulo->setFont(titleFont);
    lblTitulo->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));

    imgVoltar = new TTapImage(rectOSToolbar);
    imgVoltar->setObjectName(QStringLiteral("imgVoltar"));
    imgVoltar->setPicture([](QPainter& painter, const QRectF& area) {
        pictures::backChevron(painter, area, Qt::white);
    });
    connect(imgVoltar, &TTapImage::clicked, this, &TFrmPesquisaProduto::imgVoltarClick);

    Img_NomeCod = new TTapImage(rectOSToolbar);
    Img_NomeCod->setObjectName(QStringLiteral("Img_NomeCod"));
    Img_NomeCod->setPicture(
        [](QPainter& painter, const QRectF& area) { pictures::modeToggle(painter, area); });
    connect(Img_NomeCod, &TTapImage::clicked, this, &TFrmPesquisaProduto::Img_NomeCodClick);

    Rectangle1 = new TTapImage(rectOSToolbar);
    Rectangle1->setObjectName(QStringLiteral("Rectangle1"));
    Rectangle1->setTappable(false);
    Rectangle1->setPicture(
        [](QPainter& painter, const QRectF& area) { pictures::camera(painter, area, Qt::white); });

    imgSemProtecao = new TTapImage(rectOSToolbar);
    imgSemProtecao->setObjectName(QStringLiteral("imgSemProtecao"));
    imgSemProtecao->setTappable(false);
    imgSemProtecao->setToolTip(QStringLiteral("Conexão sem proteção"));
    imgSemProtecao->setAccessibleName(QStringLiteral("Conexão sem proteção"));
    imgSemProtecao->setPicture([](QPainter& painter, const QRectF& area) {
        pictures::openLock(painter, area, QColor(0xFF, 0xD5, 0x4F));
    });
    imgSemProtecao->hide();

    // The badge of the changes waiting on the handheld, beside the back button; tapped, it
    // opens their list as the menu's "Pendências" does.
    lblPendencias = new TapLabel(QString(), rectOSToolbar);
    lblPendencias->setObjectName(QStringLiteral("lblPendencias"));
    lblPendencias->setAlignment(Qt::AlignCenter);
    connect(lblPendencias, &TapLabel::clicked, this,
            [this] { emit opcaoEscolhida(QStringLiteral("PENDENCIAS")); });
    lblPendencias->setStyleSheet(QStringLiteral(
        "QLabel { background: #E53935; color: #FFFFFF; border-radius: 9px; font-size: 11px; "
        "font-weight: 700; padding: 0 4px; }"));
    lblPendencias->hide();
    lblUsuario = new QLabel(rectOSToolbar);
    lblUsuario->setObjectName(QStringLiteral("lblUsuario"));
    lblUsuario->setAlignment(Qt::AlignCenter);
    lblUsuario->setStyleSheet(QStringLiteral(
        "color: #FFFFFF; background: transparent; font-size: 12px; font-weight: 600;"));
    lblUsuario->hide();

    // Search box.
    Rectangle2 = new QFrame(this);
    Rectangle2->setObjectName(QStringLiteral("Rectangle2"));
    Rectangle2->setStyleSheet(QStringLiteral(
        "#Rectangle2 { background: #FFFFFF; border: 1px solid #E5E5E5; border-radius: 4px; }"));

    edtBuscaProduto = new QLineEdit(Rectangle2);
    edtBuscaProduto->setObjectName(QStringLiteral("edtBuscaProduto"));
    edtBuscaProduto->setFrame(false);
    edtBuscaProduto->setMaxLength(kSearchLength);
    edtBuscaProduto->setPlaceholderText(promptProdutos);
    edtBuscaProduto->setValidator(new TUpperCaseValidator(edtBuscaProduto));
    edtBuscaProduto->setInputMethodHints(kTextKeyboard);
    QFont searchFont = edtBuscaProduto->font();
    searchFont.setPixelSize(14);
    searchFont.setBold(true);
    edtBuscaProduto->setFont(searchFont);
    edtBuscaProduto->setStyleSheet(marca::estilo(
        QStringLiteral("QLineEdit { background: transparent; color: @marca; border: none; }")));
    // The keyboard's search key does what the magnifier does.
    connect(edtBuscaProduto, &QLineEdit::returnPressed, this,
            [this] { rectBuscaProdutoClick(edtBuscaProduto); });
    // A scanned code may be longer than what can be typed; once the user has cut it down to
    // that length, typing stops there again.
    connect(edtBuscaProduto, &QLineEdit::textEdited, this, [this](const QString& texto) {
        if (texto.size() <= kSearchLength)
            edtBuscaProduto->setMaxLength(kSearchLength);
    });

    barraProgresso = new TBarraProgresso(kSearchColor, this);
    barraProgresso->setObjectName(QStringLiteral("barraProgresso"));
    barraProgresso->hide();

    rectBuscaProduto = new TTapImage(Rectangle2);
    rectBuscaProduto->setObjectName(QStringLiteral("rectBuscaProduto"));
    rectBuscaProduto->setPicture([](QPainter& painter, const QRectF& area) {
        pictures::magnifier(painter, area, kSearchColor);
    });
    connect(rectBuscaProduto, &TTapImage::clicked, this,
            [this] { rectBuscaProdutoClick(rectBuscaProduto); });

    rectCamera = new TTapImage(Rectangle2);
    rectCamera->setObjectName(QStringLiteral("rectCamera"));
    rectCamera->setPicture([](QPainter& painter, const QRectF& area) {
        pictures::camera(painter, area, kSearchColor);
    });
    connect(rectCamera, &TTapImage::clicked, this, [this] { rectCameraClick(rectCamera); });

    // Product list.
    lv_produto = new TProdutoListView(this);
    m_model = new TProdutoListModel(lv_produto);
    m_paginacao = std::make_unique<PaginacaoProdutos>(*m_model);
    m_delegate = new TProdutoDelegate(lv_produto);
    lv_produto->setModel(m_model);
    lv_produto->setItemDelegate(m_delegate);
    connect(lv_produto, &QAbstractItemView::clicked, this, &TFrmPesquisaProduto::rowTapped);
    // The paging rule looks at the list as just painted; it runs right after the paint
    // rather than inside it, because it may start a load that changes the list.
    connect(lv_produto, &TProdutoListView::painted, this, &TFrmPesquisaProduto::lv_produtoPaint,
            Qt::QueuedConnection);

    img_no_produto = new TTapImage(lv_produto);
    img_no_produto->setObjectName(QStringLiteral("img_no_produto"));
    img_no_produto->setTappable(false);
    img_no_produto->setPicture(
        [](QPainter& painter, const QRectF& area) { pictures::emptyBox(painter, area); });
    img_no_produto->resize(kNoProductSize, kNoProductSize);
    img_no_produto->hide();

    // A round button over the list's lower right corner, where the thumb of the hand holding
    // the phone reaches it.
    imgMenu = new TTapImage(this);
    imgMenu->setObjectName(QStringLiteral("imgMenu"));
    imgMenu->setAccessibleName(QStringLiteral("Menu"));
    imgMenu->setPicture([](QPainter& painter, const QRectF& area) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawEllipse(area.adjusted(3, 5, -1, -1));
        painter.setBrush(kToolbarColor);
        painter.drawEllipse(area.adjusted(2, 2, -3, -4));
        painter.restore();
        pictures::menuLines(painter, area.adjusted(17, 16, -18, -19), Qt::white);
    });
    connect(imgMenu, &TTapImage::clicked, this, &TFrmPesquisaProduto::imgMenuClick);
    imgMenu->hide();

    m_cargas = new QObject(this);

    // The menu offers the count open on the server, as the count's watcher learns it.
    m_vigiaContagem = new VigiaContagem(dm, this);
    m_vigiaContagem->setConhecida([this]() -> std::optional<qint64> {
        if (!m_contagemRespondida)
            return std::nullopt;
        return m_contagem.aberta ? m_contagem.id : 0;
    });
    m_vigiaContagem->setOcupada([this] { return m_paginacao->carregando(); });
    connect(m_vigiaContagem, &VigiaContagem::respondida, this,
            &TFrmPesquisaProduto::MostrarContagem);

    placeControls();
    FormCreate();
}

TFrmPesquisaProduto::~TFrmPesquisaProduto() {
    if (FrmPesquisaProduto == this)
        FrmPesquisaProduto = nullptr;
}

void TFrmPesquisaProduto::FormCreate() {
    permissao = std::make_unique<TPermissions>();
}

void TFrmPesquisaProduto::FormShow() {
    // Nothing loads because the screen opened: the empty list asks for its first page when
    // it is first painted.
    VerificarContagem();
}

void TFrmPesquisaProduto::FormClose() {
    // Loads still running are abandoned now, not only once the form is freed.
    delete m_cargas;
    m_cargas = nullptr;
    m_vigiaContagem->parar();
    // The form frees itself once closed (WA_DeleteOnClose).
    if (FrmPesquisaProduto == this)
        FrmPesquisaProduto = nullptr;
}

void TFrmPesquisaProduto::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TFrmPesquisaProduto::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TFrmPesquisaProduto::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeControls();
}

void TFrmPesquisaProduto::placeControls() {
    const int w = width();
    const int h = height();

    rectOSToolbar->setGeometry(0, 0, w, kToolbarHeight);
    lblTitulo->setGeometry(0, 0, w, kToolbarHeight);
    imgVoltar->setGeometry(5, 8, 42, kToolbarHeight - 16);
    Img_NomeCod->setGeometry(w - 5 - 50, 5, 50, kToolbarHeight - 10);
    // The icon keeps its place beside the centred title whatever the width.
    Rectangle1->setGeometry(275 + (w - kDesignWidth) / 2, 17, 18, 18);
    Rectangle1->raise();
    // Just before the centred title, clear of its first letter.
    const int tituloEsquerda =
        (w - lblTitulo->fontMetrics().horizontalAdvance(lblTitulo->text().trimmed())) / 2;
    imgSemProtecao->setGeometry(tituloEsquerda - 28, 15, 20, 22);
    imgSemProtecao->raise();
    // Between the back button and the lock that stands before the title.
    lblPendencias->adjustSize();
    // Just before the lock (or where the lock would stand), clear of the back button.
    const int larguraBadge = std::max(20, lblPendencias->sizeHint().width());
    const int antesDoCadeado =
        (!imgSemProtecao->isHidden() ? tituloEsquerda - 30 : tituloEsquerda - 8) - larguraBadge;
    lblPendencias->setGeometry(std::max(40, antesDoCadeado), 15, larguraBadge, 20);
    lblPendencias->raise();
    // The signed-in person under the title, the title a little higher to make room.
    if (lblUsuario->isVisible() || !lblUsuario->text().isEmpty()) {
        lblTitulo->setGeometry(0, 0, w, kToolbarHeight - 12);
        lblUsuario->setGeometry(0, kToolbarHeight - 19, w, 15);
    }

    const int boxWidth = w - 20;
    Rectangle2->setGeometry(10, kBoxTop, boxWidth, kBoxHeight);
    // The two buttons keep their distance from the box's right end.
    const int shift = boxWidth - (kDesignWidth - 20);
    rectBuscaProduto->setGeometry(278 + shift, 11, 33, 28);
    rectCamera->setGeometry(317 + shift, 9, 33, 28);
    edtBuscaProduto->setGeometry(10, 10, boxWidth - 20, kBoxHeight - 20);
    // Typed text stops short of the buttons that lie over the field's right end.
    edtBuscaProduto->setTextMargins(0, 0, qMax(0, (boxWidth - 20) - (278 + shift - 10)), 0);
    rectBuscaProduto->raise();
    rectCamera->raise();

    // In the gap between the search box and the list.
    barraProgresso->setGeometry(10, kBoxTop + kBoxHeight + 1, boxWidth, kProgressHeight);
    lv_produto->setGeometry(0, kListTop, w, qMax(0, h - kListTop));
    img_no_produto->move((lv_produto->width() - kNoProductSize) / 2,
                         (lv_produto->height() - kNoProductSize) / 2);
    img_no_produto->raise();
    // Made after the list, so it lies over it; a menu sheet made later lies over both.
    imgMenu->setGeometry(w - kMenuSize - 16, h - kMenuSize - 20, kMenuSize, kMenuSize);
}

void TFrmPesquisaProduto::MostrarSemProtecao(bool semProtecao) {
    imgSemProtecao->setVisible(semProtecao);
    placeControls();
}

void TFrmPesquisaProduto::MostrarPendencias(int quantidade) {
    lblPendencias->setText(QString::number(quantidade));
    lblPendencias->setVisible(quantidade > 0);
    lblPendencias->setAccessibleName(QStringLiteral("%1 alterações não enviadas").arg(quantidade));
    placeControls();
}

void TFrmPesquisaProduto::MostrarUsuario(const QString& usuario) {
    m_modelo.setUsuario(usuario);
    mostrarLinhaDoUsuario();
    placeControls();
}

void TFrmPesquisaProduto::MostrarSemRede(bool semRede) {
    if (!m_modelo.setSemRede(semRede))
        return;
    mostrarLinhaDoUsuario();
    placeControls();
}

void TFrmPesquisaProduto::mostrarLinhaDoUsuario() {
    const QString texto = m_modelo.textoUsuario();
    lblUsuario->setText(texto);
    lblUsuario->setVisible(!texto.isEmpty());
    if (texto.isEmpty())
        lblTitulo->setGeometry(0, 0, width(), kToolbarHeight);
}

void TFrmPesquisaProduto::AdicionarOpcao(const QString& codigo, const QString& texto) {
    m_opcoes.emplace_back(codigo, texto);
    montarMenu();
}

void TFrmPesquisaProduto::montarMenu() {
    // A sheet's rows stay for its life: the menu is made anew for what it offers now.
    delete m_menu;
    if (m_contagem.aberta || !m_opcoes.empty()) {
        m_menu = new TActionSheet(this);
        if (m_contagem.aberta) {
            m_menu->AddItem(
                QStringLiteral("CONTAGEM"), QStringLiteral("Contagem de estoque"),
                [this](QObject*) {
                    m_menu->HideMenu();
                    emit contagemPedida(m_contagem);
                },
                0xFF087AF7, 17);
        }
        for (const auto& [codigo, texto] : m_opcoes) {
            m_menu->AddItem(
                codigo, texto,
                [this](QObject* Sender) {
                    const QString escolhido = TagString(Sender);
                    m_menu->HideMenu();
                    emit opcaoEscolhida(escolhido);
                },
                0xFF087AF7, 17);
        }
    }
    imgMenu->setVisible(m_menu != nullptr);
    imgMenu->raise();
}

void TFrmPesquisaProduto::imgVoltarClick() {
    close();
}

void TFrmPesquisaProduto::Img_NomeCodClick() {
    CameraBarras = m_modelo.alternarModo();
    edtBuscaProduto->setPlaceholderText(m_modelo.prompt());
    edtBuscaProduto->setInputMethodHints(m_modelo.porBarras() ? kNumericKeyboard : kTextKeyboard);
    // An open keyboard changes layout at once.
    if (edtBuscaProduto->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImHints);
}

void TFrmPesquisaProduto::rectBuscaProdutoClick(QObject* Sender) {
    Q_UNUSED(Sender);
    m_vigiaContagem->verificarSeVelha();
    TLoading::Show(this, QString());
    // The overlay covers the start of the load (emptying the list, asking for page 1), which
    // runs on the next turn of the event loop, once the overlay has been drawn; not the
    // server round trip, which the progress bar shows.
    QMetaObject::invokeMethod(
        this,
        [this] {
            ListarProduto(true);
            TerminateCarregaLista();
        },
        Qt::QueuedConnection);
}

void TFrmPesquisaProduto::VerificarContagem() {
    m_vigiaContagem->verificar();
}

void TFrmPesquisaProduto::setIntervaloContagem(std::chrono::milliseconds intervalo) {
    m_vigiaContagem->setIntervalo(intervalo);
}

void TFrmPesquisaProduto::MostrarContagem(const SessaoContagem& sessao) {
    const SessaoContagem anterior = m_contagem;
    const bool primeira = !std::exchange(m_contagemRespondida, true);
    m_contagem = sessao;
    if (sessao.aberta != anterior.aberta)
        montarMenu();
    m_model->setEstoqueOculto(sessao.estoqueOculto());
    const bool outra =
        sessao.aberta != anterior.aberta ||
        (sessao.aberta && (sessao.id != anterior.id || sessao.cega != anterior.cega ||
                           sessao.gerente != anterior.gerente));
    if (outra || primeira)
        emit contagemMudou(sessao);
}

TActionSheet* TFrmPesquisaProduto::menu() const {
    return m_menu;
}

void TFrmPesquisaProduto::imgMenuClick() {
    if (m_menu)
        m_menu->ShowMenu();
}

void TFrmPesquisaProduto::TerminateCarregaLista() {
    TLoading::Hide();
}

void TFrmPesquisaProduto::ListarProduto(bool ind_clear) {
    const bool deNovo = ind_clear && !m_paginacao->carregando();
    const std::optional<int> proxima = m_paginacao->pedir(ind_clear);
    if (!proxima)
        return;
    if (deNovo)
        lv_produto->scrollToTop();

    const QString termo = edtBuscaProduto->text();
    const QString modo = CameraBarras;
    const int pagina = *proxima;
    setCarregando(true);
    emit carregamentoIniciado(pagina);

    // The call works on these values only; the page comes back to the screen in one step,
    // and not at all once the screen has closed.
    Tdm* modulo = m_dm;
    callInBackground(
        m_cargas,
        [modulo, termo, modo, pagina] { return modulo->ListarProduto(0, termo, modo, pagina); },
        [this, pagina](PaginaProdutos recebida) { paginaRecebida(pagina, std::move(recebida)); });
}

void TFrmPesquisaProduto::paginaRecebida(int pagina, PaginaProdutos recebida) {
    const PaginacaoProdutos::Chegada chegada = m_paginacao->chegou(pagina, std::move(recebida));
    setCarregando(false);
    if (chegada.servidorRespondeu)
        emit servidorRespondeu();
    if (chegada.servidorSemResposta)
        emit servidorSemResposta();
    if (chegada.semProdutos)
        img_no_produto->setVisible(*chegada.semProdutos);
    if (chegada.mensagem)
        ShowMessage(this, *chegada.mensagem);
    if (chegada.pedirProxima)
        QMetaObject::invokeMethod(
            this, [this] { ListarProduto(false); }, Qt::QueuedConnection);
    emit carregamentoTerminado(chegada.sucesso);
    if (chegada.recomecar)
        ListarProduto(true);
}

void TFrmPesquisaProduto::setCarregando(bool carregando) {
    barraProgresso->setVisible(carregando);
}

void TFrmPesquisaProduto::recarregar() {
    m_vigiaContagem->verificarSeVelha();
    if (m_paginacao->recarregar())
        ListarProduto(true);
}

void TFrmPesquisaProduto::tentarDeNovo() {
    if (m_paginacao->falhou())
        ListarProduto(false);
}

void TFrmPesquisaProduto::lv_produtoPaint() {
    // The next page is due once the third row from the end lies wholly in view. With fewer
    // than three rows there is no such row: its empty rectangle (bottom 0) counts as in view,
    // so a short or empty list asks for the next page.
    const QRect threshold = lv_produto->GetItemRect(m_model->count() - 3);
    if (m_paginacao->proximaDevida(TProdutoListView::bottomOf(threshold) <=
                                   lv_produto->viewport()->height()))
        ListarProduto(false);
}

void TFrmPesquisaProduto::rectCameraClick(QObject* Sender) {
    Q_UNUSED(Sender);
    if (!permissao->VerifyCameraAccess()) {
        // The user taps again once access has been granted.
        permissao->Camera();
        return;
    }
    emit leituraPedida();
}

void TFrmPesquisaProduto::codigoLido(const QString& codigo) {
    edtBuscaProduto->setMaxLength(std::max<int>(kSearchLength, static_cast<int>(codigo.size())));
    edtBuscaProduto->setText(codigo);
    CameraBarras = kNumeros;
    rectBuscaProdutoClick(rectCamera);
}

void TFrmPesquisaProduto::lv_produtoItemClick(const Produto& AItem) {
    emit produtoEscolhido(AItem);
}

void TFrmPesquisaProduto::rowTapped(const QModelIndex& index) {
    if (!index.isValid())
        return;
    if (index.row() < m_model->count()) {
        // A copy: the hand-over may start a reload that empties the list.
        const Produto produto = m_model->produto(index.row());
        lv_produtoItemClick(produto);
    } else if (m_model->hasRetryRow()) {
        tentarDeNovo();
    }
}

} // namespace tallyra::collector
