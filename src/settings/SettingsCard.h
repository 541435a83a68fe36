#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace orvane {

class MonoSectionLabel;
class OVCard;

// An optional section label over a rounded card whose rows sit 14 in from the sides, 4 from the
// top and bottom, with no space between them.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(const std::optional<QString>& label, QWidget* parent = nullptr);

    // Absent for a card without a label.
    MonoSectionLabel* label() const { return m_label; }
    OVCard* card() const { return m_card; }
    void addContent(QWidget* content);

private:
    MonoSectionLabel* m_label = nullptr;
    OVCard* m_card = nullptr;
    QVBoxLayout* m_body = nullptr;
};

} // namespace orvane
