#pragma once

#include "foundation/json/FastReader.h"
#include "foundation/json/Json.h"
#include "foundation/log/Log.h"
#include "session/RequestOutcome.h"
#include "session/RequestPipeline.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace orvane {

// The largest body the QJsonObject reader reads after the fast reader refused it, for that reader's account of the
// fault. Past it the fast reader's own account is the answer: that reader holds tens of bytes for each byte of a body
// of small objects (a million rows of 34 MB took 1.6 GB), and the fast reader refuses what it refuses.
inline constexpr qsizetype kLargestBodyReadTwice = 4 * 1024 * 1024;

// How a typed call's reply type is read from the whole body. Optional types take a body of null; maps of strings take
// one object whose values are all strings.
template <class T>
struct ReplyDecoder {
    static json::Decoded<T> decode(const QByteArray& body)
    {
        // A large body of a record with a fast road is read by the fast reader, which reads what the QJsonObject reader
        // reads, with the same values; every small body, and the account of what it refuses, takes that reader below.
        if constexpr (json::HasFastDecode<T>) {
            if (body.size() >= kOffThreadDecodeBytes) {
                if (auto fast = json::readFastBytes<T>(body))
                    return std::move(*fast);
                if (body.size() > kLargestBodyReadTwice) {
                    // Nor does this thread keep buffers the size of a body it could not use.
                    json::releaseFastReaderBuffers();
                    return std::unexpected(json::fastReaderRefusal());
                }
            }
        }
        // The whole body is one JSON value of any kind (a bare null included); an empty or malformed body is a decode
        // error that never quotes the body.
        auto value = json::parseValue(body);
        if (!value)
            return std::unexpected(value.error());
        return json::Decoder<T>::decode(*value);
    }
};

// The two lines of a reply that did not decode: the path, the error and the body's size; never a byte of the body.
void logDecodeFailure(const QString& path, const json::DecodeError& error, qsizetype bodyBytes);

// The short, user-level sentence of a decode error, as the API log carries it.
QString localizedDescription(const json::DecodeError& error);

// Turns the final outcome of the send step into the call's reply type and hands it to `deliver` once, on this thread.
// Errors pass unchanged; a body that does not decode becomes `invalidResponse("<redacted>")` after both log lines.
template <class T>
void decodeReply(const ReplyResult& result, const QString& path, const std::function<void(RequestOutcome<T>)>& deliver)
{
    if (!result) {
        deliver(std::unexpected(result.error()));
        return;
    }
    auto value = ReplyDecoder<T>::decode(*result);
    if (!value) {
        logDecodeFailure(path, value.error(), result->size());
        deliver(std::unexpected(RequestError(EngineAPIError::invalidResponse(QString::fromLatin1(kRedacted)))));
        return;
    }
    deliver(RequestOutcome<T>(std::move(*value)));
}

} // namespace orvane
