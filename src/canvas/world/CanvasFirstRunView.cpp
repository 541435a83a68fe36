/*
 * Turns the state of the graph set-up into a headline, a detail text, progress rows and a button,
 * in a full or a compact layout. FirstRunContent::of() makes most of the decisions from the world,
 * the clock and the sign-in state; evaluate() stores its result in m_content and replaces the
 * whole body, which the build methods fill from that content. Construction, a change of the world,
 * a new sign-in state, showing the view and a repeating timer all lead to evaluate(). The timer is
 * started on show and cancelled on hide.
 */
#include "canvas/world/CanvasFirstRunView.h"

#include "canvas/world/CanvasWorldModel.h"
#include "session/SignInPrompt.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSpinner.h"
#include "uikit/OVStatusDot.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kColumnWidth = 340;
// The 24 px above kCompactColumnWidth are twice the 12 passed to OVCard in buildCompact(), so
// these values should change together.
constexpr int kCompactCardWidth = 344;
constexpr int kCompactColumnWidth = 320;
constexpr int kMiniSpinner = 10;

OVLabel* label(const QString& text, const QFont& font, const OVColor& color, const char* name)
{
    auto* l = new OVLabel(text, font, color);
    l->setObjectName(QLatin1String(name));
    return l;
}

QFont headlineFont()
{
    QFont f = OVFonts::sans(17, FontWeight::semibold);
    // Absolute spacing is in pixels, so the headline is tightened by 0.3 px per letter whatever
    // its size.
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return f;
}

} // namespace

// Reads state and changes nothing, so it can run on every redraw. Being signed out outranks
// everything else and returns before the world is asked anything; after that come the texts, the
// timing, the button and lastly the progress part.
FirstRunContent FirstRunContent::of(const CanvasWorldModel& world, bool compact, bool nothingOn, const QDateTime& now,
                                    const QLocale& locale, std::optional<SessionEnd> signedOut)
{
    if (signedOut) {
        // Nothing of an account is shown while nobody is signed in: only why, and the way back.
        const SignInPrompt prompt = SignInPrompt::of(*signedOut);
        FirstRunContent c;
        c.headline = prompt.headline;
        c.detail = prompt.sentence;
        c.showsButton = true;
        c.signsIn = true;
        return c;
    }
    const std::optional<GraphSetup> setup = world.graphSetup();
    const bool readFailed = world.setupReadFailed();
    const bool awaiting = world.awaitingScoredRings();
    const bool ready = world.isReady();
    FirstRunContent c;

    // The first match wins, so the order is the priority. If the read failed while scored rings
    // are still awaited, the text is about the failed read; with nothing switched on, neither is
    // mentioned.
    if (nothingOn) {
        c.headline = CanvasFirstRunView::tr("Nothing is switched on");
        c.detail = CanvasFirstRunView::tr(
            "Nembry reads only the sources you turn on. Turn one on in Settings and people start to appear here.");
    } else if (readFailed) {
        c.headline = CanvasFirstRunView::tr("Couldn't check graph setup");
        c.detail = CanvasFirstRunView::tr("Check your connection. Ring placements may still be provisional.");
    } else if (awaiting) {
        c.headline = CanvasFirstRunView::tr("Loading your scored rings");
        c.detail = CanvasFirstRunView::tr(
            "Fetching the scored placements. The rings on screen may still be provisional.");
    } else if (ready && !compact) {
        c.headline = CanvasFirstRunView::tr("No relationships found yet");
        c.detail = CanvasFirstRunView::tr("Your selected history has been scored. Add a source in Settings to bring "
                                          "more people into your graph.");
    } else if (!setup) {
        c.headline = CanvasFirstRunView::tr("Checking graph setup");
        c.detail = CanvasFirstRunView::tr("Checking import and scoring progress.");
    } else {
        // Reached only with a set-up present, because the branch before takes the missing one;
        // that is what makes the dereference valid.
        c.headline = setup->headline();
        c.detail = setup->detail(locale);
    }

    // A "ready" set-up shows its scoring time only once the scored rings are on screen.
    if (!readFailed && setup && (setup->state != QStringLiteral("ready") || world.scoredRingsLoaded())) {
        if (const auto duration = formatSetupDuration(setup->started_at, setup->completed_at, setup->duration_s, now)) {
            c.timing = setup->ringsReady() ? CanvasFirstRunView::tr("Ring scoring took %1").arg(*duration)
                                           : CanvasFirstRunView::tr("This stage: %1 elapsed").arg(*duration);
        }
    }

    // The full variant with nothing switched on shows only the texts and the button.
    if (nothingOn && !compact)
        c.timing.reset();

    const bool needsChoice = setup && setup->needsSourceChoice();
    // The compact variant offers the button when a source choice is needed or the read failed. The
    // full one also offers it when nothing is on or the world is ready.
    if (compact)
        c.showsButton = needsChoice || readFailed;
    else
        c.showsButton = nothingOn || needsChoice || readFailed || ready;

    // What follows feeds progressCard(), which buildFull() uses and buildCompact() does not.
    if (compact || nothingOn)
        return c;
    c.showsProgressCard = true;
    if (setup && !readFailed) {
        for (const GraphSetup::Source& source : setup->sources) {
            // A completed source keeps its dot live, just like a running one; any other status
            // turns it off.
            const bool live = source.status == QStringLiteral("running")
                              || source.status == QStringLiteral("completed");
            c.rows.append({source.source, sourceDisplayName(source.source), live, source.statusLine(now, locale)});
        }
        // A missing reason becomes an empty string, which matches none of the names compared
        // below.
        const QString reason = setup->reason.value_or(QString());
        // The row appears while scoring runs or waits for its slot. Running with
        // "preparing_people" shows the set-up's headline; running without a reason shows the
        // general text. "building_relationships" alone, with scoring not running, adds no row.
        if (setup->scoring.status == QStringLiteral("running")
            || reason == QStringLiteral("waiting_for_scoring_slot")) {
            const bool namedStep = reason == QStringLiteral("building_relationships")
                                   || reason == QStringLiteral("preparing_people")
                                   || reason == QStringLiteral("waiting_for_scoring_slot");
            c.scoringRow = namedStep ? setup->headline() : CanvasFirstRunView::tr("Scoring all sources together");
        }
    } else {
        // Stands in for the rows when there is no set-up yet or its read failed, so the card isn't
        // left blank.
        c.singleLine = readFailed ? CanvasFirstRunView::tr("Progress is temporarily unavailable.")
                                  : CanvasFirstRunView::tr("Checking your sources\u2026");
    }
    return c;
}

