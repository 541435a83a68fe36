#include "platform/gui/AlertPresenter.h"

#include <QList>
#include <QMessageBox>
#include <QPushButton>

#include <mutex>

namespace orvane {

namespace {

class MessageBoxPresenter final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        QMessageBox box;
        switch (alert.style) {
        case Alert::Style::informational:
            box.setIcon(QMessageBox::Information);
            break;
        case Alert::Style::warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case Alert::Style::critical:
            box.setIcon(QMessageBox::Critical);
            break;
        }
        box.setWindowModality(Qt::ApplicationModal);
        box.setText(alert.messageText);
        box.setInformativeText(alert.informativeText);
        QList<QPushButton*> buttons;
        for (const QString& title : alert.buttons)
            buttons.append(box.addButton(title, QMessageBox::AcceptRole));
        if (buttons.isEmpty())
            buttons.append(box.addButton(QMessageBox::Ok));
        box.setDefaultButton(buttons.first());
        box.exec();
        return static_cast<int>(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    }
};

std::mutex& presenterLock()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<AlertPresenter>& installedPresenter()
{
    static std::shared_ptr<AlertPresenter> presenter;
    return presenter;
}

} // namespace

std::shared_ptr<AlertPresenter> AlertPresenter::live()
{
    static const std::shared_ptr<AlertPresenter> presenter = std::make_shared<MessageBoxPresenter>();
    return presenter;
}

std::shared_ptr<AlertPresenter> AlertPresenter::current()
{
    std::lock_guard lock(presenterLock());
    if (!installedPresenter())
        installedPresenter() = live();
    return installedPresenter();
}

std::shared_ptr<AlertPresenter> AlertPresenter::setCurrent(std::shared_ptr<AlertPresenter> presenter)
{
    std::lock_guard lock(presenterLock());
    std::shared_ptr<AlertPresenter> previous = installedPresenter() ? installedPresenter() : live();
    installedPresenter() = std::move(presenter);
    return previous;
}

} // namespace orvane
