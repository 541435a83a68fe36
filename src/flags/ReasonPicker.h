#pragma once

#include "flags/MarkWrongRow.h"
#include "uikit/OVFonts.h"
#include "uikit/OVPalette.h"

#include <QAbstractButton>
#include <QFont>
#include <QLayout>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvane {

class FlagNoteField;

// Everything a reason chip looks like in one state.
struct ReasonChipLook {
    FontSpec font;
    OVColor textColor;
    qreal minimumScale = 1; // the text shrinks down to this share of its size before it is elided
    qreal paddingH = 0;
    qreal paddingV = 0;
    qreal radius = 0;
    OVColor fill;
    OVColor outline; // 1 wide
};

// A reason chip: medium 11 on a rounded rectangle that fills its grid cell; selected outweighs pressed.
ReasonChipLook reasonChipLook(bool selected, bool pressed);

// The text as a chip of `width` draws it: the look's font, shrunk as far as the minimum scale allows to fit,
// then elided on one line.
struct FittedChipText {
    QFont font;
    QString text;
};
FittedChipText fitChipText(const ReasonChipLook& look, const QString& text, qreal width);

// One reason in the grid; the whole rectangle takes clicks.
class ReasonChip : public QAbstractButton {
    Q_OBJECT
public:
    ReasonChip(const QString& title, bool selected, QWidget* parent = nullptr);

    bool selected() const { return m_selected; }
    ReasonChipLook currentLook() const { return reasonChipLook(m_selected, isDown()); }
    // The text as drawn at the current width.
    FittedChipText fitted() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
};

// Columns of at least 96 with 6 between them, as many as fit: max(1, ⌊(W + 6) / 102⌋).
int adaptiveColumnCount(qreal width);
qreal adaptiveColumnWidth(qreal width);

// Lays its items out row by row in adaptive columns, each item as wide as its cell, rows 6 apart.
class AdaptiveGridLayout : public QLayout {
public:
    explicit AdaptiveGridLayout(QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(m_items.size()); }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` when `apply`; the height they take.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
};

// The reason grid of the tier and summary checks: one chip per ordinary reason in list order, then the
// catch-all chip ("Type your own…" when a note limit is known, which opens the note field; else the catch-all
// reason's label). Reasons are their enumerations' integer values; make() takes the enumerations themselves.
// The owner holds whether the note field is open: `onTypingChange` asks it, `setTyping` tells the grid.
class ReasonPicker : public QWidget {
    Q_OBJECT
public:
    using Labels = std::function<QString(int)>;
    using OnPick = std::function<void(int reason, const std::optional<QString>& note)>;

    static constexpr const char* kTypeYourOwn = "Type your own\u2026";
    static constexpr const char* kNotePrompt = "What's wrong? Say it in your own words";
    static constexpr const char* kNoteCancel = "Back";

    ReasonPicker(const QList<int>& reasons, int other, Labels label, std::optional<int> selected,
                 std::optional<qint64> noteLimit, bool typing, OnPick onPick, std::function<void(bool)> onTypingChange,
                 QWidget* parent = nullptr);

    template <class R>
    static ReasonPicker* make(const QList<R>& reasons, R other, std::function<QString(R)> label,
                              std::optional<R> selected, std::optional<qint64> noteLimit, bool typing,
                              std::function<void(R, const std::optional<QString>&)> onPick,
                              std::function<void(bool)> onTypingChange, QWidget* parent = nullptr)
    {
        return new ReasonPicker(
            reasonValues(reasons), reasonValue(other),
            [label = std::move(label)](int value) { return label(static_cast<R>(value)); },
            selected ? std::optional(reasonValue(*selected)) : std::nullopt, noteLimit, typing,
            [onPick = std::move(onPick)](int value, const std::optional<QString>& note) {
                onPick(static_cast<R>(value), note);
            },
            std::move(onTypingChange), parent);
    }

    // Rebuilds the chips only when something they show changed; an open note field keeps its text.
    void setState(const QList<int>& reasons, std::optional<int> selected, std::optional<qint64> noteLimit);
    void setTyping(bool typing);
    bool typing() const { return m_typing; }

    // The chips as shown, in order; empty while the note field is up.
    QList<ReasonChip*> chips() const { return m_noteField ? QList<ReasonChip*>() : m_chips; }
    // Null unless typing with a note limit.
    FlagNoteField* noteField() const { return m_noteField; }

private:
    void sync();
    void rebuildChips();

    QList<int> m_reasons;
    int m_other;
    Labels m_label;
    std::optional<int> m_selected;
    std::optional<qint64> m_noteLimit;
    bool m_typing;
    OnPick m_onPick;
    std::function<void(bool)> m_onTypingChange;

    QWidget* m_grid = nullptr;
    AdaptiveGridLayout* m_gridLayout = nullptr;
    QList<ReasonChip*> m_chips;
    FlagNoteField* m_noteField = nullptr;
};

} // namespace orvane
