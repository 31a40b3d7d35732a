#include "server/text/Numbers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using tallyra::text::parseDecimal;
using tallyra::text::parseInteger;

namespace {

// Handhelds and servers need not share a region: a decimal number is read with "." or ","
// as its one separator, and a text that could be grouping is refused rather than guessed.
TEST(Numbers, DecimalsInEitherForm) {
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

TEST(Numbers, IntegersAreWholeAndFitIn32Bits) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {"7", true, 7},
        {"+7", true, 7},
        {"-12", true, -12},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483648LL},
        {"2147483648", false, 0},
        {"1.0", false, 0},
        {"1,0", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        if (c.ok)
            EXPECT_EQ(parseInteger(c.text), c.value) << c.text;
        else
            EXPECT_THROW(parseInteger(c.text), std::runtime_error) << c.text;
    }
}

// The error names the refused value as given, for the client to see which field was wrong.
TEST(Numbers, RefusalsNameTheValue) {
    const std::pair<std::string, std::string> cases[] = {
        {"1.234,5", "'1.234,5' não é um valor de ponto flutuante válido"},
        {"abc", "'abc' não é um valor de ponto flutuante válido"},
        // A long value is named by its beginning only: a refusal never echoes a whole body.
        {"1234567890123456789012345678901234567890x" + std::string(100000, '9'),
         "'1234567890123456789012345678901234567890…' não é um valor de ponto flutuante "
         "válido"},
    };
    for (const auto& [text, message] : cases) {
        try {
            parseDecimal(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    try {
        parseInteger("12a");
        ADD_FAILURE() << "12a was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "'12a' não é um valor inteiro válido");
    }
}

// The operator's lines: "0,47 s", "0,0 MB", whatever the C locale.
TEST(Numbers, FiguresForTheOperatorHaveADecimalComma) {
    EXPECT_EQ(tallyra::text::formatDecimal(0.466035, 2), "0,47");
    EXPECT_EQ(tallyra::text::formatDecimal(0.0, 1), "0,0");
    EXPECT_EQ(tallyra::text::formatDecimal(1234.56, 1), "1234,6");
    EXPECT_EQ(tallyra::text::formatDecimal(-2.5, 1), "-2,5");
}

} // namespace
