/*
 * Assembles the People page by stacking its sections in a scaffold, all working over the same
 * engine client. The last three sections each sit in a slot made by addSlot(), which is created
 * hidden and shown once its section is inside.
 */
#include "settings/SettingsPeoplePage.h"

#include "settings/ConnectionsSection.h"
#include "settings/HiddenPeopleSection.h"
#include "settings/MergesSection.h"
#include "settings/SettingsPageScaffold.h"
#include "settings/SuggestionTextsSection.h"
#include "settings/YourCardSection.h"

#include <QVBoxLayout>

namespace orvane {

SettingsPeoplePage::SettingsPeoplePage(EngineClient& engine, QWidget* parent)
    : SettingsPeoplePage(engine, new YourCardSection(engine), parent)
{
}

// The given section becomes part of this page: adding it to the scaffold's layout gives it a
// parent that owns it.
SettingsPeoplePage::SettingsPeoplePage(EngineClient& engine, YourCardSection* yourCard, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_yourCard(yourCard)
{
    setObjectName(QStringLiteral("orvane.settings.people"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new SettingsPageScaffold(QStringLiteral("People"), this);
    layout->addWidget(m_scaffold);

    // Each block goes in just before the scaffold's closing stretch, so the order of these calls
    // is the order on the page.
    m_scaffold->addContent(m_yourCard);
    m_suggestionTexts = new SuggestionTextsSection(engine);
    m_scaffold->addContent(m_suggestionTexts);
    m_merges = addSlot(QStringLiteral("mergesSlot"));
    m_mergesSection = new MergesSection(engine);
    m_merges->layout()->addWidget(m_mergesSection);
    // addSlot() returns the slot hidden, so without this call the section inside it would not
    // appear.
    m_merges->setVisible(true);
    m_hiddenPeople = addSlot(QStringLiteral("hiddenPeopleSlot"));
    m_hiddenPeopleSection = new HiddenPeopleSection(engine);
    m_hiddenPeople->layout()->addWidget(m_hiddenPeopleSection);
    m_hiddenPeople->setVisible(true);
    m_connections = addSlot(QStringLiteral("connectionsSlot"));
    m_connectionsSection = new ConnectionsSection(engine);
    m_connections->layout()->addWidget(m_connectionsSection);
    m_connections->setVisible(true);
}

QWidget* SettingsPeoplePage::addSlot(const QString& name)
{
    auto* slot = new QWidget;
    slot->setObjectName(name);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    // An explicitly hidden widget takes no room in the layout, and stays hidden when its parent is
    // shown.
    slot->hide();
    m_scaffold->addContent(slot);
    return slot;
}

} // namespace orvane
