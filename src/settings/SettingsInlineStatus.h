#pragma once

#include "uikit/OVPalette.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace orvane {

class OVLabel;

// What an outcome line looks like: a warning triangle and primary text for an error, a green check
// and secondary text otherwise.
struct InlineStatusLook {
    QString symbol;
    OVColor symbolColor;
    OVColor textColor;
};

InlineStatusLook inlineStatusLook(bool isError);

// A one-line success or error notice inside a card; the message is shown as plain text.
class SettingsInlineStatus : public QWidget {
    Q_OBJECT
public:
    SettingsInlineStatus(const QString& message, bool isError, QWidget* parent = nullptr);

    const InlineStatusLook& look() const { return m_look; }
    OVLabel* messageLabel() const { return m_message; }
    QLabel* symbolLabel() const { return m_symbol; }

private:
    void refreshSymbol();

    InlineStatusLook m_look;
    QLabel* m_symbol = nullptr;
    OVLabel* m_message = nullptr;
};

} // namespace orvane
