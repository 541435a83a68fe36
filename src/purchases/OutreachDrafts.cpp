#include "purchases/OutreachDrafts.h"

#include "agent/SafeURLOpener.h"
#include "engine/EngineClient.h"

#include <QPointer>

namespace orvane {

namespace {

const QString kDraftsName = QStringLiteral("orvane.outreachDrafts");

bool isDrafted(const OutreachRecord& record)
{
    return record.status == OutreachRecord::kStatusDrafted && record.draftUrl && !record.draftUrl->isEmpty();
}

} // namespace

OutreachDrafts::Deps OutreachDrafts::Deps::live()
{
    Deps deps;
    deps.openMail = [](const QUrl& mailto, MessageComposer::Opened opened) {
        MessageComposer::current()->openMail(mailto, std::move(opened));
    };
    deps.openPage = [](const QUrl& page) { return SafeURLOpener::open(page); };
    return deps;
}

OutreachDrafts::OutreachDrafts(EngineClient& engine, Deps deps, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_deps(std::move(deps))
{
    setObjectName(kDraftsName);
    connect(&m_engine, &EngineClient::changed, this, &OutreachDrafts::recordsChanged);
}

OutreachDrafts& OutreachDrafts::of(EngineClient& engine)
{
    if (auto* drafts = engine.findChild<OutreachDrafts*>(kDraftsName, Qt::FindDirectChildrenOnly))
        return *drafts;
    return *new OutreachDrafts(engine, Deps::live(), &engine);
}

OutreachDrafts& OutreachDrafts::install(EngineClient& engine, Deps deps)
{
    delete engine.findChild<OutreachDrafts*>(kDraftsName, Qt::FindDirectChildrenOnly);
    return *new OutreachDrafts(engine, std::move(deps), &engine);
}

void OutreachDrafts::expect(const OutreachRecord& record)
{
    m_expected.insert(record.outreachId, record.updatedAtMs);
    // A new contact gets a new draft.
    m_outcomes.remove(record.outreachId);
    emit changed();
}

std::optional<OutreachDraftOutcome> OutreachDrafts::outcome(const QString& outreachID) const
{
    const auto found = m_outcomes.constFind(outreachID);
    return found == m_outcomes.constEnd() ? std::nullopt : std::optional(*found);
}

void OutreachDrafts::recordsChanged()
{
    if (m_expected.isEmpty())
        return;
    // Copied: opening may change the engine's list.
    const QList<OutreachRecord> records = m_engine.pendingOutreach();
    for (const OutreachRecord& record : records) {
        const auto expected = m_expected.constFind(record.outreachId);
        // Only a draft made after the press: the record may still show the one before.
        if (expected == m_expected.constEnd() || !isDrafted(record) || record.updatedAtMs <= *expected)
            continue;
        m_expected.remove(record.outreachId);
        open(record);
    }
}

void OutreachDrafts::open(const OutreachRecord& record)
{
    const QString id = record.outreachId;
    const QUrl url(record.draftUrl.value_or(QString()), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto") && m_deps.openMail) {
        QPointer<OutreachDrafts> self(this);
        m_deps.openMail(url, [self, id](std::optional<DraftApp> app) {
            if (self)
                self->settle(id, {app ? std::optional(OutreachDraftOutcome::Where::mailApp) : std::nullopt});
        });
        return;
    }
    // The chat page of a listing opens in the browser, through the opener that takes only safe links.
    const bool opened = scheme == QLatin1String("https") && m_deps.openPage && m_deps.openPage(url);
    settle(id, {opened ? std::optional(OutreachDraftOutcome::Where::browser) : std::nullopt});
}

void OutreachDrafts::settle(const QString& outreachID, OutreachDraftOutcome outcome)
{
    m_outcomes.insert(outreachID, outcome);
    emit changed();
}

} // namespace orvane
