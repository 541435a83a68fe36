#pragma once

#include "engine/FlagReasons.h"
#include "flags/FlagStore.h"
#include "graph/ExpertiseItem.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orvane {

class FeedbackVocabularyStore;
class MarkWrongRow;

// What one expertise row shows, fed from the expertise flag store's readers.
struct ExpertiseRowState {
    ExpertiseItem item;
    bool owner = false; // the signed-in user's own item: second-person wording and evidence sources
    std::optional<ExpertiseFlagReason> flagged;
    std::optional<QString> flaggedNote;
    bool rateLimited = false;

    bool operator==(const ExpertiseRowState&) const = default;
};

// The row's content, in order, as texts.
struct ExpertiseRowPresentation {
    struct EvidenceLine {
        QString text;
        std::optional<QString> chip; // the source, on the owner's row only
        bool operator==(const EvidenceLine&) const = default;
    };

    QString domain;
    std::optional<QString> summary;
    QList<EvidenceLine> evidence;
    std::optional<QString> notedLabel;
    std::optional<QString> notedNote;
    bool rateLimitNotice = false;
    QList<ExpertiseFlagReason> spent;

    bool operator==(const ExpertiseRowPresentation&) const = default;

    static ExpertiseRowPresentation of(const ExpertiseRowState& state);
};

// One expertise item with its "Wrong?" menu. `setState` updates it in place, so a keyed list keeps it.
class ExpertiseRow : public QWidget {
    Q_OBJECT
public:
    using OnFlag = std::function<void(ExpertiseFlagReason, const std::optional<QString>& note)>;

    static constexpr const char* kRateLimitedText = kTooManyFlagsText;

    // `vocabulary` is the shared store when null.
    ExpertiseRow(const ExpertiseRowState& state, OnFlag onFlag, FeedbackVocabularyStore* vocabulary = nullptr,
                 QWidget* parent = nullptr);

    void setState(const ExpertiseRowState& state);
    const ExpertiseRowState& state() const { return m_state; }
    MarkWrongRow* markWrongRow() const { return m_row; }

    // `notThem` reads "Not about me" on the owner's row; every other reason as the menus word it.
    static QString reasonLabel(ExpertiseFlagReason reason, bool owner);
    // "Messages", "Your facts", "Beliefs", "Profile" or "Browsing"; none for any other source.
    static std::optional<QString> sourceLabel(const std::optional<QString>& source);

private:
    void rebuildContent();

    ExpertiseRowState m_state;
    MarkWrongRow* m_row = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
};

} // namespace orvane
