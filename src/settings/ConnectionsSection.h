#pragma once

#include "foundation/queue/OncePerTurn.h"
#include "settings/ConnectionsSectionModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLineEdit;
class QVBoxLayout;

namespace orvane {

class AvatarView;
class Clock;
class ConnectionRemovalDialog;
class EngineClient;
class OVButton;
class OVLabel;
class OVSpinner;
class SettingsCard;
class SettingsStatusLine;
class SymbolButton;

// The People page's "On Nembry" card: the user's connections with other users, a search over them, and
// "Remove" on each, after a confirmation that takes an optional reason. Loads the list each time it
// appears and after every removal.
class ConnectionsSection : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kHelpText =
        "Nembry connects you with other users who share your contacts. Remove anyone you don't want shown here.";
    static constexpr const char* kEmptyText =
        "No connections yet. They appear as your contacts overlap with other Nembry users.";
    static constexpr const char* kSearchPlaceholder = "Search name or identifier";

    explicit ConnectionsSection(EngineClient& engine, QWidget* parent = nullptr);
    // `clock` dates the rows; the live clock when none.
    ConnectionsSection(ConnectionsSectionModel::Deps deps, std::shared_ptr<Clock> clock, QWidget* parent = nullptr);

    ConnectionsSectionModel& model() const { return *m_model; }
    SettingsCard* card() const { return m_card; }
    QWidget* searchBar() const { return m_searchBar; }
    QLineEdit* searchField() const { return m_searchField; }
    SymbolButton* clearButton() const { return m_clear; }
    // The confirmation on screen, none while closed.
    ConnectionRemovalDialog* dialog() const;

    // One row as it shows.
    struct Row {
        QString id;
        AvatarView* avatar = nullptr;
        OVLabel* name = nullptr;
        OVLabel* subtitle = nullptr;
        // "Remove", or null where the spinner shows.
        OVButton* remove = nullptr;
        OVSpinner* spinner = nullptr;
    };
    // What is on screen after the last refresh; absent pieces are null or empty.
    struct Shown {
        // "Loading…", the no-match line or the empty text, in place of rows.
        QWidget* line = nullptr;
        QList<Row> rows;
        SettingsStatusLine* status = nullptr;
    };
    const Shown& shown() const { return m_shown; }
    // Redraws now rather than in the next turn.
    void refreshNow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildSearchBar();
    void rebuild();
    Row addRow(const CrossTenantConnection& connection, bool first);
    void syncDialog();

    std::shared_ptr<Clock> m_clock;
    ConnectionsSectionModel* m_model;
    SettingsCard* m_card = nullptr;
    QWidget* m_searchBar = nullptr;
    QLineEdit* m_searchField = nullptr;
    SymbolButton* m_clear = nullptr;
    QVBoxLayout* m_list = nullptr;
    Shown m_shown;
    OncePerTurn m_refresh;
    QPointer<ConnectionRemovalDialog> m_dialog;
};

} // namespace orvane
