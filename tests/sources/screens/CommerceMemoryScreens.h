#pragma once

#include <QString>

// The "Commerce memory" card in its states and the Spotlight alert, light and dark; the number of images not written.
int saveCommerceMemoryScreens(const QString& outDir);
