#pragma once

#include <QWidget>

namespace orvane {

class ConnectionsSection;
class EngineClient;
class HiddenPeopleSection;
class MergesSection;
class SettingsPageScaffold;
class SuggestionTextsSection;
class YourCardSection;

// The People page: your card, suggestion texts, then the merges, the people hidden from the graph and
// the connections. Each section loads and changes its own slice of the account over the shared client.
class SettingsPeoplePage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPeoplePage(EngineClient& engine, QWidget* parent = nullptr);
    // With the your-card section given (tests build it over fakes).
    SettingsPeoplePage(EngineClient& engine, YourCardSection* yourCard, QWidget* parent = nullptr);

    EngineClient& engine() const { return m_engine; }
    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    YourCardSection* yourCard() const { return m_yourCard; }
    SuggestionTextsSection* suggestionTexts() const { return m_suggestionTexts; }
    // Where the merges, hidden-people and connections sections go: add the section to the slot's layout
    // and show the slot. Hidden while empty, so they take no room.
    QWidget* mergesSlot() const { return m_merges; }
    MergesSection* merges() const { return m_mergesSection; }
    QWidget* hiddenPeopleSlot() const { return m_hiddenPeople; }
    HiddenPeopleSection* hiddenPeople() const { return m_hiddenPeopleSection; }
    QWidget* connectionsSlot() const { return m_connections; }
    ConnectionsSection* connections() const { return m_connectionsSection; }

private:
    QWidget* addSlot(const QString& name);

    EngineClient& m_engine;
    SettingsPageScaffold* m_scaffold = nullptr;
    YourCardSection* m_yourCard = nullptr;
    SuggestionTextsSection* m_suggestionTexts = nullptr;
    QWidget* m_merges = nullptr;
    MergesSection* m_mergesSection = nullptr;
    QWidget* m_hiddenPeople = nullptr;
    HiddenPeopleSection* m_hiddenPeopleSection = nullptr;
    QWidget* m_connections = nullptr;
    ConnectionsSection* m_connectionsSection = nullptr;
};

} // namespace orvane
