#pragma once

// The table of RunOwnerTest: what a row is, and what the rows drive the fixture with (RunOwnerFixture) — the servers
// losing the run, the wait, the words every surface says, the approval made again in the window, a notification
// held on its way.

#include "RunOwnerFixture.h"

#include "DrawnIsSigned.h"
#include "WindowClick.h"

#include "checkout/EarlierOrder.h"
#include "checkout/LinkSpendRequestRunner.h"
#include "purchases/PurchaseReasonCopy.h"
#include "settings/SettingsSignOut.h"
#include "sheets/CommercePurchaseSheetController.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "shell/QuitQuestion.h"

#include <gtest/gtest.h>

namespace orvane::testing {

using namespace std::chrono_literals;

inline const QString kOwnerOtherRun = QStringLiteral("2b1e0c9d-1111-4a52-8c61-2f9e1b6a4c10");
inline const QString kOwnerNoOrderKnown = QStringLiteral(
    "No order known for Electra gooseneck kettle from kettles.example");
inline const QString kOwnerOrderedWithPrice = QStringLiteral(
    "Ordered Electra gooseneck kettle from kettles.example: $48.10.");
inline const QString kOwnerOrderedNoAmount = QStringLiteral("Ordered Electra gooseneck kettle from kettles.example.");
inline const QString kOwnerNotSeenWords = QStringLiteral("can't see this purchase on its servers right now");
inline const QString kOwnerNoOrderKnownWords = QStringLiteral("no order is known for it");
inline const QString kOwnerNothingBought = QStringLiteral("so nothing was bought");
inline const QString kOwnerApproveOrDecline = QStringLiteral("Approve or decline it there first");

// The desktop's notification centre with the delivery of the first notification of an end held back until the row
// lets it go: an end told while another is on its way.
class HeldDelivery final : public UserNotificationCenter {
public:
    explicit HeldDelivery(std::shared_ptr<FakeUserNotificationCenter> centre)
        : m_centre(std::move(centre))
    {
    }
    void add(const UserNotificationRequest& request, UserNotificationAddCompletion completion) override
    {
        if (held || !holding) {
            m_centre->add(request, std::move(completion));
            return;
        }
        held = [centre = m_centre, request, completion = std::move(completion)]() mutable {
            centre->add(request, std::move(completion));
        };
        m_heldRequests.append(request);
    }
    void getDeliveredNotifications(std::function<void(QList<UserNotificationDelivered>)> a) override
    {
        m_centre->getDeliveredNotifications(std::move(a));
    }
    void getPendingNotificationRequests(std::function<void(QList<UserNotificationRequest>)> a) override
    {
        m_centre->getPendingNotificationRequests(std::move(a));
    }
    void removeDeliveredNotifications(const QStringList& ids) override { m_centre->removeDeliveredNotifications(ids); }
    void removePendingNotificationRequests(const QStringList& ids) override
    {
        m_centre->removePendingNotificationRequests(ids);
    }
    void setNotificationCategories(const QList<UserNotificationCategory>& c) override
    {
        m_centre->setNotificationCategories(c);
    }
    void getNotificationCategories(std::function<void(QList<UserNotificationCategory>)> a) override
    {
        m_centre->getNotificationCategories(std::move(a));
    }
    void getAuthorizationStatus(std::function<void(UserNotificationAuthorizationStatus)> a) override
    {
        m_centre->getAuthorizationStatus(std::move(a));
    }
    void requestAuthorization(std::function<void(bool)> a) override { m_centre->requestAuthorization(std::move(a)); }
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> d) override { m_centre->setDelegate(std::move(d)); }

    bool holding = true;
    std::function<void()> held;

private:
    std::shared_ptr<FakeUserNotificationCenter> m_centre;
    QList<UserNotificationRequest> m_heldRequests;
};

class RunOwnerTable;

struct RunOwnerRow {
    const char* name;
    std::function<void(RunOwnerTable&)> play;
    // What the window shows once the row has played (nothing when it is closed), the card's line as the drawer
    // reads it, the notifications and the "told" requests of that process.
    QStringList windowSays;
    QString cardLine;
    QStringList notified;
    QStringList told;
    // The next start, over the same disk: what it notifies and reports, and the card's line in its window.
    QStringList nextNotified;
    QStringList nextTold;
    QString nextCardLine;
};

