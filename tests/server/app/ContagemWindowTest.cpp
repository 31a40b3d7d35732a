// The manager's view of a stock count: its rows and figures added up by the database (on both
// engines), the filters, the apply's confirmation, the PDF report, the journal's view, and the
// window itself driving a real service while handhelds count over HTTP.

#include "server/app/ContagemModel.h"
#include "server/app/DlgAbrirContagem.h"
#include "server/app/DlgAplicarContagem.h"
#include "server/app/FormatoBrasileiro.h"
#include "server/app/FrmContagem.h"
#include "server/app/FrmMovimentacoes.h"
#include "server/app/FrmPrincipal.h"
#include "server/app/RelatorioContagemPdf.h"
#include "server/app/ServerSetup.h"
#include "server/contagem/ContagemPainel.h"
#include "server/contagem/ContagemStore.h"
#include "server/contagem/RelatorioContagem.h"
#include "server/db/Connection.h"
#include "server/db/Query.h"
#include "server/db/Transaction.h"
#include "server/journal/Journal.h"
#include "server/service/PasswordHash.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace tallyra::app {
namespace {

using tallyra::events::ContagemStore;
using tallyra::events::Leitura;
using tallyra::events::LinhaContagem;
using tallyra::testing::Backend;
using tallyra::testing::TestDatabase;

std::string uuid(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return id;
}

// Descriptions, costs and stocks as a shop has them: a product without cost, a negative stock,
// a fraction, a product at 0, and code 0 (never listed).
void fillCatalogue(const TestDatabase& db) {
    tallyra::testing::createProductSchema(db);
    db.exec({
        "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) VALUES "
        "(15, 'CAFÉ, 500G', 12.50, 8.00, 10)",
        "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) VALUES "
        "(16, 'AÇÚCAR UNIÃO 1KG', NULL, NULL, -2)",
        "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) VALUES "
        "(17, 'FEIJÃO 50% OFF', 7.99, 5.10, 1.5)",
        "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) VALUES "
        "(18, 'LEITE A_B', 4.00, 3.00, 0)",
        "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL) VALUES "
        "(0, 'CAFÉ GENÉRICO', 1, 1, 1)",
        "INSERT INTO CODEAN (CODPROD, CODBARRA) VALUES (15, '7891000100103')",
    });
}

QString rowText(const LinhaContagem& l) {
    QStringList cells;
    for (int c = 0; c < ContagemModel::NumColunas; ++c)
        cells << ContagemModel::texto(l, c);
    return cells.join(QLatin1Char('|'));
}

QStringList codes(const ContagemModel& model) {
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list << QString::number(model.linha(row).codigo);
    return list;
}

// A count on a real database, entered through the store as the service enters it: two users,
// a product counted in two places, an undone entry, an unknown barcode, and a stock booked
// after its product's first count.
class ContagemPainelTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        TALLYRA_REQUIRE_BACKEND(GetParam());
        db = std::make_unique<TestDatabase>(
            GetParam(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fillCatalogue(*db);
        connection = std::make_unique<tallyra::db::Connection>(db->params());
        tallyra::events::journal::ensure(*connection);
        ContagemStore::ensure(*connection);
        ContagemStore store(*connection);
        store.abrir("Balanço de dezembro", false, "maria");
        enter(15, "", 4, "Corredor 3", "ana", 1);
        enter(15, "", 4, "Depósito", "bia", 2);
        enter(std::nullopt, "7891000100103", 0, "Corredor 3", "ana", 7); // 15 by barcode
        enter(17, "", 2.5, "Corredor 3", "ana", 3);
        enter(18, "", 0, "", "bia", 4);
        enter(16, "", 3, "", "ana", 5);
        store.desfazer(uuid(5), "ana");
        enter(std::nullopt, "999", 1, "", "ana", 6);
        // A sale after 17 was counted: it moved.
        db->exec({"UPDATE PRODUTO SET QTD_ATUAL = 1 WHERE CODIGO = 17"});
    }

    void enter(std::optional<std::int64_t> codigo, const std::string& codBarra, double qtde,
               const std::string& local, const std::string& usuario, int id) {
        Leitura l;
        l.codigo = codigo;
        l.codBarra = codBarra;
        l.codigoLido = codigo ? std::to_string(*codigo) : codBarra;
        l.qtde = qtde;
        l.local = local;
        l.usuario = usuario;
        l.cliente = "10.0.0.5";
        l.idOperacao = uuid(id);
        ContagemStore(*connection).registrar(l);
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<tallyra::db::Connection> connection;
};

TEST_P(ContagemPainelTest, RowsAndFiguresAreAddedUpByTheDatabase) {
    tallyra::events::LeitorPainel leitor(db->params());
    const tallyra::events::PainelContagem painel = leitor.ler(0, true);
    EXPECT_EQ(painel.sessao.nome, "Balanço de dezembro");
    EXPECT_EQ(painel.sessao.abertaPor, "maria");

    ASSERT_EQ(painel.linhas.size(), 4u); // the catalogue lists codes above 0
    EXPECT_EQ(rowText(painel.linhas[0]),
              QString::fromUtf8("15|CAFÉ, 500G|10|8|-2|8,00|-16,00|"
                                "ana (4), bia (4)|Corredor 3, Depósito|"));
    EXPECT_EQ(rowText(painel.linhas[1]), QString::fromUtf8("16|AÇÚCAR UNIÃO 1KG|-2|||||||"));
    EXPECT_EQ(rowText(painel.linhas[2]),
              QString::fromUtf8("17|FEIJÃO 50% OFF|1,5|2,5|1|5,10|5,10|ana (2,5)|Corredor 3|Sim"));
    EXPECT_EQ(rowText(painel.linhas[3]),
              QString::fromUtf8("18|LEITE A_B|0|0|0|3,00|0,00|bia (0)||"));

    const auto& t = painel.totais;
    EXPECT_EQ(t.produtosContados, 3);
    EXPECT_EQ(t.produtosCatalogo, 4);
    EXPECT_EQ(t.leituras, 5); // the undone entry does not count
    EXPECT_EQ(t.contadores, 2);
    EXPECT_EQ(t.comDiferenca, 2);
    EXPECT_DOUBLE_EQ(t.valorSobra, 5.1);
    EXPECT_DOUBLE_EQ(t.valorFalta, -16);
    EXPECT_EQ(t.movimentados, 1);
    EXPECT_EQ(t.desconhecidos, 1);

    // The same figures as the report's rows give, one by one.
    const auto quadro = ContagemStore(*connection).quadro(0, false);
    std::int64_t comDiferenca = 0, movimentados = 0;
    double sobra = 0, falta = 0;
    for (const auto& p : quadro.contados) {
        comDiferenca += p.diferenca() != 0;
        movimentados += p.movimentado;
        (p.valorDiferenca() > 0 ? sobra : falta) += p.valorDiferenca();
    }
    EXPECT_EQ(static_cast<std::int64_t>(quadro.contados.size()), t.produtosContados);
    EXPECT_EQ(quadro.leituras, t.leituras);
    EXPECT_EQ(comDiferenca, t.comDiferenca);
    EXPECT_EQ(movimentados, t.movimentados);
    EXPECT_DOUBLE_EQ(sobra, t.valorSobra);
    EXPECT_DOUBLE_EQ(falta, t.valorFalta);
}

TEST_P(ContagemPainelTest, FiltersShowTheRowsAsked) {
    tallyra::events::LeitorPainel leitor(db->params());
    ContagemModel model;
    model.setLinhas(leitor.ler(0, true).linhas);
    using M = ContagemModel::Mostrar;
    const struct {
        M mostrar;
        const char* local;
        const char* contador;
        const char* expected;
    } cases[] = {
        {M::Todos, "", "", "15 16 17 18"},     {M::Contados, "", "", "15 17 18"},
        {M::Diferencas, "", "", "15 17"},      {M::NaoContados, "", "", "16"},
        {M::Movimentados, "", "", "17"},       {M::Todos, "Depósito", "", "15"},
        {M::Todos, "Corredor 3", "", "15 17"}, {M::Todos, "", "ana", "15 17"},
        {M::Contados, "", "bia", "15 18"},     {M::Diferencas, "", "bia", "15"},
        {M::NaoContados, "", "ana", ""},
    };
    for (const auto& c : cases) {
        model.setFiltro({c.mostrar, QString::fromUtf8(c.local), QString::fromUtf8(c.contador)});
        EXPECT_EQ(codes(model).join(QLatin1Char(' ')), QString::fromLatin1(c.expected))
            << static_cast<int>(c.mostrar) << " " << c.local << " " << c.contador;
    }
    EXPECT_EQ(model.locais(),
              (QStringList{QStringLiteral("Corredor 3"), QString::fromUtf8("Depósito")}));
    EXPECT_EQ(model.contadores(), (QStringList{QStringLiteral("ana"), QStringLiteral("bia")}));
}

TEST_P(ContagemPainelTest, ANewEntryRepaintsOnlyItsRow) {
    tallyra::events::LeitorPainel leitor(db->params());
    ContagemModel model;
    model.setLinhas(leitor.ler(0, true).linhas);
    const std::string before = leitor.marca(1);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    enter(17, "", 1, "Corredor 4", "bia", 8);
    EXPECT_NE(leitor.marca(1), before);
    model.setLinhas(leitor.ler(0, false).linhas);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 2);
    EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 2);
    EXPECT_EQ(rowText(model.linha(2)),
              QString::fromUtf8("17|FEIJÃO 50% OFF|1,5|3,5|2|5,10|10,20|ana (2,5), bia (1)|"
                                "Corredor 3, Corredor 4|Sim"));

