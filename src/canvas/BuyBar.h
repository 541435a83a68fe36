#pragma once

#include "canvas/CanvasSlots.h"

#include <QWidget>

class QLineEdit;

namespace orvane {

class KbdChip;
class OVButton;

// The capsule in the toolbar where the user types what to buy. Its text and whether it is being edited
// live in the canvas state through the inputs' bindings; every change of the focus request takes the focus.
class BuyBar : public QWidget {
    Q_OBJECT

public:
    explicit BuyBar(BuyBarInputs inputs, QWidget* parent = nullptr);

    const BuyBarInputs& inputs() const { return m_inputs; }
    // Each render of the window hands the inputs again; a new focus request focuses the field.
    void setInputs(BuyBarInputs inputs);

    // The trimmed text to onSubmit, then the field emptied and unfocused; a blank text does nothing.
    void submit();

    QLineEdit* field() const { return m_field; }
    // The trailing item: the shortcut chip while the trimmed text is empty, else the "Search" button.
    KbdChip* chip() const { return m_chip; }
    OVButton* searchButton() const { return m_search; }
    bool focused() const { return m_focused; }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setFocused(bool focused);
    void clearAndUnfocus();
    void showTrailing();

    BuyBarInputs m_inputs;
    QLineEdit* m_field = nullptr;
    KbdChip* m_chip = nullptr;
    OVButton* m_search = nullptr;
    bool m_focused = false;
};

} // namespace orvane
