/*
 * Lays out a sidebar beside a scroll area and keeps both in step with the shared SettingsRouter. A
 * sidebar click only sets the router's page; the router's changed signal comes back to
 * routerChanged, which marks the selected row and, if the view is visible, swaps the page. While
 * the view is hidden the swap waits for showEvent, which also refreshes the account state. Pages
 * come from the factory given to the constructor, or from makeLivePage when that factory is empty.
 */
#include "settings/SettingsView.h"

#include "account/AuthManager.h"
#include "actions/AppActions.h"
#include "engine/EngineClient.h"
#include "settings/AboutTab.h"
#include "settings/DeleteAccountSheet.h"
#include "settings/SettingsAccountFooter.h"
#include "settings/SettingsBehaviorPage.h"
#include "settings/SettingsPageScaffold.h"
#include "settings/SettingsPeoplePage.h"
#include "settings/SettingsPrivacyPage.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsSidebarRow.h"
#include "settings/SettingsSignOut.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTab.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/KitScrollBars.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

namespace {

// The sidebar column: the window background with a 1-pixel rule on its trailing edge.
class SidebarColumn final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), OVPalette::paper().color());
        p.fillRect(QRect(width() - 1, 0, 1, height()), OVPalette::rule().color());
    }
};

} // namespace

// Passes an empty factory, which the main constructor replaces with one that calls makeLivePage.
SettingsView::SettingsView(EngineClient& engine, AppActions* appDelegate, QWidget* parent)
    : SettingsView(engine, appDelegate, AuthManager::shared(), {}, parent)
{
}

