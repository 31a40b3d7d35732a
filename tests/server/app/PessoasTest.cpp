// The people of the service: the ini's with the console's changes kept in a file beside it,
// and the console's routes over them, called as the service host calls them.
#include "server/app/PessoasDoServico.h"
#include "server/app/PessoasStore.h"
#include "server/console/PessoasConsole.h"
#include "server/service/PasswordHash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using tallyra::app::Pessoa;
using tallyra::app::PessoasError;
using tallyra::app::PessoasStore;
using tallyra::service::PasswordHash;

// A hash made quickly: the store takes any well-formed one from the ini.
std::string hashOf(const std::string& password) {
    return PasswordHash::make(password, 1000);
}

// Gives each test a directory of its own holding the ini that its stores are opened on. Tests
// compare whole lists of people through resumo and fetch a single hash through pessoa.
class PessoasTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is told apart by the test's name alone, without its suite, so tests of
        // this fixture and of those derived from it need different names.
        m_dir = std::filesystem::temp_directory_path() /
                ("tallyra-pessoas-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was cut short may have left its files here, and an old ServerTallyra.pessoas
        // would be read as changes made by this test.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        // As an administrator writes it: a manager, the [Servico] user, a handheld user, and a
        // line whose password is no hash (the service leaves it out).
        writeIni("[Servico]\nUser_Name=coletor\nPassword=" + hashOf("coletor1") +
                 "\n\n[Usuarios]\njoao=" + hashOf("joao123") +
                 "\nruim=texto-puro\n\n[Gerentes]\n"
                 "carla=" +
                 hashOf("carla123") + "\n");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Replaces the whole ini. The temporary stream is closed at the end of the statement, so a
    // store opened next reads the full text; binary mode keeps the line ends as given.
    void writeIni(const std::string& text) { std::ofstream(ini(), std::ios::binary) << text; }
    std::filesystem::path ini() const { return m_dir / "ServerTallyra.ini"; }

    // One word for each person, in the order of the list: "*" marks a manager, "+" someone kept by
    // the console. A manager added from the console reads "pedro*+", an ini manager "carla*".
    // Comparing the text therefore checks the order too.
    static std::string resumo(const std::vector<Pessoa>& pessoas) {
        std::string out;
        for (const Pessoa& p : pessoas)
            out += (out.empty() ? "" : " ") + p.nome + (p.gerente ? "*" : "") +
                   (p.doConsole ? "+" : "");
        return out;
    }
    // The reference points into the given list, so a list returned by a call may be passed
    // directly only when the result is used in the same expression. A missing name throws, which
    // fails the test.
    static const Pessoa& pessoa(const std::vector<Pessoa>& pessoas, const std::string& nome) {
        for (const Pessoa& p : pessoas)
            if (p.nome == nome)
                return p;
        throw std::runtime_error("sem " + nome);
    }

    std::filesystem::path m_dir;
};

TEST_F(PessoasTest, theIniIsReadAsTheServiceReadsIt) {
    PessoasStore store(ini());
    // ruim is left out for its plain-text password; coletor, from [Servico], counts as an ordinary
    // person.
    EXPECT_EQ(resumo(store.pessoas()), "carla* coletor joao");
    // Reading alone writes nothing: the file beside the ini comes with the first change.
    EXPECT_FALSE(std::filesystem::exists(store.arquivo()));
    EXPECT_EQ(store.arquivo(), m_dir / "ServerTallyra.pessoas");
}

