// The search screen's decisions without its widgets: the mode the toggle moves to with its
// prompt, and the line under the title.
#include "collector/search/ModeloPesquisa.h"

#include <gtest/gtest.h>

using tallyra::collector::ModeloPesquisa;

TEST(ModeloPesquisa, TheToggleMovesBetweenDescriptionsAndBarcodesWithTheirPrompts) {
    ModeloPesquisa modelo;
    EXPECT_FALSE(modelo.porBarras());
    EXPECT_EQ(modelo.prompt(), QStringLiteral("Pesquisar Produtos"));
    // The mode changes first and the returned text belongs to the mode just entered: NUMEROS comes
    // with the barcode prompt, ALFA with the description prompt.
    EXPECT_EQ(modelo.alternarModo(), QStringLiteral("NUMEROS"));
    EXPECT_TRUE(modelo.porBarras());
    EXPECT_EQ(modelo.prompt(), QStringLiteral("Pesquisar barras"));
    EXPECT_EQ(modelo.alternarModo(), QStringLiteral("ALFA"));
    EXPECT_EQ(modelo.prompt(), QStringLiteral("Pesquisar Produtos"));
}

TEST(ModeloPesquisa, TheLineUnderTheTitleNamesWhoAndSaysWhenNoServerAnswers) {
    // The line carries markup, so the user's name is escaped: "a<b" becomes "a&lt;b". The dot
    // between the two parts appears only when both are there.
    const struct {
        const char* usuario;
        bool semRede;
        const char* texto;
    } cases[] = {
        {"", false, ""},
        {"ana", false, "Usuário: ana"},
        {"a<b", false, "Usuário: a&lt;b"},
        {"ana", true, "Usuário: ana · <span style=\"color: #FFD54F\">Sem rede</span>"},
        {"", true, "<span style=\"color: #FFD54F\">Sem rede</span>"},
    };
    for (const auto& c : cases) {
        ModeloPesquisa modelo;
        modelo.setUsuario(QString::fromUtf8(c.usuario));
        // The answer tells whether the value changed. A new model starts with false, so setting
        // false answers false, setting true answers true, and repeating either answers false.
        EXPECT_EQ(modelo.setSemRede(c.semRede), c.semRede);
        EXPECT_EQ(modelo.setSemRede(c.semRede), false) << "no change";
        EXPECT_EQ(modelo.textoUsuario(), QString::fromUtf8(c.texto)) << c.usuario;
    }
}
