#include "server/app/Config.h"
#include "server/app/IniFile.h"
#include "server/app/ServerSetup.h"
#include "server/service/PasswordHash.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using tallyra::app::IniFile;
using tallyra::app::LerConfigServico;
using tallyra::app::ServerSetup;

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

    std::filesystem::path m_dir, m_previous;
    std::unique_ptr<ServerSetup> m_setup;
};

TEST_F(ConfigTest, MissingFileKeepsDefaultsAndConnectionClosed) {
    const auto defaults = m_setup->dm.Conn.params().items();
    EXPECT_EQ(m_setup->CarregarConfig(), "Arquivo INI não encontrado");
    EXPECT_EQ(m_setup->dm.Conn.params().items(), defaults);
    EXPECT_FALSE(m_setup->dm.Conn.isOpen());
    EXPECT_EQ(m_setup->dm.Conn.params().get("DriverID"), "FB");
    EXPECT_EQ(m_setup->dm.Conn.params().get("User_Name"), "SYSDBA");
}

TEST_F(ConfigTest, AppliesTheFileAndOpensTheConnection) {
    tallyra::testing::TestDatabase db(tallyra::testing::Backend::Embedded, "config");
    writeIni("[Banco de Dados]\nDriverID=FB\nDatabase=" + db.path() +
             "\nUser_Name=SYSDBA\nPort=\n");
    EXPECT_EQ(m_setup->CarregarConfig(), "OK");
    const auto& params = m_setup->dm.Conn.params();
    EXPECT_TRUE(m_setup->dm.Conn.isOpen());
    // Keys missing or empty in the file remove the defaults instead of keeping them.
    EXPECT_FALSE(params.contains("Password"));
    EXPECT_FALSE(params.contains("Port"));
    ASSERT_EQ(params.items().size(), 3u);
    EXPECT_EQ(params.items()[1].first, "Database");
    m_setup->dm.Conn.close();
}

TEST_F(ConfigTest, ConnectionFailureIsReportedWithTheDatabaseMessage) {
    writeIni("[Banco de Dados]\nDriverID=FB\nDatabase=" + (m_dir / "nao-existe.fdb").string() +
             "\nUser_Name=SYSDBA\nPassword=x\n");
    const std::string status = m_setup->CarregarConfig();
    EXPECT_EQ(status.rfind("Erro ao conectar com o banco: ", 0), 0u) << status;
    EXPECT_GT(status.size(), std::string("Erro ao conectar com o banco: ").size());
    EXPECT_FALSE(m_setup->dm.Conn.isOpen());
}

TEST_F(ConfigTest, ServiceSettingsNeedAUserAndAPasswordHash) {
    const std::string hash = tallyra::service::PasswordHash::make("segredo", 1000);
    struct Case {
        std::string section;
        bool refusesAll;
        int port;
    } cases[] = {
        {"", true, 8182},
        {"[Servico]\nUser_Name=coletor\n", true, 8182},
        {"[Servico]\nUser_Name=coletor\nPassword=segredo\n", true, 8182}, // not a hash
        {"[Servico]\nUser_Name=coletor\nPassword=" + hash + "\n", false, 8182},
        {"[servico]\nuser_name=coletor\npassword=" + hash + "\nPort=9191\n", false, 9191},
        {"[Servico]\nUser_Name=coletor\nPassword=" + hash + "\nPort=abc\n", false, 8182},
    };
    for (const auto& c : cases) {
        writeIni("[Banco de Dados]\nDriverID=FB\n" + c.section);
        std::string message;
        const auto settings = LerConfigServico(m_dir / "ServerTallyra.ini", message);
        EXPECT_EQ(settings.port, c.port) << c.section;
        if (c.refusesAll) {
            EXPECT_NE(message.find("recusadas"), std::string::npos) << c.section;
            EXPECT_FALSE(tallyra::service::PasswordHash::isWellFormed(settings.passwordHash) &&
                         !settings.userName.empty());
        } else {
            EXPECT_EQ(settings.userName, "coletor");
            EXPECT_TRUE(tallyra::service::PasswordHash::verify("segredo", settings.passwordHash));
        }
    }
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
              "POST /x\\x0AGET /listarProduto 200 0.1 ms\\x1B[2J\\x5C\\xC3\\xA7 404 1.2 ms");
}

} // namespace