TEST_F(PessoasTest, changesAreKeptBesideTheIniAndSurviveARereadWithoutTouchingIt) {
    std::string iniBefore;
    {
        std::ifstream in(ini(), std::ios::binary);
        iniBefore.assign(std::istreambuf_iterator<char>(in), {});
    }
    {
        PessoasStore store(ini());
        store.adicionar("maria.s", "segredo1", false);
        store.adicionar("pedro", "segredo2", true);
        store.trocarSenha("joao", "nova-senha");
        store.remover("coletor", "carla");
        // Accepted only because pedro was added as a manager above: carla would otherwise be the
        // last one, and she could not demote herself either.
        store.definirGerente("carla", false, "pedro");
    }
    // A store made afresh (the service started again) reads the same people.
    PessoasStore again(ini());
    const std::vector<Pessoa> pessoas = again.pessoas();
    // joao and carla now carry "+" because a changed password or role moves an ini person into the
    // console's file. coletor is gone although his ini line is still there.
    EXPECT_EQ(resumo(pessoas), "carla+ joao+ maria.s+ pedro*+");
    EXPECT_TRUE(PasswordHash::verify("nova-senha", pessoa(pessoas, "joao").hash));
    EXPECT_FALSE(PasswordHash::verify("joao123", pessoa(pessoas, "joao").hash));
    EXPECT_TRUE(PasswordHash::verify("segredo1", pessoa(pessoas, "maria.s").hash));
    // The manager demoted keeps the password of her ini line.
    EXPECT_TRUE(PasswordHash::verify("carla123", pessoa(pessoas, "carla").hash));

    std::string iniAfter, file;
    {
        std::ifstream in(ini(), std::ios::binary);
        iniAfter.assign(std::istreambuf_iterator<char>(in), {});
        std::ifstream f(again.arquivo(), std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(f), {});
    }
    EXPECT_EQ(iniAfter, iniBefore);
    // Only hashes are written; no password in the clear.
    for (const char* password : {"segredo1", "segredo2", "nova-senha"})
        EXPECT_EQ(file.find(password), std::string::npos);
    // The removal has to be written down by name: the ini is never changed, so without this entry
    // its line would bring coletor back at the next read.
    EXPECT_NE(file.find("[Removidos]\ncoletor=\n"), std::string::npos) << file;
#ifndef _WIN32
    // Readable by the service's own user only, and no temporary file left behind.
    const auto perms = std::filesystem::status(again.arquivo()).permissions();
    // The mask drops special bits such as set-id and leaves read, write and execute of owner,
    // group and others, of which only the owner's read and write may be set.
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir))
        ++files;
    // The ini and ServerTallyra.pessoas; a temporary file left over would make three.
    EXPECT_EQ(files, 2);
}

TEST_F(PessoasTest, aPersonOfTheIniRemovedStaysRemovedAndMayComeBack) {
    PessoasStore store(ini());
    EXPECT_EQ(resumo(store.remover("joao", "carla")), "carla* coletor");
    // The administrator edits the ini meanwhile: joao's line is still there, and stays out.
    writeIni("[Usuarios]\njoao=" + hashOf("joao123") + "\nana=" + hashOf("ana123") +
             "\n[Gerentes]\ncarla=" + hashOf("carla123") + "\n");
    // ana shows without "+" as she comes from the new ini text, and coletor is missing because
    // that text has no [Servico] section. Only joao is held back by the recorded removal.
    EXPECT_EQ(resumo(PessoasStore(ini()).pessoas()), "ana carla*");
    // Added again from the console, with a password of their own.
    const auto pessoas = store.adicionar("joao", "outra123", false);
    // This store was opened before the ini was rewritten, yet its answer includes ana: a change
    // works on the ini as it is now, not as it was at opening. joao's console entry wins over his
    // ini line.
    EXPECT_EQ(resumo(pessoas), "ana carla* joao+");
    EXPECT_TRUE(PasswordHash::verify("outra123", pessoa(pessoas, "joao").hash));
    // Someone added from the console and removed again leaves no line behind.
    store.adicionar("temp", "temp123", false);
    // Unlike joao, temp has no ini line to hold back, so the removal needs no entry under
    // [Removidos] either.
    store.remover("temp", "carla");
    std::ifstream f(store.arquivo(), std::ios::binary);
    const std::string file(std::istreambuf_iterator<char>(f), {});
    EXPECT_EQ(file.find("temp"), std::string::npos) << file;
}

