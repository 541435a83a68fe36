/*
 * Builds the titled cards of the purchase sheet and the widgets that go inside them. sectionBody
 * maps a section id to its builder, and sectionCard wraps a body in a SheetSectionCard, whose
 * header row comes from makeHeader and can be changed later through setHeader. Cards and header
 * rows are handed back without a parent, so the caller takes them over, for example by adding them
 * to a layout. A card paints its own background in the current control colour and repaints when
 * the appearance changes.
 */
#include "sheets/CommercePurchaseSheetSections.h"

#include "purchases/PurchaseSetupView.h"
#include "purchases/ShippingAddressFields.h"
#include "sheets/CheckoutOptionsSection.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/OptionPager.h"
#include "sheets/SummarySections.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/SymbolLabel.h"
#include "uikit/SystemColors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kCardPadding = 12;
constexpr int kSectionCardSpacing = 10;
constexpr qreal kCardRadius = 8;
constexpr int kSectionHeaderSpacing = 7;
constexpr int kHeaderSymbolWidth = 14;
constexpr qreal kHeaderSymbolSize = 11;
constexpr int kHeaderTitleSize = 10;

// The header row together with the two widgets inside it that a card has to reach later. The row
// owns both through its layouts, so the pointers last as long as the row does.
struct HeaderParts {
    QWidget* row = nullptr;
    SymbolLabel* symbol = nullptr;
    QLabel* title = nullptr;
};

HeaderParts makeHeader(const QString& symbol, const QString& title)
{
    HeaderParts parts;
    parts.row = new QWidget;
    auto* layout = bareLayout(new QHBoxLayout(parts.row), kSectionHeaderSpacing);
    parts.symbol = new SymbolLabel(symbol, SystemColors::secondaryLabel(), kHeaderSymbolSize);
    // The symbol sits in a column of its own width, so titles line up whatever the symbol.
    auto* symbolColumn = new QWidget;
    symbolColumn->setFixedWidth(kHeaderSymbolWidth);
    auto* columnLayout = new QHBoxLayout(symbolColumn);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(parts.symbol, 0, Qt::AlignCenter);
    parts.title = new OVLabel(title.toUpper(), sheetSystemFont(kHeaderTitleSize, QFont::Bold),
                              SystemColors::secondaryLabel());
    layout->addWidget(symbolColumn, 0, Qt::AlignVCenter);
    layout->addWidget(parts.title, 0, Qt::AlignVCenter);
    // The stretch takes up the spare width, which keeps the symbol and title packed at the leading
    // edge.
    layout->addStretch();
    return parts;
}

} // namespace

SheetSectionCard::SheetSectionCard(const QString& symbol, const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    layout->setSpacing(kSectionCardSpacing);
    // The card keeps the symbol and title pointers so that setHeader can change them in place; the
    // row itself is left to the layout.
    const HeaderParts header = makeHeader(symbol, title);
    m_symbol = header.symbol;
    m_title = header.title;
    layout->addWidget(header.row);
    if (content)
        layout->addWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // paintEvent reads the colour afresh, so a repaint is enough to bring the background up to
    // date. QWidget::update has several overloads, and the empty qOverload picks the one without
    // arguments.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

void SheetSectionCard::setHeader(const QString& symbol, const QString& title)
{
    m_symbol->setSymbol(symbol);
    const QString shown = title.toUpper();
    // The label holds the upper-cased form, so that is what gets compared: "Product" against a
    // label showing "PRODUCT" sets nothing.
    if (m_title->text() != shown)
        m_title->setText(shown);
}

QString SheetSectionCard::symbol() const
{
    return m_symbol->symbol();
}

QString SheetSectionCard::shownTitle() const
{
    return m_title->text();
}

void SheetSectionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The corners outside the rounded path stay unpainted, so what lies behind the card shows
    // through there.
    path.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    painter.fillPath(path, SystemColors::controlBackground().color());
}

QWidget* sectionHeader(const QString& symbol, const QString& title)
{
    // The row owns its symbol and title, so handing back the row alone loses nothing.
    return makeHeader(symbol, title).row;
}

SheetSectionCard* sectionCard(const QString& symbol, const QString& title, QWidget* content)
{
    return new SheetSectionCard(symbol, title, content);
}

QWidget* sectionBody(SheetSectionID section, CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    // There is no default case, so a compiler that checks enum switches can point out a section id
    // added without a builder.
    switch (section) {
    case SheetSectionID::purchaseSetup: {
        auto* setup = new PurchaseSetupView(model);
        setup->setObjectName(QString::fromLatin1(kPurchaseSetupElementID));
        return setup;
    }
    case SheetSectionID::intent:
        return intentSection(model, timeZone);
    case SheetSectionID::product:
        return productSection(model, timeZone);
    case SheetSectionID::bestFit:
        return bestFitSection(model, timeZone);
    case SheetSectionID::evidence:
        return evidenceSection(model, timeZone);
    case SheetSectionID::choices:
        return choicesSection(model, timeZone);
    case SheetSectionID::confirmation:
        return confirmationSection(model, timeZone);
    case SheetSectionID::checkoutOptions:
        return checkoutOptionsSection(model, timeZone);
    case SheetSectionID::action:
        return actionSection(model, timeZone);
    case SheetSectionID::search:
        return searchSection(model, timeZone);
    case SheetSectionID::checkoutPlan:
        return checkoutPlanSection(model, timeZone);
    case SheetSectionID::safety:
        return safetySection(model, timeZone);
    case SheetSectionID::nextStep:
        return nextStepSection(model, timeZone);
    }
    // Reached just for a value outside the enumerators. A null body is fine for sectionCard, which
    // then adds no content.
    return nullptr;
}

QWidget* intentSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    return makeIntentSection(model, timeZone);
}

QWidget* productSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    return makeProductSection(model, timeZone);
}

QWidget* bestFitSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    return makeBestFitSection(model, timeZone);
}

QWidget* evidenceSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    return makeEvidenceSection(model, timeZone);
}

QWidget* choicesSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision&)
{
    // The shared builder signature carries a time zone, but this view is not given it, so a zone
    // change does not reach it from here.
    return new ChoicesSection(model);
}

QWidget* checkoutOptionsSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision&)
{
    return new CheckoutOptionsSection(model);
}

} // namespace orvane
