/*
 * Builds the setup wizard's window and keeps it in step with a SetupWizardModel that the view
 * owns. Button clicks go straight to the model, and its change signals come back through
 * scheduleRefresh() to refresh(), which copies the model's state into the header, the current page
 * and the footer. The model has to exist before any part is built, because the builders read it
 * and connect to it, and the parts have to be gone before it is destroyed. Showing and hiding the
 * window also reach the model, which restores progress on one and is told the view disappeared on
 * the other.
 */
#include "onboarding/SetupWizardView.h"

#include "account/MobileVerification.h"
#include "account/MobileVerificationView.h"
#include "platform/gui/PermissionsManager.h"
#include "settings/SuggestionTextsCard.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/ControlStates.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KitScrollBars.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/SymbolImage.h"
#include "uikit/WrappingLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace orvane {

namespace {

constexpr qreal kDisabledOpacity = 0.4;
constexpr int kBadgeSize = 28;
constexpr qreal kErrorSymbolSize = 12;

// Each numbered step's line under its title, which is the step's own header title.
constexpr const char* kWelcomeDetails[] = {
    "A one-time code by email.",
    "A one-time code by SMS, with your country code.",
    "", // follows the disk-access gate: kWelcomeDiskAccess
    "Sources on this computer, notifications, and opening at login.",
    "How discovery works with other Nembry users.",
};

// The third row's line, with and without a disk-access gate on this computer.
constexpr const char* kWelcomeDiskAccess[] = {"Nothing to allow on this computer.",
                                              "Allow Nembry in the system's privacy settings, then reopen it."};

// The card lists every step after the welcome, numbered as the header counts them.
static_assert(std::size(kWelcomeDetails) == size_t(SetupWizardModel::kNumberedSteps));

// The number of a welcome row on a small rounded field-coloured square.
class StepBadge : public QWidget {
public:
    StepBadge(const QString& number, int size)
        : m_number(number)
    {
        setFixedSize(size, size);
        // The colours are looked up in paintEvent, so a plain repaint is enough to follow a light
        // or dark switch. The badge is the connection's context, so the connection ends with it.
        connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), OVMetrics::radius8, OVMetrics::radius8);
        painter.fillPath(path, OVPalette::field().color());
        painter.setFont(OVFonts::bodyMedium());
        painter.setPen(OVPalette::inkMuted().color());
        painter.drawText(rect(), Qt::AlignCenter, m_number);
    }

private:
    QString m_number;
};

QWidget* welcomeRow(int number, const QString& title, const QString& detail)
{
    // Built without a parent: the layout it is added to gives it one, and with it an owner.
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(int(OVMetrics::space14), int(OVMetrics::space12), int(OVMetrics::space14),
                               int(OVMetrics::space12));
    layout->setSpacing(int(OVMetrics::space12));
    layout->addWidget(SetupWizardView::numberBadge(QString::number(number), kBadgeSize), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(wrappingLabel(title, OVFonts::bodyMedium(), OVPalette::ink()));
    texts->addWidget(wrappingLabel(detail, OVFonts::callout(), OVPalette::inkSecondary()));
    // The stretch of 1 gives the texts all the width the badge leaves, which is the width their
    // labels wrap to.
    layout->addLayout(texts, 1);
    return line;
}

// A short step's content: padded at the sides (and `top`), held to the top of the step area.
QWidget* padded(QWidget* content, int top = 0)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(int(OVMetrics::space24), top, int(OVMetrics::space24), 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    // Takes up the spare height. Without it a short step's content would be stretched over the
    // whole step area.
    layout->addStretch(1);
    return page;
}

// A long step's content in a vertical scroll area; the bar shows when there is something to scroll.
QWidget* scrolling(QWidget* content)
{
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // Makes the content follow the viewport's width, so its labels wrap there. This matters
    // because the horizontal bar is switched off and anything wider could not be reached.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Shown only when the step is taller than the window.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    styleScrollBars(area, ScrollBarShowing::always);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    return area;
}

} // namespace

