/*
 * Shows one person's details in a fixed-size dialog: a lasting header over a body that is a
 * spinner, a failure line or the loaded content. Each non-spontaneous show starts a load, whose
 * reply goes through the GUI thread to apply(), which stores the result and has rebuildBody()
 * replace the whole body. The load counter ties a reply to the load that asked for it, and both a
 * newer load and closing make earlier replies stale. The record of shown widgets is reset with
 * each body, so its pointers belong to the header and the body now on screen.
 */
#include "settings/PersonDetailSheet.h"

#include "engine/EngineClient.h"
#include "foundation/queue/OnGuiThread.h"
#include "foundation/text/UnicodeText.h"
#include "graph/IdentifierDisplay.h"
#include "graph/PersonDetail.h"
#include "settings/IdentifierTag.h"
#include "uikit/AppAppearance.h"
#include "uikit/AvatarView.h"
#include "uikit/BareLayout.h"
#include "uikit/HairlineDivider.h"
#include "uikit/KitScrollBars.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVCard.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSpinner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr qreal kBadgePaddingH = 5;
constexpr int kContentLines = 3;

QFont personSheetHeaderFont()
{
    QFont font = OVFonts::sans(17, FontWeight::semibold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return font;
}

// The spinner or the failure line, centred between two flexible spaces.
QWidget* centredInSheet(QWidget* content)
{
    auto* holder = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(holder), 0);
    column->addStretch(1);
    column->addWidget(content, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

} // namespace

// The returned function may outlive the engine, so it holds a guarded pointer. With the engine
// gone it still replies with none, which takes the sheet from the spinner to the failure line.
PersonDetailSheet::FetchDetail PersonDetailSheet::liveFetch(EngineClient& engine)
{
    return [client = QPointer(&engine)](const QString& personID, DetailReply reply) {
        if (client)
            client->fetchPersonDetail(personID, std::move(reply));
        else
            reply(std::nullopt);
    };
}

QString PersonDetailSheet::headerName(const PersonInfo& person)
{
    return IdentifierDisplay::cleaned(person.name);
}

// Returned without a parent: the caller must put it into a layout, which makes it part of that
// widget's tree.
IdentifierTag* PersonDetailSheet::platformBadge(const QString& platform)
{
    return new IdentifierTag(platform, kBadgePaddingH);
}

PersonDetailSheet::PersonDetailSheet(EngineClient& engine, PersonInfo person, QWidget* parent)
    : PersonDetailSheet(liveFetch(engine), std::move(person), parent)
{
}

PersonDetailSheet::PersonDetailSheet(FetchDetail fetch, PersonInfo person, QWidget* parent)
    : QDialog(parent)
    , m_fetch(std::move(fetch))
    , m_person(std::move(person))
{
    setObjectName(QStringLiteral("orvane.settings.personDetailSheet"));
    // Read from the member, because the parameter was moved from in the initialiser list.
    const QString name = headerName(m_person);
    setWindowTitle(withoutDirectionControls(name));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);

    auto* layout = bareLayout(new QVBoxLayout(this), 0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    m_shown.avatar = new AvatarView(name, OVPalette::contextOther(), 26, std::nullopt, this);
    header->addWidget(m_shown.avatar, 0, Qt::AlignVCenter);
    m_shown.name = new OVLabel(name, personSheetHeaderFont(), OVPalette::ink(), this);
    header->addWidget(m_shown.name, 1, Qt::AlignVCenter);
    m_shown.close = new OVButton(QStringLiteral("Close"), OVOutlineButtonStyle(true), this);
    // Escape closes the dialog as well: it is the cancel action.
    connect(m_shown.close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(m_shown.close, 0, Qt::AlignVCenter);
    layout->addLayout(header);
    layout->addWidget(new HairlineDivider(OVPalette::rule(), this));

    m_bodyLayout = bareLayout(new QVBoxLayout, 0);
    layout->addLayout(m_bodyLayout, 1);

    connect(&AppearanceController::shared(), &AppearanceController::changed, this, &PersonDetailSheet::applyAppearance);
    applyAppearance();
    // m_isLoading starts true, so the first body is the spinner even before a show triggers
    // load().
    rebuildBody();
}

void PersonDetailSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, as when a minimised window is restored; they
    // keep the current body instead of fetching again.
    if (!event->spontaneous())
        load();
}

void PersonDetailSheet::load()
{
    // The number is captured by the reply below. If load 1 is still pending when the sheet closes
    // and is shown again, closing makes the counter 2 and the new load makes it 3, so the reply
    // for 1 is dropped.
    const int load = ++m_load;
    m_isLoading = true;
    rebuildBody();
    // An empty std::function throws when called, so a missing fetcher counts as a failed load.
    if (!m_fetch) {
        apply(std::nullopt);
        return;
    }
    // The reply may come on another thread or after the sheet is destroyed, hence the QPointer and
    // the hop to the GUI thread before any member is touched.
    m_fetch(m_person.id, [self = QPointer(this), load](std::optional<PersonDetail> detail) {
        onGuiThread(self, [load, detail = std::move(detail)](PersonDetailSheet& sheet) {
            // A reply for a sheet that closed, or for an older load, changes nothing.
            if (load == sheet.m_load)
                sheet.apply(detail);
        });
    });
}

void PersonDetailSheet::done(int result)
{
    // Close and Escape both end here through reject(). Raising the counter leaves a pending reply
    // with an outdated number, so it can't rebuild a closed sheet.
    ++m_load;
    QDialog::done(result);
}

// Both fields must be set before the rebuild, which picks the body from them. None is stored too,
// so a failed reload discards the detail of an earlier one.
void PersonDetailSheet::apply(const std::optional<PersonDetail>& detail)
{
    m_detail = detail;
    m_isLoading = false;
    rebuildBody();
}

void PersonDetailSheet::rebuildBody()
{
    if (m_body) {
        // The first call has no old body. Later, deletion waits for the event loop, so the old
        // body is taken out of the layout and hidden at once to keep it from showing beside the
        // new one.
        m_bodyLayout->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    // Only the header outlives a rebuild. Everything else in m_shown points into the old body and
    // must be cleared before the new one is built, since the builders below append to its lists.
    Shown kept;
    kept.avatar = m_shown.avatar;
    kept.name = m_shown.name;
    kept.close = m_shown.close;
    m_shown = kept;
    // Loading is tested first: during a reload m_detail still holds the previous result, which
    // must not be shown as current.
    if (m_isLoading) {
        m_shown.spinner = new OVSpinner(OVSpinner::kSmallSize);
        m_body = centredInSheet(m_shown.spinner);
    } else if (m_detail) {
        m_body = loadedBody(*m_detail);
    } else {
        m_shown.failed = new OVLabel(QString::fromLatin1(kLoadFailed), OVFonts::sans(12), OVPalette::inkMuted());
        m_body = centredInSheet(m_shown.failed);
    }
    m_bodyLayout->addWidget(m_body, 1);
}

QWidget* PersonDetailSheet::loadedBody(const PersonDetail& detail)
{
    // The tile and the section both use this shortened list, so the count matches the rows: if
    // five handles come and two are dropped as duplicates, the tile says 3 and three rows follow.
    const QList<PersonIdentifierInfo> identifiers = IdentifierDisplay::deduplicatedByPlatform(detail.identifiers);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    // The content is at most 480 wide; without 16 on either side and two gaps of 10 that leaves
    // 428, about 142 for each tile.
    auto* counts = bareLayout(new QHBoxLayout, 10);
    counts->addWidget(countTile(QString::number(detail.message_count), QStringLiteral("Messages")), 1);
    counts->addWidget(countTile(QString::number(detail.platforms.size()), QStringLiteral("Platforms")), 1);
    counts->addWidget(countTile(QString::number(identifiers.size()), QStringLiteral("Identifiers")), 1);
    column->addLayout(counts);
    if (!identifiers.isEmpty())
        column->addWidget(identifiersSection(identifiers));
    column->addWidget(recentMessagesSection(detail.recent_messages));
    column->addStretch(1);

    m_shown.scroll = new QScrollArea;
    styleScrollBars(m_shown.scroll);
    m_shown.scroll->setFrameShape(QFrame::NoFrame);
    m_shown.scroll->setWidgetResizable(true);
    m_shown.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sheet paints the fill under the content.
    m_shown.scroll->setAutoFillBackground(false);
    m_shown.scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    m_shown.scroll->setWidget(content);
    return m_shown.scroll;
}

QWidget* PersonDetailSheet::countTile(const QString& value, const QString& label)
{
    auto* stack = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(stack), 2);
    auto* shownValue = new OVLabel(value, OVFonts::sans(20, FontWeight::semibold), OVPalette::ink());
    shownValue->setAlignment(Qt::AlignCenter);
    column->addWidget(shownValue);
    auto* shownLabel = new OVLabel(label, OVFonts::sans(11), OVPalette::inkMuted());
    shownLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(shownLabel);
    // Appended in call order, so loadedBody() must create the tiles in the order that Shown
    // documents.
    m_shown.countValues.append(shownValue);
    auto* tile = new OVTile(10, stack);
    // Three equally wide tiles, whatever their numbers.
    tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return tile;
}

QWidget* PersonDetailSheet::identifiersSection(const QList<PersonIdentifierInfo>& identifiers)
{
    auto* section = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(section), 6);
    column->addWidget(new MonoSectionLabel(QStringLiteral("Identifiers"), OVPalette::inkMuted()));
    for (const PersonIdentifierInfo& entry : identifiers) {
        IdentifierRowShown shown;
        auto* line = bareLayout(new QHBoxLayout, 6);
        shown.badge = platformBadge(entry.platform);
        line->addWidget(shown.badge, 0, Qt::AlignVCenter);
        auto* identifier = new OVLabel(entry.identifier, OVFonts::sans(12), OVPalette::ink());
        identifier->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown.identifier = identifier;
        line->addWidget(identifier, 0, Qt::AlignVCenter);
        // An empty type adds no label, rather than a bare pair of brackets, and leaves shown.type
        // null.
        if (!entry.type.isEmpty()) {
            shown.type = new OVLabel(QStringLiteral("(") + entry.type + QStringLiteral(")"), OVFonts::sans(11),
                                     OVPalette::inkMuted());
            line->addWidget(shown.type, 0, Qt::AlignVCenter);
        }
        line->addStretch(1);
        column->addLayout(line);
        m_shown.identifierRows.append(shown);
    }
    m_shown.identifiers = section;
    return section;
}

