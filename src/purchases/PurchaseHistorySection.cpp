/*
 * Draws the block of past purchases and decides when the history is requested again. A load and
 * the expansion flag go into viewModel, which picks body, rows, subtitle and counts without
 * touching a widget; rebuild then drops the old body and builds a new one from that answer. After
 * construction, setLoad and the "Show all" button are what trigger a rebuild. Fetching stands
 * apart: refreshIfStale is static and works from the engine's load and one process-wide moment, so
 * a section shows a new load when it is handed to the constructor or to setLoad.
 */
#include "purchases/PurchaseHistorySection.h"

#include "commerce/CommerceCards.h"
#include "engine/EngineClient.h"
#include "foundation/text/FixedDecimals.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/AppTimeZone.h"
#include "purchases/DrawerRowParts.h"
#include "settings/SettingsInlineStatus.h"
#include "uikit/BareLayout.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/WrappingLabel.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// Returned by reference, so refreshIfStale and resetLastRefresh change the one stored moment in
// place. It is empty until the first request and again after a reset.
std::optional<QDateTime>& lastRefreshMoment()
{
    static std::optional<QDateTime> moment;
    return moment;
}

QWidget* header()
{
    return DrawerRowParts::padded(new MonoSectionLabel(QStringLiteral("Past purchases"), OVPalette::inkMuted()), 6, 8,
                                  6, 2);
}

QWidget* note(const QString& text, int bottom = 0)
{
    return DrawerRowParts::padded(wrappingLabel(text, OVFonts::sans(11), OVPalette::inkMuted()), 6, 0, 6, bottom);
}

} // namespace

// Row

PurchaseHistoryRow::PurchaseHistoryRow(const PurchaseHistoryItem& item, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 8, 10, 8);
    stack->setSpacing(3);
    stack->addWidget(wrappingLabel(displayTitle(item), OVFonts::sans(13), OVPalette::ink(), 2));
    // Wraps: a line with the store, price, date and who ordered it is wider than the drawer.
    m_detail = wrappingLabel(detailLine(item), OVFonts::sans(11), OVPalette::inkMuted());
    // With no merchant, price, date or other part the line is empty, and hiding it keeps the
    // layout from adding spacing for a blank label.
    m_detail->setVisible(!m_detail->text().isEmpty());
    stack->addWidget(m_detail);
    // The date follows the app's time zone.
    connect(&AppTimeZoneRevision::shared(), &AppTimeZoneRevision::changed, this, [this] {
        // The text is worked out again from the row's own copy of the item, so a zone change needs
        // no new load and no rebuild.
        m_detail->setText(detailLine(m_item));
        m_detail->setVisible(!m_detail->text().isEmpty());
    });
}

QString PurchaseHistoryRow::detailText() const
{
    return m_detail->text();
}

QString PurchaseHistoryRow::displayTitle(const PurchaseHistoryItem& item)
{
    const QString title = trimmed(item.productName);
    return title.isEmpty() ? QStringLiteral("Untitled item") : title;
}

