/*
 * Checks the install-or-wait decision on its own, as a static call whose inputs are all passed in,
 * with no clock, timer or log. Each row gives the app state, the open windows and two durations in
 * seconds, with the verdict and the reason text expected. Rows sit on both sides of the limits, so
 * a shifted threshold or a changed order of the rules fails a named row.
 */
#include "platform/gui/IdleUpdateInstall.h"

#include <gtest/gtest.h>

using namespace orvane;
using W = IdleUpdateInstall::WindowState;
using V = IdleUpdateInstall::Verdict;

namespace {

V install(const char* r)
{
    return {V::Kind::install, QString::fromUtf8(r)};
}
V wait(const char* r)
{
    return {V::Kind::wait, QString::fromUtf8(r)};
}

W window(const char* cls, bool titled, bool visible, bool minimized, int w, int h, const char* title)
{
    return {QString::fromUtf8(cls), titled, visible, minimized, QSize(w, h), QString::fromUtf8(title)};
}

} // namespace

TEST(IdleUpdateVerdict, DecisionTable)
{
    const W canvas = window("CanvasWindow", true, true, false, 900, 700, "Nembry");
    // Large enough at 400x400 to pass the size limit for a dropdown, so it's the class that gets
    // it ignored.
    const W statusBar = window("StatusBarWindow", false, true, false, 400, 400, "");
    // The three untitled panels bracket the size that counts as an open dropdown: 200x100 blocks,
    // while 199x100 and 300x99 each miss one side and don't.
    const W panelSmall = window("MenuBarPanel", false, true, false, 199, 100, "");
    const W panelBig = window("MenuBarPanel", false, true, false, 200, 100, "");
    const W panelShort = window("MenuBarPanel", false, true, false, 300, 99, "");
    // Has a title, yet is reported as the dropdown and not as window "Panel": the menu-bar class
    // is considered before the title.
    const W titledMenuBar = window("MenuBarExtraWindow", true, true, false, 320, 480, "Panel");
    const W untitledNamed = window("SettingsWindow", true, true, false, 600, 400, "");
    // Neither this window nor the next is visible; being minimised is what makes this one block.
    const W minimised = window("BuyerWindow", true, false, true, 800, 600, "Buyer");
    const W hidden = window("BuyerWindow", true, false, false, 800, 600, "Buyer");

    // After an hour held, a sleeping display is enough, a locked screen also needs 60 s without
    // input, and otherwise 599 s is too short while 3600 s is enough. This comes before the other
    // rules: the sleeping-display row installs with the app active and the canvas open.
    const struct {
        const char* name;
        bool active;
        QList<W> windows;
        bool asleep;
        bool locked;
        double heldFor;
        double idleFor;
        V expected;
    } cases[] = {
        {"nothing open, in background", false, {}, false, false, 0, 0, install("idle")},
        {"nothing open, active", true, {}, false, false, 0, 0, wait("app active")},
        {"held 59 min, idle an hour, window open",
         false,
         {canvas},
         false,
         false,
         59 * 60,
         3600,
         wait("window \"Nembry\" open")},
        {"held 60 min, idle an hour, window open", false, {canvas}, false, false, 60 * 60, 3600, install("away")},
        {"held an hour, locked, idle 30 s", false, {canvas}, false, true, 3600, 30, wait("window \"Nembry\" open")},
        {"held an hour, locked, idle 60 s", false, {canvas}, false, true, 3600, 60, install("away")},
        {"held an hour, idle 599 s", true, {}, false, false, 3600, 599, wait("app active")},
        {"held an hour, display asleep", true, {canvas}, true, false, 3600, 0, install("away")},
        {"display asleep, held briefly", false, {canvas}, true, false, 10, 0, wait("window \"Nembry\" open")},
        {"status bar ignored", false, {statusBar}, false, false, 0, 0, install("idle")},
        {"panel 199x100", false, {panelSmall}, false, false, 0, 0, install("idle")},
        {"panel 200x100", false, {panelBig}, false, false, 0, 0, wait("menu-bar dropdown open")},
        {"panel 300x99", false, {panelShort}, false, false, 0, 0, install("idle")},
        {"titled menu-bar window", false, {titledMenuBar}, false, false, 0, 0, wait("menu-bar dropdown open")},
        {"empty title named by class",
         false,
         {untitledNamed},
         false,
         false,
         0,
         0,
         wait("window \"SettingsWindow\" open")},
        {"minimised titled window blocks", false, {minimised}, false, false, 0, 0, wait("window \"Buyer\" open")},
        {"hidden titled window skipped", false, {hidden}, false, false, 0, 0, install("idle")},
        {"first blocking window wins",
         false,
         {statusBar, hidden, panelBig, canvas},
         false,
         false,
         0,
         0,
         wait("menu-bar dropdown open")},
    };
    for (const auto& c : cases) {
        // `asleep` and `locked` are neighbouring bools, so swapping them would still compile; the
        // locked row with 30 s idle would then install and fail.
        const V v = IdleUpdateInstall::verdict(c.active, c.windows, c.asleep, c.locked, c.heldFor, c.idleFor);
        // A failed row doesn't stop the loop, and the message names the row and the reason it got.
        EXPECT_EQ(v, c.expected) << c.name << ": got " << v.reason.toStdString();
    }
}
