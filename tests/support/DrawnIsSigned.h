#pragma once

// The kit of the DrawnIsSigned tests, one per purchase surface: the texts a surface draws, the terms a store states for
// exactly what a surface's press kept, and each line of those terms changed in turn with how the stop says it.

#include "checkout/ShownPurchase.h"
#include "mandate/PurchaseTerms.h"
#include "uikit/OVParagraph.h"

#include "DrainKeychainQueue.h"
#include "FakeExecutorSigning.h"
#include "FakePurchaseSetup.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>

namespace orvane::testing {

// Hundredths as the terms write money ("39.99").
inline QString moneyText(qint64 cents)
{
    return QString::number(double(cents) / 100.0, 'f', 2);
}

// A label drawn whole: wrapped into the height it has, or on one line that holds it.
inline bool drawnWhole(const QLabel& label)
{
    const int width = label.contentsRect().width();
    if (label.wordWrap())
        return label.heightForWidth(width) <= label.contentsRect().height() + 1;
    return QFontMetrics(label.font()).horizontalAdvance(label.text()) <= width + 1;
}

// A paragraph drawn whole: its line limit leaves out nothing at its width.
inline bool drawnWhole(OVParagraph& paragraph)
{
    const int limit = paragraph.maximumLineCount();
    if (limit == 0)
        return true;
    const int width = paragraph.width();
    const int shown = paragraph.heightForWidth(width);
    paragraph.setMaximumLineCount(0);
    const int whole = paragraph.heightForWidth(width);
    paragraph.setMaximumLineCount(limit);
    return shown >= whole;
}

// A widget that every widget around it, up to its window, shows whole: none cuts it at its edge (a card too small, the
// window itself). A scroll area's viewport cuts nothing for good: the reader scrolls to it, so the viewport itself is
// what must show.
inline bool unclipped(const QWidget& widget)
{
    QRect area = widget.rect();
    const QWidget* inner = &widget;
    for (const QWidget* outer = widget.parentWidget(); outer && !inner->isWindow();
         inner = outer, outer = outer->parentWidget()) {
        area.translate(inner->pos());
        const auto* scroller = qobject_cast<const QAbstractScrollArea*>(outer->parentWidget());
        if (scroller && scroller->viewport() == outer)
            area = outer->rect();
        else if (!outer->rect().contains(area))
            return false;
    }
    return true;
}

// The texts `root` shows whole: its visible labels and paragraphs that nothing cuts, and its buttons. A text cut to
// its space or by what holds it is left out, as a reader can't read it either.
inline QStringList drawnTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisible() && drawnWhole(*label) && unclipped(*label))
            texts << label->text();
    for (OVParagraph* paragraph : root.findChildren<OVParagraph*>())
        if (paragraph->isVisible() && drawnWhole(*paragraph) && unclipped(*paragraph))
            texts << paragraph->text();
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->text().isEmpty() && unclipped(*button))
            texts << button->text();
    return texts;
}

// Whether one of `drawn` holds `line` whole.
inline bool drawsLine(const QStringList& drawn, const QString& line)
{
    return std::ranges::any_of(drawn, [&](const QString& text) { return text.contains(line); });
}

// How many of `drawn` read `text` exactly.
inline qsizetype saying(const QStringList& drawn, const QString& text)
{
    return drawn.count(text);
}

// What the press on the charger of the demo seed keeps, as `edit` leaves it: one, at $39.99 at Amazon.
inline ShownPurchase chargerShown(const std::function<void(ShownPurchase&)>& edit = {})
{
    ShownPurchase shown;
    shown.productID = QStringLiteral("cand-charger-voltra-65");
    shown.title = QStringLiteral("Voltra Nano 65W USB-C GaN Charger");
    shown.store = QStringLiteral("amazon.com");
    shown.merchantName = QStringLiteral("Amazon");
    shown.quantity = 1;
    shown.unitPriceCents = 3999;
    shown.currency = QStringLiteral("USD");
    if (edit)
        edit(shown);
    return shown;
}

