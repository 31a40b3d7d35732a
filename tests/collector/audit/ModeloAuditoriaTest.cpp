// The audit screen's decisions without its widgets: the quantity's and the price's rules, the
// texts shown on a Brazilian device and the changes a save writes to the queue.
#include "collector/audit/ModeloAuditoria.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace tallyra::collector;

namespace {

// Each test gets a new fixture, so the model starts from the same product under the same number
// format. The expected texts below depend on that format: comma for decimals, point for thousands.
class ModeloAuditoriaTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        modelo.preencher(arroz);
    }
    // The default locale belongs to the whole process; left Brazilian, it would reach the tests
    // that run afterwards.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // The price is above a thousand so that grouping shows, and the stock is negative with a
    // fraction so that sign and comma show.
    const Produto arroz{
        7, QStringLiteral("ARROZ TIPO 1 5KG"), 1234.5, QStringLiteral("7890000000007"), -2.5, 10};
    ModeloAuditoria modelo;
};

// Steps go to the neighbouring whole number, with 1 as the floor: from 2,5 down gives 2, while
// from 0,5 down gives 1 and not 0. Text that is no number leaves 1 on show.
TEST_F(ModeloAuditoriaTest, TheQuantityStepsByWholeUnitsAndTakesAnyTypedNumber) {
    const struct {
        const char* digitado; // empty: no typing, only the steps
        int passo;
        const char* mostrado;
    } cases[] = {
        {"", 1, "2"},    {"", -1, "1"},         // never below 1
        {"2,5", 1, "3"}, {"2,5", -1, "2"},      // a fraction to the next whole number
        {"0", 0, "0"},   {"12,75", 0, "12,75"}, // typed: any number stands, 0 included
        {"abc", 0, "1"}, {"0,5", -1, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digitado);
        // Filling the product again keeps the quantity of one row from deciding the next.
        modelo.preencher(arroz);
        // An empty text skips the call, so this table says nothing about a field the user clears.
        if (*c.digitado)
            modelo.quantidadeDigitada(QString::fromUtf8(c.digitado));
        if (c.passo)
            modelo.passo(c.passo);
        EXPECT_EQ(modelo.textoQuantidade(), QString::fromUtf8(c.mostrado));
    }
}

TEST_F(ModeloAuditoriaTest, ATypedPriceIsShownAsAnAmountAndOneThatIsNoNumberStopsTheSave) {
    EXPECT_EQ(modelo.textoPreco(), QStringLiteral("1.234,50"));
    // The text for editing drops the grouping point but keeps both decimals.
    EXPECT_EQ(modelo.precoParaEditar(), QStringLiteral("1234,50"));
    EXPECT_FALSE(modelo.precoAlterado());
    // Typed again as listed (with its grouping) is no change.
    EXPECT_EQ(modelo.precoDigitado(QStringLiteral("1.234,50")), std::nullopt);
    EXPECT_FALSE(modelo.precoAlterado());

    // The answer is the message to show; nullopt means the price was accepted.
    EXPECT_EQ(modelo.precoDigitado(QStringLiteral("abc")),
              QStringLiteral("'abc' não é um número válido."));
    // The refused text stays on show and in the editor, so the user can correct it instead of
    // typing it again.
    EXPECT_EQ(modelo.textoPreco(), QStringLiteral("abc"));
    EXPECT_EQ(modelo.precoParaEditar(), QStringLiteral("abc"));
    // The plan is either a message or the list of changes. A bad price yields the message alone,
    // so no movement is planned either.
    const auto plano = modelo.salvar();
    ASSERT_TRUE(std::holds_alternative<QString>(plano));
    EXPECT_EQ(std::get<QString>(plano), QStringLiteral("'abc' não é um número válido."));
}

