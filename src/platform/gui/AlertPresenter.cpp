#include "platform/gui/AlertPresenter.h"

#include "foundation/text/UnicodeText.h"
#include "platform/Replaceable.h"
#include "platform/gui/ActivationPolicy.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace orvane {

namespace {

// A readable width for an alert that carries a link or a phrase to type.
constexpr int kKeptTogetherWidth = 420;

// Both texts as plain text, whatever they hold: an alert quotes outside text (a product's title, a link's search, a
// server's message, a path), and Qt would take anything that looks like markup for rich text, drawing its images and
// opening its links. Neither label opens a link; their text can still be selected and copied.
void showLiterally(QMessageBox& box)
{
    box.setTextFormat(Qt::PlainText);
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto* label = box.findChild<QLabel*>(QLatin1String(name))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
    }
}

// The informative text broken into lines at its spaces only, so that a link or a phrase (which hold none) never breaks
// inside; the lines as wide as a readable alert, or as the longest run when that is wider.
void keepRunsTogether(QMessageBox& box, const Alert& alert, const QString& informativeText)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!label || alert.keepTogether.isEmpty())
        return;
    const QFontMetrics metrics = label->fontMetrics();
    int width = kKeptTogetherWidth;
    for (const QString& run : alert.keepTogether)
        width = std::max(width, metrics.horizontalAdvance(run));
    QStringList lines;
    QString line;
    for (const QString& word : informativeText.split(u' ')) {
        const QString longer = line.isEmpty() ? word : line + u' ' + word;
        if (line.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
            line = longer;
            continue;
        }
        lines.append(line);
        line = word;
    }
    lines.append(line);
    label->setWordWrap(false);
    label->setText(lines.join(u'\n'));
}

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
        // Outside text reads in the order it is held, without the direction controls that would reorder it.
        const QString informativeText = withoutDirectionControls(alert.informativeText);
        box.setText(withoutDirectionControls(alert.messageText));
        box.setInformativeText(informativeText);
        showLiterally(box);
        keepRunsTogether(box, alert, informativeText);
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
