#include "server/app/FrmPrincipal.h"

#include "server/app/BackgroundJob.h"
#include "server/app/BitmapImage.h"
#include "server/app/DlgAbrirContagem.h"
#include "server/app/FrmContagem.h"
#include "server/app/FrmMovimentacoes.h"
#include "server/app/NetworkAddress.h"
#include "server/app/QrCode.h"
#include "server/app/ServerSetup.h"
#include "server/app/ToggleSwitch.h"
#include "server/console/ConnectionTexts.h"
#include "server/contagem/ContagemEvents.h"
#include "server/contagem/ContagemStore.h"
#include "server/service/ServiceHost.h"

#include <exception>
#include <memory>
#include <string>

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>

namespace tallyra::app {

TFrmPrincipal* FrmPrincipal = nullptr;
QString GerarQrcode;

namespace {

// The address and its code in the left column, as the window has always had them; the secure
// connection in a column of its own to the right.
constexpr int kColumnWidth = 360;
constexpr int kSecureColumnWidth = 250;
constexpr int kClientWidth = kColumnWidth + kSecureColumnWidth;
constexpr int kClientHeight = 558;
constexpr int kStatusBarHeight = 22;
constexpr int kImageSide = 220;
constexpr int kImageTopMargin = 250;

const char* const kDialogTitle = "ServerTallyra";
const char* const kCredits = "Servidor Tallyra 0.1 · © 2026 Equipe Tallyra";

// The window's look. The transparent button keeps its role's name, BotaoTransparente, as
// the class the style matches.
const char* const kStyleSheet = R"(
#FrmPrincipal, #FrmPrincipal > QWidget#centralWidget {
    background: #F4F6FA;
}
QLabel#Label1 {
    color: #1B2430;
}
QPushButton[class="BotaoTransparente"] {
    background: transparent;
    color: #1F6FEB;
    border: 1px solid rgba(31, 111, 235, 0.35);
    border-radius: 8px;
    font-weight: 600;
}
QPushButton[class="BotaoTransparente"]:hover {
    background: rgba(31, 111, 235, 0.08);
    border-color: rgba(31, 111, 235, 0.6);
}
QPushButton[class="BotaoTransparente"]:pressed {
    background: rgba(31, 111, 235, 0.16);
}
QPushButton[class="BotaoTransparente"]:focus {
    border-color: #1F6FEB;
}
QLabel#lbl_IP {
    color: #1B2430;
    font-weight: 600;
}
QLabel#lbl_IP[semRede="true"] {
    color: #8A94A3;
    font-weight: 400;
}
QStatusBar#StatusBar1 {
    background: #E7EBF1;
    border-top: 1px solid #D6DCE4;
}
QStatusBar#StatusBar1::item {
    border: none;
}
QLabel#Label5 {
    color: rgba(27, 36, 48, 0.8);
    padding-left: 8px;
}
QLabel#lbl_Seguro, QLabel#lbl_QrSeguro {
    color: #1B2430;
}
QLabel#lbl_ImpressaoDigital {
    color: #1B2430;
}
QLabel#lbl_ImpressaoDigital[semCertificado="true"] {
    color: #8A94A3;
}
QFrame#Separador {
    color: #D6DCE4;
}
)";

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font(base);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

TFrmPrincipal::TFrmPrincipal(ServerSetup& servico, QWidget* parent)
    : QMainWindow(parent)
    , RESTDWIdServicePooler1(servico) {
    buildControls();
    FormCreate();
}

TFrmPrincipal::~TFrmPrincipal() {
    // No change reaches the view once the window is going.
    RESTDWIdServicePooler1.setJournalListener({});
    if (FrmPrincipal == this)
        FrmPrincipal = nullptr;
}

