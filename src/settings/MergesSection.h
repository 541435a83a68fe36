#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "settings/MergesSectionModel.h"
#include "settings/PersonDetailSheet.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace orvane {

class DismissedMergeRow;
class EngineClient;
class KeyedRowList;
class LinkedPersonRow;
class NameSuggestionRow;
class OVButton;
class OVLabel;
class PendingMergeRow;
class SettingsCard;
class SettingsInlineStatus;

// The People page's "Merges" card: the name suggestions (when there is something to show), the pending merge
// suggestions, the people already linked and the dismissed suggestions, one block under the other, with one
// Refresh. Loads every list each time it appears; a linked person opens their detail sheet.
class MergesSection : public QWidget {
    Q_OBJECT
public:
    explicit MergesSection(EngineClient& engine, QWidget* parent = nullptr);
    MergesSection(MergesSectionModel::Deps deps, PersonDetailSheet::FetchDetail fetchDetail, QWidget* parent = nullptr);

    MergesSectionModel& model() const { return *m_model; }
    SettingsCard* card() const { return m_card; }
    // The sheet on screen, none while closed.
    PersonDetailSheet* sheet() const { return m_sheet.data(); }

    // What is on screen after the last refresh; absent pieces are null or empty.
    struct Shown {
        // The one Refresh, in the Names header while that block shows, else in the Pending header.
        OVButton* refresh = nullptr;
        // The section labels shown, top to bottom.
        QStringList sectionLabels;
        // A list's "Loading…", empty or error line in place of its rows.
        QWidget* namesLine = nullptr;
        QWidget* pendingLine = nullptr;
        QWidget* linkedLine = nullptr;
        QWidget* dismissedLine = nullptr;
        QList<NameSuggestionRow*> nameRows;
        QList<PendingMergeRow*> pendingRows;
        QList<LinkedPersonRow*> linkedRows;
        QList<DismissedMergeRow*> dismissedRows;
        SettingsInlineStatus* namesError = nullptr;
        SettingsInlineStatus* actionError = nullptr;
        SettingsInlineStatus* dismissedActionError = nullptr;
        SettingsInlineStatus* moreDismissedFailed = nullptr;
        // "Show more (N)", or the line of how many are not shown.
        OVButton* linkedShowMore = nullptr;
        QWidget* linkedFooterLine = nullptr;
        // "Show more", or "Loading…" / "Showing the first 200.".
        OVButton* dismissedShowMore = nullptr;
        QWidget* dismissedFooterLine = nullptr;
    };
    const Shown& shown() const { return m_shown; }
    // Redraws now rather than in the next turn.
    void refreshNow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A block's header, line, rows and footers, built once; refresh() fills them.
    struct Block {
        QWidget* header = nullptr;
        QHBoxLayout* headerLayout = nullptr;
        QWidget* line = nullptr;
        QVBoxLayout* lineLayout = nullptr;
        KeyedRowList* rows = nullptr;
        QWidget* footer = nullptr;
        QVBoxLayout* footerLayout = nullptr;
        QWidget* divider = nullptr;
    };

    void buildBlock(Block& block, const QString& label, bool bleedingRows, bool divider);
    void refresh();
    void refreshNames();
    void refreshPending();
    void refreshLinked();
    void refreshDismissed();
    // Shows the list's line in place of its rows, if it has one; answers whether the rows show.
    bool showLine(Block& block, QWidget*& shownLine, MergeList list, MergeListLoad load, int rowsHeld);
    void syncSheet();

    PersonDetailSheet::FetchDetail m_fetchDetail;
    MergesSectionModel* m_model;
    SettingsCard* m_card = nullptr;
    OVButton* m_refreshButton = nullptr;
    Block m_names;
    Block m_pending;
    Block m_linked;
    Block m_dismissed;
    Shown m_shown;
    OncePerTurn m_refresh;
    QPointer<PersonDetailSheet> m_sheet;
};

} // namespace orvane
