/*
 * Lays out the connected-sources list: a header with a refresh button, two notices, a slot for
 * Gmail and one card per source. The constructor builds the fixed widgets once, and `refresh` then
 * fills them from the page state, the account manager, the source switches and the engine. Change
 * signals from those four go through `m_redraw`, which folds bursts into a single `refresh`. Cards
 * are matched to rows by position, so the row list has to keep its order from one call to the
 * next.
 */
#include "sources/ConnectedSourcesList.h"

#include "account/AuthManager.h"
#include "actions/AppActions.h"
#include "agent/SafeURLOpener.h"
#include "engine/EngineClient.h"
#include "engine/SourceSettings.h"
#include "settings/SettingsInlineStatus.h"
#include "sources/SourceCard.h"
#include "sources/SourceDescriptor.h"
#include "sources/SourceLifecycleBadge.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTabModel.h"
#include "sources/SourcesTabState.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orvane {

ConnectedSourcesList::ConnectedSourcesList(SourcesTabModel& model, OpenSetup openSetup, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_openSetupAction(std::move(openSetup))
    , m_redraw(this, [this] { refresh(); })
{
    // Without a caller's action the setup button opens onboarding; the delegate is looked up at
    // click time and may be absent.
    if (!m_openSetupAction) {
        m_openSetupAction = [] {
            if (AppActions* delegate = AppActions::shared())
                delegate->showOnboarding();
        };
    }
    SourcesTabState& state = m_model.state();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 8, 0, 8);
    headerRow->setSpacing(8);
    headerRow->addWidget(new OVLabel(QStringLiteral("Connected sources"),
                                     OVFonts::face(fontFaceName(QStringLiteral("Geist"), FontWeight::medium), 11),
                                     OVPalette::inkMuted(), header),
                         0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    m_refreshButton = new OVButton(QStringLiteral("Refresh status"), OVButtonStyle::text(OVPalette::inkSecondary()),
                                   header);
    connect(m_refreshButton, &OVButton::clicked, this, [this] { m_model.refresh(); });
    headerRow->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
    m_layout->addWidget(header);

    // Notices append themselves to `m_layout`, so the order of these calls is their order on
    // screen, and the layout has to exist first.
    m_setupNotice = noticeRow(SourcesTabLook::kSetupNotice, QStringLiteral("Open setup"), &m_openSetup);
    connect(m_openSetup, &OVButton::clicked, this, [this] { m_openSetupAction(); });
    m_loadError = noticeRow(SourcesTabLook::kLoadError, QStringLiteral("Try again"), &m_tryAgain);
    SourceSettingsStore* switches = &state.switches();
    connect(m_tryAgain, &OVButton::clicked, this, [switches] { switches->refresh(); });

    // Only the number of rows and their source keys matter here; the remaining content arrives
    // with the `refresh` at the end of the constructor.
    const QList<ConnectedSourceRow> rows = SourcesTabLook::rows(state.fields().fullDiskAccess,
                                                                SourceStatusFlags::of(state.auth()),
                                                                state.fields().tabsHeartbeatStatus,
                                                                QDateTime::currentDateTimeUtc());
    for (int i = 0; i < rows.size(); ++i) {
        // The slot goes in just before the card with this index. It takes no place in `m_cards`,
        // so card indexes still equal row indexes.
        if (i == SourcesTabLook::kGmailSlot) {
            m_gmailSlot = new QWidget(this);
            m_gmailSlot->setObjectName(QStringLiteral("orvane.sources.gmailSlot"));
            bareLayout(new QVBoxLayout(m_gmailSlot), 0);
            m_layout->addWidget(m_gmailSlot);
        }
        SourceCardContent content;
        content.sourceKey = rows[i].sourceKey;
        auto* card = new SourceCard(content, nullptr, state.switches(), this);
        m_cards.append(card);
        m_layout->addWidget(card);
    }

    connect(&state, &SourcesTabState::changed, this, [this] { m_redraw.request(); });
    connect(&state.auth(), &AuthManager::changed, this, [this] { m_redraw.request(); });
    connect(switches, &SourceSettingsStore::changed, this, [this] { m_redraw.request(); });
    connect(&state.engine(), &EngineClient::changed, this, [this] { m_redraw.request(); });
    // Called directly rather than requested, so the cards have their content as soon as the
    // constructor returns.
    refresh();
}

// Builds a divider above a text and a button, hands the button back through `button` for the
// caller to connect, and leaves the row hidden until `refresh` decides whether it shows.
QWidget* ConnectedSourcesList::noticeRow(const char* text, const QString& buttonTitle, OVButton** button)
{
    auto* notice = new QWidget(this);
    auto* column = bareLayout(new QVBoxLayout(notice), 0);
    column->addWidget(new HairlineDivider(OVPalette::rule(), notice));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(10);
    auto* label = new OVLabel(QString::fromUtf8(text), OVFonts::sans(12), OVPalette::inkSecondary(), notice);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    row->addWidget(label, 1, Qt::AlignVCenter);
    *button = new OVButton(buttonTitle, OVButtonStyle::outline(true), notice);
    row->addWidget(*button, 0, Qt::AlignVCenter);
    column->addLayout(row);
    m_layout->addWidget(notice);
    notice->hide();
    return notice;
}

// Gives the first card whose current content has this key, or null when none does. Content is
// replaced on every refresh, so look the card up by key again rather than assume its position.
SourceCard* ConnectedSourcesList::card(const QString& sourceKey) const
{
    for (SourceCard* card : m_cards) {
        if (card->content().sourceKey == sourceKey)
            return card;
    }
    return nullptr;
}

// Makes a new, parentless widget on each call, which `refresh` passes straight to the card with
// its content. Null means the card has no action.
QWidget* ConnectedSourcesList::actionsFor(const ConnectedSourceRow& row)
{
    switch (row.action) {
    case ConnectedSourceRow::Action::none:
        return nullptr;
    case ConnectedSourceRow::Action::availability:
        return new SourceAvailability(true);
    // This desktop has no page that grants these, so the card shows its state without a button.
    case ConnectedSourceRow::Action::openSystemSettings:
    case ConnectedSourceRow::Action::openAutomationSettings:
        return nullptr;
    case ConnectedSourceRow::Action::installExtension: {
        auto* button = new OVButton(QStringLiteral("Install extension"), OVButtonStyle::outline(true));
        // The install hook is read at click time, so it may be set after the button is made. The
        // extension's readme opens when there is no hook or when the hook returns false.
        connect(button, &OVButton::clicked, this, [this] {
            if (!m_installExtension || !m_installExtension())
                SafeURLOpener::open(SourceDescriptor::extensionReadmeURL());
        });
        return button;
    }
    }
    return nullptr;
}

void ConnectedSourcesList::setProduct(OrvaneProduct product)
{
    for (SourceCard* card : std::as_const(m_cards))
        card->setProduct(product);
}

// Safe to repeat: it reads all state afresh and keeps the notices and cards, replacing only the
// error line and what the cards hold.
void ConnectedSourcesList::refresh()
{
    const SourcesTabState& state = m_model.state();
    const SourcesTabFields& fields = state.fields();
    const SourceSettingsStore& switches = state.switches();
    const std::optional<SourceSettings> settings = switches.settings();

    m_setupNotice->setVisible(SourcesTabLook::showsSetupNotice(settings));
    m_loadError->setVisible(
        SourcesTabLook::showsLoadError(settings, switches.readFailed(), state.engine().isAuthenticated()));

    const std::optional<QString> flipError = switches.flipError();
    // The error line is rebuilt only when its text differs from what is shown. A second redraw
    // with the same message keeps the widget, a new message replaces it, and no message removes
    // it.
    if (!flipError || !m_flipError || m_flipError->messageLabel()->text() != *flipError) {
        delete m_flipError;
        m_flipError = nullptr;
        if (flipError) {
            m_flipError = new SettingsInlineStatus(*flipError, true, this);
            // The position is looked up from the load-error row, which stays in the layout even
            // while hidden, so the message lands above the Gmail slot and the cards.
            m_layout->insertWidget(m_layout->indexOf(m_loadError) + 1, m_flipError);
        }
    }

    // The current time is an input, so a status that depends on the heartbeat's age is judged anew
    // at each redraw.
    const QList<ConnectedSourceRow> rows = SourcesTabLook::rows(fields.fullDiskAccess,
                                                                SourceStatusFlags::of(state.auth()),
                                                                fields.tabsHeartbeatStatus,
                                                                QDateTime::currentDateTimeUtc());
    // Bounded by both lists, since cards are created only in the constructor: with 8 cards and 9
    // rows the ninth row would not be drawn.
    for (int i = 0; i < rows.size() && i < m_cards.size(); ++i) {
        const ConnectedSourceRow& row = rows[i];
        SourceCardContent content;
        content.icon = row.icon;
        content.appBundleID = row.appBundleID;
        content.name = row.name;
        content.detail = row.detail;
        content.connected = row.connected;
        content.tint = OVPalette::inkSecondary();
        // Health stays unset both for a row without a health key and for a key that has no entry
        // yet.
        if (row.healthKey) {
            if (const auto it = fields.healthBySource.constFind(*row.healthKey); it != fields.healthBySource.cend())
                content.health = *it;
        }
        content.sourceKey = row.sourceKey;
        m_cards[i]->setContent(content, actionsFor(row));
    }
}

} // namespace orvane
