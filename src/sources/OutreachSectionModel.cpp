/*
 * Works out which Marketplace chats are listed and carries the Craigslist area between the page
 * state and the server. The model keeps no copy of the area: loading and saving both write the
 * server's answer into the page state's fields, and the views redraw from there. Requests and the
 * clock come in through Deps, which live() binds to the engine client. A reply may come after the
 * model is gone, so the callbacks hold it by QPointer and check that first.
 */
#include "sources/OutreachSectionModel.h"

#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "foundation/text/EntryRule.h"
#include "foundation/text/Trim.h"
#include "foundation/text/UnicodeText.h"
#include "sources/SourcesTabState.h"

#include <QPointer>

namespace orvane {

// Chats still being read keep the block shown even when the marketplace is no longer available.
// With false and one such chat, shown is true and the detail stands alone; with true and no chat,
// shown is true and the detail ends in " None right now."; with false and no chat, shown is false.
MarketplaceChatsLook MarketplaceChatsLook::of(bool marketplaceAvailable, const QList<OutreachRecord>& pending,
                                              const QDateTime& now)
{
    MarketplaceChatsLook look;
    for (const OutreachRecord& record : pending) {
        if (isChatBeingRead(record, now))
            look.chats.append(record);
    }
    look.shown = marketplaceAvailable || !look.chats.isEmpty();
    look.detail = QString::fromUtf8(kDetail);
    if (look.chats.isEmpty())
        look.detail += QString::fromUtf8(kNoneRightNow);
    return look;
}

OutreachSectionModel::Deps OutreachSectionModel::Deps::live(EngineClient& engine)
{
    Deps deps;
    // The callbacks keep this bare pointer, so the engine client must outlive every copy of the
    // Deps.
    EngineClient* client = &engine;
    deps.loadSettings = [client](SettingsReply reply) { client->loadOutreachSettings(std::move(reply)); };
    deps.saveRegion = [client](const QString& region, SaveReply reply) {
        client->saveOutreachRegion(region, std::move(reply));
    };
    deps.clock = Clock::live();
    return deps;
}

OutreachSectionModel::OutreachSectionModel(SourcesTabState& state, Deps deps, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_deps(std::move(deps))
{
}

QString OutreachSectionModel::placeholder() const
{
    const QString& inferred = m_state.fields().craigslistInferredRegion;
    return inferred.isEmpty() ? QString::fromUtf8(kNearestPlaceholder) : inferred;
}

void OutreachSectionModel::loadArea()
{
    QPointer<OutreachSectionModel> self(this);
    // The area of another account is not shown, nor does its end clear this one's.
    const AccountGuard guard;
    m_deps.loadSettings([self, guard](std::optional<OutreachSettings> settings) {
        if (!self || !guard.holds())
            return;
        using F = SourcesTabFields;
        self->m_state.set(&F::craigslistRegion, settings ? settings->craigslistRegion : QString());
        self->m_state.set(&F::craigslistInferredRegion, settings ? settings->inferredRegion : QString());
    });
}

void OutreachSectionModel::saveCraigslistRegion()
{
    using F = SourcesTabFields;
    // An area may be left empty; what it holds must be one short line the server can look up.
    static const EntryRule rule{QStringLiteral("The area"), 100, false, false, false};
    // The check sees the text trimmed but not yet lower-cased: " SFBay " is checked as "SFBay" and
    // sent as "sfbay". Line breaks survive the trimming and so reach the rule.
    if (std::optional<QString> problem = entryProblem(trimSpacesAndTabs(m_state.fields().craigslistRegion), rule)) {
        m_state.set(&F::craigslistRegionError, std::move(problem));
        return;
    }
    // Cleared before sending, because the success path below does not touch the error.
    m_state.set(&F::craigslistRegionError, std::optional<QString>());
    QPointer<OutreachSectionModel> self(this);
    m_deps.saveRegion(regionToSend(m_state.fields().craigslistRegion), [self](RequestOutcome<OutreachSettings> saved) {
        if (!self)
            return;
        SourcesTabState& state = self->m_state;
        if (saved) {
            state.set(&F::craigslistRegion, saved->craigslistRegion);
            state.set(&F::craigslistInferredRegion, saved->inferredRegion);
            return;
        }
        if (std::optional<QString> text = saveErrorText(saved.error()))
            state.set(&F::craigslistRegionError, std::move(text));
    });
}

QString OutreachSectionModel::regionToSend(const QString& typed)
{
    return lowercased(trimSpacesAndTabs(typed));
}

std::optional<QString> OutreachSectionModel::saveErrorText(const RequestError& error)
{
    // A session error says nothing about the typed area, so it gets no line and the caller leaves
    // the error field empty.
    if (std::holds_alternative<AuthSessionError>(error))
        return std::nullopt;
    // get_if gives null when the error is of another kind, so api is tested before its kind is
    // read. Only a validation error blames the typed text; what remains gets the general message.
    const auto* api = std::get_if<EngineAPIError>(&error);
    if (api && api->kind == EngineAPIError::Kind::validationError)
        return QString::fromUtf8(kNotAnArea);
    return QString::fromUtf8(kSaveFailed);
}

} // namespace orvane
