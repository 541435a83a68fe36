#pragma once

#include "settings/SettingsPage.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace orvane {

class AppActions;
class AuthManager;
class EngineClient;
class SettingsAccountFooter;
class SettingsRouter;
class SettingsSidebarRow;
class SettingsSignOut;

// The settings window's root: the sidebar of the five pages and the selected page, 720 × 560 on the
// window background. The page follows the shared router at once; each change builds the page anew,
// scrolled to its top, and deletes the old one.
//
// A page or section "appears" on a non-spontaneous show event: when its page is created and when the
// window is opened again on that page. Un-minimising (a spontaneous show) reloads nothing.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*(SettingsPage)>;

    static constexpr int kPageMaxWidth = 500;
    static constexpr int kPagePadding = 24;

    // The live view: `AuthManager::shared()` and the pages of the live table.
    SettingsView(EngineClient& engine, AppActions* appDelegate, QWidget* parent = nullptr);
    SettingsView(EngineClient& engine, AppActions* appDelegate, AuthManager& auth, PageFactory makePage,
                 QWidget* parent = nullptr);

    // The page of the live table; a scaffold with its title where the page is not built yet.
    static QWidget* makeLivePage(SettingsPage page, EngineClient& engine, AppActions* appDelegate, AuthManager& auth);

    EngineClient& engine() const { return m_engine; }
    AppActions* appDelegate() const;
    AuthManager& auth() const { return m_auth; }
    // The page on screen, none before the first showing.
    QWidget* pageContent() const { return m_pageContent; }
    QScrollArea* pageArea() const { return m_pageArea; }
    const QList<SettingsSidebarRow*>& sidebarRows() const { return m_rows; }
    SettingsSidebarRow* sidebarRow(SettingsPage page) const { return m_rows.at(static_cast<int>(page)); }
    // Where the account footer goes.
    QWidget* accountFooterSlot() const { return m_footerSlot; }
    SettingsSignOut* signOut() const { return m_signOut; }
    SettingsAccountFooter* accountFooter() const { return m_accountFooter; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeSidebar();
    void routerChanged();
    void showRoutedPage();

    EngineClient& m_engine;
    QPointer<AppActions> m_appDelegate;
    AuthManager& m_auth;
    SettingsRouter& m_router;
    PageFactory m_makePage;
    QList<SettingsSidebarRow*> m_rows;
    QWidget* m_footerSlot = nullptr;
    SettingsSignOut* m_signOut = nullptr;
    SettingsAccountFooter* m_accountFooter = nullptr;
    QScrollArea* m_pageArea = nullptr;
    QPointer<QWidget> m_pageContent;
    std::optional<SettingsPage> m_shownPage;
};

} // namespace orvane
