// The count screen's decisions about the next read without its widgets: the quantity's rules,
// the place, the entry a read makes and its texts on a Brazilian device.
#include "collector/contagem/ModeloContagem.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QUuid>

using namespace tallyra::collector;

namespace {

// gtest builds a new fixture for every test, so each one starts with a fresh modelo. The default
// locale is process-wide, though, so SetUp pins it to pt_BR for the decimal comma and TearDown
// hands the system's back to later suites.
class ModeloContagemTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Fills in only what a scanner knows. Quantity, place and operation id are left for
    // novaLeitura, which is what the tests look at.
    static PedidoContagem barras(const char* codigo) {
        PedidoContagem pedido;
        pedido.tipo = PedidoContagem::Tipo::CodBarra;
        pedido.codigo = QString::fromLatin1(codigo);
        return pedido;
    }

    ModeloContagem modelo;
};

TEST_F(ModeloContagemTest, ATypedQuantityCountsOnceAndSomarUmCountsOneByOne) {
    // With nothing typed the step works on the starting 1: a step of -1 gives 0 and a step of 2
    // gives 3. From 2,5 a step down lands on 2, not on 1,5.
    const struct {
        const char* digitado; // empty: no typing
        int passo;
        const char* mostrado;
    } cases[] = {
        {"", -1, "0"},       {"", 2, "3"},     // a count may be 0
        {"12,5", 0, "12,5"}, {"2,5", -1, "2"}, // a fraction to the next whole number
        {"-3", 0, "1"},      {"abc", 0, "1"},  // never negative, never no number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digitado);
        // All rows share one modelo, so each goes back to 1 before its own typing and step.
        // Otherwise the 3 left by the second row would leak into the third.
        modelo.quantidadeDigitada(QStringLiteral("1"));
        if (*c.digitado)
            modelo.quantidadeDigitada(QString::fromUtf8(c.digitado));
        if (c.passo)
            modelo.passo(c.passo);
        EXPECT_EQ(modelo.textoQuantidade(), QString::fromUtf8(c.mostrado));
    }

    // The typed quantity and the place are set before the read, because novaLeitura copies both
    // into the request it returns.
    modelo.quantidadeDigitada(QStringLiteral("12,5"));
    ASSERT_TRUE(modelo.setLocal(QStringLiteral("  Corredor 3 ")));
    const PedidoContagem primeira = modelo.novaLeitura(barras("7890000000406"));
    // 12.5 has an exact binary form, so comparing the doubles with EXPECT_EQ is sound here.
    EXPECT_EQ(primeira.qtde, 12.5);
    EXPECT_EQ(primeira.local, QStringLiteral("Corredor 3"));
    // QUuid::fromString gives a null id for text that is no UUID, so this checks the form of the
    // id as well as its presence.
    EXPECT_FALSE(QUuid::fromString(primeira.idOperacao).isNull());
    EXPECT_EQ(ModeloContagem::textoLeitura(primeira),
              QStringLiteral("7890000000406 · 12,5 · Corredor 3"));
    // The typed quantity was for that read.
    const PedidoContagem segunda = modelo.novaLeitura(barras("7890000000406"));
    EXPECT_EQ(segunda.qtde, 1);
    // The same barcode read twice must carry two ids, or the two reads could not be told apart as
    // separate operations.
    EXPECT_NE(segunda.idOperacao, primeira.idOperacao);

    modelo.quantidadeDigitada(QStringLiteral("5"));
    // Switching to one by one drops the 5 typed just before: the text shows 1 at once and the next
    // read counts 1.
    modelo.setSomarUm(true);
    EXPECT_EQ(modelo.textoQuantidade(), QStringLiteral("1"));
    EXPECT_EQ(modelo.novaLeitura(barras("789")).qtde, 1);
}

