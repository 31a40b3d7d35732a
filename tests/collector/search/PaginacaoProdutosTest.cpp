// The search list's paging driven without a screen: a model and the answers of the server.
#include "collector/search/PaginacaoProdutos.h"
#include "collector/search/TProdutoListModel.h"

#include <gtest/gtest.h>

namespace tallyra::collector {
namespace {

// An answer that succeeded, with one product per code. With no codes it is still ok, and such an
// empty page is what ends the list.
PaginaProdutos pagina(std::initializer_list<int> codigos) {
    PaginaProdutos p;
    p.ok = true;
    for (int codigo : codigos)
        p.produtos.push_back({codigo, QStringLiteral("P%1").arg(codigo), 1, {}, 1, 1});
    return p;
}

// An answer that never came: semConexao tells it from a refusal, which in these tests sets erro
// alone.
PaginaProdutos semServidor() {
    PaginaProdutos p;
    p.erro = QStringLiteral("sem conexão");
    p.semConexao = true;
    return p;
}

TEST(PaginacaoProdutos, PagesComeInOrderOneAtATimeUntilAnEmptyOne) {
    TProdutoListModel linhas;
    PaginacaoProdutos paginacao(linhas);
    ASSERT_EQ(paginacao.pedir(true), 1);
    EXPECT_EQ(paginacao.pedir(false), std::nullopt) << "one page on its way at a time";
    EXPECT_FALSE(paginacao.proximaDevida(true));
    auto chegada = paginacao.chegou(1, pagina({1, 2, 3}));
    EXPECT_TRUE(chegada.sucesso);
    EXPECT_TRUE(chegada.servidorRespondeu);
    // semProdutos is optional; an empty one would not equal false, so this also checks that it was
    // answered.
    EXPECT_EQ(chegada.semProdutos, false);
    EXPECT_FALSE(chegada.mensagem);
    EXPECT_FALSE(paginacao.proximaDevida(false)) << "the end of the list is not in view";
    EXPECT_TRUE(paginacao.proximaDevida(true));
    ASSERT_EQ(paginacao.pedir(false), 2);
    EXPECT_TRUE(paginacao.chegou(2, pagina({})).sucesso);
    EXPECT_TRUE(paginacao.fimDaLista());
    EXPECT_FALSE(paginacao.proximaDevida(true));
    EXPECT_EQ(linhas.count(), 3);
    ASSERT_EQ(paginacao.pedir(true), 1) << "a new search starts over";
    // The rows go when the new search is asked for, not when its answer arrives.
    EXPECT_EQ(linhas.count(), 0);
    EXPECT_TRUE(paginacao.chegou(1, pagina({})).semProdutos.value());
}

TEST(PaginacaoProdutos, AFailedPageIsOfferedAgainAndItsRowsComeOnce) {
    TProdutoListModel linhas;
    PaginacaoProdutos paginacao(linhas);
    paginacao.pedir(true);
    paginacao.chegou(1, pagina({1, 2}));
    paginacao.pedir(false);
    PaginaProdutos quebrada = pagina({3});
    // The page stays ok and keeps product 3: the server answered, but a later record could not be
    // read.
    quebrada.erroLeitura = QStringLiteral("Produto ilegível");
    const auto chegada = paginacao.chegou(2, quebrada);
    EXPECT_FALSE(chegada.sucesso);
    EXPECT_EQ(chegada.mensagem, QStringLiteral("Erro na carga dos produtos: Produto ilegível"));
    EXPECT_TRUE(paginacao.falhou());
    EXPECT_TRUE(linhas.hasRetryRow());
    // Two rows of page 1 and one of the broken page; the retry row is not counted.
    EXPECT_EQ(linhas.count(), 3) << "the rows read so far stay";
    EXPECT_FALSE(paginacao.proximaDevida(true)) << "nothing retries by itself";

    ASSERT_EQ(paginacao.pedir(false), 2) << "the retry asks the same page";
    EXPECT_EQ(linhas.count(), 2) << "its rows come again with it";
    EXPECT_FALSE(linhas.hasRetryRow());
    paginacao.chegou(2, pagina({3, 4}));
    // Two rows kept and two from the repeated page. Had the retry left product 3 in place, there
    // would be five.
    EXPECT_EQ(linhas.count(), 4);

    paginacao.pedir(false);
    PaginaProdutos recusada;
    // ok is left unset, so this is a refused request; its message has an extra part that a reading
    // error does not get.
    recusada.erro = QStringLiteral("500");
    EXPECT_EQ(paginacao.chegou(3, recusada).mensagem,
              QStringLiteral("Erro na carga dos produtos: Erro ao listar produto: 500"));
}

TEST(PaginacaoProdutos, WithoutAServerTheListKeepsWhatItShowed) {
    TProdutoListModel linhas;
    PaginacaoProdutos paginacao(linhas);
    paginacao.setManterSemConexao(true);
    paginacao.pedir(true);
    paginacao.chegou(1, pagina({1, 2}));
    paginacao.pedir(true); // a new search, and no server answers
    // The list is cleared as for any new search, so the rows found after the failed answer have
    // been put back by chegou.
    EXPECT_EQ(linhas.count(), 0);
    const auto chegada = paginacao.chegou(1, semServidor());
    EXPECT_TRUE(chegada.servidorSemResposta);
    EXPECT_EQ(chegada.mensagem, QStringLiteral("Sem conexão com o servidor"));
    EXPECT_EQ(chegada.semProdutos, false);
    EXPECT_EQ(linhas.count(), 2) << "the rows of the search before";
    EXPECT_TRUE(paginacao.fimDaLista()) << "no page of this search follows them";
    EXPECT_FALSE(linhas.hasRetryRow());
}

TEST(PaginacaoProdutos, AReloadAskedWhileAPageIsOnItsWayRunsWhenItArrives) {
    TProdutoListModel linhas;
    // Needed for the last step: products that already have a row then add none.
    linhas.setUmaLinhaPorProduto(true);
    PaginacaoProdutos paginacao(linhas);
    paginacao.pedir(true);
    // False means the reload has to wait for page 1; the arrival of that page reports it through
    // recomecar.
    EXPECT_FALSE(paginacao.recarregar());
    auto chegada = paginacao.chegou(1, pagina({1, 2}));
    EXPECT_TRUE(chegada.recomecar);
    EXPECT_TRUE(paginacao.recarregar()) << "nothing on its way: at once";
    paginacao.pedir(false);
    // Codes 1 and 2 already have rows, so the list stays at two. The page is not empty, though, so
    // it does not end the list.
    chegada = paginacao.chegou(2, pagina({1, 2})); // the same products under other barcodes
    EXPECT_TRUE(chegada.pedirProxima) << "a page that grew nothing asks the next at once";
    EXPECT_FALSE(chegada.recomecar);
}

} // namespace
} // namespace tallyra::collector