TEST_F(PessoasTest, refusesWhatWouldLockTheShopOutOrCannotBeCarried) {
    PessoasStore store(ini());
    struct Case {
        const char* what;
        std::function<void()> change;
        PessoasError::Kind kind;
    };
    // The changes run later, in the loop, all on the one store, so each case relies on the earlier
    // ones having changed nothing. Where two reasons apply, the expected kind fixes which is told:
    // carla demoting herself is also the last manager, but gets SiMesmo. The last-manager cases
    // therefore act as joao.
    const std::vector<Case> cases = {
        {"empty name", [&] { store.adicionar("", "segredo1", false); },
         PessoasError::Kind::NomeInvalido},
        {"name with =", [&] { store.adicionar("a=b", "segredo1", false); },
         PessoasError::Kind::NomeInvalido},
        {"name with a blank", [&] { store.adicionar("ana maria", "segredo1", false); },
         PessoasError::Kind::NomeInvalido},
        {"name as a section", [&] { store.adicionar("[Gerentes]", "segredo1", false); },
         PessoasError::Kind::NomeInvalido},
        {"name with a line end", [&] { store.adicionar("ana\nzeca=x", "segredo1", false); },
         PessoasError::Kind::NomeInvalido},
        {"name too long", [&] { store.adicionar(std::string(41, 'a'), "segredo1", false); },
         PessoasError::Kind::NomeInvalido},
        {"short password", [&] { store.adicionar("ana", "12345", false); },
         PessoasError::Kind::SenhaInvalida},
        {"password with a line end", [&] { store.trocarSenha("joao", "abc\ndef"); },
         PessoasError::Kind::SenhaInvalida},
        {"name taken", [&] { store.adicionar("joao", "segredo1", false); },
         PessoasError::Kind::JaExiste},
        {"the [Servico] user's name taken", [&] { store.adicionar("coletor", "segredo1", true); },
         PessoasError::Kind::JaExiste},
        {"unknown name", [&] { store.trocarSenha("ninguem", "segredo1"); },
         PessoasError::Kind::NaoExiste},
        {"a line the service does not use", [&] { store.remover("ruim", "carla"); },
         PessoasError::Kind::NaoExiste},
        {"removing oneself", [&] { store.remover("joao", "joao"); }, PessoasError::Kind::SiMesmo},
        {"demoting oneself", [&] { store.definirGerente("carla", false, "carla"); },
         PessoasError::Kind::SiMesmo},
        {"removing the last manager", [&] { store.remover("carla", "joao"); },
         PessoasError::Kind::UltimoGerente},
        {"demoting the last manager", [&] { store.definirGerente("carla", false, "joao"); },
         PessoasError::Kind::UltimoGerente},
    };
    for (const Case& c : cases) {
        try {
            c.change();
            // Notes the failure and goes on with the next case, so one run shows every change
            // wrongly accepted. An exception of another type is not caught here and ends the test.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const PessoasError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
            // The text of a refusal must not repeat the password that was sent.
            EXPECT_EQ(std::string(e.what()).find("segredo1"), std::string::npos);
        }
    }
    EXPECT_EQ(resumo(store.pessoas()), "carla* coletor joao");
    EXPECT_FALSE(std::filesystem::exists(store.arquivo()));
    // With a second manager, the first may go.
    store.definirGerente("joao", true, "carla");
    EXPECT_EQ(resumo(store.remover("carla", "joao")), "coletor joao*+");
}

TEST_F(PessoasTest, changesAtOnceAreAllKept) {
    // Each change reads the file, changes it and writes it whole: none may write over another.
    PessoasStore store(ini());
    std::vector<std::thread> threads;
    // The threads share one store, so the store itself has to let the changes through one at a
    // time. Each thread gets its own copy of i, as the loop goes on counting while it runs.
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&store, i] {
            store.adicionar("p" + std::to_string(i), "segredo" + std::to_string(i), false);
        });
    for (auto& t : threads)
        t.join();
    // Read by a fresh store, so this is what reached the file. Had two changes started from the
    // same content, the later write would have dropped the other's person.
    EXPECT_EQ(resumo(PessoasStore(ini()).pessoas()), "carla* coletor joao p0+ p1+ p2+ p3+ p4+ p5+");
}

// The routes as the service host calls them: a BrowserRequest of the signed-in manager.
class PessoasRoutesTest : public PessoasTest {
protected:
    // The base part comes first because it writes the ini that the store is opened on. Each object
    // is then built on the one before: store, diretorio, console.
    void SetUp() override {
        PessoasTest::SetUp();
        store = std::make_unique<PessoasStore>(ini());
        // Stands in for the running service: it receives the people after a change and keeps them
        // as text. aplicadas stays empty until the first change is applied, which the refusal test
        // relies on.
        diretorio = std::make_unique<tallyra::app::PessoasDoServico>(
            *store, [this](const std::vector<Pessoa>& pessoas) { aplicadas = resumo(pessoas); });
        console = std::make_unique<tallyra::console::PessoasConsole>(*diretorio);
    }

    // Finds the route by exact method and path and calls its handler directly, with no HTTP or
    // sign-in between. The request always comes from carla, so changes aimed at her count as made
    // to oneself. An unknown route is noted as a failure and gives a default reply.
    tallyra::service::BrowserReply call(const std::string& method, const std::string& path,
                                        std::map<std::string, std::string, std::less<>> fields) {
        for (const auto& route : console->routes()) {
            if (route.method == method && route.path == path) {
                tallyra::service::BrowserRequest request;
                request.method = method;
                request.path = path;
                request.fields = std::move(fields);
                request.person = "carla";
                request.clientAddress = "127.0.0.1";
                return route.handler(request);
            }
        }
        ADD_FAILURE() << "no route " << method << " " << path;
        return {};
    }

    // Members are destroyed in reverse order, so the console goes before the diretorio it was
    // built on, and that before the store.
    std::unique_ptr<PessoasStore> store;
    std::unique_ptr<tallyra::app::PessoasDoServico> diretorio;
    std::unique_ptr<tallyra::console::PessoasConsole> console;
    std::string aplicadas; // the people last applied to the service
};

