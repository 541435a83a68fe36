#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "platform/gui/AlertPresenter.h"

#include <QPointer>
#include <QWidget>

namespace orvane {

class OVButton;
class OVLabel;
class OldRecordsNotice;

// The Sources tab's notice about old records: a tile with the explanation, the failure line after a
// delete that left files, and Keep / Delete…; Delete… asks before it removes anything. The view
// hides itself whenever the notice has nothing to show.
class OldRecordsNoticeView : public QWidget {
    Q_OBJECT
public:
    static const QString kMessage;
    static const QString kFailureLine;
    static const QString kKeepTitle;
    static const QString kDeleteTitle;

    // The confirmation: Cancel first (the default), then the destructive Delete.
    static Alert confirmationAlert();
    static constexpr int kConfirmDeleteButton = 1;

    explicit OldRecordsNoticeView(OldRecordsNotice* notice, QWidget* parent = nullptr);

    OVLabel* failureLabel() const { return m_failure; }
    OVButton* keepButton() const { return m_keep; }
    OVButton* deleteButton() const { return m_delete; }

private:
    void confirmDelete();
    void scheduleRefresh();
    void refresh();

    QPointer<OldRecordsNotice> m_notice;
    OVLabel* m_failure = nullptr;
    OVButton* m_keep = nullptr;
    OVButton* m_delete = nullptr;
    OncePerTurn m_refreshTurn{this, [this] { refresh(); }};
};

} // namespace orvane
