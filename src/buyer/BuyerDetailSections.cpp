/*
 * Turns one pick's loaded detail into the titled sections of its product page and keeps them in
 * step with the model. The model's signals request a redraw; refresh() asks visibleSections()
 * which sections the detail fills, has makeContent() build their widgets and hands these to a
 * BuyerSectionFrame, which sets them beside or below the title. Each frame sits in a BuyerEntrance
 * kept by section id, so new contents do not replay the entrance. The content builders read the
 * detail's optionals unchecked, so they may only be called for ids that visibleSections() gave for
 * that same detail.
 */
#include "buyer/BuyerDetailSections.h"

#include "buyer/BuyerDateText.h"
#include "buyer/BuyerFact.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerPriceText.h"
#include "buyer/BuyerQuoteTap.h"
#include "buyer/BuyerSurfaceModel.h"
#include "buyer/BuyerTextRuns.h"
#include "foundation/text/UnicodeText.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr qsizetype kOwnersSectionThemes = 3; // fewer stay in the owners column beside the people
constexpr qsizetype kGridThemes = 4;
constexpr qsizetype kOtherColumns = 2;
constexpr int kAboutWidth = 580;
constexpr int kCellWidth = 120;
// Used both for the grid's first column and in roomNeeded(), which would misjudge when to stack if
// the two differed.
constexpr int kFigureLabelWidth = 64;
// Across, what a comparison column and a "Before you buy" item need to read whole: a tag of two short words a line, a
// word like "Wednesday".
constexpr int kColumnRoom = 100;
constexpr int kItemRoom = 96;
constexpr int kItemSpacing = 24;
constexpr int kBesideSpacing = 24;
constexpr int kAboveSpacing = 10;
constexpr int kSectionSpacing = 30;
constexpr qreal kHighlightRadius = 8;
constexpr double kEntranceDelay = 0.2;
const QString kMinus = QStringLiteral("\u2212");
const QString kDash = QStringLiteral("—");
// The cell for this key comes from the row's own price, not from its figures.
const QString kPrice = QStringLiteral("price");

bool isThis(const BuyerAgainstRow& row)
{
    return row.status == u"this";
}

// An id that matches none of the three tests gets the last title, so a new section needs a branch
// here and in makeContent(), which falls through the same way.
QString sectionTitle(const QString& id)
{
    if (id == BuyerSectionID::about)
        return QStringLiteral("About it");
    if (id == BuyerSectionID::owners)
        return QStringLiteral("What owners say");
    if (id == BuyerSectionID::against)
        return QStringLiteral("Against what you had");
    return QStringLiteral("Before you buy");
}

// The theme's mark: its sign on a small tinted chip, one text line high.
class ThemeSignChip : public QWidget {
public:
    explicit ThemeSignChip(const QString& sign)
        : m_sign(sign)
    {
        setFixedSize(16, int(std::ceil(QFontMetricsF(OVFonts::sans(13)).height())));
        setAccessibleName(themeSign(sign));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath chip;
        chip.addRoundedRect(QRectF(rect()), 3, 3);
        p.fillPath(chip, themeSignTint(m_sign).color());
        p.setFont(OVFonts::sans(13, FontWeight::semibold));
        p.setPen(themeSignColor(m_sign).color());
        p.drawText(rect(), Qt::AlignCenter, themeSign(m_sign));
    }

private:
    QString m_sign;
};

QWidget* aboutContent(const QString& about)
{
    auto* holder = new QWidget();
    auto* row = bareLayout(new QHBoxLayout(holder), 0);
    const QFont font = OVFonts::sans(14);
    // The text is escaped whole: markup only adds the extra line spacing a plain label cannot.
    const int lineHeight = int(std::lround(QFontMetricsF(font).lineSpacing())) + 8;
    // The about text is filled in last, so a "%1" or "%2" inside it stays as written. pre-wrap
    // keeps its line breaks, which HTML would otherwise fold into spaces. A line spacing of 16.4
    // makes a line height of 16 + 8 = 24.
    auto* text = new OVLabel(QStringLiteral("<div style=\"line-height:%1px; white-space:pre-wrap\">%2</div>")
                                 .arg(lineHeight)
                                 .arg(about.toHtmlEscaped()),
                             font, OVPalette::buyerSecondary());
    text->setTextFormat(Qt::RichText);
    text->setAccessibleName(about);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setMaximumWidth(kAboutWidth);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // No alignment here: an aligned label would be held to its unwrapped width and one guessed height.
    row->addWidget(text, 1);
    row->addStretch(0);
    return holder;
}

