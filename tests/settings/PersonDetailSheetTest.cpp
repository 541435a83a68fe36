/*
 * Takes a person detail sheet through loading, a failed fetch, a full answer, an empty answer and
 * closing before the answer arrives. Each test calls open(), which shows a sheet over a held fetch
 * and checks that this asks once, then answer(), which releases the latest held call and lets the
 * events run. The assertions read the widgets through shown(), where a null pointer means that the
 * part is not there. answer() needs an open() before it, since it releases the last call made.
 */
#include "settings/PersonDetailSheet.h"
#include "settings/IdentifierTag.h"
#include "uikit/AvatarView.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSpinner.h"

#include "QtPrinters.h"
#include "support/HeldCalls.h"
#include "support/SettleEvents.h"

#include <QApplication>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

PersonInfo personNamed(const QString& name)
{
    PersonInfo p;
    p.id = QStringLiteral("peer-001");
    p.name = name;
    return p;
}

PersonRecentMessage message(const QString& id, const QString& channel, const QString& content)
{
    PersonRecentMessage m;
    m.id = id;
    m.platform = QStringLiteral("imessage");
    m.channel_name = channel;
    m.content = content;
    m.age = QStringLiteral("2d");
    return m;
}

// A sheet over a held fetch, shown, so that it has asked for the person.
class PersonSheetTest : public ::testing::Test {
protected:
    // Can be called again within one test: the count taken first gives the index of this sheet's
    // own request, so a second sheet is checked against call 1, not call 0. Assigning the new
    // sheet destroys the former one.
    void open(const QString& name)
    {
        const int before = fetches.count();
        sheet = std::make_unique<PersonDetailSheet>(fetches.hook(), personNamed(name));
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        ASSERT_EQ(fetches.count(), before + 1) << "it asks when it is shown";
        EXPECT_EQ(std::get<0>(fetches.arguments(before)), "peer-001");
    }
    // An empty optional plays the failed fetch. Events are settled after the release so that the
    // widgets have caught up before the caller looks at them.
    void answer(const std::optional<PersonDetail>& detail)
    {
        fetches.release(fetches.count() - 1, detail);
        settleEvents();
    }

    // Declared before the sheet so that it is destroyed after it; the sheet holds a hook into
    // these calls.
    HeldCalls<std::optional<PersonDetail>, QString> fetches;
    std::unique_ptr<PersonDetailSheet> sheet;
};

} // namespace

TEST_F(PersonSheetTest, HeaderInEveryState)
{
    // Outer spaces and both trailing tags have to go before the initials are taken: "Ada O." gives
    // "AO", with nothing from "SMS" or "filtered".
    open(QStringLiteral("  Ada O. [SMS-ab_1] (filtered)   "));
    const auto& s = sheet->shown();
    EXPECT_EQ(sheet->size(), QSize(480, 560));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(s.name->text(), "Ada O.");
    EXPECT_EQ(s.avatar->initials(), "AO");
    EXPECT_EQ(s.close->text(), "Close");
    EXPECT_NE(sheet->shown().spinner, nullptr) << "loading";
    EXPECT_TRUE(sheet->isLoading());

    // The failure text and the spinner exclude each other, while the header and the Close button
    // outlast the change of state.
    answer(std::nullopt);
    EXPECT_FALSE(sheet->isLoading());
    ASSERT_NE(sheet->shown().failed, nullptr);
    EXPECT_EQ(sheet->shown().failed->text(), "Could not load person detail.");
    EXPECT_EQ(sheet->shown().spinner, nullptr);
    EXPECT_EQ(sheet->shown().name->text(), "Ada O.") << "the header stays";
    EXPECT_TRUE(sheet->shown().close->isVisible());

    // Only tags: the trimmed name.
    EXPECT_EQ(PersonDetailSheet::headerName(personNamed(QStringLiteral(" (filtered) "))), "(filtered)");
}

