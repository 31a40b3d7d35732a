#include "server/app/FrmPrincipal.h"

#include "MessageBoxWatcher.h"
#include "QrDecode.h"
#include "server/app/BitmapImage.h"
#include "server/app/FrmMovimentacoes.h"
#include "server/app/NetworkAddress.h"
#include "server/app/QrCode.h"
#include "server/app/ServerSetup.h"
#include "server/app/ToggleSwitch.h"
#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/service/PasswordHash.h"
#include "server/service/TlsIdentity.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace tallyra::app {
namespace {

using tallyra::testing::MessageBoxWatcher;

const QString kIniMissing = QString::fromUtf8("Arquivo INI não encontrado");
const QString kConnectionError = QString::fromUtf8("Erro ao conectar com o banco: ");
constexpr const char* kUser = "coletor";
constexpr const char* kPassword = "senha-de-teste";

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

const std::string& passwordHash() {
    // Few iterations: the hash is checked on every request of these tests.
    static const std::string hash = tallyra::service::PasswordHash::make(kPassword, 1000);
    return hash;
}

tallyra::service::ServiceSettings serviceSettings(int port) {
    tallyra::service::ServiceSettings settings;
    settings.port = port;
    settings.users = {{kUser, passwordHash()}};
    return settings;
}

bool refused(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return !socket.waitForConnected(5000) &&
           socket.error() == QAbstractSocket::ConnectionRefusedError;
}

// One request with the test's credentials; answers the reply's status line, empty when the
// connection is refused.
QByteArray statusLine(int port, const QByteArray& method, const QByteArray& path,
                      const QByteArray& body = {}) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(5000))
        return {};
    const QByteArray credentials = QByteArray(kUser) + ':' + kPassword;
    socket.write(method + ' ' + path +
                 " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nAuthorization: Basic " +
                 credentials.toBase64() + "\r\n\r\n" + body);
    QByteArray reply;
    while (socket.waitForReadyRead(10000))
        reply += socket.readAll();
    reply += socket.readAll();
    return reply.left(reply.indexOf("\r\n"));
}

// The head of the reply to a request without credentials.
QByteArray headWithoutCredentials(int port, const QByteArray& path) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(10000))
        reply += socket.readAll();
    reply += socket.readAll();
    return reply.left(reply.indexOf("\r\n\r\n"));
}

class FrmPrincipalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_previousDir = QDir::currentPath();
        // The configuration file is looked for in the working directory.
        QDir::setCurrent(m_dir.path());
        m_servico = std::make_unique<ServerSetup>();
    }

    void TearDown() override {
        m_servico.reset();
        QDir::setCurrent(m_previousDir);
        GerarQrcode.clear();
    }

    // Writes ServerTallyra.ini; a file without a [Servico] section gets the test's user.
    void writeIni(const QByteArray& text) const {
        QFile file(m_dir.filePath(QStringLiteral("ServerTallyra.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        if (!text.contains("[Servico]"))
            file.write("\n[Servico]\nUser_Name=" + QByteArray(kUser) +
                       "\nPassword=" + QByteArray::fromStdString(passwordHash()) + "\n");
    }

    // Creates the window over a set-up that listens on `port` (FormCreate reads the file, which
    // gets the test's user when the test has written none) and shows it (FormShow).
    std::unique_ptr<TFrmPrincipal> openWindow(int port, bool writeDefaultIni = true) {
        if (writeDefaultIni && !QFile::exists(m_dir.filePath(QStringLiteral("ServerTallyra.ini"))))
            writeIni({});
        m_servico = std::make_unique<ServerSetup>(SetupOptions{{}, std::nullopt, port, 0});
        auto window = std::make_unique<TFrmPrincipal>(*m_servico);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    template <typename T> static T* child(TFrmPrincipal& window, const char* name) {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The plain port the window tells the handhelds: the open one, or the next start's.
    int shownPort() const {
        return m_servico->boundPort() ? m_servico->boundPort() : m_servico->configuredPort();
    }

    QString expectedAddressText() const {
        const QString address = GetIpMachine();
        return address.isEmpty() ? QString::fromUtf8(kSemRede)
                                 : addressWithPort(address, shownPort());
    }

    QTemporaryDir m_dir;
    QString m_previousDir;
    MessageBoxWatcher m_messages;
    std::unique_ptr<ServerSetup> m_servico;
};

TEST_F(FrmPrincipalTest, ControlsCaptionsAndPlaces) {
    auto window = openWindow(0);

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Server"));
    EXPECT_EQ(window->size(), QSize(610, 558));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // not resizable
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowSystemMenuHint));
    const QRect available = window->screen()->availableGeometry();
    EXPECT_LE((window->geometry().center() - available.center()).manhattanLength(), 2);

    struct Place {
        const char* name;
        QRect rect; // in the window's client area
    };
    const Place places[] = {
        {"Label1", {75, 24, 121, 25}},
        {"Switch", {227, 22, 46, 27}},
        {"btn_proximo", {75, 70, 200, 30}},
        {"lbl_IP", {74, 106, 200, 25}},
        {"Image1", {70, 283, 220, 220}},
        {"StatusBar1", {0, 536, 610, 22}},
        // The secure connection, in a column of its own to the right.
        {"lbl_Seguro", {375, 24, 220, 25}},
        {"lbl_ImpressaoDigital", {375, 70, 220, 110}},
        {"lbl_QrSeguro", {375, 255, 220, 22}},
        {"Image2", {375, 283, 220, 220}},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        auto* widget = child<QWidget>(*window, place.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->isVisible());
        EXPECT_EQ(QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size()), place.rect);
    }

    auto* label1 = child<QLabel>(*window, "Label1");
    auto* sw = child<ToggleSwitch>(*window, "Switch");
    auto* button = child<QPushButton>(*window, "btn_proximo");
    auto* ip = child<QLabel>(*window, "lbl_IP");
    auto* statusBar = child<QStatusBar>(*window, "StatusBar1");
    auto* credits = child<QLabel>(*window, "Label5");
    auto* secure = child<QLabel>(*window, "lbl_Seguro");
    auto* secureCode = child<QLabel>(*window, "lbl_QrSeguro");
    auto* fingerprint = child<QLabel>(*window, "lbl_ImpressaoDigital");
    ASSERT_TRUE(label1 && sw && button && ip && statusBar && credits && secure && secureCode &&
                fingerprint);
    EXPECT_EQ(secure->text(), QString::fromUtf8("Conexão segura"));
    EXPECT_EQ(secureCode->text(), QString::fromUtf8("Coletor com conexão segura"));

    EXPECT_EQ(label1->text(), QString::fromUtf8("Serviço Tallyra"));
    EXPECT_EQ(label1->font().pixelSize(), 16);
    EXPECT_TRUE(sw->isChecked());
    EXPECT_EQ(button->text(), QStringLiteral("Verifica IP"));
    EXPECT_TRUE(button->isFlat());
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(ip->font().pixelSize(), 16);
    EXPECT_TRUE(ip->alignment().testFlag(Qt::AlignHCenter));
    EXPECT_EQ(credits->parentWidget(), statusBar);
    EXPECT_EQ(credits->font().pixelSize(), 10);
    EXPECT_FALSE(credits->text().isEmpty());

    // Nothing clipped: every caption fits its control.
    for (const QWidget* w : {static_cast<QWidget*>(label1), static_cast<QWidget*>(ip),
                             static_cast<QWidget*>(secure), static_cast<QWidget*>(secureCode)}) {
        const auto* label = static_cast<const QLabel*>(w);
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
            << label->objectName().toStdString();
    }
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width());
    EXPECT_LE(credits->fontMetrics().horizontalAdvance(credits->text()), statusBar->width());
    // The fingerprint's lines fit their label, one above the other.
    const QStringList lines = fingerprint->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << fingerprint->text().toStdString();
    for (const QString& line : lines)
        EXPECT_LE(fingerprint->fontMetrics().horizontalAdvance(line), fingerprint->width())
            << line.toStdString();
    EXPECT_LE(fingerprint->fontMetrics().lineSpacing() * lines.size(), fingerprint->height());
}

