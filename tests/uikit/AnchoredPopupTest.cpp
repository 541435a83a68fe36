#include "uikit/AnchoredPopup.h"

#include "QtPrinters.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvane;

TEST(AnchoredPopup, HangsUnderItsAnchorAndStaysOnTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize size(340, 340);
    const struct {
        const char* name;
        QRect anchor;
        QPoint at;
    } rows[] = {
        {"room below", QRect(100, 100, 80, 20), QPoint(100, 126)},
        {"no room below: above the anchor", QRect(100, 600, 80, 20), QPoint(100, 254)},
        {"too far right: moved left", QRect(900, 100, 80, 20), QPoint(660, 126)},
        {"left of the screen: moved right", QRect(-50, 100, 80, 20), QPoint(0, 126)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(anchoredPopupPosition(row.anchor, size, screen, 6), row.at);
    }
}

// (Offscreen, Qt does not replay the closing press at all, so the anchor's own swallowed press cannot be told
// apart here from any other outside press.)
TEST(AnchoredPopup, APressAnywhereOutsideClosesItAndSaysSo)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* anchor = new QPushButton(QStringLiteral("Open"), &window);
    auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &window);
    anchor->setObjectName(QStringLiteral("anchor"));
    elsewhere->setObjectName(QStringLiteral("elsewhere"));
    layout->addWidget(anchor);
    layout->addWidget(elsewhere);
    layout->addStretch(1);
    window.resize(300, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    for (QWidget* target : {static_cast<QWidget*>(anchor), static_cast<QWidget*>(elsewhere)}) {
        SCOPED_TRACE(target->objectName().toStdString());
        QPointer<AnchoredPopup> popup = new AnchoredPopup(anchor);
        popup->resize(120, 60);
        int dismissals = 0;
        QObject::connect(popup, &AnchoredPopup::dismissed, [&] { ++dismissals; });
        popup->popUp();
        ASSERT_TRUE(popup->isVisible());
        // A child of the anchor's window, so it lives as long as that window at most.
        EXPECT_EQ(popup->parentWidget(), &window);

        // Through the window system, which hands every press to the open popup first.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, target->mapTo(&window, target->rect().center()));
        QApplication::processEvents();
        EXPECT_FALSE(popup->isVisible());
        EXPECT_EQ(dismissals, 1);
        delete popup.data();
    }
}
