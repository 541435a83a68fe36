/*
 * Runs a panel with a title, one button and a body that shows either a reason picker or the line
 * for a flag already given. A click goes through act() to setPicking(), which stores the mode and
 * calls refresh(). That reads state() once and brings the button, the body and the rate-limit line
 * into step with it. The constructor only stores its arguments, so build() must run before
 * anything that refreshes.
 */
#include "flags/CheckPanel.h"

#include "flags/FeedbackVocabularyStore.h"
#include "flags/FlagNoteField.h"
#include "flags/FlagStore.h"
#include "flags/ReasonPicker.h"
#include "uikit/BareLayout.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVMetrics.h"
#include "uikit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

namespace {
constexpr qreal kSmallFontSize = 11;

// Gone from view at once; deleted in a later turn, since a click inside it may be running now.
template <class W>
void removeLater(QVBoxLayout* column, W*& widget)
{
    if (!widget)
        return;
    widget->hide();
    column->removeWidget(widget);
    widget->deleteLater();
    // The caller's pointer is cleared through the reference, so the next refresh builds a new
    // widget instead of using one that waits for deletion.
    widget = nullptr;
}
} // namespace

// The order of the tests sets the priority: a panel that is picking and already flagged offers
// cancel, not change. None means the button is hidden.
std::optional<CheckAction> checkAction(bool offered, bool picking, bool flagged)
{
    if (!offered)
        return std::nullopt;
    if (picking)
        return CheckAction::cancel;
    return flagged ? CheckAction::change : CheckAction::open;
}

CheckPanel::CheckPanel(QLabel* title, FeedbackVocabularyStore& vocabulary, bool picking, QWidget* parent)
    : QWidget(parent)
    , m_vocabulary(&vocabulary)
    , m_picking(picking)
    , m_typing(picking)
    , m_title(title)
{
}

// Creates the widgets that stay for the panel's life; the body is made and removed by
// refreshBody(). The closing refresh() calls state(), so whatever that reads must be ready by now.
void CheckPanel::build(const Look& look)
{
    m_look = look;
    auto* column = new QWidget;
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(look.spacing);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    // The title gives way to the button, never the other way round.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setMinimumWidth(0);
    // From here the title belongs to the column and is deleted with it.
    m_title->setParent(column);
    titleRow->addWidget(m_title, 1);
    titleRow->addSpacing(int(OVMetrics::space8));
    m_button = new OVButton(look.openTitle, look.openStyle, column);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_button, &QAbstractButton::clicked, this, &CheckPanel::act);
    titleRow->addWidget(m_button, 0, Qt::AlignVCenter);
    m_column->addLayout(titleRow);

    m_rateLimit = new OVLabel(QString::fromUtf8(kTooManyFlagsText), OVFonts::sans(kSmallFontSize),
                              OVPalette::inkMuted(), column);
    m_rateLimit->hide();
    m_column->addWidget(m_rateLimit);

    auto* outer = bareLayout(new QVBoxLayout(this), 0);
    if (look.tile)
        outer->addWidget(new OVTile(OVMetrics::space10, column, this));
    else
        outer->addWidget(column);

    connect(m_vocabulary, &FeedbackVocabularyStore::changed, this, &CheckPanel::scheduleRefresh);
    refresh();
}

QLabel* CheckPanel::titleLabel() const
{
    return m_title;
}

QLabel* CheckPanel::promptLabel() const
{
    return m_prompt;
}

// A new person closes the picker, so a reason cannot be picked for someone else than the one it
// was opened for. Fresh data for the same person leaves it open.
void CheckPanel::showPerson(bool samePerson)
{
    if (!samePerson) {
        m_picking = false;
        m_typing = false;
    }
    refresh();
}

void CheckPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; only a show by the application asks for the vocabulary.
    if (!event->spontaneous() && m_vocabulary)
        m_vocabulary->loadIfNeeded();
}

void CheckPanel::setPicking(bool picking, bool typing)
{
    m_picking = picking;
    m_typing = typing;
    refresh();
}

