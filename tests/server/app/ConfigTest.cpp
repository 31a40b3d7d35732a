#include "server/app/Config.h"
#include "server/app/IniFile.h"
#include "server/app/ServerSetup.h"
#include "server/db/Connection.h"
#include "server/service/PasswordHash.h"
#include "server/service/TlsIdentity.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

using tallyra::app::IniFile;
using tallyra::app::LerConfigServico;
using tallyra::app::ServerSetup;
using tallyra::db::Connection;

namespace {

TEST(IniFile, ReadsLikeWindows) {
    const auto ini = IniFile::parse("\xEF\xBB\xBF; comentário\n"
                                    "[banco de dados]\r\n"
                                    "  database = C:\\Dados\\LOJA.FDB  \r\n"
                                    "Password=a;b=c\n"
                                    "User_Name=\"SYSDBA\"\n"
                                    "Database=segundo\n"
                                    "[Outra]\n"
                                    "Port=3050\n");
    EXPECT_EQ(ini.readString("Banco de Dados", "Database"), "C:\\Dados\\LOJA.FDB");
    EXPECT_EQ(ini.readString("Banco de Dados", "PASSWORD"), "a;b=c");
    EXPECT_EQ(ini.readString("Banco de Dados", "User_Name"), "SYSDBA");
    EXPECT_EQ(ini.readString("Outra", "port"), "3050");
    EXPECT_EQ(ini.readString("Banco de Dados", "DriverID", "padrão"), "padrão");
    EXPECT_EQ(ini.readString("Nada", "Port", "ausente"), "ausente");
}

// Runs each case in a working directory of its own, as a shortcut would start the program.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = std::filesystem::current_path();
        m_dir =
            std::filesystem::temp_directory_path() /
            ("tallyra-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
        m_setup = std::make_unique<ServerSetup>();
    }
    void TearDown() override {
        m_setup.reset();
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_dir);
    }
    void writeIni(const std::string& text) {
        std::ofstream(m_dir / "ServerTallyra.ini", std::ios::binary) << text;
    }
    // The session's connection as it stands, looked at in a job of the session.
    tallyra::db::ConnectionParams connectionParams() {
        return m_setup->session().run([](Connection& c) { return c.params(); });
    }
    bool connectionOpen() {
        return m_setup->session().run([](Connection& c) { return c.isOpen(); });
    }

    std::filesystem::path m_dir, m_previous;
    std::unique_ptr<ServerSetup> m_setup;
};

TEST_F(ConfigTest, MissingFileKeepsDefaultsAndConnectionClosed) {
    const auto defaults = connectionParams().items();
    EXPECT_EQ(m_setup->CarregarConfig(), "Arquivo INI não encontrado");
    EXPECT_EQ(connectionParams().items(), defaults);
    EXPECT_FALSE(connectionOpen());
    EXPECT_EQ(connectionParams().get("DriverID"), "FB");
    EXPECT_EQ(connectionParams().get("User_Name"), "SYSDBA");
}

TEST_F(ConfigTest, AppliesTheFileAndOpensTheConnection) {
    tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded, "config");
    writeIni("[Banco de Dados]\nDriverID=FB\nDatabase=" + db.path() +
             "\nUser_Name=SYSDBA\nPort=\n");
    EXPECT_EQ(m_setup->CarregarConfig(), "OK");
    const auto params = connectionParams();
    EXPECT_TRUE(connectionOpen());
    // Keys missing or empty in the file remove the defaults instead of keeping them.
    EXPECT_FALSE(params.contains("Password"));
    EXPECT_FALSE(params.contains("Port"));
    ASSERT_EQ(params.items().size(), 3u);
    EXPECT_EQ(params.items()[1].first, "Database");
    m_setup->session().run([](Connection& c) { c.close(); });
}

TEST_F(ConfigTest, ConnectionFailureIsReportedWithTheDatabaseMessage) {
    writeIni("[Banco de Dados]\nDriverID=FB\nDatabase=" + (m_dir / "nao-existe.fdb").string() +
             "\nUser_Name=SYSDBA\nPassword=x\n");
    const std::string status = m_setup->CarregarConfig();
    EXPECT_EQ(status.rfind("Erro ao conectar com o banco: ", 0), 0u) << status;
    EXPECT_GT(status.size(), std::string("Erro ao conectar com o banco: ").size());
    EXPECT_FALSE(connectionOpen());
}

