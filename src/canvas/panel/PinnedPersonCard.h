#pragma once

#include "canvas/panel/PanelContent.h"
#include "graph/Relationship.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace orvane {

class AccuracyFlagStore;
class FeedbackVocabularyStore;
class OVButton;
class OVHoverRow;
class OVLabel;
class PanelButton;
class RowOrColumnLayout;
class TierCheckView;

// One thing a person is known for: the domain in ink and its level in muted ink on a small capsule.
class ExpertiseChip : public QWidget {
    Q_OBJECT
public:
    explicit ExpertiseChip(const ExpertiseItem& item, QWidget* parent = nullptr);

    const QString& domain() const { return m_domain; }
    const std::optional<QString>& level() const { return m_level; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_domain;
    std::optional<QString> m_level;
};

// The pinned person's compact profile inside the right panel's pinned slot. The ring check stays across updates
// for the same person, so an open reason picker survives the panel's redraws.
class PinnedPersonCard : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const std::optional<QString>&)> onPin;
        std::function<void(const Relationship&)> onOpenProfile;
        // The person's phone numbers and e-mail addresses as the service knows them, in the order to try; none when
        // the service could not be asked.
        std::function<void(const Relationship&, std::function<void(std::optional<QStringList>)>)> fetchHandles;
    };

    // Null stores are the shared ones.
    PinnedPersonCard(AccuracyFlagStore* accuracyFlags, FeedbackVocabularyStore* vocabulary, QWidget* parent = nullptr);

    // Shows `person`; rebuilds only when what the card shows changed.
    void setPerson(const Relationship& person, const PinnedCardContent& content, Actions actions);

    const Relationship& person() const { return m_person; }
    const PinnedCardContent& content() const { return m_content; }
    PanelButton* nameButton() const { return m_nameButton; }
    PanelButton* unpinButton() const { return m_unpinButton; }
    OVButton* messageButton() const { return m_messageButton; }
    // What came of the last draft, or why "Message" is not offered.
    OVLabel* draftNoteLabel() const { return m_draftNoteLabel; }
    OVButton* profileButton() const { return m_profileButton; }
    TierCheckView* tierCheck() const { return m_tierCheck; }
    const QList<OVHoverRow*>& mightKnowRows() const { return m_mightKnowRows; }
    QList<ExpertiseChip*> chips() const;
    RowOrColumnLayout* chipLayout() const { return m_chipLayout; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Opens a draft to the person through this desktop's apps, then says what came of it.
    void message();
    // "Message" where this desktop opens drafts, with the last draft's note; otherwise how to get there.
    void showDraftOffer();
    void showDraftNote(const QString& note);
    void rebuild();
    QWidget* buildTop();
    QWidget* buildBottom();
    QWidget* statRow(const QString& label, const QString& value);

    AccuracyFlagStore* m_accuracyFlags;
    FeedbackVocabularyStore* m_vocabulary;
    Relationship m_person;
    PinnedCardContent m_content;
    Actions m_actions;
    bool m_built = false;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_top = nullptr;
    QWidget* m_bottom = nullptr;
    TierCheckView* m_tierCheck = nullptr;
    PanelButton* m_nameButton = nullptr;
    PanelButton* m_unpinButton = nullptr;
    OVButton* m_messageButton = nullptr;
    OVLabel* m_draftNoteLabel = nullptr;
    // The draft asked for last; a reply to an earlier one, or for another person, is dropped.
    quint64 m_draftAsk = 0;
    bool m_drafting = false;
    std::optional<QString> m_draftNote;
    OVButton* m_profileButton = nullptr;
    RowOrColumnLayout* m_chipLayout = nullptr;
    QList<OVHoverRow*> m_mightKnowRows;
};

} // namespace orvane
