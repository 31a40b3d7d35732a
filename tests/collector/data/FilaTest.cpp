// The queue of changes against the real service, through a stand-in network that refuses,
// drops replies after the server booked, or stalls.
#include "collector/data/Protocolo.h"
#include "collector/data/TabelaFila.h"
#include "collector/data/Tdm.h"
#include "collector/data/UsuariosColetor.h"
#include "tests/collector/data/FilaFixture.h"
#include "tests/collector/data/HttpStub.h"

#include <QFile>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

using tallyra::collector::Alteracao;
using tallyra::collector::DesfechoEnvio;
using tallyra::collector::DestinoEnvio;
using tallyra::collector::EnviadorAlteracoes;
using tallyra::collector::EstadoAlteracao;
using tallyra::collector::FilaAlteracoes;
using tallyra::collector::PedidoPreco;
using tallyra::collector::PedidoQtde;
using tallyra::collector::Produto;
using tallyra::collector::TabelaFila;
using tallyra::collector::TipoAlteracao;
using tallyra::testing::FilaFixture;
using tallyra::testing::HttpStub;
using tallyra::testing::ServerProcess;
using tallyra::testing::TcpProxy;

namespace {

// The amount is positive in both directions; the word in tipo ("ENTRADA" or "SAIDA") says which
// way the stock moves. The stock the product showed when it was read travels along as qtdAtual, so
// p must come from a read made before the change.
Alteracao movimento(const Produto& p, double qtde, const char* tipo) {
    Alteracao a;
    a.tipo = TipoAlteracao::Movimento;
    a.codigo = p.codigo;
    a.descricao = p.descricao;
    a.valor = qtde;
    a.qtdAtual = p.qtdAtual;
    a.movimento = QString::fromLatin1(tipo);
    return a;
}

// precoAnterior takes the price of the product as it was read. The conflict tests rest on this: if
// the server's price has moved since that read, the change is based on a price that no longer
// holds.
Alteracao preco(const Produto& p, double novo) {
    Alteracao a;
    a.tipo = TipoAlteracao::Preco;
    a.codigo = p.codigo;
    a.descricao = p.descricao;
    a.valor = novo;
    a.precoAnterior = p.precoVenda;
    return a;
}

// The product is named either by codigo with an empty codBarra, or by the barcode with codigo 0,
// in which case the server finds the product.
Alteracao contagem(qint32 codigo, const QString& codBarra, double qtde) {
    Alteracao a;
    a.tipo = TipoAlteracao::Contagem;
    a.codigo = codigo;
    a.codBarra = codBarra;
    a.valor = qtde;
    a.local = QStringLiteral("Corredor 3");
    return a;
}

// Carries only the id of the entry to undo. The undo is a change of its own with its own
// idOperacao, which must not be confused with idAlvo.
Alteracao desfazer(const QString& idAlvo) {
    Alteracao a;
    a.tipo = TipoAlteracao::DesfazerContagem;
    a.idAlvo = idAlvo;
    return a;
}

// An id that is not in the list gives an empty object, which the tests read with isEmpty() as "the
// server has no such entry".
QJsonObject entrada(const QJsonArray& entradas, const QString& id) {
    for (const auto& e : entradas)
        if (e.toObject().value(QStringLiteral("ID_OPERACAO")).toString() == id)
            return e.toObject();
    return {};
}

using Fila = FilaFixture;

} // namespace

