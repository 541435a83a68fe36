#include "settings/SettingsSaveNotice.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/time/Scheduler.h"
#include "platform/core/Paths.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace orvane {

namespace {

// Why the folder took nothing, in a user's words.
QString reason(const FileError& error, const QString& folder)
{
    const QString where = Paths::homeRelative(folder);
    switch (error.code) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Nembry isn't allowed to write in %1.").arg(where);
    case EROFS:
        return QStringLiteral("%1 is on a disk that can't be written to.").arg(where);
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk that holds %1 is full.").arg(where);
    default:
        return QStringLiteral("writing in %1 failed (%2).")
            .arg(where, QString::fromLocal8Bit(std::strerror(error.code)));
    }
}

} // namespace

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
    alert.messageText = QStringLiteral("Couldn't save your settings: ") + reason(error, folder);
    alert.informativeText = QStringLiteral("Your choices stay in effect until you quit Nembry. It saves them as soon "
                                           "as it can write there again.");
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
