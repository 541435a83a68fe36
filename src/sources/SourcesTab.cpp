/*
 * Assembles a settings page around one state object and one model. The model writes fields into
 * the state, the state's change signal asks for a redraw, and refresh() copies the fields this
 * widget draws itself into the notice and the banner. The sections get the state or the model when
 * they are built. A show starts the model's work and a hide stops it. Construction order matters:
 * state before model, scaffold before what is placed in it, slots before the sections that fill
 * them.
 */
#include "sources/SourcesTab.h"

#include "account/OldRecordsNotice.h"
#include "account/OldRecordsNoticeView.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsPageScaffold.h"
#include "sources/CheckoutDetailsSection.h"
#include "sources/CheckoutDetailsSectionView.h"
#include "sources/CommerceMemorySection.h"
#include "sources/ConnectedSourcesList.h"
#include "sources/GmailAccountsSection.h"
#include "sources/LinkWalletSection.h"
#include "sources/ShoppingAgentSection.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/SymbolLabel.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

// Passes the live dependencies as a function rather than a value, because they are built from the
// state, which exists only once the other constructor has made it.
SourcesTab::SourcesTab(EngineClient& engine, AuthManager& auth, SourceSettingsStore& switches, QWidget* parent)
    : SourcesTab(engine, auth, switches, SourcesTabState::Initial::live(engine), &SourcesTabModel::Deps::live, parent)
{
}

