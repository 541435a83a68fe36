#pragma once

#include <QString>
#include <QStringList>

namespace orvane {

// The words of `text`: the runs of characters between white space and line breaks (as isWhiteSpace tells them),
// never empty, in order.
QStringList wordsOf(const QString& text);

} // namespace orvane
