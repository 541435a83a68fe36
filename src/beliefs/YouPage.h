#pragma once

#include "beliefs/YouPageModel.h"
#include "foundation/queue/OncePerTurn.h"
#include "settings/SettingsPageScaffold.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QAbstractButton;
class QVariantAnimation;

namespace orvane {

class Clock;
class EngineClient;
class ExpertiseFlagStore;
class ExpertiseRow;
class FeedbackVocabularyStore;
class KeyedRowList;
class NotificationBus;
class OVLabel;

// The "You" page of the canvas window: what the service thinks the user knows well, grouped by category, each
// item with its "Wrong?" menu. Loads each time it comes on screen; redraws once per turn from its model.
class YouPage : public SettingsPageScaffold {
    Q_OBJECT
public:
    struct Services {
        // Null: the shared stores, the default bus and the live clock.
        ExpertiseFlagStore* store = nullptr;
        NotificationBus* notifications = nullptr;
        FeedbackVocabularyStore* vocabulary = nullptr;
        std::shared_ptr<Clock> clock;

        // All null: what the application shares.
        static Services live();
    };

    static constexpr int kRemoveMs = 150;
    static constexpr const char* kHeaderText = "What Nembry thinks you know well, drawn from your own history. Flag "
                                               "one that is wrong or not about you and it comes off.";
    static constexpr const char* kFailedText = "Could not load what you're known for.";
    static constexpr const char* kPendingText = "Still reading your history.";
    static constexpr const char* kEmptyText = "Nothing stands out yet. It builds as your history is read.";

    explicit YouPage(EngineClient& engine, Services services = Services::live(), QWidget* parent = nullptr);
    ~YouPage() override;

    YouPageModel& model() const { return *m_model; }

    // The page's parts, for tests and screens.
    OVLabel* headerText() const { return m_headerText; }
    OVLabel* updatedLine() const { return m_updated; }
    QWidget* spinner() const { return m_spinner; }
    QWidget* failedRow() const { return m_failedRow; }
    QAbstractButton* retryButton() const { return m_retry; }
    OVLabel* pendingText() const { return m_pendingText; }
    QWidget* list() const { return m_list; }
    OVLabel* emptyText() const { return m_emptyText; }
    // The group titles as listed, and the row of an item id in the first group that lists it (null when none does).
    QStringList groupTitles() const;
    ExpertiseRow* row(const QString& id) const;
    // True while a removed item fades out; the list closes up when it ends.
    bool leaving() const { return !m_leaving.isNull(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Everything the page draws from, to tell a redraw that only follows a removal from any other.
    struct Drawn {
        QList<ExpertiseItem> items;
        std::optional<QString> generatedAt;
        bool pending = false;
        bool loading = false;
        bool failed = false;
        bool operator==(const Drawn&) const = default;
    };
    Drawn drawn() const;

    void refresh();
    void fillGroups(const QList<YouPageModel::Group>& groups);
    // Fades out what a removal takes away, in place, before the list closes up.
    void startLeaving(const QString& id);
    // Ends a fade at once, its parts drawn in full again.
    void stopLeaving();
    void drawFading(qreal opacity);

    Services m_services;
    YouPageModel* m_model = nullptr;
    OncePerTurn m_redraw{this, [this] { refresh(); }};

    OVLabel* m_headerText = nullptr;
    OVLabel* m_updated = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_failedRow = nullptr;
    QAbstractButton* m_retry = nullptr;
    OVLabel* m_pendingText = nullptr;
    QWidget* m_list = nullptr;
    KeyedRowList* m_groups = nullptr;
    OVLabel* m_emptyText = nullptr;

    QPointer<QVariantAnimation> m_leaving;
    QList<QPointer<QWidget>> m_fading;
    Drawn m_leavingFor;
};

} // namespace orvane
