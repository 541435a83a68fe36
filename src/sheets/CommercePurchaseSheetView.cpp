/*
 * Lays out the purchase sheet as a fixed-width column: a header, a middle area with one page per
 * state, and an action bar. The widgets are built once from the constructor; after that, a change
 * in the model or the time zone asks for a refresh, which picks the page, updates the cards and
 * sets the buttons from sheetSections and ActionBarState. Presses go the other way, straight to
 * the model. Closing is left to the model's close handler. When a set-up flow starts, the content
 * scrolls to its view.
 */
#include "sheets/CommercePurchaseSheetView.h"

#include "foundation/time/AppTimeZone.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/CommercePurchaseSheetSections.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/DefaultAction.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KitScrollBars.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVSpinner.h"
#include "uikit/SymbolButton.h"
#include "uikit/SymbolImage.h"
#include "uikit/SymbolLabel.h"
#include "uikit/SystemColors.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kPadding = 16;
constexpr int kHeaderSpacing = 10;
constexpr int kStateMinHeight = 320;
constexpr int kScrollMinHeight = 420;
constexpr int kScrollMaxHeight = 560;
constexpr int kContentSpacing = 12;
constexpr int kSetupScrollMs = 180;

// A page of the middle area at least `minHeight` high, its column centred. Labels take the whole width and centre
// their text, so that a long one wraps instead of being cut.
QWidget* centredPage(int minHeight, int spacing, const QList<QWidget*>& items)
{
    auto* page = new QWidget;
    page->setMinimumHeight(minHeight);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(spacing);
    // This stretch and the one after the items share the spare height equally, which centres the
    // column vertically.
    layout->addStretch();
    for (QWidget* item : items) {
        // A label holding a pixmap is treated like any other widget and centred at its own size;
        // just text labels get the full width they need for wrapping.
        if (auto* label = qobject_cast<QLabel*>(item); label && label->pixmap().isNull()) {
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            layout->addWidget(item);
        } else {
            layout->addWidget(item, 0, Qt::AlignHCenter);
        }
    }
    layout->addStretch();
    return page;
}

// Refreshes come with each round of model changes, mostly with the same words, so an equal text is
// left alone. A template because labels and buttons share no base class with setText.
template <class Button>
void setTextIfChanged(Button* button, const QString& text)
{
    if (button->text() != text)
        button->setText(text);
}

} // namespace

// The model and the time zone are held by reference, so both must outlive the view.
CommercePurchaseSheetView::CommercePurchaseSheetView(AppTimeZoneRevision& timeZone, CommercePurchaseSheetModel& model,
                                                     QWidget* parent)
    : QWidget(parent)
    , m_timeZone(timeZone)
    , m_model(model)
{
    setFixedWidth(kWidth);
    auto* layout = bareLayout(new QVBoxLayout(this), 0);
    layout->addWidget(makeHeader());
    layout->addWidget(new HairlineDivider(OVPalette::buyerRule()));
    // The stretch factor gives the middle area the height that the header and the action bar leave
    // over.
    layout->addWidget(makeMiddle(), 1);
    layout->addWidget(new HairlineDivider(OVPalette::buyerRule()));
    layout->addWidget(makeActionBar());

    connect(&m_model, &PurchaseBlockModel::changed, this, &CommercePurchaseSheetView::scheduleRefresh);
    connect(&m_timeZone, &AppTimeZoneRevision::changed, this, &CommercePurchaseSheetView::scheduleRefresh);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    // Seeded before the first refresh, so a sheet that opens with a set-up already under way does
    // not count as one that has just started.
    m_hadSetup = m_model.purchaseSetup().has_value();
    refresh();
}

