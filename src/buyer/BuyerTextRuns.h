#pragma once

#include "uikit/OVFonts.h"
#include "uikit/OVPalette.h"

#include <QList>
#include <QString>
#include <QWidget>

class QTextLayout;

namespace orvane {

class OVParagraph;

// A wrapping paragraph that a box layout may make as tall as its width needs (a fixed height would hold it to the
// height of its unwrapped text); `maxLines` 0 for no limit.
OVParagraph* buyerParagraph(const QString& text, const QFont& font, const OVColor& color, qreal extraLineSpacing = 0,
                            int maxLines = 0);

// A stretch of text in one font and colour.
struct BuyerTextRun {
    QString text;
    FontSpec font;
    OVColor color;

    bool operator==(const BuyerTextRun&) const = default;
};

// Runs of text painted as one text, always plain. Wrapping, it is as tall as its lines need at its width, with
// extra space between lines; on one line, what does not fit is cut at its end with an ellipsis.
class BuyerRunsText : public QWidget {
    Q_OBJECT
public:
    enum class Mode { wrap, oneLine };

    BuyerRunsText(const QList<BuyerTextRun>& runs, Mode mode, qreal extraLineSpacing = 0, QWidget* parent = nullptr);

    const QList<BuyerTextRun>& runs() const { return m_runs; }
    void setRuns(const QList<BuyerTextRun>& runs);
    // The runs' texts joined, as they read.
    QString text() const;
    // The ascent of the first line, for aligning neighbours on its baseline.
    qreal firstAscent() const;

    bool hasHeightForWidth() const override { return m_mode == Mode::wrap; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal layOut(QTextLayout& layout, qreal width) const;
    qreal lineHeight() const;

    QList<BuyerTextRun> m_runs;
    Mode m_mode;
    qreal m_extraLineSpacing;
};

} // namespace orvane
