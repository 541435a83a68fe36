#pragma once

#include "commerce/OutreachRecord.h"
#include "foundation/time/Clock.h"
#include "session/RequestOutcome.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class EngineClient;
class SourcesTabState;

// What the chats part of the outreach block shows at one moment: the chats being read, in the list's order, and
// whether the "Reading Marketplace chats" row is there at all.
struct MarketplaceChatsLook {
    static constexpr const char* kTitle = "Reading Marketplace chats";
    static constexpr const char* kDetail =
        "The shopping agent reads only the chats it opened for a listing you asked about, every 2 hours for 7 days.";
    static constexpr const char* kNoneRightNow = " None right now.";

    bool shown = false;
    QString detail;
    QList<OutreachRecord> chats;

    bool operator==(const MarketplaceChatsLook&) const = default;

    static MarketplaceChatsLook of(bool marketplaceAvailable, const QList<OutreachRecord>& pending,
                                   const QDateTime& now);
};

// The Craigslist area of the Sources page's shopping agent section: loaded with the section, saved only when the user
// presses Return in the field. Reads and writes the page state's three area fields. GUI thread only.
class OutreachSectionModel : public QObject {
    Q_OBJECT
public:
    using SettingsReply = std::function<void(std::optional<OutreachSettings>)>;
    using SaveReply = std::function<void(RequestOutcome<OutreachSettings>)>;
    struct Deps {
        // The settings, or none after any failure; the reply comes on the GUI thread.
        std::function<void(SettingsReply)> loadSettings;
        std::function<void(const QString& region, SaveReply)> saveRegion;
        // The moment the chats list is worked out for.
        std::shared_ptr<Clock> clock;

        static Deps live(EngineClient& engine);
    };

    static constexpr const char* kAreaTitle = "Craigslist area";
    static constexpr const char* kAreaDetail = "Where the shopping agent searches when you ask it to find something "
                                               "used. Leave empty to use the area you browse, or let Craigslist pick.";
    static constexpr const char* kNearestPlaceholder = "Nearest (Craigslist decides)";
    static constexpr const char* kNotAnArea =
        "That isn\u2019t a Craigslist area. Use the name in its web address, like sfbay.";
    static constexpr const char* kSaveFailed = "Couldn\u2019t save the area. Try again.";

    OutreachSectionModel(SourcesTabState& state, Deps deps, QObject* parent = nullptr);

    SourcesTabState& state() const { return m_state; }
    QDateTime now() const { return m_deps.clock->now(); }

    // The field's placeholder: the area the server inferred, else Craigslist's own choice.
    QString placeholder() const;

    // Fills both area fields from the server; a failure empties them and shows nothing.
    void loadArea();
    // Sends the typed area; a success shows the server's spelling, a failure keeps the typed text.
    void saveCraigslistRegion();

    // The area as it is sent: spaces and tabs off both ends (line breaks stay), lower-cased.
    static QString regionToSend(const QString& typed);
    // The error line for a failed save; none when the session changed meanwhile.
    static std::optional<QString> saveErrorText(const RequestError& error);

private:
    SourcesTabState& m_state;
    Deps m_deps;
};

} // namespace orvane
