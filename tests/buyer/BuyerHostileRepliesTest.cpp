#include "buyer/BuyerActionBar.h"
#include "buyer/BuyerBuyButton.h"
#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerLeadCard.h"
#include "buyer/BuyerPriceText.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include "BuyerSurfaceTurns.h"
#include "WaitUntil.h"
#include "foundation/text/BoundedText.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using namespace testing;

class BuyerHostileReplies : public BuyerSurfaceTurnsFixture {
protected:
    // The prepare fixture's reply with the lead pick's product changed by `edit`, sent as the server's bytes.
    void preparedWithLeadProduct(const std::function<void(QJsonObject&)>& edit)
    {
        fresh();
        reachPrepare();
        QJsonObject reply = withPicks.encode();
        QJsonArray picks = reply["picks"].toArray();
        QJsonObject lead = picks[0].toObject();
        QJsonObject product = lead["product"].toObject();
        edit(product);
        lead["product"] = product;
        picks[0] = lead;
        reply["picks"] = picks;
        ASSERT_TRUE(net->answerRaw("POST", kPreparePath, 200, QJsonDocument(reply).toJson(QJsonDocument::Compact)));
        FakePipeline::settle();
    }

    static OVLabel* unreadableSentence(const QWidget& window)
    {
        return window.findChild<OVLabel*>(QStringLiteral("buyer.priceUnreadable"));
    }
};

// Amounts that cannot be a price come through the real decoding into the window: no price is shown, no purchase is
// offered, and one sentence says why. A readable one, in any case of an ISO code, is offered as before.
TEST_F(BuyerHostileReplies, AnAmountThatCannotBeAPriceIsNeitherShownNorOffered)
{
    const auto price = [](const QJsonValue& amount, const QJsonValue& currency = QStringLiteral("USD")) {
        return [amount, currency](QJsonObject& product) {
            product["price"] = amount;
            product["currency"] = currency;
        };
    };
    const auto offer = [](const QJsonObject& offer) {
        return [offer](QJsonObject& product) { product["offers"] = QJsonArray{offer}; };
    };
    const struct {
        const char* why;
        std::function<void(QJsonObject&)> edit;
        bool offered;
        QString buyLabel;
    } cases[] = {
        {"a negative price", price(-39.99), false, {}},
        {"a price of nothing", price(0), false, {}},
        {"a price beyond any store's", price(1e300), false, {}},
        {"markup as the currency", price(9.99, "<a href=\"file:///etc/passwd\">$</a><b>X</b>"), false, {}},
        {"a made-up currency", price(9.99, "ABC"), false, {}},
        {"a negative total in the offer",
         offer({{"store", "hearth.example"}, {"price", 10}, {"total", -5}}),
         false,
         {}},
        {"a negative shipping charge",
         offer({{"store", "hearth.example"}, {"price", 10}, {"shipping", -1}}),
         false,
         {}},
        {"a price as a word", price(QStringLiteral("NaN")), false, {}},
        {"a lower-case code", price(12.5, "eur"), true, QStringLiteral("Buy · EUR 12.50")},
        {"free shipping", offer({{"store", "hearth.example"}, {"price", 10}, {"shipping", 0}, {"total", 10}}), true,
         QStringLiteral("Buy · $10")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        preparedWithLeadProduct(c.edit);
        BuyerForYouView view(surface.get());
        view.resize(1100, 760);
        view.show();
        QApplication::processEvents();

        if (c.offered) {
            ASSERT_NE(view.buyButton(), nullptr);
            EXPECT_EQ(view.buyButton()->text(), c.buyLabel);
            EXPECT_EQ(unreadableSentence(view), nullptr);
            continue;
        }
        EXPECT_EQ(view.buyButton(), nullptr);
        if (view.leadCard() && view.leadCard()->pick().id() == kHearth) {
            OVLabel* sentence = unreadableSentence(view);
            ASSERT_NE(sentence, nullptr);
            EXPECT_TRUE(sentence->isVisibleTo(&view));
            EXPECT_EQ(sentence->text(), kPriceUnreadable);
            EXPECT_EQ(view.leadCard()->priceBlock(), nullptr);
        }
        // Asked another way (the detail screen, a key), the pick opens no purchase either.
        if (std::optional<CommerceBuyerPick> held = surface->leadPick(); held && held->id() == kHearth) {
            surface->openBuySheet(*held);
            EXPECT_EQ(surface->buySheetPickID(), std::nullopt);
            EXPECT_FALSE(surface->purchases().contains(kHearth));
            BuyerActionBar bar(surface.get(), *held);
            bar.resize(1100, 80);
            bar.show();
            QApplication::processEvents();
            EXPECT_EQ(bar.buyButton(), nullptr);
            EXPECT_NE(unreadableSentence(bar), nullptr);
        }
    }
}

// A title and a store of a megabyte are kept as a window can show them.
TEST_F(BuyerHostileReplies, AMegabyteTitleIsKeptAsAWindowShowsIt)
{
    const QString megabyte(1'000'000, u'K');
    preparedWithLeadProduct([&](QJsonObject& product) {
        product["title"] = megabyte;
        product["merchant_name"] = megabyte;
    });
    // A body this large is decoded on a worker.
    ASSERT_TRUE(waitUntil([&] { return surface->leadPick().has_value(); }));
    const std::optional<CommerceBuyerPick> lead = surface->leadPick();
    ASSERT_TRUE(lead && lead->product);
    EXPECT_LE(lead->product->title->size(), kMaxNameUnits);
    EXPECT_LE(lead->product->merchantName->size(), kMaxNameUnits);

    BuyerForYouView view(surface.get());
    view.resize(1100, 760);
    view.show();
    QApplication::processEvents();
    ASSERT_NE(view.leadCard(), nullptr);
    EXPECT_LE(view.leadCard()->titleText()->text().size(), kMaxNameUnits);
}

} // namespace
} // namespace orvane
