#pragma once

#include "graph/CanvasLens.h"

#include <QObject>

namespace orvane {

// What the canvas window shows; the shell sets it before showing the window.
class CanvasState : public QObject {
    Q_OBJECT

public:
    enum class Content { canvas, facts, you };

    static CanvasState& shared();

    Content content() const { return m_content; }
    bool purchasesOpen() const { return m_purchasesOpen; }
    CanvasLens lens() const { return m_lens; }
    bool paletteOpen() const { return m_paletteOpen; }

    void setContent(Content content);
    void setPurchasesOpen(bool open);
    void setLens(CanvasLens lens);
    void setPaletteOpen(bool open);

signals:
    void changed();

private:
    Content m_content = Content::canvas;
    bool m_purchasesOpen = false;
    CanvasLens m_lens = CanvasLens::now;
    bool m_paletteOpen = false;
};

} // namespace orvane