// Only turns the engine into a set of live dependencies. All the building happens in the other
// constructor, so both ways in give the same view.
SetupWizardView::SetupWizardView(EngineClient& engine, std::function<void()> onComplete, QWidget* parent)
    : SetupWizardView(SetupWizardModel::Deps::live(engine), std::move(onComplete), parent)
{
}

SetupWizardView::SetupWizardView(SetupWizardModel::Deps deps, std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent)
    , m_model(std::make_unique<SetupWizardModel>(std::move(deps), std::move(onComplete)))
{
    setObjectName(QStringLiteral("orvane.setupWizard"));
    setFixedSize(OVMetrics::wizardWindowSize);

    // The pages go in by step number, 0 for the welcome to 5 for privacy, because refresh() uses
    // the step as the stack's index. A new or moved page needs the same change there.
    m_steps = new QStackedWidget;
    m_steps->addWidget(padded(welcomeStep()));
    m_steps->addWidget(padded(emailStep()));
    m_steps->addWidget(padded(mobileStep()));
    m_steps->addWidget(padded(diskAccessStep(), int(OVMetrics::space8)));
    m_steps->addWidget(scrolling(appChoicesStep()));
    m_steps->addWidget(scrolling(privacyStep()));

    auto* layout = bareLayout(new QVBoxLayout(this), 0);
    layout->addWidget(makeHeader());
    layout->addWidget(m_steps, 1);
    layout->addWidget(makeFooter());

    // All three sources lead to the same deferred refresh, so a click that changes the model and
    // the mobile verification together still updates the view once in that turn.
    connect(m_model.get(), &SetupWizardModel::changed, this, &SetupWizardView::scheduleRefresh);
    connect(&m_model->mobile(), &MobileVerification::changed, this, &SetupWizardView::scheduleRefresh);
    connect(&m_model->permissions(), &PermissionsManager::changed, this, &SetupWizardView::scheduleRefresh);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    // Has to come last: it writes to widgets from the header, the steps and the footer, whose
    // texts are blank until now.
    refresh();
}

// Members are destroyed before the QWidget base deletes its children. Left to Qt, the parts would
// therefore outlive m_model, so they are deleted here by hand; each removes itself from this
// widget's children and is not deleted twice.
SetupWizardView::~SetupWizardView()
{
    // The parts that show the model's objects go before the model.
    delete m_header;
    // Holds the mobile view and the suggestion-texts card, both of which were given pointers to
    // objects obtained from the model.
    delete m_steps;
    delete m_footer;
}

// Lets other code use the badge while its class stays local. The result has no parent, so the
// caller must place it in a layout or own it.
QWidget* SetupWizardView::numberBadge(const QString& number, int size)
{
    return new StepBadge(number, size);
}

QWidget* SetupWizardView::errorRow(const QString& message)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("orvane.setupWizard.errorRow"));
    auto* layout = bareLayout(new QHBoxLayout(row), int(OVMetrics::space6));
    auto* symbol = new QLabel;
    // A pixmap has its colour and pixel density fixed when drawn, so unlike the text painted in
    // paintEvent it must be made again when the appearance changes.
    const auto paintSymbol = [symbol] {
        symbol->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle"), OVPalette::ink().color(),
                                       kErrorSymbolSize, symbol->devicePixelRatioF()));
    };
    // The signal reports later changes only, so the first picture is drawn here.
    paintSymbol();
    QObject::connect(&AppearanceController::shared(), &AppearanceController::changed, symbol, paintSymbol);
    // The symbol sits on the first line of the text.
    symbol->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(wrappingLabel(message, OVFonts::caption(), OVPalette::ink()), 1);
    return row;
}

// MARK: parts