// The world is held by reference and must outlive the view. The outer layout has to exist before
// the first evaluate(), which adds the body to it, and evaluate() also needs the clock, so that
// can't be null.
CanvasFirstRunView::CanvasFirstRunView(CanvasWorldModel& world, qreal bottomInset, bool nothingOn, bool compact,
                                       std::function<void()> onOpenSources, std::shared_ptr<Scheduler> scheduler,
                                       std::shared_ptr<Clock> clock, const QLocale& locale, QWidget* parent)
    : QWidget(parent)
    , m_world(world)
    , m_bottomInset(bottomInset)
    , m_nothingOn(nothingOn)
    , m_compact(compact)
    , m_onOpenSources(std::move(onOpenSources))
    , m_scheduler(std::move(scheduler))
    , m_clock(std::move(clock))
    , m_locale(locale)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    connect(&m_world, &CanvasWorldModel::changed, this, &CanvasFirstRunView::evaluate);
    evaluate();
}

// Both values are stored before the redraw. Passing no SessionEnd brings the set-up texts back.
void CanvasFirstRunView::setSignedOut(std::optional<SessionEnd> signedOut, std::function<void()> onSignIn)
{
    m_signedOut = signedOut;
    m_onSignIn = std::move(onSignIn);
    evaluate();
}

void CanvasFirstRunView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Signed out there is no set-up to read.
    if (!m_signedOut)
        m_world.refreshGraphSetup(true, m_clock->now());
    // A further show event without a hide in between finds the timer active and doesn't start a
    // second one. The redraws keep elapsed times moving while the world itself doesn't change.
    if (!m_timer.isActive())
        m_timer = m_scheduler->every(kRedrawInterval, this, [this] { evaluate(); });
    // Time may have passed while the view was hidden, so it redraws now instead of waiting for the
    // first tick.
    evaluate();
}

// Stops the periodic redraws of a hidden view. Changes of the world still rebuild it, since that
// connection stays.
void CanvasFirstRunView::hideEvent(QHideEvent* event)
{
    m_timer.cancel();
    QWidget::hideEvent(event);
}

void CanvasFirstRunView::evaluate()
{
    m_content = FirstRunContent::of(m_world, m_compact, m_nothingOn, m_clock->now(), m_locale, m_signedOut);
    // The old body may hold the very button whose click led here, for instance through a callback
    // that calls setSignedOut(). Deleting it at once would destroy the sender during its own
    // signal, so deletion waits for the event loop. Hiding it first keeps old and new bodies from
    // showing together.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_compact)
        buildCompact(layout);
    else
        buildFull(layout);
    // The cast relies on the constructor having installed a QVBoxLayout. No show() is needed,
    // because Qt's layouts show a newly added child of a visible parent.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(m_body);
}

QWidget* CanvasFirstRunView::openSettingsButton()
{
    auto* button = new OVButton(tr("Open Settings"), OVButtonStyle::outline(true));
    button->setObjectName(QStringLiteral("openSettings"));
    // The member is read at the click, and the test matters: calling an empty std::function
    // throws.
    connect(button, &OVButton::clicked, this, [this] {
        if (m_onOpenSources)
            m_onOpenSources();
    });
    return button;
}

