/*
 * Checks the small widgets and the status model of the settings window without a full window
 * around them. Tables of expected values run through the look function of the sidebar row and
 * through real status and quiet-row widgets, comparing colours as text. The appearance tests
 * change the process-wide AppearanceController, which the widgets take their colours from, and put
 * it back through a scope object. The status test runs on a fake clock that moves when the test
 * advances it, so its three-second lifetime is checked to the millisecond.
 */
#include "settings/SettingsCard.h"
#include "settings/SettingsInlineStatus.h"
#include "settings/SettingsQuietRow.h"
#include "settings/SettingsSidebarRow.h"
#include "settings/SettingsStatus.h"
#include "uikit/AppAppearance.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVCard.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSpinner.h"

#include "FakeScheduler.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLayout>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Puts the windows in one appearance for the length of a test and back to plain light after it.
struct AppearanceScope {
    // The system state goes in first with its first argument false; the cases vary the contrast
    // and the choice.
    AppearanceScope(AppAppearance choice, bool highContrast)
    {
        AppearanceController::shared().setSystemState(false, highContrast);
        AppearanceController::shared().setChoice(choice);
    }
    ~AppearanceScope()
    {
        // The controller is shared by the whole process, so a choice left behind would change the
        // colours later tests see. Being a destructor, this also runs when an ASSERT leaves the
        // test early.
        AppearanceController::shared().setSystemState(false, false);
        AppearanceController::shared().setChoice(AppAppearance::light);
    }
};

// Writes a colour as "#rrggbb@alpha" with alpha in thousandths, so one comparison covers both: an
// alpha of 0.06 reads "@60" and 0.035 reads "@35". An alpha rounded to 15 of 255 would read "@59"
// and be told apart. No colour at all reads "none".
QString rgba(const std::optional<QColor>& color)
{
    if (!color)
        return QStringLiteral("none");
    return color->name(QColor::HexRgb) + QLatin1Char('@') + QString::number(qRound(color->alphaF() * 1000));
}

} // namespace

TEST(SettingsSidebarRow, LookBySelectionHoverAndAppearance)
{
    // Selection wins over hover: a selected row expects the same fill, text and weight with the
    // pointer over it as without.
    const struct {
        bool selected;
        bool hovered;
        Appearance appearance;
        const char* fill;
        const char* text;
        FontWeight weight;
    } cases[] = {
        {true, false, Appearance::light, "#1e1c18@60", "#1e1c18@1000", FontWeight::medium},
        {true, true, Appearance::light, "#1e1c18@60", "#1e1c18@1000", FontWeight::medium},
        {false, true, Appearance::light, "#1e1c18@35", "#3f3a31@1000", FontWeight::regular},
        {false, false, Appearance::light, "none", "#3f3a31@1000", FontWeight::regular},
        {true, false, Appearance::dark, "#ffffff@80", "#ededef@1000", FontWeight::medium},
        {true, true, Appearance::dark, "#ffffff@80", "#ededef@1000", FontWeight::medium},
        {false, true, Appearance::dark, "#ffffff@40", "#a6a6ae@1000", FontWeight::regular},
        {false, false, Appearance::dark, "none", "#a6a6ae@1000", FontWeight::regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.selected << c.hovered << int(c.appearance));
        const SidebarRowLook look = sidebarRowLook(c.selected, c.hovered, c.appearance);
        EXPECT_EQ(rgba(look.fill), c.fill);
        EXPECT_EQ(rgba(look.textColor), c.text);
        EXPECT_EQ(look.titleWeight, c.weight);
    }
}

TEST(SettingsSidebarRow, HoverFollowsThePointerAndTheSelectedRowSaysSo)
{
    int pressed = 0;
    SettingsSidebarRow row(SettingsPage::people, false, [&] { ++pressed; });
    row.show();
    // The events are sent straight to the row, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovering());
    EXPECT_TRUE(row.currentLook().fill.has_value());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_FALSE(row.isHovering());
    EXPECT_FALSE(row.currentLook().fill.has_value());

    // The interface is fetched once, before the selection changes, so the later check shows that
    // its state follows the row and is not a copy taken here. Qt owns the interface.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "People");
    EXPECT_FALSE(accessible->state().selected);
    row.setSelected(true);
    EXPECT_TRUE(accessible->state().selected);
    row.click();
    EXPECT_EQ(pressed, 1);
}

TEST(SettingsCard, LabelRowOnlyWhenLabelled)
{
    SettingsCard bare(std::nullopt);
    EXPECT_EQ(bare.label(), nullptr);
    // Looks through the children too, so a label that was created but not handed out by label()
    // would be found.
    EXPECT_EQ(bare.findChild<MonoSectionLabel*>(), nullptr);
    EXPECT_EQ(bare.layout()->count(), 1) << "the card starts at the top, no gap above it";

    SettingsCard labelled(QStringLiteral("Versions"));
    ASSERT_NE(labelled.label(), nullptr);
    EXPECT_EQ(labelled.label()->text(), "VERSIONS");
    EXPECT_EQ(labelled.label()->textColor(), OVPalette::inkMuted());
    EXPECT_EQ(labelled.layout()->spacing(), 8);
    EXPECT_EQ(labelled.card()->fill(), OVPalette::panel());
    EXPECT_EQ(labelled.card()->radius(), 12);
}

