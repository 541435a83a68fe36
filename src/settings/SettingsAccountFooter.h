#pragma once

#include "session/AuthSessionStore.h"

#include "foundation/queue/OncePerTurn.h"
#include "uikit/OVPalette.h"

#include <QAbstractButton>
#include <QString>

#include <optional>

namespace orvane {

class AvatarView;
class SettingsSignOut;

// What the account footer shows for one state of the sign-in and of the sign-out.
struct AccountFooterLook {
    std::optional<QString> avatarName; // none: the placeholder avatar
    OVColor avatarColor;
    QString line1;
    QString line2;
    OVColor line2Color;
    QString toolTip;
    bool enabled = true;
};

// Signed out, `signedOutReason` says whether the session ended by itself: then the lines ask to sign in again.
AccountFooterLook accountFooterLook(bool signedIn, const std::optional<QString>& email, const QString& deviceUserName,
                                    const std::optional<QString>& signOutError, bool isSigningOut,
                                    SessionEnd signedOutReason = SessionEnd::signedOut);

// The account footer at the bottom of the settings sidebar: who is signed in, and the one place to
// sign in or out. The whole padded rectangle is the hit area.
class SettingsAccountFooter : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 26;
    static constexpr int kSpacing = 8;
    static constexpr int kPaddingH = 8;
    static constexpr int kPaddingV = 6;
    static constexpr int kLineSpacing = 1;
    static constexpr int kLine1Size = 12;
    static constexpr int kLine2Size = 10;

    explicit SettingsAccountFooter(SettingsSignOut& signOut, QWidget* parent = nullptr);

    SettingsSignOut& signOut() const { return m_signOut; }
    // Worked out from the present state (what the next redraw shows).
    AccountFooterLook look() const;
    AvatarView* avatar() const { return m_avatar; }
    // The texts as drawn at the present width.
    QString shownLine1() const;
    QString shownLine2() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refresh();
    QRect textRect() const;

    SettingsSignOut& m_signOut;
    OncePerTurn m_refresh;
    AvatarView* m_avatar = nullptr;
    std::optional<QString> m_avatarName;
    std::optional<OVColor> m_avatarColor;
    bool m_keyboardFocus = false;
};

} // namespace orvane