    // Under "only differences" a product whose count now matches leaves the list.
    model.setFiltro({ContagemModel::Mostrar::Diferencas, {}, {}});
    EXPECT_EQ(codes(model).join(QLatin1Char(' ')), QStringLiteral("15 17"));
    enter(15, "", 2, "Depósito", "bia", 9);
    model.setLinhas(leitor.ler(0, false).linhas);
    EXPECT_EQ(codes(model).join(QLatin1Char(' ')), QStringLiteral("17"));
}

// The reader keeps the counted products and adds the figures up itself, reading again only
// what changed: after each change, whichever way the reader learnt of it (a page's refresh of
// what changed, or a plain read), its figures are those the database adds up.
TEST_P(ContagemPainelTest, TheKeptFiguresFollowEveryChangeAsTheDatabaseAddsThemUp) {
    using tallyra::events::TotaisContagem;
    auto booking = [this](std::int64_t codigo, double depois, int id) {
        tallyra::db::Transaction tx(*connection);
        tallyra::db::Query q(*connection, tx);
        q.addLine("UPDATE PRODUTO SET QTD_ATUAL = :Q WHERE CODIGO = :C");
        q.setDouble("Q", depois);
        q.setInteger("C", codigo);
        q.execute();
        tallyra::events::JournalEntry e;
        e.user = "bia";
        e.client = "10.0.0.6";
        e.codigo = std::to_string(codigo);
        e.tipo = "ENTRADA";
        e.valor = 1;
        e.depois = depois;
        e.idOperacao = uuid(id);
        tallyra::events::journal::record(*connection, tx, e);
        tx.commit();
    };
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a new counter counts a new product",
         [&] {
             enter(16, "", 5, "Vitrine", "carla", 10);
         }},
        {"a counted product counted again",
         [&] {
             enter(15, "", 1.25, "Depósito", "ana", 11);
         }},
        {"a booking moves a counted stock",
         [&] {
             booking(15, 11, 12);
         }},
        {"every entry of a product undone",
         [&] {
             ContagemStore(*connection).desfazer(uuid(10), "carla");
         }},
        {"an unknown barcode",
         [&] {
             enter(std::nullopt, "12345", 2, "", "bia", 13);
         }},
        {"the count applied",
         [&] {
             ContagemStore(*connection).aplicar(1, false, "maria", "x");
         }},
    };
    auto same = [](const TotaisContagem& kept, const TotaisContagem& database) {
        EXPECT_EQ(kept.produtosContados, database.produtosContados);
        EXPECT_EQ(kept.produtosCatalogo, database.produtosCatalogo);
        EXPECT_EQ(kept.leituras, database.leituras);
        EXPECT_EQ(kept.contadores, database.contadores);
        EXPECT_EQ(kept.comDiferenca, database.comDiferenca);
        EXPECT_EQ(kept.movimentados, database.movimentados);
        EXPECT_EQ(kept.desconhecidos, database.desconhecidos);
        EXPECT_NEAR(kept.valorSobra, database.valorSobra, 1e-9);
        EXPECT_NEAR(kept.valorFalta, database.valorFalta, 1e-9);
    };
    // Two managers' views: one refreshes what changed as the console's page does, the other
    // only reads the figures.
    tallyra::events::LeitorPainel refreshed(db->params()), plain(db->params());
    tallyra::events::MarcaContagem marca = refreshed.marcaDe(1);
    same(refreshed.totais(1).second, ContagemStore(*connection).totais(1).second);
    same(plain.totais(1).second, ContagemStore(*connection).totais(1).second);
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        marca = refreshed.mudancas(1, marca).marca;
        const TotaisContagem database = ContagemStore(*connection).totais(1).second;
        same(refreshed.totais(1).second, database);
        same(plain.totais(1).second, database);
    }
}