QWidget* SetupWizardView::makeHeader()
{
    m_header = new QWidget;
    auto* layout = new QVBoxLayout(m_header);
    layout->setContentsMargins(int(OVMetrics::space24), int(OVMetrics::space24), int(OVMetrics::space24),
                               int(OVMetrics::space16));
    layout->setSpacing(int(OVMetrics::space8));
    // The header's labels start blank, and refresh() fills them for the current step.
    m_progress = new MonoSectionLabel(QString(), OVPalette::inkMuted());
    m_title = new OVLabel(QString(), OVFonts::display(), OVPalette::ink());
    m_subtitle = wrappingLabel(QString(), OVFonts::body(), OVPalette::inkSecondary());
    layout->addWidget(m_progress);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    m_sessionNotice = wrappingLabel(QString(), OVFonts::body(), OVPalette::ink());
    m_sessionNotice->setObjectName(QStringLiteral("orvane.setupWizard.sessionNotice"));
    // A hidden widget takes no room in a layout, so without a notice the header closes up under
    // the subtitle.
    m_sessionNotice->setVisible(false);
    layout->addWidget(m_sessionNotice);
    return m_header;
}

QWidget* SetupWizardView::makeFooter()
{
    m_footer = new QWidget;
    // The outer column has no margins, so the divider runs from edge to edge; the buttons and
    // notes sit in the inset column below it.
    auto* outer = bareLayout(new QVBoxLayout(m_footer), 0);
    outer->addWidget(new HairlineDivider(OVPalette::rule()));

    auto* column = new QVBoxLayout;
    column->setContentsMargins(int(OVMetrics::space24), int(OVMetrics::space12), int(OVMetrics::space24),
                               int(OVMetrics::space20));
    column->setSpacing(int(OVMetrics::space10));
    outer->addLayout(column);

    auto* navigation = new QHBoxLayout;
    navigation->setContentsMargins(0, 0, 0, 0);
    m_back = new OVButton(QStringLiteral("Back"), OVTextButtonStyle(OVPalette::inkSecondary()));
    m_continue = new OVButton(QStringLiteral("Continue"), OVPrimaryButtonStyle());
    navigation->addWidget(m_back);
    // Keeps Continue at the right edge even on the welcome step, where Back is hidden.
    navigation->addStretch(1);
    navigation->addWidget(m_continue);
    column->addLayout(navigation);
    connect(m_back, &OVButton::clicked, m_model.get(), &SetupWizardModel::goBack);
    connect(m_continue, &OVButton::clicked, m_model.get(), &SetupWizardModel::handleContinue);

    // Shown as a block on step 3 only. The skip button inside has a condition of its own, so the
    // note can stand without it.
    m_diskAccessFooter = new QWidget;
    auto* disk = bareLayout(new QVBoxLayout(m_diskAccessFooter), int(OVMetrics::space10));
    m_skip = new OVButton(QStringLiteral("Skip for now"), OVTextButtonStyle(OVPalette::inkSecondary()));
    connect(m_skip, &OVButton::clicked, m_model.get(), &SetupWizardModel::skipDiskAccess);
    disk->addWidget(m_skip, 0, Qt::AlignLeft);
    disk->addWidget(
        wrappingLabel(QStringLiteral("For a new account, reading starts only after you confirm your app choices."),
                      OVFonts::callout(), OVPalette::inkSecondary()));
    column->addWidget(m_diskAccessFooter);

    m_appChoicesFooter = new QWidget;
    auto* choices = bareLayout(new QVBoxLayout(m_appChoicesFooter), int(OVMetrics::space10));
    m_sourcesErrorSlot = new QWidget;
    m_sourcesErrorLayout = new QVBoxLayout(m_sourcesErrorSlot);
    m_sourcesErrorLayout->setContentsMargins(0, 0, 0, 0);
    choices->addWidget(m_sourcesErrorSlot);
    // Sits inside the step 4 block, so it is seen only when that step is current and the model
    // also reports a load failure.
    m_loadFailure = loadFailureBlock();
    choices->addWidget(m_loadFailure);
    choices->addWidget(wrappingLabel(QStringLiteral("You can change any of this later in Settings."),
                                     OVFonts::callout(), OVPalette::inkMuted()));
    column->addWidget(m_appChoicesFooter);
    return m_footer;
}

