#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace orvane {

// Named in-process notifications with a user-info map (NotificationCenter's default centre).
// Observers are tied to a context object and dropped with it. Delivery is synchronous on the
// posting thread, like the default centre; post from the GUI thread.
class NotificationBus : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QVariantMap& userInfo)>;

    // The process-wide default bus.
    static NotificationBus& defaultBus();

    explicit NotificationBus(QObject* parent = nullptr);
    ~NotificationBus() override;

    void post(const QString& name, const QVariantMap& userInfo = {});
    // Returns an id that `removeObserver` takes; the observer also goes when `context` is destroyed.
    quint64 observe(const QString& name, QObject* context, Handler handler);
    void removeObserver(quint64 id);
    void removeObservers(QObject* context);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orvane
