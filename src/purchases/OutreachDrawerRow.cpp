/*
 * Shows one seller outreach as a drawer row: its title, what is happening, the buttons that fit
 * its state, the listings found and a context menu. The wording and the choice of buttons come
 * from functions that work on the record, the time and the draft's outcome alone; the constructor
 * lays their results out once. After that, only the notice about a link that didn't open gets new
 * text here. Clicks go to the engine client, or to OutreachDrafts when a draft is to be opened on
 * this computer.
 */
#include "purchases/OutreachDrawerRow.h"

#include "agent/SafeURLOpener.h"
#include "engine/EngineClient.h"
#include "foundation/text/FixedDecimals.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/text/Words.h"
#include "purchases/DrawerRowParts.h"
#include "purchases/DrawerSections.h"
#include "uikit/AvatarView.h"
#include "uikit/BareLayout.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVFonts.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/WrappingLabel.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace orvane {

namespace {

// Counted in graphemes for the joined query, but in code points when a single word has to be cut.
constexpr qsizetype kQueryLimit = 120;

bool isFacebook(const OutreachRecord& record)
{
    return record.platform == OutreachRecord::kPlatformFacebook;
}

// "Facebook" for Facebook, where the full label would read oddly in a sentence; the label otherwise.
QString platformName(const OutreachRecord& record)
{
    return isFacebook(record) ? QStringLiteral("Facebook") : record.platformLabel();
}

// Counts code points and returns at most `count` of them. A surrogate pair takes two units but
// counts once, and a lone surrogate counts as one: for "a", a pair and "b" with a count of 2,
// `end` goes 1, then 3, and the pair stays whole.
QString firstScalars(const QString& text, qsizetype count)
{
    qsizetype end = 0;
    for (qsizetype scalars = 0; end < text.size() && scalars < count; ++scalars)
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
    return text.left(end);
}

} // namespace

// Keeps as many whole words from the start as fit, joined by single spaces. After 118 characters,
// a two-letter word would make 118 + 1 + 2 = 121, so it is left out, and the loop stops there even
// if a later word is shorter.
QString outreachQuery(const QString& text)
{
    QString result;
    for (const QString& word : wordsOf(text)) {
        const QString candidate = result.isEmpty() ? word : result + u' ' + word;
        if (graphemeCount(candidate) > kQueryLimit) {
            // Happens only when the first word alone is too long. Each grapheme has at least one
            // code point, so a cut by code points also stays within the limit in graphemes.
            if (result.isEmpty())
                result = firstScalars(word, kQueryLimit);
            break;
        }
        result = candidate;
    }
    return result;
}

// Derived texts

QString OutreachDrawerRow::displayTitle(const OutreachRecord& record)
{
    return record.displayTitle();
}

// A record that needs the user can be retried only while it has no listing. With one, the agent
// carries on by itself once the user has helped, as detailLines() tells them.
bool OutreachDrawerRow::canRetry(const OutreachRecord& record)
{
    return record.status == OutreachRecord::kStatusFailed
           || (record.status == OutreachRecord::kStatusNeedsUser && record.listingUrl.isEmpty());
}

bool OutreachDrawerRow::isWatching(const OutreachRecord& record, const QDateTime& now)
{
    return isChatBeingRead(record, now);
}

// The button stays for a draft not tried yet and for one that failed to open. It goes once the
// draft has opened, or when its link is unusable and another press could not help.
bool OutreachDrawerRow::offersDraft(const OutreachRecord& record, const std::optional<OutreachDraftOutcome>& draft)
{
    return record.status == OutreachRecord::kStatusDrafted && record.draftUrl && !record.draftUrl->isEmpty()
           && !(draft && (draft->opened || draft->unusable));
}

// The same scheme test as in OutreachDrafts::open(), so the label and the lines match what a press
// does. A missing link counts as no mail draft.
bool OutreachDrawerRow::isMailDraft(const OutreachRecord& record)
{
    return SafeURLOpener::schemeAsWritten(record.draftUrl.value_or(QString())).toLower() == QLatin1String("mailto");
}

