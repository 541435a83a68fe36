/*
 * Checks the small building blocks of the buyer views: labels, pill buttons, the tap that quotes
 * content into the chat, and the striped photo placeholder. Looks and geometry that are plain
 * functions, such as pillLook and stripeBands, are compared as values, and the widgets are then
 * driven with real or hand-made events to show that they use them. The quote tests end in
 * BuyerSurfaceModel, whose input, open chat and focus counter are what a tap changes. The stripe
 * tests read colours, so they fix the shared appearance to light and give it back afterwards.
 */
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerPhotoStripe.h"
#include "buyer/BuyerPillButton.h"
#include "buyer/BuyerQuoteTap.h"
#include "buyer/BuyerSurfaceModel.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVFonts.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The text is changed to capitals when the label is built, so text() already returns them. The
// tracking is 0.08 of the pixel size: 0.8 at 10 px and 0.96 at 12 px, compared to within one 64th.
TEST(BuyerMonoLabel, UpperCasesFullyWithTrackingAndShowsTextAsTyped)
{
    BuyerMonoLabel label(QStringLiteral("2 of 7"), 10, OVPalette::buyerMuted());
    EXPECT_EQ(label.text(), QStringLiteral("2 OF 7"));
    EXPECT_EQ(label.font().letterSpacingType(), QFont::AbsoluteSpacing);
    // Qt keeps letter spacing in 64ths.
    EXPECT_NEAR(label.font().letterSpacing(), 0.8, 1.0 / 64);
    EXPECT_EQ(label.font().pixelSize(), 10);
    EXPECT_EQ(label.font().family(), OVFonts::mono(10, FontWeight::medium).family());
    EXPECT_EQ(label.font().weight(), OVFonts::mono(10, FontWeight::medium).weight());

    // Full case mapping can change the length: six letters become seven, because ß turns into SS.
    // Mapping one character at a time would leave the ß.
    EXPECT_EQ(BuyerMonoLabel(QStringLiteral("straße"), 10, OVPalette::ink()).text(), QStringLiteral("STRASSE"));

    // The tags stay in the text as characters, capitals included, because the format is plain
    // text; QLabel's automatic format would read them as bold.
    BuyerMonoLabel markup(QStringLiteral("<b>x</b>"), 12, OVPalette::ink());
    EXPECT_EQ(markup.text(), QStringLiteral("<B>X</B>"));
    EXPECT_EQ(markup.textFormat(), Qt::PlainText);
    EXPECT_NEAR(markup.font().letterSpacing(), 12 * 0.08, 1.0 / 64);
}

// The family is compared with what OVFonts returns for the same face rather than with a fixed
// name, so the check holds whatever family that face resolves to.
TEST(BuyerSectionLabel, IsTheSerifItalicInInk)
{
    BuyerSectionLabel label(QStringLiteral("Why this one"), 22);
    EXPECT_EQ(label.text(), QStringLiteral("Why this one"));
    EXPECT_EQ(label.font().pixelSize(), 22);
    EXPECT_EQ(label.font().family(), OVFonts::face(QStringLiteral("InstrumentSerif-Italic"), 22).family());
    EXPECT_EQ(label.textColor(), OVPalette::ink());
}

// Pressing dims both kinds to 0.85. A filled pill keeps its fill, while an outlined one, which has
// none when idle, gains the chip colour. The weight depends on the kind alone: semibold when
// filled, regular when outlined.
TEST(BuyerPillLook, FilledAndOutlinedWhileIdleAndPressed)
{
    struct Case {
        bool filled;
        bool pressed;
        std::optional<OVColor> fill;
        std::optional<OVColor> outline;
        OVColor text;
        FontWeight weight;
        qreal opacity;
    };
    const Case cases[] = {
        {true, false, OVPalette::inkFill(), std::nullopt, OVPalette::onInkFill(), FontWeight::semibold, 1.0},
        {true, true, OVPalette::inkFill(), std::nullopt, OVPalette::onInkFill(), FontWeight::semibold, 0.85},
        {false, false, std::nullopt, OVPalette::ink(), OVPalette::ink(), FontWeight::regular, 1.0},
        {false, true, OVPalette::chip(), OVPalette::ink(), OVPalette::ink(), FontWeight::regular, 0.85},
    };
    for (const Case& c : cases) {
        // The 14 is the font size that the expected sansSpec(14, ...) below repeats; the two have
        // to change together.
        const PillLook look = pillLook({c.filled, 14, 10}, c.pressed);
        SCOPED_TRACE(::testing::Message() << "filled " << c.filled << ", pressed " << c.pressed);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.outline, c.outline);
        EXPECT_EQ(look.textColor, c.text);
        EXPECT_EQ(look.font, OVFonts::sansSpec(14, c.weight));
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
    }
    // The pressed fill of the buyer views is the note fill, not the kit's ink overlay.
    EXPECT_NE(OVPalette::chip(), OVPalette::pressedFill());
}