QWidget* CommercePurchaseSheetView::makeHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(kHeaderSpacing);
    row->addWidget(new SymbolLabel(QStringLiteral("cart.fill"), SystemColors::label(), 15), 0, Qt::AlignVCenter);
    row->addWidget(new OVLabel(tr("Purchase"), sheetSystemFont(15, QFont::DemiBold), SystemColors::label()), 0,
                   Qt::AlignVCenter);
    row->addStretch();
    auto* close = new SymbolButton(QStringLiteral("xmark"), SystemColors::secondaryLabel(), 12, tr("Close"));
    connect(close, &QAbstractButton::clicked, this, &CommercePurchaseSheetView::close);
    m_close = close;
    row->addWidget(close, 0, Qt::AlignVCenter);
    return header;
}

QWidget* CommercePurchaseSheetView::makeMiddle()
{
    // Pages are added in the order of the Middle values, because refresh casts the value to a page
    // index and middleShown casts it back. A new page needs its value at the same position.
    m_middle = new QStackedWidget;

    auto* spinner = new OVSpinner;
    auto* preparing = new OVLabel(tr("Preparing purchase sheet"), sheetSystemFont(13), SystemColors::secondaryLabel());
    m_middle->addWidget(centredPage(kStateMinHeight, 12, {spinner, preparing}));

    auto* triangle = new SymbolLabel(QStringLiteral("exclamationmark.triangle"), SystemColors::orange(), 24);
    m_failure = new OVLabel(QString(), sheetSystemFont(13), SystemColors::secondaryLabel());
    m_failure->setWordWrap(true);
    m_middle->addWidget(centredPage(kStateMinHeight, 10, {triangle, m_failure}));

    m_middle->addWidget(makeContent());
    m_middle->addWidget(new QWidget);
    return m_middle;
}

QWidget* CommercePurchaseSheetView::makeContent()
{
    m_scroll = new QScrollArea;
    styleScrollBars(m_scroll);
    // Lets the scroll area size the panel to the viewport, so the sections follow its width; that
    // goes with the horizontal bar being off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMinimumHeight(kScrollMinHeight);
    m_scroll->setMaximumHeight(kScrollMaxHeight);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kContentSpacing);
    // Every section is built once; refresh only shows, hides and retitles them.
    const QList<SheetSectionID> order{SheetSectionID::purchaseSetup, SheetSectionID::intent,
                                      SheetSectionID::product,       SheetSectionID::bestFit,
                                      SheetSectionID::evidence,      SheetSectionID::choices,
                                      SheetSectionID::confirmation,  SheetSectionID::checkoutOptions,
                                      SheetSectionID::action,        SheetSectionID::search,
                                      SheetSectionID::checkoutPlan,  SheetSectionID::safety,
                                      SheetSectionID::nextStep};
    // This list fixes the order on screen. refreshSections uses the result of sheetSections to
    // decide what shows, not where, so a reordering there has to be repeated here.
    for (SheetSectionID id : order) {
        QWidget* body = sectionBody(id, m_model, m_timeZone);
        // The set-up view gets no card and no entry in m_cards, so refreshSections neither shows
        // nor hides it.
        if (id == SheetSectionID::purchaseSetup) {
            m_setupView = body;
            column->addWidget(body);
            continue;
        }
        // Starts with an empty header and hidden; the first refresh fills in the header and shows
        // the card if its section is listed.
        SheetSectionCard* card = sectionCard(QString(), QString(), body);
        card->hide();
        m_cards.insert(id, card);
        column->addWidget(card);
    }
    column->addStretch();
    // setWidget takes ownership of the panel and turns its background filling on, so switching
    // that off has to come afterwards.
    m_scroll->setWidget(panel);
    // The scroll area fills its widget by default; the sheet's own background shows through instead.
    panel->setAutoFillBackground(false);

    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setDuration(kSetupScrollMs);
    m_scrollAnimation->setEasingCurve(easeOutCurve());
    // Start and end values are set as ints, so each step arrives as a whole scroll bar position.
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_scroll->verticalScrollBar()->setValue(value.toInt()); });
    return m_scroll;
}