void TFrmPrincipal::buildControls() {
    setObjectName(QStringLiteral("FrmPrincipal"));
    setWindowTitle(QStringLiteral("Server"));
    // System menu and minimise, no maximise; the size is fixed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setStyleSheet(QString::fromUtf8(kStyleSheet));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);

    const QFont base = font();

    Label1 = new QLabel(QStringLiteral("Serviço Tallyra"), central);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(pixelFont(base, 16, QFont::Medium));
    Label1->setGeometry(75, 24, 121, 25);

    Switch = new ToggleSwitch(central);
    Switch->setObjectName(QStringLiteral("Switch"));
    Switch->setGeometry(227, 22, 46, 27);
    Switch->setChecked(true);
    Switch->setAccessibleName(QStringLiteral("Serviço"));
    connect(Switch, &ToggleSwitch::toggled, this, [this] { SwitchSwitch(); });

    btn_proximo = new QPushButton(QStringLiteral("Verifica IP"), central);
    btn_proximo->setObjectName(QStringLiteral("btn_proximo"));
    btn_proximo->setProperty("class", QStringLiteral("BotaoTransparente"));
    btn_proximo->setFlat(true);
    btn_proximo->setCursor(Qt::PointingHandCursor);
    btn_proximo->setFont(pixelFont(base, 14));
    btn_proximo->setGeometry(75, 70, 200, 30);
    connect(btn_proximo, &QPushButton::clicked, this, [this] { btn_proximoClick(); });

    // The journal of changes, under the address.
    btn_movimentacoes = new QPushButton(QString::fromUtf8("Movimentações"), central);
    btn_movimentacoes->setObjectName(QStringLiteral("btn_movimentacoes"));
    btn_movimentacoes->setProperty("class", QStringLiteral("BotaoTransparente"));
    btn_movimentacoes->setFlat(true);
    btn_movimentacoes->setCursor(Qt::PointingHandCursor);
    btn_movimentacoes->setFont(pixelFont(base, 14));
    btn_movimentacoes->setGeometry(75, 150, 200, 30);
    connect(btn_movimentacoes, &QPushButton::clicked, this, [this] { btn_movimentacoesClick(); });
    // The stock count, under the journal.
    btn_contagem = new QPushButton(QStringLiteral("Contagem"), central);
    btn_contagem->setObjectName(QStringLiteral("btn_contagem"));
    btn_contagem->setProperty("class", QStringLiteral("BotaoTransparente"));
    btn_contagem->setFlat(true);
    btn_contagem->setCursor(Qt::PointingHandCursor);
    btn_contagem->setFont(pixelFont(base, 14));
    btn_contagem->setGeometry(75, 190, 200, 30);
    connect(btn_contagem, &QPushButton::clicked, this, [this] { btn_contagemClick(); });

    FrmMovimentacoes = new TFrmMovimentacoes(this);
    // What the handhelds' browsers tell of the certificate, looked at every few seconds (a
    // look is a copy of a short list, taken under its lock).
    m_olharConfianca.setInterval(3000);
    connect(&m_olharConfianca, &QTimer::timeout, this, &TFrmPrincipal::showTrust);
    m_olharConfianca.start();
    m_refreshMovimentos.setSingleShot(true);
    m_refreshMovimentos.setInterval(200);
    connect(&m_refreshMovimentos, &QTimer::timeout, this, [this] {
        if (FrmMovimentacoes->isVisible())
            showMovimentos();
    });

    lbl_IP = new QLabel(QStringLiteral("..."), central);
    lbl_IP->setObjectName(QStringLiteral("lbl_IP"));
    lbl_IP->setFont(pixelFont(base, 16));
    lbl_IP->setAlignment(Qt::AlignCenter);
    lbl_IP->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl_IP->setGeometry(74, 106, 200, 25);

    // Centred across the window and, below the top margin, in the height the status bar
    // leaves free.
    Image1 = new BitmapImage(central);
    Image1->setObjectName(QStringLiteral("Image1"));
    const int freeHeight = kClientHeight - kStatusBarHeight - kImageTopMargin;
    const int imageTop = kImageTopMargin + (freeHeight - kImageSide) / 2;
    Image1->setGeometry((kColumnWidth - kImageSide) / 2, imageTop, kImageSide, kImageSide);

    // The secure connection.
    auto* separator = new QFrame(central);
    separator->setObjectName(QStringLiteral("Separador"));
    separator->setFrameShape(QFrame::VLine);
    separator->setGeometry(kColumnWidth, 16, 1, kClientHeight - kStatusBarHeight - 32);

    const int secureLeft = kColumnWidth + (kSecureColumnWidth - kImageSide) / 2;
    lbl_Seguro = new QLabel(QString::fromUtf8("Conexão segura"), central);
    lbl_Seguro->setObjectName(QStringLiteral("lbl_Seguro"));
    lbl_Seguro->setFont(pixelFont(base, 16, QFont::Medium));
    lbl_Seguro->setAlignment(Qt::AlignCenter);
    lbl_Seguro->setGeometry(secureLeft, 24, kImageSide, 25);

    lbl_ImpressaoDigital = new QLabel(central);
    lbl_ImpressaoDigital->setObjectName(QStringLiteral("lbl_ImpressaoDigital"));
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(15);
    fixed.setWeight(QFont::DemiBold);
    lbl_ImpressaoDigital->setFont(fixed);
    lbl_ImpressaoDigital->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbl_ImpressaoDigital->setWordWrap(true);
    lbl_ImpressaoDigital->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl_ImpressaoDigital->setGeometry(secureLeft, 70, kImageSide, 110);

    lbl_QrSeguro = new QLabel(QString::fromUtf8("Coletor com conexão segura"), central);
    lbl_QrSeguro->setObjectName(QStringLiteral("lbl_QrSeguro"));
    lbl_QrSeguro->setFont(pixelFont(base, 13));
    lbl_QrSeguro->setAlignment(Qt::AlignCenter);
    lbl_QrSeguro->setGeometry(secureLeft, imageTop - 28, kImageSide, 22);

    Image2 = new BitmapImage(central);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(secureLeft, imageTop, kImageSide, kImageSide);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(kStatusBarHeight);
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);

    Label5 = new QLabel(QString::fromUtf8(kCredits), StatusBar1);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setFont(pixelFont(base, 10));
    StatusBar1->addWidget(Label5, 1);

    // The handhelds whose browser still opens the pages with a warning about the certificate:
    // they lack the shop's authority, which its page (/ca) tells how to install.
    lbl_Confianca = new QLabel(StatusBar1);
    lbl_Confianca->setObjectName(QStringLiteral("lbl_Confianca"));
    lbl_Confianca->setFont(pixelFont(base, 10));
    lbl_Confianca->setContentsMargins(0, 0, 10, 0);
    lbl_Confianca->hide();
    StatusBar1->addPermanentWidget(lbl_Confianca);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
    }
}

