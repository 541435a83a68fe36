/*
 * Shows the network score as a small card fed by a NetworkScoreModel. The model's four properties
 * are copied into a state, networkScoreCardLook turns that state into texts, colours and a panel
 * kind, and refresh() puts the result on the widgets. Model changes are gathered through
 * m_refreshTurn before refresh() runs, while being shown asks the model to load. The score, weekly
 * change and ranking are painted by NetworkScoreLine, since they differ in font size but share a
 * baseline.
 */
#include "canvas/NetworkScoreCard.h"

#include "graph/NetworkScoreModel.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

namespace {

QFont geist(FontWeight weight, qreal size)
{
    return OVFonts::face(fontFaceName(QStringLiteral("Geist"), weight), size);
}

} // namespace

// The score, its weekly change and the ranking line on one shared baseline, 6 apart.
class NetworkScoreLine : public QWidget {
public:
    // One stretch of text in a single font and colour; the order in the list is the order from
    // left to right.
    struct Run {
        QString text;
        QFont font;
        OVColor color;
    };
    static constexpr qreal kSpacing = 6;

    explicit NetworkScoreLine(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The colours are resolved while painting, so a repaint is enough to follow a switch of
        // appearance; the size does not change with it.
        connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    }

    void setRuns(QList<Run> runs)
    {
        m_runs = std::move(runs);
        // The fixed size policy takes the size from sizeHint(), which depends on the runs, so the
        // layout has to ask for it again.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        // The width is the sum of the advances plus a gap between neighbours: runs of 40, 60 and
        // 80 give 180 + 2 * 6 = 192. The height is the largest ascent plus the largest descent,
        // which may come from different fonts. No runs give an empty size.
        qreal width = 0;
        qreal ascent = 0;
        qreal descent = 0;
        for (const Run& run : m_runs) {
            const QFontMetricsF metrics(run.font);
            width += metrics.horizontalAdvance(run.text);
            ascent = std::max(ascent, metrics.ascent());
            descent = std::max(descent, metrics.descent());
        }
        if (!m_runs.isEmpty())
            width += kSpacing * qreal(m_runs.size() - 1);
        // Rounded up, so that a fraction of a pixel does not cut off the last glyph.
        return QSize(int(std::ceil(width)), int(std::ceil(ascent + descent)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The same largest ascent as in sizeHint(). It is the y of the common baseline, because
        // drawText with a point places the baseline there and not the top of the text.
        qreal ascent = 0;
        for (const Run& run : m_runs)
            ascent = std::max(ascent, QFontMetricsF(run.font).ascent());
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        qreal x = 0;
        for (const Run& run : m_runs) {
            p.setFont(run.font);
            p.setPen(run.color.color());
            p.drawText(QPointF(x, ascent), run.text);
            x += QFontMetricsF(run.font).horizontalAdvance(run.text) + kSpacing;
        }
    }

private:
    QList<Run> m_runs;
};

NetworkScoreCardState NetworkScoreCardState::of(const NetworkScoreModel& model)
{
    return {model.score(), model.loading(), model.failed(), model.unsupported()};
}

// The order of the tests is the precedence: unsupported hides everything, then a score wins over
// loading and failure. A score already held therefore stays on screen during a reload or after a
// failed one.
NetworkScoreCardLook networkScoreCardLook(const NetworkScoreCardState& state, const QLocale& locale)
{
    NetworkScoreCardLook look;
    if (state.unsupported)
        return look;
    if (state.score) {
        const NetworkScoreResponse& score = *state.score;
        look.panel = NetworkScoreCardLook::Panel::score;
        look.scoreText = locale.toString(score.score);
        // The plus sign is written out and the minus sign comes with the number: 7 gives "+7 this
        // week" and -3 gives "-3 this week". A change of zero, or none at all, leaves the text and
        // colour unset, and the line omits that run.
        if (score.weekly_delta && *score.weekly_delta > 0) {
            look.weeklyText = NetworkScoreCard::tr("+%1 this week").arg(*score.weekly_delta);
            look.weeklyColor = OVPalette::live();
        } else if (score.weekly_delta && *score.weekly_delta < 0) {
            look.weeklyText = NetworkScoreCard::tr("%1 this week").arg(*score.weekly_delta);
            look.weeklyColor = OVPalette::inkMuted();
        }
        look.rankingText = score.rankingText();
        // With a score on screen a failed refresh shows up here alone; the failure panel and its
        // Retry button are for having no score.
        look.tooltip = state.failed ? NetworkScoreCard::tr("Couldn't refresh · showing the last score")
                                    : NetworkScoreCard::tr("Updated nightly from your own conversations and calls");
        return look;
    }
    if (state.loading) {
        look.panel = NetworkScoreCardLook::Panel::loading;
        look.message = NetworkScoreCard::tr("Scoring your network…");
        return look;
    }
    if (state.failed) {
        look.panel = NetworkScoreCardLook::Panel::failure;
        look.message = NetworkScoreCard::tr("Score unavailable");
        look.retryTitle = NetworkScoreCard::tr("Retry");
    }
    // Reached after a failure, and also when there is no score, no load and no failure; the look
    // then still has panel none.
    return look;
}

NetworkScoreCard::NetworkScoreCard(NetworkScoreModel* model, const QLocale& locale, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_locale(locale)
{
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV);
    row->setSpacing(8);

    // All three parts are built once and stay in the row; refresh() switches between the panels by
    // showing and hiding them.
    m_scoreColumn = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(m_scoreColumn), 4);
    column->addWidget(new MonoSectionLabel(QStringLiteral("Network score"), OVPalette::inkMuted()), 0, Qt::AlignLeft);
    m_scoreLine = new NetworkScoreLine;
    column->addWidget(m_scoreLine, 0, Qt::AlignLeft);
    row->addWidget(m_scoreColumn, 0, Qt::AlignVCenter);

    m_message = new OVLabel(QString(), geist(FontWeight::regular, 11), OVPalette::inkMuted());
    row->addWidget(m_message, 0, Qt::AlignVCenter);
    m_retry = new OVButton(tr("Retry"), OVTextButtonStyle(OVPalette::inkSecondary()).withFont(OVFonts::sansSpec(11)));
    row->addWidget(m_retry, 0, Qt::AlignVCenter);

    m_panel = new OVCard(0, OVPalette::panel(), kRadius, body);
    m_panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel, 0, Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The card does not own the model. m_model is a QPointer and becomes null when the model is
    // destroyed, so a later click does nothing.
    connect(m_retry, &OVButton::clicked, this, [this] {
        if (m_model)
            m_model->fetch();
    });
    if (m_model)
        connect(m_model, &NetworkScoreModel::changed, this, &NetworkScoreCard::scheduleRefresh);
    // Called directly and not through the turn queue, so look() and the widgets already match the
    // model when the constructor returns.
    refresh();
}

void NetworkScoreCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on every show event, so the decision whether a load is due is left to the model.
    if (m_model)
        m_model->loadIfNeeded();
}

