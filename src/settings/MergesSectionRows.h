#pragma once

#include "graph/MergeStatusEntry.h"
#include "graph/NameSuggestion.h"
#include "graph/PendingMerge.h"
#include "graph/PersonInfo.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVSettingRow.h"

#include <QList>

namespace orvane {

class AvatarView;
class IdentifierTag;
class MergesSectionModel;
class OVButton;
class OVLabel;

// The rows of the "Merges" card. Each is made once for its place in its list and shows whichever record
// holds that place now, so a reload that replaces every record makes no new widgets.

// "Is A the same as B?" with Accept and Dismiss.
class PendingMergeRow : public OVSettingRow {
    Q_OBJECT
public:
    explicit PendingMergeRow(MergesSectionModel& model, QWidget* parent = nullptr);
    void present(const PendingMerge& merge, bool busy);

    const PendingMerge& merge() const { return m_merge; }
    OVButton* acceptButton() const { return m_accept; }
    OVButton* dismissButton() const { return m_dismiss; }

private:
    PendingMerge m_merge;
    OVButton* m_accept = nullptr;
    OVButton* m_dismiss = nullptr;
};

// "Name X “Y”?" with Accept and Dismiss.
class NameSuggestionRow : public OVSettingRow {
    Q_OBJECT
public:
    explicit NameSuggestionRow(MergesSectionModel& model, QWidget* parent = nullptr);
    void present(const NameSuggestion& suggestion, bool busy);

    const NameSuggestion& suggestion() const { return m_suggestion; }
    OVButton* acceptButton() const { return m_accept; }
    OVButton* dismissButton() const { return m_dismiss; }

private:
    NameSuggestion m_suggestion;
    OVButton* m_accept = nullptr;
    OVButton* m_dismiss = nullptr;
};

// A linked person: avatar, name, handle chips and a chevron; a click opens the person's sheet.
class LinkedPersonRow : public OVHoverRow {
    Q_OBJECT
public:
    explicit LinkedPersonRow(MergesSectionModel& model, QWidget* parent = nullptr);
    void present(const PersonInfo& person);

    const PersonInfo& person() const { return m_person; }
    OVLabel* nameLabel() const { return m_name; }
    AvatarView* avatar() const { return m_avatar; }
    const QList<IdentifierTag*>& chips() const { return m_chips; }

private:
    PersonInfo m_person;
    AvatarView* m_avatar = nullptr;
    OVLabel* m_name = nullptr;
    QWidget* m_chipRow = nullptr;
    QList<IdentifierTag*> m_chips;
};

// "A / B" with Reconsider.
class DismissedMergeRow : public OVSettingRow {
    Q_OBJECT
public:
    explicit DismissedMergeRow(MergesSectionModel& model, QWidget* parent = nullptr);
    void present(const MergeStatusEntry& entry, bool busy);

    const MergeStatusEntry& entry() const { return m_entry; }
    OVButton* reconsiderButton() const { return m_reconsider; }

private:
    MergeStatusEntry m_entry;
    OVButton* m_reconsider = nullptr;
};

} // namespace orvane