TEST_P(ContagemPainelTest, TheApplyConfirmationTellsWhatChanges) {
    tallyra::events::LeitorPainel leitor(db->params());
    const auto painel = leitor.ler(0, true);
    const auto resumo = tallyra::events::resumoAplicacao(painel.linhas);
    EXPECT_EQ(resumo.alterados, 2);
    EXPECT_DOUBLE_EQ(resumo.valorSobra, 5.1);
    EXPECT_DOUBLE_EQ(resumo.valorFalta, -16);
    EXPECT_EQ(resumo.naoContadosComEstoque, 1); // 16 holds -2

    DlgAplicarContagem dialog(painel.sessao, resumo, painel.totais.movimentados);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QString texto = dialog.findChild<QLabel*>(QStringLiteral("lbl_resumo"))->text();
    for (const char* part :
         {"Produtos com o estoque alterado: 2", "para cima (sobra): 5,10",
          "para baixo (falta): 16,00", "Atenção: 1 produto teve o estoque movimentado"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(part)))
            << part << " in " << texto.toStdString();
    auto* zerar = dialog.findChild<QCheckBox*>(QStringLiteral("chk_zerar"));
    ASSERT_NE(zerar, nullptr);
    EXPECT_EQ(zerar->text(), QString::fromUtf8("Zerar o estoque dos 1 produtos não contados"));
    EXPECT_FALSE(dialog.zerarNaoContados()); // kept unless chosen
    QTest::mouseClick(zerar, Qt::LeftButton);
    EXPECT_TRUE(dialog.zerarNaoContados());
}

INSTANTIATE_TEST_SUITE_P(Backends, ContagemPainelTest,
                         ::testing::ValuesIn(tallyra::testing::allBackends()),
                         [](const auto& info) {
                             return std::string(tallyra::testing::backendName(info.param));
                         });

