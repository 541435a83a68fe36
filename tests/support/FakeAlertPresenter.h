#pragma once

#include "platform/gui/AlertPresenter.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace orvane {

// Records the alerts and notices shown (help button and action included) and answers each alert with
// the next scripted button index (-1 when the script has run out). `pressHelp` runs each alert's help
// action before it answers. Install it with FakeAlertPresenter::Installed.
class FakeAlertPresenter final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        shown.append(alert);
        if (pressHelp && alert.showsHelp && alert.helpAction)
            alert.helpAction();
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
    // Notices are recorded in `shown` too, in the order they came.
    void showNotice(const QString& key, const Alert& alert) override
    {
        shown.append(alert);
        noticeKeys.append(key);
    }

    QList<int> answers;
    bool pressHelp = false;
    QList<Alert> shown;
    QStringList noticeKeys;

    struct Installed {
        std::shared_ptr<FakeAlertPresenter> fake = std::make_shared<FakeAlertPresenter>();
        std::shared_ptr<AlertPresenter> previous = AlertPresenter::setCurrent(fake);
        ~Installed() { AlertPresenter::setCurrent(previous); }
    };
};

} // namespace orvane