void TFrmPrincipal::FormCreate() {
    // The service's own settings are read now too and applied when FormShow starts it.
    const std::string status = RESTDWIdServicePooler1.CarregarConfig();
    if (status != "OK")
        showMessage(QString::fromStdString(status));
    if (!RESTDWIdServicePooler1.serviceWarning().empty())
        showMessage(QString::fromStdString(RESTDWIdServicePooler1.serviceWarning()));
    if (!RESTDWIdServicePooler1.journalWarning().empty())
        showMessage(QString::fromStdString(RESTDWIdServicePooler1.journalWarning()));
}

void TFrmPrincipal::FormShow() {
    // Changes come on request threads. The open view is read again from the journal itself
    // (changes close together at once), so it never shows one twice or misses one.
    RESTDWIdServicePooler1.setJournalListener([this](const tallyra::events::JournalEntry&) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (FrmMovimentacoes->isVisible() && !m_refreshMovimentos.isActive())
                    m_refreshMovimentos.start();
            },
            Qt::QueuedConnection);
    });
    // A start that fails (the port is taken) must not stop the address from showing, nor
    // leave the switch claiming a service that is not running.
    QString startError;
    try {
        RESTDWIdServicePooler1.setActive(Switch->isChecked());
    } catch (const std::exception& error) {
        startError = QString::fromStdString(error.what());
    }
    reflectServiceState();

    const QString address = GetIpMachine();
    showAddressText(address);
    QRCodeWin(Image1, addressWithPort(address, plainPort()));
    showSecureConnection(address);

    // Shown once the window itself is on screen, so the address is visible behind it.
    if (!startError.isEmpty())
        QTimer::singleShot(0, this, [this, startError] { showError(startError); });
}

void TFrmPrincipal::SwitchSwitch() {
    try {
        RESTDWIdServicePooler1.setActive(Switch->isChecked());
    } catch (const std::exception& error) {
        reflectServiceState();
        showError(QString::fromStdString(error.what()));
        return;
    }
    reflectServiceState();
}

void TFrmPrincipal::btn_movimentacoesClick() {
    showMovimentos();
    FrmMovimentacoes->show();
    FrmMovimentacoes->raise();
}

void TFrmPrincipal::showMovimentos() {
    // Read off the user-interface thread: the journal waits its turn on the database behind the
    // handhelds' requests.
    if (m_readingMovimentos) {
        m_refreshMovimentos.start();
        return;
    }
    m_readingMovimentos = true;
    ServerSetup* servico = &RESTDWIdServicePooler1;
    runInBackground(
        this, [servico] { return servico->latestJournal(TFrmMovimentacoes::kMaxRows); },
        [this](JobResult<std::vector<tallyra::events::JournalEntry>> result) {
            m_readingMovimentos = false;
            if (result.value)
                FrmMovimentacoes->setEntries(*result.value);
        });
}

