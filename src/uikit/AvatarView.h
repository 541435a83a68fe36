#pragma once

#include "uikit/OVPalette.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace orvane {

// Up to two initials: the first character (a whole grapheme) of the first two words, split at spaces
// and no-break spaces only, upper-cased; "?" when there are none.
QString avatarInitials(const std::optional<QString>& name);
// max(size × 0.38, 8).
qreal avatarFontSize(qreal size);

// A round initials avatar with an optional 2-wide ring.
class AvatarView : public QWidget {
    Q_OBJECT
public:
    AvatarView(const std::optional<QString>& name, const OVColor& color, qreal size,
               const std::optional<OVColor>& ring = std::nullopt, QWidget* parent = nullptr);

    QString initials() const { return avatarInitials(m_name); }
    const std::optional<QString>& name() const { return m_name; }
    // For a row that shows another person.
    void setName(const std::optional<QString>& name);
    // The initials' font size after shrinking to fit (down to 60 %).
    qreal fittedFontSize() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> m_name;
    OVColor m_color;
    qreal m_size;
    std::optional<OVColor> m_ring;
};

} // namespace orvane
