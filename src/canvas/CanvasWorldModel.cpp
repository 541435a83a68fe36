#include "canvas/CanvasWorldModel.h"

namespace orvane {

namespace {

// Stands until the canvas's own model takes this place: no set-up known and no account, so nothing polls it.
class IdleCanvasWorldModel final : public CanvasWorldModel {
public:
    std::optional<GraphSetup> graphSetup() const override { return std::nullopt; }
    bool setupReadFailed() const override { return false; }
    bool scoredRingsLoaded() const override { return m_scoredRingsLoaded; }
    void setScoredRingsLoaded(bool loaded) override { m_scoredRingsLoaded = loaded; }
    std::optional<qint64> readyAfterGraphRequest() const override { return std::nullopt; }
    std::optional<QString> currentAccount() const override { return std::nullopt; }
    void refreshGraphSetup(bool, const QDateTime&) override {}

private:
    bool m_scoredRingsLoaded = false;
};

} // namespace

CanvasWorldModel& CanvasWorldModel::shared()
{
    static IdleCanvasWorldModel model;
    return model;
}

} // namespace orvane