QString OutreachDrawerRow::openDraftLabel(const OutreachRecord& record)
{
    return isMailDraft(record) ? QStringLiteral("Open draft") : QStringLiteral("Open listing");
}

// A watch that was set but no longer runs gets its own line; a record that never had one gets
// none.
QStringList OutreachDrawerRow::watchLines(const OutreachRecord& record, const QDateTime& now)
{
    if (isWatching(record, now))
        return {QStringLiteral("Checking that conversation for the seller’s reply every 2 hours.")};
    if (record.watchUntilMs)
        return {QStringLiteral("No longer checking for a reply.")};
    return {};
}

QStringList OutreachDrawerRow::draftLines(const OutreachRecord& record, const QDateTime& now,
                                          const std::optional<OutreachDraftOutcome>& draft)
{
    // Each says what happened on this computer, also after a restart; "none" is a draft not tried here yet.
    if (draft && draft->unusable)
        return {QStringLiteral("Nembry didn’t open this draft: its link isn’t a plain mail address or a web page. "
                               "Write to the seller from the listing.")};
    // Every case of a mail draft returns inside this block, so what follows deals only with a
    // listing's page.
    if (isMailDraft(record)) {
        if (!draft)
            return {QStringLiteral("Nembry wrote a reply to the seller. Press Open draft to see it in your mail app, "
                                   "then Send there — Nembry never sends.")};
        if (!draft->opened)
            return {QStringLiteral("No mail app opened the draft. Set a default mail app, then press Open draft.")};
        return {QStringLiteral("Draft opened in your mail app. Press Send there — Nembry never sends."),
                QStringLiteral("Waiting for the seller’s reply.")};
    }
    // For a page there is one line for each outcome: not tried, tried without success, opened. The
    // state of the watch follows it.
    QStringList lines;
    if (!draft)
        lines.append(QStringLiteral("Press Open listing to message the seller in your browser — Nembry never sends."));
    else if (!draft->opened)
        lines.append(QStringLiteral("The listing didn’t open in your browser. Press Open listing to try again."));
    else
        lines.append(
            QStringLiteral("The listing opened in your browser. Message the seller there — Nembry never sends."));
    return lines + watchLines(record, now);
}

QStringList OutreachDrawerRow::detailLines(const OutreachRecord& record, const QDateTime& now,
                                           const std::optional<OutreachDraftOutcome>& draft)
{
    // The constructor draws the first line stronger than the rest, so the main message has to come
    // first. A ranked record matches no case and gets no lines; its listings speak for it.
    const QString& status = record.status;
    if (status == OutreachRecord::kStatusSearching)
        return {QStringLiteral("Searching ") + record.platformLabel() + QStringLiteral(" in Chrome…")};
    if (status == OutreachRecord::kStatusContacting)
        return {QStringLiteral("Opening the listing in Chrome…")};
    if (status == OutreachRecord::kStatusNeedsUser) {
        // Only the human check has a text of its own here; every other blocker gives the same
        // general line.
        if (record.blocker != OutreachRecord::kBlockerCaptcha)
            return {QStringLiteral("Needs you in Chrome.")};
        // Follows the same rule as canRetry(): without a listing the text asks the user to try
        // again and the button is there, with one it says that the agent goes on.
        const QString ending = record.listingUrl.isEmpty()
                                   ? QStringLiteral(" Solve it in the Chrome tab, then try again.")
                                   : QStringLiteral(" Solve it in the Chrome tab; the agent carries on.");
        return {platformName(record) + QStringLiteral(" wants to check you’re human.") + ending};
    }
    if (status == OutreachRecord::kStatusDrafted) {
        // With a link, the draft is for this computer to open, and the text depends on what came
        // of that.
        if (record.draftUrl && !record.draftUrl->isEmpty())
            return draftLines(record, now, draft);
        // Drafted where this computer has nothing to open: the agent's own words.
        if (!isFacebook(record))
            return {QStringLiteral("Draft opened in your mail app. Press Send there — Nembry never sends."),
                    QStringLiteral("Waiting for the seller’s reply.")};
        // The list type is spelled out because a bare braced list cannot stand on the left of the
        // + that adds the watch lines.
        return QStringList{QStringLiteral(
                   "Message typed in the listing’s chat in Chrome. Press Send there — Nembry never sends.")}
               + watchLines(record, now);
    }
    if (status == OutreachRecord::kStatusReplied) {
        const QString opening = QStringLiteral("The seller replied about the ") + displayTitle(record);
        // Without an excerpt the sentence ends in a full stop instead of a colon with nothing
        // after it.
        if (record.replyExcerpt.isEmpty())
            return {opening + u'.'};
        return {opening + QStringLiteral(": ") + record.replyExcerpt};
    }
    if (status == OutreachRecord::kStatusFailed)
        return {failureText(record)};
    return {};
}

