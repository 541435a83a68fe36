#pragma once

#include "AgentScenario.h"

#include <QByteArray>
#include <QObject>

#include <functional>

namespace orvane {

// Writes all bytes to a descriptor, unbuffered, retrying short writes. False when the reader is gone.
bool writeAllTo(int fd, const QByteArray& bytes);
void writeStdout(const QByteArray& bytes);
void writeStderr(const QByteArray& bytes);
// One JSON object as one line on standard output.
void printJsonLine(const QJsonObject& object);

// Ends the process by `signal` with its default action (no core file), as a real crash would.
[[noreturn]] void endBySignal(int signal);

// Plays output steps in order on the event loop; pauses never block it.
class OutputScriptRunner : public QObject {
    Q_OBJECT
public:
    explicit OutputScriptRunner(QList<OutputStep> steps, QObject* parent = nullptr);
    void start(std::function<void()> done);

private:
    void next();

    QList<OutputStep> m_steps;
    qsizetype m_index = 0;
    std::function<void()> m_done;
};

} // namespace orvane
