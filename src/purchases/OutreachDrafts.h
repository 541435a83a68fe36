#pragma once

#include "commerce/OutreachRecord.h"
#include "platform/gui/MessageComposer.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvane {

class EngineClient;

// What became of a draft to a seller that this computer was asked to open.
struct OutreachDraftOutcome {
    enum class Where { mailApp, browser };
    std::optional<Where> opened; // none: nothing opened

    bool operator==(const OutreachDraftOutcome&) const = default;
};

// Opens the drafts to sellers through this desktop: once an outreach the user pressed Contact on is drafted, its mail
// draft goes to the mail app (the address, subject and body the server drafted) and a chat to the browser. Keeps, for
// this run, what opened, so the drawer says it opened only when something did. One per engine client, on the GUI
// thread.
class OutreachDrafts : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<void(const QUrl& mailto, MessageComposer::Opened opened)> openMail;
        // True when the browser took the page.
        std::function<bool(const QUrl& page)> openPage;

        // The desktop's mail app and the safe opener.
        static Deps live();
    };

    OutreachDrafts(EngineClient& engine, Deps deps, QObject* parent = nullptr);

    // The engine client's own, made on first use with the live openers.
    static OutreachDrafts& of(EngineClient& engine);
    // Gives the engine client drafts over other openers (tests); replaces an earlier one.
    static OutreachDrafts& install(EngineClient& engine, Deps deps);

    // The user pressed Contact on the record: its next draft, one the server makes after this state of the record,
    // opens here.
    void expect(const OutreachRecord& record);
    // Opens the record's draft now.
    void open(const OutreachRecord& record);
    // What opened for the outreach in this run; none when nothing was tried.
    std::optional<OutreachDraftOutcome> outcome(const QString& outreachID) const;

signals:
    // An outcome came in.
    void changed();

private:
    void recordsChanged();
    void settle(const QString& outreachID, OutreachDraftOutcome outcome);

    EngineClient& m_engine;
    Deps m_deps;
    // Outreach id → the update time of the record when Contact was pressed.
    QHash<QString, qint64> m_expected;
    QHash<QString, OutreachDraftOutcome> m_outcomes;
};

} // namespace orvane