QWidget* PersonDetailSheet::recentMessagesSection(const QList<PersonRecentMessage>& messages)
{
    auto* section = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(section), 6);
    column->addWidget(new MonoSectionLabel(QStringLiteral("Recent messages"), OVPalette::inkMuted()));
    // Unlike the identifiers, this section is present even when empty and then says so in place of
    // tiles.
    if (messages.isEmpty()) {
        m_shown.noRecentMessages = new OVLabel(QString::fromLatin1(kNoRecentMessages), OVFonts::sans(12),
                                               OVPalette::inkMuted());
        column->addWidget(m_shown.noRecentMessages);
    }
    for (const PersonRecentMessage& message : messages)
        column->addWidget(messageTile(message));
    return section;
}

QWidget* PersonDetailSheet::messageTile(const PersonRecentMessage& message)
{
    MessageShown shown;
    auto* stack = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(stack), 4);
    auto* top = bareLayout(new QHBoxLayout, 6);
    shown.badge = platformBadge(message.platform);
    top->addWidget(shown.badge, 0, Qt::AlignVCenter);
    // Either the channel name or the empty stretch takes the spare width, so the age sits at the
    // right edge in both cases.
    if (!message.channel_name.isEmpty()) {
        shown.channel = new OVParagraph(message.channel_name, OVFonts::sans(11), OVPalette::inkMuted(), 0);
        shown.channel->setMaximumLineCount(1);
        top->addWidget(shown.channel, 1, Qt::AlignVCenter);
    } else {
        top->addStretch(1);
    }
    shown.age = new OVLabel(message.age, OVFonts::sans(11), OVPalette::inkMuted());
    top->addWidget(shown.age, 0, Qt::AlignVCenter);
    column->addLayout(top);
    shown.content = new OVParagraph(message.content, OVFonts::sans(12), OVPalette::ink(), 0);
    shown.content->setSelectable(true);
    shown.content->setMaximumLineCount(kContentLines);
    column->addWidget(shown.content);
    shown.tile = new OVTile(10, stack);
    // Copied into the list once its pointers are set; an earlier append would record nulls.
    m_shown.messages.append(shown);
    return shown.tile;
}

void PersonDetailSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), OVPalette::panel().color());
}

void PersonDetailSheet::applyAppearance()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, OVPalette::panel().color());
    palette.setColor(QPalette::WindowText, OVPalette::ink().color());
    setPalette(palette);
    update();
}

} // namespace orvane
