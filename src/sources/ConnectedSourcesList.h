#pragma once

#include "config/OrvaneProduct.h"
#include "foundation/queue/OncePerTurn.h"
#include "sources/SourcesTabLook.h"

#include <QList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace orvane {

class OVButton;
class OVLabel;
class SettingsInlineStatus;
class SourceCard;
class SourcesTabModel;

// The "Connected sources" list: the header with "Refresh status", the setup notice, the switch-load error, the store's
// flip error, then the seven source cards with the Gmail accounts section's slot after WhatsApp. Follows the page's
// state, the account manager, the switch store and the sign-in.
class ConnectedSourcesList : public QWidget {
    Q_OBJECT
public:
    // Where "Open setup" goes; the live one asks the application delegate, when there is one.
    using OpenSetup = std::function<void()>;

    ConnectedSourcesList(SourcesTabModel& model, OpenSetup openSetup = {}, QWidget* parent = nullptr);

    OVButton* refreshButton() const { return m_refreshButton; }
    QWidget* setupNotice() const { return m_setupNotice; }
    OVButton* openSetupButton() const { return m_openSetup; }
    QWidget* loadErrorRow() const { return m_loadError; }
    OVButton* tryAgainButton() const { return m_tryAgain; }
    // Present while the store has a flip error.
    SettingsInlineStatus* flipErrorLine() const { return m_flipError; }
    const QList<SourceCard*>& cards() const { return m_cards; }
    SourceCard* card(const QString& sourceKey) const;
    // The Gmail accounts section goes here.
    QWidget* gmailSlot() const { return m_gmailSlot; }
    // Where "Install extension" goes: the page's shopping-agent set-up; while none is set (or it
    // answers false, nothing to show), the extension's set-up page in the browser.
    void setInstallExtension(std::function<bool()> open) { m_installExtension = std::move(open); }

    // The edition whose sources are drawn; the build's own unless set.
    void setProduct(OrvaneProduct product);

    // Redraws now; changes are otherwise coalesced to one redraw per event-loop turn.
    void refresh();

private:
    QWidget* noticeRow(const char* text, const QString& buttonTitle, OVButton** button);
    QWidget* actionsFor(const ConnectedSourceRow& row);

    SourcesTabModel& m_model;
    OpenSetup m_openSetupAction;
    std::function<bool()> m_installExtension;
    OncePerTurn m_redraw;
    QVBoxLayout* m_layout = nullptr;
    OVButton* m_refreshButton = nullptr;
    QWidget* m_setupNotice = nullptr;
    OVButton* m_openSetup = nullptr;
    QWidget* m_loadError = nullptr;
    OVButton* m_tryAgain = nullptr;
    SettingsInlineStatus* m_flipError = nullptr;
    QList<SourceCard*> m_cards;
    QWidget* m_gmailSlot = nullptr;
};

} // namespace orvane