TEST_F(ConfigTest, ServiceUsersComeFromServicoAndUsuariosWithHashesOnly) {
    const std::string hash = tallyra::service::PasswordHash::make("segredo", 1000);
    const std::string other = tallyra::service::PasswordHash::make("outra", 1000);
    struct Case {
        std::string sections;
        std::vector<std::string> users; // accepted, in order
        int port;
        const char* warning; // part of the message, or nullptr for none
    } cases[] = {
        {"", {}, 8182, "recusadas"},
        {"[Servico]\nUser_Name=coletor\n", {}, 8182, "recusadas"},
        {"[Servico]\nUser_Name=coletor\nPassword=segredo\n", {}, 8182, "recusadas"},
        {"[Servico]\nUser_Name=coletor\nPassword=" + hash + "\n", {"coletor"}, 8182, nullptr},
        {"[servico]\nuser_name=coletor\npassword=" + hash + "\nPort=9191\n",
         {"coletor"},
         9191,
         nullptr},
        {"[Servico]\nUser_Name=coletor\nPassword=" + hash + "\nPort=abc\n",
         {"coletor"},
         8182,
         "Porta"},
        {"[Usuarios]\nmaria=" + hash + "\njose=" + other + "\n", {"maria", "jose"}, 8182, nullptr},
        {"[Servico]\nUser_Name=coletor\nPassword=" + hash + "\n[Usuarios]\nmaria=" + other +
             "\ncoletor=" + other + "\n",
         {"coletor", "maria"},
         8182,
         nullptr},
        {"[Usuarios]\nmaria=" + hash + "\njose=texto-plano\n", {"maria"}, 8182, "jose"},
        {"[Usuarios]\njose=texto-plano\n", {}, 8182, "recusadas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sections);
        writeIni("[Banco de Dados]\nDriverID=FB\n" + c.sections);
        std::string message;
        const auto settings = LerConfigServico(m_dir / "ServerTallyra.ini", message);
        EXPECT_EQ(settings.port, c.port);
        std::vector<std::string> names;
        for (const auto& u : settings.users) {
            names.push_back(u.name);
            EXPECT_TRUE(tallyra::service::PasswordHash::isWellFormed(u.passwordHash));
        }
        EXPECT_EQ(names, c.users);
        if (c.warning)
            EXPECT_NE(message.find(c.warning), std::string::npos) << message;
        else
            EXPECT_EQ(message, "");
    }
}

// Managers come from [Gerentes]: they sign in like any user, and a name also given in [Servico]
// or [Usuarios] keeps the [Gerentes] line (its password and a manager's rights), said once.
TEST_F(ConfigTest, ManagersComeFromGerentesWithTheirOwnPassword) {
    const std::string hash = tallyra::service::PasswordHash::make("segredo", 1000);
    const std::string other = tallyra::service::PasswordHash::make("outra", 1000);
    struct Case {
        std::string sections;
        std::vector<std::string> users;    // accepted, in order
        std::vector<std::string> managers; // LerGerentes
        std::string userHashOfMaria;       // the hash maria signs in with, if accepted
        const char* warning;               // the whole message
    } cases[] = {
        {"[Gerentes]\nmaria=" + hash + "\n", {"maria"}, {"maria"}, hash, ""},
        {"[Usuarios]\nmaria=" + other + "\n", {"maria"}, {}, other, ""},
        {"[Usuarios]\nmaria=" + other + "\njose=" + other + "\n[Gerentes]\nmaria=" + hash + "\n",
         {"maria", "jose"},
         {"maria"},
         hash,
         "Em [Gerentes] e também em [Servico] ou [Usuarios]: maria; vale a linha de [Gerentes]."},
        // A manager's line without a valid hash gives no rights; the other line still signs in.
        {"[Usuarios]\nmaria=" + other + "\n[Gerentes]\nmaria=texto\n",
         {"maria"},
         {},
         other,
         "Senha que não é um hash válido para maria: gere-a com ServerTallyra --add-user NOME (ou "
         "--hash-password para [Servico]). Esses usuários serão recusados."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sections);
        writeIni("[Banco de Dados]\nDriverID=FB\n" + c.sections);
        std::string message;
        const auto settings = LerConfigServico(m_dir / "ServerTallyra.ini", message);
        std::vector<std::string> names;
        for (const auto& u : settings.users) {
            names.push_back(u.name);
            if (u.name == "maria") {
                EXPECT_EQ(u.passwordHash, c.userHashOfMaria);
            }
        }
        EXPECT_EQ(names, c.users);
        EXPECT_EQ(tallyra::app::LerGerentes(m_dir / "ServerTallyra.ini"), c.managers);
        EXPECT_EQ(message, c.warning);
    }
}

// A file with more than one problem has each of them told, in the order of the file's
// sections, one sentence after another.
TEST_F(ConfigTest, EveryServiceWarningIsKept) {
    const std::string hash = tallyra::service::PasswordHash::make("segredo", 1000);
    const std::string port = "Porta do serviço inválida em [Servico]: 81a; usando 8182.";
    const std::string refused = "Serviço sem usuário e senha configurados (seções [Servico] e "
                                "[Usuarios] de ServerTallyra.ini): todas as requisições serão "
                                "recusadas.";
    const std::string badHash = "Senha que não é um hash válido para jose: gere-a com "
                                "ServerTallyra --add-user NOME (ou --hash-password para "
                                "[Servico]).";
    const std::pair<std::string, std::string> cases[] = {
        {"[Servico]\nPort=81a\n", port + " " + refused},
        {"[Servico]\nPort=81a\n[Usuarios]\nmaria=" + hash + "\njose=texto\n",
         port + " " + badHash + " Esses usuários serão recusados."},
        {"[Servico]\nPort=81a\n[Usuarios]\njose=texto\n",
         port + " " + badHash + " Todas as requisições serão recusadas."},
    };
    for (const auto& [sections, expected] : cases) {
        SCOPED_TRACE(sections);
        writeIni("[Banco de Dados]\nDriverID=FB\n" + sections);
        std::string message = "anterior";
        LerConfigServico(m_dir / "ServerTallyra.ini", message);
        EXPECT_EQ(message, expected);
        m_setup->CarregarConfig(); // the set-up hands the same text to the window and the log
        EXPECT_EQ(m_setup->serviceWarning(), expected);
    }
}

TEST_F(ConfigTest, SecurePortAndTheSwitchThatClosesPlainHttp) {
    struct Case {
        std::string lines;
        int securePort;
        bool plainHttp;
        const char* warning; // exact, or nullptr for none
    } cases[] = {
        {"", 8183, true, nullptr},
        {"PortaSegura=9443\n", 9443, true, nullptr},
        {"PortaSegura=0\n", 8183, true,
         "Porta segura do serviço inválida em [Servico]: 0; usando 8183."},
        {"PortaSegura=84x3\n", 8183, true,
         "Porta segura do serviço inválida em [Servico]: 84x3; usando 8183."},
        {"SomenteSeguro=0\n", 8183, true, nullptr},
        {"SomenteSeguro=1\n", 8183, false, nullptr},
        {"SomenteSeguro=sim\n", 8183, false,
         "Valor de SomenteSeguro em [Servico] não é 0 nem 1: sim; o HTTP fica desligado."},
    };
    const std::string user = "[Servico]\nUser_Name=coletor\nPassword=" +
                             tallyra::service::PasswordHash::make("segredo", 1000) + "\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        writeIni(user + c.lines);
        std::string message;
        const auto settings = LerConfigServico(m_dir / "ServerTallyra.ini", message);
        EXPECT_EQ(settings.port, 8182);
        EXPECT_EQ(settings.securePort, c.securePort);
        EXPECT_EQ(settings.plainHttp, c.plainHttp);
        EXPECT_EQ(message, c.warning ? c.warning : "");
    }
}

