#pragma once

#include <QString>

#include <array>
#include <optional>

namespace orvane {

// The pages of the settings window, in sidebar order.
enum class SettingsPage { behavior, sources, people, privacy, about };

namespace SettingsPages {

inline constexpr std::array<SettingsPage, 5> all{SettingsPage::behavior, SettingsPage::sources, SettingsPage::people,
                                                 SettingsPage::privacy, SettingsPage::about};

// "behavior", "sources", …: a page is identified by it.
QString rawValue(SettingsPage page);
// Exactly the five raw values, case-sensitive; none for anything else.
std::optional<SettingsPage> fromRaw(const QString& raw);
QString title(SettingsPage page);
// The system symbol of its sidebar row.
QString symbol(SettingsPage page);

} // namespace SettingsPages

} // namespace orvane
