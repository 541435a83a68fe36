/*
 * Keeps the current settings page and signals when it changes.
 */
#include "settings/SettingsRouter.h"

namespace orvane {

SettingsRouter& SettingsRouter::shared()
{
    // Never deleted, so code running during exit can still use it.
    static SettingsRouter* router = new SettingsRouter;
    return *router;
}

SettingsRouter::SettingsRouter(QObject* parent)
    : QObject(parent)
{
}

void SettingsRouter::setPage(SettingsPage page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit changed();
}

} // namespace orvane
