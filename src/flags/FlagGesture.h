#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace orvane {

// One mark-wrong tap: what the ledger shows and settles, and what goes out with its key.
struct FlagGesture {
    // The flagged thing's subject; the ledger's key.
    QString subjectRef;
    // 32 lower-case hex digits, sent as the "Idempotency-Key" header.
    QString idempotencyKey;
    // Random per tap; tells this one send apart in the ledger.
    QUuid tapID;
    // The reason's raw value ("" for unspecified); the fact store keeps it only in the key.
    std::optional<QString> reason;
    // The normalised note, or absent.
    std::optional<QString> note;

    bool operator==(const FlagGesture&) const = default;

    // The subject and the parts joined by U+001F (unescaped), SHA-256 of the UTF-8 bytes, first
    // 32 hex digits. The same content always gives the same key, so resends and repeated taps
    // reach the server as one flag.
    static QString makeIdempotencyKey(const QString& subject, const QStringList& parts = {});

    // The note without surrounding white space and line breaks; absent when nothing is left.
    static std::optional<QString> normalizedNote(const std::optional<QString>& note);
};

} // namespace orvane
