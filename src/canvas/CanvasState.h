#pragma once

#include <QObject>

namespace orvane {

// What the canvas window shows; the shell sets it before showing the window.
class CanvasState : public QObject {
    Q_OBJECT

public:
    enum class Content { canvas, facts, you };
    enum class Lens { now, fading, quiet };

    static CanvasState& shared();

    Content content() const { return m_content; }
    bool purchasesOpen() const { return m_purchasesOpen; }
    Lens lens() const { return m_lens; }
    bool paletteOpen() const { return m_paletteOpen; }

    void setContent(Content content);
    void setPurchasesOpen(bool open);
    void setLens(Lens lens);
    void setPaletteOpen(bool open);

signals:
    void changed();

private:
    Content m_content = Content::canvas;
    bool m_purchasesOpen = false;
    Lens m_lens = Lens::now;
    bool m_paletteOpen = false;
};

} // namespace orvane
