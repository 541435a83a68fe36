#include "buyer/BuyerSurfaceModel.h"

#include "foundation/text/UnicodeText.h"

namespace orvane {

BuyerSurfaceModel::BuyerSurfaceModel(QObject* parent)
    : QObject(parent)
{
}

void BuyerSurfaceModel::setInput(const QString& input)
{
    if (input == m_input)
        return;
    m_input = input;
    emit changed();
}

void BuyerSurfaceModel::setChatOpen(bool open)
{
    if (open == m_chatOpen)
        return;
    m_chatOpen = open;
    emit changed();
}

void BuyerSurfaceModel::setFocusRequest(int request)
{
    if (request == m_focusRequest)
        return;
    m_focusRequest = request;
    emit changed();
}

void BuyerSurfaceModel::quote(const QString& text)
{
    const QString quoted = trimmed(text);
    if (quoted.isEmpty())
        return;
    QString input = m_input;
    if (!input.isEmpty() && !input.endsWith(u' '))
        input += u' ';
    input += u'“' + quoted + QStringLiteral("” ");
    // One change for the whole quote, so views refresh once.
    QSignalBlocker blocker(this);
    setInput(input);
    setChatOpen(true);
    setFocusRequest(m_focusRequest + 1);
    blocker.unblock();
    emit changed();
}

} // namespace orvane