TEST(SettingsInlineStatus, SymbolAndColoursByErrorInEveryAppearance)
{
    // An error takes the strong text colour for both symbol and message; a success has a green
    // symbol and softer text. High contrast leaves these colours as they are.
    const struct {
        AppAppearance choice;
        bool highContrast;
        bool isError;
        const char* symbol;
        const char* symbolColor;
        const char* textColor;
    } cases[] = {
        {AppAppearance::light, false, true, "exclamationmark.triangle", "#1e1c18", "#1e1c18"},
        {AppAppearance::light, false, false, "checkmark.circle.fill", "#2f7d57", "#3f3a31"},
        {AppAppearance::dark, false, true, "exclamationmark.triangle", "#ededef", "#ededef"},
        {AppAppearance::dark, false, false, "checkmark.circle.fill", "#4cc38a", "#a6a6ae"},
        {AppAppearance::light, true, true, "exclamationmark.triangle", "#1e1c18", "#1e1c18"},
        {AppAppearance::light, true, false, "checkmark.circle.fill", "#2f7d57", "#3f3a31"},
        {AppAppearance::dark, true, false, "checkmark.circle.fill", "#4cc38a", "#a6a6ae"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.choice) << c.highContrast << c.isError);
        // Set before the status line is built, so its colours and pixmap come from this
        // appearance. Destruction runs in reverse, so the line is gone before the appearance goes
        // back to light.
        AppearanceScope scope(c.choice, c.highContrast);
        SettingsInlineStatus status(QStringLiteral("Saved."), c.isError);
        EXPECT_EQ(status.look().symbol, c.symbol);
        EXPECT_EQ(status.look().symbolColor.color().name(), c.symbolColor);
        EXPECT_EQ(status.messageLabel()->palette().color(QPalette::WindowText).name(), c.textColor);
        EXPECT_FALSE(status.symbolLabel()->pixmap().isNull());
    }
}

TEST(SettingsQuietRow, SpinnerOnlyWhileLoadingAndMutedTextThatFollowsContrast)
{
    SettingsQuietRow loading(QStringLiteral("Loading…"), true);
    ASSERT_NE(loading.spinner(), nullptr);
    // indexOf gives -1 for a widget outside the layout, so 0 and 1 prove both that the two are in
    // it and their order.
    EXPECT_EQ(loading.layout()->indexOf(loading.spinner()), 0);
    EXPECT_EQ(loading.layout()->indexOf(loading.textLabel()), 1);

    SettingsQuietRow idle(QStringLiteral("Nothing here"), false);
    EXPECT_EQ(idle.spinner(), nullptr);
    EXPECT_EQ(idle.findChild<OVSpinner*>(), nullptr);
    EXPECT_EQ(idle.layout()->indexOf(idle.textLabel()), 0);

    const struct {
        AppAppearance choice;
        bool highContrast;
        const char* color;
    } cases[] = {{AppAppearance::light, false, "#6b6456"},
                 {AppAppearance::dark, false, "#77777f"},
                 {AppAppearance::light, true, "#5a5447"},
                 {AppAppearance::dark, true, "#a6a6ae"}};
    // The row was built once, before any of these appearances was set, so it has to recolour
    // itself on each change. No events are processed before the colour is read, so the change must
    // have arrived by then.
    for (const auto& c : cases) {
        AppearanceScope scope(c.choice, c.highContrast);
        EXPECT_EQ(idle.textLabel()->palette().color(QPalette::WindowText).name(), c.color);
    }
}

TEST(SettingsControls, MessagesShowTheirCharactersAsGiven)
{
    // QLabel guesses the format by default and would show this text as a bold x, which is why the
    // format is checked along with the text.
    SettingsInlineStatus status(QStringLiteral("<b>x</b>"), true);
    SettingsQuietRow row(QStringLiteral("<b>x</b>"), false);
    for (const QLabel* label :
         {static_cast<const QLabel*>(status.messageLabel()), static_cast<const QLabel*>(row.textLabel())}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), "<b>x</b>");
    }
}

TEST(SettingsStatus, EachLineStaysItsFullTimeAndTheFlagOutlivesTheClear)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    SettingsStatus status(scheduler);
    QSignalSpy changes(&status, &SettingsStatus::changed);

    // Shown at 0 ms, so its clear would be due at 3000 ms. The next line replaces it at 2000 ms
    // and must get its own three seconds, up to 5000 ms.
    status.show(QStringLiteral("Couldn't save."), true);
    scheduler->advance(2000ms);
    status.show(QStringLiteral("Saved."), false);
    // The first line's clear would have come at 3 s; the second line stays.
    scheduler->advance(1500ms);
    EXPECT_EQ(status.text(), QStringLiteral("Saved."));
    // From 3500 ms to 4999 ms, one millisecond before the second line is due to go.
    scheduler->advance(1499ms);
    EXPECT_EQ(status.text(), QStringLiteral("Saved."));
    scheduler->advance(1ms);
    EXPECT_EQ(status.text(), std::nullopt);
    EXPECT_FALSE(status.isError());
    // Two lines shown and one clear; the replaced line adds no clear of its own.
    EXPECT_EQ(changes.count(), 3);

    status.show(QStringLiteral("Couldn't save."), true);
    scheduler->advance(3000ms);
    EXPECT_EQ(status.text(), std::nullopt);
    EXPECT_TRUE(status.isError()) << "the flag keeps its value after the clear";
}
