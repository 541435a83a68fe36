#pragma once

#include <QObject>

#include <memory>

namespace orvane {

// What the desktop says about the user being away. An unknown value reads as idle 0 s,
// not locked, awake.
class IdleSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual double secondsSinceLastInput() = 0;
    virtual bool screenLocked() = 0;
    virtual bool displayAsleep() = 0;

    // org.freedesktop.ScreenSaver on the session bus when it answers.
    static std::shared_ptr<IdleSignals> live();

signals:
    // The screens went to sleep or the screen was locked.
    void screensSleptOrLocked();
};

} // namespace orvane
