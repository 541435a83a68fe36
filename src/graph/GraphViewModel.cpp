#include "graph/GraphViewModel.h"

namespace orvane {

namespace {

// Holds the refresh time until the graph view's own model takes this place; it never reads relationships.
class IdleGraphViewModel final : public GraphViewModel {
public:
    std::optional<qint64> successfulRelationshipsRequest() const override { return std::nullopt; }
    std::optional<QDateTime> lastRefreshRequestedAt() const override { return m_lastRefresh; }
    void refresh(const QDateTime& now) override { m_lastRefresh = now; }

private:
    std::optional<QDateTime> m_lastRefresh;
};

} // namespace

GraphViewModel& GraphViewModel::shared()
{
    static IdleGraphViewModel model;
    return model;
}

} // namespace orvane
