#pragma once

#include "flags/HiddenPerson.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

class EngineClient;
class NotificationBus;
struct Relationship;

// The state of the People page's "Hidden from graph" card: the people the user hid from the canvas, and
// bringing one of them back. Only the latest load for the signed-in account applies; when another account
// signs in the card forgets the old one's people and loads again, and replies captured for another account
// change nothing. GUI thread only.
class HiddenPeopleSectionModel : public QObject {
    Q_OBJECT
public:
    // The hidden rows, or none after any failure. Replies may come on any thread.
    using RowsReply = std::function<void(std::optional<QList<Relationship>>)>;
    struct Deps {
        std::function<std::optional<QString>()> currentAccount;
        std::function<void(RowsReply)> fetchHidden;
        // Takes the person's hide off, nothing else; true on success.
        std::function<void(const QString& peerID, std::function<void(bool)>)> unhide;
        // Asks the relationship graph to load again.
        std::function<void()> refreshGraph;
        // Where account changes are heard; the default bus when none.
        NotificationBus* bus = nullptr;

        static Deps live(EngineClient& engine);
    };

    static constexpr const char* kLoadFailed = "Couldn’t load the people you hid.";

    explicit HiddenPeopleSectionModel(Deps deps, QObject* parent = nullptr);

    const QList<HiddenPerson>& people() const { return m_people; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    // The id of the person being brought back.
    const std::optional<QString>& unhiding() const { return m_unhiding; }
    const std::optional<QString>& unhideError() const { return m_unhideError; }
    // The account the list was loaded for.
    const std::optional<QString>& account() const { return m_account; }

    static QString unhideFailedText(const QString& name);

    // Each time the card appears.
    void load();
    // One at a time: does nothing while another unhide is out.
    void unhide(const HiddenPerson& person);
    // Another account is signed in: forget the old one's people and load the new one's.
    void accountChanged();

signals:
    void changed();

private:
    std::optional<QString> currentAccount() const;

    Deps m_deps;
    QPointer<NotificationBus> m_bus;
    QList<HiddenPerson> m_people;
    bool m_loading = true;
    bool m_failed = false;
    std::optional<QString> m_unhiding;
    std::optional<QString> m_unhideError;
    std::optional<QString> m_account;
    int m_generation = 0;
};

} // namespace orvane