TEST_F(FrmPrincipalTest, AddressLabelShowsDotsUntilShown) {
    TFrmPrincipal window(*m_servico);
    auto* ip = child<QLabel>(window, "lbl_IP");
    auto* image = child<BitmapImage>(window, "Image1");
    ASSERT_TRUE(ip && image);
    EXPECT_EQ(ip->text(), QStringLiteral("..."));
    EXPECT_TRUE(image->bitmap().isNull());
    EXPECT_FALSE(m_servico->active());
}

TEST_F(FrmPrincipalTest, ShowingStartsServiceAndDrawsAddressAndSharpCode) {
    const int port = freePort();
    auto window = openWindow(port);

    EXPECT_TRUE(m_servico->active());
    EXPECT_EQ(m_servico->boundPort(), port);

    auto* ip = child<QLabel>(*window, "lbl_IP");
    auto* image = child<BitmapImage>(*window, "Image1");
    ASSERT_TRUE(ip && image);
    const QString address = GetIpMachine();
    EXPECT_EQ(ip->text(), expectedAddressText());
    EXPECT_FALSE(image->interpolation());
    if (address.isEmpty()) {
        EXPECT_TRUE(image->bitmap().isNull());
        return;
    }
    // The test's port is not the handhelds' default: the label and the code carry it.
    const QString coded = address + ':' + QString::number(port);
    EXPECT_EQ(ip->text(), coded);
    EXPECT_EQ(image->bitmap(), QrCodeImage(coded));
    EXPECT_EQ(testing::decodeQrCode(image->bitmap()), coded);
    // What the screen shows reads back too: modules stay sharp when stretched.
    EXPECT_EQ(testing::decodeQrCode(image->grab().toImage()), coded);
    EXPECT_EQ(testing::decodeQrCode(window->grab(QRect(0, 0, 360, 558)).toImage()), coded);
}

// Beside the address: the certificate's fingerprint in groups a person compares with the
// handheld's, the same the set-up keeps beside the ini, and a second code that carries the
// address, the secure port and the fingerprint.
TEST_F(FrmPrincipalTest, SecureColumnShowsTheFingerprintAndItsCode) {
    auto window = openWindow(0);
    ASSERT_TRUE(m_servico->active());
    const std::string fingerprint = m_servico->fingerprint();
    ASSERT_EQ(fingerprint.size(), 64u) << m_servico->serviceWarning();
    // The service's own authority, which signs the certificate HTTPS presents.
    EXPECT_EQ(tallyra::service::certificateFingerprint(std::filesystem::path(
                  m_dir.filePath(QStringLiteral("ServerTallyra-ca.crt")).toStdString())),
              fingerprint);

    auto* label = child<QLabel>(*window, "lbl_ImpressaoDigital");
    auto* image = child<BitmapImage>(*window, "Image2");
    ASSERT_TRUE(label && image);
    const QString fp = QString::fromStdString(fingerprint);
    EXPECT_EQ(label->text(), QString::fromUtf8("Impressão digital:\n") + fp.mid(0, 4) + ' ' +
                                 fp.mid(4, 4) + ' ' + fp.mid(8, 4) + ' ' + fp.mid(12, 4) + '\n' +
                                 fp.mid(16, 4) + ' ' + fp.mid(20, 4) + ' ' + fp.mid(24, 4) + ' ' +
                                 fp.mid(28, 4) + '\n' + fp.mid(32, 4) + ' ' + fp.mid(36, 4) + ' ' +
                                 fp.mid(40, 4) + ' ' + fp.mid(44, 4) + '\n' + fp.mid(48, 4) + ' ' +
                                 fp.mid(52, 4) + ' ' + fp.mid(56, 4) + ' ' + fp.mid(60, 4));
    EXPECT_EQ(QString(label->text()).remove(QString::fromUtf8("Impressão digital:")).simplified(),
              QString::fromStdString(tallyra::service::groupedFingerprint(fingerprint)));

    const QString address = GetIpMachine();
    if (address.isEmpty()) {
        EXPECT_TRUE(image->bitmap().isNull());
        return;
    }
    const QString expected = QStringLiteral("TALLYRA://") + address + ':' +
                             QString::number(m_servico->boundSecurePort()) + "/SHA256/" + fp;
    EXPECT_EQ(secureConnectionText(address, m_servico->boundSecurePort(), fp), expected);
    EXPECT_FALSE(image->interpolation());
    EXPECT_EQ(testing::decodeQrCode(image->bitmap()), expected);
    EXPECT_EQ(testing::decodeQrCode(window->grab(QRect(360, 0, 250, 558)).toImage()), expected);
    // Upper case throughout: the code stays in the compact alphanumeric mode.
    EXPECT_EQ(expected, expected.toUpper());
}

