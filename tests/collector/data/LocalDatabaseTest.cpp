#include "collector/data/Dm.h"
#include "collector/data/TabelaFila.h"
#include "tests/collector/data/DataFolder.h"
#include "tests/collector/data/HttpStub.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>

using tallyra::collector::ConnectionSettings;
using tallyra::testing::DataFolder;
using tallyra::testing::HttpStub;

namespace {

std::string creationError() {
    try {
        Tdm module;
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<nenhum erro>";
}

} // namespace

TEST(LocalDatabase, CreatesBancoDbWithTheSettingsTableInThePrivateDataFolder) {
    DataFolder folder;
    Tdm module;
    const QString expected = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                 .filePath(QStringLiteral("banco.db"));
    EXPECT_TRUE(expected.startsWith(folder.root()));
    EXPECT_EQ(module.databasePath(), expected);
    EXPECT_TRUE(QFileInfo::exists(expected));
    EXPECT_TRUE(module.Conn.isOpen());
    EXPECT_EQ(module.Conn.driverName(), QStringLiteral("QSQLITE"));

    QSqlQuery columns(module.Conn);
    ASSERT_TRUE(columns.exec(QStringLiteral("PRAGMA table_info(TAB_AJUSTES)")));
    ASSERT_TRUE(columns.next());
    EXPECT_EQ(columns.value(1).toString(), QStringLiteral("CAMERA"));
    EXPECT_EQ(columns.value(2).toString(), QStringLiteral("INTEGER"));
    EXPECT_FALSE(columns.next()) << "TAB_AJUSTES holds only CAMERA";
}

TEST(LocalDatabase, OffersTwoQueriesOnItsConnectionAndKeepsTheirDataAcrossRuns) {
    DataFolder folder;
    {
        Tdm module;
        ASSERT_TRUE(
            module.qry_config.exec(QStringLiteral("INSERT INTO TAB_AJUSTES(CAMERA) VALUES(1)")))
            << module.qry_config.lastError().text().toStdString();
        ASSERT_TRUE(module.qry_camera.exec(QStringLiteral("SELECT CAMERA FROM TAB_AJUSTES")));
        ASSERT_TRUE(module.qry_camera.next());
        EXPECT_EQ(module.qry_camera.value(0).toInt(), 1);
    }
    Tdm reopened; // the table exists already: creating it again must not fail or empty it
    ASSERT_TRUE(reopened.qry_camera.exec(QStringLiteral("SELECT COUNT(*) FROM TAB_AJUSTES")));
    ASSERT_TRUE(reopened.qry_camera.next());
    EXPECT_EQ(reopened.qry_camera.value(0).toInt(), 1);
}

// Whichever opens banco.db first, the data module or the queue in a process of its own, every
// table of the handheld is there afterwards.
TEST(LocalDatabase, EveryTableIsMadeByWhicheverOpensTheFileFirst) {
    const QStringList tabelas{QStringLiteral("TAB_AJUSTES"), QStringLiteral("TAB_CONTAGEM"),
                              QStringLiteral("TAB_FILA"), QStringLiteral("TAB_SERVIDOR"),
                              QStringLiteral("TAB_USUARIOS")};
    auto tabelasDe = [](const QString& caminho) {
        QStringList nomes;
        {
            QSqlDatabase banco =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("conferir"));
            banco.setDatabaseName(caminho);
            EXPECT_TRUE(banco.open());
            QSqlQuery q(banco);
            EXPECT_TRUE(q.exec(QStringLiteral(
                "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'TAB_%' "
                "ORDER BY name")));
            while (q.next())
                nomes << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("conferir"));
        return nomes;
    };
    {
        DataFolder folder;
        Tdm module;
        EXPECT_EQ(tabelasDe(module.databasePath()), tabelas);
    }
    DataFolder folder;
    const QString caminho = QDir(folder.root()).filePath(QStringLiteral("banco.db"));
    { tallyra::collector::TabelaFila fila(caminho); }
    EXPECT_EQ(tabelasDe(caminho), tabelas);
}

