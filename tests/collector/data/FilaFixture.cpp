/*
 * Lets a test run the collector's queue against a real server through a proxy it can disturb. The
 * server is started once per suite, so what one case changes there is still there for the next,
 * while SetUp gives each case its own data folder and proxy. A test stores the result of novaFila
 * in fila before it calls registrar or esperarQuantidade, which use it unchecked. post, and
 * produtos and contagemDe on top of it, go straight to the server and so show its state whatever
 * the proxy does.
 */
#include "tests/collector/data/FilaFixture.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QLocale>
#include <QTest>

#include "collector/data/ProdutoJson.h"

using tallyra::collector::Alteracao;
using tallyra::collector::DestinoEnvio;
using tallyra::collector::EnviadorAlteracoes;
using tallyra::collector::FilaAlteracoes;
using tallyra::collector::Produto;
using tallyra::collector::ResultadoEnvio;

namespace tallyra::testing {

void FilaFixture::SetUpTestSuite() {
    servidor = std::make_unique<ServerProcess>(
        30, QByteArray("[Usuarios]\nana=%HASH%\ndora=%HASH%\n[Gerentes]\nchefe=%HASH%\n"));
}

void FilaFixture::TearDownTestSuite() {
    servidor.reset();
}

void FilaFixture::SetUp() {
    // A fatal failure in SetUp makes gtest skip the test body, so no case runs without its server.
    ASSERT_TRUE(servidor->ready()) << servidor->failure().toStdString();
    // A count open for the entries (409 when an earlier case opened it).
    const auto aberta = post(QStringLiteral("chefe"), "contagemAbrir", "NOME=Balanço&CEGA=0");
    ASSERT_TRUE(aberta.first == 200 || aberta.first == 409) << aberta.second.toStdString();
    pasta = std::make_unique<DataFolder>();
    proxy = std::make_unique<TcpProxy>(static_cast<quint16>(servidor->baseUrl().port()));
}

void FilaFixture::TearDown() {
    // The queue goes first: it sends through the proxy and its database lies in the folder.
    fila.reset();
    proxy.reset();
    pasta.reset();
}

QString FilaFixture::caminhoBanco() const {
    return pasta->root() + QStringLiteral("/banco.db");
}

std::unique_ptr<FilaAlteracoes>
FilaFixture::novaFila(std::map<QString, QString> senhas,
                      std::optional<EnviadorAlteracoes::Ajustes> proprios) {
    // The address is fixed when the queue is made, so the proxy must exist by then.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(proxy->porta()));
    EnviadorAlteracoes::Ligacoes ligacoes;
    ligacoes.destino = [url] {
        return DestinoEnvio{url, {}};
    };
    ligacoes.senha = [senhas](const QString& usuario) -> std::optional<QString> {
        // An empty map gives everyone the service's password. Once the map has an entry, anyone
        // not in it has no password at all, which is how a test sets up that case.
        if (senhas.empty())
            return QString::fromLatin1(ServerProcess::password);
        const auto s = senhas.find(usuario);
        if (s == senhas.end())
            return std::nullopt;
        return s->second;
    };
    EnviadorAlteracoes::Ajustes ajustes;
    ajustes.tempoLimite = tempoLimite;
    ajustes.pausaInicial = std::chrono::milliseconds(100);
    ajustes.pausaMaxima = std::chrono::milliseconds(800);
    ajustes.locale = QLocale(QStringLiteral("pt_BR"));
    // Settings passed in replace the whole set, so tempoLimite, the short pauses and the locale
    // above no longer apply.
    auto nova =
        std::make_unique<FilaAlteracoes>(caminhoBanco(), ligacoes, proprios.value_or(ajustes));
    nova->setUsuario(QStringLiteral("coletor"));
    // Connected before iniciar so that no early result is missed. Every queue made in a test
    // appends to the same envios.
    QObject::connect(
        nova.get(), &FilaAlteracoes::alteracaoConcluida, nova.get(),
        [this](const Alteracao& a, const ResultadoEnvio& r) { envios.emplace_back(a, r); });
    nova->iniciar();
    return nova;
}

QString FilaFixture::registrar(Alteracao alteracao, const QString& usuario) {
    alteracao.usuario = usuario;
    std::vector<Alteracao> uma{alteracao};
    QString erro;
    EXPECT_TRUE(fila->registrar(uma, erro)) << erro.toStdString();
    // registrar takes the vector by reference, so the id is read back from it and not from the
    // parameter.
    return uma.front().idOperacao;
}

bool FilaFixture::esperarQuantidade(int n, int ms) {
    // qWaitFor keeps the event loop turning while it waits, and gives false if the count is not
    // exactly n by the deadline.
    return QTest::qWaitFor([&] { return fila->quantidade() == n; }, ms);
}

std::vector<Produto> FilaFixture::produtos() const {
    std::vector<Produto> todos;
    // Reads pages until one is empty, at most nine. A failed request ends the list in the same
    // way, with the pages read so far.
    for (int pagina = 1; pagina < 10; ++pagina) {
        const auto [status, corpo] =
            post(QStringLiteral("coletor"), "listarProduto",
                 "codigo=0&termo_busca=&pagina=" + std::to_string(pagina) + "&camerabarras=ALFA");
        if (status != 200)
            break;
        const auto lida = tallyra::collector::lerPagina(QJsonDocument::fromJson(corpo).array());
        if (lida.produtos.empty())
            break;
        todos.insert(todos.end(), lida.produtos.begin(), lida.produtos.end());
    }
    return todos;
}

std::optional<Produto> FilaFixture::produto(qint32 codigo) const {
    // Lists everything anew on each call, so the answer is the server's present state.
    for (const Produto& p : produtos())
        if (p.codigo == codigo)
            return p;
    return std::nullopt;
}

std::pair<int, QByteArray> FilaFixture::post(const QString& usuario, const std::string& recurso,
                                             const std::string& corpo) const {
    httplib::Client cliente("127.0.0.1", servidor->baseUrl().port());
    cliente.set_basic_auth(usuario.toStdString(), ServerProcess::password);
    cliente.set_read_timeout(30);
    auto res = cliente.Post("/" + recurso, corpo, "application/x-www-form-urlencoded");
    // Status 0 means that no HTTP answer came, which no real status can be confused with.
    if (!res)
        return {0, QByteArray()};
    return {res->status, QByteArray::fromStdString(res->body)};
}

QJsonArray FilaFixture::contagemDe(const QString& usuario) const {
    QJsonArray todas;
    for (int pagina = 1; pagina < 50; ++pagina) {
        const auto [status, corpo] =
            post(usuario, "listarContagem", "pagina=" + std::to_string(pagina));
        const QJsonArray lidas = QJsonDocument::fromJson(corpo).array();
        // A body that is no JSON array parses to an empty one, so it ends the loop just as the
        // page after the last does.
        if (status != 200 || lidas.isEmpty())
            break;
        for (const auto& e : lidas)
            todas.append(e);
    }
    return todas;
}

} // namespace tallyra::testing
