#include "uikit/AppAppearance.h"

#include "foundation/defaults/Defaults.h"

#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

class AppAppearanceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        AppearanceController::shared().setSystemState(false, false);
        AppearanceController::shared().setChoice(AppAppearance::system);
    }
};

TEST_F(AppAppearanceTest, StoredTextsAndCases)
{
    EXPECT_EQ(allAppAppearances(), (QList<AppAppearance>{AppAppearance::system, AppAppearance::light, AppAppearance::dark}));
    EXPECT_EQ(rawValue(AppAppearance::dark), QStringLiteral("dark"));

    auto defaults = Defaults::inMemory();
    EXPECT_EQ(storedAppAppearance(*defaults), AppAppearance::system);
    struct Case {
        QJsonValue stored;
        AppAppearance expected;
    };
    const Case cases[] = {
        {QStringLiteral("light"), AppAppearance::light}, {QStringLiteral("dark"), AppAppearance::dark},
        {QStringLiteral("system"), AppAppearance::system}, {QStringLiteral("Dark"), AppAppearance::system},
        {QStringLiteral(""), AppAppearance::system},      {true, AppAppearance::system},
    };
    for (const auto& c : cases) {
        defaults->set(QStringLiteral("appearance"), c.stored);
        EXPECT_EQ(storedAppAppearance(*defaults), c.expected) << c.stored.toVariant().toString().toStdString();
    }
}

TEST_F(AppAppearanceTest, ResolutionTable)
{
    struct Case {
        AppAppearance choice;
        bool systemDark;
        bool highContrast;
        Appearance expected;
    };
    const Case cases[] = {
        {AppAppearance::system, false, false, Appearance::light},
        {AppAppearance::system, true, false, Appearance::dark},
        {AppAppearance::light, true, false, Appearance::light},
        {AppAppearance::dark, false, false, Appearance::dark},
        {AppAppearance::dark, false, true, Appearance::highContrastDark},
        {AppAppearance::system, false, true, Appearance::highContrastLight},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveAppearance(c.choice, c.systemDark, c.highContrast), c.expected);
}

TEST_F(AppAppearanceTest, ApplyForcesAndReleasesTheAppearance)
{
    auto defaults = Defaults::inMemory();
    AppearanceController& controller = AppearanceController::shared();
    controller.setSystemState(false, false);
    QSignalSpy changed(&controller, &AppearanceController::changed);

    defaults->setString(QStringLiteral("appearance"), QStringLiteral("dark"));
    applyAppAppearance(*defaults);
    EXPECT_EQ(controller.effective(), Appearance::dark);
    EXPECT_EQ(currentAppearance(), Appearance::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), OVPalette::paper().resolve(Appearance::dark));
    // A forced appearance ignores the desktop's mode.
    controller.setSystemState(false, false);
    EXPECT_EQ(controller.effective(), Appearance::dark);

    // Back to system: a later change of the desktop's mode shows at once.
    defaults->setString(QStringLiteral("appearance"), QStringLiteral("system"));
    applyAppAppearance(*defaults);
    EXPECT_EQ(controller.effective(), Appearance::light);
    controller.setSystemState(true, false);
    EXPECT_EQ(controller.effective(), Appearance::dark);
    EXPECT_EQ(OVPalette::ink().color(), OVPalette::ink().resolve(Appearance::dark));
    EXPECT_EQ(changed.count(), 3);

    // Applying the same choice again changes nothing.
    applyAppAppearance(*defaults);
    EXPECT_EQ(changed.count(), 3);
}

} // namespace
