#include "foundation/queue/GuiTurn.h"

#include "foundation/queue/HandOff.h"

#include <QCoreApplication>

namespace orvane {

void runInLaterGuiTurn(std::function<void()> work)
{
    if (QObject* context = QCoreApplication::instance())
        QMetaObject::invokeMethod(context, handedOff(std::move(work)), Qt::QueuedConnection);
}

void runInLaterGuiTurn(QPointer<QObject> owner, std::function<void()> work)
{
    // The weak guard is read only on the GUI thread.
    runInLaterGuiTurn([guard = std::move(owner), work = std::move(work)] {
        if (guard)
            work();
    });
}

} // namespace orvane
