#include "collector/data/NumberText.h"

#include <gtest/gtest.h>

#include <limits>

using tallyra::collector::generalNumberText;
using tallyra::collector::productCodeText;

TEST(ProductCodeText, PadsToSixDigitsAndKeepsLongerCodes) {
    const struct {
        qint64 code;
        const char* text;
    } cases[] = {
        {0, "000000"},
        {7, "000007"},
        {15, "000015"},
        {999999, "999999"},
        {1234567, "1234567"},
        {-7, "-000007"},
        {2147483647, "2147483647"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(productCodeText(c.code).toStdString(), c.text) << c.code;
}

TEST(GeneralNumberText, WritesFifteenSignificantDigitsWithTheLocaleSeparator) {
    const QLocale pt(QStringLiteral("pt_BR"));
    const QLocale en(QStringLiteral("en_US"));
    const struct {
        double value;
        const char* pt;
        const char* en;
    } cases[] = {
        {0, "0", "0"},
        {1.5, "1,5", "1.5"},
        {-1.5, "-1,5", "-1.5"},
        {10, "10", "10"},
        {12.5, "12,5", "12.5"},
        {1234567, "1234567", "1234567"}, // no thousands separator
        {1234.5, "1234,5", "1234.5"},
        {0.1 + 0.2, "0,3", "0.3"}, // rounded to 15 digits
        {2.0 / 3.0, "0,666666666666667", "0.666666666666667"},
        {123456789012345, "123456789012345", "123456789012345"},
        {1e15, "1E15", "1E15"},
        {1.5e20, "1,5E20", "1.5E20"},
        {0.00001, "0,00001", "0.00001"},
        {0.000015, "0,000015", "0.000015"},
        {1.5e-7, "1,5E-7", "1.5E-7"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
        {std::numeric_limits<double>::infinity(), "INF", "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(generalNumberText(c.value, pt).toStdString(), c.pt) << c.value;
        EXPECT_EQ(generalNumberText(c.value, en).toStdString(), c.en) << c.value;
    }
}
