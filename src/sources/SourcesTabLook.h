#pragma once

#include "engine/SourceSettings.h"
#include "sources/OpenTabsStatus.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

class AuthManager;

// The account manager's per-source flags that the connected-sources list reads.
struct SourceStatusFlags {
    bool imessageAvailable = false;
    bool whatsappAvailable = false;
    bool safariAvailable = false;
    bool chromeAvailable = false;
    bool chromeExtAvailable = false;
    bool tabsAvailable = false;
    bool iosCallsAvailable = false;
    bool contactsAvailable = false;
    bool iosCallsStatusUnknown = false;
    bool contactsStatusUnknown = false;
    std::optional<QString> contactsLastSynced;
    // Keys of the sources whose app this system lacks ("imessage", "safari", …).
    QStringList absentHere;

    bool presentHere(const QString& sourceKey) const { return !absentHere.contains(sourceKey); }
    static SourceStatusFlags of(const AuthManager& auth);
};

// Whether a source that needs Full Disk Access can be read.
struct SourceReadiness {
    enum class Kind { needsFullDiskAccess, active, waiting };
    Kind kind = Kind::active;
    QString waitingText;

    bool connected() const { return kind == Kind::active; }
    bool operator==(const SourceReadiness&) const = default;
};

// One card of the connected-sources list as the page gives it.
struct ConnectedSourceRow {
    // What the card's action area holds.
    enum class Action { none, openSystemSettings, availability, installExtension, openAutomationSettings };

    QString name;
    QString icon;
    std::optional<QString> appBundleID;
    QString sourceKey;
    std::optional<QString> healthKey;
    std::optional<QString> detail;
    bool connected = false;
    Action action = Action::none;
    std::optional<SourceReadiness> readiness; // the five Full Disk Access sources only

    bool operator==(const ConnectedSourceRow&) const = default;
};

namespace SourcesTabLook {

inline constexpr const char* kNeedsFullDiskAccess = "Needs Full Disk Access";
inline constexpr const char* kSetupNotice = "Nothing is read until you choose your sources in setup.";
inline constexpr const char* kLoadError = "Couldn't load your source switches. Check your connection and try again.";
inline constexpr const char* kNote = "Sign-in link credentials are filtered from shared browser context. Local "
                                     "navigation is unchanged.";
inline constexpr const char* kChromeExtensionDetail =
    "Domain, title, sanitized URL, active time, linking site and navigation "
    "type, plus a product page's name, brand, "
    "price, availability and product codes from its structured data; never "
    "page text";

// The seven cards in order; the Gmail accounts section goes before the card at `kGmailSlot`.
QList<ConnectedSourceRow> rows(bool fullDiskAccess, const SourceStatusFlags& flags,
                               const std::optional<QString>& tabsHeartbeatStatus, const QDateTime& now);
inline constexpr int kGmailSlot = 2;

QString contactsSyncText(const SourceStatusFlags& flags, const QDateTime& now);
// Only called with at least one browser available.
QString browserHistoryText(const SourceStatusFlags& flags);

// Settings loaded but no choice recorded yet.
bool showsSetupNotice(const std::optional<SourceSettings>& settings);
// No settings after a failed read, for a signed-in user.
bool showsLoadError(const std::optional<SourceSettings>& settings, bool readFailed, bool authenticated);

// "<N> <unit> ago" in the largest whole unit from seconds to years ("1 minute ago", "5 minutes ago").
QString relativePhrase(const QDateTime& date, const QDateTime& now);
// The banner when the health request failed.
QString unreachableMessage(const std::optional<QDateTime>& lastHealthLoadedAt, const QDateTime& now);

} // namespace SourcesTabLook

} // namespace orvane
