#pragma once

#include "commerce/OutreachRecord.h"
#include "purchases/OutreachDrafts.h"
#include "session/RequestOutcome.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QMenu;

namespace orvane {

class EngineClient;
class OVButton;
class OVHoverRow;
class OVLabel;

// Free text as a search query: its words joined by single spaces, as many as fit in 120 characters. Only a first word
// longer than that is cut.
QString outreachQuery(const QString& text);

// The listings a row shows under its lines, with the optional header above them.
struct OutreachListingsSection {
    std::optional<QString> header;
    QList<OutreachListing> listings;

    // Under a header the agent's reasons are left out.
    bool showsWhy() const { return !header; }
    bool operator==(const OutreachListingsSection&) const = default;
};

// One outreach of the drawer's Sellers section. Every text is derived from the record and the moment the row is
// built; the row keeps nothing else.
class OutreachDrawerRow : public QWidget {
    Q_OBJECT
public:
    enum class MenuItem { openListing, tryAgain, stopChecking, dismiss };

    // `draft`: what became of this outreach's draft on this computer in this run, when it was tried.
    OutreachDrawerRow(const OutreachRecord& record, EngineClient& engine, const QDateTime& now,
                      std::optional<OutreachDraftOutcome> draft = std::nullopt, QWidget* parent = nullptr);

    // The record's title, else its query.
    static QString displayTitle(const OutreachRecord& record);
    static bool canRetry(const OutreachRecord& record);
    // A Facebook draft or reply whose chat is still being checked at `now`.
    static bool isWatching(const OutreachRecord& record, const QDateTime& now);
    static QStringList detailLines(const OutreachRecord& record, const QDateTime& now,
                                   const std::optional<OutreachDraftOutcome>& draft = std::nullopt);
    // A drafted record whose draft did not open here, or not yet: the row offers to open it.
    static bool offersDraft(const OutreachRecord& record, const std::optional<OutreachDraftOutcome>& draft);
    // The draft is a mail ("mailto:"); otherwise it is the listing's page.
    static bool isMailDraft(const OutreachRecord& record);
    // "Open draft" for a mail, "Open listing" for a page.
    static QString openDraftLabel(const OutreachRecord& record);
    static QString failureText(const OutreachRecord& record);
    static OutreachListingsSection listingsSection(const OutreachRecord& record);
    // "Craigslist · under $150 · 3h".
    static QString metaLine(const OutreachRecord& record, const QDateTime& now);
    // "Oak desk · $80 · Oakland · 2 days ago".
    static QString listingSummary(const OutreachListing& listing);
    // "$150" for a whole amount, else "$149.50".
    static QString priceText(double dollars);
    static QList<MenuItem> menuItems(const OutreachRecord& record, const QDateTime& now);
    // Hands a listing link to the safe opener; empty text or text that is no URL opens nothing. What to say when
    // nothing opened: why the link was refused, or that the browser did not open it.
    static std::optional<QString> openLink(const QString& link);

    const OutreachRecord& record() const { return m_record; }
    OVHoverRow* hoverRow() const { return m_row; }
    OVButton* stopCheckingButton() const { return m_stopChecking; }
    OVButton* tryAgainButton() const { return m_tryAgain; }
    OVButton* dismissButton() const { return m_dismiss; }
    OVButton* openDraftButton() const { return m_openDraft; }
    // Each listing block's "Contact" and "Open", in the listings' order.
    const QList<OVButton*>& contactButtons() const { return m_contactButtons; }
    const QList<OVButton*>& openButtons() const { return m_openButtons; }
    // Why the last listing the user opened from this row did not open; hidden until one did not.
    OVLabel* linkNotice() const { return m_linkNotice; }
    // The context menu as the row shows it, owned by the caller.
    QMenu* makeContextMenu();

    void tryAgain();
    void contact(const OutreachListing& listing);
    void openDraft();
    void stopChecking();
    void dismiss();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The lines of a draft this computer opens, by what became of it here.
    static QStringList draftLines(const OutreachRecord& record, const QDateTime& now,
                                  const std::optional<OutreachDraftOutcome>& draft);
    // The reply watch of a Facebook chat: running, over, or none.
    static QStringList watchLines(const OutreachRecord& record, const QDateTime& now);

    QWidget* listingBlock(const OutreachListing& listing, bool showsWhy);
    // Opens `link` and says in the row why, when it did not open.
    void openListing(const QString& link);

    OutreachRecord m_record;
    EngineClient& m_engine;
    QDateTime m_now;
    OVHoverRow* m_row = nullptr;
    OVButton* m_stopChecking = nullptr;
    OVButton* m_tryAgain = nullptr;
    OVButton* m_dismiss = nullptr;
    OVButton* m_openDraft = nullptr;
    QList<OVButton*> m_contactButtons;
    QList<OVButton*> m_openButtons;
    OVLabel* m_linkNotice = nullptr;
};

} // namespace orvane
