#pragma once

#include "uikit/OVParagraph.h"

#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace orvane::testing {

// The texts a view shows as the last turn of the event loop left it: its shown labels, then its shown paragraphs.
inline QStringList shownTexts(const QWidget& view)
{
    QStringList texts;
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->isVisible())
            texts << label->text();
    for (OVParagraph* paragraph : view.findChildren<OVParagraph*>())
        if (paragraph->isVisible())
            texts << paragraph->text();
    return texts;
}

} // namespace orvane::testing
