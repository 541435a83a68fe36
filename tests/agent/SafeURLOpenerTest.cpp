#include "agent/SafeURLOpener.h"

#include "CapturingLog.h"
#include "FakeWorkspace.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(SafeURLOpenerTest, OpensOnlyHttpsAndMailtoAndNamesTheRefusedSchemeAsWritten)
{
    const struct {
        const char* url;
        bool opens;
        const char* logged; // the scheme in the refusal line
    } cases[] = {
        {"https://shop.example/item?id=1", true, nullptr},
        {"HTTPS://shop.example/", true, nullptr},
        {"mailto:help@nembry.example", true, nullptr},
        {"http://shop.example/", false, "http"},
        {"HTTP://shop.example/", false, "HTTP"},
        {"file:///etc/passwd", false, "file"},
        {"javascript:alert(1)", false, "javascript"},
        {"shop.example/item", false, "(none)"},
        {"", false, "(none)"},
    };
    for (const auto& c : cases) {
        FakeWorkspace::Installed workspace;
        CapturingLog log;
        const QString url = QString::fromUtf8(c.url);
        EXPECT_EQ(SafeURLOpener::open(url), c.opens) << c.url;
        EXPECT_EQ(workspace.fake->opened().size(), c.opens ? 1 : 0) << c.url;
        if (c.logged) {
            EXPECT_EQ(log.systemLines(),
                      QStringList{QStringLiteral("SafeURLOpener: refused URL with disallowed scheme: ")
                                  + QString::fromUtf8(c.logged)})
                << c.url;
        } else {
            EXPECT_TRUE(log.systemLines().isEmpty()) << c.url;
            EXPECT_EQ(workspace.fake->opened().value(0), QUrl(url)) << c.url;
        }
    }
}

TEST(SafeURLOpenerTest, ReportsTheWorkspaceFailure)
{
    FakeWorkspace::Installed workspace;
    workspace.fake->succeeds = false;
    EXPECT_FALSE(SafeURLOpener::open(QStringLiteral("https://shop.example/")));
    EXPECT_EQ(workspace.fake->opened().size(), 1);

    workspace.fake->succeeds = true;
    EXPECT_TRUE(SafeURLOpener::open(QUrl(QStringLiteral("mailto:a@b.example"))));
    CapturingLog log;
    EXPECT_FALSE(SafeURLOpener::open(QUrl(QStringLiteral("ftp://x.example/"))));
    EXPECT_EQ(log.systemLines(), QStringList{QStringLiteral("SafeURLOpener: refused URL with disallowed scheme: ftp")});
}