// Rows print as their names.
inline void PrintTo(const RunOwnerRow& row, std::ostream* os)
{
    *os << row.name;
}

class RunOwnerTable : public RunOwnerFixture, public ::testing::WithParamInterface<RunOwnerRow> {
public:
    // The rows, made here so that they drive the fixture as its own members do.
    static std::vector<RunOwnerRow> rows();

protected:
    // The servers lose the run: its status answers their 404, their untold runs and history leave it out.
    void lose()
    {
        servers.statuses.remove(kOwnedRun);
        lostAt = scheduler->elapsed();
    }
    std::chrono::milliseconds lostAt{0};

    bool ended() const { return kept() && kept()->state == ExecutorOrderRecord::State::ended; }
    bool placed() const { return kept() && kept()->state == ExecutorOrderRecord::State::placed; }

    // While an order may still be placed: nothing to buy, no end said.
    void whileItMayBeOrdered()
    {
        if (ended() || placed())
            return;
        EXPECT_FALSE(buyOffered()) << "Buy offered while an order may still be placed";
        EXPECT_FALSE(says(kOwnerNoOrderKnownWords));
        EXPECT_TRUE(notified().isEmpty()) << notified().join(" | ").toStdString();
    }

    // The run ends without an order known, the servers having kept not knowing it for the wait and no longer; `also`
    // looks at the application at every step of the wait.
    void endsAfterTheWait(const std::function<void()>& also = {})
    {
        ASSERT_TRUE(passUntil(
            40min, [this] { return ended(); },
            [this, &also] {
                whileItMayBeOrdered();
                if (also)
                    also();
            }))
            << "the run never ended";
        EXPECT_GE(scheduler->elapsed() - lostAt, ExecutorOrderWatcher::kUnknownRunWait);
        EXPECT_LE(scheduler->elapsed() - lostAt,
                  ExecutorOrderWatcher::kUnknownRunWait + 2 * ExecutorOrderWatcher::kLongestPollWait);
    }

    // The approval kept here never reached the servers (the run still waits for it): the window offers the spending
    // limit again, and the user presses Buy with Link on it, this computer's key set up. The confirmation is then out.
    void approveAgainInTheWindow()
    {
        // The store's checkout asked for just what the window draws of the pick, as the approval signed it.
        for (CommerceBuyerPick& pick : *withPicks.picks)
            if (pick.candidateId == kElectra && pick.product) {
                pick.product->merchantDomain = QStringLiteral("kettles.example");
                pick.product->merchantName = QStringLiteral("Kettles");
            }
        openWindow();
        ASSERT_TRUE(purchase());
        const PurchaseTerms terms = termsFor(purchase()->shownPurchase(), kOwnedRun);
        closeWindow();
        ASSERT_TRUE(ledger->approved(user(), kOwnedRun, QStringLiteral("s1"), terms, nowMs()));
        servers.statuses.insert(kOwnedRun,
                                QJsonObject{{"state", "waiting_for_user"}, {"safety_status", "executor_ready"}});
        watcher->resume();
        openWindow();
        // The checkout the window prepared, as its purchase keeps it (the window's blocks here only record a prepare).
        purchase()->block().setPrepared(withPicks.kept());
        ASSERT_TRUE(passUntil(1min, [this] { return buyButton() != nullptr; }))
            << "the limit is not offered again: " << shown().join(" | ").toStdString() << " / " <<
            [this] {
                QStringList b;
                for (QAbstractButton* x : view->findChildren<QAbstractButton*>())
                    b << x->text() + (x->isVisible() ? "+v" : "") + (x->isEnabled() ? "+e" : "");
                return b.join(",").toStdString();
            }()
            << " state " << int(kept()->state) << " " << kept()->endReasons.join(",").toStdString();
        keySetUp(signing);
        signing.state->signAnswer = SignedPurchaseMandate{QStringLiteral("{}"), QStringLiteral("c2lnbmVk")};
        signing.state->linkDeviceID = QStringLiteral("device-1");
        ASSERT_TRUE(clickInWindow(buyButton()));
        for (int i = 0; i < 3 && signing.state->confirms.isEmpty(); ++i) {
            settleSigning();
            answerSetupChecks(setupSeam);
        }
        ASSERT_EQ(signing.state->confirms.size(), 1)
            << "the approval did not go out: " << shown().join(" | ").toStdString();
        EXPECT_EQ(kept()->state, ExecutorOrderRecord::State::running) << "kept again as it goes out";
    }