TEST_F(Fila, EveryKindIsSentInOrderWithItsOwnPersonAndLeavesTheQueue) {
    const std::vector<Produto> todos = produtos();
    ASSERT_GE(todos.size(), 3u);
    const Produto a = todos[0];
    const Produto b = todos[1];
    Produto comBarras;
    // No break here: the last product with a barcode wins. It may be the same as a or b, which
    // does no harm because only its barcode and code are used.
    for (const Produto& p : todos)
        if (!p.codBarra.isEmpty())
            comBarras = p;
    ASSERT_FALSE(comBarras.codBarra.isEmpty());

    fila = novaFila();
    const QString idMov = registrar(movimento(a, 3, "ENTRADA"), QStringLiteral("coletor"));
    const QString idPreco = registrar(preco(b, 21.75), QStringLiteral("coletor"));
    const QString idConta = registrar(contagem(a.codigo, {}, 4), QStringLiteral("ana"));
    const QString idBarras = registrar(contagem(0, comBarras.codBarra, 2), QStringLiteral("dora"));
    const QString idDesfaz = registrar(desfazer(idConta), QStringLiteral("ana"));
    // All five were registered with the network up, so sending may begin before the last is in the
    // queue; the order checked below must hold all the same.
    ASSERT_TRUE(esperarQuantidade(0));

    // envios gets one element per attempt, not per change, so exactly five means that no change
    // needed a second try.
    ASSERT_EQ(envios.size(), 5u);
    const QString ordem[] = {idMov, idPreco, idConta, idBarras, idDesfaz};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(envios[i].first.idOperacao, ordem[i]);
        EXPECT_EQ(envios[i].second.desfecho, DesfechoEnvio::Aceita)
            << envios[i].second.texto.toStdString();
    }
    // Product a was also counted with 4, yet its stock rises only by the movement's 3: a count
    // entry does not touch the stock.
    EXPECT_DOUBLE_EQ(produto(a.codigo)->qtdAtual, a.qtdAtual + 3);
    EXPECT_DOUBLE_EQ(produto(b.codigo)->precoVenda, 21.75);
    // Each entry counts for the person who made it; ana's was undone afterwards.
    const QJsonObject daAna = entrada(contagemDe(QStringLiteral("ana")), idConta);
    // Undoing does not delete the entry: it stays listed with its quantity of 4 and is marked
    // DESFEITA.
    EXPECT_EQ(daAna.value(QStringLiteral("QTDE")).toDouble(), 4);
    EXPECT_TRUE(daAna.value(QStringLiteral("DESFEITA")).toBool());
    const QJsonObject daBia = entrada(contagemDe(QStringLiteral("dora")), idBarras);
    // The entry was sent with codigo 0 and a barcode, so a real code here shows that the server
    // looked the product up.
    EXPECT_EQ(daBia.value(QStringLiteral("CODIGO")).toInt(), comBarras.codigo);
    // The person must come from the change itself; an entry booked under another user of the same
    // handheld would turn up in this list.
    EXPECT_TRUE(entrada(contagemDe(QStringLiteral("coletor")), idBarras).isEmpty());
}

TEST_F(Fila, WithoutNetworkAChangeStaysAndIsTriedAgainAfterGrowingPausesThenAtOnce) {
    const Produto p = produtos().at(2);
    proxy->setModo(TcpProxy::Modo::Recusar);
    fila = novaFila();
    const QString id = registrar(movimento(p, 2, "SAIDA"));
    // There is one change in the queue, so four results are four attempts at it, each made after
    // the pause that follows a failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return envios.size() >= 4; }, 30000));
    EXPECT_TRUE(fila->semRede());
    for (const auto& [alteracao, resultado] : envios) {
        EXPECT_EQ(alteracao.idOperacao, id);
        EXPECT_EQ(resultado.desfecho, DesfechoEnvio::SemConexao);
        EXPECT_FALSE(resultado.texto.isEmpty());
    }
    const Alteracao guardada = fila->alteracoes().at(0);
    EXPECT_EQ(guardada.estado, EstadoAlteracao::Pendente);
    // At least four rather than exactly four, since another attempt may be counted between the
    // wait and this read.
    EXPECT_GE(guardada.tentativas, 4);
    EXPECT_FALSE(guardada.erro.isEmpty());
    // The proxy is still refusing at this point, so the fixture reads the product by a way that
    // does not pass through it.
    EXPECT_DOUBLE_EQ(produto(p.codigo)->qtdAtual, p.qtdAtual);

    // The network is back; a request elsewhere succeeded: the change goes now, once.
    proxy->setModo(TcpProxy::Modo::Passar);
    // Ends the current pause; without it the change would wait for the next attempt or the probe.
    fila->enviarAgora();
    ASSERT_TRUE(esperarQuantidade(0));
    EXPECT_FALSE(fila->semRede());
    EXPECT_EQ(envios.back().second.desfecho, DesfechoEnvio::Aceita);
    // Several attempts came before, but the stock falls by 2 once only.
    EXPECT_DOUBLE_EQ(produto(p.codigo)->qtdAtual, p.qtdAtual - 2);
}

