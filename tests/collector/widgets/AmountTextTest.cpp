/*
 * Checks how amounts are written and read in a locale's separators. One formatter takes a string
 * of digits counted in hundredths, the other a double, and the parser turns shown text back into a
 * number. Each test walks a table of cases, and a failure prints the input that caused it.
 */
#include "collector/widgets/AmountText.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>
#include <optional>

using tallyra::collector::formatAmount;
using tallyra::collector::formatHundredths;
using tallyra::collector::parseAmount;

namespace {

const QLocale kBrazil(QLocale::Portuguese, QLocale::Brazil);
const QLocale kUnitedStates(QLocale::English, QLocale::UnitedStates);

TEST(AmountText, FormatsHundredthsInGroupsOfThree) {
    // The last two digits are the cents, so "5" gives 0,05 and "123456" gives 1.234,56, and
    // leading zeros drop out. The row of twenty nines exceeds a 64-bit integer and must still keep
    // every digit. Empty text, letters or a sign give an empty result.
    struct Case {
        const char* digits;
        const char* brazil;
        const char* unitedStates;
    } cases[] = {
        {"0", "0,00", "0.00"},
        {"5", "0,05", "0.05"},
        {"000", "0,00", "0.00"},
        {"0012", "0,12", "0.12"},
        {"12300", "123,00", "123.00"},
        {"123456", "1.234,56", "1,234.56"},
        {"1234567", "12.345,67", "12,345.67"},
        {"99999999999999999999", "999.999.999.999.999.999,99", "999,999,999,999,999,999.99"},
        {"", "", ""},
        {"12a", "", ""},
        {"-12", "", ""},
    };
    for (const Case& c : cases) {
        const QString digits = QString::fromLatin1(c.digits);
        EXPECT_EQ(formatHundredths(digits, kBrazil), QString::fromUtf8(c.brazil)) << c.digits;
        EXPECT_EQ(formatHundredths(digits, kUnitedStates), QString::fromUtf8(c.unitedStates))
            << c.digits;
    }
}

TEST(AmountText, FormatsNumbersWithTwoDecimals) {
    // Halves round away from zero here, 0.005 to 0,01, while -0.001 rounds to zero and must lose
    // its minus sign.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0,00"},           {3.5, "3,50"},          {12, "12,00"},
        {1234.56, "1.234,56"}, {-1234.5, "-1.234,50"}, {-0.001, "0,00"},
        {0.005, "0,01"},       {1e6, "1.000.000,00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatAmount(c.value, kBrazil), QString::fromUtf8(c.text)) << c.value;
    // NaN has no amount to show, so the text is empty.
    EXPECT_TRUE(formatAmount(std::numeric_limits<double>::quiet_NaN(), kBrazil).isEmpty());
}

TEST(AmountText, ReadsShownAmountsWithOrWithoutGrouping) {
    // Grouping and surrounding spaces are optional on input. Text that is no single number gives
    // nullopt, which keeps it apart from a real 0.
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1.234,56", 1234.56},
        {"1234,56", 1234.56},
        {" 3,5 ", 3.5},
        {"12", 12.0},
        {"0", 0.0},
        {"-2,5", -2.5},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1,2,3", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> value = parseAmount(QString::fromUtf8(c.text), kBrazil);
        // Stops the test on a mismatch, so the dereference of both optionals below is reached only
        // when both hold a value.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.value) << c.text;
        }
    }
}

} // namespace

namespace {

TEST(AmountText, PricesAreGroupedWithTwoDecimalsInTheDevicesSeparators) {
    const QLocale brazil(QStringLiteral("pt_BR"));
    const QLocale plain = QLocale::c();
    const struct {
        double value;
        // A reference, so the two locales above must outlive the table.
        const QLocale& locale;
        const char* expected;
    } cases[] = {
        {1234.5, brazil, "1.234,50"}, {0, brazil, "0,00"},
        {3.456, brazil, "3,46"},      {1234567.891, brazil, "1.234.567,89"},
        {-12.5, brazil, "-12,50"},    {-0.001, brazil, "0,00"},
        {1234.5, plain, "1,234.50"},  {999.999, plain, "1,000.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatAmount(c.value, c.locale).toStdString(), c.expected) << c.value;
}

} // namespace
