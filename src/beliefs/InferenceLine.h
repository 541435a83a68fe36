#pragma once

#include <QString>
#include <QWidget>

namespace orvane {

class Chip;
class OVLabel;

// The "Inferred" mark and an inference, sharing the first text baseline, 6 apart; the text wraps.
class InferenceLine : public QWidget {
    Q_OBJECT
public:
    explicit InferenceLine(const QString& text, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    OVLabel* textLabel() const { return m_label; }

private:
    Chip* m_chip = nullptr;
    OVLabel* m_label = nullptr;
};

} // namespace orvane