// With a pause far longer than the test waits, only the probe of the server's port can end it:
// the change goes once the network is back, nobody asking for it.
TEST_F(Fila, TheNetworkBackIsNoticedByTheProbeWhileAChangeWaits) {
    const Produto p = produtos().at(3);
    proxy->setModo(TcpProxy::Modo::Recusar);
    EnviadorAlteracoes::Ajustes ajustes;
    ajustes.tempoLimite = tempoLimite;
    // Both pauses are ten minutes, so neither the first retry nor a later one can fall within the
    // 60 seconds waited below and pass for the probe's work.
    ajustes.pausaInicial = std::chrono::minutes(10);
    ajustes.pausaMaxima = std::chrono::minutes(10);
    ajustes.intervaloSonda = std::chrono::milliseconds(300);
    ajustes.locale = QLocale(QStringLiteral("pt_BR"));
    fila = novaFila({}, ajustes);
    registrar(movimento(p, 1, "ENTRADA"));
    // Both conditions must hold before the network comes back: the first attempt has to have
    // failed, or the change could go through on that attempt and the probe would never be
    // exercised.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !envios.empty() && fila->semRede(); }, 30000));
    EXPECT_EQ(envios.front().second.desfecho, DesfechoEnvio::SemConexao);

    proxy->setModo(TcpProxy::Modo::Passar);
    ASSERT_TRUE(esperarQuantidade(0, 60000));
    EXPECT_EQ(envios.back().second.desfecho, DesfechoEnvio::Aceita);
    EXPECT_FALSE(fila->semRede());
    EXPECT_DOUBLE_EQ(produto(p.codigo)->qtdAtual, p.qtdAtual + 1);
}

// A count entry undone while it waits leaves the queue and never reaches the server; one the
// server took can only be undone there.
TEST_F(Fila, AWaitingChangeIsTakenOutUnsentAndASentOneIsNot) {
    const Produto p = produtos().at(4);
    proxy->setModo(TcpProxy::Modo::Recusar);
    fila = novaFila();
    Alteracao leitura;
    leitura.tipo = TipoAlteracao::Contagem;
    leitura.codigo = p.codigo;
    leitura.valor = 2;
    leitura.local = QStringLiteral("Corredor 9");
    const QString retirada = registrar(leitura);
    // Waits for a failed attempt first, to show that a change already tried without reaching the
    // server can still be taken out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !envios.empty(); }, 30000));
    EXPECT_TRUE(fila->retirar(retirada));
    EXPECT_EQ(fila->quantidade(), 0);
    // The id has left the queue, so a second removal finds nothing and reports false.
    EXPECT_FALSE(fila->retirar(retirada));

    proxy->setModo(TcpProxy::Modo::Passar);
    // The same reading is registered again and gets an id of its own, which lets the two lookups
    // at the end tell the removed entry from the sent one.
    const QString enviada = registrar(leitura);
    ASSERT_TRUE(esperarQuantidade(0));
    // Once accepted, the change is no longer in the queue, so it cannot be withdrawn from here;
    // desfazer is the way to undo it.
    EXPECT_FALSE(fila->retirar(enviada));
    const QJsonArray minhas = contagemDe(QStringLiteral("coletor"));
    EXPECT_TRUE(entrada(minhas, retirada).isEmpty());
    EXPECT_FALSE(entrada(minhas, enviada).isEmpty());
}

TEST_F(Fila, RepliesLostAfterTheServerBookedAreSentAgainUnderTheSameIdsAndBookedOnce) {
    const Produto p = produtos().at(3);
    proxy->setModo(TcpProxy::Modo::CortarResposta);
    fila = novaFila();
    // The amounts add up to 1.5 + 2 + 4 = 7.5, the figure checked at the end. Booking any of them
    // twice would give more, for example 9 if the first went in again.
    for (double q : {1.5, 2.0, 4.0})
        registrar(movimento(p, q, "ENTRADA"));
    const QString idConta = registrar(contagem(p.codigo, {}, 7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->respostasCortadas() >= 3; }, 30000));
    // The server has already booked something, but without a reply the queue cannot know it.
    // Nothing may leave before an answer arrives, so all three movements and the count are still
    // there.
    EXPECT_EQ(fila->quantidade(), 4);

    proxy->setModo(TcpProxy::Modo::Passar);
    fila->enviarAgora();
    ASSERT_TRUE(esperarQuantidade(0));
    // The resent changes carry the ids they had the first time, which is how the server recognises
    // what it has booked and adds 7.5 only.
    EXPECT_DOUBLE_EQ(produto(p.codigo)->qtdAtual, p.qtdAtual + 7.5);
    EXPECT_EQ(entrada(contagemDe(QStringLiteral("coletor")), idConta)
                  .value(QStringLiteral("QTDE"))
                  .toDouble(),
              7);
}

TEST_F(Fila, AStalledNetworkGivesUpInTimeAndTheChangeWaits) {
    const Produto p = produtos().at(4);
    proxy->setModo(TcpProxy::Modo::Travar);
    // Set before the queue is built. An attempt that gets no answer is given up after 1.5 seconds,
    // well within the 30 seconds waited below.
    tempoLimite = std::chrono::milliseconds(1500);
    fila = novaFila();
    registrar(movimento(p, 1, "ENTRADA"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !envios.empty(); }, 30000));
    // A timeout counts as no connection, just like a refused one, so the change stays pending and
    // is tried again instead of being marked as refused.
    EXPECT_EQ(envios.front().second.desfecho, DesfechoEnvio::SemConexao);
    EXPECT_EQ(fila->quantidade(), 1);

    proxy->setModo(TcpProxy::Modo::Passar);
    fila->enviarAgora();
    ASSERT_TRUE(esperarQuantidade(0));
    EXPECT_DOUBLE_EQ(produto(p.codigo)->qtdAtual, p.qtdAtual + 1);
}