TEST_F(PersonSheetTest, IdentifiersCountsAndMessages)
{
    open(QStringLiteral("Ada Okafor"));
    PersonDetail detail;
    detail.id = QStringLiteral("peer-001");
    detail.message_count = 4147;
    detail.platforms = {QStringLiteral("imessage"), QStringLiteral("whatsapp"), QStringLiteral("gmail")};
    // Six entries make four rows. The second imessage number equals the first once punctuation and
    // the leading 1 are ignored, and the second gmail address differs only in case. The first
    // spelling met is the one shown.
    detail.identifiers = {
        {"imessage", "+1 (555) 123-4567", "phone"}, {"imessage", "5551234567", "phone"},
        {"whatsapp", "5551234567", "phone"},        {"gmail", "Ada@Example.com", "email"},
        {"gmail", "ada@example.com", "email"},      {"slack", "<b>x</b>", ""},
    };
    const QString longText = QStringLiteral("A long message that goes on. ").repeated(40);
    detail.recent_messages = {message("m1", "Climbing crew", "<b>x</b>"), message("m2", "", longText)};
    answer(detail);

    const auto& s = sheet->shown();
    ASSERT_NE(s.scroll, nullptr);
    ASSERT_EQ(s.countValues.size(), 3);
    // Plain digits, without a thousands separator.
    EXPECT_EQ(s.countValues[0]->text(), "4147");
    // Counts the platforms list, which has three entries, although the identifiers also mention
    // slack.
    EXPECT_EQ(s.countValues[1]->text(), "3");
    // One row per handle on each platform: a number written two ways once, the same number elsewhere again.
    const QStringList expected = {"+1 (555) 123-4567", "5551234567", "Ada@Example.com", "<b>x</b>"};
    ASSERT_EQ(s.identifierRows.size(), expected.size());
    // The third count follows the merged rows, so it is 4 and not the 6 identifiers received.
    EXPECT_EQ(s.countValues[2]->text(), QString::number(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(s.identifierRows[i].identifier->text(), expected[i]);
        // Under Qt's automatic text format "<b>x</b>" would be drawn as a bold x instead of the
        // characters received.
        EXPECT_EQ(s.identifierRows[i].identifier->textFormat(), Qt::PlainText);
        EXPECT_TRUE(s.identifierRows[i].identifier->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    EXPECT_EQ(s.identifierRows[1].badge->text(), "whatsapp");
    ASSERT_NE(s.identifierRows[0].type, nullptr);
    EXPECT_EQ(s.identifierRows[0].type->text(), "(phone)");
    EXPECT_EQ(s.identifierRows[3].type, nullptr) << "an empty type has no parentheses";

    ASSERT_EQ(s.messages.size(), 2);
    EXPECT_EQ(s.messages[0].channel->text(), "Climbing crew");
    EXPECT_EQ(s.messages[0].content->text(), "<b>x</b>") << "shown as typed";
    EXPECT_EQ(s.messages[0].age->text(), "2d");
    // An empty channel name creates no label at all, rather than a blank one.
    EXPECT_EQ(s.messages[1].channel, nullptr);
    EXPECT_EQ(s.messages[1].content->maximumLineCount(), 3);
    EXPECT_EQ(s.noRecentMessages, nullptr);
}

TEST_F(PersonSheetTest, NothingKnown)
{
    open(QStringLiteral("Ben"));
    PersonDetail detail;
    detail.id = QStringLiteral("peer-001");
    answer(detail);
    const auto& s = sheet->shown();
    // Without identifiers their section is left out, yet the counts still appear and read 0.
    EXPECT_EQ(s.identifiers, nullptr);
    EXPECT_TRUE(s.identifierRows.isEmpty());
    EXPECT_EQ(s.countValues[0]->text(), "0");
    EXPECT_EQ(s.countValues[2]->text(), "0");
    ASSERT_NE(s.noRecentMessages, nullptr);
    EXPECT_EQ(s.noRecentMessages->text(), "No recent messages.");
}

TEST_F(PersonSheetTest, ClosingDropsTheReply)
{
    const std::function<void(PersonDetailSheet&)> closes[] = {
        [](PersonDetailSheet& s) { QTest::mouseClick(s.shown().close, Qt::LeftButton); },
        [](PersonDetailSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); },
    };
    // Each pass opens a fresh sheet, so both ways of closing start from a request still waiting
    // for its answer.
    for (const auto& close : closes) {
        open(QStringLiteral("Ada"));
        QSignalSpy finished(sheet.get(), &QDialog::finished);
        close(*sheet);
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(sheet->isVisible());
        // The reply carries a real detail, not a failure, so a sheet that still listened would
        // leave the loading state and hold a value.
        answer(PersonDetail{});
        EXPECT_TRUE(sheet->isLoading()) << "a reply after the sheet closed changes nothing";
        EXPECT_FALSE(sheet->detail().has_value());
    }
}