SourcesTab::SourcesTab(EngineClient& engine, AuthManager& auth, SourceSettingsStore& switches,
                       const SourcesTabState::Initial& initial,
                       std::function<SourcesTabModel::Deps(SourcesTabState&)> deps, QWidget* parent)
    : QWidget(parent)
    , m_redraw(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("orvane.sourcesTab"));
    m_state = new SourcesTabState(engine, auth, switches, initial, this);
    m_model = new SourcesTabModel(*m_state, deps(*m_state), this);
    m_oldRecords = new OldRecordsNotice(OldRecordsNotice::Dependencies::live(), this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new SettingsPageScaffold(QStringLiteral("Sources"), this);
    root->addWidget(m_scaffold);

    m_oldRecordsView = new OldRecordsNoticeView(m_oldRecords, m_scaffold);
    m_scaffold->addContent(m_oldRecordsView);

    // The banner starts with an empty label; refresh() at the end of the constructor decides
    // whether it shows and what it says.
    m_banner = new QWidget(m_scaffold);
    m_banner->setObjectName(QStringLiteral("orvane.sources.unreachable"));
    auto* bannerRow = bareLayout(new QHBoxLayout(m_banner), 6);
    bannerRow->addWidget(new SymbolLabel(QString::fromLatin1(kBannerSymbol), OVPalette::inkSecondary(), 12, m_banner),
                         0, Qt::AlignTop);
    m_bannerLabel = new OVLabel(QString(), OVFonts::sans(12), OVPalette::inkSecondary(), m_banner);
    m_bannerLabel->setTextFormat(Qt::PlainText);
    m_bannerLabel->setWordWrap(true);
    bannerRow->addWidget(m_bannerLabel, 1, Qt::AlignTop);
    m_scaffold->addContent(m_banner);

    m_connectedCard = new SettingsCard(std::nullopt, m_scaffold);
    m_connected = new ConnectedSourcesList(*m_model, {}, m_connectedCard);
    m_connectedCard->addContent(m_connected);
    m_scaffold->addContent(m_connectedCard);

    m_note = new OVLabel(QString::fromUtf8(SourcesTabLook::kNote), OVFonts::sans(11), OVPalette::inkMuted(),
                         m_scaffold);
    m_note->setObjectName(QStringLiteral("orvane.sources.note"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_scaffold->addContent(m_note);

    // The order of these three calls is the order on the page, since makeSlot() adds each holder
    // to the scaffold at once. The sections are built afterwards in another order, which does not
    // move them.
    m_commerceMemorySlot = makeSlot("orvane.sources.commerceMemory");
    m_checkoutDetailsSlot = makeSlot("orvane.sources.checkoutDetails");
    m_shoppingAgentSlot = makeSlot("orvane.sources.shoppingAgent");
    auto* shoppingAgent = new ShoppingAgentSection(*m_state, ShoppingAgentSectionModel::Deps::live(engine),
                                                   m_shoppingAgentSlot);
    m_shoppingAgentSlot->layout()->addWidget(shoppingAgent);
    // The slot follows the section, which has nothing to show for an account without the agent or outreach.
    m_shoppingAgentSlot->setVisible(shoppingAgent->isPresent());
    // The presence was read once by hand above; the signal carries the later changes straight into
    // setVisible().
    connect(shoppingAgent, &ShoppingAgentSection::presenceChanged, m_shoppingAgentSlot, &QWidget::setVisible);
    // The extension talks to this computer through the shopping agent: "Install extension" leads to
    // its set-up on this page.
    m_connected->setInstallExtension([this] { return revealShoppingAgent(); });
    // The loaders are handed over as one set, so each section reads the current set, fills in its
    // own entry and writes it back. Starting from an empty set would drop the loaders registered
    // before.
    SourcesTabModel::SectionLoads loads = m_model->sectionLoads();
    loads.loadShoppingAgentState = [agent = &shoppingAgent->model()] { agent->loadShoppingAgentState(); };
    m_model->setSectionLoads(std::move(loads));
    addGmailAccounts(auth);
    addCheckoutDetails(engine);
    buildCommerceMemory();

    // One model refresh sets many fields in a row, so a change asks m_redraw for the redraw
    // instead of calling refresh() directly.
    connect(m_state, &SourcesTabState::changed, this, [this] { m_redraw.request(); });
    // The notice removes what the user deleted; the page's list follows it.
    connect(m_oldRecords, &OldRecordsNotice::changed, this,
            [this] { m_state->set(&SourcesTabFields::oldRecords, m_oldRecords->items()); });
    // Draws the starting values, which were in the state before the signal was connected.
    refresh();
}

bool SourcesTab::revealShoppingAgent()
{
    // isHidden() tests the slot's own flag, which follows the section's presence. isVisible()
    // would also be false while a parent is hidden.
    if (m_shoppingAgentSlot->isHidden())
        return false;
    // Walks up to the nearest scroll area around the slot, so this does not depend on how the
    // scaffold is built. Without one the page stays put and the focus still moves.
    for (QWidget* w = m_shoppingAgentSlot->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(m_shoppingAgentSlot, 0, 0);
            break;
        }
    }
    // The section's first control takes the focus, so the keyboard goes on from there.
    for (QWidget* w = m_shoppingAgentSlot->nextInFocusChain(); w && m_shoppingAgentSlot->isAncestorOf(w);
         w = w->nextInFocusChain()) {
        // Passes over controls that Tab cannot reach or that are hidden or disabled. The loop ends
        // where the focus chain leaves the slot, so another section does not take the focus; with
        // no fitting control the result is still true.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    return true;
}

// Puts an empty, hidden holder on the page, which fixes the section's place before the section
// exists. The layout is needed here because callers add their content through slot->layout().
QWidget* SourcesTab::makeSlot(const char* name)
{
    auto* slot = new QWidget(m_scaffold);
    slot->setObjectName(QString::fromLatin1(name));
    bareLayout(new QVBoxLayout(slot), 0);
    slot->hide();
    m_scaffold->addContent(slot);
    return slot;
}

void SourcesTab::addGmailAccounts(AuthManager& auth)
{
    // The slot belongs to the connected-sources list, so m_connected must be built before this
    // runs.
    QWidget* slot = m_connected->gmailSlot();
    m_gmailAccounts = new GmailAccountsSection(auth, slot);
    slot->layout()->addWidget(m_gmailAccounts);
}

void SourcesTab::addCheckoutDetails(EngineClient& engine)
{
    m_checkoutDetails = new CheckoutDetailsSection(*m_state, CheckoutDetailsSection::Deps::live(engine), this);
    auto* card = new SettingsCard(QString::fromLatin1(CheckoutDetailsSectionView::kCardLabel), m_checkoutDetailsSlot);
    m_checkoutDetailsView = new CheckoutDetailsSectionView(*m_checkoutDetails, card);
    card->addContent(m_checkoutDetailsView);
    m_checkoutDetailsSlot->layout()->addWidget(card);
    // This slot is shown without a condition, unlike the shopping agent's, which follows its
    // section's presence.
    m_checkoutDetailsSlot->show();
    SourcesTabModel::SectionLoads loads = m_model->sectionLoads();
    loads.loadShippingProfile = [section = m_checkoutDetails](bool force) { section->loadShippingProfile(force); };
    m_model->setSectionLoads(std::move(loads));
}

void SourcesTab::buildCommerceMemory()
{
    auto* card = new SettingsCard(QStringLiteral("Commerce memory"), m_commerceMemorySlot);
    m_linkWallet = new LinkWalletSection(*m_state, LinkWalletSectionModel::Deps::live(*m_model), card);
    card->addContent(m_linkWallet);
    m_commerceMemory = new CommerceMemorySection(*m_state, CommerceMemorySectionModel::Deps::live(*m_state), card);
    card->addContent(m_commerceMemory);
    m_commerceMemorySlot->layout()->addWidget(card);
    m_commerceMemorySlot->show();

    SourcesTabModel::SectionLoads loads = m_model->sectionLoads();
    // The loader is kept by the model, not by the section. The QPointer turns null when the
    // section is destroyed, and the loader then does nothing.
    QPointer<CommerceMemorySection> section(m_commerceMemory);
    loads.loadTextingState = [section](bool force) {
        if (section)
            section->model().loadTextingState(force);
    };
    m_model->setSectionLoads(std::move(loads));
}

void SourcesTab::setProduct(OrvaneProduct product)
{
    // The Gmail block sits inside the connected list's slot but is told of the product separately.
    m_connected->setProduct(product);
    m_gmailAccounts->setProduct(product);
}

void SourcesTab::refresh()
{
    const SourcesTabFields& fields = m_state->fields();
    // The notice and the state mirror each other, so the list is pushed only when it differs.
    // After a deletion the notice has already written its items to the state, the two match, and
    // setItems() is not called again.
    if (m_oldRecords->items() != fields.oldRecords)
        m_oldRecords->setItems(fields.oldRecords);
    m_banner->setVisible(fields.healthUnreachable);
    // The message can hold an age measured at the moment of the call, so it is built anew on each
    // redraw while the banner shows.
    if (fields.healthUnreachable)
        m_bannerLabel->setText(m_model->unreachableMessage());
}

void SourcesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimised or
    // restored. Only a show made by the application starts the model, and hideEvent() applies the
    // same test before stopping it.
    if (!event->spontaneous())
        m_model->appeared();
}

void SourcesTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_model->disappeared();
}

} // namespace orvane
