#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace orvane {

class OVLabel;

// The title and an optional detail on the left, the control on the right; 10 above and below.
class OVSettingRow : public QWidget {
    Q_OBJECT
public:
    OVSettingRow(const QString& title, const std::optional<QString>& detail, QWidget* control,
                 QWidget* parent = nullptr);

    OVLabel* titleLabel() const { return m_title; }
    // Absent when the detail is absent or empty.
    OVLabel* detailLabel() const { return m_detail; }
    QWidget* control() const { return m_control; }

    // New texts for a row that is reused; an absent or empty detail takes its line away.
    void setTexts(const QString& title, const std::optional<QString>& detail);

private:
    void setDetail(const std::optional<QString>& detail);

    QVBoxLayout* m_texts = nullptr;
    OVLabel* m_title = nullptr;
    OVLabel* m_detail = nullptr;
    QWidget* m_control = nullptr;
};

} // namespace orvane
