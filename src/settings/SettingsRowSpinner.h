#pragma once

#include <QWidget>

namespace orvane {

class OVSpinner;

// The small spinner a row shows in place of its compact button while the button's work runs, in a holder
// as tall as that button, so the row keeps its height.
class SettingsRowSpinner : public QWidget {
    Q_OBJECT
public:
    explicit SettingsRowSpinner(QWidget* parent = nullptr);

    OVSpinner* spinner() const { return m_spinner; }

private:
    OVSpinner* m_spinner = nullptr;
};

} // namespace orvane
