/*
 * Builds the widgets of the sheet's checkout sections. Each section pairs a function that computes
 * a look with one that turns the look into widgets, and redrawOnLookChange joins the two for a
 * SummarySection. The wording and the conditions are settled in the look functions of the status
 * and plan code, so the builders here only lay out what they are given. Control runs the other way
 * through the buttons, whose clicks act on the model itself and not on the look they were drawn
 * from.
 */
#include "sheets/CheckoutSections.h"

#include "commerce/CommercePrepareResponse.h"
#include "sheets/CheckoutPlan.h"
#include "sheets/CheckoutStatus.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/CommercePurchaseSheetSections.h"
#include "sheets/SheetBlocks.h"
#include "sheets/SummarySections.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"
#include "uikit/SymbolButton.h"
#include "uikit/SymbolLabel.h"
#include "uikit/WrappingLabel.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

QString trSections(const char* text)
{
    return QCoreApplication::translate("CheckoutSections", text);
}

constexpr int kBodySize = 12;
constexpr int kSmallSize = 11;

constexpr int kStatusRowSpacing = 12;
constexpr int kStatusSymbolSize = 22;
constexpr int kStatusSymbolWidth = 28;
constexpr int kDetailSpacing = 5;
constexpr int kActionTitleSize = 14;
constexpr int kStepperSpacing = 6;
constexpr int kStepperSymbolSize = 12;

constexpr int kConfirmationSpacing = 10;
constexpr int kConfirmationTitleSize = 15;
constexpr int kOrderCellSpacing = 8;
constexpr int kApprovalRowSpacing = 8;

constexpr int kPlanSpacing = 8;
constexpr int kStepNumberSize = 10;
// Fixed, so the step texts start at the same place whether the number has one digit or two.
constexpr int kStepNumberWidth = 18;
constexpr int kSearchURLMaxLines = 2;

constexpr int kSafetyRowSpacing = 8;
constexpr int kSafetySymbolSize = 11;
constexpr int kSafetySymbolWidth = 14;
// The same width in each row lines the values up as a second column, though every row has a layout
// of its own.
constexpr int kSafetyTitleWidth = 118;

// The size is in pixels, not points, and the family is whatever fixed-width font the system
// provides.
QFont monospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

OVLabel* secondaryText(const QString& text, int size = kBodySize)
{
    return wrappingLabel(text, sheetSystemFont(size), sheetColor(SheetColor::secondary));
}

// A fixed-width column holding `widget` at its top, centred across.
QWidget* column(QWidget* widget, int width)
{
    auto* holder = new QWidget;
    holder->setFixedWidth(width);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget, 0, Qt::AlignHCenter | Qt::AlignTop);
    // Takes up the spare height, so the widget stays at the top when the row grows with wrapped
    // text beside it.
    layout->addStretch();
    return holder;
}

// The row only reports steps of one down or up to the model. The new limit shows once the model
// has changed and the section is drawn from a fresh look; the label is not edited in place.
QHBoxLayout* spendingLimitRow(const SpendingLimitLook& look, CommercePurchaseSheetModel& model)
{
    QHBoxLayout* row = bareLayout(new QHBoxLayout, kStepperSpacing);
    auto* label = new OVLabel(look.label, sheetSystemFont(kBodySize, QFont::Medium), sheetColor(SheetColor::primary));
    label->setObjectName(QString::fromLatin1(kSpendingLimitLabel));
    row->addWidget(label, 0, Qt::AlignVCenter);
    auto* lower = new SymbolButton(QStringLiteral("minus"), sheetColor(SheetColor::primary), kStepperSymbolSize,
                                   trSections("Lower the spending limit"));
    lower->setObjectName(QString::fromLatin1(kLowerLimitButton));
    lower->setEnabled(look.canLower);
    // The model is also the receiver, so Qt drops the connection when the model goes away and the
    // captured reference is not used after that. The look is not captured, as it need not outlive
    // the build.
    QObject::connect(lower, &QAbstractButton::clicked, &model, [&model] { model.stepLinkCap(-1); });
    auto* raise = new SymbolButton(QStringLiteral("plus"), sheetColor(SheetColor::primary), kStepperSymbolSize,
                                   trSections("Raise the spending limit"));
    raise->setObjectName(QString::fromLatin1(kRaiseLimitButton));
    raise->setEnabled(look.canRaise);
    QObject::connect(raise, &QAbstractButton::clicked, &model, [&model] { model.stepLinkCap(1); });
    row->addWidget(lower, 0, Qt::AlignVCenter);
    row->addWidget(raise, 0, Qt::AlignVCenter);
    // Keeps the label and both buttons together at the left instead of spreading them over the
    // row.
    row->addStretch();
    return row;
}

