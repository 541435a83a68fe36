#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "uikit/OVButtonStyles.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace orvane {

class FeedbackVocabularyStore;
class FlagNotedLine;
class OVButton;
class OVLabel;
class ReasonPicker;

// What a check panel's title button does now.
enum class CheckAction { cancel, open, change };
// None while the panel offers no flags; Cancel while the grid is open, else Change once a reason is flagged.
std::optional<CheckAction> checkAction(bool offered, bool picking, bool flagged);

// What a check panel shows, read from its stores on every refresh. Reasons are their enumerations' integer values.
struct CheckPanelState {
    QList<int> reasons;
    int other = 0;
    std::function<QString(int)> label;
    std::optional<int> flagged;
    std::optional<QString> flaggedNote;
    std::optional<qint64> noteLimit;
    bool offered = true; // the button and the grid
    bool rateLimited = false;
};

// The shared machinery of the tier and summary checks: a title row with its action button, then while picking
// the prompt and the reason grid, else the noted line of the flag shown; then the rate-limit line. Redraws once
// per turn when its stores change. Subclasses say what is measured and how a pick is flagged.
class CheckPanel : public QWidget {
    Q_OBJECT
public:
    bool picking() const { return m_picking; }
    bool typing() const { return m_typing; }

    QLabel* titleLabel() const;
    OVButton* actionButton() const { return m_button; }
    // Null while closed.
    ReasonPicker* picker() const { return m_picker; }
    QLabel* promptLabel() const;
    // Null while nothing is noted or the grid is open.
    FlagNotedLine* notedLine() const { return m_noted; }
    OVLabel* rateLimitLine() const { return m_rateLimit; }

    // Draws the stores' state now rather than in the next turn.
    void refresh();

protected:
    struct Look {
        bool tile = false;
        int spacing = 0;
        QString prompt;
        QString openTitle;
        OVButtonStyle openStyle;
        QString openHelp;
    };

    CheckPanel(QLabel* title, FeedbackVocabularyStore& vocabulary, bool picking, QWidget* parent);
    // Lays the panel out; called once by the subclass's constructor, before the first refresh.
    void build(const Look& look);

    virtual CheckPanelState state() const = 0;
    virtual void pick(int reason, const std::optional<QString>& note) = 0;

    // Another person closes the grid and the note field.
    void showPerson(bool samePerson);
    // A flag publishes twice (shown, then settled); one redraw per turn is enough.
    void scheduleRefresh() { m_redraw.request(); }
    FeedbackVocabularyStore& vocabulary() const { return *m_vocabulary; }

    void showEvent(QShowEvent* event) override;

private:
    void setPicking(bool picking, bool typing);
    void act();
    void refreshTitleButton(const CheckPanelState& state);
    void refreshBody(const CheckPanelState& state);

    QPointer<FeedbackVocabularyStore> m_vocabulary;
    bool m_picking;
    bool m_typing;
    OncePerTurn m_redraw{this, [this] { refresh(); }};
    Look m_look;
    std::optional<CheckAction> m_action;

    QLabel* m_title = nullptr;
    OVButton* m_button = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_pickArea = nullptr;
    QLabel* m_prompt = nullptr;
    ReasonPicker* m_picker = nullptr;
    FlagNotedLine* m_noted = nullptr;
    std::optional<std::pair<QString, std::optional<QString>>> m_notedShown;
    OVLabel* m_rateLimit = nullptr;
};

} // namespace orvane
