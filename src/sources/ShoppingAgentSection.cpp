/*
 * Lays out the shopping agent card once and repaints it from the model and the page state. A click
 * on a switch goes to the model first, and refresh() then sets the switch from the state, so the
 * state decides its position. Change signals from the page state, the engine client and the model
 * request the same refresh() through m_redraw. refresh() also decides which blocks are visible and
 * whether the card is there at all, and announces a change of the latter with presenceChanged.
 */
#include "sources/ShoppingAgentSection.h"

#include "engine/EngineClient.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsSwitch.h"
#include "sources/OutreachSection.h"
#include "sources/SourcesTabState.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVSettingRow.h"

#include <QVBoxLayout>

namespace orvane {

ShoppingAgentSection::ShoppingAgentSection(SourcesTabState& state, ShoppingAgentSectionModel::Deps deps,
                                           QWidget* parent)
    : QWidget(parent)
    , m_model(new ShoppingAgentSectionModel(state, std::move(deps), this))
    , m_redraw(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("orvane.sources.shoppingAgentSection"));
    bareLayout(new QVBoxLayout(this), 0);
    m_card = new SettingsCard(QString::fromLatin1(ShoppingAgentSectionModel::kSectionTitle), this);
    layout()->addWidget(m_card);

    using M = ShoppingAgentSectionModel;
    m_chromeBlock = new QWidget;
    auto* chrome = bareLayout(new QVBoxLayout(m_chromeBlock), 0);
    // The starting position is only a placeholder, as is that of the login-code switch; refresh()
    // sets both at the end of the constructor.
    m_agentSwitch = new SettingsSwitch(false);
    m_chromeRow = new OVSettingRow(QString::fromLatin1(M::kChromeTitle), QString::fromUtf8(M::kChromeDetail),
                                   m_agentSwitch, m_chromeBlock);
    chrome->addWidget(m_chromeRow);
    m_statusLine = new SettingsInlineStatus(QString(), true, m_chromeBlock);
    m_statusLine->messageLabel()->setTextFormat(Qt::PlainText);
    chrome->addWidget(m_statusLine);
    // Nested in m_chromeBlock, so the login-code row disappears with it whatever its own
    // visibility says.
    m_loginCodesBlock = new QWidget(m_chromeBlock);
    auto* loginCodes = bareLayout(new QVBoxLayout(m_loginCodesBlock), 0);
    loginCodes->addWidget(new HairlineDivider(OVPalette::rule(), m_loginCodesBlock));
    m_loginCodesSwitch = new SettingsSwitch(true);
    m_loginCodesRow = new OVSettingRow(QString::fromLatin1(M::kLoginCodesTitle),
                                       QString::fromUtf8(M::kLoginCodesDetail), m_loginCodesSwitch, m_loginCodesBlock);
    loginCodes->addWidget(m_loginCodesRow);
    chrome->addWidget(m_loginCodesBlock);
    m_card->addContent(m_chromeBlock);

    m_outreachDivider = new HairlineDivider(OVPalette::rule());
    m_card->addContent(m_outreachDivider);
    m_outreach = new OutreachSection(m_model->outreach());
    m_card->addContent(m_outreach);

    // A click asks the model; the switch then shows what the state says, which for turning on is still off.
    connect(m_agentSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        // The button has already flipped itself when clicked arrives. If the model leaves the
        // state as it was, no change signal need follow, so the direct refresh() is what puts the
        // switch back.
        m_model->setShoppingAgent(on);
        refresh();
    });
    // clicked, unlike toggled, is not emitted by setChecked(), so refresh() can move the switches
    // without calling the model again.
    connect(m_loginCodesSwitch, &QAbstractButton::clicked, this, [this](bool on) {
        m_model->setOtpRelay(on);
        refresh();
    });
    connect(&state, &SourcesTabState::changed, this, [this] { m_redraw.request(); });
    connect(&state.engine(), &EngineClient::changed, this, [this] { m_redraw.request(); });
    connect(m_model, &ShoppingAgentSectionModel::changed, this, [this] { m_redraw.request(); });
    // m_present starts as false, so a card that is present from the start emits presenceChanged
    // here, before an owner can connect to it. The owner has to read isPresent() once after
    // construction.
    refresh();
}

void ShoppingAgentSection::refresh()
{
    const SourcesTabFields& fields = m_model->state().fields();
    const bool chrome = m_model->showsChromeBlock();
    m_chromeBlock->setVisible(chrome);
    m_agentSwitch->setChecked(fields.shoppingAgentOn);
    m_agentSwitch->setEnabled(!fields.shoppingAgentBusy);
    m_statusLine->messageLabel()->setText(fields.shoppingAgentError.value_or(QString()));
    m_statusLine->setVisible(fields.shoppingAgentError.has_value());
    m_loginCodesBlock->setVisible(m_model->showsLoginCodes());
    // Without a phone in reach the switch shows off, can't be turned on, and says how to get one.
    const bool phone = m_model->loginCodesAvailable();
    // Only the display is forced off: with otpRelayOn true and no phone the switch is unchecked
    // and disabled, while the field stays true, so the switch shows on again at the first refresh
    // with a phone.
    m_loginCodesSwitch->setChecked(fields.otpRelayOn && phone);
    m_loginCodesSwitch->setEnabled(phone);
    if (OVLabel* detail = m_loginCodesRow->detailLabel())
        detail->setText(QString::fromUtf8(phone ? ShoppingAgentSectionModel::kLoginCodesDetail
                                                : ShoppingAgentSectionModel::kLoginCodesUnavailable));

    const bool outreach = m_model->showsOutreach();
    // The divider separates two blocks, so it needs both; with the outreach block alone it would
    // be a stray line at the top of the card.
    m_outreachDivider->setVisible(chrome && outreach);
    m_outreach->setVisible(outreach);

    const bool present = m_model->isPresent();
    m_card->setVisible(present);
    if (present != m_present) {
        // Stored before the signal, so a slot that asks isPresent() gets the new value and a
        // nested refresh() does not emit the same change twice.
        m_present = present;
        emit presenceChanged(present);
    }
}

} // namespace orvane