    QAbstractButton* buyButton() const
    {
        if (!view)
            return nullptr;
        for (QAbstractButton* b : view->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->isEnabled() && b->text().startsWith(QStringLiteral("Buy")))
                return b;
        return nullptr;
    }

    // The servers answer the confirmation with `reply`.
    void confirmAnswered(const QJsonObject& reply)
    {
        const auto read = CommerceRunConfirmResponse::decode(reply);
        ASSERT_TRUE(read.has_value());
        signing.state->confirms.takeFirst().completion(*read);
        settleSigning();
    }

    // Then the order shows in the run's status: taken once, shown, no second purchase offered.
    void theOrderShowsLater()
    {
        servers.statuses.insert(
            kOwnedRun,
            QJsonObject{{"state", "order_placed"},
                        {"safety_status", "order_placed"},
                        {"executor_order", QJsonObject{{"order_id", "A1"}, {"total", "48.10"}, {"currency", "USD"}}}});
        ASSERT_TRUE(passUntil(
            10min, [this] { return placed(); }, [this] { whileItMayBeOrdered(); }))
            << "the order was never taken";
        pass(10s);
        EXPECT_FALSE(buyOffered()) << "no second purchase of what was ordered";
        EXPECT_FALSE(says(QStringLiteral("didn't go through")));
    }

    // While the window can't say whether the order went in: nothing ended, nothing offered to buy, the words say so.
    void stillOpen()
    {
        FakePipeline::settle();
        EXPECT_EQ(kept()->state, ExecutorOrderRecord::State::running) << "ended from a block that may hide an order";
        EXPECT_FALSE(buyOffered()) << "Buy offered while an order may exist";
        EXPECT_FALSE(says(QStringLiteral("didn't go through")));
        EXPECT_TRUE(says(QStringLiteral("We couldn't confirm the order went through")))
            << shown().join(" | ").toStdString();
    }

    // Another pick's purchase: what it says of the run's wait in Link.
    std::optional<QString> otherPurchaseSays()
    {
        const CommerceBuyerPick hearth = pickOf(withPicks, kHearth);
        surface->purchase(hearth);
        BuyerPurchase* other = surface->purchases().value(hearth.id());
        return other ? other->block().otherLinkSpendWaiting() : std::nullopt;
    }

    // A run Link let go of without saying whether it approved it, said as being checked on by the window's block, the
    // card's line in the window and the drawer, its buy button's question, the quit question and the sign-out.
    void saysItIsBeingCheckedOn()
    {
        if (ended())
            return;
        const QString checking = QStringLiteral("Nembry is still checking on this purchase");
        EXPECT_TRUE(says(kOwnerNotSeenWords)) << shown().join(" | ").toStdString();
        EXPECT_EQ(cardLine(), checking);
        EXPECT_EQ(drawerLine(), checking);
        const std::optional<EarlierOrder> earlier = surface->earlierOrder();
        ASSERT_TRUE(earlier);
        EXPECT_EQ(earlier->buyAgainQuestion(QLocale::c(), QTimeZone::utc()),
                  QStringLiteral("Nembry is still checking on your purchase of Electra gooseneck kettle from Jan 1. "
                                 "Whether it was ordered isn't known yet."));
        EXPECT_EQ(earlier->buyTitle(), kBuyAnother) << "not bought yet as far as anyone knows, nor surely not";
        const std::optional<Alert> quit = quitQuestion(ledger->records(user()));
        ASSERT_TRUE(quit);
        EXPECT_EQ(quit->informativeText,
                  QStringLiteral("Nembry is still checking on your purchase of Electra gooseneck kettle. Nembry tells "
                                 "you how it ended when you open it again."));
        EXPECT_EQ(SettingsSignOut::ordersUnderWaySentence(SettingsSignOut::OrdersUnderWay::of(ledger->records(user()))),
                  QStringLiteral(" Nembry is still checking on a purchase of yours. Sign in again with this account to "
                                 "hear how it ends."));
    }

    QString drawerLine() const
    {
        const std::optional<EarlierOrder> earlier = EarlierOrder::forCard(QStringLiteral("s1"), user(),
                                                                          QList<AskCard>(), *ledger);
        return earlier ? earlier->line(QLocale::c(), QTimeZone::utc()) : QString();
    }
};

} // namespace orvane::testing