// Checks the widget against the pure look: it stretches to its layout's width, ignores clicks
// outside the capsule, and takes its current look from pillLook with the real pressed state.
TEST(BuyerPillButton, FillsTheWidthOfItsLayoutAndTakesClicksOnTheCapsule)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* outlined = new BuyerPillButton(QStringLiteral("Not now"), {false, 13, 9});
    layout->addWidget(outlined);
    // The stretch takes up the spare height, so the button keeps its own height in the 200 px host
    // and still gets the full width of 420.
    layout->addStretch();
    host.resize(420, 200);
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(outlined->width(), 420);
    EXPECT_GT(outlined->height(), 18);

    QSignalSpy clicked(outlined, &QAbstractButton::clicked);
    // The point (1, 1) is inside the widget's rectangle, so the event does reach the button; it is
    // the hit test on the rounded shape that turns it down.
    QTest::mouseClick(outlined, Qt::LeftButton, {}, QPoint(1, 1)); // outside the rounded end
    EXPECT_EQ(clicked.count(), 0);
    QTest::mousePress(outlined, Qt::LeftButton, {}, outlined->rect().center());
    // Press and release are sent apart so that the pressed look can be read between them; a single
    // mouseClick would be back to idle by now.
    EXPECT_EQ(outlined->currentLook(), pillLook({false, 13, 9}, true));
    QTest::mouseRelease(outlined, Qt::LeftButton, {}, outlined->rect().center());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(outlined->currentLook(), pillLook({false, 13, 9}, false));
}

// The quoted text is trimmed, put in curly quotes and followed by a space. A space goes before it
// only if the input has text that does not already end in one, so "and" and "and " both give the
// same result. Text of nothing but white space changes nothing.
TEST(BuyerSurfaceModelQuote, AppendsTheQuoteAndAsksForTheChat)
{
    struct Case {
        QString input;
        QString text;
        QString expected;
        int focusRequest;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("  Quiet motor\n"), QStringLiteral("“Quiet motor” "), 1},
        {QStringLiteral("and"), QStringLiteral("x"), QStringLiteral("and “x” "), 1},
        {QStringLiteral("and "), QStringLiteral("x"), QStringLiteral("and “x” "), 1},
        {QStringLiteral("and"), QStringLiteral(" \n\t"), QStringLiteral("and"), 0},
    };
    for (const Case& c : cases) {
        // A new model per case, so the focus counter starts at zero and can be compared with the
        // case's own value.
        BuyerSurfaceModel model(QString(), std::nullopt, {});
        model.setInput(c.input);
        QSignalSpy changed(&model, &BuyerSurfaceModel::changed);
        model.quote(c.text);
        EXPECT_EQ(model.input(), c.expected);
        EXPECT_EQ(model.focusRequest(), c.focusRequest);
        EXPECT_TRUE(model.chatOpen());
        // The same number serves twice: a real quote raises the focus counter once and signals
        // once, and a blank one does neither, so no view is refreshed for it.
        EXPECT_EQ(changed.count(), c.focusRequest);
    }
}

// The shown text and the quoted text differ on purpose: the input must hold the one given to the
// tap, not the one read off the label. The accessible name is that quoted text too, under the role
// of a button.
TEST(BuyerQuoteTap, AClickOnTheContentQuotesItsTextOnce)
{
    BuyerSurfaceModel model(QString(), std::nullopt, {});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* content = new QLabel(QStringLiteral("$129 at Hearth & Co"));
    auto* tap = new BuyerQuoteTap(content, QStringLiteral("Kettle at $129"), &model);
    layout->addWidget(tap);
    window.show();
    // The click below goes to the native window, which has to be on screen before it can pass
    // mouse events on to its widgets.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Through the window, as a real click: the content lets it through to the tap.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, content->mapTo(&window, content->rect().center()));
    EXPECT_EQ(model.input(), QStringLiteral("“Kettle at $129” "));
    EXPECT_TRUE(model.chatOpen());
    EXPECT_EQ(model.focusRequest(), 1);

    EXPECT_EQ(tap->toolTip(), QStringLiteral("Ask about this in the chat"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tap);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Kettle at $129"));
}

// The opacity effect exists from the start but is enabled only while hovered, so the idle content
// is drawn without passing through it. Leaving restores both the value and the disabled state.
TEST(BuyerQuoteTap, DimsTheContentWhileHovered)
{
    BuyerSurfaceModel model(QString(), std::nullopt, {});
    BuyerQuoteTap tap(new QLabel(QStringLiteral("Quiet")), QStringLiteral("Quiet"), &model);
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(tap.content()->graphicsEffect());
    ASSERT_NE(dim, nullptr);
    EXPECT_DOUBLE_EQ(tap.contentOpacity(), 1.0);
    EXPECT_FALSE(dim->isEnabled());

    // The enter and leave events are made by hand and sent straight to the tap, so the result does
    // not depend on where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&tap, &enter);
    EXPECT_DOUBLE_EQ(tap.contentOpacity(), 0.8);
    EXPECT_TRUE(dim->isEnabled());
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.8);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tap, &leave);
    EXPECT_DOUBLE_EQ(tap.contentOpacity(), 1.0);
    EXPECT_FALSE(dim->isEnabled());
    // Hovering by itself must not quote anything.
    EXPECT_TRUE(model.input().isEmpty());
}

