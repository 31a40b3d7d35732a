// Reading the products of a page out of the server's reply.
#include "collector/data/ProdutoJson.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QJsonDocument>

using namespace tallyra::collector;

namespace {

QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// The text a reader raised, or "<nada>" when it raised nothing.
template <typename Read> std::string raised(Read read) {
    try {
        read();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<nada>";
}

} // namespace

TEST(ProdutoJson, ReadsEachFieldWithItsTypeAndNullsAsEmpty) {
    const QJsonObject produto = object(R"({"CODIGO": 17, "DESCRICAO": "CAFÉ 500G",
        "PRECOVENDA": 12.5, "CODBARRA": null, "QTD_ATUAL": -3.25, "PRECOCUSTO": "7.5"})");
    EXPECT_EQ(readInteger(produto, QStringLiteral("CODIGO")), 17);
    EXPECT_EQ(readText(produto, QStringLiteral("DESCRICAO")), QStringLiteral("CAFÉ 500G"));
    EXPECT_DOUBLE_EQ(readNumber(produto, QStringLiteral("PRECOVENDA")), 12.5);
    EXPECT_EQ(readText(produto, QStringLiteral("CODBARRA")), QString());
    EXPECT_DOUBLE_EQ(readNumber(produto, QStringLiteral("QTD_ATUAL")), -3.25);
    EXPECT_DOUBLE_EQ(readNumber(produto, QStringLiteral("PRECOCUSTO")), 7.5);
}

TEST(ProdutoJson, AMissingOrUnconvertibleFieldRaisesNamingIt) {
    const QJsonObject produto =
        object(R"({"CODIGO": 1.5, "DESCRICAO": ["x"], "QTD_ATUAL": "muito", "BIG": 3e10})");
    EXPECT_EQ(raised([&] { readInteger(produto, QStringLiteral("CODIGO")); }),
              "Valor inválido no campo CODIGO: 1.5");
    EXPECT_EQ(raised([&] { readInteger(produto, QStringLiteral("BIG")); }),
              "Valor inválido no campo BIG: 30000000000");
    EXPECT_EQ(raised([&] { readText(produto, QStringLiteral("DESCRICAO")); }),
              "Valor inválido no campo DESCRICAO: [\"x\"]");
    EXPECT_EQ(raised([&] { readNumber(produto, QStringLiteral("QTD_ATUAL")); }),
              "Valor inválido no campo QTD_ATUAL: muito");
    EXPECT_EQ(raised([&] { readNumber(produto, QStringLiteral("PRECOVENDA")); }),
              "Campo PRECOVENDA não encontrado no produto");
    EXPECT_EQ(raised([&] { readProduto(QJsonValue(3)); }), "Produto inválido na resposta: 3");
}

TEST(Produto, APageIsReadInOrderAndStopsAtTheFirstProductThatCannotBeRead) {
    const QJsonArray pagina = QJsonDocument::fromJson(R"([
        {"CODIGO": 7, "DESCRICAO": "ARROZ", "PRECOVENDA": 1234.5, "CODBARRA": null,
         "QTD_ATUAL": -2.5, "PRECOCUSTO": 10},
        {"CODIGO": 45, "DESCRICAO": "FEIJÃO", "PRECOVENDA": 8, "CODBARRA": "7890000000024",
         "QTD_ATUAL": 12, "PRECOCUSTO": 5.5},
        {"CODIGO": 46, "DESCRICAO": "SAL"},
        {"CODIGO": 47, "DESCRICAO": "MILHO", "PRECOVENDA": 1, "CODBARRA": null,
         "QTD_ATUAL": 1, "PRECOCUSTO": 1}])")
                                  .array();
    const PaginaProdutos lida = lerPagina(pagina);
    EXPECT_TRUE(lida.ok);
    ASSERT_EQ(lida.produtos.size(), 2u);
    const Produto& arroz = lida.produtos[0];
    EXPECT_EQ(arroz.codigo, 7);
    EXPECT_EQ(arroz.descricao, QStringLiteral("ARROZ"));
    EXPECT_DOUBLE_EQ(arroz.precoVenda, 1234.5);
    EXPECT_EQ(arroz.codBarra, QString());
    EXPECT_DOUBLE_EQ(arroz.qtdAtual, -2.5);
    EXPECT_DOUBLE_EQ(arroz.precoCusto, 10);
    EXPECT_EQ(lida.produtos[1].codBarra, QStringLiteral("7890000000024"));
    ASSERT_TRUE(lida.erroLeitura.has_value());
    EXPECT_EQ(lida.erroLeitura->toStdString(), "Campo QTD_ATUAL não encontrado no produto");

    const PaginaProdutos vazia = lerPagina(QJsonArray());
    EXPECT_TRUE(vazia.ok);
    EXPECT_TRUE(vazia.produtos.empty());
    EXPECT_FALSE(vazia.erroLeitura.has_value());
}
