#pragma once

#include <QString>
#include <QWidget>

namespace orvane {

// A keyboard-shortcut chip: `monoSmall` text in `inkMuted`, padded 5 × 2, on `tile` with a `ruleStrong` outline.
class KbdChip : public QWidget {
    Q_OBJECT
public:
    explicit KbdChip(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace orvane