// A handheld's browser that tells the service it does not trust the certificate is counted in
// the status bar, until it tells otherwise.
TEST_F(FrmPrincipalTest, TheStatusBarCountsTheHandheldsThatStillSeeAWarning) {
    auto window = openWindow(0);
    ASSERT_TRUE(m_servico->active());
    auto* label = child<QLabel>(*window, "lbl_Confianca");
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->isVisible());
    const int port = m_servico->boundPort();
    EXPECT_EQ(statusLine(port, "POST", "/ca/situacao", "confiavel=0"), "HTTP/1.1 200 OK");
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), 30000);
    EXPECT_EQ(label->text(), QString::fromUtf8("1 coletor sem o certificado da loja"));
    EXPECT_TRUE(label->toolTip().contains(QStringLiteral("127.0.0.1")))
        << label->toolTip().toStdString();
    EXPECT_EQ(statusLine(port, "POST", "/ca/situacao", "confiavel=1"), "HTTP/1.1 200 OK");
    QTRY_VERIFY_WITH_TIMEOUT(!label->isVisible(), 30000);
}

// A handheld given the plain address and port learns the secure port by asking without
// credentials; the operations' replies are not touched.
TEST_F(FrmPrincipalTest, TheChallengeNamesTheSecurePort) {
    auto window = openWindow(0);
    ASSERT_TRUE(m_servico->active());
    ASSERT_NE(m_servico->boundSecurePort(), 0) << m_servico->serviceWarning();
    const QByteArray head = headWithoutCredentials(m_servico->boundPort(), "/");
    EXPECT_TRUE(head.startsWith("HTTP/1.1 401")) << head.toStdString();
    EXPECT_TRUE(head.contains("\r\nX-Tallyra-Porta-Segura: " +
                              QByteArray::number(m_servico->boundSecurePort()) + "\r\n") ||
                head.endsWith("\r\nX-Tallyra-Porta-Segura: " +
                              QByteArray::number(m_servico->boundSecurePort())))
        << head.toStdString();

    struct {
        const char* address;
        int port;
        const char* shown;
    } cases[] = {
        {"192.168.0.10", 8182, "192.168.0.10"},
        {"192.168.0.10", 28110, "192.168.0.10:28110"},
        {"192.168.0.10", 0, "192.168.0.10"}, // HTTP closed: only the secure code has a port
        {"", 28110, ""},                     // no network: nothing to show a port with
    };
    for (const auto& c : cases)
        EXPECT_EQ(addressWithPort(QString::fromLatin1(c.address), c.port),
                  QString::fromLatin1(c.shown))
            << c.address << " " << c.port;
}

