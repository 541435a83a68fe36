/*
 * Builds one Gmail account's tile and repaints it from a given account state. The constructor lays
 * out the widgets once and ties their clicks to the account manager, passing the tile's fixed
 * address; no click handler changes what the tile shows. The owner must call refresh after
 * construction, because until then the count is blank and the switches are off whatever the
 * account holds. A missing account is first turned into a filled-in state, so it takes the same
 * path through refresh as a listed one.
 */
#include "sources/GmailAccountTile.h"

#include "account/GmailDisclosure.h"
#include "settings/SettingsSwitch.h"
#include "sources/SourceCardLook.h"
#include "uikit/BareLayout.h"
#include "uikit/ControlStates.h"
#include "uikit/DrawnOpacity.h"
#include "uikit/ElidedLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

GmailAccountTile::GmailAccountTile(AuthManager& auth, const QString& email, QWidget* parent)
    : OVTile(kPadding, nullptr, parent)
    , m_auth(auth)
    , m_email(email)
{
    auto* content = new QWidget(this);
    auto* stack = bareLayout(new QVBoxLayout(content), 8);

    // The address and its count on the left, the account's buttons on the right.
    auto* top = bareLayout(new QHBoxLayout, 8);
    auto* names = bareLayout(new QVBoxLayout, 2);
    m_emailLabel = new ElidedLabel(email, OVFonts::sans(13, FontWeight::medium), OVPalette::ink(), Qt::ElideMiddle,
                                   content);
    names->addWidget(m_emailLabel);
    m_count = new OVLabel(QString(), OVFonts::sans(11), OVPalette::inkMuted(), content);
    names->addWidget(m_count);
    top->addLayout(names, 1);
    // The style given here is only a start: refresh picks it anew each time the button is to be
    // shown.
    m_reconnect = new OVButton(QStringLiteral("Reconnect"), OVButtonStyle::primary(true), content);
    m_reconnect->hide();
    top->addWidget(m_reconnect, 0, Qt::AlignTop);
    m_disconnect = new OVButton(QStringLiteral("Disconnect"), OVButtonStyle::text(OVPalette::inkSecondary()), content);
    top->addWidget(m_disconnect, 0, Qt::AlignTop);
    stack->addLayout(top);

    auto* uses = bareLayout(new QHBoxLayout, 14);
    m_sync = makeUse(QStringLiteral("Sync"), content);
    m_context = makeUse(QStringLiteral("Context"), content);
    m_commerce = makeUse(QStringLiteral("Commerce"), content);
    for (const Use* use : {&m_sync, &m_context, &m_commerce})
        uses->addWidget(use->group);
    uses->addStretch(1);
    stack->addLayout(uses);

    m_status = new OVParagraph(QString(), OVFonts::sans(11), OVPalette::inkSecondary(), 0, content);
    m_status->setMaximumLineCount(kStatusLines);
    m_status->hide();
    stack->addWidget(m_status);
    setContent(content);

    // Each switch sends only its own use; the others keep their values on both sides.
    connect(m_sync.control, &SettingsSwitch::clicked, this,
            [this](bool on) { m_auth.updateGmailAccount(m_email, on, std::nullopt, std::nullopt); });
    // The argument order is sync, context, commerce, and std::nullopt marks a use as not sent; a
    // value in another place would switch another use.
    connect(m_context.control, &SettingsSwitch::clicked, this,
            [this](bool on) { m_auth.updateGmailAccount(m_email, std::nullopt, on, std::nullopt); });
    connect(m_commerce.control, &SettingsSwitch::clicked, this,
            [this](bool on) { m_auth.updateGmailAccount(m_email, std::nullopt, std::nullopt, on); });
    connect(m_reconnect, &OVButton::clicked, this, [this] { m_auth.startGmailHandoff(m_email); });
    connect(m_disconnect, &OVButton::clicked, this, [this] { m_auth.disconnectGmail(m_email); });
}

// Parents the switch and its label to one group, so that refresh can fade the pair together. The
// label is a separate widget, which is why the title is also set as the switch's accessible name.
GmailAccountTile::Use GmailAccountTile::makeUse(const QString& title, QWidget* parent)
{
    Use use;
    use.group = new QWidget(parent);
    auto* row = bareLayout(new QHBoxLayout(use.group), 6);
    use.control = new SettingsSwitch(false, use.group);
    use.control->setAccessibleName(title);
    row->addWidget(use.control, 0, Qt::AlignVCenter);
    use.label = new OVLabel(title, OVFonts::sans(11), OVPalette::inkSecondary(), use.group);
    row->addWidget(use.label, 0, Qt::AlignVCenter);
    return use;
}

QString GmailAccountTile::countLine(const GmailAccountState& account)
{
    QString line = messageCountText(account.messageCount);
    // With 12 messages and Sync off, the result is the text for 12 with " · paused" added. The dot
    // is not ASCII, hence fromUtf8.
    if (!account.syncEnabled)
        line += QString::fromUtf8(kPausedSuffix);
    return line;
}

void GmailAccountTile::refresh(const std::optional<GmailAccountState>& account, bool connectAvailable)
{
    GmailAccountState shown;
    shown.email = m_email;
    if (account) {
        shown = *account;
    } else {
        // The flags are cleared explicitly, so the result does not hang on the defaults of
        // GmailAccountState. With Sync off, the count line of a missing account reads as paused
        // too.
        shown.syncEnabled = false;
        shown.useForContext = false;
        shown.useForCommerce = false;
    }
    m_count->setText(countLine(shown));

    std::optional<OVButtonStyle> reconnect;
    if (connectAvailable) {
        // No style means no button. That is the outcome for a healthy account, and for any account
        // while connecting is not offered, since its health is then not asked.
        switch (GmailDisclosure::health(shown)) {
        case GmailAccountHealth::reconnectRequired:
            reconnect = OVButtonStyle::primary(true);
            break;
        case GmailAccountHealth::problem:
            reconnect = OVButtonStyle::outline(true);
            break;
        case GmailAccountHealth::healthy:
            break;
        }
    }
    if (reconnect)
        m_reconnect->setButtonStyle(*reconnect);
    m_reconnect->setVisible(reconnect.has_value());

    m_sync.control->setChecked(shown.syncEnabled);
    const std::pair<const Use*, std::pair<bool, const char*>> dependent[] = {
        {&m_context, {shown.useForContext, kContextNeedsSync}},
        {&m_commerce, {shown.useForCommerce, kCommerceNeedsSync}},
    };
    for (const auto& [use, value] : dependent) {
        // The stored choice stays visible while Sync is off: with useForContext true and
        // syncEnabled false, the Context switch is checked but disabled, in a group drawn at 0.5.
        use->control->setChecked(value.first);
        use->control->setEnabled(shown.syncEnabled);
        setDisabledOpacity(use->control, 1.0); // the group around it dims instead
        setDrawnOpacity(use->group, shown.syncEnabled ? 1.0 : kUnavailableOpacity);
        // An empty tip removes the one left by an earlier refresh once Sync is on again.
        const QString tip = shown.syncEnabled ? QString() : QString::fromUtf8(value.second);
        for (QWidget* widget : {use->group, static_cast<QWidget*>(use->control), static_cast<QWidget*>(use->label)})
            widget->setToolTip(tip);
    }

    const std::optional<QString> status = GmailDisclosure::syncStatusText(shown, connectAvailable);
    m_status->setText(status.value_or(QString()));
    m_status->setVisible(status.has_value());
}

} // namespace orvane