QWidget* SetupWizardView::welcomeStep()
{
    auto* step = new QWidget;
    auto* layout = bareLayout(new QVBoxLayout(step), int(OVMetrics::space10));
    layout->addWidget(new MonoSectionLabel(QStringLiteral("What setup covers"), OVPalette::inkMuted()));

    auto* rows = new QWidget;
    auto* rowLayout = bareLayout(new QVBoxLayout(rows), 0);
    // Read once, since these rows are built once; the header's title asks again at each refresh.
    const bool gated = m_model->diskAccessFace().gated;
    // Counts from 1 because step 0 is the welcome page itself, which the card does not list.
    for (int number = 1; number <= SetupWizardModel::kNumberedSteps; ++number) {
        if (number > 1)
            rowLayout->addWidget(new HairlineDivider(OVPalette::rule()));
        // Row 3 depends on the disk-access gate and takes its line from the two-entry table. The
        // others use their number less one: row 2 reads kWelcomeDetails[1], the SMS line. Entry 2
        // is never read, but it keeps the later rows aligned.
        const char* detail = number == 3 ? kWelcomeDiskAccess[gated ? 1 : 0] : kWelcomeDetails[number - 1];
        rowLayout->addWidget(welcomeRow(number, SetupWizardModel::stepTitle(number, gated), QString::fromUtf8(detail)));
    }
    layout->addWidget(new OVCard(0, OVPalette::panel(), OVMetrics::radius12, rows));
    return step;
}