// A shop's certificate that cannot be used: said once, the column says there is no secure
// connection and shows no code, and plain HTTP serves as before.
TEST_F(FrmPrincipalTest, WithoutAUsableCertificateTheColumnSaysSo) {
    writeIni("[Servico]\nUser_Name=" + QByteArray(kUser) +
             "\nPassword=" + QByteArray::fromStdString(passwordHash()) +
             "\nCertificado=loja.crt\nChavePrivada=loja.key\n");
    const int port = freePort();
    auto window = openWindow(port);
    EXPECT_EQ(m_messages.countStartingWith(QString::fromUtf8("Não foi possível ler o arquivo")), 1)
        << m_messages.texts().join('|').toStdString();
    EXPECT_TRUE(m_servico->fingerprint().empty());
    EXPECT_EQ(child<QLabel>(*window, "lbl_ImpressaoDigital")->text(),
              QString::fromUtf8("Conexão segura indisponível"));
    EXPECT_TRUE(child<BitmapImage>(*window, "Image2")->bitmap().isNull());
    EXPECT_FALSE(child<QLabel>(*window, "lbl_QrSeguro")->isVisible());
    EXPECT_EQ(m_servico->boundSecurePort(), 0);
    EXPECT_EQ(statusLine(port, "GET", "/x"), QByteArray("HTTP/1.1 404 Not Found"));
}

TEST_F(FrmPrincipalTest, MissingIniIsReportedOnceAndTheWindowStillServes) {
    const int port = freePort();
    auto window = openWindow(port, false);
    EXPECT_EQ(m_messages.count(kIniMissing), 1) << m_messages.texts().join('|').toStdString();

    // Without the file there is no user either: the service answers, refusing everyone.
    EXPECT_TRUE(m_servico->active());
    EXPECT_EQ(statusLine(port, "GET", "/nenhumEvento"), QByteArray("HTTP/1.1 401 Unauthorized"));
    EXPECT_EQ(m_messages.count(kIniMissing), 1);
}

// A Brazilian server with its window, as a shop runs it: fractions and cents written with a
// decimal comma are booked.
TEST_F(FrmPrincipalTest, WindowServiceInBrazilianRegionTakesCommaFractions) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    {
        tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded, "janela_pt_br");
        tallyra::testing::createProductSchema(db);
        db.exec({"INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, QTD_ATUAL) VALUES "
                 "(15, 'CAFÉ', 12.00, 10)"});
        writeIni("[Banco de Dados]\nDriverID=FB\nDatabase=" + QByteArray::fromStdString(db.path()) +
                 "\nUser_Name=SYSDBA\nPassword=embedded\n");
        const int port = freePort();
        auto window = openWindow(port);
        EXPECT_TRUE(m_messages.texts().isEmpty()) << m_messages.texts().join('|').toStdString();
        EXPECT_EQ(statusLine(port, "POST", "/AlterarQtde",
                             "CODIGO=000015&QTDE=1%2C5&QTD_ATUAL=10&MOVIMENTO=ENTRADA"),
                  QByteArray("HTTP/1.1 200 OK"));
        EXPECT_EQ(statusLine(port, "POST", "/AlterarPreco", "CODIGO=000015&PRECOVENDA=13%2C50"),
                  QByteArray("HTTP/1.1 200 OK"));

        // The journal view: what was changed, newest first, in the region's own numbers,
        // growing while it is open.
        QTest::mouseClick(child<QPushButton>(*window, "btn_movimentacoes"), Qt::LeftButton);
        auto* view = window->findChild<TFrmMovimentacoes*>();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isVisible());
        auto* grid = view->findChild<QTableWidget*>(QStringLiteral("grd_movimentos"));
        ASSERT_NE(grid, nullptr);
        auto row = [&](int r) {
            QStringList cells;
            for (int c = 1; c < grid->columnCount(); ++c)
                cells << grid->item(r, c)->text();
            return cells.join(QLatin1Char('|'));
        };
        // Read off the window's thread: the rows arrive shortly after the click.
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->rowCount() == 2; }, 60000));
        EXPECT_EQ(row(0),
                  QString::fromUtf8("coletor|127.0.0.1|000015|CAFÉ|Preço|13,50|12,00|13,50"));
        EXPECT_EQ(row(1), QString::fromUtf8("coletor|127.0.0.1|000015|CAFÉ|ENTRADA|1,5|10|11,5"));
        EXPECT_EQ(statusLine(port, "POST", "/AlterarQtde",
                             "CODIGO=000015&QTDE=2&QTD_ATUAL=0&MOVIMENTO=SAIDA"),
                  QByteArray("HTTP/1.1 200 OK"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid->rowCount() == 3; }, 60000));
        EXPECT_EQ(row(0), QString::fromUtf8("coletor|127.0.0.1|000015|CAFÉ|SAIDA|2|11,5|9,5"));
        window.reset();
        m_servico.reset();

        tallyra::db::Connection connection(db.params());
        tallyra::db::Query q(connection);
        q.addLine("SELECT QTD_ATUAL, PR_VENDA FROM PRODUTO WHERE CODIGO = 15");
        q.open();
        ASSERT_TRUE(q.next());
        EXPECT_DOUBLE_EQ(q.value(0).number, 9.5);
        EXPECT_DOUBLE_EQ(q.value(1).number, 13.5);
    }
    QLocale::setDefault(previous);
}

