#include "collector/search/FrmPesquisaProduto.h"

#include "collector/app/TPermissions.h"
#include "collector/app/UnitCamera.h"
#include "collector/data/collector_dm_unit.h"
#include "collector/overlays/TLoading.h"
#include "collector/search/ProdutoJson.h"
#include "collector/search/ProdutoTexts.h"
#include "collector/search/SearchPictures.h"
#include "collector/search/ShowMessage.h"
#include "collector/search/TBackgroundThread.h"
#include "collector/search/TProdutoDelegate.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/search/TProdutoListView.h"
#include "collector/search/TTapImage.h"
#include "collector/search/TUpperCaseValidator.h"

#include <stdexcept>

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QInputMethod>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>

namespace tallyra::collector {

QPointer<TFrmPesquisaProduto> FrmPesquisaProduto;

namespace {

const QColor kToolbarColor = QColor::fromRgba(0xFF4D7EC3);
const QColor kSearchColor = QColor::fromRgba(0xFF4D7EC3);
const QString kErroCarga = QStringLiteral("Erro na carga dos produtos: ");
const QString kErroListar = QStringLiteral("Erro ao listar produto: ");
const QString kNumeros = QStringLiteral("NUMEROS");
const QString kAlfa = QStringLiteral("ALFA");

constexpr int kDesignWidth = 365;
constexpr int kToolbarHeight = 50;
constexpr int kBoxTop = kToolbarHeight + 10;
constexpr int kBoxHeight = 45;
constexpr int kListTop = kBoxTop + kBoxHeight + 5;
constexpr int kSearchLength = 13;
constexpr int kNoProductSize = 250;

// Keyboards of the search field: letters (typed in capitals) or the numeric pad.
constexpr Qt::InputMethodHints kTextKeyboard =
    Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
constexpr Qt::InputMethodHints kNumericKeyboard = Qt::ImhDigitsOnly;

} // namespace

TFrmPesquisaProduto::TFrmPesquisaProduto(QWidget* parent)
    : QWidget(parent, Qt::Window) {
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
    rectOSToolbar->setStyleSheet(QStringLiteral("#rectOSToolbar { background: #4D7EC3; }"));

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
    edtBuscaProduto->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: #4D7EC3; border: none; }"));
    // The keyboard's search key does what the magnifier does.
    connect(edtBuscaProduto, &QLineEdit::returnPressed, this,
            [this] { rectBuscaProdutoClick(edtBuscaProduto); });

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

    m_cargas = new QObject(this);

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
}

void TFrmPesquisaProduto::FormClose() {
    // Loads still running are abandoned now, not only once the form is freed.
    delete m_cargas;
    m_cargas = nullptr;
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

    lv_produto->setGeometry(0, kListTop, w, qMax(0, h - kListTop));
    img_no_produto->move((lv_produto->width() - kNoProductSize) / 2,
                         (lv_produto->height() - kNoProductSize) / 2);
    img_no_produto->raise();
}

void TFrmPesquisaProduto::imgVoltarClick() {
    close();
}

void TFrmPesquisaProduto::Img_NomeCodClick() {
    if (edtBuscaProduto->placeholderText() == promptProdutos) {
        edtBuscaProduto->setPlaceholderText(promptBarras);
        edtBuscaProduto->setInputMethodHints(kNumericKeyboard);
        CameraBarras = kNumeros;
    } else {
        edtBuscaProduto->setPlaceholderText(promptProdutos);
        edtBuscaProduto->setInputMethodHints(kTextKeyboard);
        CameraBarras = kAlfa;
    }
    // An open keyboard changes layout at once.
    if (edtBuscaProduto->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImHints);
}

void TFrmPesquisaProduto::rectBuscaProdutoClick(QObject* Sender) {
    Q_UNUSED(Sender);
    TLoading::Show(FrmPesquisaProduto ? static_cast<QWidget*>(FrmPesquisaProduto.data()) : this,
                   QString());
    // The starter thread only hands the start of the load to the UI thread; the overlay
    // covers that start, not the server round trip.
    TBackgroundThread::Start(
        m_cargas,
        [this](TBackgroundThread& thread) { thread.Synchronize([this] { ListarProduto(true); }); },
        [this](const std::optional<QString>& erro) { TerminateCarregaLista(erro); });
}

void TFrmPesquisaProduto::TerminateCarregaLista(const std::optional<QString>& erro) {
    TLoading::Hide();
    if (erro)
        ShowMessage(this, *erro);
}

void TFrmPesquisaProduto::ListarProduto(bool ind_clear) {
    // One load at a time: a request while one runs is dropped, not queued.
    if (lv_produto->TagString() == busyMarker)
        return;
    lv_produto->setTagString(busyMarker);

    if (ind_clear) {
        lv_produto->scrollToTop();
        lv_produto->setTag(0);
        m_model->clear();
    }
    lv_produto->BeginUpdate();

    lv_produto->setTag(lv_produto->Tag() + 1);
    const QString termo = edtBuscaProduto->text();
    const QString modo = CameraBarras;
    const int pagina = static_cast<int>(lv_produto->Tag());
    emit carregamentoIniciado(pagina);

    // The worker reaches the screen only inside Synchronize, which runs on the UI thread and
    // only while the screen exists.
    TBackgroundThread::Start(
        m_cargas,
        [this, termo, modo, pagina](TBackgroundThread& thread) {
            QJsonArray jsonArray;
            QString erro;
            if (!dm)
                throw std::runtime_error("módulo de dados não criado");
            if (!dm->ListarProduto(0, termo, modo, pagina, jsonArray, erro))
                throw std::runtime_error((kErroListar + erro).toStdString());

            for (qsizetype i = 0; i < jsonArray.size(); ++i) {
                thread.Synchronize([this, &jsonArray, i] {
                    const QJsonObject produto = readProduto(jsonArray.at(i));
                    const qint32 codigo = readInteger(produto, QStringLiteral("CODIGO"));
                    const double qtde = readNumber(produto, QStringLiteral("QTD_ATUAL"));
                    const QString descricao = readText(produto, QStringLiteral("DESCRICAO"));
                    const QString barras = readText(produto, QStringLiteral("CODBARRA"));
                    const double preco = readNumber(produto, QStringLiteral("PRECOVENDA"));
                    const double custo = readNumber(produto, QStringLiteral("PRECOCUSTO"));
                    AddProdutoLv(codigo, qtde, descricao, barras, preco, custo);
                });
            }
            const bool vazia = jsonArray.isEmpty();
            jsonArray = QJsonArray();

            thread.Synchronize([this, vazia] {
                if (vazia)
                    lv_produto->setTag(-1);
                lv_produto->EndUpdate();
                img_no_produto->setVisible(m_model->count() == 0);
                lv_produto->setTagString(QString());
            });
        },
        [this](const std::optional<QString>& erro) { ThreadEnd(erro); });
}

void TFrmPesquisaProduto::AddProdutoLv(int id_produto, double entrada, const QString& descricao,
                                       const QString& barras, double preco, double precoCusto) {
    lv_produto->BeginUpdate();
    TProdutoItem item;
    item.txtCodigo = formatCodigo(id_produto);
    item.corQtde = entrada < 0 ? TProdutoItem::corNegativo : TProdutoItem::corPadrao;
    item.txtQtde = formatQtde(entrada);
    item.txtEntradas = item.txtQtde;
    item.txtDescricao = descricao;
    item.txtBarras = barras;
    item.txtPreco = formatPreco(preco);
    item.txtPrecoCusto = formatPreco(precoCusto);
    lv_produtoUpdateObjects(item);
    m_model->append(std::move(item));
    lv_produto->EndUpdate();
}

void TFrmPesquisaProduto::ThreadEnd(const std::optional<QString>& erro) {
    // After a success the final step has left batch-update mode already; this end then does
    // nothing. After a failure it ends the mode the load began.
    lv_produto->EndUpdate();
    if (erro) {
        // A failed page must not leave the screen dead: the next search, scan or reload
        // starts afresh. The counter marks the end of the data, so painting never asks
        // again by itself and an unreachable server yields one message, not a chain.
        lv_produto->setTagString(QString());
        lv_produto->setTag(-1);
        ShowMessage(this, kErroCarga + *erro);
    }
    emit carregamentoTerminado(!erro);
}

void TFrmPesquisaProduto::lv_produtoPaint() {
    if (lv_produto->Tag() < 0)
        return;
    // The next page is due once the third row from the end lies wholly in view. With fewer
    // than three rows there is no such row: its empty rectangle (bottom 0) counts as in view,
    // so a short or empty list asks for the next page.
    const QRect threshold = lv_produto->GetItemRect(m_model->count() - 3);
    if (TProdutoListView::bottomOf(threshold) <= lv_produto->viewport()->height())
        ListarProduto(false);
}

void TFrmPesquisaProduto::lv_produtoUpdateObjects(TProdutoItem& AItem) {
    if (AItem.txtQtde.isEmpty())
        return;
    const std::optional<double> qtde = parseQtde(AItem.txtQtde);
    if (qtde && *qtde < 0)
        AItem.corQtde = TProdutoItem::corNegativo;
}

void TFrmPesquisaProduto::rectCameraClick(QObject* Sender) {
    Q_UNUSED(Sender);
    if (!permissao->VerifyCameraAccess()) {
        // The user taps again once access has been granted.
        permissao->Camera();
        return;
    }
    QPointer<TFrmPesquisaProduto> self(this);
    EnsureFrmCamera(this)->ShowModal([self](int ModalResult) {
        Q_UNUSED(ModalResult);
        if (!self)
            return;
        self->edtBuscaProduto->setText(FrmCamera ? FrmCamera->codigo() : QString());
        self->CameraBarras = kNumeros;
        self->rectBuscaProdutoClick(self->rectCamera);
    });
}

void TFrmPesquisaProduto::lv_produtoItemClick(const TProdutoItem& AItem) {
    if (ItemClickHandler)
        ItemClickHandler(*this, AItem);
}

void TFrmPesquisaProduto::rowTapped(const QModelIndex& index) {
    if (!index.isValid() || index.row() >= m_model->count())
        return;
    // A copy: the hand-over may start a reload that empties the list.
    const TProdutoItem item = m_model->item(index.row());
    lv_produtoItemClick(item);
}

} // namespace tallyra::collector
