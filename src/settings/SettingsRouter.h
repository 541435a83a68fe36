#pragma once

#include "settings/SettingsPage.h"

#include <QObject>

namespace orvane {

// Which page the settings window shows. One per process: the window and every caller that opens it
// on a page use the shared router, so a page chosen before the window opens is the one it opens on.
// Callers outside the window set the page, then open the window (openSettingsWindow). GUI thread only.
class SettingsRouter : public QObject {
    Q_OBJECT
public:
    static SettingsRouter& shared();

    explicit SettingsRouter(QObject* parent = nullptr);

    SettingsPage page() const { return m_page; }
    // The only way to select a page; `changed()` follows a real change only.
    void setPage(SettingsPage page);

signals:
    void changed();

private:
    // Not stored: every process starts on Behavior.
    SettingsPage m_page = SettingsPage::behavior;
};

} // namespace orvane
