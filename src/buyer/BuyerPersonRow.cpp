/*
 * Lays out one person's line in one of two forms, chosen once from the person's kind. The owner
 * form stacks avatar, line and note inside a single tap and leaves the constructor early, so the
 * ask link stays null. The friend form sets avatar, quotable line and ask link side by side, and a
 * click on the link hands the stored copy of the person to the model.
 */
#include "buyer/BuyerPersonRow.h"

#include "buyer/BuyerQuoteTap.h"
#include "buyer/BuyerSurfaceModel.h"
#include "buyer/BuyerTextRuns.h"
#include "uikit/AvatarView.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

namespace {
constexpr int kAvatar = 26;
// Together with the avatar's width this makes the note's left margin in the owner form, 26 + 10 =
// 36.
constexpr int kSpacing = 10;
// The friend's avatar sits with this much of its lower half above the line's first baseline.
constexpr qreal kBaselineBelowCentre = 4;
} // namespace

bool isOwner(const QString& kind)
{
    // The comparison is case-sensitive; another kind, an empty one included, leads to the friend
    // form.
    return kind == u"owner";
}

QString askLinkText(const QString& name)
{
    return QStringLiteral("Ask ") + firstName(name);
}

BuyerPersonRow::BuyerPersonRow(BuyerSurfaceModel* model, const CommerceBuyerPickPerson& person, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_person(person)
    , m_owner(isOwner(person.kind))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (m_owner) {
        auto* stack = new QWidget();
        auto* column = bareLayout(new QVBoxLayout(stack), 6);
        auto* line = new QHBoxLayout();
        line->setSpacing(kSpacing);
        line->addWidget(new AvatarView(person.name, OVPalette::contextPersonal(), kAvatar), 0, Qt::AlignVCenter);
        // Unaligned, so the wrapped line gets the height its width needs.
        line->addWidget(buyerParagraph(person.line, OVFonts::sans(14), OVPalette::ink()), 1);
        column->addLayout(line);
        auto* note = new OVLabel(QStringLiteral("From what they’ve chosen to share"), OVFonts::sans(11),
                                 OVPalette::buyerMuted());
        // Under the line, past the avatar and its spacing.
        note->setContentsMargins(kAvatar + kSpacing, 0, 0, 0);
        column->addWidget(note);
        // The note is part of the area that can be tapped, but only the person's line is passed on
        // as the quote.
        m_tap = new BuyerQuoteTap(stack, person.line, model);
        outer->addWidget(m_tap);
        return;
    }

    auto* row = new QHBoxLayout();
    row->setSpacing(kSpacing);
    const QFont font = OVFonts::sans(13);
    // Puts the avatar's centre 4 above the text's first baseline, moving whichever starts higher down.
    const int drop = int(std::lround(QFontMetricsF(font).ascent() - kBaselineBelowCentre - kAvatar / 2.0));
    auto* avatar = new AvatarView(person.name, OVPalette::contextGroup(), kAvatar);
    auto* avatarBox = new QWidget();
    auto* avatarLayout = new QVBoxLayout(avatarBox);
    // With an ascent of 13, drop is 13 − 4 − 13 = −4: the avatar stays at the top with its centre
    // at 13, and the text moves down 4 to a baseline of 17. With an ascent of 20, drop is 3: the
    // avatar's centre moves to 16 and the baseline stays at 20.
    avatarLayout->setContentsMargins(0, std::max(0, drop), 0, 0);
    avatarLayout->addWidget(avatar);
    row->addWidget(avatarBox, 0, Qt::AlignTop);

    auto* text = buyerParagraph(person.line, font, OVPalette::buyerSecondary());
    m_tap = new BuyerQuoteTap(text, person.line, model);
    m_tap->setContentsMargins(0, std::max(0, -drop), 0, 0);
    row->addWidget(m_tap, 1, Qt::AlignTop);

    auto* link = new OVButton(askLinkText(person.name),
                              OVButtonStyle::text(OVPalette::ink()).withFont(OVFonts::sansSpec(13)));
    // Starts from the link's own font, so only the underline changes.
    QFont underlined = link->font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    link->setToolTip(QStringLiteral("Opens a draft in KDE Connect or your mail app. You send it."));
    link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The same top margin as the line's tap, so that the link moves down with the text.
    link->setContentsMargins(0, std::max(0, -drop), 0, 0);
    // The model is held by a QPointer: if it is destroyed before this row, a click does nothing.
    connect(link, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->askPerson(m_person);
    });
    m_ask = link;
    row->addWidget(link, 0, Qt::AlignTop);
    outer->addLayout(row);
}

} // namespace orvane