TEST_F(Fila, ARefusedChangeIsKeptWithTheServersTextTheNextGoesAndItCanBeDiscarded) {
    const Produto p = produtos().at(5);
    fila = novaFila();
    // A barcode the server does not know, which it answers with a refusal. This is a final answer,
    // unlike a network failure.
    const QString recusada = registrar(contagem(0, QStringLiteral("0000000000000"), 1));
    const QString depois = registrar(movimento(p, 1, "ENTRADA"));
    // One, not zero: a refused change still counts in quantidade() until someone discards it, and
    // it must not hold up the movement behind it.
    ASSERT_TRUE(esperarQuantidade(1));
    // envios[1] is read below, so both results must have arrived, not just the change in the
    // count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return envios.size() >= 2; }, 60000));

    const std::vector<Alteracao> restantes = fila->alteracoes();
    ASSERT_EQ(restantes.size(), 1u);
    EXPECT_EQ(restantes[0].idOperacao, recusada);
    EXPECT_EQ(restantes[0].estado, EstadoAlteracao::Recusada);
    EXPECT_EQ(restantes[0].erro, QStringLiteral("Código de barras 0000000000000 não encontrado."));
    EXPECT_EQ(envios[1].first.idOperacao, depois);
    EXPECT_EQ(envios[1].second.desfecho, DesfechoEnvio::Aceita);

    // An unknown id is reported as false and leaves the queue as it was.
    EXPECT_FALSE(fila->descartar(QStringLiteral("nao-existe")));
    // Starts at a value the signal would not carry, so that the 0 expected below proves that
    // quantidadeMudou was emitted.
    int avisada = -1;
    QObject::connect(fila.get(), &FilaAlteracoes::quantidadeMudou, fila.get(),
                     [&](int n) { avisada = n; });
    EXPECT_TRUE(fila->descartar(recusada));
    EXPECT_EQ(fila->quantidade(), 0);
    EXPECT_EQ(avisada, 0);
}

TEST_F(Fila, APriceChangedOnTheServerMeanwhileIsAConflictThatCanBeKeptOrDiscarded) {
    const std::vector<Produto> todos = produtos();
    const Produto manter = todos.at(6);
    const Produto descartar = todos.at(7);
    proxy->setModo(TcpProxy::Modo::Recusar);
    fila = novaFila();
    // Both changes are based on the prices read at the top of the test, before the server's prices
    // are changed below.
    const QString idManter = registrar(preco(manter, 14));
    const QString idDescartar = registrar(preco(descartar, 15));
    // Meanwhile the back office sets other prices.
    ASSERT_EQ(post(QStringLiteral("chefe"), "AlterarPreco",
                   "CODIGO=" + std::to_string(manter.codigo) + "&PRECOVENDA=13,5")
                  .first,
              200);
    // A price above one thousand, so that the message checked below also shows the thousands
    // separator: 1234,5 becomes 1.234,50.
    ASSERT_EQ(post(QStringLiteral("chefe"), "AlterarPreco",
                   "CODIGO=" + std::to_string(descartar.codigo) + "&PRECOVENDA=1234,5")
                  .first,
              200);

    proxy->setModo(TcpProxy::Modo::Passar);
    fila->enviarAgora();
    // Refused changes stay in the queue, so the quantity is two before and after the attempts and
    // cannot tell when they are over. The states are polled instead.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto todas = fila->alteracoes();
            return todas.size() == 2 && todas[0].estado == EstadoAlteracao::Recusada &&
                   todas[1].estado == EstadoAlteracao::Recusada;
        },
        30000));
    const std::vector<Alteracao> conflitos = fila->alteracoes();
    EXPECT_EQ(conflitos[0].erro, QStringLiteral("O preço foi alterado para 13,50."));
    // The server's price is also kept as a number, apart from the text shown to the person;
    // manterPreco needs it as the new base.
    EXPECT_EQ(conflitos[0].precoServidor, 13.5);
    EXPECT_EQ(conflitos[1].erro, QStringLiteral("O preço foi alterado para 1.234,50."));
    EXPECT_EQ(envios.back().second.desfecho, DesfechoEnvio::Conflito);
    // The 14 asked for was not written: a conflict leaves the server's price as it is.
    EXPECT_DOUBLE_EQ(produto(manter.codigo)->precoVenda, 13.5);

    QString erro;
    // Keeping the price queues 14 again with the server's 13.5 as the previous price. Based on the
    // old price, it would meet the same conflict again.
    ASSERT_TRUE(fila->manterPreco(idManter, erro)) << erro.toStdString();
    EXPECT_TRUE(fila->descartar(idDescartar));
    ASSERT_TRUE(esperarQuantidade(0));
    EXPECT_NE(envios.back().first.idOperacao, idManter); // a new id
    EXPECT_EQ(envios.back().first.precoAnterior, 13.5);
    EXPECT_DOUBLE_EQ(produto(manter.codigo)->precoVenda, 14);
    EXPECT_DOUBLE_EQ(produto(descartar.codigo)->precoVenda, 1234.5);
}

