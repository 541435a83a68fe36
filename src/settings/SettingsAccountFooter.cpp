/*
 * Turns the sign-in and sign-out state into one clickable two-line row with an avatar.
 * accountFooterLook() holds the decisions and touches no widget; look() feeds it live values from
 * the engine and SettingsSignOut. Change signals from both go through m_refresh to refresh(),
 * which updates the avatar child, tooltip, accessible texts and enabled state, then asks for a
 * repaint. Text is not cached: painting and the size hints call look() again. A click goes
 * straight to SettingsSignOut, whose later change signal brings the new state back here.
 */
#include "settings/SettingsAccountFooter.h"

#include "account/AccountAvatarName.h"
#include "engine/EngineClient.h"
#include "foundation/text/UnicodeText.h"
#include "settings/SettingsSignOut.h"
#include "uikit/AppAppearance.h"
#include "uikit/AvatarView.h"
#include "uikit/LiteralToolTip.h"
#include "uikit/OVFonts.h"
#include "uikit/OVPaint.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace orvane {

namespace {

QFont line1Font()
{
    return OVFonts::sans(SettingsAccountFooter::kLine1Size);
}

QFont line2Font()
{
    return OVFonts::sans(SettingsAccountFooter::kLine2Size);
}

constexpr qreal kFocusRadius = 8;

} // namespace

// Works from its arguments and palette colours. For example, signed in with no email and no error,
// line1 is deviceUserName, line2 is "Sign out…" and the tooltip ends in "Nembry", because each use
// of the missing address has its own fallback.
AccountFooterLook accountFooterLook(bool signedIn, const std::optional<QString>& email, const QString& deviceUserName,
                                    const std::optional<QString>& signOutError, bool isSigningOut,
                                    SessionEnd signedOutReason)
{
    // An empty address counts as none, so the value_or fallbacks below also cover it; otherwise
    // line1 would be blank.
    const std::optional<QString> address = email && !email->isEmpty() ? email : std::nullopt;
    // A session that ended by itself says so, in the footer's narrow line.
    const bool endedByItself = signedOutReason == SessionEnd::refused || signedOutReason == SessionEnd::unreadable;
    const QString signedOutLine = signedOutReason == SessionEnd::refused      ? QStringLiteral("Session ended")
                                  : signedOutReason == SessionEnd::unreadable ? QStringLiteral("Sign-in unreadable")
                                                                              : QStringLiteral("Not signed in");
    AccountFooterLook look{
        // The account's initial, as the main window shows it.
        .avatarName = accountAvatarShown(signedIn, address, deviceUserName),
        .avatarColor = signedIn ? OVPalette::contextOther() : OVPalette::tile(),
        .line1 = signedIn ? address.value_or(deviceUserName) : signedOutLine,
        .line2 = QString(),
        .line2Color = OVPalette::inkFaint(),
        .toolTip = signedIn ? QStringLiteral("Sign out of ") + address.value_or(QStringLiteral("Nembry"))
                            : QStringLiteral("Sign in"),
        .enabled = !isSigningOut,
    };
    // Order matters: an error text wins over the progress text, which wins over the resting
    // prompt. The error also gets the stronger ink colour, while the other two keep the faint
    // colour set above.
    if (signOutError) {
        look.line2 = *signOutError;
        look.line2Color = OVPalette::ink();
    } else if (isSigningOut) {
        look.line2 = QStringLiteral("Signing out\u2026");
    } else {
        look.line2 = signedIn        ? QStringLiteral("Sign out\u2026")
                     : endedByItself ? QStringLiteral("Sign in again")
                                     : QStringLiteral("Sign in");
    }
    return look;
}

SettingsAccountFooter::SettingsAccountFooter(SettingsSignOut& signOut, QWidget* parent)
    : QAbstractButton(parent)
    , m_signOut(signOut)
    , m_refresh(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("orvane.settings.accountButton"));
    setCursor(Qt::ArrowCursor);
    // Tab focus only: a mouse click presses the button without moving the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, &m_signOut, &SettingsSignOut::accountButtonPressed);
    // Both sources feed the same m_refresh, whose callback is refresh(). Passing this as context
    // ends the connections with the widget.
    connect(&m_signOut, &SettingsSignOut::changed, this, [this] { m_refresh.request(); });
    connect(&m_signOut.engine(), &EngineClient::changed, this, [this] { m_refresh.request(); });
    // The painted colours are looked up during paintEvent(), so an appearance change needs just a
    // repaint for the text.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
    // The signals report later changes only; this call creates the first avatar and sets the
    // initial tooltip and enabled state.
    refresh();
}

AccountFooterLook SettingsAccountFooter::look() const
{
    const EngineClient& engine = m_signOut.engine();
    return accountFooterLook(engine.isAuthenticated(), engine.signedInEmail(), m_signOut.deviceUserName(),
                             m_signOut.signOutError(), m_signOut.isSigningOut(), engine.signedOutReason());
}