QString OutreachDrawerRow::failureText(const OutreachRecord& record)
{
    // Each known blocker returns its own sentence. An empty or unknown one falls through to the
    // last line, so a failed row always says something.
    const QString& blocker = record.blocker;
    if (blocker == OutreachRecord::kBlockerNoListings)
        return record.platformLabel() + QStringLiteral(" showed no listings.");
    if (blocker == OutreachRecord::kBlockerNoMatch)
        return QStringLiteral("None of the listings fit.");
    if (blocker == OutreachRecord::kBlockerCaptcha)
        return platformName(record) + QStringLiteral(" asked for a human check.");
    // The missing way to reach the seller differs by platform: a message button in one case, an
    // email address in the others.
    if (blocker == OutreachRecord::kBlockerContactNotFound)
        return isFacebook(record) ? QStringLiteral("The listing shows no way to message the seller.")
                                  : QStringLiteral("The listing shows no email to reply to.");
    if (blocker == OutreachRecord::kBlockerAuthChallenge)
        return isFacebook(record) ? QStringLiteral("Facebook wants you to log in first.")
                                  : record.platformLabel() + QStringLiteral(" wants you to sign in first.");
    if (blocker == OutreachRecord::kBlockerPageUnscoped)
        return platformName(record)
               + QStringLiteral("’s page couldn’t be read on its own — check you’re logged in, then try again.");
    if (blocker == OutreachRecord::kBlockerExtensionOutdated)
        return QStringLiteral("Update the Nembry extension, then try again.");
    if (blocker == OutreachRecord::kBlockerMarketplaceDisabled)
        return QStringLiteral("Facebook Marketplace is off.");
    return QStringLiteral("The agent stopped.");
}

OutreachListingsSection OutreachDrawerRow::listingsSection(const OutreachRecord& record)
{
    const QString& status = record.status;
    // Ranked listings are the row's main content, so all of them show, without a header.
    if (status == OutreachRecord::kStatusRanked)
        return {std::nullopt, record.listings};
    // While the agent is still searching or contacting, and for any unknown status, no listings
    // show.
    if (status != OutreachRecord::kStatusFailed && status != OutreachRecord::kStatusNeedsUser
        && status != OutreachRecord::kStatusDrafted && status != OutreachRecord::kStatusReplied)
        return {};
    // The listing the agent acted on is already the row's subject.
    OutreachListingsSection section;
    // Listings are told apart by their link. With links A, B and C and the record on B, A and C
    // remain.
    for (const OutreachListing& listing : record.listings) {
        if (listing.listingUrl != record.listingUrl)
            section.listings.append(listing);
    }
    // The header is set only when something is left: if the one listing is the one acted on, the
    // section stays empty and no heading stands alone.
    if (!section.listings.isEmpty())
        section.header = QStringLiteral("Other listings");
    return section;
}

// Whole amounts go without cents: 450 gives "$450", while 12.5 gives "$12.50".
QString OutreachDrawerRow::priceText(double dollars)
{
    return u'$' + fixedDecimals(dollars, std::round(dollars) == dollars ? 0 : 2);
}

