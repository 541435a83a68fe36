#pragma once

#include <QObject>
#include <QString>

namespace orvane {

// The buyer window's model, on the GUI thread. So far only the chat input that quotes write into.
class BuyerSurfaceModel : public QObject {
    Q_OBJECT
public:
    explicit BuyerSurfaceModel(QObject* parent = nullptr);

    const QString& input() const { return m_input; }
    void setInput(const QString& input);
    bool chatOpen() const { return m_chatOpen; }
    void setChatOpen(bool open);
    // Raised by one each time the chat input should take the keyboard focus.
    int focusRequest() const { return m_focusRequest; }
    void setFocusRequest(int request);

    // Puts “text” into the chat input, opens the chat and asks for the focus there; a blank text does nothing.
    void quote(const QString& text);

signals:
    void changed();

private:
    QString m_input;
    bool m_chatOpen = false;
    int m_focusRequest = 0;
};

} // namespace orvane
