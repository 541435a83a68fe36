#include "platform/gui/AlertPresenter.h"

#include "platform/Replaceable.h"
#include "platform/gui/ActivationPolicy.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QList>
#include <QMessageBox>
#include <QPushButton>

namespace orvane {

namespace {

class MessageBoxPresenter final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        // Without a window of its own the alert still opens above the app's active window, and its
        // title bar names the app, not the program.
        QWidget* owner = alert.parentWindow;
        if (!owner) {
            owner = QApplication::activeWindow();
            if (owner && owner->windowType() == Qt::Popup)
                owner = nullptr;
        }
        QMessageBox box(owner);
        box.setWindowTitle(QStringLiteral("Nembry"));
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
        box.setWindowModality(alert.parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
        box.setText(alert.messageText);
        box.setInformativeText(alert.informativeText);
        QList<QPushButton*> buttons;
        for (int i = 0; i < alert.buttons.size(); ++i) {
            QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
            if (alert.destructiveButton == i)
                role = QMessageBox::DestructiveRole;
            else if (alert.cancelButton == i)
                role = QMessageBox::RejectRole; // also what Escape presses
            buttons.append(box.addButton(alert.buttons.at(i), role));
        }
        if (buttons.isEmpty())
            buttons.append(box.addButton(QMessageBox::Ok));
        box.setDefaultButton(buttons.first());
        if (alert.showsHelp) {
            // A plain text button like the others: the standard Help button asks the desktop's icon theme for
            // an icon, and a desktop without one draws its missing-image mark.
            QPushButton* help = box.addButton(QStringLiteral("Help"), QMessageBox::HelpRole);
            // The box closes on any of its buttons; help only runs its action.
            if (auto* buttonBox = box.findChild<QDialogButtonBox*>())
                QObject::disconnect(help, &QAbstractButton::clicked, buttonBox, nullptr);
            QObject::connect(help, &QAbstractButton::clicked, &box, [action = alert.helpAction] {
                if (action)
                    action();
            });
        }
        box.show();
        ActivationPolicy::shared().activateIgnoringOtherApps(&box);
        box.exec();
        return static_cast<int>(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    }
};

Replaceable<AlertPresenter>& installedAlertPresenter()
{
    static Replaceable<AlertPresenter> presenter(&AlertPresenter::live);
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
    return installedAlertPresenter().get();
}

std::shared_ptr<AlertPresenter> AlertPresenter::setCurrent(std::shared_ptr<AlertPresenter> presenter)
{
    return installedAlertPresenter().replace(std::move(presenter));
}

} // namespace orvane
