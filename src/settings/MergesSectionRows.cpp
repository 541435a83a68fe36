/*
 * Builds the card's row widgets and refills them in place. A row's constructor makes its controls
 * and connects them to the model; `present` then stores a copy of the record and updates what is
 * drawn from it. Click handlers read that stored record when the click comes, so they act on the
 * record presented last. The rows hand decisions to the model and keep no result of their own.
 */
#include "settings/MergesSectionRows.h"

#include "settings/IdentifierTag.h"
#include "settings/MergeRows.h"
#include "settings/MergesSectionModel.h"
#include "uikit/AvatarView.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/SymbolLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr qreal kChipPaddingH = 4;

// These names join decisionButtons(), which sets them, to decisionButton(), which searches by
// them. If the two differ, the lookup returns null, and the row constructors connect the result
// unchecked.
const QString kAcceptName = QStringLiteral("accept");
const QString kDismissName = QStringLiteral("dismiss");

// Accept and Dismiss side by side, 6 apart.
QWidget* decisionButtons()
{
    auto* holder = new QWidget;
    auto* row = bareLayout(new QHBoxLayout(holder), 6);
    auto* accept = new OVButton(QStringLiteral("Accept"), OVPrimaryButtonStyle(true), holder);
    accept->setObjectName(kAcceptName);
    auto* dismiss = new OVButton(QStringLiteral("Dismiss"), OVOutlineButtonStyle(true), holder);
    dismiss->setObjectName(kDismissName);
    row->addWidget(accept, 0, Qt::AlignVCenter);
    row->addWidget(dismiss, 0, Qt::AlignVCenter);
    return holder;
}

// Gets a button back from its holder, which is made inside the base class initialiser, where the
// row can't keep pointers to the buttons. Only direct children are searched, so the buttons must
// stay immediate children of the holder.
OVButton* decisionButton(QWidget* control, const QString& name)
{
    return control->findChild<OVButton*>(name, Qt::FindDirectChildrenOnly);
}

OVButton* makeReconsiderButton()
{
    return new OVButton(QStringLiteral("Reconsider"), OVOutlineButtonStyle(true));
}

} // namespace

// The base class is initialised before the members, so control() can already be searched when
// `m_accept` and `m_dismiss` are set.
PendingMergeRow::PendingMergeRow(MergesSectionModel& model, QWidget* parent)
    : OVSettingRow(QString(), std::nullopt, decisionButtons(), parent)
    , m_accept(decisionButton(control(), kAcceptName))
    , m_dismiss(decisionButton(control(), kDismissName))
{
    // The model is the connection's context object, so Qt drops the connection if the model is
    // destroyed and the captured reference is not used after that.
    connect(m_accept, &QAbstractButton::clicked, &model, [this, &model] { model.acceptPending(m_merge); });
    connect(m_dismiss, &QAbstractButton::clicked, &model, [this, &model] { model.dismissPending(m_merge); });
}

void PendingMergeRow::present(const PendingMerge& merge, bool busy)
{
    m_merge = merge;
    const MergeRows::PendingRow row = MergeRows::pendingRow(merge);
    setTexts(row.title, row.detail);
    m_accept->setEnabled(row.acceptEnabled);
    m_accept->setToolTip(row.acceptHelp);
    // Busy disables the holder, which blocks both buttons without touching Accept's own flag. With
    // `acceptEnabled` false and `busy` false, Dismiss still works; with `busy` true neither does.
    control()->setEnabled(!busy);
}

NameSuggestionRow::NameSuggestionRow(MergesSectionModel& model, QWidget* parent)
    : OVSettingRow(QString(), std::nullopt, decisionButtons(), parent)
    , m_accept(decisionButton(control(), kAcceptName))
    , m_dismiss(decisionButton(control(), kDismissName))
{
    // Both buttons call the same model method; the flag tells accepting (true) from dismissing
    // (false).
    connect(m_accept, &QAbstractButton::clicked, &model, [this, &model] { model.decideName(m_suggestion, true); });
    connect(m_dismiss, &QAbstractButton::clicked, &model, [this, &model] { model.decideName(m_suggestion, false); });
}

void NameSuggestionRow::present(const NameSuggestion& suggestion, bool busy)
{
    m_suggestion = suggestion;
    const MergeRows::NameRow row = MergeRows::nameRow(suggestion);
    setTexts(row.title, row.detail);
    control()->setEnabled(!busy);
}

LinkedPersonRow::LinkedPersonRow(MergesSectionModel& model, QWidget* parent)
    : OVHoverRow(false, {}, new QWidget, parent)
{
    auto* line = bareLayout(new QHBoxLayout(content()), 10);
    m_avatar = new AvatarView(std::nullopt, OVPalette::contextOther(), 26);
    line->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto* texts = bareLayout(new QVBoxLayout, 3);
    m_name = new OVLabel(QString(), OVFonts::sans(13, FontWeight::medium), OVPalette::ink());
    texts->addWidget(m_name);
    m_chipRow = new QWidget;
    // The stretch stays the last item and takes the spare width, which keeps the chips to the
    // left.
    bareLayout(new QHBoxLayout(m_chipRow), 4)->addStretch(1);
    texts->addWidget(m_chipRow);
    line->addLayout(texts, 1);
    line->addWidget(new SymbolLabel(QStringLiteral("chevron.right"), OVPalette::inkFaint(), 10), 0, Qt::AlignVCenter);
    connect(this, &QAbstractButton::clicked, &model, [this, &model] { model.selectPerson(m_person); });
}

void LinkedPersonRow::present(const PersonInfo& person)
{
    m_person = person;
    const MergeRows::LinkedRow row = MergeRows::linkedRow(person);
    m_avatar->setName(row.name);
    m_name->setText(row.name);
    setAccessibleName(row.name);
    // The cast relies on the constructor having given `m_chipRow` a QHBoxLayout; change both
    // together.
    auto* chips = static_cast<QHBoxLayout*>(m_chipRow->layout());
    // Surplus chips go from the end, so a chip's index in `m_chips` stays its index in the layout.
    // Going from three chips to one deletes two and retexts the first; going on to four reuses
    // that one and inserts at 1, 2 and 3.
    while (m_chips.size() > row.chips.size())
        delete m_chips.takeLast();
    for (qsizetype i = 0; i < row.chips.size(); ++i) {
        if (i < m_chips.size()) {
            m_chips[i]->setText(row.chips[i]);
            continue;
        }
        auto* chip = new IdentifierTag(row.chips[i], kChipPaddingH, m_chipRow);
        // Before the closing stretch.
        chips->insertWidget(int(i), chip);
        m_chips.append(chip);
    }
}

// Here the control is the button itself, not a holder, so a cast replaces the lookup by name.
// Wrapping the button in another widget would make the cast wrong.
DismissedMergeRow::DismissedMergeRow(MergesSectionModel& model, QWidget* parent)
    : OVSettingRow(QString(), std::nullopt, makeReconsiderButton(), parent)
    , m_reconsider(static_cast<OVButton*>(control()))
{
    connect(m_reconsider, &QAbstractButton::clicked, &model, [this, &model] { model.reconsiderDismissed(m_entry); });
}

void DismissedMergeRow::present(const MergeStatusEntry& entry, bool busy)
{
    m_entry = entry;
    setTexts(MergeRows::dismissedTitle(entry), std::nullopt);
    m_reconsider->setEnabled(!busy);
}

} // namespace orvane
