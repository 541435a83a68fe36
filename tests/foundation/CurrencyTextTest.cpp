#include "foundation/text/CurrencyText.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// What a reply sends as a currency is one only when ISO 4217 lists it: markup, symbols and made-up codes are not.
TEST(CurrencyText, OnlyIsoCodesAreCurrencies)
{
    const struct {
        QString code;
        bool currency;
    } cases[] = {
        {QStringLiteral("USD"), true},
        {QStringLiteral("eur"), true},
        {QStringLiteral("JPY"), true},
        {QStringLiteral("ABC"), false},
        {QStringLiteral("US"), false},
        {QStringLiteral("USDX"), false},
        {QStringLiteral("$"), false},
        {QStringLiteral("<a href=\"file:///etc/passwd\">$</a><b>X</b>"), false},
        {QStringLiteral("U\u0301SD"), false},
        {QStringLiteral("\uFF35\uFF33\uFF24"), false}, // full-width letters
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCurrencyCode(c.code), c.currency) << c.code.toStdString();
}

} // namespace
} // namespace orvane
