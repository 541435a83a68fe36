#include "platform/gui/AlertPresenter.h"

#include "QtPrinters.h"

#include <QApplication>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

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
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::HelpRole)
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

    // The help button is no answer: the chosen button keeps its index among the alert's own.
    EXPECT_EQ(AlertPresenter::live()->runModal(alert), 1);
    EXPECT_EQ(helpPressed, 1);
    EXPECT_TRUE(openAfterHelp);
}

// A link and a phrase to type never break over lines, however long the text around them; the shown text is the
// alert's, its words and runs intact.
TEST(AlertPresenterTest, RunsKeptTogetherStayWholeOnOneLine)
{
    const QString link = QStringLiteral("https://app.link.com/device/verify?request=8f1c2e7a-5b39");
    const QString phrase = QStringLiteral("amber-birch-cobalt");
    Alert alert;
    alert.messageText = QStringLiteral("Connect your Link wallet");
    alert.informativeText = QStringLiteral("Open ") + link + QStringLiteral(" and enter this phrase: ") + phrase
                            + QStringLiteral(". Keep Nembry open while Link confirms the connection, then come back "
                                             "here to finish.");
    alert.buttons = {QStringLiteral("Open Link"), QStringLiteral("Later")};
    alert.keepTogether = {link, phrase};

    QStringList lines;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().contains(u'\n') || label->text().startsWith(QStringLiteral("Open ")))
                lines = label->text().split(u'\n');
        }
        box->done(1);
    });
    poll.start();
    AlertPresenter::live()->runModal(alert);

    ASSERT_GT(lines.size(), 1) << "the text is broken into lines";
    EXPECT_EQ(lines.join(u' '), alert.informativeText);
    for (const QString& run : alert.keepTogether) {
        const bool whole = std::ranges::any_of(lines, [&](const QString& line) { return line.contains(run); });
        EXPECT_TRUE(whole) << run.toStdString() << " in " << lines.join(u'|').toStdString();
    }
}

} // namespace
} // namespace orvane