QWidget* CommercePurchaseSheetView::makeActionBar()
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(8);
    m_dismiss = new OVButton(tr("Dismiss"), OVOutlineButtonStyle(true));
    connect(m_dismiss, &QAbstractButton::clicked, this, &CommercePurchaseSheetView::close);
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    row->addStretch();

    m_sendToPhone = new OVButton(QString(), OVOutlineButtonStyle(true));
    connect(m_sendToPhone, &QAbstractButton::clicked, this, [this] { m_model.sendToPhone(); });
    row->addWidget(m_sendToPhone, 0, Qt::AlignVCenter);

    m_apply = new OVButton(tr("Apply Selection"), OVOutlineButtonStyle(true));
    // Applying a selection is a new prepare: the option buttons have already stored the candidate
    // in the model, so nothing is passed here.
    connect(m_apply, &QAbstractButton::clicked, this, [this] { m_model.prepare(); });
    row->addWidget(m_apply, 0, Qt::AlignVCenter);

    m_primary = new OVButton(QString(), OVPrimaryButtonStyle(true));
    m_primarySpinner = new OVSpinner(OVSpinner::kSmallSize);
    m_primarySpinner->setColor(OVPalette::onInkFill());
    m_primarySpinner->hide();
    // The layout sits on the button itself, which makes the spinner its child and centres it where
    // the title would be.
    auto* primaryLabel = new QHBoxLayout(m_primary);
    primaryLabel->setContentsMargins(0, 0, 0, 0);
    primaryLabel->addWidget(m_primarySpinner, 0, Qt::AlignCenter);
    // Hands over the model, not m_bar, so the action is chosen from the state at the moment of the
    // press rather than at the last refresh.
    connect(m_primary, &QAbstractButton::clicked, this, [this] { runPrimaryAction(m_model); });
    row->addWidget(m_primary, 0, Qt::AlignVCenter);

    // The primary button is the sheet's default button (the set-up's "Continue" while that is the one enabled).
    markDefaultAction(*m_primary);
    bindDefaultActionKeys(*this);
    return bar;
}

void CommercePurchaseSheetView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), SystemColors::windowBackground().color());
}

void CommercePurchaseSheetView::scheduleRefresh()
{
    m_refreshTurn.request();
}

void CommercePurchaseSheetView::refresh()
{
    const PurchaseBlockModel::LoadState& state = m_model.state();
    // Stays in place for a state kind that no case handles, leaving the blank page.
    Middle page = Middle::empty;
    switch (state.kind) {
    case PurchaseBlockModel::LoadState::Kind::loading:
        page = Middle::loading;
        break;
    case PurchaseBlockModel::LoadState::Kind::failed:
        page = Middle::failed;
        setTextIfChanged(m_failure, state.message);
        break;
    case PurchaseBlockModel::LoadState::Kind::ready:
        // Being ready is not enough for the content page: without a prepared purchase the blank
        // page shows.
        page = m_model.prepared() ? Middle::content : Middle::empty;
        break;
    }
    m_middle->setCurrentIndex(int(page));
    // Sections and buttons are brought up to date whichever page is in front, so the content is
    // already right when its page comes up.
    refreshSections();
    refreshActionBar();

    const bool hasSetup = m_model.purchaseSetup().has_value();
    // Compares the set-up state of the last refresh with the present one, so m_hadSetup may be
    // overwritten only after this test. Going from none to some scrolls; some to some, or some to
    // none, does not.
    if (scrollsToPurchaseSetup(m_hadSetup, hasSetup))
        scrollToPurchaseSetup();
    m_hadSetup = hasSetup;
}

void CommercePurchaseSheetView::refreshSections()
{
    m_sections = sheetSections(m_model);
    QSet<SheetSectionID> shown;
    for (const SheetSection& section : m_sections) {
        shown.insert(section.id);
        // A section without a card, such as the set-up view, yields null here and is passed over.
        if (SheetSectionCard* card = m_cards.value(section.id)) {
            card->setHeader(section.symbol, section.title);
            // Disabling a card also disables the widgets inside it, as Qt passes the state on to
            // children.
            card->setEnabled(!section.disabled);
        }
    }
    // A second pass over the cards, since those to be hidden are the ones missing from the list
    // and the first loop never meets them.
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        it.value()->setVisible(shown.contains(it.key()));
}

