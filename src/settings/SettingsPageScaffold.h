#pragma once

#include <QWidget>

class QVBoxLayout;

namespace orvane {

class OVLabel;

// The frame of a settings page (and of the facts page): the title over the page's content, 20 apart,
// leading-aligned across the full width.
class SettingsPageScaffold : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPageScaffold(const QString& title, QWidget* parent = nullptr);

    OVLabel* titleLabel() const { return m_title; }
    // Adds one block of the content under the previous one.
    void addContent(QWidget* content);

private:
    QVBoxLayout* m_layout = nullptr;
    OVLabel* m_title = nullptr;
};

} // namespace orvane
