/*
 * Fills a person's context menu with the mute, hide and clear actions, and with a submenu of tier
 * reasons when a callback for them is set. The actions capture copies of the peer id, the
 * callbacks and the send function instead of the content object, so that object may be gone when
 * one fires. The submenu mirrors the vocabulary store: it is filled at once, again each time it is
 * about to show, and again when the store changes while it is open.
 */
#include "flags/PeerOverrideMenuContent.h"

#include "engine/EngineClient.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/ReasonPicker.h"
#include "foundation/queue/GuiTurn.h"
#include "foundation/text/UnicodeText.h"

#include <QMenu>
#include <QPointer>

namespace orvane {

namespace {

// A menu reads a single ampersand as a mnemonic marker, so "Q&A" is passed on as "Q&&A" and drawn
// as "Q&A".
QString menuText(const QString& text)
{
    // Shown verbatim: no mnemonics, no direction controls.
    return withoutDirectionControls(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The submenu's entries from the vocabulary as it is now.
void fillTierSubmenu(QMenu& submenu, const FeedbackVocabularyStore& vocabulary,
                     const std::function<void(TierFlagReason)>& onFlagTier, const std::function<void()>& onTypeTierNote)
{
    // Clearing deletes the actions the submenu owns and their connections with them, so refilling
    // leaves no duplicates.
    submenu.clear();
    const QList<TierFlagReason>& reasons = vocabulary.tierReasons();
    for (TierFlagReason reason : reasons) {
        // Held back here so the catch-all comes last wherever the vocabulary lists it.
        if (reason == TierFlagReason::other)
            continue;
        QObject::connect(submenu.addAction(menuText(label(reason))), &QAction::triggered, &submenu,
                         [onFlagTier, reason] { onFlagTier(reason); });
    }
    if (!reasons.contains(TierFlagReason::other))
        return;
    // Free text needs both a note limit and a callback to take it; lacking either, the catch-all
    // is sent as an ordinary reason under its own label.
    if (vocabulary.noteLimit() && onTypeTierNote) {
        submenu.addSeparator();
        QObject::connect(submenu.addAction(QString::fromUtf8(ReasonPicker::kTypeYourOwn)), &QAction::triggered,
                         &submenu, [onTypeTierNote] { onTypeTierNote(); });
    } else {
        QObject::connect(submenu.addAction(menuText(label(TierFlagReason::other))), &QAction::triggered, &submenu,
                         [onFlagTier] { onFlagTier(TierFlagReason::other); });
    }
}

} // namespace

PeerOverrideMenuContent::Override PeerOverrideMenuContent::overrideThrough(EngineClient& client)
{
    // The client is captured by reference, so it must outlive every copy of this function,
    // including those held by menu actions.
    return [&client](const QString& peerId, std::optional<bool> muted, std::optional<bool> hidden, bool clearOverrides,
                     std::function<void(bool)> done) {
        client.overrideRelationship(peerId, std::nullopt, std::nullopt, std::nullopt, muted, hidden, std::nullopt,
                                    std::nullopt, clearOverrides, std::move(done));
    };
}

void PeerOverrideMenuContent::fill(QMenu& menu, Override send) const
{
    // Calling an empty std::function throws, so the default is put in before `apply` copies it.
    if (!send)
        send = overrideThrough(EngineClient::shared());
    // The request answers after the menu has gone; `onApplied` runs in a later turn, and only on success.
    auto apply = [send, peerId = peerId, onApplied = onApplied](std::optional<bool> muted, std::optional<bool> hidden,
                                                                bool clear) {
        send(peerId, muted, hidden, clear, [onApplied](bool applied) {
            if (applied && onApplied)
                runInLaterGuiTurn(onApplied);
        });
    };

    // An unknown state counts as off: with no `currentMuted` the item reads "Mute" and sends muted
    // = true, leaving hidden unset. Both values are fixed when the menu is filled.
    const bool muted = currentMuted.value_or(false);
    const bool hidden = currentHidden.value_or(false);
    QObject::connect(menu.addAction(muted ? tr("Unmute") : tr("Mute")), &QAction::triggered, &menu,
                     [apply, muted] { apply(!muted, std::nullopt, false); });
    QObject::connect(menu.addAction(hidden ? tr("Unhide") : tr("Hide from graph")), &QAction::triggered, &menu,
                     [apply, hidden] { apply(std::nullopt, !hidden, false); });
    QObject::connect(menu.addAction(tr("Clear all overrides")), &QAction::triggered, &menu,
                     [apply] { apply(std::nullopt, std::nullopt, true); });

    if (!onFlagTier)
        return;
    menu.addSeparator();
    QMenu* submenu = menu.addMenu(tr("Wrong ring?"));
    // The store may be destroyed while the menu lives; the guarded pointer then turns null and
    // rebuilding does nothing.
    QPointer<FeedbackVocabularyStore> words = vocabulary ? vocabulary : &FeedbackVocabularyStore::shared();
    auto rebuild = [submenu, words, onFlagTier = onFlagTier, onTypeTierNote = onTypeTierNote] {
        if (words)
            fillTierSubmenu(*submenu, *words, onFlagTier, onTypeTierNote);
    };
    rebuild();
    // The load is requested first, then the submenu shows what is known now; words arriving later
    // come through `changed`.
    QObject::connect(submenu, &QMenu::aboutToShow, submenu, [words, rebuild] {
        if (words)
            words->loadIfNeeded();
        rebuild();
    });
    // A vocabulary that arrives while the submenu is open redraws it in place.
    if (words) {
        // A hidden submenu can skip the redraw because it is rebuilt before it next shows. Using
        // it as the context ends the connection with it.
        QObject::connect(words.data(), &FeedbackVocabularyStore::changed, submenu, [submenu, rebuild] {
            if (submenu->isVisible())
                rebuild();
        });
    }
}

} // namespace orvane
