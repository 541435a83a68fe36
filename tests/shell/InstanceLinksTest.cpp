// Links that reach the running copy over its channel, with real sockets, the live alert presenter and the purchase
// windows of the application: what a page opening links one after another does to it.

#include "platform/InstanceChannel.h"
#include "sheets/BasketPurchaseSheetController.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "shell/AppDelegate.h"
#include "shell/OrvaneApp.h"

#include "CapturingLog.h"
#include "LaunchTestSupport.h"
#include "LiveBasketSheets.h"
#include "WaitUntil.h"
#include "engine/Suggestion.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;

const QString kNoticeShown = QStringLiteral("[Orvane] purchase search notice shown");

// This copy's channel as the application sets it up, in a runtime folder of its own; the second starts that hand it
// their links are played by senders on a thread of their own.
class InstanceLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        m_previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        m_presenter = AlertPresenter::setCurrent(nullptr); // the live one
        m_app = std::make_unique<OrvaneApp>(shell.services(), shell.defaults, shell.scheduler, false, nullptr);
        m_handled = std::make_unique<QSignalSpy>(m_app.get(), &OrvaneApp::urlsFromAnotherCopyHandled);
        ASSERT_TRUE(m_app->listenForOtherCopies());
        m_folder = InstanceChannel::directory().value_or(QString());
    }

    void TearDown() override
    {
        for (QMessageBox* notice : notices())
            notice->close();
        m_handled.reset();
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AlertPresenter::setCurrent(m_presenter);
        qputenv("XDG_RUNTIME_DIR", m_previousRuntime);
    }

    AppDelegate& delegate() { return m_app->appDelegate(); }

    // Hands `url` over as a second start does, and waits until this copy has handled it.
    void open(const QString& url)
    {
        const qsizetype before = m_handled->count();
        std::optional<QString> failure;
        std::atomic<bool> done = false;
        const InstanceMessage message{InstanceMessage::Kind::open, {QUrl(url)}};
        std::thread sender([&] {
            failure = InstanceChannel::send(m_folder, qint32(QCoreApplication::applicationPid()), message, 10000,
                                            [](qint32) { return true; });
            done = true;
        });
        waitUntil([&] { return done.load(); }, 30s);
        sender.join();
        ASSERT_EQ(failure, std::nullopt) << url.toStdString();
        ASSERT_TRUE(waitUntil([&] { return m_handled->count() > before; }, 30s)) << url.toStdString();
    }

    // The longest a burst of links is given to end (the sender here is this process, which has run a while).
    void settle() { shell.scheduler->advance(seconds(AppDelegate::kLinkSearchLongestSettleSeconds)); }

    static QList<QMessageBox*> notices()
    {
        QList<QMessageBox*> shown;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
                shown.append(box);
        }
        return shown;
    }

    // Return, as the user dismisses a notice.
    static void dismissByKey(QMessageBox* notice)
    {
        QTest::keyClick(notice, Qt::Key_Return);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TracedShell shell;

private:
    QTemporaryDir m_runtime;
    QByteArray m_previousRuntime;
    std::shared_ptr<AlertPresenter> m_presenter;
    std::unique_ptr<OrvaneApp> m_app;
    std::unique_ptr<QSignalSpy> m_handled;
    QString m_folder;
};

TEST_F(InstanceLinks, RuleBreakingLinksEachDismissedByKeyLeaveTheAppRunning)
{
    const QString lineBreak = QStringLiteral("nembry://buy?q=a%0Ab");

    // Three in a row, then Return: one notice.
    for (int i = 0; i < 3; ++i)
        open(lineBreak);
    settle();
    ASSERT_EQ(notices().size(), 1);
    EXPECT_EQ(notices().first()->informativeText(),
              QStringLiteral("The search holds a line break; keep it on one line."));
    dismissByKey(notices().first());
    EXPECT_TRUE(notices().isEmpty());

    // One at a time, each dismissed by key before the next.
    for (int i = 0; i < 3; ++i) {
        open(lineBreak);
        settle();
        ASSERT_EQ(notices().size(), 1) << i;
        dismissByKey(notices().first());
        EXPECT_TRUE(notices().isEmpty()) << i;
    }

    // Nothing went to the server, and the channel still takes links.
    EXPECT_TRUE(shell.jots.isEmpty());
    open(QStringLiteral("orvane://graph"));
    EXPECT_NE(delegate().graphWindow(), nullptr);
}

TEST_F(InstanceLinks, ThirtyLinksGiveOneNoticeAndWriteNothing)
{
    CapturingLog log({QStringLiteral("none")});
    const QString tooLong = QStringLiteral("nembry://buy?q=") + QString(201, u'x');

    // Thirty second starts; three times the burst pauses long enough for the notice to show.
    for (int i = 1; i <= 30; ++i) {
        open(tooLong);
        if (i % 10 == 0)
            settle();
        EXPECT_LE(notices().size(), 1) << i;
    }

    EXPECT_EQ(notices().size(), 1);
    EXPECT_EQ(log.systemLines().count(kNoticeShown), 3);
    EXPECT_TRUE(shell.jots.isEmpty());
    EXPECT_TRUE(shell.analyticsEvents.isEmpty());
}

// A basket line waits for Link's approval when a link for another purchase comes.
TEST_F(InstanceLinks, ALinkWhileAPurchaseSheetWaitsForApprovalLeavesItAsItWas)
{
    LiveBasketSheets live(shell.scheduler);
    BasketPurchaseSheetController* baskets = live.controller.get();
    const auto items = [](const QStringList& ids) {
        QList<BasketItem> made;
        for (const QString& id : ids) {
            Suggestion s;
            s.id = id;
            s.text = id;
            made.append({s, {}});
        }
        return made;
    };

    baskets->show(items({QStringLiteral("tea"), QStringLiteral("milk")}), QStringLiteral("2 things on your list"));
    QPointer<BasketPurchaseSheetWindow> waiting = baskets->window();
    std::weak_ptr<BasketPurchaseSheetModel> waitingModel = baskets->model();
    CommercePurchaseSheetModel& line = *baskets->model()->lines().first()->sheet;
    line.setIsAwaitingLinkApproval(true);
    const QPoint at = waiting->pos();

    open(QStringLiteral("nembry://buy?q=socks"));
    settle();
    ASSERT_EQ(shell.jots.size(), 1);
    RackCard wool;
    wool.suggestionId = QStringLiteral("wool");
    RackCard cotton;
    cotton.suggestionId = QStringLiteral("cotton");
    shell.jots.first().completion(QList<RackCard>{wool, cotton});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_TRUE(waiting);
    ASSERT_FALSE(waitingModel.expired());
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_EQ(waiting->pos(), at);
    EXPECT_EQ(waiting->windowTitle(), QStringLiteral("2 things on your list"));
    EXPECT_EQ(waitingModel.lock()->lines().size(), 2);
    EXPECT_TRUE(line.isAwaitingLinkApproval());
    ASSERT_NE(baskets->window(), nullptr);
    EXPECT_NE(baskets->window(), waiting.data());
    EXPECT_EQ(baskets->window()->windowTitle(), QStringLiteral("2 things on your list"));
    EXPECT_EQ(baskets->model()->lines().first()->id, QStringLiteral("wool"));
}

} // namespace
} // namespace orvane
