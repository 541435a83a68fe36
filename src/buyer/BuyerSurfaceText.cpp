// The buyer model's chat texts: quotes into the input, activity lines, count sentences and note lines.
#include "buyer/BuyerSurfaceModel.h"

#include "foundation/text/UnicodeText.h"
#include "foundation/time/AppTimeZone.h"

#include <algorithm>

namespace orvane {

void BuyerSurfaceModel::quote(const QString& text)
{
    // Text of nothing but white space stops here, leaving the input, the chat and the focus
    // untouched.
    const QString quoted = trimmed(text);
    if (quoted.isEmpty())
        return;
    // The quote is added to what the user already typed. Input "red" and text " blue " give "red
    // “blue” ", and the closing space means a second quote adds no other space before it.
    QString input = m_input;
    if (!input.isEmpty() && !input.endsWith(u' '))
        input += u' ';
    input += u'“' + quoted + QStringLiteral("” ");
    Step step(this);
    setInput(input);
    setChatOpen(true);
    // A counter and not a flag, so quoting again while the chat is already open still gives a new
    // value to react to.
    setFocusRequest(m_focusRequest + 1);
}

void BuyerSurfaceModel::appendLog(const QString& text, const QDateTime& at)
{
    // An empty text adds no line to the chat.
    if (text.isEmpty())
        return;
    appendChat(ChatMessage::make(ChatMessage::Role::log, text, {}, {}, timeText(at)));
}

QString BuyerSurfaceModel::timeText(const QDateTime& date)
{
    // "ap" gives the fixed locale's "AM"/"PM"; lower-cased after, with no space before it.
    return dateFormatter(QStringLiteral("h:mmap"), true)->string(date).toLower();
}

QString BuyerSurfaceModel::countSentence(int count)
{
    static const QStringList words{QStringLiteral("Two"),  QStringLiteral("Three"), QStringLiteral("Four"),
                                   QStringLiteral("Five"), QStringLiteral("Six"),   QStringLiteral("Seven"),
                                   QStringLiteral("Eight")};
    if (count < 2)
        return QStringLiteral("One fits.");
    // The words start at "Two", so the index is the count less two: 2 reads the first entry and 8
    // the last. From 9 on the digits are used, as in "9 that fit."
    const QString amount = count <= 8 ? words.at(count - 2) : QString::number(count);
    return amount + QStringLiteral(" that fit.");
}

QString BuyerSurfaceModel::showingText(int count)
{
    if (count == 1)
        return QStringLiteral("Showing 1 pick");
    return QStringLiteral("Showing ") + QString::number(count) + QStringLiteral(" picks");
}

std::optional<BuyerSurfaceModel::ChatMessage> BuyerSurfaceModel::noteLine(const std::optional<BuyerSearchNote>& note)
{
    return noteLine(note, QString());
}

std::optional<BuyerSurfaceModel::ChatMessage> BuyerSurfaceModel::noteLine(const std::optional<BuyerSearchNote>& note,
                                                                          const QString& change)
{
    if (!note)
        return std::nullopt;
    // A note without steps gets an empty list, and without a note there is no line at all.
    return ChatMessage::make(ChatMessage::Role::agent, note->text, change, note->steps.value_or(QStringList{}));
}

QStringList BuyerSurfaceModel::optionLabels(const QList<CommerceIntentPicksOption>& options)
{
    QStringList labels;
    for (const CommerceIntentPicksOption& option : options)
        labels.append(option.label);
    return labels;
}

bool BuyerSurfaceModel::questionAsked() const
{
    if (!m_question)
        return false;
    // The question is found by its exact text on an agent line; the same words in a line of
    // another role don't count.
    return std::ranges::any_of(m_chat, [this](const ChatMessage& line) {
        return line.role == ChatMessage::Role::agent && line.text == m_question->text;
    });
}

} // namespace orvane