// Follows the action last put on the button, so a click does what its text says. Open and change
// both lead to the picker.
void CheckPanel::act()
{
    if (!m_action)
        return;
    if (*m_action == CheckAction::cancel)
        setPicking(false, false);
    else
        setPicking(true, m_typing);
}

void CheckPanel::refresh()
{
    const CheckPanelState current = state();
    refreshTitleButton(current);
    refreshBody(current);
    m_rateLimit->setVisible(current.rateLimited);
}

void CheckPanel::refreshTitleButton(const CheckPanelState& current)
{
    m_action = checkAction(current.offered, m_picking, current.flagged.has_value());
    m_button->setVisible(m_action.has_value());
    if (!m_action)
        return;
    const OVButtonStyle quiet = OVTextButtonStyle(OVPalette::inkMuted()).withFont(OVFonts::sansSpec(kSmallFontSize));
    switch (*m_action) {
    case CheckAction::cancel:
        m_button->setText(tr("Cancel"));
        m_button->setButtonStyle(quiet);
        // The one button is reused for all three actions, so the help text of the open state has
        // to be cleared.
        m_button->setToolTip(QString());
        break;
    case CheckAction::open:
        m_button->setText(m_look.openTitle);
        m_button->setButtonStyle(m_look.openStyle);
        m_button->setToolTip(m_look.openHelp);
        break;
    case CheckAction::change:
        m_button->setText(tr("Change"));
        m_button->setButtonStyle(quiet);
        m_button->setToolTip(QString());
        break;
    }
    // The button's size policy is fixed, so its width follows the size hint, which changes with
    // the text.
    m_button->updateGeometry();
}

// At most one body is in place, at index 1 of the column: the pick area or the noted line. Each
// branch removes the other's widget before it adds its own.
void CheckPanel::refreshBody(const CheckPanelState& current)
{
    // A panel that stops being offered loses the grid but keeps m_picking, so the grid returns if
    // the offer does.
    const bool gridShown = m_picking && current.offered;
    if (gridShown) {
        removeLater(m_column, m_noted);
        // Without this reset, cancelling with the flag unchanged would match the remembered value
        // below, and the removed line would not come back.
        m_notedShown.reset();
        if (!m_pickArea) {
            m_pickArea = new QWidget;
            auto* area = bareLayout(new QVBoxLayout(m_pickArea), m_look.spacing);
            m_prompt = wrappingLabel(m_look.prompt, OVFonts::sans(kSmallFontSize), OVPalette::inkMuted());
            area->addWidget(m_prompt);
            m_picker = new ReasonPicker(
                current.reasons, current.other, current.label, current.flagged, current.noteLimit, m_typing,
                [this](int reason, const std::optional<QString>& note) {
                    // The pick goes first because setPicking() refreshes at once and reads the
                    // state again. That refresh also removes the picker whose callback is still
                    // running, which is why removeLater() defers the deletion.
                    pick(reason, note);
                    setPicking(false, false);
                },
                [this](bool typing) {
                    m_typing = typing;
                    refresh();
                });
            area->addWidget(m_picker);
            // Below the title row, above the rate-limit line.
            m_column->insertWidget(1, m_pickArea);
        } else {
            // A refresh while picking updates the existing picker instead of rebuilding it. The
            // label function and the other reason stay as given at creation.
            m_picker->setState(current.reasons, current.flagged, current.noteLimit);
            m_picker->setTyping(m_typing);
        }
        return;
    }

    if (m_pickArea) {
        // Both live inside the pick area and are deleted with it, so their pointers are cleared
        // too.
        m_prompt = nullptr;
        m_picker = nullptr;
        removeLater(m_column, m_pickArea);
    }
    std::optional<std::pair<QString, std::optional<QString>>> noted;
    if (current.flagged)
        noted = std::pair(current.label(*current.flagged), current.flaggedNote);
    // Label and note are compared together: the same reason with a new note rebuilds the line,
    // while an unchanged pair keeps its widget.
    if (noted == m_notedShown)
        return;
    removeLater(m_column, m_noted);
    m_notedShown = noted;
    if (noted) {
        m_noted = new FlagNotedLine(noted->first, noted->second);
        m_column->insertWidget(1, m_noted);
    }
}

} // namespace orvane
