#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "graph/NetworkScoreResponse.h"
#include "uikit/OVPalette.h"

#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace orvane {

class NetworkScoreModel;
class OVButton;
class OVCard;
class OVLabel;
class NetworkScoreLine;

// What the card shows is decided by these four properties of the model alone.
struct NetworkScoreCardState {
    std::optional<NetworkScoreResponse> score;
    bool loading = false;
    bool failed = false;
    bool unsupported = false;

    static NetworkScoreCardState of(const NetworkScoreModel& model);
};

// Everything the card shows for one state.
struct NetworkScoreCardLook {
    enum class Panel { none, score, loading, failure };
    Panel panel = Panel::none;

    // The score panel.
    QString scoreText; // grouped in the locale
    std::optional<QString> weeklyText;
    std::optional<OVColor> weeklyColor;
    QString rankingText;
    QString tooltip;

    // The loading and failure panels.
    QString message;
    std::optional<QString> retryTitle;
};

NetworkScoreCardLook networkScoreCardLook(const NetworkScoreCardState& state, const QLocale& locale);

// The network score in the canvas: a rounded panel with the score, its weekly change and the ranking
// line, or a loading or failure line. Shows nothing while the model has nothing to show, but stays
// in its layout (at no size) so that it still sees itself come on screen and asks the model to load.
class NetworkScoreCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPaddingH = 14;
    static constexpr int kPaddingV = 10;
    static constexpr qreal kRadius = 12;

    // `locale` groups the score's digits.
    explicit NetworkScoreCard(NetworkScoreModel* model, const QLocale& locale = QLocale(), QWidget* parent = nullptr);

    const NetworkScoreCardLook& look() const { return m_look; }
    OVButton* retryButton() const { return m_retry; }
    // The panel with its fill and outline; hidden while nothing shows.
    OVCard* panel() const { return m_panel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();

    QPointer<NetworkScoreModel> m_model;
    QLocale m_locale;
    NetworkScoreCardLook m_look;
    OVCard* m_panel = nullptr;
    QWidget* m_scoreColumn = nullptr;
    NetworkScoreLine* m_scoreLine = nullptr;
    OVLabel* m_message = nullptr;
    OVButton* m_retry = nullptr;
    OncePerTurn m_refreshTurn{this, [this] { refresh(); }};
};

} // namespace orvane