TEST_F(ConfigTest, ConnectionBoundsAreReadWithTheirDefaults) {
    struct Case {
        std::string lines;
        int perAddress;
        int total;
        const char* warning; // exact, or nullptr for none
    } cases[] = {
        {"", 32, 256, nullptr},
        {"ConexoesPorEndereco=64\nConexoesMaximas=1000\n", 64, 1000, nullptr},
        {"ConexoesPorEndereco=0\n", 32, 256,
         "ConexoesPorEndereco inválido em [Servico]: 0; usando 32."},
        {"ConexoesMaximas=muitas\n", 32, 256,
         "ConexoesMaximas inválido em [Servico]: muitas; usando 256."},
    };
    const std::string user = "[Servico]\nUser_Name=coletor\nPassword=" +
                             tallyra::service::PasswordHash::make("segredo", 1000) + "\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        writeIni(user + c.lines);
        std::string message;
        const auto settings = LerConfigServico(m_dir / "ServerTallyra.ini", message);
        EXPECT_EQ(settings.connectionsPerAddress, c.perAddress);
        EXPECT_EQ(settings.connections, c.total);
        EXPECT_EQ(message, c.warning ? c.warning : "");
    }
}

// The service's own certificate: its authority made on the first start beside the file, both
// keys for the service's user alone, the same authority read on every start after, and the
// certificate it signed made again whenever it is missing.
TEST_F(ConfigTest, TheServiceMakesItsCertificateOnceAndKeepsIt) {
    writeIni("[Banco de Dados]\nDriverID=FB\n");
    m_setup->CarregarConfig();
    const std::string made = m_setup->fingerprint();
    ASSERT_EQ(made.size(), 64u) << m_setup->serviceWarning();
    EXPECT_EQ(m_setup->serviceWarning().find("certificado"), std::string::npos)
        << m_setup->serviceWarning();
    const auto certificate = m_dir / "ServerTallyra.crt";
    const auto key = m_dir / "ServerTallyra.key";
    const auto authority = m_dir / "ServerTallyra-ca.crt";
    EXPECT_EQ(tallyra::service::certificateFingerprint(authority), made);
    const std::string leaf = tallyra::service::certificateFingerprint(certificate);
    EXPECT_NE(leaf, made);
    using std::filesystem::perms;
    for (const auto& secret : {key, m_dir / "ServerTallyra-ca.key"})
        EXPECT_EQ(std::filesystem::status(secret).permissions() & perms::all,
                  perms::owner_read | perms::owner_write)
            << secret;
    EXPECT_EQ(std::filesystem::status(authority).permissions() & perms::all,
              perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);

    ServerSetup again;
    again.CarregarConfig();
    EXPECT_EQ(again.fingerprint(), made);
    EXPECT_EQ(tallyra::service::certificateFingerprint(certificate), leaf);

    // A pair cut short (stopped between the two files) is made again whole, by the same
    // authority: the handhelds that trust it see nothing change.
    std::filesystem::remove(certificate);
    ServerSetup cut;
    cut.CarregarConfig();
    EXPECT_EQ(cut.fingerprint(), made);
    EXPECT_NE(tallyra::service::certificateFingerprint(certificate), leaf);
    ASSERT_TRUE(cut.certificate());
    EXPECT_TRUE(cut.certificate()->issuedBy(*cut.authority()));

    // A damaged one is not replaced behind the administrator's back: no HTTPS, and what to do.
    std::ofstream(certificate, std::ios::trunc) << "estragado";
    ServerSetup damaged;
    damaged.CarregarConfig();
    EXPECT_TRUE(damaged.fingerprint().empty());
    EXPECT_EQ(damaged.configuredSecurePort(), 0);
    EXPECT_NE(damaged.serviceWarning().find("não contém um certificado"), std::string::npos);
    EXPECT_NE(damaged.serviceWarning().find("O serviço seguro (HTTPS) não será iniciado. Apague "),
              std::string::npos)
        << damaged.serviceWarning();
    std::ifstream kept(certificate);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "estragado");
}

