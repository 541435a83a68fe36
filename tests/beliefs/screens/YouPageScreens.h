#pragma once

#include <QString>

namespace orvane {

// Renders the "You" page loading, failed, pending, listed and empty, light and dark, to `outDir`. The number of
// images that could not be written.
int saveYouPageScreens(const QString& outDir);

} // namespace orvane
