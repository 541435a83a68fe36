/*
 * Checks how LinkedInWebModel classifies a URL and what opening a page does to its observable
 * state. One table drives the static URL check on its own. The other tests call open() with a
 * FakeWorkspace installed, which records the URLs handed over for opening so that they can be
 * compared. A QSignalSpy counts changed(), which fires twice per accepted page because each of the
 * two fields notifies by itself.
 */
#include "sources/LinkedInWebModel.h"

#include "CapturingLog.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace orvane;

TEST(LinkedInWebModelTest, ProfileUrlTable)
{
    struct Case {
        const char* url;
        bool profile;
    };
    // Host case is ignored and www is optional, but the path is case-sensitive, so /In/ fails. A
    // non-empty name must follow /in/: "/in//" has an empty segment and is refused, while further
    // segments, a query or a fragment after the name are accepted. The host must match as a whole,
    // not by its beginning or end.
    const Case cases[] = {
        {"https://www.linkedin.com/in/jane-doe", true},
        {"https://www.linkedin.com/in/jane-doe/", true},
        {"https://www.linkedin.com/in/jane-doe/details/experience?x=1#top", true},
        {"https://linkedin.com/in/jane-doe", true},
        {"https://WWW.LinkedIn.COM/in/jane-doe", true},
        {"https://www.linkedin.com/in", false},
        {"https://www.linkedin.com/in/", false},
        {"https://www.linkedin.com/in//", false},
        {"https://www.linkedin.com/In/jane-doe", false},
        {"https://www.linkedin.com/company/acme", false},
        {"https://www.linkedin.com/", false},
        {"https://evillinkedin.com/in/jane-doe", false},
        {"https://linkedin.com.evil.example/in/jane-doe", false},
        {"not a url at all", false},
        {"/in/jane-doe", false},
        {"mailto:jane@linkedin.com", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkedInWebModel::isLinkedInProfileURL(QString::fromUtf8(c.url)), c.profile) << c.url;
}

TEST(LinkedInWebModelTest, OpeningAPageUpdatesBothFactsEachTime)
{
    FakeWorkspace::Installed workspace;
    LinkedInWebModel model;
    EXPECT_FALSE(model.onOwnProfile());
    EXPECT_EQ(model.currentURLString(), QString());
    QSignalSpy changed(&model, &LinkedInWebModel::changed);

    const QString profile = QStringLiteral("https://www.linkedin.com/in/jane-doe/");
    EXPECT_TRUE(model.open(profile));
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{QUrl(profile)});
    EXPECT_TRUE(model.onOwnProfile());
    EXPECT_EQ(model.currentURLString(), profile);
    EXPECT_EQ(changed.count(), 2);

    // The same page again: both fields are assigned, and notify, once more.
    EXPECT_TRUE(model.open(profile));
    EXPECT_EQ(changed.count(), 4);

    const QString company = QStringLiteral("https://www.linkedin.com/company/acme");
    EXPECT_TRUE(model.open(company));
    EXPECT_FALSE(model.onOwnProfile());
    EXPECT_EQ(model.currentURLString(), company);
    EXPECT_EQ(changed.count(), 6);
}

TEST(LinkedInWebModelTest, RefusedAddressLeavesTheFactsAsTheyWere)
{
    FakeWorkspace::Installed workspace;
    CapturingLog log;
    LinkedInWebModel model;
    const QString profile = QStringLiteral("https://www.linkedin.com/in/jane-doe");
    ASSERT_TRUE(model.open(profile));
    QSignalSpy changed(&model, &LinkedInWebModel::changed);

    // The scheme is the reason for the refusal, as the log line below shows. The spy was attached
    // after the first open(), so the count starts at 0 and not at 2.
    EXPECT_FALSE(model.open(QStringLiteral("http://www.linkedin.com/in/john-roe")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model.onOwnProfile());
    EXPECT_EQ(model.currentURLString(), profile);
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{QUrl(profile)});
    EXPECT_TRUE(log.contains(QStringLiteral("refused URL with disallowed scheme: http")));
}
