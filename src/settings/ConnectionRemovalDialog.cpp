/*
 * Asks for confirmation before a removal and checks the optional reason as it is typed. It removes
 * nothing itself: the caller learns the outcome from the dialog's finished signal and the reason
 * from the field. Each text change runs checkReason(), which updates the notice and the "Remove"
 * button from one verdict, so the two cannot disagree.
 */
#include "settings/ConnectionRemovalDialog.h"

#include "foundation/text/Trim.h"
#include "settings/ConnectionsSectionModel.h"
#include "uikit/PlainTextField.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace orvane {

ConnectionRemovalDialog::ConnectionRemovalDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("orvane.settings.connectionRemoval"));
    setWindowTitle(QString::fromUtf8(kTitle));
    // Window modality blocks the parent's window; with no parent there is no window to block, so
    // the whole application is blocked instead.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    auto* columns = new QHBoxLayout(this);
    columns->setSpacing(16);
    auto* icon = new QLabel;
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSize, iconSize));
    columns->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* title = new QLabel(QString::fromUtf8(kTitle));
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    auto* message = new QLabel(QString::fromUtf8(kMessage));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    texts->addWidget(message);
    m_reason = new QLineEdit;
    m_reason->setPlaceholderText(QString::fromUtf8(kReasonPlaceholder));
    m_reason->setAccessibleName(QString::fromUtf8(kReasonPlaceholder));
    m_reason->setMinimumWidth(320);
    keepWholeText(*m_reason);
    texts->addWidget(m_reason);
    m_notice = new QLabel;
    // Keeps the label from detecting markup in a notice and rendering it as rich text.
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->hide();
    texts->addWidget(m_notice);

    auto* buttons = new QDialogButtonBox;
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // QDialogButtonBox does not emit accepted() for a destructive button, which is why both clicks
    // are connected to the dialog directly below.
    m_remove = buttons->addButton(QStringLiteral("Remove"), QDialogButtonBox::DestructiveRole);
    // Return in the field removes, with the reason just typed.
    m_remove->setDefault(true);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_remove, &QAbstractButton::clicked, this, &QDialog::accept);
    texts->addSpacing(4);
    texts->addWidget(buttons);
    columns->addLayout(texts, 1);
    // textChanged also fires for setText(), so a reason put in by the caller is checked just like
    // a typed one.
    connect(m_reason, &QLineEdit::textChanged, this, &ConnectionRemovalDialog::checkReason);
    m_reason->setFocus(Qt::OtherFocusReason);
}

void ConnectionRemovalDialog::checkReason()
{
    // Judged without its outer spaces and tabs, so "  moved away " is checked as "moved away"; the
    // field keeps what was typed.
    const auto problem = entryProblem(trimSpacesAndTabs(m_reason->text()), ConnectionsSectionModel::removeReasonRule());
    m_notice->setText(problem.value_or(QString()));
    m_notice->setVisible(problem.has_value());
    // As "Remove" is the default button, disabling it also stops Return from accepting the dialog
    // with a refused reason.
    m_remove->setEnabled(!problem);
}

} // namespace orvane
