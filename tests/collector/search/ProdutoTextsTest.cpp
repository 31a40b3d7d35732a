// Number texts of a product row and the reading of a product record.
#include "collector/search/ProdutoTexts.h"
#include "collector/search/ProdutoJson.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QJsonDocument>

using namespace tallyra::collector;

namespace {

// Fixed locales keep the expected texts independent of the machine's settings. The case tables
// hold references to them, so they have to outlive the tests' loops.
const QLocale brazil(QStringLiteral("pt_BR"));
const QLocale plain = QLocale::c();

// Text that is not a JSON object gives an empty object here, not an error.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// The text a reader raised, or "<nada>" when it raised nothing.
template <typename Read> std::string raised(Read read) {
    // Only std::runtime_error is turned into text; an exception of another type leaves this
    // function and fails the test.
    try {
        read();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<nada>";
}

} // namespace

TEST(ProdutoTexts, PricesAreGroupedWithTwoDecimalsInTheDevicesSeparators) {
    // The edge cases are in the rounding: 999.999 rounds up to 1,000.00 and gains a group, and
    // -0.001 rounds to zero and loses its sign.
    const struct {
        double value;
        const QLocale& locale;
        const char* expected;
    } cases[] = {
        {1234.5, brazil, "1.234,50"}, {0, brazil, "0,00"},
        {3.456, brazil, "3,46"},      {1234567.891, brazil, "1.234.567,89"},
        {-12.5, brazil, "-12,50"},    {-0.001, brazil, "0,00"},
        {1234.5, plain, "1,234.50"},  {999.999, plain, "1,000.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatPreco(c.value, c.locale).toStdString(), c.expected) << c.value;
}

TEST(ProdutoTexts, CodesArePaddedToSixDigitsAndNeverGrouped) {
    EXPECT_EQ(formatCodigo(123), QStringLiteral("000123"));
    EXPECT_EQ(formatCodigo(7), QStringLiteral("000007"));
    // Six digits is a minimum: a longer code is neither cut nor grouped.
    EXPECT_EQ(formatCodigo(1234567), QStringLiteral("1234567"));
}

TEST(ProdutoTexts, QuantitiesUseThePlainGeneralFormAndReadBack) {
    const struct {
        double value;
        const QLocale& locale;
        const char* expected;
    } cases[] = {
        {2, brazil, "2"},           {2.5, brazil, "2,5"}, {-3, brazil, "-3"},
        {1234.5, brazil, "1234,5"}, {2.5, plain, "2.5"},  {0.125, plain, "0.125"},
    };
    for (const auto& c : cases) {
        const QString text = formatQtde(c.value, c.locale);
        EXPECT_EQ(text.toStdString(), c.expected);
        // An ASSERT, because the next line reads the optional's value, which must not be done on
        // an empty one.
        ASSERT_TRUE(parseQtde(text, c.locale).has_value()) << c.expected;
        EXPECT_DOUBLE_EQ(*parseQtde(text, c.locale), c.value);
    }
    EXPECT_FALSE(parseQtde(QStringLiteral("abc"), brazil).has_value());
    // Grouped input is refused even where the dot is the locale's group separator, in keeping with
    // formatQtde, which writes 1234,5 without one.
    EXPECT_FALSE(parseQtde(QStringLiteral("1.234,5"), brazil).has_value());
}

TEST(ProdutoJson, ReadsEachFieldWithItsTypeAndNullsAsEmpty) {
    // PRECOCUSTO is a number sent as text and must still be read as 7.5; CODBARRA is present but
    // null, which is not the same as missing.
    const QJsonObject produto = object(R"({"CODIGO": 17, "DESCRICAO": "CAFÉ 500G",
        "PRECOVENDA": 12.5, "CODBARRA": null, "QTD_ATUAL": -3.25, "PRECOCUSTO": "7.5"})");
    EXPECT_EQ(readInteger(produto, QStringLiteral("CODIGO")), 17);
    EXPECT_EQ(readText(produto, QStringLiteral("DESCRICAO")), QStringLiteral("CAFÉ 500G"));
    EXPECT_DOUBLE_EQ(readNumber(produto, QStringLiteral("PRECOVENDA")), 12.5);
    // QString compares a null and an empty string as equal, so either passes.
    EXPECT_EQ(readText(produto, QStringLiteral("CODBARRA")), QString());
    EXPECT_DOUBLE_EQ(readNumber(produto, QStringLiteral("QTD_ATUAL")), -3.25);
    EXPECT_DOUBLE_EQ(readNumber(produto, QStringLiteral("PRECOCUSTO")), 7.5);
}

TEST(ProdutoJson, AMissingOrUnconvertibleFieldRaisesNamingIt) {
    // CODIGO fails for its fraction. BIG is whole, but 30000000000 is beyond the 2147483647 of a
    // 32-bit integer.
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
    // A field that is absent has its own message, apart from the one for a value that cannot be
    // converted.
    EXPECT_EQ(raised([&] { readNumber(produto, QStringLiteral("PRECOVENDA")); }),
              "Campo PRECOVENDA não encontrado no produto");
    // A record that is not a JSON object is refused as a whole, before any field is named.
    EXPECT_EQ(raised([&] { readProduto(QJsonValue(3)); }), "Produto inválido na resposta: 3");
}