TEST_F(ModeloAuditoriaTest, ASaveWritesTheChangedPriceWithThePriceSeenThenTheMovement) {
    modelo.setMovimento(ModeloAuditoria::kSaida);
    modelo.passo(1);
    ASSERT_EQ(modelo.precoDigitado(QStringLiteral("19,9")), std::nullopt);
    auto plano = modelo.salvar();
    ASSERT_TRUE(std::holds_alternative<std::vector<Alteracao>>(plano));
    // This reference points into plano, so it must not be used once plano is assigned again below.
    const auto& alteracoes = std::get<std::vector<Alteracao>>(plano);
    ASSERT_EQ(alteracoes.size(), 2u);
    EXPECT_EQ(alteracoes[0].tipo, TipoAlteracao::Preco);
    EXPECT_EQ(alteracoes[0].codigo, 7);
    EXPECT_EQ(alteracoes[0].valor, 19.9);
    EXPECT_EQ(alteracoes[0].precoAnterior, 1234.5);
    EXPECT_EQ(alteracoes[1].tipo, TipoAlteracao::Movimento);
    // The quantity starts at 1 and one step up makes 2.
    EXPECT_EQ(alteracoes[1].valor, 2);
    // The movement carries the stock the product was filled with, not a stock recalculated from
    // the quantity.
    EXPECT_EQ(alteracoes[1].qtdAtual, -2.5);
    EXPECT_EQ(alteracoes[1].movimento, QStringLiteral("SAIDA"));

    // Once written, the product holds the price sent: the same save again books the movement
    // alone.
    modelo.salvo();
    EXPECT_FALSE(modelo.precoAlterado());
    plano = modelo.salvar();
    ASSERT_EQ(std::get<std::vector<Alteracao>>(plano).size(), 1u);
    EXPECT_EQ(std::get<std::vector<Alteracao>>(plano)[0].tipo, TipoAlteracao::Movimento);
}

TEST_F(ModeloAuditoriaTest, TheTextsAndWhoBooks) {
    EXPECT_EQ(modelo.textoDescricao(), QStringLiteral("ARROZ TIPO 1 5KG"));
    EXPECT_EQ(modelo.textoBarras(), QStringLiteral("7890000000007"));
    EXPECT_EQ(modelo.textoEstoque(), QStringLiteral("-2,5"));
    EXPECT_EQ(modelo.textoPrecoCusto(), QStringLiteral("10,00"));
    modelo.setEstoqueOculto(true);
    EXPECT_EQ(modelo.textoEstoque(), QStringLiteral("Contagem cega"));

    EXPECT_EQ(modelo.textoUsuario(), QString());
    // The answer is true only when one person replaces another: the first name and the same name
    // again both give false.
    EXPECT_FALSE(modelo.mudarUsuario(QStringLiteral("ana")));
    EXPECT_EQ(modelo.textoUsuario(), QStringLiteral("Usuário: <b>ana</b>"));
    // Her choice stays from product to product; the next person starts from "ENTRADA".
    modelo.setMovimento(ModeloAuditoria::kSaida);
    modelo.preencher(arroz);
    EXPECT_EQ(modelo.movimento(), ModeloAuditoria::kSaida);
    EXPECT_FALSE(modelo.mudarUsuario(QStringLiteral("ana")));
    EXPECT_EQ(modelo.movimento(), ModeloAuditoria::kSaida);
    EXPECT_TRUE(modelo.mudarUsuario(QStringLiteral("b<i>a")));
    EXPECT_EQ(modelo.movimento(), ModeloAuditoria::kEntrada);
    // The label is rich text, so the name is escaped; otherwise its <i> would act as markup.
    EXPECT_EQ(modelo.textoUsuario(), QStringLiteral("Usuário: <b>b&lt;i&gt;a</b>"));

    ResultadoEnvio envio;
    envio.desfecho = DesfechoEnvio::Aceita;
    EXPECT_EQ(ModeloAuditoria::textoDoEnvio(envio), QStringLiteral("Produto Atualizado!"));
    envio.desfecho = DesfechoEnvio::SemConexao;
    EXPECT_EQ(ModeloAuditoria::textoDoEnvio(envio), ModeloAuditoria::kSalvoNoColetor);
    envio.desfecho = DesfechoEnvio::Recusada;
    envio.texto = QStringLiteral("Produto 7 não encontrado.");
    // A refusal shows the reply's own text first, then a second line telling where the change is
    // kept.
    EXPECT_EQ(ModeloAuditoria::textoDoEnvio(envio),
              QStringLiteral("Produto 7 não encontrado.\nA alteração ficou em Pendências."));
}

} // namespace
