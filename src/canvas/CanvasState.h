#pragma once

#include "graph/CanvasLens.h"
#include "graph/Relationship.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace orvane {

// What the canvas window shows and what the user has asked of it. It outlives the window: the shell
// writes it before opening the window, the key router and the palette write it while it is open.
// Every setter emits only on a real change: first the property's own signal (where it has one),
// then changed(). Operations that touch several properties change them one at a time, in a fixed
// order, so observers see each step. GUI thread only.
class CanvasState : public QObject {
    Q_OBJECT

public:
    enum class Content { canvas, facts, you };

    // Tests build their own; the application uses shared().
    explicit CanvasState(QObject* parent = nullptr);

    // The application's instance, made on first use and never released.
    static CanvasState& shared();

    Content content() const { return m_content; }
    bool purchasesOpen() const { return m_purchasesOpen; }
    // Counter: each raise asks the buy bar to take the focus.
    qint64 buyFocusRequest() const { return m_buyFocusRequest; }
    QString buyQuery() const { return m_buyQuery; }
    // Kept equal to the buy bar's focus by the buy bar.
    bool buyFocused() const { return m_buyFocused; }
    CanvasLens lens() const { return m_lens; }
    std::optional<QString> pinnedPersonId() const { return m_pinnedPersonId; }
    bool paletteOpen() const { return m_paletteOpen; }
    // The palette's text as typed, untrimmed.
    QString searchQuery() const { return m_searchQuery; }
    // Counter: each raise asks the window to sync now.
    qint64 syncRequest() const { return m_syncRequest; }

    void setContent(Content content);
    void setPurchasesOpen(bool open);
    void setBuyQuery(const QString& query);
    void setBuyFocused(bool focused);
    void setLens(CanvasLens lens);
    void setPinnedPersonId(const std::optional<QString>& peerId);
    void setPaletteOpen(bool open);
    void setSearchQuery(const QString& query);
    // The counters are only ever raised by one, never set or reset.
    void raiseSyncRequest();

    // Page, then drawer, then the palette closed.
    void show(Content content, bool purchasesOpen);
    void openPurchases();
    void showFacts();
    void showYou();
    // Palette closed, its query emptied, then the buy bar asked for the focus.
    void focusBuyBar();
    // Opening the drawer brings the canvas page; closing it leaves the page alone.
    void togglePurchases();
    // A clean canvas for the next account. The counters and buyFocused keep their values, so a
    // sign-out never looks like a sync or focus request.
    void reset();

signals:
    void changed();
    void contentChanged();
    void purchasesOpenChanged();
    // Observers of the counters act on each change, never on the value.
    void buyFocusRequestChanged();
    void lensChanged();
    void pinnedPersonIdChanged();
    void paletteOpenChanged();
    void searchQueryChanged();
    void syncRequestChanged();

private:
    Content m_content = Content::canvas;
    bool m_purchasesOpen = false;
    qint64 m_buyFocusRequest = 0;
    QString m_buyQuery;
    bool m_buyFocused = false;
    CanvasLens m_lens = CanvasLens::now;
    std::optional<QString> m_pinnedPersonId;
    bool m_paletteOpen = false;
    QString m_searchQuery;
    qint64 m_syncRequest = 0;
};

// The longest search, in characters once trimmed: longer than any name, topic or summary it could be found in.
inline constexpr qsizetype kMaxSearchCharacters = 200;
// Whether the trimmed `query` is longer than a search may be.
bool isSearchTooLong(const QString& query);

// The people search of the canvas. None for a blank query (no search at all); otherwise the
// `peer_id`s of everyone whose name ("Unknown" when missing or empty), context, topics or summaries
// contain the trimmed, lower-cased query, compared in composed form. A sealed text never matches:
// a query must not find people through their ciphertext. A query over the limit finds no one.
std::optional<QSet<QString>> matchingPeople(const QString& query, const QList<Relationship>& relationships);

// The palette order for a query the caller has trimmed and lower-cased: name matches first, then
// the closer ring, then more lifetime messages. False on a tie, so callers use std::stable_sort.
bool peopleRankedBefore(const Relationship& a, const Relationship& b, const QString& query);

// The people of `relationships` whose `peer_id` is in `ids`, best first by the palette order for the untrimmed
// `query`, at most `limit` of them; equals keep their list order. Pointers into `relationships`.
std::vector<const Relationship*> peopleInPaletteOrder(const QList<Relationship>& relationships,
                                                      const QSet<QString>& ids, const QString& query, qsizetype limit);

} // namespace orvane
