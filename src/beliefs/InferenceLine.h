#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace orvane {

class Chip;

// The "Inferred" mark and an inference, sharing the first text baseline, 6 apart; the text wraps.
class InferenceLine : public QWidget {
    Q_OBJECT
public:
    explicit InferenceLine(const QString& text, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLabel* textLabel() const { return m_label; }

private:
    Chip* m_chip = nullptr;
    QLabel* m_label = nullptr;
};

} // namespace orvane