// ---- the PDF report ----

std::vector<LinhaContagem> differences(int count) {
    std::vector<LinhaContagem> rows;
    for (int i = 1; i <= count; ++i) {
        LinhaContagem l;
        l.codigo = i;
        l.descricao =
            "PRODUTO " + std::to_string(i) + " COM UMA DESCRIÇÃO BEM COMPRIDA PARA CORTAR";
        l.esperado = 10;
        l.contado = 10 + (i % 2 ? i : -i);
        l.precoCusto = 1.5;
        l.contada = true;
        rows.push_back(l);
    }
    return rows;
}

int pdfPages(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string bytes = file.readAll().toStdString();
    EXPECT_EQ(bytes.rfind("%PDF-1.", 0), 0u);
    EXPECT_NE(bytes.find("%%EOF"), std::string::npos);
    const std::regex page("/Type\\s*/Page[^s]");
    return static_cast<int>(
        std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), {}));
}

TEST(RelatorioContagemPdf, PagesFollowTheNumberOfDifferences) {
    QTemporaryDir dir;
    tallyra::events::ContagemSessao sessao;
    sessao.id = 3;
    sessao.nome = "Balanço de dezembro";
    sessao.situacao = "ABERTA";
    sessao.abertaEm = "17/12/2026 08:00:00";
    sessao.abertaPor = "maria";
    tallyra::events::TotaisContagem totais;
    // Rows fitting one page with the signature; a full first page (the signature goes on a
    // second); three pages.
    for (const auto& [rows, pages] : {std::pair{0, 1}, {30, 1}, {41, 2}, {100, 3}}) {
        const QString path = dir.filePath(QStringLiteral("r%1.pdf").arg(rows));
        EXPECT_EQ(escreverRelatorioPdf(path, sessao, totais, differences(rows)), pages) << rows;
        EXPECT_EQ(pdfPages(path), pages) << rows;
    }
    // Products without a difference and products never counted are not listed.
    auto rows = differences(2);
    rows.push_back(rows[0]);
    rows.back().codigo = 50;
    rows.back().contado = rows.back().esperado;
    rows.push_back(rows[0]);
    rows.back().codigo = 51;
    rows.back().contada = false;
    EXPECT_EQ(diferencasDoRelatorio(rows).size(), 2u);

    // The unknown codes are listed themselves after the table, a line each, on the pages they
    // need: 30 rows and the signature fit one page; 40 codes more do not.
    std::vector<tallyra::events::CodigoDesconhecido> desconhecidos(40);
    for (std::size_t i = 0; i < desconhecidos.size(); ++i) {
        desconhecidos[i].codigo = "78900000" + std::to_string(10000 + i);
        desconhecidos[i].codBarra = true;
        desconhecidos[i].qtde = 2;
        desconhecidos[i].porUsuario = {{"ana", 1.5}, {"bia", 0.5}};
        desconhecidos[i].locais = {"Corredor 3"};
    }
    const QString path = dir.filePath(QStringLiteral("desconhecidos.pdf"));
    const int pages = escreverRelatorioPdf(path, sessao, totais, differences(30), desconhecidos);
    EXPECT_GE(pages, 2);
    EXPECT_EQ(pdfPages(path), pages);
    const QStringList linhas = linhasDesconhecidos(desconhecidos);
    ASSERT_EQ(linhas.size(), 41);
    EXPECT_TRUE(linhas[0].startsWith(QString::fromUtf8("Códigos não cadastrados (40)")));
    EXPECT_EQ(linhas[1], QString::fromUtf8("7890000010000 (código de barras) · quantidade 2 · "
                                           "ana (1,5), bia (0,5) · Corredor 3"));
    EXPECT_TRUE(linhasDesconhecidos({}).isEmpty());
}

TEST(RelatorioContagemPdf, TheLargestValueAtCostComesFirst) {
    std::vector<LinhaContagem> rows(4);
    const double contados[] = {12, 7, 10.5, 30};
    const double custos[] = {1, 10, 100, 0};
    for (int i = 0; i < 4; ++i) {
        rows[i].codigo = i + 1;
        rows[i].esperado = 10;
        rows[i].contado = contados[i];
        rows[i].precoCusto = custos[i];
        rows[i].contada = true;
    }
    // Values: +2, -30, +50, 0 (no cost: by quantity, after the valued ones).
    QStringList order;
    for (const auto& l : diferencasDoRelatorio(rows))
        order << QString::number(l.codigo);
    EXPECT_EQ(order.join(QLatin1Char(' ')), QStringLiteral("3 2 1 4"));
}

