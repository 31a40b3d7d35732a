// The queue in a process that is killed while it sends: 200 changes made without network by
// three people, the app killed with SIGKILL while replies are lost after the server booked and
// while the network stalls, started again with the network back: every change is booked
// exactly once, each naming the person who made it.
#include "collector/data/TabelaFila.h"
#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "tests/collector/data/ChildProcess.h"
#include "tests/collector/data/FilaFixture.h"

#include <map>
#include <set>
#include <thread>

#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

using tallyra::collector::Alteracao;
using tallyra::collector::Produto;
using tallyra::collector::TabelaFila;
using tallyra::collector::TipoAlteracao;
using tallyra::testing::ChildProcess;
using tallyra::testing::FilaFixture;
using tallyra::testing::ServerProcess;
using tallyra::testing::TcpProxy;

namespace {

class FilaProcesso : public FilaFixture {
protected:
    // Starts the queue's process in `modo` (registrar: with the plan and the number).
    void iniciar(ChildProcess& processo, const std::vector<std::string>& mais) {
        std::vector<std::string> argumentos{
            mais.front(), caminhoBanco().toStdString(),
            QStringLiteral("http://127.0.0.1:%1").arg(proxy->porta()).toStdString()};
        argumentos.insert(argumentos.end(), mais.begin() + 1, mais.end());
        std::vector<std::string> ambiente;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALLYRA_SENHA"), QString::fromLatin1(ServerProcess::password));
        for (const QString& e : env.toStringList())
            ambiente.push_back(e.toStdString());
        std::string falha;
        ASSERT_TRUE(processo.start(TALLYRA_FILA_CLIENTE, argumentos, pasta->root().toStdString(),
                                   ambiente, {}, saida(), falha))
            << falha;
    }
    std::string saida() const {
        return (pasta->root() + QStringLiteral("/saida.txt")).toStdString();
    }
    QByteArray lerSaida() const {
        QFile f(QString::fromStdString(saida()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(FilaProcesso, TwoHundredChangesOfflineTheAppKilledTwiceEveryOneBookedOnce) {
    // Seven products: the kinds of change (by the change's number) fall on all of them.
    const std::vector<Produto> todos = produtos();
    ASSERT_GE(todos.size(), 20u);
    std::vector<Produto> plano(todos.begin() + 12, todos.begin() + 19);
    const QString caminhoPlano = pasta->root() + QStringLiteral("/plano.txt");
    {
        QFile f(caminhoPlano);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const Produto& p : plano)
            f.write(QStringLiteral("%1;%2;%3\n")
                        .arg(p.codigo)
                        .arg(p.codBarra)
                        .arg(p.precoVenda, 0, 'f', 2)
                        .toUtf8());
    }
    std::map<qint32, QString> codigoDeBarras;
    for (const Produto& p : todos)
        if (!p.codBarra.isEmpty())
            codigoDeBarras[p.codigo] = p.codBarra;

    // Made with the network down, the app sending (and failing) as it goes; then killed.
    proxy->setModo(TcpProxy::Modo::Recusar);
    {
        ChildProcess app;
        iniciar(app, {"registrar", caminhoPlano.toStdString(), "200"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return lerSaida().contains("registradas 200"); }, 60000))
            << lerSaida().toStdString();
        app.kill();
    }
    std::vector<Alteracao> feitas;
    {
        TabelaFila tabela(caminhoBanco());
        feitas = tabela.todas();
    }
    ASSERT_EQ(feitas.size(), 200u);

    // Sending while replies are lost after the server booked: killed mid-way.
    proxy->setModo(TcpProxy::Modo::CortarResposta);
    {
        ChildProcess app;
        iniciar(app, {"enviar"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->respostasCortadas() >= 5; }, 60000));
        app.kill();
    }
    // Sending into a network that stalls: killed while a request hangs.
    proxy->setModo(TcpProxy::Modo::Travar);
    {
        ChildProcess app;
        iniciar(app, {"enviar"});
        QTest::qWait(1000);
        app.kill();
    }
    // The network is back: the queue empties.
    proxy->setModo(TcpProxy::Modo::Passar);
    {
        ChildProcess app;
        iniciar(app, {"enviar"});
        EXPECT_EQ(app.waitFor(std::chrono::seconds(120)), 0) << lerSaida().toStdString();
    }
    {
        TabelaFila tabela(caminhoBanco());
        EXPECT_EQ(tabela.contar(), 0);
    }

    // Stocks are the start plus the movements; the prices the last asked for.
    std::map<qint32, double> estoque;
    std::map<qint32, double> precoFinal;
    std::map<QString, QString> pessoaDoMovimento; // movements and prices: id -> person
    std::map<QString, std::pair<QString, double>> pessoaDaContagem; // id -> person, qtde
    for (const Alteracao& a : feitas) {
        switch (a.tipo) {
        case TipoAlteracao::Movimento:
            estoque[a.codigo] += a.movimento == u"ENTRADA" ? a.valor : -a.valor;
            pessoaDoMovimento[a.idOperacao] = a.usuario;
            break;
        case TipoAlteracao::Preco:
            precoFinal[a.codigo] = a.valor;
            pessoaDoMovimento[a.idOperacao] = a.usuario;
            break;
        default:
            pessoaDaContagem[a.idOperacao] = {a.usuario, a.valor};
            break;
        }
    }
    EXPECT_GT(pessoaDoMovimento.size(), 100u);
    EXPECT_GE(pessoaDaContagem.size(), 30u);
    for (const Produto& antes : plano) {
        const std::optional<Produto> agora = produto(antes.codigo);
        ASSERT_TRUE(agora);
        EXPECT_NEAR(agora->qtdAtual, antes.qtdAtual + estoque[antes.codigo], 1e-6) << antes.codigo;
        if (precoFinal.count(antes.codigo)) {
            EXPECT_NEAR(agora->precoVenda, precoFinal[antes.codigo], 1e-6) << antes.codigo;
        }
    }

    // The journal and the count: one row per id, naming the person who made it.
    servidor->stop();
    {
        tallyra::db::ConnectionParams params;
        params.set("DriverID", "FB");
        params.set("Database", servidor->databasePath());
        params.set("User_Name", "SYSDBA");
        params.set("Password", "embutido");
        tallyra::db::Connection banco(params);
        std::map<QString, int> vistos;
        tallyra::db::Query diario(banco);
        diario.addLine("SELECT ID_OPERACAO, USUARIO FROM TALLYRA_MOVIMENTO WHERE ID_OPERACAO IS "
                       "NOT NULL");
        diario.open();
        int linhas = 0;
        while (diario.next()) {
            const QString id = QString::fromStdString(diario.value(0).text);
            if (!pessoaDoMovimento.count(id))
                continue;
            ++linhas;
            ++vistos[id];
            EXPECT_EQ(QString::fromStdString(diario.value(1).text), pessoaDoMovimento[id])
                << id.toStdString();
        }
        diario.close();
        EXPECT_EQ(linhas, static_cast<int>(pessoaDoMovimento.size()));
        EXPECT_EQ(vistos.size(), pessoaDoMovimento.size());

        tallyra::db::Query itens(banco);
        itens.addLine("SELECT ID_OPERACAO, USUARIO, QTDE FROM TALLYRA_CONTAGEM_ITEM");
        itens.open();
        int contadas = 0;
        while (itens.next()) {
            const QString id = QString::fromStdString(itens.value(0).text);
            const auto esperado = pessoaDaContagem.find(id);
            if (esperado == pessoaDaContagem.end())
                continue;
            ++contadas;
            EXPECT_EQ(QString::fromStdString(itens.value(1).text), esperado->second.first);
            EXPECT_DOUBLE_EQ(itens.value(2).number, esperado->second.second);
        }
        itens.close();
        EXPECT_EQ(contadas, static_cast<int>(pessoaDaContagem.size()));
    }
    ASSERT_TRUE(servidor->restart());
}