TEST_F(FrmPrincipalTest, ConnectionFailureIsReportedAndRequestsAnswer500) {
    writeIni("[Banco de Dados]\nDriverID=FB\nDatabase=" +
             m_dir.filePath(QStringLiteral("nao-existe.fdb")).toUtf8() +
             "\nUser_Name=SYSDBA\nPassword=qualquer\n");
    const int port = freePort();
    auto window = openWindow(port);

    EXPECT_EQ(m_messages.countStartingWith(kConnectionError), 1)
        << m_messages.texts().join('|').toStdString();
    EXPECT_EQ(m_messages.count(kIniMissing), 0);
    EXPECT_TRUE(m_servico->active());
    EXPECT_EQ(statusLine(port, "POST", "/listarProduto"),
              QByteArray("HTTP/1.1 500 Internal Server Error"));
}

TEST_F(FrmPrincipalTest, SwitchClosesAndReopensThePort) {
    const int port = freePort();
    auto window = openWindow(port);
    auto* sw = child<ToggleSwitch>(*window, "Switch");
    ASSERT_NE(sw, nullptr);
    ASSERT_TRUE(m_servico->active());
    ASSERT_FALSE(statusLine(port, "GET", "/x").isEmpty());

    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_FALSE(sw->isChecked());
    EXPECT_FALSE(m_servico->active());
    EXPECT_TRUE(refused(port));

    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(sw->isChecked());
    EXPECT_TRUE(m_servico->active());
    EXPECT_EQ(statusLine(port, "GET", "/x"), QByteArray("HTTP/1.1 404 Not Found"));

    // The keyboard flips it too.
    sw->setFocus();
    QTest::keyClick(sw, Qt::Key_Space);
    EXPECT_FALSE(m_servico->active());
    EXPECT_TRUE(refused(port));
}

// Something else holds the port when the window starts its service.
class TakenPortTest : public FrmPrincipalTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TakenPortTest, StartFailureTurnsTheSwitchOffWithAMessage) {
    const std::string occupant = GetParam();
    QTcpServer plainServer;
    tallyra::service::ServiceHost otherService;
    int port = 0;
    if (occupant == "listening socket") {
        ASSERT_TRUE(plainServer.listen(QHostAddress::Any, 0));
        port = plainServer.serverPort();
    } else {
        otherService.setSettings(serviceSettings(freePort()));
        otherService.setActive(true);
        port = otherService.boundPort();
    }

    auto window = openWindow(port);
    // The error box comes once the window is on screen.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_messages.icons().contains(QMessageBox::Critical); }, 60000))
        << m_messages.texts().join('|').toStdString();
    EXPECT_EQ(m_messages.icons().count(QMessageBox::Critical), 1);
    EXPECT_FALSE(m_messages.texts().last().isEmpty());

    auto* sw = child<ToggleSwitch>(*window, "Switch");
    auto* ip = child<QLabel>(*window, "lbl_IP");
    auto* image = child<BitmapImage>(*window, "Image1");
    ASSERT_TRUE(sw && ip && image);
    EXPECT_FALSE(m_servico->active());
    EXPECT_FALSE(sw->isChecked());
    // The address and its code are shown all the same.
    EXPECT_EQ(ip->text(), expectedAddressText());
    EXPECT_EQ(image->bitmap(), QrCodeImage(addressWithPort(GetIpMachine(), port)));

