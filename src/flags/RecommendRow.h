#pragma once

#include "engine/FlagReasons.h"
#include "graph/RecommendItem.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orvane {

class FeedbackVocabularyStore;
class MarkWrongRow;

// What one recommendation row shows, fed from the recommendation flag store's readers.
struct RecommendRowState {
    RecommendItem item;
    std::optional<RecommendationFlagReason> flagged;
    std::optional<QString> flaggedNote;
    bool rateLimited = false;

    bool operator==(const RecommendRowState&) const = default;
};

// The row's content, in order, as texts.
struct RecommendRowPresentation {
    QString title;
    bool inTheirField = false; // the "in their field" badge after the title
    std::optional<QString> meta;
    std::optional<QString> reason;
    std::optional<QString> notedLabel;
    std::optional<QString> notedNote;
    bool rateLimitNotice = false;
    QList<RecommendationFlagReason> spent;

    bool operator==(const RecommendRowPresentation&) const = default;

    static RecommendRowPresentation of(const RecommendRowState& state);
};

// One recommendation with its "Wrong?" menu. `setState` updates it in place, so a keyed list keeps it.
class RecommendRow : public QWidget {
    Q_OBJECT
public:
    using OnFlag = std::function<void(RecommendationFlagReason, const std::optional<QString>& note)>;

    static constexpr const char* kBadgeText = "in their field";

    // `vocabulary` is the shared store when null.
    RecommendRow(const RecommendRowState& state, OnFlag onFlag, FeedbackVocabularyStore* vocabulary = nullptr,
                 QWidget* parent = nullptr);

    void setState(const RecommendRowState& state);
    const RecommendRowState& state() const { return m_state; }
    MarkWrongRow* markWrongRow() const { return m_row; }
    // The menu's choice, handed to the owner.
    void flag(RecommendationFlagReason reason, const std::optional<QString>& note) const;

private:
    void rebuildContent();

    RecommendRowState m_state;
    OnFlag m_onFlag;
    MarkWrongRow* m_row = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
};

} // namespace orvane