QWidget* SetupWizardView::mobileStep()
{
    auto* step = new QWidget;
    auto* layout = bareLayout(new QVBoxLayout(step), int(OVMetrics::space20));
    m_mobileView = new MobileVerificationView(&m_model->mobile());
    layout->addWidget(m_mobileView);
    m_mobileLocalCodeNote = wrappingLabel(QString(), OVFonts::callout(), OVPalette::inkSecondary());
    // Lets the user select the note and copy from it.
    m_mobileLocalCodeNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_mobileLocalCodeNote->setVisible(false);
    layout->addWidget(m_mobileLocalCodeNote);

    m_suggestionTextsSlot = new QWidget;
    auto* slot = new QVBoxLayout(m_suggestionTextsSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    // Without suggestion texts the slot stays empty and m_suggestionTextsCard stays null, so users
    // of suggestionTextsCard() must check it.
    if (SuggestionTexts* texts = m_model->suggestionTexts()) {
        m_suggestionTextsCard = new SuggestionTextsCard(texts);
        slot->addWidget(m_suggestionTextsCard);
    }
    layout->addWidget(m_suggestionTextsSlot);
    return step;
}

// MARK: updates

void SetupWizardView::scheduleRefresh()
{
    // Several requests in one event-loop turn end in a single refresh(). Call refresh() directly
    // where the view must be right at once, as showEvent does.
    m_refreshTurn.request();
}

void SetupWizardView::refresh()
{
    const SetupWizardModel& model = *m_model;
    const int step = model.currentStep();
    m_progress->setText(SetupWizardModel::progressLabel(step).toUpper());
    // The label shows capitals, but assistive technology gets the text in its normal case.
    m_progress->setAccessibleName(SetupWizardModel::progressLabel(step));
    const bool gated = model.diskAccessFace().gated;
    m_title->setText(SetupWizardModel::stepTitle(step, gated));
    // A local note for the e-mail code means the code was not e-mailed, and the subtitle is worded
    // to match.
    const bool emailed = !model.localCodeNote(SetupWizardModel::CodeKind::email);
    m_subtitle->setText(SetupWizardModel::stepSubtitle(step, gated, emailed));
    const std::optional<QString> notice = model.sessionNotice();
    m_sessionNotice->setText(notice.value_or(QString()));
    m_sessionNotice->setVisible(notice.has_value());
    // Steps 0 to 4 are their own index, and anything else shows the privacy page: 4 gives 4, 5
    // gives 5, and so would 6 or -1.
    m_steps->setCurrentIndex(step >= 0 && step <= 4 ? step : 5);

    m_back->setVisible(step >= 1);
    m_continue->setText(model.continueLabel());
    // Kept for the focus move at the end, which must not aim at a disabled button.
    const bool enabled = model.canContinue();
    m_continue->setEnabled(enabled);
    setDisabledOpacity(m_continue, kDisabledOpacity);

    m_diskAccessFooter->setVisible(step == 3);
    m_skip->setVisible(model.diskAccessFace().skipShown);
    refreshEmailStep();
    refreshDiskAccessStep();

    m_appChoicesFooter->setVisible(step == 4);
    showErrorIn(m_sourcesErrorSlot, m_shownSourcesError, model.sourcesError());
    m_loadFailure->setVisible(model.loadFailureShown());
    refreshAppChoicesStep();

    m_suggestionTextsSlot->setVisible(model.mobile().isVerified());
    // Once a text was asked for, and until the number is verified.
    const std::optional<QString> textNote = model.localCodeNote(SetupWizardModel::CodeKind::text);
    m_mobileLocalCodeNote->setText(textNote.value_or(QString()));
    // No local note means the code really goes out by SMS, so the mobile view words itself for a
    // text.
    m_mobileView->setCodesTexted(!textNote);
    m_mobileLocalCodeNote->setVisible(textNote && model.mobile().sentTo() && !model.mobile().isVerified());

    // Arriving at the number's step, typing goes to its field.
    if (step == 2 && step != m_shownStep && isVisible())
        m_mobileView->takeKeyboard();
    // A refresh while hidden records -1, so the next visible one counts as an arrival. For
    // example, the constructor's refresh leaves -1; if showEvent then restores step 2, 2 differs
    // from -1 and the number's field gets the keyboard. Later refreshes on step 2 leave the focus
    // alone.
    m_shownStep = isVisible() ? step : -1;

    // Verifying hides the code field; without this the focus would fall to the next control, Back,
    // and the next Return would leave the step.
    const bool verified = model.mobile().isVerified();
    // Acts only on the refresh that first sees the number verified, so later refreshes do not pull
    // the focus back to Continue.
    if (step == 2 && verified && !m_mobileWasVerified && enabled) {
        QWidget* focused = QApplication::focusWidget();
        // Focus moves only if it is nowhere, on Back, on something hidden, or inside the mobile
        // step's own parts. A control the user has gone to elsewhere keeps it.
        if (!focused || focused == m_back || !focused->isVisible() || m_mobileView->isAncestorOf(focused)
            || m_suggestionTextsSlot->isAncestorOf(focused))
            m_continue->setFocus(Qt::OtherFocusReason);
    }
    // Stored after the check above; stored earlier, the change from unverified to verified would
    // never be seen.
    m_mobileWasVerified = verified;
}

// MARK: events

void SetupWizardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored. The
    // wizard was not reopened then, so saved progress is not loaded over the current state.
    if (event->spontaneous())
        return;
    // Restored before the refresh, so the window comes up on the saved step and not on the one the
    // constructor drew.
    m_model->restoreProgress();
    refresh();
}

void SetupWizardView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising is a spontaneous hide and does not count as leaving, so the model carries on with
    // its work.
    if (!event->spontaneous())
        m_model->viewDisappeared();
}

void SetupWizardView::keyPressEvent(QKeyEvent* event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad arrives with KeypadModifier set, so that flag is ignored. Any other
    // modifier, as in Shift+Return, leaves the key to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (returnKey && plain && m_continue->isVisible() && m_continue->isEnabled()) {
        // Goes through the button's own click, so keyboard and mouse take the same path to
        // handleContinue. Returning without the base call leaves the event accepted, and it does
        // not travel on to a parent.
        m_continue->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SetupWizardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour is read at each paint, which is why the constructor only has to call update()
    // when the appearance changes.
    painter.fillRect(rect(), OVPalette::paper().color());
}

} // namespace orvane
