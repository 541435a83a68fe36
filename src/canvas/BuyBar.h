#pragma once

#include "canvas/CanvasSlots.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace orvane {

class KbdChip;
class OVButton;
class OVLabel;

// The capsule in the toolbar where the user types what to buy. Its text and whether it is being edited
// live in the canvas state through the inputs' bindings; every change of the focus request takes the focus.
class BuyBar : public QWidget {
    Q_OBJECT

public:
    explicit BuyBar(BuyBarInputs inputs, QWidget* parent = nullptr);

    const BuyBarInputs& inputs() const { return m_inputs; }
    // Each render of the window hands the inputs again; a new focus request focuses the field.
    void setInputs(BuyBarInputs inputs);

    // The trimmed text to onSubmit, then the field emptied and unfocused. A text the search would not take (blank, too
    // long, a control character) is not sent: the field keeps it and its focus, and the notice says why.
    void submit();

    QLineEdit* field() const { return m_field; }
    // The trailing item: the shortcut chip while the trimmed text is empty, else the "Search" button.
    KbdChip* chip() const { return m_chip; }
    OVButton* searchButton() const { return m_search; }
    bool focused() const { return m_focused; }
    // The sentence under the bar saying why its text cannot be searched; null until there was one.
    OVLabel* notice() const;
    bool noticeShown() const;

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setFocused(bool focused);
    void clearAndUnfocus();
    void showTrailing();
    // Shows `sentence` under the bar, over whatever lies there; none hides it.
    void showNotice(const std::optional<QString>& sentence);
    void placeNotice();

    BuyBarInputs m_inputs;
    QLineEdit* m_field = nullptr;
    KbdChip* m_chip = nullptr;
    OVButton* m_search = nullptr;
    bool m_focused = false;
    QPointer<OVLabel> m_notice;
};

} // namespace orvane
