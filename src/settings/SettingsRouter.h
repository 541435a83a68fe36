#pragma once

#include <QObject>

namespace orvane {

// The pages of the Settings window.
enum class SettingsPage { behavior, sources, people, privacy, about };

// Which page the Settings window shows; others set it before opening the window. GUI thread only.
class SettingsRouter : public QObject {
    Q_OBJECT
public:
    explicit SettingsRouter(QObject* parent = nullptr);

    static SettingsRouter& shared();

    SettingsPage page() const { return m_page; }
    void setPage(SettingsPage page);

signals:
    void changed();

private:
    SettingsPage m_page = SettingsPage::behavior;
};

} // namespace orvane
