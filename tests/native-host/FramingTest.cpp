/*
 * Tests length-prefixed message framing: a 4-byte length followed by the body. The first tests
 * read whole frames through a function that returns up to n bytes, the next use a buffering reader
 * fed in arbitrary chunks, and the last covers writing through a gather sink. Scripted inputs and
 * sinks count calls or bytes, so the tests can check how much I/O was done as well as the result.
 * Reading has three outcomes: a body, a clean end between frames, or an error.
 */
#include "NativeMessaging.h"

#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <cstring>
#include <sys/uio.h>

using namespace orvane;
using NativeMessaging::FramingError;

namespace {

// A reader over fixed bytes that records how much was asked for.
struct ScriptedInput {
    QByteArray bytes;
    qsizetype position = 0;
    // Adds up the sizes asked for, not the bytes returned, so a request for an oversized body
    // would show even if the input were short.
    qsizetype requested = 0;

    NativeMessaging::Reader reader()
    {
        return [this](qsizetype n) {
            requested += n;
            // Near the end this returns fewer bytes than asked, and at the end none, which is how
            // the code under test learns that input is over.
            const QByteArray out = bytes.mid(position, n);
            position += out.size();
            return out;
        };
    }
};

// Copies the number in the machine's own byte order, which matches the little-endian frames
// expected below only on a little-endian machine.
QByteArray lengthBytes(quint32 n)
{
    QByteArray b(4, Qt::Uninitialized);
    std::memcpy(b.data(), &n, 4);
    return b;
}

} // namespace

TEST(NativeFraming, ReadsOneFrameOrSaysWhy)
{
    // Ending before the first length byte is a clean end, while ending after one to three of them
    // is truncated. An empty body is a real frame of size 0, not an end.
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
            // The result is an optional inside an expected: the outer layer tells an error from
            // success, the inner one a body from a clean end.
            ASSERT_EQ(result->has_value(), c.bodySize.has_value());
            if (c.bodySize) {
                EXPECT_EQ((*result)->size(), *c.bodySize);
            }
        }
    }
}

TEST(NativeFraming, TooLargeReadsOnlyTheLength)
{
    // The length claims 4,294,967,295 bytes. A total of 4 requested shows that it was refused
    // before a body was asked for.
    ScriptedInput in{lengthBytes(0xFFFFFFFFu) + QByteArray(100, 'a')};
    const auto result = NativeMessaging::next(in.reader());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(in.requested, 4);
}

TEST(NativeFraming, ReadsExactlyOneFrameAtATime)
{
    // The second body ends in a space, which must survive: bodies are raw bytes and are not
    // trimmed. Reading past the first frame would lose the start of the second, as this function
    // has no buffer between calls.
    ScriptedInput in{lengthBytes(2) + QByteArray("{}") + lengthBytes(4) + QByteArray("[1] ")};
    EXPECT_EQ(**NativeMessaging::next(in.reader()), QByteArray("{}"));
    EXPECT_EQ(**NativeMessaging::next(in.reader()), QByteArray("[1] "));
    EXPECT_FALSE(NativeMessaging::next(in.reader())->has_value());
}

TEST(NativeFraming, FrameLimitAndLittleEndianLength)
{
    // The limit counts the body alone, so a body of 1,048,576 bytes gives a frame of 1,048,580.
    // This is larger than the 65,536 accepted when reading.
    const auto atLimit = NativeMessaging::frame(QByteArray(1'048'576, 'x'));
    ASSERT_TRUE(atLimit.has_value());
    EXPECT_EQ(atLimit->size(), 1'048'580);
    const auto over = NativeMessaging::frame(QByteArray(1'048'577, 'x'));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), FramingError::tooLarge);
    const auto small = NativeMessaging::frame(QByteArray(300, 'x'));
    ASSERT_TRUE(small.has_value());
    // 300 is 0x012C, so the low byte 2C comes first, then 01 and two zero bytes.
    EXPECT_EQ(small->left(4), QByteArray::fromHex("2C010000"));
}

namespace {

// A stream that hands out its bytes in the chunks given, one chunk per read (cut to what the
// reader has room for), and records each read.
struct ChunkedInput {
    QList<QByteArray> chunks;
    qsizetype reads = 0;
    bool failAtEnd = false; // a failed read instead of the end of input