QWidget* themeRow(BuyerSurfaceModel* model, const BuyerOwnerTheme& theme)
{
    auto* row = new QWidget();
    auto* line = bareLayout(new QHBoxLayout(row), 8);
    line->addWidget(new ThemeSignChip(theme.sign), 0, Qt::AlignTop);
    QList<BuyerTextRun> runs{{theme.text, OVFonts::sansSpec(13), OVPalette::ink()}};
    if (const QString share = shareText(theme.share); !share.isEmpty())
        runs.append({share, OVFonts::sansSpec(11), OVPalette::buyerMuted()});
    line->addWidget(new BuyerRunsText(runs, BuyerRunsText::Mode::wrap, 3), 1);
    return new BuyerQuoteTap(row, theme.text, model);
}

// Fills the grid row by row: the theme at index 3 lands in row 3 / 2 = 1, column 3 % 2 = 1. The
// row stretch goes to the first empty row, with three themes (3 + 1) / 2 = 2.
QWidget* ownersContent(BuyerSurfaceModel* model, const QList<BuyerOwnerTheme>& themes)
{
    auto* holder = new QWidget();
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(28);
    grid->setVerticalSpacing(10);
    for (int column = 0; column < 2; ++column) {
        grid->setColumnStretch(column, 1);
        grid->setColumnMinimumWidth(column, 10);
    }
    const QList<BuyerOwnerTheme> shown = themes.mid(0, kGridThemes);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QWidget* tap = themeRow(model, shown[i]);
        // With the width hint ignored, the equal column stretches split the width; otherwise a
        // long theme could take room from its neighbour.
        tap->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid->addWidget(tap, int(i / 2), int(i % 2), Qt::AlignTop);
    }
    // Extra height, when the label column is taller, goes below the rows.
    grid->setRowStretch(int((shown.size() + 1) / 2), 1);
    return holder;
}

// Row 0 holds the tags; each figure then takes two rows, a rule across the table and the figure
// itself, so two keys fill rows 1 to 4. Column 0 is the figure's label, and comparison column c
// sits in grid column c + 1.
QWidget* againstContent(const BuyerAgainstWhatYouHad& against, const BuyerPickDetail& detail)
{
    auto* holder = new QWidget();
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(0);
    grid->setColumnMinimumWidth(0, kFigureLabelWidth);
    const QList<BuyerAgainstRow> columns = comparisonColumns(against);
    const int span = int(columns.size()) + 1;
    // The columns share what the figure labels leave, whatever their texts; a cell never pushes the table wider
    // than its place.
    for (int c = 1; c < span; ++c)
        grid->setColumnStretch(c, 1);

    // The helper is written orvane::tag because the local variable tag already hides it inside its
    // own initializer. Bottom alignment keeps a one-line tag next to the first rule when its
    // neighbour takes two lines.
    for (qsizetype c = 0; c < columns.size(); ++c) {
        // Up to the cell's width, narrower when the table is; on two lines at most, the second cut short.
        auto* tag = new OVParagraph(uppercased(orvane::tag(columns[c])), BuyerMonoLabel::labelFont(10),
                                    OVPalette::buyerMuted(), 0);
        tag->setMaximumLineCount(2);
        // A name cut short reads better than one broken into two made-up words.
        tag->setWholeWords(true);
        auto* cell = new QWidget();
        cell->setMaximumWidth(kCellWidth);
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        bareLayout(new QVBoxLayout(cell), 0)->addWidget(tag);
        cell->layout()->setContentsMargins(0, 0, 0, 8);
        grid->addWidget(cell, 0, int(c) + 1, Qt::AlignBottom);
    }

    int gridRow = 1;
    for (const QString& key : figureKeys(against)) {
        auto* rule = new HairlineDivider(OVPalette::buyerRule());
        rule->setObjectName(key);
        grid->addWidget(rule, gridRow++, 0, 1, span);
        auto* label = new OVLabel(figureLabel(key, detail.figures), OVFonts::sans(13), OVPalette::buyerSecondary());
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(0, 8, 0, 8);
        grid->addWidget(label, gridRow, 0, Qt::AlignLeft | Qt::AlignVCenter);
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QFont font = OVFonts::sans(13, isThis(columns[c]) ? FontWeight::semibold : FontWeight::regular);
            // A figure wider than its column goes on to more lines rather than past the table's edge.
            auto* text = new OVParagraph(comparisonCell(columns[c], key), font, OVPalette::ink(), 0);
            auto* cell = new QWidget();
            cell->setMaximumWidth(kCellWidth);
            cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            bareLayout(new QVBoxLayout(cell), 0)->addWidget(text);
            cell->layout()->setContentsMargins(0, 8, 0, 8);
            grid->addWidget(cell, gridRow, int(c) + 1, Qt::AlignVCenter);
        }
        ++gridRow;
    }
    return holder;
}

