#pragma once

// A reorder model over the sheet fixture's network, with a fake clock and the snoozes it asks for recorded.

#include "sheets/MomentPurchaseSheetModel.h"

#include "FakeClock.h"
#include "SheetFixture.h"
#include "engine/Suggestion.h"

namespace orvane::testing {

struct RecordedSnooze {
    QString id;
    QDateTime until;
    QDateTime now;
};

// A due restock card for suggestion `id` at "shop.test".
inline RestockCard restockCard(const QString& id = QStringLiteral("s1"))
{
    RestockCard card;
    card.suggestionId = id;
    card.text = QStringLiteral("[RESTOCK] Oat milk");
    card.productKey = QStringLiteral("oat-milk");
    card.productName = QStringLiteral("Oat milk");
    card.brand = QStringLiteral("Oatly");
    card.merchantDomain = QStringLiteral("shop.test");
    card.price = 4.5;
    card.currency = QStringLiteral("USD");
    card.priceSource = QStringLiteral("last_order");
    card.url = QStringLiteral("https://shop.test/oat-milk");
    card.expectedIntervalDays = 14;
    card.daysOverdue = 1;
    return card;
}

class ReorderFixture : public SheetFixture {
protected:
    QList<RecordedSnooze> snoozes;
    // The card's order placed before, as the reorder window is told of it.
    std::optional<EarlierOrder> earlier;

    MomentPurchaseSheetModel::Dependencies reorderDeps()
    {
        MomentPurchaseSheetModel::Dependencies d;
        d.makeSheet = [this](const Suggestion& s) { return makeSheet(s.id); };
        d.client = client.get();
        d.clock = clock;
        d.snooze = [this](const RestockCard& card, const QDateTime& until, const QDateTime& now) {
            snoozes.append({card.suggestionId, until, now});
        };
        d.earlierOrder = [this](const QString&) { return earlier; };
        return d;
    }

    std::unique_ptr<MomentPurchaseSheetModel> makeReorder(const RestockCard& card = restockCard())
    {
        return std::make_unique<MomentPurchaseSheetModel>(card, reorderDeps());
    }
};

} // namespace orvane::testing
