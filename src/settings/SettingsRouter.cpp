#include "settings/SettingsRouter.h"

#include <QCoreApplication>

namespace orvane {

SettingsRouter::SettingsRouter(QObject* parent)
    : QObject(parent)
{
}

SettingsRouter& SettingsRouter::shared()
{
    static SettingsRouter* const router = new SettingsRouter(QCoreApplication::instance());
    return *router;
}

void SettingsRouter::setPage(SettingsPage page)
{
    if (m_page == page)
        return;
    m_page = page;
    emit changed();
}

} // namespace orvane