// What the report says is made with the count, without Qt, so a page without the window prints
// the same document; its figures read as the window writes them.
TEST(RelatorioContagemPdf, TheReportsContentsAreMadeWithTheCountAsTheWindowWritesFigures) {
    for (const double v : {0.0, -0.0, 2.5, 12.0, 1234.75, -28.0, 0.1 + 0.2, 1000000.5, -74437.375,
                           1e-7, 99999999.999, 13.5})
        for (const double x : {v, -v}) {
            EXPECT_EQ(QString::fromStdString(tallyra::events::quantidadeBr(x)), quantidadeBr(x))
                << x;
            EXPECT_EQ(QString::fromStdString(tallyra::events::valorBr(x)), valorBr(x)) << x;
        }
    for (const long long n : {0LL, 7LL, 999LL, 1000LL, 2000LL, -12345LL, 1234567LL})
        EXPECT_EQ(QString::fromStdString(tallyra::events::inteiroBr(n)),
                  localeBrasileiro().toString(n))
            << n;

    tallyra::events::ContagemSessao sessao;
    sessao.id = 3;
    sessao.nome = "Balanço de dezembro";
    sessao.situacao = "APLICADA";
    sessao.abertaEm = "17/12/2026 08:00:00";
    sessao.abertaPor = "maria";
    sessao.encerradaEm = "18/12/2026 18:30:00";
    sessao.encerradaPor = "joana";
    tallyra::events::TotaisContagem totais;
    totais.produtosContados = 1500;
    totais.produtosCatalogo = 2000;
    totais.comDiferenca = 3;
    totais.valorSobra = 1234.5;
    totais.valorFalta = -28;
    const auto rows = differences(3);
    const tallyra::events::RelatorioContagem r =
        tallyra::events::relatorioContagem(sessao, totais, rows);
    EXPECT_EQ(r.sessao[0], "Contagem 3: Balanço de dezembro");
    EXPECT_EQ(r.sessao[3], "Situação: aplicada em 18/12/2026 18:30:00 por joana");
    EXPECT_EQ(r.sessao[5], "Produtos contados: 1.500 de 2.000 (0 leituras, 0 contadores)");
    EXPECT_EQ(r.sessao[7],
              "Valor das diferenças a custo: sobra 1.234,50, falta 28,00, total 1.206,50");
    EXPECT_EQ(r.tituloTabela, "Diferenças, maior valor a custo primeiro");
    ASSERT_EQ(r.colunas.size(), 8u);
    ASSERT_EQ(r.celulas.size(), 3u);
    // Product 3 (+3 at 1,50) before 1 (+1) and 2 (-2 but 3,00): the largest value first.
    const std::vector<std::string> first = {"3", rows[2].descricao, "10", "13", "3", "1,50", "4,50",
                                            ""};
    EXPECT_EQ(r.celulas[0], first);
    EXPECT_EQ(r.celulas[1][0], "2");
    EXPECT_EQ(r.celulas[1][4], "-2");
    EXPECT_TRUE(r.desconhecidos.empty());
    EXPECT_EQ(tallyra::events::relatorioContagem(sessao, totais, {}).tituloTabela,
              "Nenhuma diferença: os produtos contados conferem com o estoque esperado.");
}

// ---- the window over the real service ----

constexpr const char* kGerenteJanela = "gerente-da-loja";

class FrmContagemTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        TALLYRA_REQUIRE_BACKEND(GetParam());
        ASSERT_TRUE(m_dir.isValid());
        db = std::make_unique<TestDatabase>(
            GetParam(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fillCatalogue(*db);
        std::string ini = "[Banco de Dados]\n";
        for (const auto& [name, value] : db->params().items())
            ini += name + "=" + value + "\n";
        ini +=
            "[Usuarios]\nana=" + tallyra::service::PasswordHash::make("senha da ana", 1000) + "\n";
        const auto file = std::filesystem::path(m_dir.path().toStdString()) / "ServerTallyra.ini";
        std::ofstream(file, std::ios::binary) << ini;
        setup = std::make_unique<ServerSetup>(SetupOptions{file, "127.0.0.1", 0, 0});
        ASSERT_EQ(setup->CarregarConfig(), "OK");
        setup->setActive(true);
        port = setup->boundPort();
        ASSERT_NE(port, 0);
    }

    void TearDown() override {
        setup.reset();
        db.reset();
    }

    void count(const char* codigo, const char* qtde, const char* local, int id) const {
        httplib::Client c("127.0.0.1", port);
        c.set_basic_auth("ana", "senha da ana");
        auto res = c.Post("/RegistrarContagem", httplib::Params{{"CODIGO", codigo},
                                                                {"QTDE", qtde},
                                                                {"LOCAL", local},
                                                                {"ID_OPERACAO", uuid(id)}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << res->body;
    }

    double stockOf(int code) const {
        tallyra::db::Connection c(db->params());
        tallyra::db::Query q(c);
        q.addLine("SELECT QTD_ATUAL FROM PRODUTO WHERE CODIGO = :C");
        q.setInteger("C", code);
        q.open();
        EXPECT_TRUE(q.next());
        return q.value(0).number;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ServerSetup> setup;
    int port = 0;
};

TEST_P(FrmContagemTest, FollowsTheCountAndAppliesIt) {
    // Whatever the machine's locale, the numbers are written as a Brazilian reads them.
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    const auto sessao = setup->contagem().abrir("Balanço de dezembro", false, kGerenteJanela);
    count("15", "4", "Corredor 3", 1);

    FrmContagem frm(setup->contagem(), setup->databaseParams(), QString::fromUtf8(kGerenteJanela),
                    sessao.id);
    QSignalSpy loaded(&frm, &FrmContagem::carregado);
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    ASSERT_TRUE(loaded.wait(10000));
    auto* progress = frm.findChild<QProgressBar*>(QStringLiteral("pb_progresso"));
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->text(), QStringLiteral("1 de 4 produtos contados (25,0%)"));
    ASSERT_EQ(frm.model()->rowCount(), 4);
    // Words for the columns, and the shortfall as an amount after its word ("falta 48,00").
    QStringList cabecalhos;
    for (int c = 0; c < frm.model()->columnCount(); ++c)
        cabecalhos << frm.model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(cabecalhos.join(QLatin1Char('|')),
              QString::fromUtf8("Código|Descrição|Esperado|Contado|Diferença|Custo|Valor da "
                                "diferença|Contado por|Locais|Movimentado"));
    const QString totais = frm.findChild<QLabel*>(QStringLiteral("lbl_totais"))->text();
    EXPECT_TRUE(totais.contains(QString::fromUtf8("sobra 0,00 · falta 48,00 ·")))
        << totais.toStdString();
    // Descriptions take the width the window has beyond the numbers' columns.
    auto* tabela = frm.findChild<QTableView*>(QStringLiteral("grd_contagem"));
    frm.resize(1600, 760);
    QTest::qWait(50);
    EXPECT_GT(tabela->columnWidth(ContagemModel::Descricao), 300);
    EXPECT_LT(tabela->columnWidth(ContagemModel::Movimentado), 150);

    // An entry from a handheld shows up by itself, in its row.
    count("000017", "2,5", "Corredor 3", 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm.model()->linha(2).contada; }, 60000));
    EXPECT_EQ(progress->text(), QStringLiteral("2 de 4 produtos contados (50,0%)"));
    auto* mostrar = frm.findChild<QComboBox*>(QStringLiteral("cbxMostrar"));
    mostrar->setCurrentIndex(mostrar->findText(QString::fromUtf8("Só diferenças")));
    EXPECT_EQ(codes(*frm.model()).join(QLatin1Char(' ')), QStringLiteral("15 17"));
    auto* local = frm.findChild<QComboBox*>(QStringLiteral("cbxLocal"));
    EXPECT_EQ(local->count(), 2); // "(todos)" and Corredor 3

    // The CSV and the PDF of the count.
    QSignalSpy exported(&frm, &FrmContagem::exportado);
    frm.exportarPara(m_dir.filePath(QStringLiteral("contagem.csv")));
    ASSERT_TRUE(exported.wait(10000));
    EXPECT_TRUE(exported[0][0].toBool()) << exported[0][1].toString().toStdString();
    QFile csv(m_dir.filePath(QStringLiteral("contagem.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().startsWith("\xEF\xBB\xBF"
                                         "CODIGO;DESCRICAO;ESPERADO;CONTADO;"));
    QSignalSpy reported(&frm, &FrmContagem::pdfGerado);
    frm.gerarPdf(m_dir.filePath(QStringLiteral("contagem.pdf")));
    ASSERT_TRUE(reported.wait(10000));
    EXPECT_TRUE(reported[0][0].toBool()) << reported[0][1].toString().toStdString();
    EXPECT_EQ(pdfPages(m_dir.filePath(QStringLiteral("contagem.pdf"))), 1);

    // Ana's handheld has not been heard from since her latest entry (it may hold more, made
    // without network): the apply names her and asks, "Voltar" the default; back, nothing is
    // applied.
    QString perguntado;
    bool voltarPadrao = false;
    QString botaoAplicar;
    QObject::connect(&frm, &FrmContagem::confirmacaoAberta, &frm, [&](QDialog* dialogo) {
        if (auto* aviso = dialogo->findChild<QLabel*>(QStringLiteral("lbl_semNoticias")))
            perguntado = aviso->text();
        voltarPadrao = dialogo->findChild<QPushButton*>(QStringLiteral("btn_voltar"))->isDefault();
        botaoAplicar = dialogo->findChild<QPushButton*>(QStringLiteral("btn_aplicar"))->text();
        QTimer::singleShot(0, dialogo, &QDialog::reject);
    });
    QSignalSpy asked(&frm, &FrmContagem::confirmacaoAberta);
    const double antes = stockOf(15);
    QTest::mouseClick(frm.findChild<QPushButton*>(QStringLiteral("btn_aplicar")), Qt::LeftButton);
    ASSERT_TRUE(asked.wait(10000));
    EXPECT_TRUE(perguntado.startsWith(QString::fromUtf8(
        "Coletores sem notícias desde a última leitura: ana (última leitura recebida em ")))
        << perguntado.toStdString();
    EXPECT_TRUE(voltarPadrao);
    EXPECT_EQ(botaoAplicar, QStringLiteral("Aplicar assim mesmo"));
    EXPECT_DOUBLE_EQ(stockOf(15), antes);

    // The apply, as the person running the window.
    const auto resumo = frm.resumoAplicacao();
    EXPECT_EQ(resumo.alterados, 2);
    QSignalSpy applied(&frm, &FrmContagem::aplicado);
    frm.aplicarConfirmado(false);
    ASSERT_TRUE(applied.wait(30000));
    EXPECT_TRUE(applied[0][0].toBool()) << applied[0][1].toString().toStdString();
    EXPECT_EQ(applied[0][1].toString(),
              QString::fromUtf8("Contagem aplicada: 2 produtos alterados, 0 confirmados, 0 "
                                "zerados; a custo, sobra 5,10 e falta 48,00."));
    EXPECT_DOUBLE_EQ(stockOf(15), 4);
    EXPECT_DOUBLE_EQ(stockOf(17), 2.5);
    EXPECT_DOUBLE_EQ(stockOf(16), -2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !frm.findChild<QPushButton*>(QStringLiteral("btn_aplicar"))->isEnabled(); },
        8000));

    // Movimentações: the count's rows with their product and where they came from.
    TFrmMovimentacoes movimentos;
    movimentos.setEntries(setup->latestJournal(TFrmMovimentacoes::kMaxRows));
    auto* grid = movimentos.findChild<QTableWidget*>(QStringLiteral("grd_movimentos"));
    ASSERT_EQ(grid->rowCount(), 2);
    auto row = [&](int r) {
        QStringList cells;
        for (int c = 1; c < grid->columnCount(); ++c)
            cells << grid->item(r, c)->text();
        return cells.join(QLatin1Char('|'));
    };
    EXPECT_EQ(row(0), QString::fromUtf8("gerente-da-loja|janela do servidor|000017|FEIJÃO 50% "
                                        "OFF|CONTAGEM|1|1,5|2,5"));
    EXPECT_EQ(row(1), QString::fromUtf8("gerente-da-loja|janela do servidor|000015|CAFÉ, "
                                        "500G|CONTAGEM|-6|10|4"));
    QLocale::setDefault(previous);
}