TEST_F(Fila, ASecondPriceChangeWhileTheFirstWaitsIsBasedOnTheFirst) {
    const Produto p = produtos().at(8);
    proxy->setModo(TcpProxy::Modo::Recusar);
    fila = novaFila();
    registrar(preco(p, 30));
    registrar(preco(p, 31)); // the screen still shows the listed price
    // Both changes were built from the same product, so the second came in with the listed price
    // as its base. The queue puts 30 there, the value the first will leave on the server;
    // otherwise the second would be refused as a conflict with the first.
    EXPECT_EQ(fila->alteracoes().at(1).precoAnterior, 30);
    proxy->setModo(TcpProxy::Modo::Passar);
    fila->enviarAgora();
    ASSERT_TRUE(esperarQuantidade(0));
    EXPECT_DOUBLE_EQ(produto(p.codigo)->precoVenda, 31);
}

TEST_F(Fila, EachChangeGoesWithThePasswordOfWhoMadeIt) {
    const Produto p = produtos().at(9);
    // Three cases in one queue: ana has the right password, dora a wrong one, and carla, who is
    // not in the map, none.
    fila = novaFila({{QStringLiteral("ana"), QString::fromLatin1(ServerProcess::password)},
                     {QStringLiteral("dora"), QStringLiteral("senha-errada")}});
    const QString daAna = registrar(contagem(p.codigo, {}, 3), QStringLiteral("ana"));
    const QString daBia = registrar(contagem(p.codigo, {}, 5), QStringLiteral("dora"));
    const QString semSenha = registrar(contagem(p.codigo, {}, 9), QStringLiteral("carla"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return envios.size() >= 3; }, 30000));

    EXPECT_EQ(
        entrada(contagemDe(QStringLiteral("ana")), daAna).value(QStringLiteral("QTDE")).toDouble(),
        3);
    const std::vector<Alteracao> restantes = fila->alteracoes();
    // Only ana's entry has left. Neither dora's refusal nor carla's missing password may stop the
    // changes of the others.
    ASSERT_EQ(restantes.size(), 2u);
    // A password the server refuses is the server's refusal; none at all waits for the person.
    EXPECT_EQ(restantes[0].idOperacao, daBia);
    EXPECT_EQ(restantes[0].estado, EstadoAlteracao::Recusada);
    // A 401 is treated as a refusal and not as a network failure, so the change is kept as
    // Recusada instead of being repeated with the same password.
    EXPECT_EQ(envios[1].second.status, 401);
    EXPECT_EQ(restantes[1].idOperacao, semSenha);
    EXPECT_EQ(restantes[1].estado, EstadoAlteracao::Pendente);
    // The stored text names the person, so that whoever holds the handheld knows whose password is
    // wanted.
    EXPECT_TRUE(restantes[1].erro.contains(QStringLiteral("carla")));
}

TEST_F(Fila, ChangesWrittenBeforeTheAppEndedAreSentByTheNextStartUnderTheirIds) {
    const Produto p = produtos().at(10);
    proxy->setModo(TcpProxy::Modo::Recusar);
    fila = novaFila();
    const QString id = registrar(contagem(p.codigo, {}, 6));
    registrar(movimento(p, 5, "ENTRADA"));
    // Destroys the queue while both changes are unsent. What the next one finds can only come from
    // the database.
    fila.reset();

    proxy->setModo(TcpProxy::Modo::Passar);
    fila = novaFila();
    // Read before any waiting, so both rows must have been loaded when the queue was built.
    EXPECT_EQ(fila->quantidade(), 2);
    ASSERT_TRUE(esperarQuantidade(0));
    EXPECT_EQ(envios.front().first.idOperacao, id);
    EXPECT_DOUBLE_EQ(produto(p.codigo)->qtdAtual, p.qtdAtual + 5);
}

