#include "server/service/ParamSet.h"

#include <gtest/gtest.h>

using namespace tallyra::service;

TEST(ParamSet, BodyBeforeQueryFirstValueWinsDeclaredReadEmpty) {
    const auto p = ParamSet::parse("Termo_Busca=+caf%C3%A9+&pagina=2&x", "pagina=9&extra=1",
                                   {"termo_busca", "camerabarras", "pagina"}, '.');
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

TEST(ParamSet, StrictRegionalNumbers) {
    struct Case {
        const char* text;
        char separator;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", '.', true, 1.5},    {"1,5", ',', true, 1.5},  {"1,5", '.', false, 0},
        {"1.5", ',', false, 0},     {"-2", '.', true, -2},    {"+3", ',', true, 3},
        {",5", ',', true, 0.5},     {"1e3", '.', true, 1000}, {"", '.', false, 0},
        {"1.234,5", ',', false, 0}, {"1 5", '.', false, 0},   {"abc", '.', false, 0},
        {"1e", '.', false, 0},      {"-", '.', false, 0},     {"5.", '.', true, 5},
    };
    for (const auto& c : cases) {
        if (c.ok)
            EXPECT_DOUBLE_EQ(parseRegionalNumber(c.text, c.separator), c.value) << c.text;
        else
            EXPECT_THROW(parseRegionalNumber(c.text, c.separator), std::runtime_error) << c.text;
    }
}

TEST(ParamSet, BrokenEscapesAndInvalidUtf8AreBadRequests) {
    for (const char* body : {"a=%", "a=%4", "a=%G1", "a=%FF", "a=%C3%28", "%zz=1"})
        EXPECT_THROW(ParamSet::parse(body, "", {}, '.'), BadRequest) << body;
    EXPECT_NO_THROW(ParamSet::parse("a=100%25", "", {}, '.'));
}
