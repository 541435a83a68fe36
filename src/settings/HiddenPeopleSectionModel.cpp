/*
 * Keeps the hidden-people list for one account and brings people back one at a time. Requests go
 * out through the functions in Deps, and their replies are moved to the GUI thread before they
 * touch any state. A reply applies only if the guard taken with its request still holds for
 * m_account, and a load must also be the latest one. Each state change ends in changed(), which
 * tells the view to redraw.
 */
#include "settings/HiddenPeopleSectionModel.h"

#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/queue/OnGuiThread.h"
#include "graph/GraphViewModel.h"
#include "graph/Relationship.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"

#include <QDateTime>

namespace orvane {

HiddenPeopleSectionModel::Deps HiddenPeopleSectionModel::Deps::live(EngineClient& engine)
{
    Deps deps;
    // The callbacks may outlive the engine, so they hold a weak pointer. Once the engine is gone
    // they send nothing and the reply is never called.
    QPointer<EngineClient> client(&engine);
    deps.currentAccount = &currentSessionAccount;
    deps.fetchHidden = [client](RowsReply reply) {
        // Noise and hidden rows, hidden ones only: no tiers, channel, context or limit.
        if (client)
            client->fetchRelationships(std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, true, true, false,
                                       std::nullopt, std::move(reply));
    };
    deps.unhide = [client](const QString& peerID, std::function<void(bool)> done) {
        if (client)
            client->overrideRelationship(peerID, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                                         std::nullopt, std::nullopt, false, std::move(done));
    };
    deps.refreshGraph = [] { GraphViewModel::shared().refresh(QDateTime::currentDateTimeUtc()); };
    return deps;
}

// The initializers of m_bus and m_account read m_deps, which works because it is declared before
// them. Nothing is loaded here, and m_loading starts out true, so the card shows as loading until
// the first load() is answered.
HiddenPeopleSectionModel::HiddenPeopleSectionModel(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_bus(m_deps.bus ? m_deps.bus : &NotificationBus::defaultBus())
    , m_account(currentAccount())
{
    m_bus->observe(QString::fromLatin1(kAuthStateChangedNotification), this,
                   [this](const QVariantMap&) { accountChanged(); });
}

QString HiddenPeopleSectionModel::unhideFailedText(const QString& name)
{
    return QStringLiteral("Couldn’t unhide ") + name + QStringLiteral(" — try again.");
}

std::optional<QString> HiddenPeopleSectionModel::currentAccount() const
{
    return m_deps.currentAccount ? m_deps.currentAccount() : std::nullopt;
}

void HiddenPeopleSectionModel::load()
{
    // An account change not yet heard of starts the card over, which loads.
    if (!sameAccount(m_account, currentAccount())) {
        accountChanged();
        return;
    }
    m_loading = true;
    // Numbers this load so that older ones can be told apart: if load 2 starts while load 1 is
    // out, the reply to 1 finds m_generation at 2 and is ignored, whichever arrives first.
    const int generation = ++m_generation;
    emit changed();
    if (!m_deps.fetchHidden)
        return;
    const AccountGuard guard = AccountGuard::ofUser(m_deps.currentAccount);
    m_deps.fetchHidden([self = QPointer(this), generation, guard](std::optional<QList<Relationship>> rows) {
        onGuiThread(self, [generation, guard, rows = std::move(rows)](HiddenPeopleSectionModel& model) {
            if (generation != model.m_generation || !guard.holdsFor(model.m_account))
                return;
            model.m_loading = false;
            model.m_failed = !rows.has_value();
            // A failed load leaves an empty list, so failed() must be checked before an empty list
            // is taken to mean that no one is hidden.
            model.m_people = HiddenPerson::list(rows.value_or(QList<Relationship>{}));
            emit model.changed();
        });
    });
}

void HiddenPeopleSectionModel::unhide(const HiddenPerson& person)
{
    if (m_unhiding)
        return;
    m_unhiding = person.id;
    m_unhideError.reset();
    emit changed();
    if (!m_deps.unhide)
        return;
    const AccountGuard guard = AccountGuard::ofUser(m_deps.currentAccount);
    m_deps.unhide(person.id, [self = QPointer(this), person, guard](bool succeeded) {
        onGuiThread(self, [person, guard, succeeded](HiddenPeopleSectionModel& model) {
            // After an account change m_unhiding may already belong to the new account's request,
            // so a late reply must not clear it.
            if (!guard.holdsFor(model.m_account))
                return;
            model.m_unhiding.reset();
            if (succeeded) {
                // Removed by id, as a load may have replaced the list in the meantime. The row
                // goes without another fetch; only the graph is asked to load again.
                model.m_people.removeIf([&person](const HiddenPerson& p) { return p.id == person.id; });
                if (model.m_deps.refreshGraph)
                    model.m_deps.refreshGraph();
            } else {
                model.m_unhideError = unhideFailedText(person.name);
            }
            emit model.changed();
        });
    });
}

void HiddenPeopleSectionModel::accountChanged()
{
    const std::optional<QString> current = currentAccount();
    // A notification that leaves the account the same keeps the list and any unhide in progress.
    if (sameAccount(m_account, current))
        return;
    // Must be set before load(), which compares it with the current account and would otherwise
    // call back here without end.
    m_account = current;
    m_people.clear();
    m_failed = false;
    m_unhiding.reset();
    m_unhideError.reset();
    load();
}

} // namespace orvane
