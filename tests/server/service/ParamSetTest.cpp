#include "server/service/ParamSet.h"

#include <gtest/gtest.h>

using namespace tallyra::service;

TEST(ParamSet, BodyBeforeQueryFirstValueWinsDeclaredReadEmpty) {
    const auto p = ParamSet::parse("Termo_Busca=+caf%C3%A9+&pagina=2&x", "pagina=9&extra=1",
                                   {"termo_busca", "camerabarras", "pagina"});
    EXPECT_EQ(p.asText("TERMO_BUSCA"), "café");
    EXPECT_EQ(p.asInteger("pagina"), 2);
    EXPECT_EQ(p.asText("camerabarras"), "");
    EXPECT_EQ(p.asText("extra"), "1");
    EXPECT_EQ(p.asText("x"), "");
    EXPECT_THROW(p.asText("nao_declarado"), std::runtime_error);
    try {
        p.asText("nao_declarado");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid RESTDWParam");
    }
}

// Handhelds and servers need not share a region: a decimal number is read with "." or ","
// as its one separator, and a text that could be grouping is refused rather than guessed.
TEST(ParamSet, DecimalNumbersInEitherForm) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] =
        {
            {"1.5", true, 1.5},     {"1,5", true, 1.5},    {"13,50", true, 13.5},
            {"-2", true, -2},       {"+3", true, 3},       {",5", true, 0.5},
            {"5.", true, 5},        {"1e3", true, 1000},   {"1,5E2", true, 150},
            {"1.234", true, 1.234}, {"1.234,5", false, 0}, {"1,2.5", false, 0},
            {"1,234,5", false, 0},  {"1 5", false, 0},     {"abc", false, 0},
            {"", false, 0},         {"1e", false, 0},      {"-", false, 0},
            {"3D5", false, 0}, // the letter D is read by parameters, not here
        };
    for (const auto& c : cases) {
        if (c.ok)
            EXPECT_DOUBLE_EQ(parseDecimal(c.text), c.value) << c.text;
        else
            EXPECT_THROW(parseDecimal(c.text), std::runtime_error) << c.text;
    }
}

TEST(ParamSet, NumberParameterReadsLetterDEmptyAndNamesRefusedValue) {
    const auto p = ParamSet::parse("a=3D5&b=2d25&c=&d=null&e=7,5&f=1.234%2C5&g=1D2D3", "", {});
    EXPECT_DOUBLE_EQ(p.asNumber("a"), 3.5);
    EXPECT_DOUBLE_EQ(p.asNumber("b"), 2.25);
    EXPECT_DOUBLE_EQ(p.asNumber("c"), 0);
    EXPECT_DOUBLE_EQ(p.asNumber("d"), 0);
    EXPECT_DOUBLE_EQ(p.asNumber("e"), 7.5);
    for (const char* name : {"f", "g"}) {
        try {
            p.asNumber(name);
            ADD_FAILURE() << name << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + p.asText(name) + "' não é um valor de ponto flutuante válido");
        }
    }
}

TEST(ParamSet, BrokenEscapesAndInvalidUtf8AreBadRequests) {
    for (const char* body : {"a=%", "a=%4", "a=%G1", "a=%FF", "a=%C3%28", "%zz=1"})
        EXPECT_THROW(ParamSet::parse(body, "", {}), BadRequest) << body;
    EXPECT_NO_THROW(ParamSet::parse("a=100%25", "", {}));
}
