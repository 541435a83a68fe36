/*
 * Checks the basket sheet as drawn widgets and, apart from them, the two functions that work out
 * what the footer and a row show. Those functions take plain values and need no fixture. The
 * widget tests build a model on the fake network, show the real view on it and compare texts,
 * visibility and positions. Model changes are drawn on a later turn of the event loop, so a test
 * changes the model or answers a request, calls redraw, and then reads the widgets.
 */
#include "sheets/BasketPurchaseSheetView.h"
#include "sheets/BasketLineRow.h"
#include "sheets/BasketPurchaseSheetController.h"
#include "sheets/BasketPurchaseSheetModel.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "uikit/OVParagraph.h"
#include "uikit/SymbolLabel.h"

#include "FakeCommercePurchaseSheet.h"
#include "SheetFixture.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "engine/Suggestion.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace orvane::testing {
namespace {

using BasketPresentation::LineStatus;

const QString kHandle = QStringLiteral("+15551234567");

QString basketIntentPath(const QString& id)
{
    return QStringLiteral("/api/v1/commerce/intents/from-suggestion/") + id;
}

QString basketPreparePath(const QString& id)
{
    return QStringLiteral("/api/v1/commerce/intents/i-") + id + QStringLiteral("/prepare");
}

CommerceCandidateOption candidate(const QString& id, const QString& label, const QString& subtitle = {})
{
    CommerceCandidateOption c;
    c.id = id;
    c.label = label;
    c.subtitle = subtitle;
    return c;
}

// A prepare reply that ends in `status` (with `candidates` when the line is not simply ready).
CommercePrepareResponse replyFor(LineStatus status, int candidateCount)
{
    // For a status other than ready the reply's status word changes; whether a line then needs a
    // choice or is unavailable depends on the candidates. The row-state test passes the line
    // status separately, and so can pair a status with a candidate count freely.
    CommercePrepareResponse r = preparedReply();
    r.purchaseSheet.productName = QStringLiteral("Oat milk, 1 l");
    r.purchaseSheet.currentPrice = 3.5;
    r.purchaseSheet.reason = QStringLiteral("The one you bought in March.");
    if (status != LineStatus::ready)
        r.status = QStringLiteral("needs_choice");
    QList<CommerceCandidateOption> list;
    for (int i = 0; i < candidateCount; ++i)
        list.append(candidate(QStringLiteral("c%1").arg(i + 1), QStringLiteral("Brand %1").arg(i + 1)));
    // With no candidates the list stays as preparedReply made it, instead of being set to an empty
    // one.
    if (candidateCount > 0)
        r.purchaseSheet.productCandidates = list;
    return r;
}

class BasketSheetView : public SheetFixture {
protected:
    std::shared_ptr<BasketPurchaseSheetModel> basket;
    std::unique_ptr<BasketPurchaseSheetView> view;
    QStringList removed;
    int closes = 0;

    void TearDown() override
    {
        // The view goes before the model it shows, and deletions put off until later are run while
        // the fixture's objects still exist.
        view.reset();
        basket.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SheetFixture::TearDown();
    }

    BasketPurchaseSheetModel::Dependencies deps()
    {
        BasketPurchaseSheetModel::Dependencies d;
        d.client = client.get();
        d.makeSheet = [this](const Suggestion& s) { return makeSheet(s.id); };
        d.signedInAccount = [] { return currentSessionAccount(); };
        // Texting reads the fixture's stored settings at each call, so a test turns it on through
        // links.
        d.textingEnabled = [this](const std::optional<QString>& account) { return links->isEnabled(account); };
        d.textingHandle = [this](const std::optional<QString>& account) { return links->handle(account); };
        // A send fails at once, so no test here has a text left waiting.
        d.send = [](const QString&, const QString&, PurchaseLinkDelivery::SendCompletion done) { done(-1, false); };
        return d;
    }

    // A basket of the suggestions `ids`, every one asked for; the view shown.
    void open(const QStringList& ids)
    {
        QList<BasketItem> items;
        for (const QString& id : ids) {
            Suggestion s;
            s.id = id;
            s.text = QStringLiteral("something for ") + id;
            items.append({s, [this, id] { removed << id; }});
        }
        basket = BasketPurchaseSheetModel::make(items, QStringLiteral("4 things from your message"), deps());
        basket->setOnClose([this] { ++closes; });
        // Asking before the view exists means the first drawing already shows lines being looked
        // for.
        basket->findItems();
        view = std::make_unique<BasketPurchaseSheetView>(basket);
        view->resize(BasketPurchaseSheetView::kWidth, 560);
        view->show();
    }