QWidget* beforeContent(BuyerSurfaceModel* model, const QList<BuyerBeforeItem>& items)
{
    auto* holder = new QWidget();
    auto* row = bareLayout(new QHBoxLayout(holder), kItemSpacing);
    for (const BuyerBeforeItem& item : items) {
        auto* stack = new QWidget();
        auto* column = bareLayout(new QVBoxLayout(stack), 4);
        // Wraps when the items are narrower than their labels.
        column->addWidget(
            new OVParagraph(uppercased(item.label), BuyerMonoLabel::labelFont(10), OVPalette::buyerMuted(), 0));
        column->addWidget(buyerParagraph(item.value, OVFonts::sans(13), OVPalette::ink(), 3));
        if (item.sub) {
            auto* sub = new OVLabel(*item.sub, OVFonts::sans(11), OVPalette::buyerMuted());
            sub->setTextFormat(Qt::PlainText);
            column->addWidget(sub, 0, Qt::AlignLeft);
        }
        auto* tap = new BuyerQuoteTap(stack, item.value, model);
        tap->setObjectName(item.label);
        // The items share the width equally, whatever their texts.
        tap->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Top alignment keeps the labels level when the items differ in height, for example when
        // one has a sub line.
        row->addWidget(tap, 1, Qt::AlignTop);
    }
    return holder;
}

} // namespace

// The order of the tests is the page order, since refresh() adds the sections as listed.
BuyerVisibleSections visibleSections(const std::optional<BuyerPickDetail>& detail, bool loading, bool pending)
{
    BuyerVisibleSections out;
    if (detail) {
        if (detail->about && !detail->about->isEmpty())
            out.ids << BuyerSectionID::about;
        if (detail->owners && detail->owners->themes && detail->owners->themes->size() >= kOwnersSectionThemes)
            out.ids << BuyerSectionID::owners;
        if (detail->againstWhatYouHad && detail->againstWhatYouHad->rows.size() >= 2)
            out.ids << BuyerSectionID::against;
        if (detail->beforeYouBuy && !beforeYouBuyItems(*detail->beforeYouBuy).isEmpty())
            out.ids << BuyerSectionID::beforeYouBuy;
    }
    // Fetching again while a detail is already there does not bring the line back; a pending
    // detail does, below whatever sections it already fills.
    out.waiting = (loading && !detail) || pending;
    return out;
}

QList<BuyerBeforeItem> beforeYouBuyItems(const BuyerBeforeYouBuy& before)
{
    auto filled = [](const std::optional<QString>& text) { return text && !text->isEmpty(); };
    QList<BuyerBeforeItem> items;
    // The deadline depends on the returns text: without that text it is not shown, and a deadline
    // that is not exactly one day leaves sub empty while the item stays.
    if (filled(before.returns))
        items.append({QStringLiteral("RETURNS"), *before.returns, untilDayText(before.returnsDeadline)});
    if (filled(before.delivery))
        items.append({QStringLiteral("DELIVERY"), *before.delivery, std::nullopt});
    if (filled(before.warranty))
        items.append({QStringLiteral("WARRANTY"), *before.warranty, std::nullopt});
    if (before.inTheBox && !before.inTheBox->isEmpty())
        items.append({QStringLiteral("IN THE BOX"), before.inTheBox->join(QStringLiteral(", ")) + u'.', std::nullopt});
    return items;
}

