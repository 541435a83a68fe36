/*
 * Runs the model side of the wizard's app-choice step, and the end of the wizard.
 * loadSourceChoices sends two requests, for the saved switches and for the Gmail accounts, and
 * both answers go into one draft; row checkboxes and saving stay locked until both have succeeded.
 * Ticks edit that draft, and saveSourceChoices works from a copy of it: the disk-access check
 * first, then the switches, then the Gmail steps. Asynchronous answers go through a guarded
 * pointer, since the model may be gone by then. finishSetup comes last and must expect the model
 * to be destroyed midway.
 */
#include "onboarding/SetupWizardModel.h"

#include "account/AuthManager.h"
#include "account/DiscoveryConsent.h"
#include "config/Configuration.h"
#include "engine/SourceSettings.h"
#include "foundation/defaults/Defaults.h"
#include "platform/LinuxWording.h"
#include "platform/LocalSourceApps.h"
#include "platform/gui/Workspace.h"
#include "sources/SourceDescriptor.h"
#include "sources/SourceSettingsStore.h"

#include <QDir>
#include <QPointer>

namespace orvane {

namespace {

using Row = OnboardingSourceRows::Row;
using Kind = SourceDescriptor::ConnectKind;

const QString kContacts = QStringLiteral("contacts");

// The local store that shows a detect-only source installed, under the home folder.
std::optional<QString> detectOnlyStore(const QString& key)
{
    static const QString container = QStringLiteral("Library/Group Containers/group.net.whatsapp.WhatsApp.shared/");
    if (key == QLatin1String("whatsapp"))
        return container + QStringLiteral("ChatStorage.sqlite");
    if (key == QLatin1String("whatsapp_calls"))
        return container + QStringLiteral("CallHistory.sqlite");
    // isRowPresent reads this as not found, so a new detect-only source needs a path here before
    // its row can count as present.
    return std::nullopt;
}

} // namespace

// MARK: shown state

QList<Row> SetupWizardModel::sourceRows() const
{
    // Built anew on each call from the current app list, and the edits below touch only this copy.
    QList<Row> rows = OnboardingSourceRows::rows(currentProduct(), m_auth->gmailConnectAvailable());
    const auto apps = LocalSourceApps::current();
    for (Row& row : rows) {
        // A source whose app this computer cannot have is named, never described as if it were here.
        if (!apps->isPresent(row.key))
            row.detail = QString::fromUtf8(LinuxWording::kNotAvailableHere);
        else if (row.key == QLatin1String("browser") && !apps->isPresent(QStringLiteral("safari"))) {
            // Without Safari the row speaks for Chrome alone. Its key stays browser, so it still
            // controls the browser and tabs switches.
            row.name = QStringLiteral("Chrome");
            row.icon = QStringLiteral("browser.chrome");
            row.appBundleID = QString::fromLatin1(kChromeBundleIdentifier);
            row.detail = QStringLiteral("History and open tabs from Chrome \u2014 you allow it the first time");
        }
    }
    return rows;
}

bool SetupWizardModel::isRowAbsentHere(const Row& row) const
{
    return !LocalSourceApps::current()->isPresent(row.key);
}

bool SetupWizardModel::bothLoadsSucceeded() const
{
    // The checkboxes, the preselection and saving all wait for this, so that choices known only in
    // part are not saved over the stored ones.
    return m_sourceLoad.savedChoice == true && m_sourceLoad.gmailAccounts == true;
}

bool SetupWizardModel::accountIsNew() const
{
    // Having no settings means the answer is unknown, not that the account is new. Only settings
    // that are held and not recorded count as new.
    const std::optional<SourceSettings> settings = m_sourceStore->settings();
    return settings && !settings->recorded;
}

bool SetupWizardModel::isRowPresent(const Row& row) const
{
    if (isRowAbsentHere(row))
        return false;
    // Other kinds count as present without a look at the disk; only detect-only sources must show
    // their store file under the home folder.
    if (row.kind != Kind::detectOnly)
        return true;
    const std::optional<QString> store = detectOnlyStore(row.key);
    return store && m_fileExists(QDir(m_home()).filePath(*store));
}

bool SetupWizardModel::isRowCheckboxEnabled(const Row& row) const
{
    // For example, a missing app whose switch is on has an enabled box; once it is switched off,
    // the same test locks it.
    if (!bothLoadsSucceeded())
        return false;
    // A missing app can be switched off, never on.
    return isRowPresent(row) || sourceBinding(row.key);
}

bool SetupWizardModel::contactsChoiceShown() const
{
    return SourceDescriptor::isShown(kContacts, currentProduct());
}

std::optional<QString> SetupWizardModel::skipNotice() const
{
    if (!m_skippedDiskAccess || m_permissions->fullDiskAccessGranted())
        return std::nullopt;
    // Until both loads have succeeded the account is not known to be new, so the text for a
    // recorded account is used.
    return QString::fromUtf8(bothLoadsSucceeded() && accountIsNew() ? kSkipNoticeNewAccount : kSkipNoticeRecorded);
}

bool SetupWizardModel::loadFailureShown() const
{
    return !m_sourcesError && (m_sourceLoad.savedChoice == false || m_sourceLoad.gmailAccounts == false);
}

// MARK: loading

void SetupWizardModel::loadSourceChoices()
{
    // The new id makes answers to an earlier load fail their token check, so a slow old answer
    // cannot overwrite a newer one.
    m_sourceLoad = SourceChoiceLoad();
    m_sourceLoadID = QUuid::createUuid();
    const QUuid token = m_sourceLoadID;
    // Shows what is already held while the requests run. The false marks accounts not yet
    // confirmed by a refresh; gmailAccountsLoaded passes true.
    m_sourceDraft.adopt(m_sourceStore->settings());
    m_sourceDraft.adopt(m_auth->gmailAccounts(), false);
    emit changed();

    // The two answers may come in either order. Each handler tries the preselection, which does
    // nothing until both loads have succeeded.
    const QPointer<SetupWizardModel> self(this);
    m_auth->refreshStatus([self, token](bool ok) {
        if (self)
            self->gmailAccountsLoaded(ok, token);
    });
    m_sourceStore->refresh([self, token](const std::optional<SourceSettings>& settings) {
        if (self)
            self->savedChoicesLoaded(settings, token);
    });
}

void SetupWizardModel::gmailAccountsLoaded(bool ok, const QUuid& token)
{
    if (token != m_sourceLoadID)
        return;
    // After a failed refresh the draft keeps the accounts it adopted at the start of the load.
    if (ok)
        m_sourceDraft.adopt(m_auth->gmailAccounts(), true);
    m_sourceLoad.gmailAccounts = ok;
    applyNewAccountPreselection();
    emit changed();
}

void SetupWizardModel::savedChoicesLoaded(const std::optional<SourceSettings>& settings, const QUuid& token)
{
    if (token != m_sourceLoadID)
        return;
    m_sourceDraft.adopt(settings);
    // An empty answer is how a failed refresh shows itself.
    m_sourceLoad.savedChoice = settings.has_value();
    applyNewAccountPreselection();
    emit changed();
}

void SetupWizardModel::applyNewAccountPreselection()
{
    if (!bothLoadsSucceeded() || !accountIsNew())
        return;
    // False only when the disk-access step was skipped and access is still missing. Without a skip
    // it is true whatever the permission says.
    const bool diskAccess = !m_skippedDiskAccess || m_permissions->fullDiskAccessGranted();
    QStringList keys;
    for (const Row& row : sourceRows()) {
        // A row can add several keys: browser adds browser and tabs, a row without a group just
        // its own.
        if (isPreselectionCandidate(row, diskAccess))
            keys << OnboardingSourceRows::switchGroups().value(row.key, QStringList{row.key});
    }
    // Contacts has no row, so the loop above cannot reach it.
    if (contactsChoiceShown() && LocalSourceApps::current()->isPresent(kContacts))
        keys << kContacts;
    m_sourceDraft.preselect(keys, diskAccess);
}

bool SetupWizardModel::isPreselectionCandidate(const Row& row, bool diskAccess) const
{
    if (!isRowPresent(row))
        return false;
    // Without access, a source that needs it stays out of the preselection, since
    // saveSourceChoices would refuse to switch it on.
    return diskAccess || !OnboardingSourceRows::diskAccessKeys().contains(row.key);
}

bool SetupWizardModel::sourceBinding(const QString& rowKey) const
{
    // A grouped row is on when at least one of its switches is: browser off and tabs on still
    // shows a tick. Gmail is read from its own field, not from the switches.
    const QStringList keys = OnboardingSourceRows::switchGroups().value(rowKey, QStringList{rowKey});
    for (const QString& key : keys) {
        const bool on = key == QLatin1String(SourceChoiceDraft::kGmailKey) ? m_sourceDraft.gmail
                                                                           : m_sourceDraft.switches.value(key, false);
        if (on)
            return true;
    }
    return false;
}

void SetupWizardModel::setSourceBinding(const QString& rowKey, bool on)
{
    SourceChoiceDraft draft = m_sourceDraft;
    draft.set(rowKey, on);
    setSourceDraft(draft);
}

// MARK: saving

void SetupWizardModel::saveSourceChoices()
{
    if (m_savingSources || !bothLoadsSucceeded())
        return;
    m_savingSources = true;
    m_sourcesError.reset();
    emit changed();
    // Copies taken before any request goes out, so a tick made while the save runs does not change
    // what is being saved.
    const SourceChoiceDraft draft = m_sourceDraft;
    const QList<GmailAccountState> accounts = m_auth->gmailAccounts();
    const bool gmailConnectAvailable = m_auth->gmailConnectAvailable();

    // The published value may be stale; only a fresh probe lets local sources through.
    if (!m_permissions->probe(m_home())) {
        // Without access, a switch that needs it passes only if the recorded settings already have
        // it on. With whatsapp stored as on the save goes ahead; with whatsapp newly ticked it
        // ends here, before anything is sent.
        const std::optional<SourceSettings> stored = m_sourceStore->settings();
        for (const QString& key : OnboardingSourceRows::diskAccessKeys()) {
            if (!draft.switches.value(key, false))
                continue;
            const bool alreadyOn = stored && stored->recorded && stored->sources.value(key, false);
            if (!alreadyOn) {
                finishSourceSave(QString::fromUtf8(kNeedsDiskAccessMessage));
                return;
            }
        }
    }

    const QPointer<SetupWizardModel> self(this);
    // The Gmail choices follow once the switches have been answered for, and are told through
    // saved whether that worked.
    m_sourceStore->save(draft.sourcesToSave(), [self, draft, accounts, gmailConnectAvailable](bool saved) {
        if (!self)
            return;
        draft.saveGmailChoices(
            saved, gmailConnectAvailable, accounts,
            [self](const GmailStep& step, std::function<void(bool)> done) {
                // When the model is gone, done still gets an answer, so the sequence of steps is
                // not left waiting.
                if (self)
                    self->runGmailStep(step, std::move(done));
                else
                    done(false);
            },
            [self](std::optional<QString> message) {
                if (self)
                    self->finishSourceSave(message);
            });
    });
}

void SetupWizardModel::runGmailStep(const GmailStep& step, std::function<void(bool)> completion)
{
    if (step.kind == GmailStep::Kind::connect) {
        if (m_startGmailHandoff)
            m_startGmailHandoff();
        else
            m_auth->startGmailHandoff();
        // The hand-off goes on in its own window; the wizard does not wait for it.
        completion(true);
        return;
    }
    // Starts from the live draft, not the copy being saved, so ticks made in the meantime survive.
    // The address is noted as sent before the request starts.
    SourceChoiceDraft draft = m_sourceDraft;
    draft.gmailSent.insert(step.email);
    setSourceDraft(draft);
    m_auth->setGmailSync(step.email, step.on, std::move(completion));
}

// MARK: finishing

void SetupWizardModel::finishSetup()
{
    // Nothing below happens, and the wizard stays open, until the mobile number is verified.
    if (!m_mobile->isVerified())
        return;
    if (const std::optional<QString> userID = m_currentUserID ? m_currentUserID() : std::nullopt)
        addDiscoveryConsentAccount(*userID, QString::fromLatin1(kDiscoveryConsentAcceptedAccountsKey), *m_defaults);
    // The consent and the step are written before the completion callback because they need this
    // model; what follows it runs from local copies.
    setSavedStep(0);
    // The host may close the wizard, and with it this model, inside `onComplete`.
    const std::optional<AppDelegateHooks> delegate = m_appDelegate ? m_appDelegate() : std::nullopt;
    const std::function<void()> syncConsent = m_syncDiscoveryConsent;
    if (const std::function<void()> complete = m_onComplete)
        complete();
    // Launch at login only takes effect once onboarding counts as complete.
    if (delegate && delegate->syncLaunchAtLogin)
        delegate->syncLaunchAtLogin();
    if (syncConsent)
        syncConsent();
    if (delegate && delegate->showGraph)
        delegate->showGraph();
}

} // namespace orvane