QString OutreachDrawerRow::metaLine(const OutreachRecord& record, const QDateTime& now)
{
    // With a cap of 450 and a record three hours old this gives the platform's label, then "under
    // $450", then "3h". A creation time of 0 or less is unknown and gives no age.
    QStringList parts;
    if (const QString label = record.platformLabel(); !label.isEmpty())
        parts.append(label);
    if (record.priceCap)
        parts.append(QStringLiteral("under ") + priceText(*record.priceCap));
    if (record.createdAtMs > 0)
        parts.append(compactAge(record.createdAtMs, now));
    return parts.join(kDrawerSeparator);
}

QString OutreachDrawerRow::listingSummary(const OutreachListing& listing)
{
    // A missing price becomes an empty string, so one test drops it along with any empty title,
    // place or posting time.
    QStringList parts;
    for (const QString& part :
         {listing.title, listing.price ? priceText(*listing.price) : QString(), listing.location, listing.posted}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(kDrawerSeparator);
}

// Uses the same tests as the row's own buttons, so menu and buttons offer the same retry and stop.
// Dismiss is always added, so the menu is never empty.
QList<OutreachDrawerRow::MenuItem> OutreachDrawerRow::menuItems(const OutreachRecord& record, const QDateTime& now)
{
    QList<MenuItem> items;
    if (!record.listingUrl.isEmpty())
        items.append(MenuItem::openListing);
    if (canRetry(record))
        items.append(MenuItem::tryAgain);
    if (isWatching(record, now))
        items.append(MenuItem::stopChecking);
    items.append(MenuItem::dismiss);
    return items;
}

// Returns the notice to show, or none when the browser took the link. The order matters: a
// malformed link and a refused one each get their own explanation before anything is opened, and
// only then does a failure point to the browser setting.
std::optional<QString> OutreachDrawerRow::openLink(const QString& link)
{
    if (link.isEmpty() || !QUrl(link, QUrl::StrictMode).isValid())
        return QStringLiteral("Nembry didn’t open that listing: its link isn’t a web address.");
    if (auto refused = SafeURLOpener::refusal(link))
        return refused;
    if (!SafeURLOpener::open(link))
        return QStringLiteral("The listing didn’t open: set a default web browser, then try again.");
    return std::nullopt;
}

void OutreachDrawerRow::openListing(const QString& link)
{
    // A success gives no notice, which also clears and hides the one from an earlier failed click.
    const std::optional<QString> notice = openLink(link);
    m_linkNotice->setText(notice.value_or(QString()));
    m_linkNotice->setVisible(notice.has_value());
}

// The widget

OutreachDrawerRow::OutreachDrawerRow(const OutreachRecord& record, EngineClient& engine, const QDateTime& now,
                                     std::optional<OutreachDraftOutcome> draft, QWidget* parent)
    : QWidget(parent)
    , m_record(record)
    , m_engine(engine)
    , m_now(now)
{
    // Made without a parent and filled first; it is handed to the hover row near the end of the
    // constructor.
    auto* content = new QWidget();
    // No alignment on this layout: an aligned layout gets only its size hint's height, which is less than its wrapped
    // lines need wherever a button narrows them, and the last lines were drawn under the buttons below them.
    auto* columns = bareLayout(new QHBoxLayout(content), 10);
    columns->addWidget(new AvatarView(record.platformLabel(), OVPalette::contextGroup(), 26), 0, Qt::AlignTop);

    auto* stack = new QVBoxLayout();
    stack->setSpacing(3);
    columns->addLayout(stack, 1);

    auto* titleLine = new QHBoxLayout();
    titleLine->setSpacing(6);
    titleLine->addWidget(wrappingLabel(displayTitle(record), OVFonts::sans(13), OVPalette::ink(), 2), 1, Qt::AlignTop);
    // The button exists only while the chat is being read, so the code below tests the pointer
    // before using it.
    if (isWatching(record, now)) {
        titleLine->addSpacing(4);
        m_stopChecking = new OVButton(QStringLiteral("Stop checking"), OVTextButtonStyle(OVPalette::inkSecondary()));
        titleLine->addWidget(m_stopChecking, 0, Qt::AlignTop);
    }
    stack->addLayout(titleLine);

    // This local name hides the function of the same name, which is why the call further down is
    // written orvane::lines.
    const QStringList lines = detailLines(record, now, draft);
    for (qsizetype i = 0; i < lines.size(); ++i)
        stack->addWidget(
            wrappingLabel(lines.at(i), OVFonts::sans(11), i == 0 ? OVPalette::inkSecondary() : OVPalette::inkMuted()));

    // Usually shown for a new draft or one that didn't open; the label tells whether the press
    // leads to the mail app or to a page.
    if (offersDraft(record, draft)) {
        stack->addSpacing(2);
        m_openDraft = new OVButton(openDraftLabel(record), OVOutlineButtonStyle(true));
        stack->addWidget(m_openDraft, 0, Qt::AlignLeft);
        connect(m_openDraft, &QAbstractButton::clicked, this, &OutreachDrawerRow::openDraft);
    }

    if (canRetry(record)) {
        stack->addSpacing(2);
        m_tryAgain = new OVButton(QStringLiteral("Try again"), OVOutlineButtonStyle(true));
        stack->addWidget(m_tryAgain, 0, Qt::AlignLeft);
        connect(m_tryAgain, &QAbstractButton::clicked, this, &OutreachDrawerRow::tryAgain);
    }

    // While the record is ranked there is no header but there may be listings, so the two are
    // handled apart.
    const OutreachListingsSection section = listingsSection(record);
    if (section.header) {
        stack->addSpacing(4);
        stack->addWidget(new OVLabel(*section.header, OVFonts::sans(11), OVPalette::inkMuted()));
    }
    for (const OutreachListing& listing : section.listings) {
        stack->addSpacing(4);
        stack->addWidget(listingBlock(listing, section.showsWhy()));
    }

    // Starts empty and hidden, so it only shows once openListing() has something to say. All links
    // of the row share this one notice.
    m_linkNotice = wrappingLabel(QString(), OVFonts::sans(11), OVPalette::inkSecondary());
    m_linkNotice->hide();
    stack->addWidget(m_linkNotice);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(6);
    // One line, cut with "…" only while the pointer brings the button.
    bottom->addWidget(orvane::lines(metaLine(record, now), OVFonts::sans(11), OVPalette::inkMuted(), 1), 1);
    bottom->addSpacing(4);
    m_dismiss = new OVButton(QStringLiteral("Dismiss"), OVOutlineButtonStyle(true));
    bottom->addWidget(m_dismiss);
    // Keeps the line as tall as the button even while Dismiss is hidden, so the row does not
    // change height as the pointer comes and goes.
    bottom->addStrut(m_dismiss->sizeHint().height());
    stack->addLayout(bottom);
    connect(m_dismiss, &QAbstractButton::clicked, this, &OutreachDrawerRow::dismiss);

    // Copied into the click handler, which then does not depend on the constructor's `record`
    // reference, gone by the time of a click.
    const QString link = record.listingUrl;
    m_row = new OVHoverRow(
        false, [this, link] { openListing(link); }, content);
    m_row->setContentInteractive(true);
    if (m_stopChecking) {
        showOnlyWhileHovering(*m_row, *m_stopChecking);
        connect(m_stopChecking, &QAbstractButton::clicked, this, &OutreachDrawerRow::stopChecking);
    }
    showOnlyWhileHovering(*m_row, *m_dismiss, false);

    // No margins, so the hover row fills the whole widget.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_row);
}

// Builds one listing with its own Contact and Open buttons. The reason for the choice appears only
// when the section asks for it and the listing has one.
QWidget* OutreachDrawerRow::listingBlock(const OutreachListing& listing, bool showsWhy)
{
    auto* block = new QWidget();
    auto* stack = bareLayout(new QVBoxLayout(block), 2);
    stack->addWidget(wrappingLabel(listingSummary(listing), OVFonts::sans(12), OVPalette::ink(), 2));
    if (showsWhy && !listing.why.isEmpty())
        stack->addWidget(wrappingLabel(listing.why, OVFonts::sans(11), OVPalette::inkSecondary(), 2));

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    auto* contactButton = new OVButton(QStringLiteral("Contact"), OVOutlineButtonStyle(true));
    auto* openButton = new OVButton(QStringLiteral("Open"), OVTextButtonStyle(OVPalette::inkSecondary()));
    buttons->addWidget(contactButton);
    buttons->addWidget(openButton);
    buttons->addStretch(1);
    stack->addSpacing(2);
    stack->addLayout(buttons);
    // Both lists get one button per listing in the order shown, so the same index in each belongs
    // to the same listing.
    m_contactButtons.append(contactButton);
    m_openButtons.append(openButton);

    // Captured by copy: `listing` refers into the constructor's local section, which no longer
    // exists when the button is clicked.
    connect(contactButton, &QAbstractButton::clicked, this, [this, listing] { contact(listing); });
    const QString link = listing.listingUrl;
    connect(openButton, &QAbstractButton::clicked, this, [this, link] { openListing(link); });
    return block;
}

// Each action copies what it needs first: the call may replace the list and with it this row.

void OutreachDrawerRow::tryAgain()
{
    const OutreachRecord record = m_record;
    m_engine.retryOutreach(record);
}

void OutreachDrawerRow::contact(const OutreachListing& listing)
{
    // expect() has to run before the engine is asked to contact the seller. It records this
    // state's update time as the mark a new draft must pass, and a change reported during the
    // engine call would otherwise find nothing expected.
    const OutreachRecord record = m_record;
    // The draft the server makes for this contact opens on this computer.
    OutreachDrafts::of(m_engine).expect(record);
    m_engine.contactOutreachListing(record, listing.listingUrl);
}

void OutreachDrawerRow::openDraft()
{
    // Opens the draft at once, without the wait or the time check that follow a Contact press.
    // This is also the way to try again after a draft didn't open, and the new outcome replaces
    // the old one.
    const OutreachRecord record = m_record;
    OutreachDrafts::of(m_engine).open(record);
}

void OutreachDrawerRow::stopChecking()
{
    const OutreachRecord record = m_record;
    m_engine.stopOutreach(record);
}

void OutreachDrawerRow::dismiss()
{
    const OutreachRecord record = m_record;
    m_engine.dismissOutreach(record);
}

QMenu* OutreachDrawerRow::makeContextMenu()
{
    // Has no parent, so the caller must delete it. The actions are connected with this row as
    // their context and stop working when it is destroyed.
    auto* menu = new QMenu();
    // Uses the time the row was built with, not the present one, so the menu agrees with the
    // buttons already on screen.
    for (const MenuItem item : menuItems(m_record, m_now)) {
        switch (item) {
        case MenuItem::openListing: {
            const QString link = m_record.listingUrl;
            menu->addAction(QStringLiteral("Open listing"), this, [this, link] { openListing(link); });
            break;
        }
        case MenuItem::tryAgain:
            menu->addAction(QStringLiteral("Try again"), this, &OutreachDrawerRow::tryAgain);
            break;
        case MenuItem::stopChecking:
            menu->addAction(QStringLiteral("Stop checking"), this, &OutreachDrawerRow::stopChecking);
            break;
        case MenuItem::dismiss:
            menu->addAction(QStringLiteral("Dismiss"), this, &OutreachDrawerRow::dismiss);
            break;
        }
    }
    return menu;
}

void OutreachDrawerRow::contextMenuEvent(QContextMenuEvent* event)
{
    // exec() returns only after the menu closes, and a chosen action runs before that. The local
    // pointer then frees the menu; as a child of the row, it could be deleted twice if the action
    // removed the row.
    std::unique_ptr<QMenu> menu(makeContextMenu());
    menu->exec(event->globalPos());
}

} // namespace orvane
