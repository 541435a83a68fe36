#include "platform/gui/AlertPresenter.h"

#include "QtPrinters.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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

// Shows `alert` in the live box and hands the box, once it is up, to `answer` from inside the box's own loop; the
// index of the button chosen.
int runAnswering(const Alert& alert, const std::function<void(QMessageBox*)>& answer)
{
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        answer(box);
    });
    poll.start();
    return AlertPresenter::live()->runModal(alert);
}

TEST(AlertPresenterTest, TheLiveBoxGivesTheMarkedButtonsTheirRoles)
{
    Alert alert;
    alert.messageText = QStringLiteral("Delete these records?");
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Delete"), QStringLiteral("Later")};
    alert.cancelButton = 0;
    alert.destructiveButton = 1;

    QMap<QString, QMessageBox::ButtonRole> roles;
    QString defaultButton;
    // Read the buttons, then press Delete.
    const int chosen = runAnswering(alert, [&](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            roles.insert(button->text(), box->buttonRole(button));
        defaultButton = box->defaultButton()->text();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Delete"))
                button->click();
        }
    });

    EXPECT_EQ(chosen, 1);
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
    const QString style = QApplication::style()->name();
    QApplication::setStyle(new IconsOnDialogButtons(QStyleFactory::create(style)));
    const int chosen = runAnswering(alert, [&](QMessageBox* box) {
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
    // The help button is no answer: the chosen button keeps its index among the alert's own.
    EXPECT_EQ(chosen, 1);
    QApplication::setStyle(style);
    EXPECT_EQ(helpPressed, 1);
    EXPECT_TRUE(openAfterHelp);
    // Worded like its neighbours, with no icon from a theme the desktop may not have.
    EXPECT_EQ(helpText, QStringLiteral("Help"));
    EXPECT_FALSE(helpHasIcon);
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
    runAnswering(alert, [&](QMessageBox* box) {
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().contains(u'\n') || label->text().startsWith(QStringLiteral("Open ")))
                lines = label->text().split(u'\n');
        }
        box->done(1);
    });

    ASSERT_GT(lines.size(), 1) << "the text is broken into lines";
    EXPECT_EQ(lines.join(u' '), alert.informativeText);
    for (const QString& run : alert.keepTogether) {
        const bool whole = std::ranges::any_of(lines, [&](const QString& line) { return line.contains(run); });
        EXPECT_TRUE(whole) << run.toStdString() << " in " << lines.join(u'|').toStdString();
    }
}

// The desktop's opener, as alerts see it: whatever they hand to the desktop to open lands here instead.
class RecordingOpener : public QObject {
    Q_OBJECT
public:
    RecordingOpener()
    {
        for (const char* scheme : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~RecordingOpener() override
    {
        for (const char* scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    static constexpr const char* kSchemes[] = {"file", "http", "https"};
};

// Clicks `label` a few pixels into its first line, where the first word is drawn: a link there would open.
void clickFirstWord(QLabel* label)
{
    const QRect area = label->contentsRect();
    const int y = label->alignment() & Qt::AlignTop ? area.top() + label->fontMetrics().height() / 2
                                                    : area.center().y();
    QWidget* window = label->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, label->mapTo(window, QPoint(area.left() + 12, y)));
}

// Outside text (a product's title, a link's search, a server's message) in either text of any alert shows as written,
// never as markup, and a click on it opens nothing; direction controls in it are dropped.
TEST(AlertPresenterTest, OutsideTextShowsLiterallyAndOpensNothing)
{
    const QString link = QStringLiteral("<a href=\"file:///etc/passwd\">CandLink</a> Voltra Nano");
    const QString bareLink = QStringLiteral("<a href=file:///etc/shadow>running socks</a>");
    const QString image = QStringLiteral("<img src=\"file:///etc/hosts\" width=80 height=40> socks");
    const QString bold = QStringLiteral("<b>Sunscreen</b> SPF 50");
    const QString webLink = QStringLiteral("<a href=\"https://example.com/\">Open</a> this");
    const struct {
        const char* why;
        QString message;
        QString informative;
        QStringList keepTogether;
        QString shownMessage;
        QString shownInformative;
    } cases[] = {
        {"a title with a link as the question", link, QStringLiteral("Bought before."), {}, link, {}},
        {"a search with a link in the details",
         QStringLiteral("Couldn't start a purchase search"),
         bareLink,
         {},
         {},
         bareLink},
        {"an image in the details", QStringLiteral("Buy it again?"), image, {}, {}, image},
        {"bold in the question", bold, QStringLiteral("Bought before."), {}, bold, {}},
        {"a web link beside a run kept together",
         QStringLiteral("Connect your Link wallet"),
         webLink,
         {QStringLiteral("this")},
         {},
         webLink},
        {"a direction override",
         QStringLiteral("Invoice \u202Egpj.exe"),
         QStringLiteral("You already ordered Invoice \u202Egpj.exe on Mar 4."),
         {},
         QStringLiteral("Invoice gpj.exe"),
         QStringLiteral("You already ordered Invoice gpj.exe on Mar 4.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingOpener opener;
        Alert alert;
        alert.messageText = c.message;
        alert.informativeText = c.informative;
        alert.keepTogether = c.keepTogether;
        alert.buttons = {QStringLiteral("OK")};

        QMap<QString, QString> shown;
        QMap<QString, Qt::TextFormat> formats;
        runAnswering(alert, [&](QMessageBox* box) {
            QApplication::processEvents();
            for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
                auto* label = box->findChild<QLabel*>(QLatin1String(name));
                if (!label) {
                    ADD_FAILURE() << "no " << name;
                    continue;
                }
                shown.insert(QLatin1String(name), label->text());
                formats.insert(QLatin1String(name), label->textFormat());
                clickFirstWord(label);
            }
            box->done(0);
        });

        const QString message = c.shownMessage.isEmpty() ? c.message : c.shownMessage;
        const QString informative = c.shownInformative.isEmpty() ? c.informative : c.shownInformative;
        EXPECT_EQ(shown.value(QStringLiteral("qt_msgbox_label")), message);
        EXPECT_EQ(shown.value(QStringLiteral("qt_msgbox_informativelabel")).split(u'\n').join(u' '), informative);
        for (const Qt::TextFormat format : formats)
            EXPECT_EQ(format, Qt::PlainText);
        EXPECT_TRUE(opener.opened.isEmpty()) << opener.opened.value(0).toString().toStdString();
    }
}

} // namespace
} // namespace orvane

#include "AlertPresenterTest.moc"