    void find(const QString& id, const CommercePrepareResponse& reply)
    {
        CommerceIntentResponse intent;
        intent.intent = intentRecord();
        intent.intent.id = QStringLiteral("i-") + id;
        EXPECT_TRUE(net->answer("POST", basketIntentPath(id), 200, intent.encode()));
        FakePipeline::settle();
        // The reply is copied so that its intent ID can match the one just given to this line.
        CommercePrepareResponse r = reply;
        r.intent.id = intent.intent.id;
        EXPECT_TRUE(net->answer("POST", basketPreparePath(id), 200, r.encode()));
        FakePipeline::settle();
    }

    static void redraw()
    {
        // More than one pass, because handling one event can post another, such as a layout
        // request after a redraw.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    BasketLineRow* row(int i) const { return view->rows().at(i); }

    static QStringList menuTexts(const QMenu* menu)
    {
        QStringList out;
        // A separator is written as a dash, so its place in the menu can be checked along with the
        // texts.
        for (const QAction* action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return out;
    }
};

TEST(BasketActionBar, TitlesAndEnablingFollowTheReadyCountAndWork)
{
    const QString send = QStringLiteral("Send to my phone (••4567)");
    struct Case {
        const char* name;
        qsizetype ready;
        bool working;
        std::optional<QString> handle;
        QString openTitle;
        bool enabled;
        std::optional<QString> sendTitle;
    };
    // Zero and one ready line both read "Open item"; the number appears from two on.
    const QList<Case> cases{
        {"none ready", 0, false, kHandle, "Open item", false, send},
        {"one ready", 1, false, kHandle, "Open item", true, send},
        {"two ready", 2, false, std::nullopt, "Open 2 items", true, std::nullopt},
        {"three ready", 3, false, kHandle, "Open 3 items", true, send},
        {"working", 3, true, kHandle, "Open 3 items", false, send},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The status list stays at one ready line while the ready count varies, which shows that
        // the summary comes from the first and the button titles and enabling from the second.
        const auto bar = BasketActionBarState::of({LineStatus::ready}, c.ready, c.working, c.handle);
        EXPECT_EQ(bar.openTitle, c.openTitle);
        EXPECT_EQ(bar.openEnabled, c.enabled);
        EXPECT_EQ(bar.sendTitle, c.sendTitle);
        // Sending needs a handle on top of what opening needs: with two ready and no handle,
        // opening is on and sending is off.
        EXPECT_EQ(bar.sendEnabled, c.sendTitle && c.enabled);
        EXPECT_EQ(bar.progressShown, c.working);
        EXPECT_EQ(bar.summary, QStringLiteral("1 ready"));
    }
}

TEST(BasketLineRowPresenter, EachStatusShowsItsIconTextsAndChoice)
{
    using Choice = BasketLineRowState::Choice;
    BasketPurchaseSheetModel::Line line;
    line.item.suggestion.text = QStringLiteral("oat milk");
    struct Case {
        const char* name;
        LineStatus status;
        std::optional<CommercePrepareResponse> reply;
        QString title;
        QString symbol;
        // Compared only when a symbol is expected; the loading cases give 0 as a filler.
        quint32 lightSymbolColor;
        std::optional<QString> detail;
        std::optional<QString> statusText;
        Choice choice;
        QString menuTitle;
    };
    const QString name = QStringLiteral("Oat milk, 1 l");
    const QString detail = QStringLiteral("$3.50 · Shop");
    const QString pick = QStringLiteral("Pick the product.");
    const QString notFound = QStringLiteral("Nothing you bought before fits. Open it to search.");
    const QString reason = QStringLiteral("The one you bought in March.");
    // A ready or unavailable line gets a menu from two candidates on, while one is enough when a
    // choice is needed. An unavailable line with fewer than two offers opening the item instead. A
    // loading line shows no detail, status text or choice, even when an earlier reply would supply
    // them.
    const QList<Case> cases{
        {"loading before any reply", LineStatus::loading, std::nullopt, "oat milk", "", 0, {}, {}, Choice::none, ""},
        {"loading again with candidates",
         LineStatus::loading,
         replyFor(LineStatus::needsChoice, 2),
         name,
         "",
         0,
         {},
         {},
         Choice::none,
         ""},
        {"ready, one candidate", LineStatus::ready, replyFor(LineStatus::ready, 1), name, "checkmark.circle.fill",
         0x2F7D57, detail, reason, Choice::none, ""},
        {"ready, two candidates", LineStatus::ready, replyFor(LineStatus::ready, 2), name, "checkmark.circle.fill",
         0x2F7D57, detail, reason, Choice::menu, "Change"},
        {"needs a choice, one candidate", LineStatus::needsChoice, replyFor(LineStatus::needsChoice, 1), name,
         "questionmark.circle.fill", 0xA6461F, detail, pick, Choice::menu, "Choose"},
        {"needs a choice, three candidates", LineStatus::needsChoice, replyFor(LineStatus::needsChoice, 3), name,
         "questionmark.circle.fill", 0xA6461F, detail, pick, Choice::menu, "Choose"},
        {"unavailable without a reply",
         LineStatus::unavailable,
         std::nullopt,
         "oat milk",
         "magnifyingglass.circle",
         0x6B6456,
         {},
         {},
         Choice::open,
         ""},
        {"unavailable, one candidate", LineStatus::unavailable, replyFor(LineStatus::unavailable, 1), name,
         "magnifyingglass.circle", 0x6B6456, detail, notFound, Choice::open, ""},
        {"unavailable, two candidates", LineStatus::unavailable, replyFor(LineStatus::unavailable, 2), name,
         "magnifyingglass.circle", 0x6B6456, detail, notFound, Choice::menu, "Change"},
    };
    // The colours in the table are those of the light appearance, so it is set before any colour
    // is resolved.
    setCurrentAppearance(Appearance::light);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = BasketLineRowState::of(c.status, line, c.reply);
        EXPECT_EQ(state.title, c.title);
        EXPECT_EQ(state.symbol, c.symbol);
        if (!c.symbol.isEmpty()) {
            EXPECT_EQ(state.symbolColor.color(), srgbColor(c.lightSymbolColor));
        }
        EXPECT_EQ(state.detail, c.detail);
        EXPECT_EQ(state.statusText, c.statusText);
        if (c.statusText) {
            // A ready line's sentence uses the secondary ink; the sentences that ask the user to
            // act use the accent.
            EXPECT_EQ(state.statusColor.color(),
                      (c.status == LineStatus::ready ? OVPalette::inkSecondary() : OVPalette::accent()).color());
        }
        EXPECT_EQ(state.choice, c.choice);
        EXPECT_EQ(state.menuTitle, c.menuTitle);
    }

    // No title at all without a name or a text; an empty detail is left out.
    BasketPurchaseSheetModel::Line bare;
    // The price and both merchant fields are emptied because any one of them would put a part into
    // the detail. The state must then hold no detail at all, not an empty string.
    CommercePrepareResponse empty = replyFor(LineStatus::ready, 0);
    empty.purchaseSheet.productName.clear();
    empty.purchaseSheet.currentPrice.reset();
    empty.purchaseSheet.merchantName.clear();
    empty.purchaseSheet.merchantDomain.clear();
    const auto state = BasketLineRowState::of(LineStatus::ready, bare, empty);
    EXPECT_EQ(state.title, QString());
    EXPECT_EQ(state.detail, std::nullopt);
}

TEST_F(BasketSheetView, TheMenuListsTheCandidatesAndAChoicePreparesThatOneAgain)
{
    open({"s1"});
    CommercePrepareResponse reply = replyFor(LineStatus::needsChoice, 0);
    // One candidate has a subtitle and the other has none, so both forms of a menu entry are seen.
    reply.purchaseSheet.productCandidates = QList{candidate("c1", "Hario V60", "size 02 · ceramic"),
                                                  candidate("c2", "Kalita Wave")};
    find("s1", reply);
    redraw();
    ASSERT_NE(row(0)->choiceMenuButton(), nullptr);
    EXPECT_EQ(row(0)->choiceMenuButton()->text(), QStringLiteral("Choose"));
    QMenu* menu = row(0)->choiceMenu();
    EXPECT_EQ(menuTexts(menu), (QStringList{"Hario V60 · size 02 · ceramic", "Kalita Wave", "—", "More details…"}));

    // A redraw with the same candidates keeps the menu's items, so an open menu stays as it is.
    const QList<QAction*> before = menu->actions();
    // These changes leave the candidates as they are. The message and the run also give the choice
    // below something to clear.
    basket->setMessage(QStringLiteral("Couldn't start checkout."));
    basket->lines().first()->runID = QStringLiteral("r9");
    redraw();
    EXPECT_EQ(menu->actions(), before);
    ASSERT_NE(view->messageText(), nullptr);

    const qsizetype preparesBefore = net->calls("POST", basketPreparePath("s1")).size();
    // Entry 1 is the second candidate, c2. A run started for the earlier product must not be used
    // for the new one, so the choice drops it.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(basket->lines().first()->runID, std::nullopt);
    EXPECT_EQ(basket->message(), std::nullopt) << "cleared at once";
    const auto prepares = net->calls("POST", basketPreparePath("s1"));
    ASSERT_EQ(prepares.size(), preparesBefore + 1) << "exactly one prepare";
    EXPECT_EQ(prepares.last().body.value_or(QJsonObject()).value("selected_product_candidate_id").toString(),
              QStringLiteral("c2"));

    // Until the new prepare is answered the line counts as loading again, so its menu is gone and
    // the summary gives no counts.
    redraw();
    EXPECT_EQ(row(0)->shown().status, LineStatus::loading);
    EXPECT_TRUE(row(0)->progressIndicator()->isVisible());
    EXPECT_EQ(row(0)->choiceMenuButton(), nullptr);
    EXPECT_EQ(view->summaryLabel()->text(), QStringLiteral("Finding each item…"));
    EXPECT_EQ(view->messageText(), nullptr);
}

TEST_F(BasketSheetView, RowsShowTheirStatusAndOpenTheItemInThePurchaseSheet)
{
    // Installed before any item is opened, so that the test can read what was handed to the
    // purchase sheet.
    FakeCommercePurchaseSheet::Installed commerce;
    open({"s1", "s2", "s3"});
    redraw();
    // Still loading: the suggestion's text, a progress indicator, "Remove" and nothing else.
    EXPECT_EQ(row(0)->titleText()->text(), QStringLiteral("something for s1"));
    EXPECT_TRUE(row(0)->progressIndicator()->isVisible());
    EXPECT_FALSE(row(0)->statusSymbol()->isVisible());
    EXPECT_EQ(row(0)->detailText(), nullptr);
    EXPECT_EQ(row(0)->statusText(), nullptr);
    EXPECT_EQ(row(0)->choiceMenuButton(), nullptr);
    EXPECT_EQ(row(0)->openButton(), nullptr);
    ASSERT_TRUE(row(0)->removeButton()->isVisible());
    EXPECT_EQ(row(0)->removeButton()->toolTip(), QStringLiteral("Dismiss this card"));

    // The three lines end differently: ready with two candidates, a failed intent, and a reply
    // that asks for a choice but has no candidates. The last two both count as not found.
    find("s1", replyFor(LineStatus::ready, 2));
    EXPECT_TRUE(net->answer("POST", basketIntentPath("s2"), 500, QJsonObject{}));
    FakePipeline::settle();
    find("s3", replyFor(LineStatus::unavailable, 0));
    redraw();
    EXPECT_EQ(row(0)->titleText()->text(), QStringLiteral("Oat milk, 1 l"));
    EXPECT_EQ(row(0)->detailText()->text(), QStringLiteral("$3.50 · Shop"));
    EXPECT_EQ(row(0)->statusText()->color().color(), OVPalette::inkSecondary().color());
    EXPECT_EQ(row(0)->choiceMenuButton()->text(), QStringLiteral("Change"));
    EXPECT_EQ(row(1)->shown().status, LineStatus::unavailable);
    EXPECT_EQ(row(2)->statusText()->color().color(), OVPalette::accent().color());
    for (BasketLineRow* r : view->rows())
        EXPECT_TRUE(r->removeButton()->isVisible()) << r->lineID().toStdString();
    EXPECT_EQ(view->summaryLabel()->text(), QStringLiteral("1 ready · 2 not found"));

    // "Open…" and "More details…" hand the item over; the basket stays open.
    ASSERT_NE(row(2)->openButton(), nullptr);
    row(2)->openButton()->click();
    // "More details…" is the last entry whatever the number of candidates, so it is taken from the
    // end.
    row(0)->choiceMenu()->actions().last()->trigger();
    ASSERT_EQ(commerce.fake->shown.size(), 2);
    EXPECT_EQ(commerce.fake->shown[0].suggestion.id, QStringLiteral("s3"));
    EXPECT_EQ(commerce.fake->shown[1].suggestion.id, QStringLiteral("s1"));
    for (const auto& shown : commerce.fake->shown) {
        // The item goes over with its source alone; the basket's prepared reply and candidate are
        // not passed on.
        EXPECT_EQ(shown.source, QStringLiteral("basket"));
        EXPECT_FALSE(shown.prepared);
        EXPECT_FALSE(shown.candidateID);
        EXPECT_FALSE(shown.reselect);
    }
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(basket->lines().size(), 3);
}

TEST_F(BasketSheetView, TheFooterReadsTheTextingSettingsAtEachRedraw)
{
    open({"s1", "s2"});
    find("s1", replyFor(LineStatus::ready, 0));
    redraw();
    EXPECT_EQ(view->sendButton(), nullptr) << "texting off";

    links->setEnabled(true, kUser);
    // The message is set for its side effect: the model announces a change, and the footer reads
    // the settings when it redraws.
    basket->setMessage(QStringLiteral("x"));
    redraw();
    EXPECT_EQ(view->sendButton(), nullptr) << "no handle";

    links->setHandle(kHandle, kUser);
    basket->setMessage(std::nullopt);
    redraw();
    ASSERT_NE(view->sendButton(), nullptr) << "shown at the next model change";
    EXPECT_TRUE(view->sendButton()->isVisible());
    EXPECT_EQ(view->sendButton()->text(), QStringLiteral("Send to my phone (••4567)"));
    EXPECT_TRUE(view->sendButton()->isEnabled());
    EXPECT_EQ(view->openButton()->text(), QStringLiteral("Open item"));

    // While working both are off and the progress indicator stands left of them.
    basket->setWorking(true);
    redraw();
    EXPECT_FALSE(view->sendButton()->isEnabled());
    EXPECT_FALSE(view->openButton()->isEnabled());
    ASSERT_TRUE(view->progressIndicator()->isVisible());
    EXPECT_LE(view->progressIndicator()->geometry().right(), view->sendButton()->geometry().left());
    EXPECT_LT(view->sendButton()->geometry().right(), view->openButton()->geometry().left());
    basket->setWorking(false);

    signInAs(kOtherUser);
    // The message is changed again so that the footer is redrawn under the new session.
    basket->setMessage(QStringLiteral("y"));
    redraw();
    EXPECT_EQ(view->sendButton(), nullptr) << "another account";
    signOut();
    basket->setMessage(std::nullopt);
    redraw();
    EXPECT_EQ(view->sendButton(), nullptr) << "no session";
    EXPECT_FALSE(view->progressIndicator()->isVisible());
}

TEST_F(BasketSheetView, EscapeClosesAndReturnOpensOnlyWhileEnabled)
{
    open({"s1"});
    redraw();
    // Key handling can depend on the window being active, so it is activated and events are run
    // before the first key.
    QApplication::setActiveWindow(view.get());
    QCoreApplication::processEvents();
    ASSERT_EQ(view->closeButton()->toolTip(), QStringLiteral("Close"));

    // Return must respect the disabled button; the same key starts a run once the line is ready.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(net->calls("POST", kRunsPath).isEmpty()) << "nothing ready: the button is off";

    find("s1", replyFor(LineStatus::ready, 0));
    redraw();
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(net->calls("POST", kRunsPath).size(), 1);
    EXPECT_TRUE(basket->isWorking());

    // Closing works while the basket is busy. The callback merely counts here, so the view stays
    // up and its close button can be tried next.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    view->closeButton()->click();
    EXPECT_EQ(closes, 2);
}

TEST_F(BasketSheetView, DividersStandBetweenRowsIndentedAndTheFooterShowsEveryWord)
{
    open({"s1", "s2", "s3"});
    // Long enough to need more than two lines at the sheet's width, which the height check below
    // relies on.
    const QString longMessage = QStringLiteral(
        "Opened 2 carts. 1 item needs a look: the store asks you to sign in before it shows the cart. Review each "
        "cart and place the order yourself. We may earn a commission when you buy through these links.");
    basket->setMessage(longMessage);
    redraw();
    const QList<BasketLineRow*> rows = view->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(view->dividerAbove(rows[0]), nullptr);
    QWidget* list = view->rowList();
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        QWidget* divider = view->dividerAbove(rows[i]);
        ASSERT_NE(divider, nullptr);
        ASSERT_TRUE(divider->isVisible());
        // Divider and rows are compared in the list's coordinates. The right edge of a QRect is
        // inclusive, hence the width minus one.
        const QRect at(divider->mapTo(list, QPoint(0, 0)), divider->size());
        EXPECT_EQ(at.left(), BasketPurchaseSheetView::kDividerIndent);
        EXPECT_EQ(at.right(), list->width() - 1);
        EXPECT_EQ(at.height(), 1);
        EXPECT_GE(at.top(), rows[i - 1]->geometry().bottom());
        EXPECT_LE(at.bottom(), rows[i]->geometry().top());
    }
    // No stray divider above the first row.
    int shownDividers = 0;
    // Visible direct children that are not rows are taken as dividers: three rows must give two.
    for (QWidget* child : list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        shownDividers += !qobject_cast<BasketLineRow*>(child) && child->isVisible();
    EXPECT_EQ(shownDividers, 2);

    // A long title takes its two lines in full.
    basket->lines().first()->item.suggestion.text = QStringLiteral(
        "the ceramic pour-over dripper in white that we looked at for the office kitchen last week, "
        "size 02, with a box of the matching paper filters");
    // Writing to the line's text directly announces nothing, so the row is told to refresh.
    rows[0]->refresh();
    redraw();
    OVParagraph* title = rows[0]->titleText();
    EXPECT_EQ(title->maximumLineCount(), 2);
    // The height must equal what the width calls for and exceed a single line, so the text really
    // wraps and is not squeezed.
    EXPECT_EQ(title->height(), title->heightForWidth(title->width()));
    EXPECT_GT(title->height(), QFontMetrics(title->font()).height());

    OVParagraph* message = view->messageText();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), longMessage);
    EXPECT_EQ(message->maximumLineCount(), 0);
    // The title is held to two lines, but the message must get the full height of its text, or its
    // last words would be cut off.
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    EXPECT_GT(message->height(), 2 * QFontMetrics(message->font()).height()) << "wrapped over several lines";
    EXPECT_TRUE(view->footnoteLabel()->isVisible());
    EXPECT_EQ(view->footnoteLabel()->text(),
              QStringLiteral("Nembry opens each store's cart. You review it and place the order."));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("4 things from your message"));
    EXPECT_EQ(view->width(), 520);
}

TEST_F(BasketSheetView, RemovingRowsDismissesTheirCardsAndTheLastClosesTheSheet)
{
    open({"s1", "s2"});
    redraw();
    // A QPointer turns null when its widget is deleted, which tells a deleted row from one that is
    // merely hidden.
    QPointer<BasketLineRow> first = row(0);
    first->removeButton()->click();
    EXPECT_EQ(removed, QStringList{"s1"});
    redraw();
    // processEvents need not run deferred deletions, so they are flushed before the pointer is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(view->rows().size(), 1);
    EXPECT_EQ(row(0)->lineID(), QStringLiteral("s2"));
    EXPECT_EQ(view->dividerAbove(row(0)), nullptr) << "the new first row has none";
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(closes, 0);

    // The second row has moved up, so index 0 is now s2, the last line, and removing it must also
    // close the sheet.
    row(0)->removeButton()->click();
    EXPECT_EQ(removed, (QStringList{"s1", "s2"}));
    EXPECT_EQ(closes, 1);
}

} // namespace
} // namespace orvane::testing
