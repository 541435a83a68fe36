#pragma once

#include "UsedLoginCode.h"
#include "foundation/files/AtomicFile.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

namespace orvane {

class Defaults;

// The application's side of the sign-in code relay: the per-account relay switch, the relay file that tells the
// outside agent whether it may relay codes, and the rules for the agent's offer files and the native host's
// used-code records. Offers carry only a masked code; the application never reads a code itself.
namespace OtpOffers {

inline constexpr const char* kRelayEnabledPrefix = "otpRelayEnabled:";
inline constexpr const char* kRelayExplainedPrefix = "otpRelayExplained:";
inline constexpr const char* kRelayFileName = "otp_relay.json";
inline constexpr const char* kOffersFolderName = "otp_offers";
// A code lives 180 seconds; an offer may run 5 seconds past that for clock skew between the processes.
inline constexpr double kOfferLifetimeSeconds = 180 + 5;
// How long after its use a handed-out code is still announced, and how far ahead of now a use may lie.
inline constexpr double kAnnounceWindowSeconds = 600;
inline constexpr double kAnnounceSkewSeconds = 5;
inline constexpr qsizetype kLabelMaxCharacters = 80;

// An offer file that passed every rule.
struct Offer {
    QString jobID;
    QString userID; // lower-case UUID text
    QString sender;
    QString merchant;
    QString maskedCode;
    double expiresAt = 0; // seconds since 1970

    friend bool operator==(const Offer&, const Offer&) = default;
};

// A file of a folder read in one pass.
struct FolderFile {
    QString name;
    QByteArray bytes;
};

// Offers to remember by job id, and the names to delete.
struct OfferTriage {
    QMap<QString, Offer> keep;
    QStringList remove;
};

// Uses to announce, in name order, and the names to delete.
struct UsedCodeTriage {
    QList<UsedLoginCode> announce;
    QStringList remove;
};

// The relay switch of an account: off without a user; on unless a Bool says otherwise.
bool isRelayEnabled(const std::optional<QString>& userID, const Defaults& defaults);
// Removes the account's switch and explanation keys.
void forgetRelay(const QString& account, Defaults& defaults);

// Removes the relay file in `folder`; a failure is ignored.
void removeRelayFile(const QString& folder);
// The relay file's bytes: compact, keys sorted. "enabled" follows the switch only with a valid device id.
QByteArray relayData(const QString& userID, bool enabled, const std::optional<QString>& deviceID);
// Writes the relay file in `folder` through a dot-named temp file (0600) and a rename. Off or without a device id,
// the old file goes first, so a failed write never leaves one that says "enabled". `faultInjector` lets tests fail
// a step of the write.
std::expected<void, FileError> writeRelay(const QString& userID, bool enabled, const std::optional<QString>& deviceID,
                                          const QString& folder,
                                          const std::function<bool(AtomicWriteStep)>& faultInjector = {});
// Whether the relay file in `folder` says "enabled" for this user.
bool relayFileEnabled(const QString& userID, const QString& folder);
// writeRelay, a failure only logged; then the file's real state for the user.
bool syncRelay(const QString& userID, bool enabled, const std::optional<QString>& deviceID, const QString& folder);

// The job id of an offer or used-code file name: "<lower-case UUID>.json"; none for any other name.
std::optional<QString> jobIDOfFileName(const QString& fileName);
// The offer an offer file holds, or none at the first rule it breaks. `now` in seconds since 1970.
std::optional<Offer> offer(const QByteArray& bytes, const QString& fileName, double now);
// Files visited in name order. Names that are not "<lower-case UUID>.json" are left alone; the rest are kept as
// offers only while the relay is active and the offer is valid and the signed-in user's, else deleted.
OfferTriage triageOffers(QList<FolderFile> files, const std::optional<QString>& userID, bool relayActive, double now);
// Files visited in name order. Dot names (the host's temp files) are left alone; every other one is deleted, and
// while the relay is active a readable record used recently is also announced.
UsedCodeTriage triageUsedCodes(QList<FolderFile> files, bool relayActive, double now);

// Two to six "•" and two ASCII digits, nothing else.
bool isMaskedCode(const QString& text);
// A text trimmed of white space and line breaks, then 1 to 80 characters with no control character; else none.
std::optional<QString> cleanLabel(const QJsonValue& value);
// A control or format character (Cc, Cf): bidi controls and zero-width joiners included.
bool isControlCharacter(char32_t point);
// Whether any code point of `text` is one.
bool containsControlCharacter(const QString& text);

} // namespace OtpOffers

} // namespace orvane
