#pragma once

#include "canvas/panel/PanelContent.h"

#include <QWidget>

namespace orvane {

// What feeds the graph, under "Your world": the sources with their live dots, the readiness line and how many
// messages the service remembers. Read-only.
class SourcesSummary : public QWidget {
    Q_OBJECT
public:
    explicit SourcesSummary(QWidget* parent = nullptr);

    // Rebuilds only when the content changed.
    void setContent(const SourcesSummaryContent& content);
    const SourcesSummaryContent& content() const { return m_content; }

private:
    void rebuild();

    SourcesSummaryContent m_content;
    bool m_built = false;
};

} // namespace orvane
