/*
 * Maps each settings page to its identifier, title and symbol through one table, and maps an
 * identifier back to its page.
 */
#include "settings/SettingsPage.h"

namespace orvane::SettingsPages {

namespace {

struct PageRow {
    SettingsPage page;
    const char* raw;
    const char* title;
    const char* symbol;
};

// Rows must stand in the order of the SettingsPage enumerators, because row() uses the enum value
// as an index. For example, privacy has the value 3 and finds the fourth row.
constexpr PageRow kRows[] = {
    {SettingsPage::behavior, "behavior", "Behavior", "gearshape"},
    {SettingsPage::sources, "sources", "Sources", "link"},
    {SettingsPage::people, "people", "People", "person.2"},
    {SettingsPage::privacy, "privacy", "Privacy", "shield"},
    {SettingsPage::about, "about", "About", "info.circle"},
};

const PageRow& row(SettingsPage page)
{
    return kRows[static_cast<int>(page)];
}

} // namespace

QString rawValue(SettingsPage page)
{
    return QString::fromLatin1(row(page).raw);
}

std::optional<SettingsPage> fromRaw(const QString& raw)
{
    for (const PageRow& r : kRows) {
        // The whole string must match, so "Privacy" or an empty string finds no row.
        if (raw == QLatin1String(r.raw))
            return r.page;
    }
    return std::nullopt;
}

QString title(SettingsPage page)
{
    return QString::fromLatin1(row(page).title);
}

QString symbol(SettingsPage page)
{
    return QString::fromLatin1(row(page).symbol);
}

} // namespace orvane::SettingsPages
