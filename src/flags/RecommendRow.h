#pragma once

#include "flags/RecommendItem.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orvane {

class FeedbackVocabularyStore;

// Why a recommendation is wrong.
enum class RecommendationFlagReason { notThem, notARecommendation, madeUp, other, wrong };

// What one recommendation row shows, fed from the recommendation flag store's readers.
struct RecommendRowState {
    RecommendItem item;
    std::optional<RecommendationFlagReason> flagged;
    std::optional<QString> flaggedNote;
    bool rateLimited = false;

    bool operator==(const RecommendRowState&) const = default;
};

// One recommendation. For now it shows the item's text alone, without the "Wrong?" menu; `onFlag` is kept
// for the menu. `setState` updates it in place, so a keyed list keeps it.
class RecommendRow : public QWidget {
    Q_OBJECT
public:
    using OnFlag = std::function<void(RecommendationFlagReason, const std::optional<QString>& note)>;

    // `vocabulary` is the shared store when null.
    RecommendRow(const RecommendRowState& state, OnFlag onFlag, FeedbackVocabularyStore* vocabulary = nullptr,
                 QWidget* parent = nullptr);

    void setState(const RecommendRowState& state);
    const RecommendRowState& state() const { return m_state; }
    // The menu's choice, handed to the owner.
    void flag(RecommendationFlagReason reason, const std::optional<QString>& note) const;

private:
    void rebuildContent();

    RecommendRowState m_state;
    OnFlag m_onFlag;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace orvane