// A queued movement and price leave with the very bytes the data module sends for them.
TEST(FilaWire, QueuedMovementsAndPricesTravelAsTheDataModuleSendsThem) {
    tallyra::testing::DataFolder pasta;
    HttpStub stub;
    const std::string okPreco = R"({"PARAMS":[null], "RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}]})";
    stub.setReply("/AlterarPreco", 200, okPreco);
    stub.setReply("/AlterarQtde", 200, "[]");
    Tdm modulo;
    modulo.setBaseUrl(stub.baseUrl());
    // The colon and the accented letters make the Authorization header depend on how the password
    // is encoded; two senders that encode it differently would show up in the header comparison
    // below.
    modulo.setCredentials(QStringLiteral("coletor"), QStringLiteral("s3nha:Ção"));
    modulo.setNumberLocale(QLocale(QStringLiteral("pt_BR")));
    // This id and the two queued ones differ only in the last character (c, d, e), which the body
    // comparison relies on.
    const QString id = QStringLiteral("6f1c2a3e-9b7d-4c1e-8f00-123456789abc");
    ASSERT_TRUE(modulo.AterarQtde(PedidoQtde{7, 1.5, 10, QStringLiteral("SAIDA"), id}).ok);
    ASSERT_TRUE(modulo.AterarPreco(PedidoPreco{7, 12.5, id}).ok);

    EnviadorAlteracoes::Ligacoes ligacoes;
    // The stub is captured by reference and is declared before the queue, so it is destroyed after
    // it.
    ligacoes.destino = [&stub] {
        return DestinoEnvio{stub.baseUrl(), {}};
    };
    ligacoes.senha = [](const QString&) {
        return std::optional<QString>(QStringLiteral("s3nha:Ção"));
    };
    EnviadorAlteracoes::Ajustes ajustes;
    ajustes.locale = QLocale(QStringLiteral("pt_BR"));
    FilaAlteracoes fila(modulo.databasePath(), ligacoes, ajustes);
    Alteracao mov;
    mov.tipo = TipoAlteracao::Movimento;
    mov.codigo = 7;
    mov.valor = 1.5;
    mov.qtdAtual = 10;
    mov.movimento = QStringLiteral("SAIDA");
    mov.idOperacao = QStringLiteral("6f1c2a3e-9b7d-4c1e-8f00-123456789abd");
    Alteracao prc;
    prc.tipo = TipoAlteracao::Preco;
    prc.codigo = 7;
    prc.valor = 12.5;
    prc.idOperacao = QStringLiteral("6f1c2a3e-9b7d-4c1e-8f00-123456789abe");
    // registrar fills in momento on these elements, and the FEITO_EM check reads it back, so the
    // vector has to stay at hand.
    std::vector<Alteracao> duas{mov, prc};
    QString erro;
    // mov and prc name no person, so the current user must be set before they are registered.
    fila.setUsuario(QStringLiteral("coletor"));
    ASSERT_TRUE(fila.registrar(duas, erro));
    fila.iniciar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fila.quantidade() == 0; }, 60000));

    const auto pedidos = stub.requests();
    // Requests 0 and 1 came from the data module, 2 and 3 from the queue, in the same order:
    // movement, then price. That is why i is compared with i + 2.
    ASSERT_EQ(pedidos.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        // The same fields, then when the change was made on the handheld (UTC).
        std::string esperado = pedidos[i].body;
        // Works only because ID_OPERACAO is the last field of the body: the final c becomes d for
        // the movement and e for the price, and everything before it must match byte for byte.
        esperado.replace(esperado.size() - 1, 1, i == 0 ? "d" : "e");
        esperado += "&FEITO_EM=";
        const std::string& enviado = pedidos[i + 2].body;
        // Must be an ASSERT: the next statement cuts the body at this length, and substr would
        // throw on a shorter one.
        ASSERT_EQ(enviado.substr(0, esperado.size()), esperado);
        const QString feitoEm =
            QUrl::fromPercentEncoding(QByteArray::fromStdString(enviado.substr(esperado.size())));
        EXPECT_EQ(feitoEm,
                  duas[static_cast<std::size_t>(i)].momento.toUTC().toString(Qt::ISODateWithMs));
        EXPECT_TRUE(feitoEm.endsWith(QLatin1Char('Z'))) << feitoEm.toStdString();
        EXPECT_EQ(pedidos[i + 2].target, pedidos[i].target);
        for (const char* nome : {"Authorization", "Content-Type", "Accept", "Accept-Charset"})
            EXPECT_EQ(pedidos[i + 2].header(nome), pedidos[i].header(nome)) << nome;
    }
    // Spelled out in full, since the comparison above would not notice both senders changing
    // together. Code 7 is padded to 000007, and 1.5 becomes "1,5" and then 1%2C5.
    EXPECT_EQ(
        pedidos[2].body.substr(0, pedidos[2].body.find("&FEITO_EM=")),
        "CODIGO=000007&QTDE=1%2C5&QTD_ATUAL=10&MOVIMENTO=SAIDA&ID_OPERACAO=6f1c2a3e-9b7d-4c1e-"
        "8f00-123456789abd");
}