// Rows A, this, B, C give A, B, this: the pick is held back so that it ends up last wherever it
// was sent. Further other rows and a repeated "this" row are dropped, so there are at most three
// columns.
QList<BuyerAgainstRow> comparisonColumns(const BuyerAgainstWhatYouHad& against)
{
    QList<BuyerAgainstRow> columns;
    std::optional<BuyerAgainstRow> pick;
    for (const BuyerAgainstRow& row : against.rows) {
        if (isThis(row)) {
            if (!pick)
                pick = row;
        } else if (columns.size() < kOtherColumns) {
            columns.append(row);
        }
    }
    if (pick)
        columns.append(*pick);
    return columns;
}

QStringList figureKeys(const BuyerAgainstWhatYouHad& against)
{
    if (against.fields && !against.fields->isEmpty())
        return *against.fields;
    return {kPrice};
}

QString comparisonCell(const BuyerAgainstRow& row, const QString& key)
{
    // Decided before the figures are looked at: a row without a price shows the dash even if its
    // figures hold an entry under this key.
    if (key == kPrice)
        return row.price ? buyerPriceText(*row.price, row.currency) : kDash;
    if (row.figures) {
        const auto found = row.figures->constFind(key);
        if (found != row.figures->cend())
            return *found;
    }
    return kDash;
}

QString themeSign(const QString& sign)
{
    return sign == u"+" ? QStringLiteral("+") : kMinus;
}

// The same test as in themeSign() and themeSignTint(); change the three together, or a chip could
// show a plus in the warning colours.
const OVColor& themeSignColor(const QString& sign)
{
    return sign == u"+" ? OVPalette::buyerGood() : OVPalette::buyerWarning();
}

const OVColor& themeSignTint(const QString& sign)
{
    return sign == u"+" ? OVPalette::buyerGoodTint() : OVPalette::buyerWarningTint();
}

// The leading spaces and dot set the share off from the theme's text; themeRow() tests for the
// empty string to leave the share out.
QString shareText(const std::optional<double>& share)
{
    const std::optional<QString> percent = percentText(share);
    return percent ? QStringLiteral("  · ") + *percent : QString();
}

// --- Section frame ---

BuyerSectionFrame::BuyerSectionFrame(const QString& id, const QString& title, int labelWidth, QWidget* parent)
    : QWidget(parent)
    , m_id(id)
    , m_labelWidth(labelWidth)
{
    setObjectName(id);
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight, this);
    row->setContentsMargins(kBleed, kBleed, kBleed, kBleed);
    row->setSpacing(kBesideSpacing);
    m_labels = new QWidget();
    m_labels->setFixedWidth(labelWidth);
    auto* labels = bareLayout(new QVBoxLayout(m_labels), 4);
    auto* heading = new BuyerSectionLabel(title, 22);
    // A title longer than the column goes on to a second line.
    heading->setWordWrap(true);
    labels->addWidget(heading);
    // The stretch holds the heading at the top; setContent() inserts the subtitle at index 1,
    // between the two.
    labels->addStretch(1);
    row->addWidget(m_labels, 0, Qt::AlignTop);
}

// Deletes the old content and subtitle and takes over the new content through the layout. The
// content has to be a new widget: handing back content() would add one just deleted.
void BuyerSectionFrame::setContent(QWidget* content, const std::optional<QString>& subtitle, int roomNeeded)
{
    m_roomNeeded = roomNeeded;
    delete m_content;
    delete m_subtitle;
    m_subtitle = nullptr;
    if (subtitle) {
        m_subtitle = buyerParagraph(*subtitle, OVFonts::sans(10), OVPalette::buyerMuted(), 3);
        static_cast<QVBoxLayout*>(m_labels->layout())->insertWidget(1, m_subtitle);
    }
    m_content = content;
    // The row is as tall as its taller side; unaligned, wrapped content gets the height its width needs.
    static_cast<QBoxLayout*>(layout())->addWidget(content, 1);
    // The new content may need more room at an unchanged width, and then no resize event would
    // come to rearrange the frame.
    arrangeFor(width());
}

// For a table that needs 400 and a label column of 150, the frame stacks below 400 + 20 + 24 + 150
// = 594; at 594 the title still stands beside. A need of 0 never stacks.
bool BuyerSectionFrame::stacksAt(int width) const
{
    return m_roomNeeded > 0 && width - 2 * kBleed - m_labelWidth - kBesideSpacing < m_roomNeeded;
}

