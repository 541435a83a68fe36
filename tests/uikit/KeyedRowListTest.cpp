/*
 * Checks that a list of rows keyed by id keeps one widget per id across updates: it makes rows for
 * new ids, updates and reorders kept ones, and deletes dropped ones. The fixture records each make
 * and update call, and the tests compare those records with the layout's real order.
 */
#include "uikit/KeyedRowList.h"

#include <QCoreApplication>
#include <QLayout>
#include <QPointer>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Both records grow over the whole test and are never cleared, so later checks count from the
// first setRows call.
struct Fixture {
    KeyedRowList list{4};
    QStringList made;
    QStringList updated;

    void setRows(const QStringList& ids)
    {
        list.setRows(
            ids,
            [this](const QString& id) {
                made.append(id);
                auto* row = new QWidget();
                // The id is stored on the widget itself, so the update callback can prove it was
                // given the right row and shown() can read the order.
                row->setObjectName(id);
                return row;
            },
            [this](QWidget* row, const QString& id) {
                EXPECT_EQ(row->objectName(), id);
                updated.append(id);
            });
    }

    // The ids in the order the column shows them.
    QStringList shown() const
    {
        QStringList names;
        for (int i = 0; i < list.layout()->count(); ++i)
            names.append(list.layout()->itemAt(i)->widget()->objectName());
        return names;
    }
};

TEST(KeyedRowList, ReorderMovesTheWidgetsAndNeverMakesThemAgain)
{
    Fixture f;
    f.setRows({"a", "b", "c", "b"});
    EXPECT_EQ(f.made, (QStringList{"a", "b", "c"})) << "a repeated id counts once";
    EXPECT_TRUE(f.updated.isEmpty()) << "new rows are made, not updated";
    // A QPointer turns null when its widget is deleted, so a row that was replaced could not pass
    // the comparisons below.
    const QPointer<QWidget> a = f.list.row("a");
    const QPointer<QWidget> b = f.list.row("b");
    const QPointer<QWidget> c = f.list.row("c");

    f.setRows({"c", "a", "b"});
    EXPECT_EQ(f.made.size(), 3) << "nothing made again";
    EXPECT_EQ(f.updated, (QStringList{"c", "a", "b"})) << "every kept row is updated in place";
    EXPECT_EQ(f.shown(), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(f.list.ids(), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(f.list.row("a"), a.data());
    EXPECT_EQ(f.list.row("b"), b.data());
    EXPECT_EQ(f.list.row("c"), c.data());

    f.setRows({"b", "d", "a"});
    EXPECT_EQ(f.made.last(), QStringLiteral("d"));
    EXPECT_EQ(f.shown(), (QStringList{"b", "d", "a"}));
}

TEST(KeyedRowList, ARemovedIdsWidgetIsDeleted)
{
    Fixture f;
    f.setRows({"a", "b"});
    const QPointer<QWidget> a = f.list.row("a");
    const QPointer<QWidget> b = f.list.row("b");
    f.setRows({"b"});
    EXPECT_EQ(f.list.row("a"), nullptr);
    EXPECT_EQ(f.shown(), QStringList{"b"});
    // No event loop runs here, so widgets released with deleteLater would stay alive until their
    // deferred deletes are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
    EXPECT_FALSE(b.isNull());

    f.setRows({"a"});
    EXPECT_EQ(f.made, (QStringList{"a", "b", "a"})) << "an id that comes back gets a new row";
    // "b" was already dropped by the call before, and this one drops the new "a" as well, leaving
    // the layout empty.
    f.setRows({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(f.list.layout()->count(), 0);
}

} // namespace
} // namespace orvane