TEST_F(ConfigTest, AShopsOwnCertificateIsUsedAsItIs) {
    std::filesystem::create_directories(m_dir / "tls");
    const auto shop = tallyra::service::TlsIdentity::create("loja.exemplo", {});
    shop.save(m_dir / "tls" / "loja.crt", m_dir / "tls" / "loja.key");
    // Relative to the file's folder.
    writeIni("[Servico]\nCertificado=tls/loja.crt\nChavePrivada=tls/loja.key\n");
    m_setup->CarregarConfig();
    EXPECT_EQ(m_setup->fingerprint(), shop.fingerprint());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "ServerTallyra.crt"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "ServerTallyra.key"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "ServerTallyra-ca.key"));
    EXPECT_FALSE(m_setup->authority());

    // A key other users may read is told of, and used.
    std::filesystem::permissions(m_dir / "tls" / "loja.key", std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    ServerSetup readable;
    readable.CarregarConfig();
    EXPECT_EQ(readable.fingerprint(), shop.fingerprint());
    EXPECT_NE(readable.serviceWarning().find("pode ser lida por outros usuários"),
              std::string::npos)
        << readable.serviceWarning();

    // One without the other: no HTTPS rather than another certificate, and said once.
    writeIni("[Servico]\nCertificado=tls/loja.crt\n");
    ServerSetup half;
    half.CarregarConfig();
    EXPECT_TRUE(half.fingerprint().empty());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "ServerTallyra.crt"));
    EXPECT_NE(half.serviceWarning().find("Certificado e ChavePrivada de [Servico] vão juntos "
                                         "(falta ChavePrivada): o serviço seguro (HTTPS) não "
                                         "será iniciado."),
              std::string::npos)
        << half.serviceWarning();
}