TEST_F(PessoasRoutesTest, eachChangeIsKeptAppliedAndAnsweredWithoutAPassword) {
    auto reply = call("GET", "/console/api/pessoas", {});
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The whole body is compared, so the order of people and fields and the spacing count as well.
    // "voce" is the person making the request.
    EXPECT_EQ(reply.body, R"({"pessoas": [{"nome": "carla", "gerente": true, "doConsole": false}, )"
                          R"({"nome": "coletor", "gerente": false, "doConsole": false}, )"
                          R"({"nome": "joao", "gerente": false, "doConsole": false}], )"
                          R"("voce": "carla"})");

    struct Step {
        const char* path;
        std::map<std::string, std::string, std::less<>> fields;
        const char* after; // the people applied to the service
    };
    // The steps build on each other: "after" is the outcome of a step and all those above it, so
    // their order matters. The first step sends no "gerente" and gets an ordinary person; the
    // second sends "1" and gets a manager.
    const std::vector<Step> steps = {
        {"/console/api/pessoas/adicionar",
         {{"nome", "ana"}, {"senha", "Segredo;9"}},
         "ana+ carla* coletor joao"},
        {"/console/api/pessoas/adicionar",
         {{"nome", "bia"}, {"senha", "Segredo;9"}, {"gerente", "1"}},
         "ana+ bia*+ carla* coletor joao"},
        {"/console/api/pessoas/senha",
         {{"nome", "joao"}, {"senha", "Segredo;9"}},
         "ana+ bia*+ carla* coletor joao+"},
        {"/console/api/pessoas/gerente",
         {{"nome", "ana"}, {"gerente", "1"}},
         "ana*+ bia*+ carla* coletor joao+"},
        {"/console/api/pessoas/gerente",
         {{"nome", "bia"}, {"gerente", "0"}},
         "ana*+ bia+ carla* coletor joao+"},
        {"/console/api/pessoas/remover", {{"nome", "coletor"}}, "ana*+ bia+ carla* joao+"},
    };
    for (const Step& step : steps) {
        reply = call("POST", step.path, step.fields);
        EXPECT_EQ(reply.status, 200) << step.path << ": " << reply.body;
        // Checked right after the reply: by the time the console answers, the change must already
        // have been applied.
        EXPECT_EQ(aplicadas, step.after) << step.path;
        EXPECT_EQ(reply.body.find("Segredo;9"), std::string::npos);
        EXPECT_EQ(reply.body.find("pbkdf2"), std::string::npos);
    }
    // A fresh store reads the same people from the files as were last applied, so the changes were
    // kept and not just passed on.
    EXPECT_EQ(resumo(PessoasStore(ini()).pessoas()), "ana*+ bia+ carla* joao+");
    EXPECT_TRUE(PasswordHash::verify("Segredo;9", pessoa(store->pessoas(), "joao").hash));
}

TEST_F(PessoasRoutesTest, refusalsAreTextWithTheirStatusAndChangeNothing) {
    struct Case {
        const char* path;
        std::map<std::string, std::string, std::less<>> fields;
        int status;
    };
    // 400 stands for a field missing or not acceptable, 409 for a name taken, 404 for an unknown
    // one, 403 for a change to oneself. "gerente" may be left out when adding, but "sim" is
    // refused, and the route that sets the role requires it.
    const std::vector<Case> cases = {
        {"/console/api/pessoas/adicionar", {{"nome", "ana"}}, 400},
        {"/console/api/pessoas/adicionar", {{"senha", "segredo1"}}, 400},
        {"/console/api/pessoas/adicionar", {{"nome", "ana"}, {"senha", "12345"}}, 400},
        {"/console/api/pessoas/adicionar",
         {{"nome", "ana"}, {"senha", "segredo1"}, {"gerente", "sim"}},
         400},
        {"/console/api/pessoas/adicionar", {{"nome", "joao"}, {"senha", "segredo1"}}, 409},
        {"/console/api/pessoas/senha", {{"nome", "ninguem"}, {"senha", "segredo1"}}, 404},
        {"/console/api/pessoas/remover", {{"nome", "carla"}}, 403},
        {"/console/api/pessoas/gerente", {{"nome", "carla"}, {"gerente", "0"}}, 403},
        {"/console/api/pessoas/gerente", {{"nome", "joao"}}, 400},
    };
    for (const Case& c : cases) {
        const auto reply = call("POST", c.path, c.fields);
        EXPECT_EQ(reply.status, c.status) << c.path << ": " << reply.body;
        EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
        EXPECT_FALSE(reply.body.empty());
        EXPECT_EQ(reply.body.find("segredo1"), std::string::npos);
    }
    // Still empty, so no refused request got as far as applying people to the service.
    EXPECT_TRUE(aplicadas.empty());
    EXPECT_FALSE(std::filesystem::exists(store->arquivo()));
}

} // namespace
