#include "foundation/text/FixedDecimals.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Rows are what glibc's printf gives: exact ties round to even, the rest to the nearer value.
TEST(FixedDecimalsTest, WritesWhatPrintfWritesInTheCLocale)
{
    struct Row {
        double value;
        int decimals;
        const char* text;
    };
    const Row rows[] = {
        {0.75, 2, "0.75"},
        {2.0, 2, "2.00"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {0.625, 2, "0.62"},
        {1.005, 2, "1.00"},
        {2.0 / 3.0, 2, "0.67"},
        {-0.125, 2, "-0.12"},
        {1234567.891, 2, "1234567.89"},
        {1e21, 0, "1000000000000000000000"},
        {0.5, 0, "0"},
        {1.5, 0, "2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(fixedDecimals(row.value, row.decimals), QString::fromLatin1(row.text));
    }
}

} // namespace
} // namespace orvane
