#pragma once

#include <QObject>

class QSocketNotifier;

namespace orvane {

// Turns SIGTERM into a Qt signal on the event loop (self-pipe), or ignores SIGTERM altogether.
// One per process.
class TerminationWatcher : public QObject {
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject* parent = nullptr);
    ~TerminationWatcher() override;

    // False when the pipe could not be set up.
    bool watch();
    static void ignoreTermination();

signals:
    void terminationRequested();

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace orvane