// The appearance controller is shared by the whole process. Light is fixed before each test so
// that painted colours match the ones resolved for light, and the choice goes back to system so
// that later tests do not inherit it.
class BuyerPhotoStripeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppearanceController::shared().setSystemState(false, false);
        AppearanceController::shared().setChoice(AppAppearance::light);
    }
    void TearDown() override { AppearanceController::shared().setChoice(AppAppearance::system); }
};

// Bands are 8 wide and start every 16, from minus the height up to the width. For 100 × 40 the
// starts are -40, -24 and so on up to 88, nine in all, as 104 is past the edge; for 37 × 61 they
// run from -61 to 35, which makes seven.
TEST_F(BuyerPhotoStripeTest, BandsRunFromMinusHeightWhileBelowTheWidth)
{
    const QList<std::pair<QSizeF, int>> frames{{{100, 40}, 9}, {{37, 61}, 7}};
    for (const auto& [size, count] : frames) {
        const QList<QPolygonF> bands = stripeBands(size.width(), size.height());
        ASSERT_EQ(bands.size(), count) << size.width() << "×" << size.height();
        // The first band leans at 45 degrees: it begins at the bottom at minus the height and
        // reaches the top at 0. Starting this far left is what covers the top left corner.
        EXPECT_EQ(bands.first(),
                  QPolygonF({{-size.height(), size.height()}, {0, 0}, {8, 0}, {-size.height() + 8, size.height()}}));
        // The first point of a band is its bottom left corner, so its x is the start. One more
        // step of 16 must reach the width, or a strip at the lower right would stay bare: 88 + 16
        // = 104 for a width of 100.
        const qreal lastStart = bands.last().first().x();
        EXPECT_LT(lastStart, size.width());
        EXPECT_GE(lastStart + 16, size.width());
    }
}

// Paints the widget and compares it pixel by pixel with the geometry above. The image starts out
// transparent, so a place the stripe leaves unpainted reads as black and matches neither colour.
TEST_F(BuyerPhotoStripeTest, PixelsAlternateBandAndGroundEveryEightWithTheCornersCovered)
{
    const QColor ground = OVPalette::panel().resolve(Appearance::light);
    const QColor band = OVPalette::tile().resolve(Appearance::light);
    for (const QSize size : {QSize(100, 40), QSize(37, 61)}) {
        BuyerPhotoStripe stripe;
        stripe.resize(size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        stripe.render(&image);
        // A pixel centre (i + ½, j + ½) lies on a band when i + j + 1 falls in [16k, 16k + 8]; pixels that
        // a band edge crosses are left out.
        int bandPixels = 0;
        int groundPixels = 0;
        for (int j = 0; j < size.height(); ++j) {
            for (int i = 0; i < size.width(); ++i) {
                // Along the top row pixel 0 has phase 1 and is band, pixel 7 has phase 8 and is
                // skipped, pixel 8 has phase 9 and is ground, and pixel 15 has phase 0 and is
                // skipped again.
                const int phase = (i + j + 1) % 16;
                if (phase == 0 || phase == 8)
                    continue;
                const QColor expected = phase < 8 ? band : ground;
                ASSERT_EQ(image.pixelColor(i, j).rgb(), expected.rgb())
                    << size.width() << "×" << size.height() << " at " << i << "," << j;
                (phase < 8 ? bandPixels : groundPixels)++;
            }
        }
        // Shows that both colours were really compared and that the loop did not pass by skipping
        // one of them.
        EXPECT_GT(bandPixels, 0);
        EXPECT_GT(groundPixels, 0);
    }
}

} // namespace
