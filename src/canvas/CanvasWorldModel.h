#pragma once

#include "agent/GraphSetup.h"
#include "canvas/SourceDisplayName.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace orvane {

// The relationship canvas's model as the rest of the app sees it: the account's graph set-up and whether the
// scored rings have been loaded after it.
class CanvasWorldModel {
public:
    virtual ~CanvasWorldModel() = default;

    // The latest reply of the graph set-up read.
    virtual std::optional<GraphSetup> graphSetup() const = 0;
    // The latest read of the graph set-up failed.
    virtual bool setupReadFailed() const = 0;
    virtual bool scoredRingsLoaded() const = 0;
    virtual void setScoredRingsLoaded(bool loaded) = 0;
    // The relationships request number recorded when the rings became ready.
    virtual std::optional<qint64> readyAfterGraphRequest() const = 0;
    // The signed-in account; none when signed out.
    virtual std::optional<QString> currentAccount() const = 0;
    // Reads the set-up again unless a read is in flight or the last one is recent enough; returns at once.
    virtual void refreshGraphSetup(bool force, const QDateTime& now) = 0;

    // The rings are ready but their scores have not been loaded yet.
    bool isSettingUp() const
    {
        const auto setup = graphSetup();
        return setup && setup->ringsReady() && !scoredRingsLoaded();
    }
    static QString sourceDisplayName(const QString& source) { return orvane::sourceDisplayName(source); }

    // The application's one model, created on first use on the GUI thread.
    static CanvasWorldModel& shared();
};

} // namespace orvane
