#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace orvane {

class SettingsInlineStatus;
class SettingsStatus;

// The place of a card's outcome line: a SettingsInlineStatus with the status's text while it has one,
// nothing (and no height) otherwise. Follows the status as it changes.
class SettingsStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit SettingsStatusLine(const SettingsStatus& status, QWidget* parent = nullptr);

    // None while there is no line.
    SettingsInlineStatus* inlineStatus() const { return m_line; }

private:
    void refresh();

    QPointer<const SettingsStatus> m_status;
    QVBoxLayout* m_layout = nullptr;
    SettingsInlineStatus* m_line = nullptr;
    std::optional<QString> m_shownText;
    bool m_shownIsError = false;
};

} // namespace orvane
