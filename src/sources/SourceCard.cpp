/*
 * Draws one source's row and keeps it in step with its content, the product and the switch store.
 * The constructor builds the fixed widgets once; refresh() then asks SourceCardLook::of for a
 * fresh look and applies it. The switch, the checking label and the health line come and go with
 * that look, while the actions widget moves between the trailing end, the row below and hidden.
 * setContent() and setProduct() refresh at once, whereas a store change goes through m_redraw. A
 * click on the switch only tells the store, whose change then redraws the card.
 */
#include "sources/SourceCard.h"

#include "beliefs/Chip.h"
#include "config/Configuration.h"
#include "settings/SettingsSwitch.h"
#include "sources/SourceIcon.h"
#include "sources/SourceLifecycleBadge.h"
#include "sources/SourceSettingsStore.h"
#include "uikit/BareLayout.h"
#include "uikit/ControlStates.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/SymbolLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

QFont smallLabelFont()
{
    return OVFonts::sans(11);
}

QFont detailFont()
{
    return OVFonts::sans(12);
}

ChipLook healthChipLook()
{
    return {OVFonts::sansSpec(11), OVPalette::ink(), 6, 2, OVPalette::chip(), OVPalette::ruleStrong()};
}

// A symbol before a short text, both in one colour.
QWidget* symbolText(const QString& symbol, const QString& text, const OVColor& color, QWidget* parent)
{
    auto* item = new QWidget(parent);
    auto* row = bareLayout(new QHBoxLayout(item), 3);
    row->addWidget(new SymbolLabel(symbol, color, 10, item), 0, Qt::AlignVCenter);
    auto* label = new OVLabel(text, smallLabelFont(), color, item);
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label, 0, Qt::AlignVCenter);
    return item;
}

} // namespace

SourceCard::SourceCard(SourceCardContent content, QWidget* actions, SourceSettingsStore& switches, QWidget* parent)
    : QWidget(parent)
    , m_content(std::move(content))
    , m_actions(actions)
    , m_switches(switches)
    , m_product(currentProduct())
    , m_redraw(this, [this] { refresh(); })
{
    auto* root = bareLayout(new QVBoxLayout(this), 0);
    root->addWidget(new HairlineDivider(OVPalette::rule(), this));

    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 10, 0, 10);
    body->setSpacing(4);
    root->addWidget(m_body);

    auto* main = new QHBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(10);
    m_icon = new SourceIcon(m_content.icon, m_content.appBundleID, m_content.tint, false, m_body);
    main->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setContentsMargins(0, 0, 0, 0);
    nameBlock->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(6);
    m_name = new OVLabel(QString(), OVFonts::sans(13), OVPalette::ink(), m_body);
    m_name->setTextFormat(Qt::PlainText);
    nameRow->addWidget(m_name, 0, Qt::AlignVCenter);
    m_badge = new SourceLifecycleBadge(SourceLifecycle::shipped, m_body);
    nameRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    nameBlock->addLayout(nameRow);
    m_detail = new OVLabel(QString(), detailFont(), OVPalette::inkSecondary(), m_body);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    nameBlock->addWidget(m_detail);
    // The stretch gives the name block the spare width, so a long detail wraps there and the
    // trailing controls sit at the far end.
    main->addLayout(nameBlock, 1);

    m_trailing = new QHBoxLayout;
    m_trailing->setContentsMargins(0, 0, 0, 0);
    m_trailing->setSpacing(8);
    main->addLayout(m_trailing);
    body->addLayout(main);

    m_actionsRow = new QWidget(m_body);
    m_below = new QVBoxLayout(m_actionsRow);
    m_below->setContentsMargins(kIndent, 0, 0, 0);
    m_below->setSpacing(0);
    body->addWidget(m_actionsRow);

    // Deferred rather than direct: refresh() may delete m_switch, which must not happen while that
    // switch is still delivering the click that changed the store.
    connect(&m_switches, &SourceSettingsStore::changed, this, [this] { m_redraw.request(); });
    // Runs last because it writes to the icon, name, badge, detail and the rows built above, which
    // must exist by now.
    refresh();
}

// Passing the same actions widget again keeps it and its place. A different one, or null, deletes
// the old widget, which also takes it out of its layout. The place then goes back to none, since
// otherwise placeActions() could see no change and never insert the new widget.
void SourceCard::setContent(SourceCardContent content, QWidget* actions)
{
    m_content = std::move(content);
    if (m_actions != actions) {
        delete m_actions.data();
        m_actions = actions;
        m_actionsPlace = ActionsPlace::none;
    }
    // refresh() only dims the icon, so a new symbol, bundle id or tint has to be set here.
    m_icon->setIcon(m_content.icon, m_content.appBundleID, m_content.tint);
    refresh();
}

void SourceCard::setProduct(OrvaneProduct product)
{
    m_product = product;
    refresh();
}