// A count entry and an undo keep the count they were made in and go with it; a banco.db of an
// earlier version gets the column, its waiting entries going without it as they always did.
// A closed count's refusal takes with it only what waits for that count.
TEST(FilaContagem, EntriesKeepTheirCountAndAClosedCountTakesOnlyItsOwn) {
    tallyra::testing::DataFolder pasta;
    const QString caminho = pasta.root() + QStringLiteral("/banco.db");
    {
        QSqlDatabase antigo =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fila-antiga"));
        antigo.setDatabaseName(caminho);
        ASSERT_TRUE(antigo.open());
        QSqlQuery q(antigo);
        // The table as it was before counts had an id: there is no ID_CONTAGEM column.
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE TAB_FILA(SEQ INTEGER PRIMARY KEY AUTOINCREMENT, ID_OPERACAO TEXT NOT "
            "NULL UNIQUE, USUARIO TEXT NOT NULL, MOMENTO INTEGER NOT NULL, TIPO TEXT NOT NULL, "
            "CODIGO INTEGER, CODBARRA TEXT, DESCRICAO TEXT, VALOR REAL, QTD_ATUAL REAL, "
            "MOVIMENTO TEXT, PRECO_ANTERIOR REAL, LOCAL TEXT, ID_ALVO TEXT, ESTADO TEXT NOT NULL "
            "DEFAULT 'pendente', ERRO TEXT, TENTATIVAS INTEGER NOT NULL DEFAULT 0, "
            "PRECO_SERVIDOR REAL)")));
        // ESTADO and TENTATIVAS are left to their defaults, so the entry is pending and never
        // tried.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO TAB_FILA(ID_OPERACAO, USUARIO, MOMENTO, "
                                          "TIPO, CODIGO, VALOR) VALUES('antiga', 'ana', 0, "
                                          "'CONTAGEM', 15, 2)")));
        q.finish();
        antigo.close();
    }
    // Called after the block, because Qt wants every QSqlDatabase and QSqlQuery on a connection
    // gone before its name is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("fila-antiga"));

    // Opening the table brings the older file up to date; the row written above must survive it.
    TabelaFila tabela(caminho);
    ASSERT_TRUE(tabela.buscar(QStringLiteral("antiga")));
    // 0 stands for "count not known", the value an entry gets when it was written before the
    // column existed.
    EXPECT_EQ(tabela.buscar(QStringLiteral("antiga"))->idContagem, 0);
    const auto feita = [](const char* id, TipoAlteracao tipo, qint64 idContagem) {
        Alteracao a = tipo == TipoAlteracao::Contagem ? contagem(15, {}, 1)
                                                      : desfazer(QStringLiteral("antiga"));
        // The entries go straight into the table without FilaAlteracoes, so id, person and moment
        // have to be set here.
        a.idOperacao = QString::fromLatin1(id);
        a.usuario = QStringLiteral("ana");
        a.momento = QDateTime::currentDateTimeUtc();
        a.idContagem = idContagem;
        return a;
    };
    std::vector<Alteracao> novas{feita("na-5", TipoAlteracao::Contagem, 5),
                                 feita("desfaz-5", TipoAlteracao::DesfazerContagem, 5),
                                 feita("na-6", TipoAlteracao::Contagem, 6)};
    tabela.inserir(novas);
    EXPECT_EQ(tabela.buscar(QStringLiteral("na-6"))->idContagem, 6);

    // On the wire: the count last, and only when known.
    const QLocale br(QStringLiteral("pt_BR"));
    const auto campos = tallyra::collector::camposDe(*tabela.buscar(QStringLiteral("na-5")), br);
    EXPECT_EQ(campos.back(), std::make_pair(QStringLiteral("ID_CONTAGEM"), QStringLiteral("5")));
    // The ID_OPERACAO of an undo is the id of the entry it undoes ("antiga"), not its own
    // "desfaz-5".
    EXPECT_EQ(tallyra::collector::camposDe(*tabela.buscar(QStringLiteral("desfaz-5")), br),
              (tallyra::collector::CamposFormulario{
                  {QStringLiteral("ID_OPERACAO"), QStringLiteral("antiga")},
                  {QStringLiteral("ID_CONTAGEM"), QStringLiteral("5")}}));
    for (const auto& [nome, valor] :
         tallyra::collector::camposDe(*tabela.buscar(QStringLiteral("antiga")), br))
        EXPECT_NE(nome, QStringLiteral("ID_CONTAGEM"));

    // Count 5 was applied: its entries and the one that does not say go; count 6's stays.
    EXPECT_EQ(tabela.recusarContagensPendentes(QStringLiteral("A contagem 5 já foi aplicada."), 5),
              3);
    // The three refused are na-5, desfaz-5 and antiga, whose idContagem of 0 fits any count. na-6
    // names another count and must still be sent.
    EXPECT_EQ(tabela.buscar(QStringLiteral("na-6"))->estado, EstadoAlteracao::Pendente);
    EXPECT_EQ(tabela.buscar(QStringLiteral("antiga"))->estado, EstadoAlteracao::Recusada);
}

