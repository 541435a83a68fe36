#include "NativeMessaging.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace orvane;
using NativeMessaging::FramingError;

namespace {

// A reader over fixed bytes that records how much was asked for.
struct ScriptedInput {
    QByteArray bytes;
    qsizetype position = 0;
    qsizetype requested = 0;

    NativeMessaging::Reader reader()
    {
        return [this](qsizetype n) {
            requested += n;
            const QByteArray out = bytes.mid(position, n);
            position += out.size();
            return out;
        };
    }
};

QByteArray lengthBytes(quint32 n)
{
    QByteArray b(4, Qt::Uninitialized);
    std::memcpy(b.data(), &n, 4);
    return b;
}

} // namespace

TEST(NativeFraming, ReadsOneFrameOrSaysWhy)
{
    const struct {
        const char* name;
        QByteArray input;
        std::optional<FramingError> error;
        std::optional<qsizetype> bodySize; // nullopt with no error: clean end
    } cases[] = {
        {"empty input", QByteArray(), std::nullopt, std::nullopt},
        {"one byte", QByteArray(1, 'x'), FramingError::truncated, std::nullopt},
        {"three bytes", QByteArray(3, 'x'), FramingError::truncated, std::nullopt},
        {"at the limit", lengthBytes(65'536) + QByteArray(65'536, 'a'), std::nullopt, 65'536},
        {"one over the limit", lengthBytes(65'537) + QByteArray(65'537, 'a'), FramingError::tooLarge, std::nullopt},
        {"short body", lengthBytes(10) + QByteArray(9, 'a'), FramingError::truncated, std::nullopt},
        {"empty body", lengthBytes(0), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInput in{c.input};
        const auto result = NativeMessaging::next(in.reader());
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result.has_value());
            ASSERT_EQ(result->has_value(), c.bodySize.has_value());
            if (c.bodySize) {
                EXPECT_EQ((*result)->size(), *c.bodySize);
            }
        }
    }
}

TEST(NativeFraming, TooLargeReadsOnlyTheLength)
{
    ScriptedInput in{lengthBytes(0xFFFFFFFFu) + QByteArray(100, 'a')};
    const auto result = NativeMessaging::next(in.reader());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(in.requested, 4);
}

TEST(NativeFraming, ReadsExactlyOneFrameAtATime)
{
    ScriptedInput in{lengthBytes(2) + QByteArray("{}") + lengthBytes(4) + QByteArray("[1] ")};
    EXPECT_EQ(**NativeMessaging::next(in.reader()), QByteArray("{}"));
    EXPECT_EQ(**NativeMessaging::next(in.reader()), QByteArray("[1] "));
    EXPECT_FALSE(NativeMessaging::next(in.reader())->has_value());
}

TEST(NativeFraming, FrameLimitAndLittleEndianLength)
{
    const auto atLimit = NativeMessaging::frame(QByteArray(1'048'576, 'x'));
    ASSERT_TRUE(atLimit.has_value());
    EXPECT_EQ(atLimit->size(), 1'048'580);
    const auto over = NativeMessaging::frame(QByteArray(1'048'577, 'x'));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), FramingError::tooLarge);
    const auto small = NativeMessaging::frame(QByteArray(300, 'x'));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->left(4), QByteArray::fromHex("2C010000"));
}
