/*
 * Builds a row of two equal columns for a pick: what owners say, then the people the user knows.
 * ownersColumn alone chooses what the owners column holds, and rowShown asks it again, so the
 * row's visibility follows the same choice. The constructor reads the detail and the pending flag
 * from the model once, creates the child widgets from them and connects to no signal, so later
 * model changes do not reach a row already built.
 */
#include "buyer/BuyerOwnersPeopleRow.h"

#include "buyer/BuyerDetailSections.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerPersonRow.h"
#include "buyer/BuyerQuoteTap.h"
#include "buyer/BuyerSurfaceModel.h"
#include "buyer/BuyerTextRuns.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

namespace {

constexpr qsizetype kThemes = 2;

OVLabel* mutedLine(const QString& text)
{
    auto* label = new OVLabel(text, OVFonts::sans(12), OVPalette::buyerMuted());
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The sign in its colour, centred in a narrow frame, one text line high.
OVLabel* signLabel(const QString& sign)
{
    // The fixed width gives the theme texts below one another the same left edge, whatever sign
    // stands before them.
    auto* label = new OVLabel(themeSign(sign), OVFonts::sans(13, FontWeight::semibold), themeSignColor(sign));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFixedWidth(12);
    return label;
}

// The whole row, sign included, goes inside the tap, but only the theme's text is handed over with
// it.
QWidget* themeLine(BuyerSurfaceModel* model, const BuyerOwnerTheme& theme)
{
    auto* row = new QWidget();
    auto* line = bareLayout(new QHBoxLayout(row), 8);
    line->addWidget(signLabel(theme.sign), 0, Qt::AlignTop);
    line->addWidget(buyerParagraph(theme.text, OVFonts::sans(13), OVPalette::buyerSecondary()), 1);
    return new BuyerQuoteTap(row, theme.text, model);
}

} // namespace

BuyerOwnersColumn ownersColumn(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail,
                               bool pending)
{
    BuyerOwnersColumn column;
    // Detail, owners and themes can each be absent. mid() cuts to what exists: one theme gives
    // one, five give the first two.
    if (detail && detail->owners && detail->owners->themes)
        column.themes = detail->owners->themes->mid(0, kThemes);
    if (!column.themes.isEmpty()) {
        column.kind = BuyerOwnersColumn::Kind::themes;
        return column;
    }
    // Trimmed before the test, so a one-liner of blanks counts as none and falls through to the
    // mark; the trimmed text is also what gets shown and quoted.
    const QString oneLiner = pick.ownersOneLine.value_or(QString()).trimmed();
    if (!oneLiner.isEmpty()) {
        column.kind = BuyerOwnersColumn::Kind::oneLiner;
        column.text = oneLiner;
        return column;
    }
    column.text = pending ? QStringLiteral("Reading what owners say…") : QStringLiteral("—");
    return column;
}

bool rowShown(const CommerceBuyerPick& pick, const std::optional<BuyerPickDetail>& detail, bool pending)
{
    // Passes false because pending changes only the mark's text, never the kind compared here; the
    // real flag is tested last. With no themes, one-liner or people, the row shows while pending
    // and hides once that ends.
    return ownersColumn(pick, detail, false).kind != BuyerOwnersColumn::Kind::mark
           || (pick.people && !pick.people->isEmpty()) || pending;
}

BuyerOwnersPeopleRow::BuyerOwnersPeopleRow(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent)
    : QWidget(parent)
{
    // Without a model there is no detail and nothing pending, so the row rests on the pick's own
    // one-liner and people.
    const std::optional<BuyerPickDetail> detail = model ? model->detail(pick) : std::nullopt;
    const bool pending = model && model->ownersPending(pick);

    auto* row = bareLayout(new QHBoxLayout(this), 24);

    m_owners = new QWidget();
    m_owners->setObjectName(QStringLiteral("owners_say"));
    auto* owners = bareLayout(new QVBoxLayout(m_owners), 6);
    owners->addWidget(new BuyerMonoLabel(QStringLiteral("Owners say"), 9, OVPalette::buyerMuted()));
    const BuyerOwnersColumn said = ownersColumn(pick, detail, pending);
    switch (said.kind) {
    case BuyerOwnersColumn::Kind::themes: {
        auto* themes = new QWidget();
        auto* stack = bareLayout(new QVBoxLayout(themes), 6);
        for (const BuyerOwnerTheme& theme : said.themes)
            stack->addWidget(themeLine(model, theme));
        owners->addWidget(themes);
        break;
    }
    case BuyerOwnersColumn::Kind::oneLiner:
        owners->addWidget(new BuyerQuoteTap(buyerParagraph(said.text, OVFonts::sans(13), OVPalette::buyerSecondary()),
                                            said.text, model));
        break;
    case BuyerOwnersColumn::Kind::mark:
        // The mark is not wrapped in a tap: there are no owner's words to quote.
        owners->addWidget(mutedLine(said.text));
        break;
    }

    m_people = new QWidget();
    m_people->setObjectName(QStringLiteral("people"));
    auto* people = bareLayout(new QVBoxLayout(m_people), 6);
    people->addWidget(new BuyerMonoLabel(QStringLiteral("People you know"), 9, OVPalette::buyerMuted()));
    const QList<CommerceBuyerPickPerson> persons = pick.people.value_or(QList<CommerceBuyerPickPerson>{});
    if (persons.isEmpty()) {
        people->addWidget(mutedLine(QStringLiteral("No one yet")));
    } else {
        auto* list = new QWidget();
        auto* stack = bareLayout(new QVBoxLayout(list), 18);
        for (const CommerceBuyerPickPerson& person : persons)
            stack->addWidget(new BuyerPersonRow(model, person));
        people->addWidget(list);
    }

    // Equal halves, whatever either column holds, each from the top.
    owners->addStretch(1);
    people->addStretch(1);
    for (QWidget* column : {m_owners, m_people}) {
        // Ignored drops the column's width hint, leaving the equal stretch factors to share out
        // the width; with Preferred, a column with longer content could take more than half.
        column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(column, 1);
    }
    // Uses the same detail and pending values as the columns above. An explicit hide() holds when
    // the parent is shown later, and a layout gives a hidden widget no space.
    if (!rowShown(pick, detail, pending))
        hide();
}

} // namespace orvane
