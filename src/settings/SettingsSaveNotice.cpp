/*
 * Turns a store's failed writes and unreadable file into alerts, and keeps trying to write until
 * it succeeds. A failure signal, or a failure already present at construction, reaches
 * saveFailed() through the event loop; that starts the repeating timer and shows the alert, and
 * retry() stops the timer once a write succeeds. The running timer is the only record kept here
 * that work is outstanding: retrying() and the destructor both go by it. The two static functions
 * only build the alerts, worded by subject.
 */
#include "settings/SettingsSaveNotice.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/time/Scheduler.h"
#include "platform/core/Paths.h"

namespace orvane {

SettingsSaveNotice::SettingsSaveNotice(std::shared_ptr<Defaults> defaults, std::shared_ptr<Scheduler> scheduler,
                                       std::function<void(const Alert&)> show, QObject* parent, Subject subject)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_scheduler(std::move(scheduler))
    , m_show(std::move(show))
    , m_subject(subject)
    , m_retry(std::make_unique<TimerHandle>())
{
    // Calling an empty function would throw, so the default is filled in before any alert can be
    // posted. The presenter is looked up at each alert, not kept.
    if (!m_show)
        m_show = [](const Alert& alert) { AlertPresenter::current()->runModal(alert); };
    // Queued even from this thread: the failing write may sit inside a click, and the alert waits its turn.
    connect(m_defaults.get(), &Defaults::saveFailed, this, &SettingsSaveNotice::saveFailed, Qt::QueuedConnection);
    // The details are copied into the posted call, which then does not depend on the store's own
    // record. Posted ahead of the check for an unsaved write below, so it is delivered first.
    if (const std::optional<Defaults::SetAside>& aside = m_defaults->setAside()) {
        QMetaObject::invokeMethod(
            this, [this, aside = *aside] { m_show(setAsideAlert(aside, m_subject)); }, Qt::QueuedConnection);
    }
    // A write that failed before anyone listened (the recovered settings are written as the store is made).
    if (m_defaults->unsavedBecause())
        QMetaObject::invokeMethod(this, &SettingsSaveNotice::saveFailed, Qt::QueuedConnection);
}

SettingsSaveNotice::~SettingsSaveNotice()
{
    // Quitting is the last chance to write what the retries could not yet.
    if (m_retry->isActive())
        (void)m_defaults->synchronize();
}

Alert SettingsSaveNotice::alert(const FileError& error, const QString& file, Subject subject)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    const bool purchases = subject == Subject::purchases;
    alert.messageText = (purchases ? QStringLiteral("Couldn't save Nembry's record of your purchases: ")
                                   : QStringLiteral("Couldn't save your settings: "))
                        + Paths::whyFileNotWritten(error.code, file);
    // The write that failed may be a new approval, which is then not sent at all.
    alert.informativeText = purchases ? QStringLiteral("Purchases already under way are still followed while Nembry "
                                                       "runs, and it saves the record as soon as it can write there "
                                                       "again. A new purchase isn't sent until it can be kept.")
                                      : QStringLiteral("Your choices stay in effect until you quit Nembry. It saves "
                                                       "them as soon as it can write there again.");
    alert.buttons = {QStringLiteral("OK")};
    return alert;
}

Alert SettingsSaveNotice::setAsideAlert(const Defaults::SetAside& aside, Subject subject)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    const QString kept = Paths::homeRelative(aside.path);
    // The path is given here exactly as it stands in the text below.
    alert.keepTogether = {kept};
    alert.buttons = {QStringLiteral("OK")};
    if (subject == Subject::purchases) {
        alert.messageText = aside.kept > 0 ? QStringLiteral("Nembry couldn't read all of its record of the purchases "
                                                            "you approved, so it kept the file aside and goes on with "
                                                            "what it could read from it.")
                                           : QStringLiteral("Nembry couldn't read its record of the purchases you "
                                                            "approved, so it kept the file aside and starts a new "
                                                            "one.");
        // What the servers kept of them is followed and told all the same.
        alert.informativeText = QStringLiteral("Kept as ") + kept
                                + QStringLiteral(". Purchases still under way are followed again from what Nembry's "
                                                 "servers hold.");
        return alert;
    }
    // With kept at 0 the text says the file couldn't be read and new settings start; with 3, say,
    // it says that not all of it could be read.
    alert.messageText = aside.kept > 0 ? QStringLiteral("Nembry couldn't read all of its settings file, so it kept the "
                                                        "file aside and goes on with what it could read from it.")
                                       : QStringLiteral("Nembry couldn't read its settings file, so it kept the file "
                                                        "aside and starts with new settings.");
    alert.informativeText = QStringLiteral("Kept as ") + kept;
    return alert;
}

// Stays true until a retry itself succeeds: a write that got through in between does not stop the
// timer.
bool SettingsSaveNotice::retrying() const
{
    return m_retry->isActive();
}

void SettingsSaveNotice::saveFailed()
{
    // A write may have got through before this turn came.
    const std::optional<FileError> error = m_defaults->unsavedBecause();
    if (!error)
        return;
    // A further failure leaves a running timer alone, so frequent failures cannot keep pushing the
    // next try back. Started before the alert, which may hold this call until it is answered.
    if (!m_retry->isActive())
        *m_retry = m_scheduler->every(kRetryInterval, this, [this] { retry(); });
    m_show(alert(*error, m_defaults->filePath(), m_subject));
}

void SettingsSaveNotice::retry()
{
    // A failed retry shows nothing here and the timer runs on; only a true result ends it.
    if (m_defaults->synchronize())
        m_retry->cancel();
}

} // namespace orvane