// The people of a shared handheld: a salted hash of the last accepted password, checked
// without network; the password itself only in memory or the credential store.
TEST(UsuariosDoColetor, APasswordIsCheckedAgainstASaltedHashOfTheLastSignIn) {
    tallyra::testing::DataFolder pasta;
    Tdm modulo;
    tallyra::collector::UsuariosColetor usuarios(modulo);
    // Someone who never signed in here is simply unknown, and no password matches: both calls
    // answer false.
    EXPECT_FALSE(usuarios.conhecido(QStringLiteral("ana")));
    EXPECT_FALSE(usuarios.conferir(QStringLiteral("ana"), QStringLiteral("1234")));

    usuarios.lembrar(QStringLiteral("ana"), QStringLiteral("1234"));
    usuarios.lembrar(QStringLiteral("dora"), QStringLiteral("1234"));
    EXPECT_TRUE(usuarios.conferir(QStringLiteral("ana"), QStringLiteral("1234")));
    EXPECT_FALSE(usuarios.conferir(QStringLiteral("ana"), QStringLiteral("12345")));
    EXPECT_FALSE(usuarios.conferir(QStringLiteral("ana"), QString()));
    // True for "1234", which is digits only; the answer follows the last password remembered and
    // turns false below for "s3nha;Nova".
    EXPECT_TRUE(usuarios.senhaNumerica(QStringLiteral("ana")));
    // The password can be had back in this process because it was just remembered; the table read
    // below has no column for it among the three selected.
    EXPECT_EQ(usuarios.senha(QStringLiteral("ana")), QStringLiteral("1234"));
    EXPECT_EQ(usuarios.nomes().front(), QStringLiteral("dora")); // the latest first

    // A new sign-in replaces the old password.
    usuarios.lembrar(QStringLiteral("ana"), QStringLiteral("s3nha;Nova"));
    EXPECT_FALSE(usuarios.conferir(QStringLiteral("ana"), QStringLiteral("1234")));
    EXPECT_TRUE(usuarios.conferir(QStringLiteral("ana"), QStringLiteral("s3nha;Nova")));
    EXPECT_FALSE(usuarios.senhaNumerica(QStringLiteral("ana")));

    // banco.db holds salts and hashes only: two people with one password differ, and no
    // password is in the file.
    QSqlDatabase banco =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("olhar"));
    // A second, named connection to the same file, so the rows are seen as stored and not through
    // UsuariosColetor.
    banco.setDatabaseName(modulo.databasePath());
    ASSERT_TRUE(banco.open());
    {
        // The block ends the query before its connection is closed and removed.
        QSqlQuery q(banco);
        ASSERT_TRUE(
            q.exec(QStringLiteral("SELECT SAL, HASH, ITERACOES FROM TAB_USUARIOS ORDER BY NOME")));
        std::vector<QByteArray> hashes;
        while (q.next()) {
            EXPECT_EQ(q.value(0).toByteArray().size(), 16);
            EXPECT_EQ(q.value(1).toByteArray().size(), 32);
            EXPECT_GE(q.value(2).toInt(), 10000);
            hashes.push_back(q.value(1).toByteArray());
        }
        ASSERT_EQ(hashes.size(), 2u);
        EXPECT_NE(hashes[0], hashes[1]);
    }
    banco.close();
    // banco is itself a handle on the connection; it is emptied first because removeDatabase
    // expects none to be left.
    banco = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("olhar"));
    QFile arquivo(modulo.databasePath());
    ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly));
    // Reads the raw bytes of the file, so a password would be found in whatever table or column it
    // had been written.
    const QByteArray conteudo = arquivo.readAll();
    EXPECT_FALSE(conteudo.contains("s3nha;Nova"));
}
