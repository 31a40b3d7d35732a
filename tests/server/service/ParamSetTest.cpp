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