SettingsView::SettingsView(EngineClient& engine, AppActions* appDelegate, AuthManager& auth, PageFactory makePage,
                           QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_appDelegate(appDelegate)
    , m_auth(auth)
    , m_router(SettingsRouter::shared())
    , m_makePage(std::move(makePage))
{
    if (!m_makePage) {
        // m_appDelegate is read when a page is made, not here, so an AppActions destroyed in the
        // meantime reaches the page as null.
        m_makePage = [this](SettingsPage page) { return makeLivePage(page, m_engine, m_appDelegate.data(), m_auth); };
    }
    setObjectName(QStringLiteral("orvane.settingsView"));
    setFixedSize(OVMetrics::settingsWindowSize);

    auto* layout = bareLayout(new QHBoxLayout(this), 0);
    layout->addWidget(makeSidebar());

    m_pageArea = new QScrollArea(this);
    styleScrollBars(m_pageArea);
    m_pageArea->setFrameShape(QFrame::NoFrame);
    m_pageArea->setWidgetResizable(true);
    m_pageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The view paints the window background under the page.
    m_pageArea->setAutoFillBackground(false);
    // The viewport is a widget of its own with its own fill flag, so clearing the flag on the
    // scroll area does not cover it.
    m_pageArea->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_pageArea, 1);

    connect(&m_router, &SettingsRouter::changed, this, &SettingsView::routerChanged);
    // Both paint handlers here read their colours from OVPalette on each paint, so a repaint is
    // enough to take on a new appearance.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

AppActions* SettingsView::appDelegate() const
{
    return m_appDelegate.data();
}

QWidget* SettingsView::makeSidebar()
{
    auto* sidebar = new SidebarColumn(this);
    sidebar->setFixedWidth(OVMetrics::settingsSidebarWidth);
    auto* column = bareLayout(new QVBoxLayout(sidebar), 0);

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(10, 12, 10, 0);
    rows->setSpacing(2);
    // sidebarRow() indexes m_rows by the page's enum value, so SettingsPages::all must list the
    // pages in enum order. Running this a second time would append a second set of rows.
    for (const SettingsPage page : SettingsPages::all) {
        // The click does not select the row itself. Selection returns through routerChanged, so a
        // page change from elsewhere, such as openSettingsWindow, takes the same path.
        auto* row = new SettingsSidebarRow(
            page, page == m_router.page(), [this, page] { m_router.setPage(page); }, sidebar);
        m_rows.append(row);
        rows->addWidget(row);
    }
    column->addLayout(rows);
    column->addStretch(1);

    m_footerSlot = new QWidget(sidebar);
    m_footerSlot->setObjectName(QStringLiteral("orvane.settings.accountFooter"));
    auto* footer = new QVBoxLayout(m_footerSlot);
    footer->setContentsMargins(10, 0, 10, 12);
    footer->setSpacing(0);
    // Made before the footer, which takes a reference to it.
    m_signOut = new SettingsSignOut(m_engine, m_appDelegate.data(), SettingsSignOut::Deps::live(), this, this);
    m_accountFooter = new SettingsAccountFooter(*m_signOut, m_footerSlot);
    footer->addWidget(m_accountFooter);
    column->addWidget(m_footerSlot);
    return sidebar;
}

QWidget* SettingsView::makeLivePage(SettingsPage page, EngineClient& engine, AppActions* appDelegate, AuthManager& auth)
{
    if (page == SettingsPage::people)
        return new SettingsPeoplePage(engine);
    switch (page) {
    case SettingsPage::about:
        return new AboutTab(engine, appDelegate);
    case SettingsPage::privacy: {
        auto* privacy = new SettingsPrivacyPage(engine, appDelegate);
        // The delegate is held in a QPointer, so one destroyed before the sheet is opened is
        // passed on as null. The engine is held by plain reference and must outlive the page.
        privacy->setDeleteSheetPresenter([privacy, &engine, delegate = QPointer<AppActions>(appDelegate)] {
            DeleteAccountSheet::present(engine, delegate.data(), privacy);
        });
        return privacy;
    }
    case SettingsPage::sources:
        return new SourcesTab(engine, auth, SourceSettingsStore::shared());
    case SettingsPage::behavior:
        return new SettingsBehaviorPage(appDelegate, TimeZoneSettingsClient::live(), std::nullopt);
    case SettingsPage::people:
        break;
    }
    return new SettingsPageScaffold(SettingsPages::title(page));
}

void SettingsView::routerChanged()
{
    for (SettingsSidebarRow* row : std::as_const(m_rows))
        row->setSelected(row->page() == m_router.page());
    // A hidden window builds the page when it opens.
    if (isVisible())
        showRoutedPage();
}

void SettingsView::showRoutedPage()
{
    const SettingsPage page = m_router.page();
    // Reopening the window on the page it already shows keeps that page instead of rebuilding it.
    // m_pageContent is a QPointer and turns null if the page was deleted elsewhere, in which case
    // the page is built again.
    if (m_shownPage == page && m_pageContent)
        return;
    m_shownPage = page;

    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(holder);
    // With 24 of padding on each side, a viewport 600 wide leaves 552, which the maximum width
    // below caps at 500; one 520 wide leaves 472.
    row->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The factory must not return null, as the result is used at once. The layout places the page
    // inside the holder, so deleting the holder deletes the page too.
    QWidget* content = m_makePage(page);
    content->setMaximumWidth(kPageMaxWidth);
    column->addWidget(content, 0, Qt::AlignTop);
    column->addStretch(1);
    row->addLayout(column, 1);
    row->addStretch(0);

    // Setting a new widget deletes the old page.
    m_pageArea->setWidget(holder);
    m_pageArea->verticalScrollBar()->setValue(0);
    m_pageContent = content;
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    for (SettingsSidebarRow* row : std::as_const(m_rows))
        row->setSelected(row->page() == m_router.page());
    // Builds a page that was chosen while the window was hidden. The two account calls after it
    // run on each opening, even when the page is kept.
    showRoutedPage();
    m_auth.refreshStatus();
    m_engine.loadAuthState();
}

void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), OVPalette::paper().color());
}

} // namespace orvane
