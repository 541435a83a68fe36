#pragma once

#include "commerce/OutreachRecord.h"
#include "platform/gui/MessageComposer.h"

#include <memory>

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvane {

class Defaults;
class EngineClient;

// What became of a draft to a seller that this computer was asked to open.
struct OutreachDraftOutcome {
    enum class Where { mailApp, browser };
    std::optional<Where> opened; // none: nothing opened
    // The server's link was none this computer opens: no single plain mail address, or a page of another scheme.
    bool unusable = false;

    bool operator==(const OutreachDraftOutcome&) const = default;
};

// Opens the drafts to sellers through this desktop: once an outreach the user pressed Contact on is drafted, its mail
// draft goes to the mail app (rebuilt from the address, subject and body the server drafted, nothing else of its link)
// and a listing's page to the browser. Keeps what opened, per account and across restarts, so the drawer says a draft
// opened only when one did. One per engine client, on the GUI thread.
class OutreachDrafts : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<void(const MailDraft& draft, MessageComposer::Opened opened)> openMail;
        // True when the browser took the page.
        std::function<bool(const QUrl& page)> openPage;
        // Where outcomes outlast a restart, under the signed-in account; without either they last this run.
        std::function<std::shared_ptr<Defaults>()> defaults;
        std::function<std::optional<QString>()> account;

        // The desktop's mail app, the safe opener, the app's defaults and the session's account.
        static Deps live();
    };

    // Defaults key prefix; the account's id follows. Holds {outreach id: what became of its draft}.
    static constexpr const char* kDefaultsPrefix = "outreachDraftOutcomes.";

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
    // The account's stored outcomes; none without a place to keep them.
    std::optional<QJsonObject> stored() const;
    void store(const QJsonObject& outcomes);
    // Drops the stored outcomes of outreach no longer listed.
    void forgetUnlisted(const QList<OutreachRecord>& records);

    EngineClient& m_engine;
    Deps m_deps;
    // Outreach id → the update time of the record when Contact was pressed.
    QHash<QString, qint64> m_expected;
    QHash<QString, OutreachDraftOutcome> m_outcomes;
};

} // namespace orvane
