#pragma once

#include <QString>
#include <QWidget>

namespace orvane {

class OVLabel;
class OVSpinner;

// A muted one-line row, with a small spinner before the text while something loads.
class SettingsQuietRow : public QWidget {
    Q_OBJECT
public:
    SettingsQuietRow(const QString& text, bool loading, QWidget* parent = nullptr);

    // Absent unless loading.
    OVSpinner* spinner() const { return m_spinner; }
    OVLabel* textLabel() const { return m_text; }

private:
    OVSpinner* m_spinner = nullptr;
    OVLabel* m_text = nullptr;
};

} // namespace orvane