// Until the keyring's queue, the queued changes and the views' refreshes have all run.
inline void settleSigning()
{
    for (int i = 0; i < 6; ++i) {
        drainKeychainQueue();
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// Each set-up check answered with nothing missing, as for someone who bought before.
inline void answerSetupChecks(FakePurchaseSetup& setup)
{
    for (int i = 0; i < 3 && !setup.state->checks.isEmpty(); ++i) {
        FakePurchaseSetup::Check check = setup.state->checks.takeFirst();
        check.completion(PurchaseSetup::Steps(QList<PurchaseSetupStep>{}));
        settleSigning();
    }
}

inline QList<PurchaseTerms> signedTerms(const FakeExecutorSigning& signing)
{
    std::lock_guard lock(signing.state->mutex);
    return signing.state->signedTerms;
}

// This computer's key is set up, and nothing is signed yet.
inline void keySetUp(FakeExecutorSigning& signing)
{
    std::lock_guard lock(signing.state->mutex);
    signing.state->enrolled = true;
    signing.state->signedTerms.clear();
}

// The one text of `texts` that begins with `start`, said once and ending as every stop does.
inline void saysOnce(const QStringList& texts, const QString& start)
{
    QStringList said;
    for (const QString& text : texts)
        if (text.startsWith(start))
            said << text;
    ASSERT_EQ(said.size(), 1) << start.toStdString() << " in " << texts.join(u'|').toStdString();
    EXPECT_TRUE(said.first().endsWith(QStringLiteral(", so nothing was sent."))) << said.first().toStdString();
}

// The lines every surface draws of `shown` in the app's own words (the price as `priceText` writes amounts): the whole
// title, the variant when one is drawn, the price when one is, and the store's domain and merchant's name.
inline QStringList shownLines(const ShownPurchase& shown, const std::function<QString(double, QString)>& priceText)
{
    QStringList lines{shownTitleLine(shown)};
    if (const QString variant = shownVariant(shown); !variant.isEmpty())
        lines << variant;
    if (const std::optional<double> price = shownUnitPrice(shown))
        lines << priceText(*price, shown.currency);
    if (const QString store = shownStoreLine(shown); !store.isEmpty())
        lines << store;
    return lines;
}

// The terms of a store asking for just what `shown` holds, for run `runID`: at the www. host of its site, at its price
// of one (or `unitCents`), with 8 % on top for tax and shipping.
inline PurchaseTerms termsFor(const ShownPurchase& shown, const QString& runID,
                              std::optional<qint64> unitCents = std::nullopt)
{
    PurchaseTerms terms;
    terms.runID = runID;
    terms.merchantOrigin = QStringLiteral("https://www.") + storeSite(shown.store);
    terms.productID = shown.productID;
    terms.variantID = shown.variantID;
    terms.title = shown.title;
    terms.options = shown.options;
    terms.quantity = shown.quantity;
    const qint64 unit = unitCents.value_or(shown.unitPriceCents.value_or(0));
    terms.unitPrice = moneyText(unit);
    terms.confirmedTotal = moneyText(unit * shown.quantity);
    terms.confirmedGrandTotal = moneyText(unit * shown.quantity * 108 / 100);
    terms.currency = shown.currency;
    return terms;
}

// One line of the terms made other than what was drawn, and how the stop's sentence begins.
struct ChangedLine {
    const char* line;
    std::function<void(PurchaseTerms&)> change;
    QString saidStart;
};

inline QList<ChangedLine> changedLines(const ShownPurchase& shown)
{
    const auto retotal = [](PurchaseTerms& t, qint64 unit) {
        t.unitPrice = moneyText(unit);
        t.confirmedTotal = moneyText(unit * t.quantity);
        t.confirmedGrandTotal = moneyText(unit * t.quantity * 108 / 100);
    };
    const qint64 unit = shown.unitPriceCents.value_or(0);
    const bool namesVariant = shown.variantID || !shown.variantTitle.isEmpty();
    return {
        {"the title", [](PurchaseTerms& t) { t.title = QStringLiteral("Rolex Submariner 126610LN"); },
         QStringLiteral("The store's checkout is for Rolex Submariner 126610LN, not the ")},
        {"the variant", [](PurchaseTerms& t) { t.variantID = QStringLiteral("B0OTHERVARIANT"); },
         namesVariant ? QStringLiteral("The store's checkout is for another variant")
                      : QStringLiteral("The store's checkout is for a variant you didn't choose")},
        {"the options", [](PurchaseTerms& t) { t.options = QStringLiteral("Gift wrap"); },
         QStringLiteral("The store's checkout adds Gift wrap, which you didn't choose")},
        {"the store", [](PurchaseTerms& t) { t.merchantOrigin = QStringLiteral("https://www.evil.example"); },
         QStringLiteral("The store's checkout is at www.evil.example")},
        {"the quantity",
         [retotal, unit](PurchaseTerms& t) {
             t.quantity += 1;
             retotal(t, unit);
         },
         QStringLiteral("The store's checkout is for %1 items, not the ").arg(shown.quantity + 1)},
        {"the price", [retotal, unit](PurchaseTerms& t) { retotal(t, unit + 500); },
         QStringLiteral("The store's price is ")},
        {"the currency",
         [currency = shown.currency](PurchaseTerms& t) {
             t.currency = currency == QLatin1String("EUR") ? QStringLiteral("USD") : QStringLiteral("EUR");
         },
         QStringLiteral("The store's checkout is in ")},
    };
}

} // namespace orvane::testing
