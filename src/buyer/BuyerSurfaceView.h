#pragma once

#include "buyer/BuyerBuySheet.h"
#include "buyer/BuyerSurfaceState.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QShortcut;
class QVariantAnimation;

namespace orvane {

class BuyerChatColumn;
class BuyerMonoLabel;
class BuyerSurfaceModel;
class OVLabel;
class OVParagraph;
class SegmentedPill;

// The main row's content while the phase is not ready: a small spinner over the loading line, or the failure
// message as it stands, centred in plain text.
class BuyerPhasePanel : public QWidget {
    Q_OBJECT
public:
    explicit BuyerPhasePanel(QWidget* parent = nullptr);

    // Hidden once the phase is ready.
    void setPhase(const BuyerSurfaceModel::Phase& phase, const QString& query);
    OVLabel* loadingLine() const { return m_loadingText; }
    OVLabel* failureLine() const { return m_failureText; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeFailure();

    QWidget* m_loading;
    OVLabel* m_loadingText;
    QWidget* m_failure;
    OVLabel* m_failureText;
};

// The buyer window's root view: the header with the set-aside banner, a rule, and the main row of the phase content
// beside the chat column, with the buy sheet over all of it. Every state lives in the model; the view only reads it
// on each change and turns clicks into model calls. Its one rule of its own closes the chat when the window gets
// narrow. Installs the key and swipe router when first shown.
class BuyerSurfaceView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderStart = 70;
    static constexpr int kHeaderSpacing = 14;
    static constexpr int kHeaderTrailing = 18;
    static constexpr int kBackMs = 300;
    static constexpr int kHeaderMs = 250;
    static constexpr int kSheetMs = 200;
    static constexpr int kFailureMaxWidth = 360;

    explicit BuyerSurfaceView(BuyerSurfaceModel* model, bool wasNarrow = false, QWidget* parent = nullptr);

    BuyerSurfaceModel* model() const { return m_model; }
    const BuyerNarrowRule& narrowRule() const { return m_narrow; }

    // The views shown now: the screen in the main row (none while loading, failed or with no pick to show), the
    // chat column, and the open buy sheet. Views on their way out are not counted.
    QWidget* screenView() const { return m_screen; }
    BuyerPhasePanel* phasePanel() const { return m_phase; }
    BuyerChatColumn* chatColumn() const { return m_chat; }
    bool chatShown() const { return m_chatShown; }
    BuyerBuySheet* buySheet() const { return m_sheet; }

    // Transitions still running, and a jump of all of them to their end.
    // Runs `action` so that the screen changes it causes move over `ms`.
    void animate(int ms, const std::function<void()>& action);
    int runningTransitions() const;
    void settleTransitions();

    // Where the last product page came in from: -1 the leading edge, 1 the trailing edge, 0 in place.
    int lastPageEntrance() const { return m_lastPageEntrance; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void buildMainRow();
    void modelChanged();
    void refresh(int transitionMs);
    void refreshHeader();
    void refreshStage(int transitionMs);
    void refreshChat(int transitionMs);
    void refreshSheet();
    void setSegments(const QStringList& segments);
    void replaceScreen(QWidget* next, bool slides, int transitionMs);
    // Runs `step` from 0 to 1 over `ms` with ease-in-out, then `done`; at once when `ms` is 0.
    QVariantAnimation* transition(int ms, const std::function<void(qreal)>& step,
                                  const std::function<void()>& done = {});
    void layoutMainRow();
    void layoutStage();
    void goBack();
    void toggleChat();
    void choose(int segment);
    void bringBack();

    QPointer<BuyerSurfaceModel> m_model;
    BuyerNarrowRule m_narrow;
    bool m_shownOnce = false;
    // The length of the header's own step while it runs, since the model's steps carry none for it.
    int m_ownTransitionMs = 0;

    // Header
    QWidget* m_header = nullptr;
    QHBoxLayout* m_headerRow = nullptr;
    QAbstractButton* m_back = nullptr;
    OVParagraph* m_query = nullptr;
    QWidget* m_banner = nullptr;
    OVParagraph* m_bannerText = nullptr;
    QAbstractButton* m_undo = nullptr;
    BuyerMonoLabel* m_position = nullptr;
    QAbstractButton* m_chatPill = nullptr;
    SegmentedPill* m_segments = nullptr;
    QShortcut* m_backKeys = nullptr;
    QWidget* m_rule = nullptr;

    // Main row
    QWidget* m_main = nullptr;
    QWidget* m_stage = nullptr;
    BuyerPhasePanel* m_phase = nullptr;
    std::optional<BuyerStageState> m_stageState;
    QPointer<QWidget> m_screen;
    qreal m_screenShift = 0; // of the entering screen, in stage widths
    QList<QPointer<QWidget>> m_leaving;
    QWidget* m_chatBox = nullptr;
    BuyerChatColumn* m_chat = nullptr;
    bool m_chatShown = false;
    qreal m_chatProgress = 0;
    QPointer<QVariantAnimation> m_chatMove;
    int m_lastPageEntrance = 0;

    // Buy sheet
    QPointer<BuyerBuySheet> m_sheet;
    std::optional<QString> m_sheetKey;
};

} // namespace orvane