TEST(LocalDatabase, CreationFailsWithTheConnectionErrorText) {
    const std::string prefix = "Erro de conexão com o banco de dados: ";
    {
        // banco.db is a folder: the file cannot be opened.
        DataFolder folder;
        ASSERT_TRUE(
            QDir().mkpath(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                              .filePath(QStringLiteral("banco.db"))));
        const std::string text = creationError();
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_GT(text.size(), prefix.size()) << "the database's own message follows";
    }
    {
        // The data folder cannot be made: a plain file stands where it should go.
        DataFolder folder;
        QFile blocker(folder.root() + QStringLiteral("/blocker"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_DATA_HOME", blocker.fileName().toLocal8Bit());
        const std::string text = creationError();
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    }
}

TEST(LocalDatabase, TheGlobalModuleStartsEmpty) {
    EXPECT_EQ(dm, nullptr) << "the app's start-up creates it";
}

TEST(ConnectionSettingsStore, SavesAddressAndUserInBancoDbAndNeverThePassword) {
    DataFolder folder;
    HttpStub stub;
    const QString password = QStringLiteral("senha-secreta-Çx");
    QString databasePath;
    bool storeAvailable = false;
    {
        Tdm module;
        databasePath = module.databasePath();
        const ConnectionSettings empty = module.loadConnectionSettings();
        EXPECT_TRUE(empty.baseUrl.isEmpty());
        EXPECT_TRUE(empty.userName.isEmpty());
        EXPECT_FALSE(empty.passwordFound);
        EXPECT_EQ(module.baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:8182")));

        QString erro;
        const bool saved = module.saveConnectionSettings(
            ConnectionSettings{stub.baseUrl(), QStringLiteral("coletor"), password, true}, erro);
        storeAvailable = module.credentialStoreAvailable();
        // Without a credential store (as on this test machine) the password lives in memory
        // only, and the caller hears so.
        EXPECT_EQ(saved, storeAvailable) << erro.toStdString();
        if (!storeAvailable) {
            EXPECT_TRUE(
                erro.startsWith(QStringLiteral("A senha fica guardada só até o app fechar: ")))
                << erro.toStdString();
        }

        // Applied at once, whether or not the password could be stored.
        EXPECT_EQ(module.baseUrl(), stub.baseUrl());
        EXPECT_EQ(module.userName(), QStringLiteral("coletor"));
        const tallyra::collector::PaginaProdutos page =
            module.ListarProduto(0, QString(), QString(), 1);
        EXPECT_TRUE(page.ok) << page.erro.toStdString();
        EXPECT_EQ(stub.lastRequest().header("Authorization"),
                  "Basic " + QByteArray("coletor:" + password.toUtf8()).toBase64().toStdString());

        // The same run still knows the password.
        const ConnectionSettings again = module.loadConnectionSettings();
        EXPECT_TRUE(again.passwordFound);
        EXPECT_EQ(again.password, password);
    }

    QFile file(databasePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("coletor"));
    EXPECT_FALSE(bytes.contains(password.toUtf8())) << "the password never goes to banco.db";

    Tdm restarted;
    const ConnectionSettings loaded = restarted.loadConnectionSettings();
    EXPECT_EQ(loaded.baseUrl, stub.baseUrl());
    EXPECT_EQ(loaded.userName, QStringLiteral("coletor"));
    EXPECT_EQ(restarted.baseUrl(), stub.baseUrl());
    EXPECT_EQ(restarted.userName(), QStringLiteral("coletor"));
    EXPECT_EQ(loaded.passwordFound, storeAvailable)
        << "a password kept in memory dies with the app";
}

TEST(ConnectionSettingsStore, ServerUrlFromTheAddressTheServerShows) {
    const struct {
        const char* address;
        const char* url;
    } cases[] = {
        {"192.168.0.10", "http://192.168.0.10:8182"},
        {" 192.168.0.10 ", "http://192.168.0.10:8182"},
        {"192.168.0.10:9000", "http://192.168.0.10:9000"},
        {"http://servidor.local:8182", "http://servidor.local:8182"},
        {"http://10.0.0.2", "http://10.0.0.2:8182"},
        {"https://10.0.0.2", "https://10.0.0.2:8183"},
        {"https://10.0.0.2:9443", "https://10.0.0.2:9443"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tdm::serverUrl(QString::fromUtf8(c.address)).toString().toStdString(), c.url)
            << c.address;
}

// A confirmed certificate and consent to go without protection are kept per server (scheme,
// host and port) for later runs when asked, for this run only otherwise; a later confirmation
// replaces an earlier one.
TEST(ConnectionSettingsStore, ConfirmationsAreKeptPerServer) {
    DataFolder folder;
    const QUrl secure(QStringLiteral("https://192.168.0.10:8183"));
    const QUrl plain(QStringLiteral("http://192.168.0.10:8182"));
    const QString first(64, QLatin1Char('A')), second(64, QLatin1Char('b'));
    {
        Tdm module;
        EXPECT_TRUE(module.impressaoConfirmada(secure).isEmpty());
        EXPECT_FALSE(module.semProtecaoAceita(plain));
        module.confirmarImpressao(secure, first, true);
        module.confirmarImpressao(secure, second, true);
        module.aceitarSemProtecao(plain, true);
        module.confirmarImpressao(QUrl(QStringLiteral("https://10.0.0.9:8183")), first, false);
        EXPECT_EQ(module.impressaoConfirmada(QUrl(QStringLiteral("https://192.168.0.10:8183/x"))),
                  second.toUpper());
        EXPECT_TRUE(module.impressaoConfirmada(QUrl(QStringLiteral("https://192.168.0.10:9443")))
                        .isEmpty());
        EXPECT_FALSE(module.semProtecaoAceita(QUrl(QStringLiteral("http://192.168.0.11:8182"))));
    }
    Tdm restarted;
    EXPECT_EQ(restarted.impressaoConfirmada(secure), second.toUpper());
    EXPECT_TRUE(restarted.semProtecaoAceita(plain));
    EXPECT_TRUE(
        restarted.impressaoConfirmada(QUrl(QStringLiteral("https://10.0.0.9:8183"))).isEmpty())
        << "a confirmation for this run only";
}