// While entries arrive the product in focus stays in focus, also when the filter's rows move
// under it; the apply shows its progress, and a refusal is told, not swallowed.
TEST_P(FrmContagemTest, KeepsTheRowInFocusShowsTheApplyAndTellsRefusals) {
    const auto sessao = setup->contagem().abrir("Balanço", false, kGerenteJanela);
    count("15", "4", "Corredor 3", 1);
    count("18", "1", "Corredor 3", 2);
    FrmContagem frm(setup->contagem(), setup->databaseParams(), QString::fromUtf8(kGerenteJanela),
                    sessao.id);
    QSignalSpy loaded(&frm, &FrmContagem::carregado);
    frm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
    ASSERT_TRUE(loaded.wait(10000));
    auto* mostrar = frm.findChild<QComboBox*>(QStringLiteral("cbxMostrar"));
    mostrar->setCurrentIndex(mostrar->findText(QStringLiteral("Contados")));
    ASSERT_EQ(codes(*frm.model()).join(QLatin1Char(' ')), QStringLiteral("15 18"));
    auto* grid = frm.findChild<QTableView*>(QStringLiteral("grd_contagem"));
    grid->setCurrentIndex(frm.model()->index(1, 1));

    count("17", "1", "Corredor 3", 3); // lands between 15 and 18
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm.model()->rowCount() == 3; }, 60000));
    ASSERT_TRUE(grid->currentIndex().isValid());
    EXPECT_EQ(frm.model()->linha(grid->currentIndex().row()).codigo, 18);
    EXPECT_EQ(grid->currentIndex().column(), 1);

    QSignalSpy applied(&frm, &FrmContagem::aplicado);
    frm.aplicarConfirmado(false);
    auto* progress = frm.findChild<QProgressDialog*>(QStringLiteral("dlg_aplicando"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(frm.findChild<QPushButton*>(QStringLiteral("btn_cancelar"))->isEnabled());
    ASSERT_TRUE(applied.wait(30000));
    EXPECT_TRUE(applied[0][0].toBool()) << applied[0][1].toString().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !progress->isVisible(); }, 60000) ||
                frm.findChild<QProgressDialog*>(QStringLiteral("dlg_aplicando")) == nullptr);

    // Applied already (by another manager's hand, say): the second apply is refused and says so.
    frm.aplicarConfirmado(false);
    ASSERT_TRUE(applied.wait(30000));
    EXPECT_FALSE(applied[1][0].toBool());
    EXPECT_EQ(applied[1][1].toString(),
              QString::fromUtf8("A contagem %1 já foi aplicada.").arg(sessao.id));
    EXPECT_DOUBLE_EQ(stockOf(18), 1);
}