void BuyerSectionFrame::arrangeFor(int width)
{
    const bool stacked = stacksAt(width);
    if (stacked == m_stacked)
        return;
    m_stacked = stacked;
    auto* box = static_cast<QBoxLayout*>(layout());
    box->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    box->setSpacing(stacked ? kAboveSpacing : kBesideSpacing);
    // Above the content the title has the whole width, on one line where it fits.
    if (stacked) {
        // setFixedWidth() had set both limits, so both have to be lifted before the labels can use
        // the whole width.
        m_labels->setMinimumWidth(0);
        m_labels->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        m_labels->setFixedWidth(m_labelWidth);
    }
    // Without an alignment the stacked labels stretch to the full width; beside the content they
    // keep to the top.
    box->setAlignment(m_labels, stacked ? Qt::Alignment() : Qt::AlignTop);
    updateGeometry();
}

// Answers for whatever width the parent layout asks about, not just the current one, so it goes by
// stacksAt(width) and not by m_stacked. Its margins and spacings have to match those set in the
// constructor and arrangeFor(), or the frame would get the wrong height. At 600 with a label
// column of 150, content beside the title gets 600 - 20 - 150 - 24 = 406.
int BuyerSectionFrame::heightForWidth(int width) const
{
    // QWidget's heightForWidth() gives -1 for a widget without such a height, which would spoil
    // the sum, so the size hint stands in.
    const auto heightAt = [](const QWidget* widget, int w) {
        return widget->hasHeightForWidth() ? widget->heightForWidth(w) : widget->sizeHint().height();
    };
    const int inner = width - 2 * kBleed;
    const int content = m_content ? std::max(0, inner - (stacksAt(width) ? 0 : m_labelWidth + kBesideSpacing)) : 0;
    const int contentHeight = m_content ? heightAt(m_content, content) : 0;
    if (stacksAt(width))
        return 2 * kBleed + heightAt(m_labels, inner) + kAboveSpacing + contentHeight;
    return 2 * kBleed + std::max(heightAt(m_labels, m_labelWidth), contentHeight);
}

void BuyerSectionFrame::resizeEvent(QResizeEvent* event)
{
    arrangeFor(width());
    QWidget::resizeEvent(event);
}

void BuyerSectionFrame::setHighlighted(bool on)
{
    if (on == m_highlighted)
        return;
    m_highlighted = on;
    update();
}

void BuyerSectionFrame::paintEvent(QPaintEvent*)
{
    if (!m_highlighted)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    // Covers the whole frame, margins included; children paint after their parent, so the fill
    // lies behind them.
    fill.addRoundedRect(QRectF(rect()), kHighlightRadius, kHighlightRadius);
    p.fillPath(fill, OVPalette::chip().color());
}

// --- Sections ---

