#pragma once

#include "account/AuthManager.h"
#include "config/OrvaneProduct.h"
#include "foundation/queue/OncePerTurn.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace orvane {

class GmailAccountTile;
class OVButton;
class OVLabel;
class SourceIcon;
class SourceLifecycleBadge;

// The Gmail block of the connected sources: a header with connecting, then one tile per connected account and a note
// on what the three switches do. It has no state of its own: it draws what the account manager publishes, whenever
// that changes, and hands every action to it.
class GmailAccountsSection : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSourceKey = "gmail";
    static constexpr const char* kSymbol = "envelope.fill";
    static constexpr int kIndent = 34;
    static constexpr const char* kNotConnected = "Not connected";
    static constexpr const char* kConnect = "Connect Gmail";
    static constexpr const char* kAddAccount = "Add account";
    static constexpr const char* kNote = "Sync turns this account on or off. Context adds its threads to your people "
                                         "and rings; Commerce extracts receipts and orders.";

    explicit GmailAccountsSection(AuthManager& auth, QWidget* parent = nullptr);

    // Shown only where the edition shows Gmail, and only while connecting is offered or an account is listed.
    static bool isShown(bool shownInEdition, bool connectAvailable, const QList<GmailAccountState>& accounts);

    // The edition whose sources are drawn; the build's own unless set.
    void setProduct(OrvaneProduct product);
    OrvaneProduct product() const { return m_product; }

    // Redraws now; the account manager's changes are otherwise coalesced to one redraw per event-loop turn.
    void refresh();

    SourceIcon* icon() const { return m_icon; }
    OVLabel* nameLabel() const { return m_name; }
    SourceLifecycleBadge* badge() const { return m_badge; }
    // Shown while no account is listed.
    OVLabel* notConnectedLabel() const { return m_notConnected; }
    // "Connect Gmail" or "Add account"; hidden while connecting is not offered.
    OVButton* connectButton() const { return m_connect; }
    const QList<GmailAccountTile*>& tiles() const { return m_tiles; }
    GmailAccountTile* tile(const QString& email) const;
    OVLabel* note() const { return m_note; }

private:
    AuthManager& m_auth;
    OrvaneProduct m_product;
    OncePerTurn m_redraw;
    SourceIcon* m_icon = nullptr;
    OVLabel* m_name = nullptr;
    SourceLifecycleBadge* m_badge = nullptr;
    OVLabel* m_notConnected = nullptr;
    OVButton* m_connect = nullptr;
    QWidget* m_accounts = nullptr;
    QVBoxLayout* m_tileList = nullptr;
    QList<GmailAccountTile*> m_tiles;
    OVLabel* m_note = nullptr;
};

} // namespace orvane