void TFrmPrincipal::showTrust() {
    QStringList avisados;
    for (const auto& report : RESTDWIdServicePooler1.trustReports().latest())
        if (!report.trusted)
            avisados << QString::fromStdString(report.address);
    if (avisados.isEmpty()) {
        lbl_Confianca->hide();
        return;
    }
    lbl_Confianca->setText(
        avisados.size() == 1
            ? QString::fromUtf8("1 coletor sem o certificado da loja")
            : QString::fromUtf8("%1 coletores sem o certificado da loja").arg(avisados.size()));
    QString dica = QString::fromUtf8("Estes coletores abrem as páginas com um aviso de "
                                     "segurança: %1.")
                       .arg(avisados.join(QStringLiteral(", ")));
    const QString address = GetIpMachine();
    if (!address.isEmpty() && plainPort() > 0)
        dica += QString::fromUtf8(" Em cada um, abra http://%1/ca e instale o certificado da loja.")
                    .arg(address + ':' + QString::number(plainPort()));
    lbl_Confianca->setToolTip(dica);
    lbl_Confianca->show();
}

void TFrmPrincipal::btn_contagemClick() {
    // A view of a count still running is brought forward; one of a count that ended stays
    // until the next count is opened (or another manager's is found open), which replaces it.
    if (m_frmContagem && !m_frmContagem->encerrada()) {
        m_frmContagem->show();
        m_frmContagem->raise();
        m_frmContagem->activateWindow();
        return;
    }
    btn_contagem->setEnabled(false);
    auto* contagem = &RESTDWIdServicePooler1.contagem();
    runInBackground(
        this, [contagem] { return contagem->aberta(); },
        [this, contagem](JobResult<std::optional<tallyra::events::ContagemSessao>> result) {
            btn_contagem->setEnabled(true);
            if (!result.value) {
                showError(result.error);
                return;
            }
            if (*result.value) {
                openContagem((*result.value)->id);
                return;
            }
            DlgAbrirContagem dialog(this);
            if (dialog.exec() != QDialog::Accepted)
                return;
            btn_contagem->setEnabled(false);
            runInBackground(
                this,
                [contagem, nome = dialog.nome().toStdString(), cega = dialog.cega(),
                 usuario = usuarioDoSistema().toStdString()] {
                    return contagem->abrir(nome, cega, usuario);
                },
                [this](JobResult<tallyra::events::ContagemSessao> opened) {
                    btn_contagem->setEnabled(true);
                    if (!opened.value) {
                        showError(opened.error);
                        return;
                    }
                    openContagem(opened.value->id);
                });
        });
}

void TFrmPrincipal::openContagem(std::int64_t sessao) {
    if (m_frmContagem) {
        // The count it showed has ended; the view frees itself when closed.
        disconnect(m_frmContagem, nullptr, this, nullptr);
        m_frmContagem->close();
        m_frmContagem = nullptr;
    }
    m_frmContagem =
        new FrmContagem(RESTDWIdServicePooler1.contagem(), RESTDWIdServicePooler1.databaseParams(),
                        usuarioDoSistema(), sessao, this);
    m_frmContagem->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_frmContagem, &QObject::destroyed, this, [this] { m_frmContagem = nullptr; });
    m_frmContagem->show();
}

void TFrmPrincipal::btn_proximoClick() {
    const QString address = GetIpMachine();
    showAddressText(address);
    GerarQrcode = address.isEmpty() ? QString() : lbl_IP->text();
    QRCodeWin(Image1, GerarQrcode);
    showSecureConnection(address);
}

void TFrmPrincipal::QRCodeWin(BitmapImage* imgQRCode, const QString& texto) {
    imgQRCode->setInterpolation(false);
    imgQRCode->setBitmap(QrCodeImage(texto));
}

int TFrmPrincipal::plainPort() const {
    return RESTDWIdServicePooler1.boundPort() ? RESTDWIdServicePooler1.boundPort()
                                              : RESTDWIdServicePooler1.configuredPort();
}

void TFrmPrincipal::showAddressText(const QString& address) {
    const bool none = address.isEmpty();
    lbl_IP->setText(none ? QString::fromUtf8(kSemRede) : addressWithPort(address, plainPort()));
    lbl_IP->setProperty("semRede", none);
    lbl_IP->style()->unpolish(lbl_IP);
    lbl_IP->style()->polish(lbl_IP);
}

