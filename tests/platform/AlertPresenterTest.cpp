#include "platform/gui/AlertPresenter.h"

#include "QtPrinters.h"

#include <QApplication>
#include <QMap>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A desktop whose style puts theme icons on dialog buttons, as GNOME's and KDE's do; its help icon is a
// stand-in for whatever the theme has (or its missing-image mark).
class IconsOnDialogButtons final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (icon == SP_DialogHelpButton) {
            QPixmap mark(16, 16);
            mark.fill(Qt::magenta);
            return QIcon(mark);
        }
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

TEST(AlertPresenterTest, TheLiveBoxGivesTheMarkedButtonsTheirRoles)
{
    Alert alert;
    alert.messageText = QStringLiteral("Delete these records?");
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Delete"), QStringLiteral("Later")};
    alert.cancelButton = 0;
    alert.destructiveButton = 1;

    QMap<QString, QMessageBox::ButtonRole> roles;
    QString defaultButton;
    // The box runs its own loop; look for it from inside that loop and press Delete.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        for (QAbstractButton* button : box->buttons())
            roles.insert(button->text(), box->buttonRole(button));
        defaultButton = box->defaultButton()->text();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Delete"))
                button->click();
        }
    });
    poll.start();

    EXPECT_EQ(AlertPresenter::live()->runModal(alert), 1);
    const QMap<QString, QMessageBox::ButtonRole> expected{{QStringLiteral("Cancel"), QMessageBox::RejectRole},
                                                          {QStringLiteral("Delete"), QMessageBox::DestructiveRole},
                                                          {QStringLiteral("Later"), QMessageBox::AcceptRole}};
    EXPECT_EQ(roles, expected);
    EXPECT_EQ(defaultButton, QStringLiteral("Cancel"));
}

TEST(AlertPresenterTest, HelpRunsItsActionAndLeavesTheAlertOpen)
{
    Alert alert;
    alert.messageText = QStringLiteral("Connect Gmail?");
    alert.buttons = {QStringLiteral("Continue"), QStringLiteral("Cancel")};
    alert.showsHelp = true;
    int helpPressed = 0;
    alert.helpAction = [&] { ++helpPressed; };

    bool openAfterHelp = false;
    QString helpText;
    bool helpHasIcon = true;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) != QMessageBox::HelpRole)
                continue;
            helpText = button->text();
            helpHasIcon = !button->icon().isNull();
            button->click();
        }
        QApplication::processEvents();
        openAfterHelp = box->isVisible();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Cancel"))
                button->click();
        }
    });
    poll.start();

    const QString style = QApplication::style()->name();
    QApplication::setStyle(new IconsOnDialogButtons(QStyleFactory::create(style)));
    // The help button is no answer: the chosen button keeps its index among the alert's own.
    EXPECT_EQ(AlertPresenter::live()->runModal(alert), 1);
    QApplication::setStyle(style);
    EXPECT_EQ(helpPressed, 1);
    EXPECT_TRUE(openAfterHelp);
    // Worded like its neighbours, with no icon from a theme the desktop may not have.
    EXPECT_EQ(helpText, QStringLiteral("Help"));
    EXPECT_FALSE(helpHasIcon);
}

} // namespace
} // namespace orvane
