#include "buyer/BuyerActionBar.h"
#include "buyer/BuyerBuyButton.h"
#include "buyer/BuyerBuySheet.h"
#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerLeadCard.h"
#include "buyer/BuyerPriceText.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include "BuyerSurfaceTurns.h"
#include "WaitUntil.h"
#include "WindowClick.h"
#include "foundation/text/BoundedText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using namespace testing;

class BuyerHostileReplies : public BuyerSurfaceTurnsFixture {
protected:
    // The prepare fixture's reply with the lead pick changed by `edit`, sent as the server's bytes.
    void preparedWithLead(const std::function<void(QJsonObject&)>& edit)
    {
        fresh();
        reachPrepare();
        QJsonObject reply = withPicks.encode();
        QJsonArray picks = reply["picks"].toArray();
        QJsonObject lead = picks[0].toObject();
        edit(lead);
        picks[0] = lead;
        reply["picks"] = picks;
        ASSERT_TRUE(net->answerRaw("POST", kPreparePath, 200, QJsonDocument(reply).toJson(QJsonDocument::Compact)));
        FakePipeline::settle();
    }

    // The same with only the lead pick's product changed.
    void preparedWithLeadProduct(const std::function<void(QJsonObject&)>& edit)
    {
        preparedWithLead([&edit](QJsonObject& lead) {
            QJsonObject product = lead["product"].toObject();
            edit(product);
            lead["product"] = product;
        });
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

// What a pick's price and total may be before they are shown and offered: an amount shown as $0.00 is no price, nor
// is one past the payable bound, and a pick that names none offers no Buy. One offered by the shopping agent shows a
// spending limit that never reaches $0, however far it is lowered.
TEST_F(BuyerHostileReplies, ShownLimitPickAmountsAreOfferedOnlyWhenTheyArePrices)
{
    const QJsonValue absent = QJsonValue::Undefined;
    const struct {
        const char* why;
        QJsonValue amount;
        std::optional<QString> buyLabel; // none: not offered
        std::optional<QString> lowestLimit;
    } cases[] = {
        {"a thousandth, shown as $0.00", 0.001, std::nullopt, std::nullopt},
        {"four thousandths, shown as $0.00", 0.004, std::nullopt, std::nullopt},
        // Written with two decimals, half a cent rounds up: it is shown, and can be paid, as a cent.
        {"half a cent, shown as $0.01", 0.005, QStringLiteral("Buy · $0.01"), QStringLiteral("$1")},
        {"nothing", 0, std::nullopt, std::nullopt},
        {"null", QJsonValue::Null, std::nullopt, std::nullopt},
        {"no amount at all", absent, std::nullopt, std::nullopt},
        {"a cent past the payable bound", 1'000'000.01, std::nullopt, std::nullopt},
        {"the payable bound", 1'000'000, QStringLiteral("Buy · $1,000,000"), QStringLiteral("$1,000,000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The amount in the product and in the offer shown first; another store's price never stands in for it.
        preparedWithLead([&c](QJsonObject& lead) {
            QJsonObject product = lead["product"].toObject();
            QJsonObject shown{{"store", "hearth.example"}};
            product.remove("price");
            if (!c.amount.isUndefined()) {
                product["price"] = c.amount;
                shown["total"] = c.amount;
            }
            product["offers"] = QJsonArray{shown,
                                           QJsonObject{{"store", "other.example"}, {"price", 30}, {"total", 30}}};
            lead["product"] = product;
            lead["route"] = QJsonObject{{"mechanism", "local_executor"}};
        });
        BuyerForYouView view(surface.get());
        view.resize(1100, 760);
        view.show();
        QApplication::processEvents();
        ASSERT_TRUE(view.leadCard() && view.leadCard()->pick().id() == kHearth);

        if (!c.buyLabel) {
            EXPECT_EQ(view.buyButton(), nullptr);
            ASSERT_NE(unreadableSentence(view), nullptr);
            EXPECT_TRUE(unreadableSentence(view)->isVisibleTo(&view));
            EXPECT_EQ(view.leadCard()->priceBlock(), nullptr);
            surface->openBuySheet(*surface->leadPick());
            EXPECT_EQ(surface->buySheetPickID(), std::nullopt);
            continue;
        }
        ASSERT_NE(view.buyButton(), nullptr);
        EXPECT_EQ(view.buyButton()->text(), *c.buyLabel);
        ASSERT_TRUE(clickInWindow(view.buyButton()));
        ASSERT_EQ(surface->buySheetPickID(), kHearth);
        BuyerBuySheet sheet(surface.get(), *surface->leadPick());
        sheet.resize(1100, 760);
        sheet.show();
        QApplication::processEvents();
        auto* limit = sheet.findChild<QWidget*>(QStringLiteral("spendingLimit"));
        ASSERT_NE(limit, nullptr);
        const auto amount = [&limit] {
            for (QLabel* label : limit->findChildren<QLabel*>())
                if (label->text().endsWith(QStringLiteral(" incl. tax and shipping")))
                    return label->text().chopped(23);
            return QString();
        };
        for (int i = 0; i < 4; ++i) {
            QAbstractButton* lower = nullptr;
            for (QAbstractButton* button : limit->findChildren<QAbstractButton*>())
                if (button->text() == QStringLiteral("−"))
                    lower = button;
            ASSERT_NE(lower, nullptr);
            ASSERT_TRUE(clickInWindow(lower));
            limit = sheet.findChild<QWidget*>(QStringLiteral("spendingLimit"));
            ASSERT_NE(limit, nullptr);
        }
        EXPECT_EQ(amount(), *c.lowestLimit);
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