BuyerDetailSections::BuyerDetailSections(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, int labelWidth,
                                         BuyerEntrance::Timing timing, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_pick(pick)
    , m_labelWidth(labelWidth)
    , m_timing(std::move(timing))
{
    // Two neighbouring frames bring a margin of 10 each, so a spacing of 30 - 20 = 10 leaves their
    // contents 30 apart.
    bareLayout(new QVBoxLayout(this), kSectionSpacing - 2 * BuyerSectionFrame::kBleed);
    m_waiting = new OVLabel(QStringLiteral("Reading the product page…"), OVFonts::sans(11), OVPalette::buyerMuted());
    // In line with the frames' content.
    m_waiting->setContentsMargins(BuyerSectionFrame::kBleed, BuyerSectionFrame::kBleed, BuyerSectionFrame::kBleed,
                                  BuyerSectionFrame::kBleed);
    if (m_model) {
        connect(m_model, &BuyerSurfaceModel::changed, this, [this] { m_redraw.request(); });
        connect(m_model, &BuyerSurfaceModel::highlightedSectionChanged, this, [this] { m_redraw.request(); });
    }
    // Comes last because it places m_waiting in the layout, which also gives the label its parent.
    refresh();
}

std::optional<BuyerPickDetail> BuyerDetailSections::detail() const
{
    return m_model ? m_model->detail(m_pick) : std::nullopt;
}

// The casts here, in sectionIDs() and in refresh() hold because refresh() alone fills m_entrances,
// with a BuyerSectionFrame in each entrance.
BuyerSectionFrame* BuyerDetailSections::section(const QString& id) const
{
    BuyerEntrance* entrance = m_entrances.value(id);
    return entrance ? static_cast<BuyerSectionFrame*>(entrance->content()) : nullptr;
}

// Read from the layout because the hash m_entrances keeps no order; the waiting line is in the
// layout too and is passed over by the cast.
QStringList BuyerDetailSections::sectionIDs() const
{
    QStringList ids;
    for (int i = 0; i < layout()->count(); ++i) {
        if (auto* entrance = qobject_cast<BuyerEntrance*>(layout()->itemAt(i)->widget()))
            ids << static_cast<BuyerSectionFrame*>(entrance->content())->id();
    }
    return ids;
}

int BuyerDetailSections::roomNeeded(const QString& id, const BuyerPickDetail& detail)
{
    if (id == BuyerSectionID::against) {
        const auto columns = int(comparisonColumns(*detail.againstWhatYouHad).size());
        // Three columns need 64 + 3 * (12 + 100) = 400, the 12 being the grid's horizontal spacing
        // in againstContent().
        return kFigureLabelWidth + columns * (12 + kColumnRoom);
    }
    if (id == BuyerSectionID::beforeYouBuy) {
        const auto items = int(beforeYouBuyItems(*detail.beforeYouBuy).size());
        // Four items need 4 * 96 + 3 * 24 = 456. There is at least one, or the section would not
        // be shown.
        return items * kItemRoom + (items - 1) * kItemSpacing;
    }
    // Running text and the two columns of themes read well beside the title at any width.
    return 0;
}

QWidget* BuyerDetailSections::makeContent(const QString& id, const BuyerPickDetail& detail)
{
    if (id == BuyerSectionID::about)
        return aboutContent(*detail.about);
    if (id == BuyerSectionID::owners)
        return ownersContent(m_model, *detail.owners->themes);
    if (id == BuyerSectionID::against)
        return againstContent(*detail.againstWhatYouHad, detail);
    return beforeContent(m_model, beforeYouBuyItems(*detail.beforeYouBuy));
}

void BuyerDetailSections::refresh()
{
    const std::optional<BuyerPickDetail> current = detail();
    const bool loading = m_model && m_model->loadingDetails().contains(m_pick.id());
    const bool pending = m_model && m_model->detailPending(m_pick);
    const BuyerVisibleSections shown = visibleSections(current, loading, pending);
    // A change of highlight or loading state alone keeps the content widgets, and with them a text
    // selection in the about section.
    const bool redrawContents = current != m_drawn;
    const std::optional<QString> highlighted = m_model ? m_model->highlightedSection() : std::nullopt;

    auto* column = static_cast<QVBoxLayout*>(layout());
    // Deletes the layout items, not their widgets, which stay children of this one; those still
    // shown are added again below, so a section that arrives late gets its place in page order.
    while (QLayoutItem* item = column->takeAt(0))
        delete item;
    // A section that leaves the page enters afresh when it comes back.
    for (auto it = m_entrances.begin(); it != m_entrances.end();) {
        if (shown.ids.contains(it.key())) {
            ++it;
            continue;
        }
        // Takes the frame and its content along as children, and has to come before erase(), after
        // which the old iterator is invalid.
        delete it.value();
        it = m_entrances.erase(it);
    }
    // Without a detail the list of ids is empty, so current is read in this loop only when it
    // holds a value.
    for (const QString& id : shown.ids) {
        BuyerEntrance* entrance = m_entrances.value(id);
        const bool fresh = !entrance;
        if (fresh) {
            entrance = new BuyerEntrance(new BuyerSectionFrame(id, sectionTitle(id), m_labelWidth), kEntranceDelay,
                                         m_timing, this);
            m_entrances.insert(id, entrance);
        }
        auto* frame = static_cast<BuyerSectionFrame*>(entrance->content());
        if (fresh || redrawContents) {
            const std::optional<QString> subtitle = id == BuyerSectionID::owners ? summaryLine(current->owners)
                                                                                 : std::nullopt;
            frame->setContent(makeContent(id, *current), subtitle, roomNeeded(id, *current));
        }
        // Set on kept frames too, so that the previous section loses its highlight when another
        // gets it.
        frame->setHighlighted(highlighted && *highlighted == id);
        column->addWidget(entrance);
    }
    column->addWidget(m_waiting, 0, Qt::AlignLeft);
    m_waiting->setVisible(shown.waiting);
    m_drawn = current;
}

} // namespace orvane
