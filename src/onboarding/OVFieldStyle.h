#pragma once

#include <QFont>
#include <QString>

class QLineEdit;

namespace orvane {

enum class Appearance;

// The setup wizard's text fields: a plain field inset 12 at the sides and 10 above and below, on a
// rounded field-coloured surface with a hairline outline, in primary text. `mono` sets codes in
// GeistMono; otherwise the text has the body font of the step subtitles.
struct OVFieldStyle {
    bool mono = false;

    QFont font() const;
    // The field's look in `appearance`, as a style sheet.
    static QString styleSheet(Appearance appearance);
    // Gives `field` the look and keeps it in step with the appearance.
    void apply(QLineEdit* field) const;
};

} // namespace orvane