// "Contagem" in the main window: with no session open it asks for one (name, blind) and opens
// it as the person running the program; pressed again it brings the same view forward.
TEST_P(FrmContagemTest, TheMainWindowOpensACountAsItsUser) {
    TFrmPrincipal window(*setup);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The dialog runs a loop of its own: it is answered from a timer inside that loop.
    bool answered = false;
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<DlgAbrirContagem*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        auto* abrir = dialog->findChild<QPushButton*>(QStringLiteral("btn_abrir"));
        EXPECT_FALSE(abrir->isEnabled()); // a session needs a name
        // Typed as a paste: the test's key events carry ASCII only.
        dialog->findChild<QLineEdit*>(QStringLiteral("edt_nome"))
            ->insert(QString::fromUtf8("Inventário anual"));
        QTest::mouseClick(dialog->findChild<QCheckBox*>(QStringLiteral("chk_cega")),
                          Qt::LeftButton);
        QTest::mouseClick(abrir, Qt::LeftButton);
        answered = true;
    });
    answer.start();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btn_contagem")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.contagemAberta() != nullptr; }, 60000));
    EXPECT_TRUE(answered);
    FrmContagem* view = window.contagemAberta();
    EXPECT_TRUE(view->isVisible());
    const auto aberta = setup->contagem().aberta();
    ASSERT_TRUE(aberta.has_value());
    EXPECT_EQ(aberta->nome, "Inventário anual");
    EXPECT_TRUE(aberta->cega);
    EXPECT_EQ(aberta->abertaPor, usuarioDoSistema().toStdString());

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btn_contagem")),
                      Qt::LeftButton);
    EXPECT_EQ(window.contagemAberta(), view);
    EXPECT_EQ(window.findChildren<FrmContagem*>().size(), 1);

    // "Cancelar contagem" asks first, with the focus on the button that keeps the count: Enter
    // does not cancel it.
    QString focused;
    QTimer confirm;
    confirm.setInterval(50);
    QObject::connect(&confirm, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        confirm.stop();
        if (auto* button = qobject_cast<QPushButton*>(box->focusWidget()))
            focused = button->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    confirm.start();
    auto* cancelar = view->findChild<QPushButton*>(QStringLiteral("btn_cancelar"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelar->isEnabled(); }, 10000));
    QTest::mouseClick(cancelar, Qt::LeftButton);
    EXPECT_EQ(focused, QStringLiteral("Voltar"));
    ASSERT_TRUE(setup->contagem().aberta().has_value());

    // Once the count is applied, "Contagem" opens the next one without closing the window.
    QSignalSpy applied(view, &FrmContagem::aplicado);
    view->aplicarConfirmado(false);
    ASSERT_TRUE(applied.wait(30000));
    ASSERT_TRUE(applied[0][0].toBool()) << applied[0][1].toString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->encerrada(); }, 10000));
    if (auto* aviso = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        aviso->close();
    answered = false;
    QObject::disconnect(&answer, nullptr, nullptr, nullptr);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<DlgAbrirContagem*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        dialog->findChild<QLineEdit*>(QStringLiteral("edt_nome"))
            ->insert(QString::fromUtf8("Recontagem"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btn_abrir")),
                          Qt::LeftButton);
        answered = true;
    });
    answer.start();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btn_contagem")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window.contagemAberta() != nullptr && window.contagemAberta() != view &&
                   window.contagemAberta()->sessao().nome == "Recontagem";
        },
        10000));
    EXPECT_TRUE(answered);
    EXPECT_EQ(setup->contagem().aberta()->nome, "Recontagem");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window.findChildren<FrmContagem*>().size() == 1; }, 5000));
    window.close();
}

INSTANTIATE_TEST_SUITE_P(Backends, FrmContagemTest,
                         ::testing::ValuesIn(tallyra::testing::allBackends()),
                         [](const auto& info) {
                             return std::string(tallyra::testing::backendName(info.param));
                         });

// Prices keep their cents and quantities their fractions, whatever the machine's locale.
TEST(FrmMovimentacoes, NumbersAsABrazilianReadsThem) {
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    tallyra::events::JournalEntry price{
        "ana", "192.168.0.20",        "000015",    "PRECO", 13.5, 12.0, 13.5,
        "",    "17/12/2026 08:00:00", "CAFÉ, 500G"};
    tallyra::events::JournalEntry quantity{
        "bia", "192.168.0.21",        "000017", "SAIDA", 2.5, 1234.5, 1232,
        "",    "17/12/2026 08:01:00", "FEIJÃO"};
    tallyra::events::JournalEntry unknown{"bia",        "192.168.0.21", "000099", "ENTRADA", 1,
                                          std::nullopt, std::nullopt,   "",       "",        ""};
    TFrmMovimentacoes view;
    view.setEntries({price, quantity, unknown});
    auto* grid = view.findChild<QTableWidget*>(QStringLiteral("grd_movimentos"));
    QStringList rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << grid->item(r, c)->text();
        rows << cells.join(QLatin1Char('|'));
    }
    EXPECT_EQ(rows, (QStringList{
                        QString::fromUtf8("17/12/2026 08:00:00|ana|192.168.0.20|000015|CAFÉ, "
                                          "500G|Preço|13,50|12,00|13,50"),
                        QString::fromUtf8("17/12/2026 08:01:00|bia|192.168.0.21|000017|FEIJÃO|"
                                          "SAIDA|2,5|1.234,5|1.232"),
                        QString::fromUtf8("|bia|192.168.0.21|000099||ENTRADA|1|-|-"),
                    }));
    QLocale::setDefault(previous);
}

} // namespace
} // namespace tallyra::app