void CommercePurchaseSheetView::refreshActionBar()
{
    // Taken once and kept, so the whole bar is drawn from one state and sendToPhoneButton can
    // answer from it later.
    m_bar = ActionBarState::of(m_model);
    m_sendToPhone->setVisible(m_bar.sendToPhoneTitle.has_value());
    if (m_bar.sendToPhoneTitle)
        setTextIfChanged(m_sendToPhone.data(), *m_bar.sendToPhoneTitle);
    m_sendToPhone->setEnabled(m_bar.sendToPhoneEnabled);
    m_apply->setEnabled(m_bar.applyEnabled);

    // The spinner keeps the width of the title it stands in for, so the bar does not jump.
    setTextIfChanged(m_primary.data(), m_bar.primaryTitle);
    // The width has to be measured between setting the title and clearing it. On a repeated busy
    // refresh the title is put back first, so the measure stays that of the title and not of an
    // empty button. Zero lifts the minimum again once the button is no longer busy.
    m_primary->setMinimumWidth(m_bar.primaryBusy ? m_primary->sizeHint().width() : 0);
    if (m_bar.primaryBusy)
        setTextIfChanged(m_primary.data(), QString());
    m_primarySpinner->setVisible(m_bar.primaryBusy);
    m_primary->setEnabled(m_bar.primaryEnabled);
}

void CommercePurchaseSheetView::scrollToPurchaseSetup()
{
    // Counts the requests, including one that finds no set-up view to scroll to.
    ++m_setupScrolls;
    if (!m_setupView)
        return;
    // The set-up view lays itself out on its own turn; measure once it has.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The view may have been deleted between the request and this queued call. Should the
            // sheet itself go first, Qt drops the call, because the sheet is its context object.
            if (!m_setupView)
                return;
            // Forces a pending layout through, so that the position and the scroll range read next
            // are current.
            m_scroll->widget()->layout()->activate();
            QScrollBar* bar = m_scroll->verticalScrollBar();
            // The set-up view is a direct child of the panel, so its y is also a scroll position.
            // If all the content fits, the bar's maximum is 0 and the target becomes 0.
            const int target = std::clamp(m_setupView->y(), bar->minimum(), bar->maximum());
            // A scroll still running is stopped and the new one starts from where the bar stands,
            // so there is no jump back.
            m_scrollAnimation->stop();
            m_scrollAnimation->setStartValue(bar->value());
            m_scrollAnimation->setEndValue(target);
            m_scrollAnimation->start();
        },
        Qt::QueuedConnection);
}

void CommercePurchaseSheetView::close()
{
    // The widget does not hide or delete itself; without a handler, a press on close or dismiss
    // does nothing.
    if (const auto& onClose = m_model.onClose())
        onClose();
}

CommercePurchaseSheetView::Middle CommercePurchaseSheetView::middleShown() const
{
    return Middle(m_middle->currentIndex());
}

QString CommercePurchaseSheetView::failureShown() const
{
    // refresh writes this text in the failed state alone, so the last message remains after the
    // sheet has moved on. Check middleShown to learn whether it is on screen.
    return m_failure->text();
}

QAbstractButton* CommercePurchaseSheetView::closeButton() const
{
    return m_close;
}

QAbstractButton* CommercePurchaseSheetView::dismissButton() const
{
    return m_dismiss;
}

QAbstractButton* CommercePurchaseSheetView::applyButton() const
{
    return m_apply;
}

QAbstractButton* CommercePurchaseSheetView::primaryButton() const
{
    return m_primary;
}

QAbstractButton* CommercePurchaseSheetView::sendToPhoneButton() const
{
    // Null while sending is not offered, as of the last refresh; the button object itself exists
    // all along and is merely hidden.
    return m_bar.sendToPhoneTitle ? m_sendToPhone.data() : nullptr;
}

} // namespace orvane
