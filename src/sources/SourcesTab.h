#pragma once

#include "config/OrvaneProduct.h"
#include "foundation/queue/OncePerTurn.h"
#include "sources/SourcesTabModel.h"
#include "sources/SourcesTabState.h"

#include <QWidget>

namespace orvane {

class AuthManager;
class CheckoutDetailsSection;
class CheckoutDetailsSectionView;
class CommerceMemorySection;
class ConnectedSourcesList;
class EngineClient;
class GmailAccountsSection;
class LinkWalletSection;
class OVLabel;
class OldRecordsNotice;
class OldRecordsNoticeView;
class SettingsCard;
class SettingsPageScaffold;
class SourceSettingsStore;

// The "Sources" settings page: the old-records notice, the banner when the service cannot be reached, the connected
// sources, a note on browser context, then the commerce memory, checkout details and shopping agent sections. Keeps its
// status fresh while it is on screen.
class SourcesTab : public QWidget {
    Q_OBJECT
public:
    SourcesTab(EngineClient& engine, AuthManager& auth, SourceSettingsStore& switches, QWidget* parent = nullptr);
    SourcesTab(EngineClient& engine, AuthManager& auth, SourceSettingsStore& switches,
               const SourcesTabState::Initial& initial, std::function<SourcesTabModel::Deps(SourcesTabState&)> deps,
               QWidget* parent = nullptr);

    SourcesTabState& state() const { return *m_state; }
    SourcesTabModel& model() const { return *m_model; }
    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    OldRecordsNotice& oldRecordsNotice() const { return *m_oldRecords; }
    OldRecordsNoticeView* oldRecordsView() const { return m_oldRecordsView; }
    QWidget* banner() const { return m_banner; }
    OVLabel* bannerLabel() const { return m_bannerLabel; }
    SettingsCard* connectedSourcesCard() const { return m_connectedCard; }
    ConnectedSourcesList* connectedSources() const { return m_connected; }
    OVLabel* note() const { return m_note; }
    // Where the later sections go; each stays hidden until its section is put in.
    QWidget* commerceMemorySlot() const { return m_commerceMemorySlot; }
    QWidget* checkoutDetailsSlot() const { return m_checkoutDetailsSlot; }
    QWidget* shoppingAgentSlot() const { return m_shoppingAgentSlot; }
    // The Gmail block in the connected sources' Gmail slot.
    GmailAccountsSection* gmailAccounts() const { return m_gmailAccounts; }
    CheckoutDetailsSection& checkoutDetails() const { return *m_checkoutDetails; }
    CheckoutDetailsSectionView* checkoutDetailsView() const { return m_checkoutDetailsView; }
    // The "Commerce memory" card's sections.
    LinkWalletSection* linkWalletSection() const { return m_linkWallet; }
    CommerceMemorySection* commerceMemorySection() const { return m_commerceMemory; }

    // The edition whose sources the cards draw; the build's own unless set.
    void setProduct(OrvaneProduct product);

    static constexpr const char* kBannerSymbol = "wifi.exclamationmark";

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // Scrolls the page to the shopping agent's set-up and focuses it; false when the account has none.
    bool revealShoppingAgent();

private:
    QWidget* makeSlot(const char* name);
    void addGmailAccounts(AuthManager& auth);
    void addCheckoutDetails(EngineClient& engine);
    void buildCommerceMemory();
    void refresh();

    SourcesTabState* m_state = nullptr;
    SourcesTabModel* m_model = nullptr;
    OldRecordsNotice* m_oldRecords = nullptr;
    SettingsPageScaffold* m_scaffold = nullptr;
    OldRecordsNoticeView* m_oldRecordsView = nullptr;
    QWidget* m_banner = nullptr;
    OVLabel* m_bannerLabel = nullptr;
    SettingsCard* m_connectedCard = nullptr;
    ConnectedSourcesList* m_connected = nullptr;
    OVLabel* m_note = nullptr;
    QWidget* m_commerceMemorySlot = nullptr;
    QWidget* m_checkoutDetailsSlot = nullptr;
    QWidget* m_shoppingAgentSlot = nullptr;
    GmailAccountsSection* m_gmailAccounts = nullptr;
    CheckoutDetailsSection* m_checkoutDetails = nullptr;
    CheckoutDetailsSectionView* m_checkoutDetailsView = nullptr;
    LinkWalletSection* m_linkWallet = nullptr;
    CommerceMemorySection* m_commerceMemory = nullptr;
    OncePerTurn m_redraw;
};

} // namespace orvane
