/*
 * Keeps one process-wide pointer to the latest AppActions made; the destructor clears it only
 * while it still points there.
 */
#include "actions/AppActions.h"

namespace orvane {

namespace {
AppActions* g_sharedActions = nullptr;
} // namespace

AppActions::AppActions(QObject* parent)
    : QObject(parent)
{
    g_sharedActions = this;
}

AppActions::~AppActions()
{
    if (g_sharedActions == this)
        g_sharedActions = nullptr;
}

AppActions* AppActions::shared()
{
    return g_sharedActions;
}

} // namespace orvane
