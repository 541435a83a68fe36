#pragma once

#include "account/AuthManager.h"
#include "uikit/OVCard.h"

#include <QString>

#include <optional>

namespace orvane {

class ElidedLabel;
class OVButton;
class OVLabel;
class OVParagraph;
class SettingsSwitch;

// One connected Gmail account on the Sources page: its address and message count, "Reconnect" as its health asks,
// "Disconnect", the Sync, Context and Commerce switches and its status line. It keeps nothing: each refresh is handed
// the account as the account manager now lists it, and every action goes to the account manager.
class GmailAccountTile : public OVTile {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 10;
    static constexpr qreal kUnavailableOpacity = 0.5;
    static constexpr const char* kPausedSuffix = " · paused";
    static constexpr const char* kContextNeedsSync = "Turn on Sync to feed this account into context.";
    static constexpr const char* kCommerceNeedsSync = "Turn on Sync to extract receipts from this account.";
    static constexpr int kStatusLines = 2;

    // The switch beside its label; disabled, faded and explained while Sync is off.
    struct Use {
        QWidget* group = nullptr;
        SettingsSwitch* control = nullptr;
        OVLabel* label = nullptr;
    };

    GmailAccountTile(AuthManager& auth, const QString& email, QWidget* parent = nullptr);

    const QString& email() const { return m_email; }

    // `account` none: the address is no longer listed, and every switch reads off.
    void refresh(const std::optional<GmailAccountState>& account, bool connectAvailable);

    // "N msgs", then " · paused" while Sync is off.
    static QString countLine(const GmailAccountState& account);

    ElidedLabel* emailLabel() const { return m_emailLabel; }
    OVLabel* countLabel() const { return m_count; }
    // Hidden when there is nothing to reconnect or connecting is not offered.
    OVButton* reconnectButton() const { return m_reconnect; }
    OVButton* disconnectButton() const { return m_disconnect; }
    const Use& sync() const { return m_sync; }
    const Use& context() const { return m_context; }
    const Use& commerce() const { return m_commerce; }
    // Hidden while the account has no status to tell.
    OVParagraph* statusLine() const { return m_status; }

private:
    Use makeUse(const QString& title, QWidget* parent);

    AuthManager& m_auth;
    QString m_email;
    ElidedLabel* m_emailLabel = nullptr;
    OVLabel* m_count = nullptr;
    OVButton* m_reconnect = nullptr;
    OVButton* m_disconnect = nullptr;
    Use m_sync;
    Use m_context;
    Use m_commerce;
    OVParagraph* m_status = nullptr;
};

} // namespace orvane