    NativeMessaging::FrameReader::Source source()
    {
        return [this](char* into, qsizetype capacity) -> qsizetype {
            ++reads;
            // Empty chunks are dropped first, because a read of 0 bytes means the end of input and
            // would stop the reader early.
            while (!chunks.isEmpty() && chunks.front().isEmpty())
                chunks.removeFirst();
            if (chunks.isEmpty())
                return failAtEnd ? -1 : 0;
            const qsizetype n = std::min(capacity, chunks.front().size());
            std::memcpy(into, chunks.front().constData(), static_cast<size_t>(n));
            // What did not fit stays at the front for the next read, so a chunk larger than the
            // room offered takes several reads.
            chunks.front().remove(0, n);
            return n;
        };
    }
};

QByteArray framedBytes(const QByteArray& body)
{
    return lengthBytes(static_cast<quint32>(body.size())) + body;
}

// Every body up to the end or the first error, then how it ended.
struct ReadAll {
    QList<QByteArray> bodies;
    std::optional<FramingError> error;
};

// Bodies read before an error are kept, so a test can check both what arrived and how the stream
// ended.
ReadAll readAll(NativeMessaging::FrameReader& reader)
{
    ReadAll out;
    for (;;) {
        const auto frame = reader.next();
        if (!frame) {
            out.error = frame.error();
            return out;
        }
        if (!*frame)
            return out;
        out.bodies.append(**frame);
    }
}

} // namespace

TEST(NativeFrameReader, FramesThatArriveTogetherTakeOneRead)
{
    // The three frames take 6, 8 and 4 bytes and arrive as one chunk of 18. The reader must serve
    // all of them from its buffer, and only the fourth call reads again, to find the end.
    ChunkedInput in{{framedBytes("{}") + framedBytes("[1] ") + framedBytes("")}};
    NativeMessaging::FrameReader reader(in.source());
    EXPECT_EQ(**reader.next(), QByteArray("{}"));
    EXPECT_EQ(**reader.next(), QByteArray("[1] "));
    EXPECT_EQ(**reader.next(), QByteArray());
    EXPECT_EQ(in.reads, 1);
    EXPECT_FALSE(reader.next()->has_value());
    EXPECT_EQ(in.reads, 2);
}

TEST(NativeFrameReader, AFrameSplitAnywhereReadsTheSame)
{
    // Two frames, so a split falls in each of the first frame's length and body and in the second's.
    const QByteArray first = R"({"id":"a","type":"card.get"})";
    const QByteArray second = R"({"id":"b"})";
    const QByteArray stream = framedBytes(first) + framedBytes(second);
    // The cut runs from 1 to one less than the size, so both chunks hold at least one byte.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        ChunkedInput in{{stream.left(cut), stream.mid(cut)}};
        NativeMessaging::FrameReader reader(in.source());
        const ReadAll got = readAll(reader);
        EXPECT_FALSE(got.error.has_value());
        EXPECT_EQ(got.bodies, (QList<QByteArray>{first, second}));
    }
    QList<QByteArray> bytes;
    for (const char c : stream)
        bytes.append(QByteArray(1, c));
    // With one byte per read, even the 4-byte length has to be gathered over several reads.
    ChunkedInput oneByOne{bytes};
    NativeMessaging::FrameReader reader(oneByOne.source());
    EXPECT_EQ(readAll(reader).bodies, (QList<QByteArray>{first, second}));
}

TEST(NativeFrameReader, InputThatEndsInsideAFrameIsTruncated)
{
    const QByteArray first = "{}";
    const QByteArray stream = framedBytes(first) + framedBytes(R"({"id":"b"})");
    for (const bool failed : {false, true}) {
        // The stream is a 6-byte frame and a 14-byte one, so cuts at 0, 6 and 20 end cleanly and
        // all others are truncated. A cut at 9, for instance, yields the first body and then the
        // error.
        for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "cut " << cut << (failed ? ", read fails" : ", input ends"));
            ChunkedInput in{{stream.left(cut)}, 0, failed};
            NativeMessaging::FrameReader reader(in.source());
            const ReadAll got = readAll(reader);
            const qsizetype firstEnd = 4 + first.size();
            const bool atFrameEnd = cut == 0 || cut == firstEnd || cut == stream.size();
            // Holds for both ways of ending: a failed read between frames counts as a clean end,
            // and one inside a frame as truncated.
            EXPECT_EQ(got.error.has_value(), !atFrameEnd);
            if (got.error) {
                EXPECT_EQ(*got.error, FramingError::truncated);
            }
            EXPECT_EQ(got.bodies.size(), cut >= stream.size() ? 2 : cut >= firstEnd ? 1 : 0);
            // Once the input has ended, asking again reads nothing more.
            const qsizetype reads = in.reads;
            (void)reader.next();
            EXPECT_EQ(in.reads, reads);
        }
    }
}