void SettingsAccountFooter::refresh()
{
    const AccountFooterLook now = look();
    // The avatar gets its name and colour at construction, so a change of either means a new one.
    // m_avatarName and m_avatarColor record what the present avatar was built from; other changes
    // leave it alone. Pointers obtained from avatar() do not outlive a rebuild.
    if (!m_avatar || m_avatarName != now.avatarName || m_avatarColor != now.avatarColor) {
        delete m_avatar;
        m_avatar = new AvatarView(now.avatarName, now.avatarColor, kAvatarSize, std::nullopt, this);
        // The footer takes the clicks.
        m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_avatar->move(kPaddingH, (height() - kAvatarSize) / 2);
        // A child created after its parent is on screen stays hidden until shown explicitly.
        m_avatar->show();
        m_avatarName = now.avatarName;
        m_avatarColor = now.avatarColor;
    }
    setToolTip(literalToolTip(now.toolTip));
    setAccessibleName(now.line1);
    setAccessibleDescription(now.line2);
    setEnabled(now.enabled);
    update();
}

QRect SettingsAccountFooter::textRect() const
{
    // Text starts at 8 + 26 + 8 = 42. In a 200 wide footer it gets 200 - 42 - 8 = 150; the max
    // keeps a very narrow footer from yielding a negative width.
    const int left = kPaddingH + kAvatarSize + kSpacing;
    return QRect(left, kPaddingV, std::max(0, width() - left - kPaddingH), std::max(0, height() - 2 * kPaddingV));
}

QString SettingsAccountFooter::shownLine1() const
{
    return QFontMetrics(line1Font()).elidedText(look().line1, Qt::ElideMiddle, textRect().width());
}

QString SettingsAccountFooter::shownLine2() const
{
    return QFontMetrics(line2Font()).elidedText(look().line2, Qt::ElideRight, textRect().width());
}

QSize SettingsAccountFooter::minimumSizeHint() const
{
    // The width leaves out the text, which can be elided: 2 * 8 + 26 + 8 = 50. The height fits the
    // avatar or the two lines, whichever is taller, plus the padding of 12.
    const int lines = QFontMetrics(line1Font()).height() + kLineSpacing + QFontMetrics(line2Font()).height();
    return {2 * kPaddingH + kAvatarSize + kSpacing, std::max(kAvatarSize, lines) + 2 * kPaddingV};
}

QSize SettingsAccountFooter::sizeHint() const
{
    const AccountFooterLook now = look();
    // The wider line decides. Added to the minimum width it gives textRect() exactly that much
    // room, so at this width neither line needs eliding.
    const int text = std::max(QFontMetrics(line1Font()).horizontalAdvance(now.line1),
                              QFontMetrics(line2Font()).horizontalAdvance(now.line2));
    const QSize minimum = minimumSizeHint();
    return {minimum.width() + text, minimum.height()};
}

void SettingsAccountFooter::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // The vertical centre depends on the height, so the avatar must move with each resize.
    if (m_avatar)
        m_avatar->move(kPaddingH, (height() - kAvatarSize) / 2);
}

void SettingsAccountFooter::paintEvent(QPaintEvent*)
{
    const AccountFooterLook now = look();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRect area = textRect();
    const QFontMetrics first(line1Font());
    const QFontMetrics second(line2Font());
    // Both lines are centred as one block. With line heights of 15 and 12 the block is 28; in a
    // footer 48 high the area is 36, so top is 6 + 4 = 10 and the second line starts at 10 + 15 +
    // 1 = 26.
    const int block = first.height() + kLineSpacing + second.height();
    const int top = area.top() + (area.height() - block) / 2;

    p.setFont(line1Font());
    p.setPen(OVPalette::inkSecondary().color());
    // Direction controls are removed before eliding, so the width is measured on the text that is
    // drawn. Middle eliding keeps both ends of an address readable.
    p.drawText(QRect(area.left(), top, area.width(), first.height()), Qt::AlignLeft | Qt::AlignVCenter,
               first.elidedText(withoutDirectionControls(now.line1), Qt::ElideMiddle, area.width()));
    p.setFont(line2Font());
    p.setPen(now.line2Color.color());
    p.drawText(QRect(area.left(), top + first.height() + kLineSpacing, area.width(), second.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               second.elidedText(withoutDirectionControls(now.line2), Qt::ElideRight, area.width()));

    if (m_keyboardFocus)
        paintFocusRing(p, rect(), kFocusRadius);
}

void SettingsAccountFooter::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    // The reason is known only in this event, so the answer is kept for paintEvent(), which draws
    // the ring from it.
    m_keyboardFocus = isKeyboardFocusReason(event->reason());
    update();
}

void SettingsAccountFooter::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    m_keyboardFocus = false;
    update();
}

} // namespace orvane