TEST(PasswordHash, SaltedAndVerified) {
    const std::string a = tallyra::service::PasswordHash::make("segredo", 1000);
    const std::string b = tallyra::service::PasswordHash::make("segredo", 1000);
    EXPECT_NE(a, b); // a new salt each time
    EXPECT_EQ(a.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_EQ(a.find("segredo"), std::string::npos);
    EXPECT_TRUE(tallyra::service::PasswordHash::verify("segredo", a));
    EXPECT_FALSE(tallyra::service::PasswordHash::verify("Segredo", a));
    for (const char* bad : {"", "segredo", "pbkdf2-sha256$10$AAAA$AAAA", "md5$1$2$3"})
        EXPECT_FALSE(tallyra::service::PasswordHash::isWellFormed(bad)) << bad;
}

} // namespace

namespace {

// A client chooses the path it sends: it must not be able to write lines of its own into the
// request log, nor control sequences into an administrator's terminal.
TEST(RequestLog, PathControlCharactersAreEscaped) {
    tallyra::service::RequestLogEntry entry;
    entry.method = "POST";
    entry.status = 404;
    entry.milliseconds = 1.25;
    entry.path = "/x\nGET /listarProduto 200 0.1 ms\x1b[2J\\ç";
    EXPECT_EQ(tallyra::app::requestLogLine(entry),
              "POST /x\\x0AGET /listarProduto 200 0.1 ms\\x1B[2J\\x5C\\xC3\\xA7 404 1,2 ms");
    // A failure's text, for the operator alone, may quote what the client sent.
    entry.path = "/AlterarPreco";
    entry.status = 500;
    entry.failure = "conversion error from string \"1\nGET / 200\"";
    EXPECT_EQ(tallyra::app::requestLogLine(entry),
              "POST /AlterarPreco 500 1,2 ms (conversion error from string \"1\\x0AGET / 200\")");
}

} // namespace

namespace {

// A database where the journal cannot be created (read-only here; a user without rights on a
// server that asks for them): the service says so, and serves as before.
TEST(JournalWarning, TheServiceSaysWhenTheJournalCannotBeKept) {
    tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded,
                                      "diario_somente_leitura");
    tallyra::testing::createProductSchema(db);
    const std::string gfix =
        "gfix -mode read_only -user SYSDBA -password embedded '" + db.path() + "' >/dev/null 2>&1";
    if (std::system(gfix.c_str()) != 0)
        GTEST_SKIP() << "gfix (firebird3.0-utils) could not make the database read-only";
    const auto dir = std::filesystem::temp_directory_path() / "tallyra-diario-somente-leitura";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ServerTallyra.ini", std::ios::binary)
        << "[Banco de Dados]\nDriverID=FB\nDatabase=" << db.path()
        << "\nUser_Name=SYSDBA\nPassword=embedded\n";
    {
        ServerSetup setup(tallyra::app::SetupOptions{dir / "ServerTallyra.ini", "127.0.0.1", 0, 0});
        EXPECT_EQ(setup.CarregarConfig(), "OK");
        EXPECT_NE(setup.journalWarning().find("O diário de movimentações não pôde ser criado"),
                  std::string::npos)
            << setup.journalWarning();
        EXPECT_NE(setup.journalWarning().find("O serviço funciona sem ele."), std::string::npos);
    }
    std::system(("gfix -mode read_write -user SYSDBA -password embedded '" + db.path() +
                 "' >/dev/null 2>&1")
                    .c_str());
    std::filesystem::remove_all(dir);
}

} // namespace