void TFrmPrincipal::showSecureConnection(const QString& address) {
    const QString fingerprint = QString::fromStdString(RESTDWIdServicePooler1.fingerprint());
    const bool none = fingerprint.isEmpty();
    lbl_ImpressaoDigital->setText(none ? QString::fromUtf8("Conexão segura indisponível")
                                       : fingerprintLines(fingerprint));
    lbl_ImpressaoDigital->setProperty("semCertificado", none);
    lbl_ImpressaoDigital->style()->unpolish(lbl_ImpressaoDigital);
    lbl_ImpressaoDigital->style()->polish(lbl_ImpressaoDigital);
    // The port the handhelds are to use: the open one, or the one the next start opens.
    const int port = RESTDWIdServicePooler1.boundSecurePort()
                         ? RESTDWIdServicePooler1.boundSecurePort()
                         : RESTDWIdServicePooler1.configuredSecurePort();
    Image2->setInterpolation(false);
    Image2->setBitmap(QrCodeImage(secureConnectionText(address, port, fingerprint)));
    lbl_QrSeguro->setVisible(!Image2->bitmap().isNull());
}

void TFrmPrincipal::reflectServiceState() {
    const bool active = RESTDWIdServicePooler1.active();
    if (Switch->isChecked() != active) {
        const QSignalBlocker blocker(Switch);
        Switch->setChecked(active);
        Switch->update();
    }
    QString ports;
    if (RESTDWIdServicePooler1.boundPort())
        ports = QStringLiteral("na porta %1").arg(RESTDWIdServicePooler1.boundPort());
    if (RESTDWIdServicePooler1.boundSecurePort())
        ports += (ports.isEmpty() ? QString() : QStringLiteral(" e ")) +
                 QStringLiteral("na porta segura %1").arg(RESTDWIdServicePooler1.boundSecurePort());
    Switch->setToolTip(active ? QStringLiteral("Serviço ligado ") + ports
                              : QStringLiteral("Serviço desligado"));
}

void TFrmPrincipal::showMessage(const QString& text) {
    // Before the window is shown the box stands on its own, centred on the screen.
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kDialogTitle), text, QMessageBox::Ok,
                    isVisible() ? this : nullptr);
    box.exec();
}

void TFrmPrincipal::showError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kDialogTitle), text, QMessageBox::Ok,
                    isVisible() ? this : nullptr);
    box.exec();
}

void TFrmPrincipal::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFrmPrincipal::closeEvent(QCloseEvent* event) {
    try {
        RESTDWIdServicePooler1.setActive(false);
    } catch (const std::exception&) {
        // Stopping does not fail in practice; the program ends either way.
    }
    QMainWindow::closeEvent(event);
}

int runServerWindow(QApplication& app, ServerSetup& servico) {
    int exitCode = 0;
    {
        TFrmPrincipal window(servico);
        FrmPrincipal = &window;
        // A stop request closes the window in order, as its close button does; a message box
        // still open is closed first, so the request is never left waiting on a user.
        servico.watchStopRequests([&window] {
            QMetaObject::invokeMethod(
                &window,
                [&window] {
                    if (QWidget* modal = QApplication::activeModalWidget())
                        modal->close();
                    window.close();
                },
                Qt::QueuedConnection);
        });
        window.show();
        exitCode = app.exec();
        servico.stopWatchingStopRequests();
    }
    // Work the window started off its thread ends before the service it uses goes.
    QThreadPool::globalInstance()->waitForDone();
    GerarQrcode.clear();
    return exitCode;
}

QString usuarioDoSistema() {
    for (const char* name : {"USERNAME", "USER", "LOGNAME"}) {
        const QString user = qEnvironmentVariable(name).trimmed();
        if (!user.isEmpty())
            return user;
    }
    return QStringLiteral("gerente");
}

// The texts the console's first page gives too, made in one place.
QString addressWithPort(const QString& address, int port) {
    return QString::fromStdString(
        tallyra::console::plainConnectionText(address.toStdString(), port));
}

QString secureConnectionText(const QString& address, int securePort, const QString& fingerprint) {
    return QString::fromStdString(tallyra::console::secureConnectionText(
        address.toStdString(), securePort, fingerprint.toStdString()));
}

QString fingerprintLines(const QString& fingerprint) {
    QString text = QString::fromUtf8("Impressão digital:");
    for (const auto& line : tallyra::console::fingerprintLines(fingerprint.toStdString())) {
        text += QLatin1Char('\n');
        for (std::size_t i = 0; i < line.size(); ++i)
            text += (i ? QStringLiteral(" ") : QString()) + QString::fromStdString(line[i]);
    }
    return text;
}

} // namespace tallyra::app
