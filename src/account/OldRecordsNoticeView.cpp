/*
 * Builds the notice's tile once in the constructor; after that only visibility changes. Clicks go
 * out to the OldRecordsNotice, and its changed signal comes back through scheduleRefresh() to
 * refresh(), which reads the state anew. The view does not own the notice: it holds it through a
 * QPointer, so each use first makes sure it still exists.
 */
#include "account/OldRecordsNoticeView.h"

#include "account/OldRecordsNotice.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

const QString OldRecordsNoticeView::kMessage = QStringLiteral(
    "Records from before the Sep 9 security update couldn’t be matched to an account, so they were never "
    "uploaded. They stay on this computer, and nothing uploads them.");
const QString OldRecordsNoticeView::kFailureLine = QStringLiteral(
    "Some of them couldn’t be deleted. Try again, or remove them in Files.");
const QString OldRecordsNoticeView::kKeepTitle = QStringLiteral("Keep");
const QString OldRecordsNoticeView::kDeleteTitle = QStringLiteral("Delete…");

Alert OldRecordsNoticeView::confirmationAlert()
{
    Alert alert;
    alert.messageText = QStringLiteral("Delete these records?");
    alert.informativeText = QStringLiteral("This can’t be undone.");
    // Positions matter here: the answer of runModal is compared with kConfirmDeleteButton, which
    // is 1, so "Delete" has to stay second and cancelButton has to stay the index of "Cancel".
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Delete")};
    alert.cancelButton = 0;
    alert.destructiveButton = kConfirmDeleteButton;
    return alert;
}

OldRecordsNoticeView::OldRecordsNoticeView(OldRecordsNotice* notice, QWidget* parent)
    : QWidget(parent)
    , m_notice(notice)
{
    const QFont font = OVFonts::face(fontFaceName(QStringLiteral("Geist"), FontWeight::regular), 12);
    const OVColor& color = OVPalette::inkSecondary();

    auto* column = new QWidget;
    auto* columnLayout = bareLayout(new QVBoxLayout(column), 8);

    auto* message = new OVLabel(kMessage, font, color);
    message->setWordWrap(true);
    columnLayout->addWidget(message);

    m_failure = new OVLabel(kFailureLine, font, color);
    m_failure->setWordWrap(true);
    columnLayout->addWidget(m_failure);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // The stretch comes before the buttons and takes up the spare width, which pushes both to the
    // trailing edge.
    buttons->addStretch();
    m_keep = new OVButton(kKeepTitle, OVTextButtonStyle(color));
    m_delete = new OVButton(kDeleteTitle, OVOutlineButtonStyle(true));
    buttons->addWidget(m_keep, 0, Qt::AlignVCenter);
    buttons->addWidget(m_delete, 0, Qt::AlignVCenter);
    columnLayout->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OVTile(12, column));

    // The pointer is tested at click time, not only here, because the notice can be destroyed
    // while the view and its buttons live on.
    connect(m_keep, &OVButton::clicked, this, [this] {
        if (m_notice)
            m_notice->keep();
    });
    connect(m_delete, &OVButton::clicked, this, &OldRecordsNoticeView::confirmDelete);
    if (m_notice)
        connect(m_notice, &OldRecordsNotice::changed, this, &OldRecordsNoticeView::scheduleRefresh);
    // Called directly because no changed signal has arrived yet; without it the failure line would
    // start out visible.
    refresh();
}

void OldRecordsNoticeView::confirmDelete()
{
    if (!m_notice)
        return;
    m_notice->setConfirming(true);
    // A copy on the stack, since the view itself may also be destroyed while the alert is up.
    // Nothing after the alert touches a member.
    const QPointer<OldRecordsNotice> notice = m_notice;
    // Modal: the notice may be gone when the answer comes.
    const int answer = AlertPresenter::current()->runModal(confirmationAlert());
    if (!notice)
        return;
    if (answer == kConfirmDeleteButton)
        notice->deleteConfirmed();
    // Reached for every answer, so Cancel ends the confirming state just as a finished delete
    // does.
    notice->setConfirming(false);
}

void OldRecordsNoticeView::scheduleRefresh()
{
    m_refreshTurn.request();
}

void OldRecordsNoticeView::refresh()
{
    // A notice that is gone counts as nothing to show, so the view hides. The next line relies on
    // this: shown being true already means the pointer is set.
    const bool shown = m_notice && m_notice->isShown();
    m_failure->setVisible(shown && m_notice->showsFailureLine());
    // A window of its own is shown by whoever made it; hiding is always ours.
    if (shown == !isHidden() || (shown && !parentWidget()))
        return;
    // Reached only on a real change. isHidden() is the widget's own flag; isVisible() would also
    // be false while a parent is off screen, and the comparison would then be wrong.
    setVisible(shown);
}

} // namespace orvane
