#pragma once

#include "uikit/OVFonts.h"
#include "uikit/OVPalette.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

namespace orvane {

// Everything a capsule chip looks like in one state.
struct ChipLook {
    FontSpec font;
    OVColor textColor;
    qreal paddingH = 0;
    qreal paddingV = 0;
    OVColor fill;
    std::optional<OVColor> outline; // 1 wide
};

// A jump chip: darker text, a wash and a stronger outline while the pointer is over it.
ChipLook jumpChipLook(bool hovering);
// The small static label: it has no state.
ChipLook chipLook();
// A person's topic under a summary: regular 10 on a `tile` capsule outlined in `rule`.
ChipLook topicChipLook();

// The capsule size around `text` for a look: the text on one line plus the padding.
QSize chipSizeFor(const ChipLook& look, const QString& text);

// A capsule button that reacts to the pointer; one per jump target. Only the capsule takes clicks.
class JumpChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit JumpChip(const QString& title, QWidget* parent = nullptr);

    bool hovering() const { return m_hovering; }
    ChipLook currentLook() const { return jumpChipLook(m_hovering); }
    // The title as drawn at the current width: one line, elided when it does not fit.
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    bool m_hovering = false;
};

// A small capsule label with no action ("Inferred", a belief's time shape or evidence).
class Chip : public QWidget {
    Q_OBJECT
public:
    explicit Chip(const QString& text, QWidget* parent = nullptr);
    Chip(const QString& text, const ChipLook& look, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    const ChipLook& look() const { return m_look; }
    void setText(const QString& text);
    // The baseline of the text, from the chip's top.
    int baseline() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    ChipLook m_look;
};

} // namespace orvane