// Lays out one row: the symbol in a fixed column, the texts in the middle and the pill at the
// right.
void buildAction(QVBoxLayout& body, const ActionSectionLook& look, CommercePurchaseSheetModel& model)
{
    QHBoxLayout* row = bareLayout(new QHBoxLayout, kStatusRowSpacing);
    row->addWidget(column(new SymbolLabel(look.symbol, sheetColor(look.symbolColor), kStatusSymbolSize),
                          kStatusSymbolWidth),
                   0, Qt::AlignTop);

    auto* detail = new QVBoxLayout;
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(kDetailSpacing);
    detail->addWidget(
        wrappingLabel(look.title, sheetSystemFont(kActionTitleSize, QFont::DemiBold), sheetColor(SheetColor::primary)));
    detail->addWidget(secondaryText(look.detail));
    // The limit row is there only when the look carries one, which actionSectionLook decides from
    // the approval state and the terms.
    if (look.stepper)
        detail->addLayout(spendingLimitRow(*look.stepper, model));
    // Only the texts stretch, so long details wrap within the width that the symbol and the pill
    // leave over.
    row->addLayout(detail, 1);
    row->addWidget(sheetPill(look.pill.text, look.pill.color), 0, Qt::AlignTop);
    body.addLayout(row);
}

// The title and message are always there; the order cells, the setup button and the approval row
// come and go with the look. The two button parts are independent, so one does not rule out the
// other.
void buildConfirmation(QVBoxLayout& body, const ConfirmationLook& look, CommercePurchaseSheetModel& model)
{
    body.setSpacing(kConfirmationSpacing);
    body.addWidget(wrappingLabel(look.title, sheetSystemFont(kConfirmationTitleSize, QFont::DemiBold),
                                 sheetColor(SheetColor::primary)));
    if (look.order) {
        QHBoxLayout* cells = bareLayout(new QHBoxLayout, kOrderCellSpacing);
        // Both cells have stretch 1 and share the width, and both take the order's colour, which
        // tells a settled order from one that is not.
        cells->addWidget(evidenceCell(trSections("Order"), look.order->orderID, look.order->color), 1,
                         Qt::AlignVCenter);
        cells->addWidget(evidenceCell(trSections("Total"), look.order->total, look.order->color), 1, Qt::AlignVCenter);
        body.addLayout(cells);
    }
    body.addWidget(secondaryText(look.message));
    if (look.showsFinishInLink) {
        auto* finish = new OVButton(trSections("Finish in Link"), OVOutlineButtonStyle(true));
        finish->setObjectName(QString::fromLatin1(kFinishInLinkButton));
        // openLinkSetup asks the model again at the click, so a button drawn before the state
        // moved on does not open a page that is no longer needed.
        QObject::connect(finish, &QAbstractButton::clicked, &model, [&model] { openLinkSetup(model); });
        body.addWidget(finish, 0, Qt::AlignLeft);
    }
    if (look.showsApprovalRow) {
        QHBoxLayout* row = bareLayout(new QHBoxLayout, kApprovalRowSpacing);
        auto* approve = new OVButton(trSections("Approve in Link"), OVOutlineButtonStyle(true));
        approve->setObjectName(QString::fromLatin1(kApproveInLinkButton));
        // The button can be visible yet disabled: the row follows the waiting state, while this
        // follows whether there is an approval address to open.
        approve->setEnabled(look.approvalEnabled);
        QObject::connect(approve, &QAbstractButton::clicked, &model, [&model] { openLinkApproval(model); });
        row->addWidget(approve, 0, Qt::AlignVCenter);
        // Stretch 1 gives the hint the width left by the button, and lets it wrap there.
        row->addWidget(secondaryText(trSections("or approve in the Link app on your phone")), 1, Qt::AlignVCenter);
        body.addLayout(row);
    }
}

// The sentence is always drawn, and the address only when the look has one.
void buildSearch(QVBoxLayout& body, const SearchLook& look)
{
    body.setSpacing(kPlanSpacing);
    body.addWidget(secondaryText(look.sentence));
    if (look.url) {
        // Broken anywhere: an address has no spaces to wrap at.
        auto* url = new OVParagraph(*look.url, monospacedFont(kSmallSize), sheetColor(SheetColor::secondary), 0);
        // Keeps a long address from pushing the rest of the sheet down; being selectable, the text
        // can still be copied although it is not a link.
        url->setMaximumLineCount(kSearchURLMaxLines);
        url->setSelectable(true);
        body.addWidget(url);
    }
}

void buildCheckoutPlan(QVBoxLayout& body, const CheckoutPlanLook& look)
{
    body.setSpacing(kPlanSpacing);
    if (look.emptyText)
        body.addWidget(secondaryText(*look.emptyText));
    // The index starts at 0 and the shown number at 1: a plan of three steps reads 1, 2, 3.
    for (qsizetype i = 0; i < look.steps.size(); ++i) {
        QHBoxLayout* row = bareLayout(new QHBoxLayout, kPlanSpacing);
        // qsizetype differs in width between platforms, so the cast makes the argument match the
        // %lld format.
        auto* number = new OVLabel(QString::asprintf("%lld", static_cast<long long>(i + 1)),
                                   monospacedFont(kStepNumberSize, QFont::DemiBold), sheetColor(SheetColor::secondary));
        number->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The number sits on the step's first line.
        number->setContentsMargins(0, 1, 0, 0);
        number->setFixedWidth(kStepNumberWidth);
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(wrappingLabel(look.steps[i], sheetSystemFont(kBodySize), sheetColor(SheetColor::primary)), 1,
                       Qt::AlignTop);
        body.addLayout(row);
    }
    // Comes after the steps, and also appears under the sentence for an empty plan, as the look
    // sets the two independently.
    if (look.warning)
        body.addWidget(wrappingLabel(*look.warning, sheetSystemFont(kSmallSize), sheetColor(SheetColor::orange)));
}