void NetworkScoreCard::scheduleRefresh()
{
    m_refreshTurn.request();
}

void NetworkScoreCard::refresh()
{
    using Panel = NetworkScoreCardLook::Panel;
    // Without a model the default look applies, whose panel is none, and the card is empty.
    m_look = m_model ? networkScoreCardLook(NetworkScoreCardState::of(*m_model), m_locale) : NetworkScoreCardLook{};

    // The line's runs are replaced only for the score panel. In the other panels its column is
    // hidden, so the old runs it keeps are not seen.
    if (m_look.panel == Panel::score) {
        QList<NetworkScoreLine::Run> runs{{m_look.scoreText, geist(FontWeight::semibold, 18), OVPalette::ink()}};
        if (m_look.weeklyText && m_look.weeklyColor)
            runs.append({*m_look.weeklyText, geist(FontWeight::semibold, 11), *m_look.weeklyColor});
        runs.append({m_look.rankingText, geist(FontWeight::regular, 10), OVPalette::inkMuted()});
        m_scoreLine->setRuns(std::move(runs));
    }
    m_message->setText(m_look.message);
    if (m_look.retryTitle)
        m_retry->setText(*m_look.retryTitle);
    m_scoreColumn->setVisible(m_look.panel == Panel::score);
    m_message->setVisible(m_look.panel == Panel::loading || m_look.panel == Panel::failure);
    m_retry->setVisible(m_look.retryTitle.has_value());
    m_panel->setToolTip(m_look.panel == Panel::score ? m_look.tooltip : QString());
    // Only the inner panel is hidden. The card itself stays visible to its layout, otherwise it
    // would get no show event and would not ask for the first load.
    m_panel->setVisible(m_look.panel != Panel::none);
    updateGeometry();
}

} // namespace orvane