QWidget* CanvasFirstRunView::signInButton()
{
    auto* button = new OVButton(QString::fromUtf8(SignInPrompt::kSignIn), OVButtonStyle::outline(true));
    button->setObjectName(QStringLiteral("signIn"));
    // Looks up m_onSignIn when clicked, so a button already on screen uses the callback set last.
    connect(button, &OVButton::clicked, this, [this] {
        if (m_onSignIn)
            m_onSignIn();
    });
    return button;
}

// Source rows, scoring row and single line are each added on their own if the content has them;
// of() sets the single line only when it leaves the other two out.
QWidget* CanvasFirstRunView::progressCard()
{
    auto* rows = new QWidget;
    auto* stack = bareLayout(new QVBoxLayout(rows), 8);
    for (const FirstRunContent::SourceRow& source : m_content.rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new OVStatusDot(source.live, 6), 0, Qt::AlignVCenter);
        row->addWidget(label(source.name, OVFonts::sans(12), OVPalette::inkSecondary(), "sourceName"), 0,
                       Qt::AlignVCenter);
        // The stretch pushes the progress text to the right edge, so these texts line up across
        // rows.
        row->addStretch(1);
        row->addWidget(label(source.progress, OVFonts::mono(11), OVPalette::inkMuted(), "sourceProgress"), 0,
                       Qt::AlignVCenter);
        stack->addLayout(row);
    }
    if (m_content.scoringRow) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new OVSpinner(kMiniSpinner), 0, Qt::AlignVCenter);
        row->addWidget(label(*m_content.scoringRow, OVFonts::sans(12), OVPalette::inkSecondary(), "scoringRow"), 0,
                       Qt::AlignVCenter);
        row->addStretch(1);
        stack->addLayout(row);
    }
    if (m_content.singleLine)
        stack->addWidget(label(*m_content.singleLine, OVFonts::sans(12), OVPalette::inkMuted(), "singleLine"));
    auto* card = new OVCard(12, OVPalette::panel(), 12, rows);
    card->setObjectName(QStringLiteral("progressCard"));
    // The same width as the detail text in buildFull(), so the edges of both line up.
    card->setFixedWidth(kColumnWidth);
    return card;
}

void CanvasFirstRunView::buildFull(QVBoxLayout* layout)
{
    layout->setSpacing(10);
    // Takes up the free height above, so the content sits at the bottom of the view, over the
    // inset.
    layout->addStretch(1);
    layout->addWidget(label(m_content.headline, headlineFont(), OVPalette::ink(), "headline"), 0, Qt::AlignHCenter);
    auto* detail = label(m_content.detail, OVFonts::sans(12), OVPalette::inkSecondary(), "detail");
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignHCenter);
    // A fixed size: a layout that centres a wrapped label would otherwise keep it one line high.
    detail->setFixedSize(kColumnWidth, detail->heightForWidth(kColumnWidth));
    layout->addWidget(detail, 0, Qt::AlignHCenter);
    // Sign-in is tested first because m_nothingOn can still be set while signed out, and would
    // then offer the settings instead.
    if (m_content.signsIn) {
        layout->addSpacing(8);
        layout->addWidget(signInButton(), 0, Qt::AlignHCenter);
    } else if (m_nothingOn) {
        layout->addSpacing(8);
        layout->addWidget(openSettingsButton(), 0, Qt::AlignHCenter);
    } else {
        if (m_content.timing)
            layout->addWidget(label(*m_content.timing, OVFonts::mono(11), OVPalette::inkMuted(), "timing"), 0,
                              Qt::AlignHCenter);
        layout->addSpacing(8);
        layout->addWidget(progressCard(), 0, Qt::AlignHCenter);
        if (m_content.showsButton)
            layout->addWidget(openSettingsButton(), 0, Qt::AlignHCenter);
    }
    // Keeps 24 px clear above the inset: an inset of 40 gives 64.
    layout->addSpacing(qRound(m_bottomInset + 24));
}

void CanvasFirstRunView::buildCompact(QVBoxLayout* layout)
{
    auto* column = new QWidget;
    column->setMaximumWidth(kCompactColumnWidth);
    auto* stack = bareLayout(new QVBoxLayout(column), 6);
    stack->addWidget(label(m_content.headline, OVFonts::sans(12), OVPalette::ink(), "headline"));
    auto* detail = label(m_content.detail, OVFonts::sans(12), OVPalette::inkSecondary(), "detail");
    detail->setWordWrap(true);
    stack->addWidget(detail);
    if (m_content.timing)
        stack->addWidget(label(*m_content.timing, OVFonts::mono(11), OVPalette::inkMuted(), "timing"));
    // One slot serves both buttons. of() sets showsButton together with signsIn, so the way back
    // in also reaches this variant.
    if (m_content.showsButton)
        stack->addWidget(m_content.signsIn ? signInButton() : openSettingsButton(), 0, Qt::AlignLeft);
    auto* card = new OVCard(12, OVPalette::panel(), 12, column);
    card->setMaximumWidth(kCompactCardWidth);
    // The alignment lets the card keep its own size in the top left corner instead of being
    // stretched over the view.
    layout->addWidget(card, 0, Qt::AlignLeft | Qt::AlignTop);
}

} // namespace orvane
