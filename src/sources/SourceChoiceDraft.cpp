/*
 * Holds the chosen sources until they are saved, then works out what the save has to do. adopt()
 * and preselect() fill in choices, but a key in edited, where set() puts it, keeps the user's own
 * answer whatever arrives later. sourcesToSave() gives the switch values, and gmailSteps()
 * compares the Gmail choice with the accounts in gmailFound. saveGmailChoices() follows the save
 * of the sources, whose result it is given, and runs those steps.
 */
#include "sources/SourceChoiceDraft.h"

#include "onboarding/OnboardingSourceRows.h"
#include "sources/SourceDescriptor.h"

#include <memory>
#include <utility>

namespace orvane {

namespace {

bool isSwitchKey(const QString& key)
{
    return SourceDescriptor::switchKeys().contains(key);
}

bool isGmail(const QString& key)
{
    return key == QLatin1String(SourceChoiceDraft::kGmailKey);
}

} // namespace

SourceChoiceDraft::SourceChoiceDraft()
{
    for (const QString& key : SourceDescriptor::switchKeys())
        switches.insert(key, false);
}

// Settings that were never recorded leave the draft alone. In recorded ones a missing key counts
// as off.
void SourceChoiceDraft::adopt(const std::optional<SourceSettings>& saved)
{
    if (!saved || !saved->recorded)
        return;
    for (const QString& key : SourceDescriptor::switchKeys()) {
        if (!edited.contains(key))
            switches.insert(key, saved->sources.value(key, false));
    }
}

void SourceChoiceDraft::adopt(const QList<GmailAccountState>& gmailAccounts, bool settled)
{
    // Once a settled list is in, gmailFound stays fixed, because gmailSteps() measures the user's
    // change against it.
    if (gmailFoundSettled)
        return;
    QMap<QString, bool> found;
    for (const GmailAccountState& account : gmailAccounts) {
        if (account.connected)
            found.insert(account.email, account.syncEnabled);
    }
    gmailFound = found;
    gmailFoundSettled = settled;
    if (!edited.contains(QLatin1String(kGmailKey)))
        gmail = found.values().contains(true);
}

// Only turns choices on and does not mark them as edited, so a later adopt() can still overrule
// them.
void SourceChoiceDraft::preselect(const QStringList& keys, bool diskAccess)
{
    for (const QString& key : keys) {
        if (edited.contains(key))
            continue;
        if (!diskAccess && OnboardingSourceRows::diskAccessKeys().contains(key))
            continue;
        if (isGmail(key))
            gmail = true;
        else if (isSwitchKey(key))
            switches.insert(key, true);
    }
}

// A key with a switch group sets the whole group, any other key just itself. Members that are
// neither Gmail nor a switch key are ignored.
void SourceChoiceDraft::set(const QString& key, bool on)
{
    const QStringList affected = OnboardingSourceRows::switchGroups().value(key, QStringList{key});
    for (const QString& member : affected) {
        if (isGmail(member)) {
            edited.insert(member);
            gmail = on;
        } else if (isSwitchKey(member)) {
            edited.insert(member);
            switches.insert(member, on);
        }
    }
}

QMap<QString, bool> SourceChoiceDraft::sourcesToSave() const
{
    QMap<QString, bool> out;
    for (const QString& key : SourceDescriptor::switchKeys())
        out.insert(key, switches.value(key, false));
    return out;
}

// Say gmailFound has one account on and another off, both still so. If Gmail is now unwanted, the
// first gets a step, the second only if it is in gmailSent. If Gmail is still wanted, nothing
// changed: the second is left off, and the first is set again only if it was sent.
QList<GmailStep> SourceChoiceDraft::gmailSteps(const QList<GmailAccountState>& accounts) const
{
    QList<GmailAccountState> connected;
    for (const GmailAccountState& account : accounts) {
        if (account.connected)
            connected.append(account);
    }
    const bool wanted = gmail;
    const bool foundOn = gmailFound.values().contains(true);
    const bool changed = foundOn != wanted;
    if (!foundOn && wanted && connected.isEmpty())
        return {GmailStep::connect()};

    QList<GmailStep> steps;
    for (const GmailAccountState& account : connected) {
        const bool sent = gmailSent.contains(account.email);
        // Unchanged: only set back an account an earlier save of this run had changed.
        const bool selected = changed ? (sent || account.syncEnabled != wanted)
                                      : (sent && gmailFound.contains(account.email)
                                         && gmailFound.value(account.email) == wanted);
        if (selected)
            steps.append(GmailStep::setSync(account.email, wanted));
    }
    return steps;
}

void SourceChoiceDraft::saveGmailChoices(bool saved, bool includeGmail, const QList<GmailAccountState>& accounts,
                                         const GmailApply& apply,
                                         std::function<void(std::optional<QString>)> completion) const
{
    if (!saved) {
        completion(QString::fromUtf8(kSaveFailedMessage));
        return;
    }
    const QList<GmailStep> steps = includeGmail ? gmailSteps(accounts) : QList<GmailStep>{};
    if (steps.isEmpty()) {
        completion(std::nullopt);
        return;
    }

    struct Shared {
        qsizetype outstanding = 0;
        QStringList failed;
        std::function<void(std::optional<QString>)> completion;
    };
    // The full count is in place before the first apply, so a step that reports at once cannot
    // complete the run while others have yet to start. The callbacks hold this shared state and
    // not the draft.
    const auto shared = std::make_shared<Shared>(Shared{steps.size(), {}, std::move(completion)});
    for (const GmailStep& step : steps) {
        // Each step counts once, however often its apply reports.
        auto reported = std::make_shared<bool>(false);
        apply(step, [shared, reported, step](bool ok) {
            if (std::exchange(*reported, true))
                return;
            // A failed connect only counts down; the message names just the accounts whose setSync
            // failed.
            if (!ok && step.kind == GmailStep::Kind::setSync)
                shared->failed.append(step.email);
            if (--shared->outstanding > 0)
                return;
            shared->completion(shared->failed.isEmpty() ? std::nullopt
                                                        : std::optional(gmailFailureMessage(shared->failed)));
        });
    }
}

QString SourceChoiceDraft::gmailFailureMessage(QStringList addresses)
{
    // Reports may arrive in any order, and sorting gives the same message for the same accounts.
    addresses.sort();
    return QStringLiteral("Your sources are saved, but Gmail could not be updated for ")
           + addresses.join(QStringLiteral(", ")) + QStringLiteral(". Try again.");
}

} // namespace orvane
