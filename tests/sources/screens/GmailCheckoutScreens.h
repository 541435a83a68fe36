#pragma once

#include <QString>

// The Gmail block and the "Checkout details" card in their states, light and dark, to `out`. The number of images that
// could not be written.
int saveGmailAndCheckoutScreens(const QString& out);
