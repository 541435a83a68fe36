/*
 * Holds the sharing settings for the card and carries each change to the server optimistically:
 * the new value shows at once, and the reply either replaces it with the server's answer or
 * restores the copy taken before. m_busy blocks a second change while one is under way, so there
 * is one copy to restore. Replies pass through the GUI thread and are checked against the account
 * that was signed in when the request left.
 */
#include "settings/PurchaseSharingCardModel.h"

#include "commerce/CommerceSharingSettings.h"
#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "foundation/queue/OnGuiThread.h"
#include "settings/SettingsStatus.h"

#include <QSet>

#include <algorithm>

namespace orvane {

PurchaseSharingCardModel::Deps PurchaseSharingCardModel::Deps::live(EngineClient& engine)
{
    Deps deps;
    QPointer<EngineClient> client(&engine);
    deps.fetch = [client](SettingsReply reply) {
        if (client)
            client->fetchSharingSettings(std::move(reply));
    };
    deps.save = [client](bool optedIn, const QStringList& excluded, SettingsReply reply) {
        if (client)
            client->updateSharingSettings(optedIn, excluded, std::move(reply));
    };
    deps.scheduler = Scheduler::live();
    return deps;
}

// m_status reads the scheduler from m_deps, not from the moved parameter, so m_deps must stay
// declared before it.
PurchaseSharingCardModel::PurchaseSharingCardModel(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_status(new SettingsStatus(m_deps.scheduler, this))
{
    connect(m_status, &SettingsStatus::changed, this, &PurchaseSharingCardModel::changed);
}

void PurchaseSharingCardModel::load()
{
    const quint64 load = ++m_loads;
    // If a save starts while this load is pending, m_saves goes from 0 to 1, say, and the reply is
    // dropped, as its settings may predate the click.
    const quint64 savesBefore = m_saves;
    const AccountGuard guard(m_deps.signedInAccount);
    m_deps.fetch([self = QPointer(this), load, savesBefore, guard](std::optional<CommerceSharingSettings> settings) {
        onGuiThread(self, [load, savesBefore, guard, settings = std::move(settings)](PurchaseSharingCardModel& model) {
            if (load != model.m_loads || savesBefore != model.m_saves || !guard.holds())
                return;
            model.m_settings = settings;
            emit model.changed();
        });
    });
}

void PurchaseSharingCardModel::setOptedIn(bool optedIn)
{
    if (!m_settings || m_busy || m_settings->optedIn == optedIn)
        return;
    // Taken before the change: it is what a failed save puts back.
    const CommerceSharingSettings previous = *m_settings;
    m_settings->optedIn = optedIn;
    saveChange(previous, [this, optedIn](bool saved) {
        if (saved)
            showStatus(QString::fromUtf8(optedIn ? kSavedOn : kSavedOff), false);
        else
            showStatus(QString::fromUtf8(kSaveFailed), true);
    });
}

void PurchaseSharingCardModel::setExcluded(bool excluded, const QString& sectorKey)
{
    if (!m_settings || m_busy)
        return;
    const CommerceSharingSettings previous = *m_settings;
    QSet<QString> keys(m_settings->excludedSectors.cbegin(), m_settings->excludedSectors.cend());
    if (excluded)
        keys.insert(sectorKey);
    else
        keys.remove(sectorKey);
    // The set removes duplicates but has no fixed order, so the keys are sorted: b and a plus a
    // new c are saved as a, b, c.
    QStringList sorted(keys.cbegin(), keys.cend());
    std::sort(sorted.begin(), sorted.end());
    m_settings->excludedSectors = sorted;
    saveChange(previous, [this](bool saved) {
        if (!saved)
            showStatus(QString::fromUtf8(kSaveFailed), true);
    });
}

void PurchaseSharingCardModel::saveChange(const CommerceSharingSettings& previous,
                                          std::function<void(bool saved)> outcome)
{
    // Callers have already checked that m_settings is set and changed it. Busy goes up before the
    // signal, so the card's refresh disables the controls before the request leaves.
    ++m_saves;
    m_busy = true;
    emit changed();
    const AccountGuard guard(m_deps.signedInAccount);
    m_deps.save(m_settings->optedIn, m_settings->excludedSectors,
                [self = QPointer(this), previous, guard,
                 outcome = std::move(outcome)](std::optional<CommerceSharingSettings> reply) {
                    onGuiThread(self,
                                [previous, guard, outcome, reply = std::move(reply)](PurchaseSharingCardModel& model) {
                                    model.m_busy = false;
                                    if (!guard.holds()) {
                                        // Saved for another account: the card only stops waiting.
                                        emit model.changed();
                                        return;
                                    }
                                    // The server's answer wins over the value shown so far;
                                    // without one, a switch just turned on goes back to off.
                                    model.m_settings = reply ? *reply : previous;
                                    emit model.changed();
                                    outcome(reply.has_value());
                                });
                });
}

void PurchaseSharingCardModel::showStatus(const QString& text, bool isError)
{
    m_status->show(text, isError);
}

} // namespace orvane