TEST(NativeFrameReader, TheSizeLimitHoldsWhereverTheFrameFalls)
{
    // A body of exactly the allowed size must pass wherever it starts in the reader's buffer; one
    // byte more must fail.
    const QByteArray atLimit(NativeMessaging::maxRequest, 'a');
    const struct {
        const char* name;
        QList<QByteArray> chunks;
        QList<QByteArray> bodies;
        std::optional<FramingError> error;
    } cases[] = {
        {"at the limit", {framedBytes(atLimit)}, {atLimit}, std::nullopt},
        // The large frame begins behind a small one in the buffer and must be moved to fit.
        {"at the limit behind a small frame",
         {framedBytes("{}") + framedBytes(atLimit)},
         {"{}", atLimit},
         std::nullopt},
        {"at the limit, split behind a small frame",
         {framedBytes("{}") + framedBytes(atLimit).left(1000), framedBytes(atLimit).mid(1000)},
         {"{}", atLimit},
         std::nullopt},
        {"one over the limit", {lengthBytes(65'537) + QByteArray(65'537, 'a')}, {}, FramingError::tooLarge},
        {"over the limit behind a good frame",
         {framedBytes("{}") + lengthBytes(0xFFFFFFFFu) + QByteArray(100, 'a')},
         {"{}"},
         FramingError::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkedInput in{c.chunks};
        NativeMessaging::FrameReader reader(in.source());
        const ReadAll got = readAll(reader);
        // Frames ahead of an oversized one are still delivered, so an error does not discard what
        // was complete before it.
        EXPECT_EQ(got.bodies, c.bodies);
        EXPECT_EQ(got.error, c.error);
    }
    // A length over the limit is refused from the length alone: the body is never waited for.
    ChunkedInput lengthOnly{{lengthBytes(65'537)}};
    NativeMessaging::FrameReader reader(lengthOnly.source());
    EXPECT_EQ(reader.next().error(), FramingError::tooLarge);
    // A second read would mean that the reader had tried to get the body before checking the
    // length.
    EXPECT_EQ(lengthOnly.reads, 1);
}

TEST(NativeFrameWriter, TheLengthAndBodyGoOutTogetherAndPartialWritesResume)
{
    // The bodies are empty, short, and 70,000 bytes, which is over the request limit but allowed
    // for a reply.
    for (const QByteArray& body : {QByteArray(), QByteArray("{\"ok\":false}"), QByteArray(70'000, 'x')}) {
        SCOPED_TRACE(body.size());
        const QByteArray expected = *NativeMessaging::frame(body);
        // The sink takes at most `take` bytes per call; 0 takes everything offered.
        for (const qsizetype take : {0, 1, 2, 3, 4, 5, 7, 4096}) {
            SCOPED_TRACE(take);
            QByteArray written;
            int calls = 0;
            // Stands in for a gathering write: it may accept part of what is offered and returns
            // how many bytes it took. The writer must then offer the rest from that exact byte.
            const NativeMessaging::GatherSink sink = [&](const iovec* parts, int count) -> qsizetype {
                ++calls;
                qsizetype n = 0;
                for (int i = 0; i < count && (take == 0 || n < take); ++i) {
                    const qsizetype part = static_cast<qsizetype>(parts[i].iov_len);
                    // With `take` at 5 and parts of 4 and 12 bytes, the first part goes whole and
                    // the second gives min(12, 1), a single byte. Small limits thus stop inside
                    // the length, at its end and inside the body.
                    const qsizetype chunk = take == 0 ? part : std::min(part, take - n);
                    written.append(static_cast<const char*>(parts[i].iov_base), chunk);
                    n += chunk;
                }
                return n;
            };
            EXPECT_TRUE(NativeMessaging::writeFrame(sink, body));
            EXPECT_EQ(written, expected);
            if (take == 0) {
                // One call is enough only if the length and the body were offered together.
                EXPECT_EQ(calls, 1);
            }
        }
    }
    // A failed write, a write that takes nothing, and a body over the limit end it; the last sends nothing.
    for (const qsizetype result : {qsizetype(-1), qsizetype(0)}) {
        int calls = 0;
        EXPECT_FALSE(NativeMessaging::writeFrame(
            [&](const iovec*, int) {
                ++calls;
                return result;
            },
            "{}"));
        // A result of 0 ends the write just as -1 does; retrying it could loop forever on a sink
        // that takes nothing.
        EXPECT_EQ(calls, 1);
    }
    int calls = 0;
    EXPECT_FALSE(NativeMessaging::writeFrame(
        [&](const iovec*, int) {
            ++calls;
            return qsizetype(1);
        },
        QByteArray(NativeMessaging::maxReply + 1, 'x')));
    // The size is checked before the first write, so the other side never receives a length
    // without its body.
    EXPECT_EQ(calls, 0);
}