TEST_F(ModeloContagemTest, ThePlaceTheCodeAndTheCountAsThePersonReadsThem) {
    // setLocal answers whether the place changed after trimming. " Depósito" differs from the
    // empty start, "Depósito " trims to the same place and gives false, and an empty text clears
    // it, which is a change again.
    EXPECT_TRUE(modelo.setLocal(QStringLiteral(" Depósito")));
    EXPECT_FALSE(modelo.setLocal(QStringLiteral("Depósito ")));
    EXPECT_TRUE(modelo.setLocal(QString()));

    PedidoContagem porCodigo;
    porCodigo.tipo = PedidoContagem::Tipo::Codigo;
    porCodigo.codigo = QStringLiteral("15");
    const PedidoContagem lida = modelo.novaLeitura(porCodigo);
    // An internal code is padded with zeros to six digits for display, so 15 reads 000015;
    // barcodes are shown as they were read.
    EXPECT_EQ(ModeloContagem::codigoLido(lida), QStringLiteral("000015"));
    // The place was cleared above, so the text ends after the quantity with no dangling separator.
    EXPECT_EQ(ModeloContagem::textoLeitura(lida), QStringLiteral("000015 · 1"));

    SessaoContagem sessao;
    sessao.nome = QStringLiteral("Balanço");
    EXPECT_EQ(ModeloContagem::textoSessao(sessao), QStringLiteral("Balanço"));
    sessao.cega = true;
    EXPECT_EQ(ModeloContagem::textoSessao(sessao), QStringLiteral("Balanço · cega"));
}

} // namespace

// The reply panel line by line, as the person reads it in pt_BR: an open count, a blind one,
// a refusal, a read kept without network.
TEST_F(ModeloContagemTest, TheReplyPanelSaysWhatTheReadDid) {
    // An open count: the total 12.5 is ana's 8 plus bia's 4.5, and the panel is asked for as ana.
    ResultadoContagem aberta;
    aberta.ok = true;
    aberta.codigo = 15;
    aberta.descricao = QStringLiteral("ACHOCOLATADO");
    aberta.meu = 8;
    aberta.contado = 12.5;
    aberta.contadoPor = {{QStringLiteral("ana"), 8}, {QStringLiteral("bia"), 4.5}};
    aberta.jaContadoPor = {{QStringLiteral("bia"), QStringLiteral("Corredor 3")}};
    auto painel = ModeloContagem::painelContado(aberta, QStringLiteral("ana"));
    EXPECT_EQ(painel.produto, QStringLiteral("000015 · ACHOCOLATADO"));
    EXPECT_EQ(painel.contado, QStringLiteral("Contado: 12,5 (ana 8, bia 4,5)"));
    // With the total on show, the person's own figure already stands among the names, so the
    // separate line stays empty although meu is 8.
    EXPECT_TRUE(painel.meu.isEmpty());
    EXPECT_EQ(painel.aviso,
              QStringLiteral("Já contado por bia em Corredor 3: esta contagem será somada"));
    EXPECT_TRUE(painel.erro.isEmpty());

    // The copy keeps the product and ok. Taking away the total, the names and the earlier counts
    // leaves what a blind count may tell: only the person's own 3.
    ResultadoContagem cega = aberta;
    cega.contado.reset();
    cega.contadoPor.clear();
    cega.jaContadoPor.clear();
    cega.meu = 3;
    painel = ModeloContagem::painelContado(cega, QStringLiteral("ana"));
    EXPECT_TRUE(painel.contado.isEmpty());
    EXPECT_EQ(painel.meu, QStringLiteral("Sua contagem: 3"));
    EXPECT_TRUE(painel.aviso.isEmpty());

    painel = ModeloContagem::painelRecusado(QStringLiteral("Código de barras 1 não encontrado."));
    EXPECT_EQ(painel.erro, QStringLiteral("Código de barras 1 não encontrado."));
    EXPECT_TRUE(painel.produto.isEmpty() && painel.contado.isEmpty() && painel.aviso.isEmpty());
    // A refusal without a message still needs a text, or the panel would come up blank.
    EXPECT_EQ(ModeloContagem::painelRecusado({}).erro,
              QStringLiteral("A leitura não foi contada."));

    // Built by hand without novaLeitura, since painelGuardado needs only the code, quantity and
    // place of the read.
    PedidoContagem guardada;
    guardada.codigo = QStringLiteral("7890000000406");
    guardada.qtde = 2;
    guardada.local = QStringLiteral("Corredor 1");
    painel = ModeloContagem::painelGuardado(guardada);
    EXPECT_EQ(painel.aviso,
              QStringLiteral("7890000000406 · 2 · Corredor 1 — sem rede, será enviada"));
    EXPECT_TRUE(painel.erro.isEmpty()) << "kept is no failure";
}