    // Trying again while the port is still taken: the message again, the switch back off.
    const auto before = m_messages.texts().size();
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_EQ(m_messages.texts().size(), before + 1);
    EXPECT_EQ(m_messages.icons().last(), QMessageBox::Critical);
    EXPECT_FALSE(sw->isChecked());
    EXPECT_FALSE(m_servico->active());

    // Once the port is free the switch starts the service.
    plainServer.close();
    otherService.setActive(false);
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(sw->isChecked());
    EXPECT_TRUE(m_servico->active());
    EXPECT_EQ(statusLine(port, "GET", "/x"), QByteArray("HTTP/1.1 404 Not Found"));
    EXPECT_EQ(m_messages.texts().size(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Occupants, TakenPortTest,
                         ::testing::Values("listening socket", "another service"),
                         [](const auto& info) {
                             return std::string(info.param) == "listening socket"
                                        ? std::string("ListeningSocket")
                                        : std::string("AnotherService");
                         });

TEST_F(FrmPrincipalTest, VerificaIpRefreshesLabelAndCode) {
    auto window = openWindow(0);
    auto* button = child<QPushButton>(*window, "btn_proximo");
    auto* ip = child<QLabel>(*window, "lbl_IP");
    auto* image = child<BitmapImage>(*window, "Image1");
    ASSERT_TRUE(button && ip && image);

    window->QRCodeWin(image, QString());
    ASSERT_TRUE(image->bitmap().isNull());
    EXPECT_TRUE(GerarQrcode.isEmpty());

    QTest::mouseClick(button, Qt::LeftButton);

    const QString address = GetIpMachine();
    EXPECT_EQ(ip->text(), expectedAddressText());
    EXPECT_EQ(GerarQrcode, addressWithPort(address, shownPort()));
    if (address.isEmpty()) {
        EXPECT_TRUE(image->bitmap().isNull()); // "Sem rede" is never encoded
    } else {
        EXPECT_EQ(testing::decodeQrCode(image->bitmap()), addressWithPort(address, shownPort()));
    }
}

TEST_F(FrmPrincipalTest, QrCodeOfAnAddressIs29PixelsAndReadsBack) {
    TFrmPrincipal window(*m_servico);
    auto* image = child<BitmapImage>(window, "Image1");
    ASSERT_NE(image, nullptr);

    window.QRCodeWin(image, QStringLiteral("192.168.0.10"));

    EXPECT_EQ(image->bitmap().size(), QSize(29, 29));
    EXPECT_FALSE(image->interpolation());
    EXPECT_EQ(image->size(), QSize(220, 220));
    EXPECT_EQ(testing::decodeQrCode(image->bitmap()), QStringLiteral("192.168.0.10"));
}

TEST_F(FrmPrincipalTest, RunningTheWindowServesUntilItIsClosed) {
    const int port = freePort();
    writeIni("[Servico]\nUser_Name=" + QByteArray(kUser) + "\nPassword=" +
             QByteArray::fromStdString(passwordHash()) + "\nPort=" + QByteArray::number(port) +
             "\nPortaSegura=" + QByteArray::number(freePort()) + "\n");

    bool servedWhileOpen = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!FrmPrincipal || !FrmPrincipal->isVisible() || QApplication::activeModalWidget())
            return;
        closer.stop();
        servedWhileOpen =
            m_servico->active() && statusLine(port, "GET", "/x") == "HTTP/1.1 404 Not Found";
        FrmPrincipal->close();
    });
    closer.start();
    GerarQrcode = QStringLiteral("10.0.0.1");

    const int exitCode = runServerWindow(*qApp, *m_servico);

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(servedWhileOpen);
    EXPECT_EQ(FrmPrincipal, nullptr);
    EXPECT_TRUE(GerarQrcode.isEmpty());
    EXPECT_TRUE(refused(port));
}

} // namespace
} // namespace tallyra::app
