#pragma once

#include "foundation/defaults/Defaults.h"
#include "foundation/files/AtomicFile.h"
#include "platform/gui/AlertPresenter.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace orvane {

class Scheduler;
class TimerHandle;

// When the settings file (or the file of the purchases the user approved) cannot be written, says so once for the
// whole stretch of failures and writes it again every `kRetryInterval` until it can (any change in between writes it
// too, and so does its end at quit). What it holds stays in effect in memory meanwhile. A file found unreadable at
// start, and set aside, is told once. GUI thread; the store may fail from any thread.
class SettingsSaveNotice : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRetryInterval{30};

    // What the store's file holds, which its alerts name.
    enum class Subject { settings, purchases };

    // `show` presents the alert; the live one is the current alert presenter.
    SettingsSaveNotice(std::shared_ptr<Defaults> defaults, std::shared_ptr<Scheduler> scheduler,
                       std::function<void(const Alert&)> show = {}, QObject* parent = nullptr,
                       Subject subject = Subject::settings);
    ~SettingsSaveNotice() override;

    // "Couldn't save your settings: …" for a failed write of `file`.
    static Alert alert(const FileError& error, const QString& file, Subject subject = Subject::settings);
    // "Nembry couldn't read all of its settings file, so it kept the file aside and goes on with what it could read
    // from it.", and where it was kept.
    static Alert setAsideAlert(const Defaults::SetAside& aside, Subject subject = Subject::settings);
    // Whether a write is still to be tried again.
    bool retrying() const;

private:
    void saveFailed();
    void retry();

    std::shared_ptr<Defaults> m_defaults;
    std::shared_ptr<Scheduler> m_scheduler;
    std::function<void(const Alert&)> m_show;
    Subject m_subject;
    std::unique_ptr<TimerHandle> m_retry;
};

} // namespace orvane