void SourceCard::refresh()
{
    m_look = SourceCardLook::of({m_content.sourceKey, m_content.detail, m_content.connected, m_content.health},
                                m_switches, m_product, QDateTime::currentDateTimeUtc());
    setVisible(m_look.shown);
    if (!m_look.shown)
        return;

    m_icon->setDimmed(m_look.dimmed);
    m_name->setText(m_content.name);
    m_badge->setLifecycle(m_look.lifecycle);
    m_detail->setText(m_look.detail.value_or(QString()));
    m_detail->setVisible(m_look.detail.has_value());

    // The trailing place: actions, "Checking…", nothing, or the switch.
    if (m_checking && m_look.trailing != SourceCardLook::Trailing::checking) {
        // A plain pointer does not clear itself, and the null is what lets a later refresh create
        // the label again.
        delete m_checking;
        m_checking = nullptr;
    }
    if (m_switch && m_look.trailing != SourceCardLook::Trailing::toggle) {
        delete m_switch;
        m_switch = nullptr;
    }
    switch (m_look.trailing) {
    case SourceCardLook::Trailing::actions:
        break;
    case SourceCardLook::Trailing::checking:
        if (!m_checking) {
            m_checking = new OVLabel(QString::fromUtf8(SourceCardLook::kCheckingText), smallLabelFont(),
                                     OVPalette::inkMuted(), m_body);
            m_trailing->addWidget(m_checking, 0, Qt::AlignVCenter);
        }
        break;
    case SourceCardLook::Trailing::nothing:
        break;
    case SourceCardLook::Trailing::toggle:
        if (!m_switch) {
            m_switch = new SettingsSwitch(m_look.switchOn, m_body);
            m_switch->setAccessibleName(m_content.name);
            const QString key = *m_look.switchKey;
            connect(m_switch, &QAbstractButton::clicked, this, [this, key](bool on) { m_switches.flip(key, on); });
            m_trailing->addWidget(m_switch, 0, Qt::AlignVCenter);
        }
        {
            // Writes the store's state into the switch without signals. User input comes through
            // clicked, which setChecked() does not emit, so a redraw cannot flip the store.
            const QSignalBlocker quiet(m_switch);
            m_switch->setChecked(m_look.switchOn);
        }
        m_switch->setEnabled(m_look.switchEnabled);
        setDisabledOpacity(m_switch, kDisabledOpacity);
        break;
    }

    placeActions();

    rebuildHealthLine();
}

// Moves the one actions widget to the place the look asks for; trailing wins over below. For
// example, a source whose switch is turned off goes from below to none: the widget leaves m_below
// and is hidden but stays alive, and turning the source on adds it again.
void SourceCard::placeActions()
{
    ActionsPlace place = ActionsPlace::none;
    if (m_look.trailing == SourceCardLook::Trailing::actions)
        place = ActionsPlace::trailing;
    else if (m_look.actionsBelow)
        place = ActionsPlace::below;
    if (m_actions && place != m_actionsPlace) {
        if (m_actionsPlace == ActionsPlace::trailing)
            m_trailing->removeWidget(m_actions);
        else if (m_actionsPlace == ActionsPlace::below)
            m_below->removeWidget(m_actions);
        if (place == ActionsPlace::trailing)
            m_trailing->insertWidget(0, m_actions, 0, Qt::AlignVCenter);
        else if (place == ActionsPlace::below)
            m_below->addWidget(m_actions, 0, Qt::AlignLeft);
        m_actionsPlace = place;
    }
    if (m_actions)
        m_actions->setVisible(place != ActionsPlace::none);
    // The empty row is hidden too, so the body layout spends neither height nor its spacing of 4
    // on it.
    m_actionsRow->setVisible(m_actions && place == ActionsPlace::below);
}

// Built anew on each refresh that shows the card, as its pieces vary with the look. The parts are
// children of m_healthLine, so one delete removes them all and takes the line out of the body
// layout. With no health in the look the pointer stays null, which is how healthLine() tells that
// nothing shows.
void SourceCard::rebuildHealthLine()
{
    delete m_healthLine;
    m_healthLine = nullptr;
    if (!m_look.health)
        return;
    const SourceHealthLine& pieces = *m_look.health;
    m_healthLine = new QWidget(m_body);
    m_healthLine->setObjectName(QStringLiteral("orvane.sourceCard.health"));
    auto* row = new QHBoxLayout(m_healthLine);
    row->setContentsMargins(kIndent, 0, 0, 0);
    row->setSpacing(10);
    if (pieces.synced)
        row->addWidget(symbolText(QStringLiteral("arrow.triangle.2.circlepath"), *pieces.synced, OVPalette::inkMuted(),
                                  m_healthLine),
                       0, Qt::AlignVCenter);
    auto* count = new OVLabel(pieces.count, smallLabelFont(), OVPalette::inkMuted(), m_healthLine);
    count->setTextFormat(Qt::PlainText);
    row->addWidget(count, 0, Qt::AlignVCenter);
    if (pieces.chip)
        row->addWidget(new Chip(*pieces.chip, healthChipLook(), m_healthLine), 0, Qt::AlignVCenter);
    if (pieces.backfill)
        row->addWidget(symbolText(QStringLiteral("tray.and.arrow.down"), *pieces.backfill, OVPalette::inkSecondary(),
                                  m_healthLine),
                       0, Qt::AlignVCenter);
    row->addStretch(1);
    // The constructor gave m_body a QVBoxLayout, which makes the cast valid. Adding at the end
    // keeps the line under the actions row.
    static_cast<QVBoxLayout*>(m_body->layout())->addWidget(m_healthLine);
}

} // namespace orvane
