#include "settings/SettingsSaveNotice.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/time/Scheduler.h"
#include "platform/core/Paths.h"

#include <QFileInfo>

namespace orvane {

SettingsSaveNotice::SettingsSaveNotice(std::shared_ptr<Defaults> defaults, std::shared_ptr<Scheduler> scheduler,
                                       std::function<void(const Alert&)> show, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_scheduler(std::move(scheduler))
    , m_show(std::move(show))
    , m_retry(std::make_unique<TimerHandle>())
{
    if (!m_show)
        m_show = [](const Alert& alert) { AlertPresenter::current()->runModal(alert); };
    // Queued even from this thread: the failing write may sit inside a click, and the alert waits its turn.
    connect(m_defaults.get(), &Defaults::saveFailed, this, &SettingsSaveNotice::saveFailed, Qt::QueuedConnection);
    if (const std::optional<Defaults::SetAside>& aside = m_defaults->setAside()) {
        QMetaObject::invokeMethod(
            this, [this, aside = *aside] { m_show(setAsideAlert(aside)); }, Qt::QueuedConnection);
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

Alert SettingsSaveNotice::alert(const FileError& error, const QString& folder)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = QStringLiteral("Couldn't save your settings: ") + Paths::whyNotWritten(error.code, folder);
    alert.informativeText = QStringLiteral("Your choices stay in effect until you quit Nembry. It saves them as soon "
                                           "as it can write there again.");
    alert.buttons = {QStringLiteral("OK")};
    return alert;
}

Alert SettingsSaveNotice::setAsideAlert(const Defaults::SetAside& aside)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = aside.kept > 0 ? QStringLiteral("Nembry couldn't read all of its settings file, so it kept the "
                                                        "file aside and goes on with what it could read from it.")
                                       : QStringLiteral("Nembry couldn't read its settings file, so it kept the file "
                                                        "aside and starts with new settings.");
    const QString kept = Paths::homeRelative(aside.path);
    alert.informativeText = QStringLiteral("Kept as ") + kept;
    alert.keepTogether = {kept};
    alert.buttons = {QStringLiteral("OK")};
    return alert;
}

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
    if (!m_retry->isActive())
        *m_retry = m_scheduler->every(kRetryInterval, this, [this] { retry(); });
    m_show(alert(*error, QFileInfo(m_defaults->filePath()).absolutePath()));
}

void SettingsSaveNotice::retry()
{
    if (m_defaults->synchronize())
        m_retry->cancel();
}

} // namespace orvane
