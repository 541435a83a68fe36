/*
 * Passes plain values to the functions behind the canvas window and checks what they return, with
 * no widget built. Three tests cover whether all sources count as off, the avatar's name and
 * tooltip, and the sync tooltip. The last one changes two sets of layout inputs step by step, so
 * its later expectations rest on fields set earlier.
 */
#include "canvas/CanvasWindowView.h"
#include "uikit/LiteralToolTip.h"

#include "account/AccountAvatarName.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(CanvasWindowState, SourcesAllOffOnlyWhenEverythingIsKnownAndOff)
{
    // Left at its defaults, and still expected to count as all off once gmail is known not to be
    // syncing.
    SourceSettings never;
    SourceSettings allOff{true, {{QStringLiteral("gmail"), false}, {QStringLiteral("imessage"), false}}};
    SourceSettings oneOn{true, {{QStringLiteral("gmail"), false}, {QStringLiteral("imessage"), true}}};
    struct Case {
        std::optional<SourceSettings> settings;
        std::optional<bool> gmailSyncing;
        bool expected;
        const char* label;
    };
    // An unknown on either side gives false, even when the other side is off. Switches recorded as
    // off are not enough either: gmail still syncing makes the answer false.
    for (const Case& c :
         {Case{std::nullopt, false, false, "settings unread"}, Case{allOff, std::nullopt, false, "gmail unknown"},
          Case{allOff, true, false, "gmail syncing"}, Case{never, false, true, "never recorded"},
          Case{allOff, false, true, "all off"}, Case{oneOn, false, false, "one on"}})
        EXPECT_EQ(canvasSourcesAllOff(c.settings, c.gmailSyncing), c.expected) << c.label;
}

TEST(CanvasWindowState, AvatarNameFromTheAddressOrTheFullName)
{
    const QString full = QStringLiteral("Jane Q. Doe");
    EXPECT_EQ(accountAvatarName(QStringLiteral("jane.doe@x"), full), QStringLiteral("jane doe"));
    // The part before the first @ is empty here, and the name comes from what follows it, "x",
    // rather than falling back to the full name.
    EXPECT_EQ(accountAvatarName(QStringLiteral("@x@y"), full), QStringLiteral("x"));
    EXPECT_EQ(accountAvatarName(std::nullopt, full), full);
    // Signed in the avatar shows that name; signed out none, whatever the computer's user is called.
    EXPECT_EQ(accountAvatarShown(true, std::nullopt, full), full);
    EXPECT_EQ(accountAvatarShown(true, QStringLiteral("jane.doe@x"), full), QStringLiteral("jane doe"));
    EXPECT_EQ(accountAvatarShown(false, std::nullopt, QStringLiteral("root")), std::nullopt);
    EXPECT_EQ(canvasAvatarToolTip(std::nullopt), QStringLiteral("Not signed in"));
    // The address as written, whether or not it looks like markup.
    EXPECT_EQ(canvasAvatarToolTip(QStringLiteral("a<b>@x")), literalToolTip(QStringLiteral("a<b>@x")));
    // A lone ampersand comes back as typed, with no escaping added.
    EXPECT_EQ(canvasAvatarToolTip(QStringLiteral("a&b@x")), QStringLiteral("a&b@x"));
}

TEST(CanvasWindowState, SyncToolTipCarriesTheLastCheck)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-01-01T12:00:00Z"), Qt::ISODate);
    // 180 seconds before now reads as "3m ago". Passing now in keeps the text independent of the
    // real clock.
    EXPECT_TRUE(canvasSyncToolTip(now.addSecs(-180), now).endsWith(QStringLiteral(" · checked 3m ago")));
    EXPECT_FALSE(canvasSyncToolTip(std::nullopt, now).contains(QStringLiteral("checked")));
}

TEST(CanvasWindowLayout, CornerCardSpinnerAndDimming)
{
    using Corner = CanvasLayout::Corner;
    CanvasLayout::Inputs empty;
    empty.loading = true;
    const CanvasLayout first = CanvasLayout::of(empty);
    EXPECT_EQ(first.corner, Corner::fullFirstRun);
    EXPECT_TRUE(first.spinner);

    CanvasLayout::Inputs people;
    people.peopleEmpty = false;
    people.loading = true;
    EXPECT_EQ(CanvasLayout::of(people).corner, Corner::compactFirstRun);
    EXPECT_FALSE(CanvasLayout::of(people).spinner);
    people.ready = true;
    EXPECT_EQ(CanvasLayout::of(people).corner, Corner::scoreCard);

    // Peopled and ready from the steps above, so the palette is what dims these inputs.
    people.paletteOpen = true;
    people.purchasesOpen = true;
    const CanvasLayout dimmed = CanvasLayout::of(people);
    EXPECT_TRUE(dimmed.drawer);
    for (double o : {dimmed.drawerOpacity, dimmed.pageOpacity, dimmed.cornerOpacity, dimmed.lensBandOpacity,
                     dimmed.rightPanelOpacity})
        EXPECT_DOUBLE_EQ(o, 0.35);
    EXPECT_FALSE(dimmed.lensBandTakesMouse);

    // With no people the first-run card keeps full opacity under an open palette, where the score
    // card above drops to 0.35.
    empty.paletteOpen = true;
    EXPECT_DOUBLE_EQ(CanvasLayout::of(empty).cornerOpacity, 1.0);

    for (auto content : {CanvasState::Content::facts, CanvasState::Content::you}) {
        people.content = content;
        EXPECT_FALSE(CanvasLayout::of(people).rightPanel);
    }

    // Nobody signed in: the full card says so, whatever people a model still holds, over an empty field.
    people.content = CanvasState::Content::canvas;
    // People and ready still hold from above and gave the score card there, so signedOut has to
    // outrank both.
    people.paletteOpen = false;
    people.signedOut = true;
    EXPECT_EQ(CanvasLayout::of(people).corner, Corner::fullFirstRun);
    EXPECT_TRUE(CanvasLayout::of(people).fieldFirstRun);
}

} // namespace
