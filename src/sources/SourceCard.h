#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "graph/SourceHealth.h"
#include "sources/SourceCardLook.h"
#include "uikit/OVPalette.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace orvane {

class Chip;
class OVLabel;
class SettingsSwitch;
class SourceIcon;
class SourceLifecycleBadge;
class SourceSettingsStore;

// What a source card is given by its page.
struct SourceCardContent {
    QString icon; // system symbol
    std::optional<QString> appBundleID;
    QString name;
    std::optional<QString> detail;
    bool connected = false;
    OVColor tint = OVPalette::inkSecondary();
    std::optional<SourceHealth> health;
    std::optional<QString> sourceKey;
};

// One source's row: a hairline, then the icon, the name with its lifecycle badge, the detail line and the trailing
// control (the source's switch, or its actions), the actions under the row for a source with a switch, and the health
// line. Redraws when the switch store publishes; draws nothing for a source the edition does not offer.
class SourceCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIndent = 34;
    static constexpr qreal kDisabledOpacity = 0.5;

    // The card takes `actions` (may be null).
    SourceCard(SourceCardContent content, QWidget* actions, SourceSettingsStore& switches, QWidget* parent = nullptr);

    // New inputs; `actions` replaces the old ones (which are deleted).
    void setContent(SourceCardContent content, QWidget* actions);

    const SourceCardContent& content() const { return m_content; }
    const SourceCardLook& look() const { return m_look; }
    QWidget* actions() const { return m_actions; }
    SourceIcon* iconView() const { return m_icon; }
    OVLabel* nameLabel() const { return m_name; }
    OVLabel* detailLabel() const { return m_detail; }
    SourceLifecycleBadge* badge() const { return m_badge; }
    // Present while the trailing control is the switch.
    SettingsSwitch* switchControl() const { return m_switch; }
    OVLabel* checkingLabel() const { return m_checking; }
    // Present while the health line shows.
    QWidget* healthLine() const { return m_healthLine; }

    // The edition whose sources are drawn; the build's own unless set.
    void setProduct(OrvaneProduct product);
    OrvaneProduct product() const { return m_product; }

    // Redraws now (the store's changes are coalesced to one redraw per event-loop
    // turn).
    void refresh();

private:
    enum class ActionsPlace { none, trailing, below };

    void placeActions();
    void rebuildHealthLine();

    SourceCardContent m_content;
    QPointer<QWidget> m_actions;
    ActionsPlace m_actionsPlace = ActionsPlace::none;
    SourceSettingsStore& m_switches;
    SourceCardLook m_look;
    OrvaneProduct m_product;
    OncePerTurn m_redraw;

    QWidget* m_body = nullptr;
    SourceIcon* m_icon = nullptr;
    OVLabel* m_name = nullptr;
    OVLabel* m_detail = nullptr;
    SourceLifecycleBadge* m_badge = nullptr;
    QHBoxLayout* m_trailing = nullptr;
    SettingsSwitch* m_switch = nullptr;
    OVLabel* m_checking = nullptr;
    QVBoxLayout* m_below = nullptr;
    QWidget* m_actionsRow = nullptr;
    QWidget* m_healthLine = nullptr;
};

} // namespace orvane