QString PurchaseHistoryRow::merchantName(const PurchaseHistoryItem& item)
{
    if (!item.merchant.contains(u'@'))
        return item.merchant;
    const QStringList parts = item.merchant.split(u'@', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return item.merchant;
    QString name = parts.last();
    // Just this one ending is cut, and only in lower case: "shop.com" becomes "shop", while
    // "shop.co.uk" stays whole.
    if (name.endsWith(QLatin1String(".com")))
        name.chop(4);
    return name;
}

std::optional<QString> PurchaseHistoryRow::priceText(const PurchaseHistoryItem& item)
{
    if (!item.price)
        return std::nullopt;
    return currencyPrefix(item.currency) + fixedDecimals(*item.price, 2);
}

QString PurchaseHistoryRow::detailLine(const PurchaseHistoryItem& item)
{
    QStringList parts;
    if (const QString merchant = merchantName(item); !merchant.isEmpty())
        parts.append(merchant);
    if (const auto price = priceText(item))
        parts.append(*price);
    // A quantity of one, or less, adds nothing to the line.
    if (item.quantity > 1)
        parts.append(QStringLiteral("×") + QString::number(item.quantity));
    if (item.purchasedAtMs) {
        // The milliseconds name a moment, not a calendar day. Reading them as UTC only fixes that
        // moment; the day shown is settled by the formatter.
        const QDateTime instant = QDateTime::fromMSecsSinceEpoch(*item.purchasedAtMs, QTimeZone::utc());
        parts.append(dateFormatter(QStringLiteral("MMM d, yyyy"), false)->string(instant));
    }
    // Its price is what the store charged, not a receipt's reading.
    if (item.placedByNembry())
        parts.append(QStringLiteral("ordered by Nembry"));
    return parts.join(QStringLiteral(" · "));
}

// Section

PurchaseHistorySection::PurchaseHistorySection(const PurchaseHistoryLoad& load, QWidget* parent)
    : QWidget(parent)
    , m_load(load)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void PurchaseHistorySection::setLoad(const PurchaseHistoryLoad& load)
{
    // An equal load keeps the present row widgets instead of replacing them with identical ones.
    if (load == m_load)
        return;
    m_load = load;
    rebuild();
}

QList<PurchaseHistoryRow*> PurchaseHistorySection::rows() const
{
    // The search goes through all descendants, since the rows sit inside the body. It depends on
    // rebuild detaching the old body at once, or rows awaiting deletion would be counted too.
    return findChildren<PurchaseHistoryRow*>();
}

QStringList PurchaseHistorySection::texts() const
{
    QStringList found;
    for (const QLabel* label : findChildren<QLabel*>()) {
        // isHidden is true only for a label hidden itself, so the texts can be read before the
        // window is shown.
        if (!label->text().isEmpty() && !label->isHidden())
            found.append(label->text());
    }
    if (m_showAll)
        found.append(m_showAll->text());
    return found;
}

// A pure function of its two arguments. An idle load already reads as loading, and whatever is
// neither idle, failed nor loaded with items falls back to the default body, nothing.
PurchaseHistoryViewModel PurchaseHistorySection::viewModel(const PurchaseHistoryLoad& load, bool expanded)
{
    PurchaseHistoryViewModel model;
    if (load.isIdle()) {
        model.body = PurchaseHistoryViewModel::Body::loading;
        return model;
    }
    if (load.isFailed()) {
        model.body = PurchaseHistoryViewModel::Body::failed;
        return model;
    }
    const PurchaseHistoryLoad::Loaded* loaded = load.loadedValue();
    if (!loaded || loaded->items.isEmpty())
        return model;
    const qsizetype count = loaded->items.size();
    model.body = PurchaseHistoryViewModel::Body::list;
    // The subtitle depends on all loaded items, not just the visible ones: of 12 items, 0 placed
    // by Nembry gives the receipts text, 12 the orders text, and 3 the mixed one.
    const qsizetype byNembry = std::ranges::count_if(loaded->items, &PurchaseHistoryItem::placedByNembry);
    model.subtitle = byNembry == 0       ? QStringLiteral("From your Gmail receipts")
                     : byNembry == count ? QStringLiteral("Orders Nembry placed")
                                         : QStringLiteral("From your Gmail receipts and orders Nembry placed");
    // The minimum is needed because first() must not be asked for more items than there are. With
    // 25 items collapsed, 10 rows show and the button offers 25; with 10 items there is no button.
    model.rows = expanded ? loaded->items : loaded->items.first(std::min(count, kCollapsedRows));
    if (!expanded && count > kCollapsedRows)
        model.showAllCount = count;
    // Compares what was loaded with the total, so collapsing alone brings no footer: 25 of 25 has
    // none, 100 of 243 has one.
    if (count < loaded->total)
        model.footer = footerText(count, loaded->total);
    return model;
}

QString PurchaseHistorySection::footerText(qint64 shown, qint64 total)
{
    return QStringLiteral("Newest %1 of %2").arg(shown).arg(total);
}

void PurchaseHistorySection::rebuild()
{
    if (m_body) {
        // The "Show all" button may be the one running this; the old body goes once its click is over.
        m_layout->removeWidget(m_body);
        m_body->hide();
        // Detaching now takes the old rows and labels out of findChildren, although the deletion
        // itself waits for the event loop.
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    // Both pointers are cleared before the early return below, so neither refers to a body that is
    // about to be deleted.
    m_body = nullptr;
    m_showAll = nullptr;

    const PurchaseHistoryViewModel model = viewModel(m_load, m_expanded);
    if (model.body == PurchaseHistoryViewModel::Body::nothing) {
        // With nothing to show the whole section disappears, header included.
        setVisible(false);
        return;
    }
    m_body = new QWidget();
    auto* stack = bareLayout(new QVBoxLayout(m_body), 4);
    stack->addWidget(header());
    switch (model.body) {
    case PurchaseHistoryViewModel::Body::loading:
        stack->addWidget(note(QStringLiteral("Loading…")));
        break;
    case PurchaseHistoryViewModel::Body::failed:
        stack->addWidget(DrawerRowParts::padded(
            new SettingsInlineStatus(QStringLiteral("Couldn't load past purchases."), true), 6, 0, 6, 0));
        break;
    case PurchaseHistoryViewModel::Body::list:
        stack->addWidget(note(model.subtitle, 2));
        for (const PurchaseHistoryItem& item : model.rows)
            stack->addWidget(new PurchaseHistoryRow(item));
        if (model.showAllCount) {
            m_showAll = new OVButton(QStringLiteral("Show all %1").arg(*model.showAllCount),
                                     OVTextButtonStyle(OVPalette::inkSecondary()));
            connect(m_showAll, &QAbstractButton::clicked, this, [this] {
                // Nothing sets this back, so the list stays expanded for the life of the section,
                // through later loads too.
                m_expanded = true;
                rebuild();
            });
            stack->addWidget(DrawerRowParts::padded(m_showAll, 6, 0, 6, 0), 0, Qt::AlignLeft);
        }
        if (model.footer)
            stack->addWidget(note(*model.footer));
        break;
    // Already handled by the early return; the case keeps the switch complete for the enum.
    case PurchaseHistoryViewModel::Body::nothing:
        break;
    }
    m_layout->addWidget(m_body);
    // Undoes the hiding done by an earlier load that had nothing to show.
    setVisible(true);
}

// Refresh rule

void PurchaseHistorySection::refreshIfStale(EngineClient& engine, const Clock& clock)
{
    const PurchaseHistoryLoad& load = engine.purchaseHistory();
    std::optional<QDateTime>& last = lastRefreshMoment();
    const QDateTime now = clock.now();
    // The empty check comes first because the last test reads the moment. Age must exceed the
    // limit: 60,000 ms is still fresh, 60,001 ms is stale. An idle or failed load is asked for
    // again whatever its age.
    const bool stale = !last || load.isIdle() || load.isFailed() || last->msecsTo(now) > kStaleAfterMs;
    if (!stale)
        return;
    // Stored before the request starts, so the age counts from the asking and not from the answer.
    last = now;
    engine.loadPurchaseHistory();
}

std::optional<QDateTime> PurchaseHistorySection::lastRefresh()
{
    return lastRefreshMoment();
}

void PurchaseHistorySection::resetLastRefresh()
{
    lastRefreshMoment().reset();
}

} // namespace orvane
