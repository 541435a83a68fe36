/*
 * Opens the drafts to sellers and remembers what came of each. expect() notes an outreach with its
 * update time; each change of the engine's records then runs recordsChanged(), which hands a newer
 * draft to open(). Every path through open() ends in settle(), though the mail app's answer comes
 * through a callback. Outcomes live in memory and, given a Defaults and an account, in that
 * account's stored dictionary; outcome() asks memory first.
 */
#include "purchases/OutreachDrafts.h"

#include "agent/SafeURLOpener.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "session/JwtClaims.h"

#include <QPointer>
#include <QSet>

namespace orvane {

namespace {

const QString kDraftsName = QStringLiteral("orvane.outreachDrafts");

// Stored words for each outcome.
const QString kMailApp = QStringLiteral("mail_app");
const QString kBrowser = QStringLiteral("browser");
const QString kNotOpened = QStringLiteral("not_opened");
const QString kUnusable = QStringLiteral("unusable");

// A record marked drafted but without a link does not count, so recordsChanged() goes on waiting
// for it.
bool isDrafted(const OutreachRecord& record)
{
    return record.status == OutreachRecord::kStatusDrafted && record.draftUrl && !record.draftUrl->isEmpty();
}

QString storedWord(const OutreachDraftOutcome& outcome)
{
    // Tested first, because an unusable link also has no `opened` and would otherwise be stored as
    // merely not opened.
    if (outcome.unusable)
        return kUnusable;
    if (!outcome.opened)
        return kNotOpened;
    return *outcome.opened == OutreachDraftOutcome::Where::mailApp ? kMailApp : kBrowser;
}

// Reverses storedWord(). A missing or unknown word gives none, which reads as a draft not tried
// yet; changing one of the stored words would therefore make outcomes already saved under it read
// as untried.
std::optional<OutreachDraftOutcome> outcomeOf(const QString& word)
{
    using Where = OutreachDraftOutcome::Where;
    if (word == kMailApp)
        return OutreachDraftOutcome{Where::mailApp};
    if (word == kBrowser)
        return OutreachDraftOutcome{Where::browser};
    if (word == kNotOpened)
        return OutreachDraftOutcome{};
    if (word == kUnusable)
        return OutreachDraftOutcome{std::nullopt, true};
    return std::nullopt;
}

} // namespace

OutreachDrafts::Deps OutreachDrafts::Deps::live()
{
    // The composer, the defaults and the account are looked up at each call, so a change of
    // account is seen without building this object again.
    Deps deps;
    deps.openMail = [](const MailDraft& draft, MessageComposer::Opened opened) {
        MessageComposer::current()->openMail(draft, std::move(opened));
    };
    deps.openPage = [](const QUrl& page) { return SafeURLOpener::open(page); };
    deps.defaults = [] { return Defaults::standard(); };
    deps.account = [] { return currentSessionAccount(); };
    return deps;
}

OutreachDrafts::OutreachDrafts(EngineClient& engine, Deps deps, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_deps(std::move(deps))
{
    // The name by which of() and install() find this object among the engine's children.
    setObjectName(kDraftsName);
    connect(&m_engine, &EngineClient::changed, this, &OutreachDrafts::recordsChanged);
}

OutreachDrafts& OutreachDrafts::of(EngineClient& engine)
{
    if (auto* drafts = engine.findChild<OutreachDrafts*>(kDraftsName, Qt::FindDirectChildrenOnly))
        return *drafts;
    // The engine is the parent, so it owns the object and deletes it with itself.
    return *new OutreachDrafts(engine, Deps::live(), &engine);
}

OutreachDrafts& OutreachDrafts::install(EngineClient& engine, Deps deps)
{
    // Must go before the new one is made, or two children would share the name. References handed
    // out by of() before this point are no longer valid; deleting null does nothing.
    delete engine.findChild<OutreachDrafts*>(kDraftsName, Qt::FindDirectChildrenOnly);
    return *new OutreachDrafts(engine, std::move(deps), &engine);
}

void OutreachDrafts::expect(const OutreachRecord& record)
{
    // A second press on the same outreach replaces the earlier time, so only a draft newer than
    // the latest press opens.
    m_expected.insert(record.outreachId, record.updatedAtMs);
    // A new contact gets a new draft.
    m_outcomes.remove(record.outreachId);
    // Writes only when there is an entry to remove. Without this, the outcome of the previous
    // draft would come back from storage.
    if (std::optional<QJsonObject> outcomes = stored(); outcomes && outcomes->contains(record.outreachId)) {
        outcomes->remove(record.outreachId);
        store(*outcomes);
    }
    emit changed();
}

std::optional<OutreachDraftOutcome> OutreachDrafts::outcome(const QString& outreachID) const
{
    const auto found = m_outcomes.constFind(outreachID);
    if (found != m_outcomes.constEnd())
        return *found;
    // What an earlier run saw.
    const std::optional<QJsonObject> outcomes = stored();
    // A missing id gives an empty word, which outcomeOf() turns into none.
    return outcomes ? outcomeOf(outcomes->value(outreachID).toString()) : std::nullopt;
}

std::optional<QJsonObject> OutreachDrafts::stored() const
{
    const std::shared_ptr<Defaults> defaults = m_deps.defaults ? m_deps.defaults() : nullptr;
    const std::optional<QString> account = m_deps.account ? m_deps.account() : std::nullopt;
    if (!defaults || !account || account->isEmpty())
        return std::nullopt;
    // An empty object means there is a place to store but nothing in it yet; none means no place
    // at all. settle() relies on the difference to save the first outcome.
    return defaults->dictionaryValue(QString::fromLatin1(kDefaultsPrefix) + *account).value_or(QJsonObject());
}

// Replaces the account's whole dictionary, so callers read it with stored(), change it and pass
// all of it back.
void OutreachDrafts::store(const QJsonObject& outcomes)
{
    const std::shared_ptr<Defaults> defaults = m_deps.defaults ? m_deps.defaults() : nullptr;
    const std::optional<QString> account = m_deps.account ? m_deps.account() : std::nullopt;
    if (!defaults || !account || account->isEmpty())
        return;
    const QString key = QString::fromLatin1(kDefaultsPrefix) + *account;
    // The last entry takes the key with it, leaving no empty dictionary behind.
    if (outcomes.isEmpty())
        defaults->remove(key);
    else
        defaults->set(key, outcomes);
}

void OutreachDrafts::forgetUnlisted(const QList<OutreachRecord>& records)
{
    std::optional<QJsonObject> outcomes = stored();
    if (!outcomes || outcomes->isEmpty())
        return;
    QSet<QString> listed;
    for (const OutreachRecord& record : records)
        listed.insert(record.outreachId);
    bool dropped = false;
    // keys() returns a list of its own, so removing entries inside the loop does not disturb it.
    for (const QString& id : outcomes->keys()) {
        if (!listed.contains(id)) {
            outcomes->remove(id);
            dropped = true;
        }
    }
    if (dropped)
        store(*outcomes);
}

void OutreachDrafts::recordsChanged()
{
    // Copied: opening may change the engine's list.
    const QList<OutreachRecord> records = m_engine.pendingOutreach();
    // An empty list may be one not read yet.
    if (!records.isEmpty())
        forgetUnlisted(records);
    if (m_expected.isEmpty())
        return;
    // A press at update time 1000 skips the record while it still says 1000 and opens it at 1001,
    // once it is drafted with a link.
    for (const OutreachRecord& record : records) {
        const auto expected = m_expected.constFind(record.outreachId);
        // Only a draft made after the press: the record may still show the one before.
        if (expected == m_expected.constEnd() || !isDrafted(record) || record.updatedAtMs <= *expected)
            continue;
        // Removed before opening: if opening makes the engine report another change, the same
        // draft is not opened twice.
        m_expected.remove(record.outreachId);
        open(record);
    }
}

void OutreachDrafts::open(const OutreachRecord& record)
{
    const QString id = record.outreachId;
    const QString link = record.draftUrl.value_or(QString());
    const QString scheme = SafeURLOpener::schemeAsWritten(link).toLower();
    if (scheme == QLatin1String("mailto")) {
        // Only the draft itself reaches the mail app, never the rest of the server's link.
        const std::optional<MailDraft> draft = MailDraft::fromLink(link);
        if (!draft || !m_deps.openMail) {
            // A link that yields no mail draft is unusable for good; a missing opener only counts
            // as not opened, so the user can try again.
            settle(id, {std::nullopt, !draft});
            return;
        }
        // The answer may come after this object is gone; the guarded pointer then turns null and
        // the outcome is dropped.
        QPointer<OutreachDrafts> self(this);
        m_deps.openMail(*draft, [self, id](std::optional<DraftApp> app) {
            if (self)
                self->settle(id, {app ? std::optional(OutreachDraftOutcome::Where::mailApp) : std::nullopt});
        });
        return;
    }
    // A listing's page opens in the browser, through the opener that takes only safe links.
    if (scheme != QLatin1String("https")) {
        // Plain http ends here too.
        settle(id, {std::nullopt, true});
        return;
    }
    // Strict mode leaves a malformed link invalid instead of repairing it. A page that does not
    // open is recorded as not opened, not as unusable.
    const bool opened = m_deps.openPage && m_deps.openPage(QUrl(link, QUrl::StrictMode));
    settle(id, {opened ? std::optional(OutreachDraftOutcome::Where::browser) : std::nullopt});
}

void OutreachDrafts::settle(const QString& outreachID, OutreachDraftOutcome outcome)
{
    // Set before changed() goes out, so a listener that calls outcome() already gets the new one.
    m_outcomes.insert(outreachID, outcome);
    if (std::optional<QJsonObject> outcomes = stored()) {
        outcomes->insert(outreachID, storedWord(outcome));
        store(*outcomes);
    }
    emit changed();
}

} // namespace orvane