void buildSafety(QVBoxLayout& body, const QList<SafetyDisplayRow>& rows)
{
    body.setSpacing(kSafetyRowSpacing);
    for (const SafetyDisplayRow& check : rows) {
        QHBoxLayout* row = bareLayout(new QHBoxLayout, kSafetyRowSpacing);
        // Shape and colour both follow from the one flag, so a failed check can be told apart
        // without seeing the colour.
        auto* mark = new SymbolLabel(
            check.passed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle.fill"),
            sheetColor(check.passed ? SheetColor::green : SheetColor::orange), kSafetySymbolSize);
        // Moves the small mark down two pixels, towards the middle of the title's first line.
        mark->setContentsMargins(0, 2, 0, 0);
        row->addWidget(column(mark, kSafetySymbolWidth), 0, Qt::AlignTop);
        auto* title = new OVLabel(check.title, sheetSystemFont(kBodySize, QFont::Medium),
                                  sheetColor(SheetColor::primary));
        title->setFixedWidth(kSafetyTitleWidth);
        title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(title, 0, Qt::AlignTop);
        row->addWidget(secondaryText(check.value), 1, Qt::AlignTop);
        body.addLayout(row);
    }
}

// A section drawn from the prepare reply alone; empty until there is one.
template <class Look>
QWidget* replySection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone,
                      std::function<Look(const CommercePurchaseSheetModel&, const CommercePrepareResponse&)> look,
                      std::function<void(QVBoxLayout&, const Look&)> build)
{
    // The look function is moved into the lambda because the section calls it long after this
    // function has returned.
    return new SummarySection(model, timeZone,
                              redrawOnLookChange<Look>(
                                  [look = std::move(look)](const CommercePurchaseSheetModel& m) -> std::optional<Look> {
                                      // Tested before the call, so the look functions can take the
                                      // reply by reference and need no check of their own.
                                      if (!m.prepared())
                                          return std::nullopt;
                                      return look(m, *m.prepared());
                                  },
                                  std::move(build)));
}

} // namespace

// Not built through replySection: actionSectionLook gives a result without a prepare reply too, so
// this section has something to say from the start. The builder keeps a reference to the model for
// its buttons, so the model must outlive the section.
QWidget* actionSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    return new SummarySection(
        model, timeZone,
        redrawOnLookChange<ActionSectionLook>(
            [](const CommercePurchaseSheetModel& m) -> std::optional<ActionSectionLook> {
                return actionSectionLook(m);
            },
            [&model](QVBoxLayout& body, const ActionSectionLook& look) { buildAction(body, look, model); }));
}

// Depends on the confirm reply instead of the prepare reply; confirmationLook returns nothing
// until there is one.
QWidget* confirmationSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    return new SummarySection(
        model, timeZone,
        redrawOnLookChange<ConfirmationLook>([](const CommercePurchaseSheetModel& m) { return confirmationLook(m); },
                                             [&model](QVBoxLayout& body, const ConfirmationLook& look) {
                                                 buildConfirmation(body, look, model);
                                             }));
}

QWidget* searchSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    // The look type is named because the lambda cannot be used to deduce it; the lambda itself
    // drops the model that searchLook has no use for.
    return replySection<SearchLook>(
        model, timeZone,
        [](const CommercePurchaseSheetModel&, const CommercePrepareResponse& reply) { return searchLook(reply); },
        buildSearch);
}

QWidget* checkoutPlanSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    return replySection<CheckoutPlanLook>(
        model, timeZone,
        [](const CommercePurchaseSheetModel&, const CommercePrepareResponse& reply) { return checkoutPlanLook(reply); },
        buildCheckoutPlan);
}

QWidget* safetySection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    // safetyRows takes the more general PurchaseBlockModel; it fits the expected signature because
    // the sheet's model converts to that type.
    return replySection<QList<SafetyDisplayRow>>(model, timeZone, safetyRows, buildSafety);
}

QWidget* nextStepSection(CommercePurchaseSheetModel& model, AppTimeZoneRevision& timeZone)
{
    // The sentence is itself the look, so no struct is needed for a section with a single text.
    return replySection<QString>(model, timeZone, nextStepText, [](QVBoxLayout& body, const QString& sentence) {
        body.addWidget(secondaryText(sentence));
    });
}

} // namespace orvane
