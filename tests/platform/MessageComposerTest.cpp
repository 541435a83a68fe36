#include "platform/gui/MessageComposer.h"

#include "TempHome.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Sets environment variables (null: unset) for one test and puts them back after it.
class ScopedEnvironment {
public:
    void set(const char* name, const std::optional<QByteArray>& value)
    {
        m_saved.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

void write(const QString& path, const QByteArray& text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A desktop of its own under a throwaway home: no desktop session for xdg-utils to detect, its own associations
// (mimeapps.list), and handlers that record what they were handed.
class Desktop {
public:
    Desktop()
    {
        const QString root = home.path();
        env.set("XDG_DATA_DIRS", (root + QStringLiteral("/system-data")).toUtf8());
        env.set("XDG_CONFIG_DIRS", (root + QStringLiteral("/system-config")).toUtf8());
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
              "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "BROWSER"})
            env.set(name, std::nullopt);
        // xdg-open hands a link to a handler only where it sees a display.
        env.set("DISPLAY", QByteArray(":99"));
    }

    // Registers a handler of `scheme` that records its arguments, then exits with `status`.
    void handler(const QString& scheme, int status = 0)
    {
        const QString name = scheme + QStringLiteral("-handler");
        const QString program = home.filePath(QStringLiteral("bin/") + name);
        write(program,
              QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n")
                  .arg(log(), QString::number(status))
                  .toUtf8(),
              true);
        write(home.filePath(QStringLiteral(".local/share/applications/") + name + QStringLiteral(".desktop")),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %u\nMimeType=x-scheme-handler/%3;\n")
                  .arg(name, program, scheme)
                  .toUtf8());
        m_defaults += QStringLiteral("x-scheme-handler/%1=%2.desktop\n").arg(scheme, name);
        write(home.filePath(QStringLiteral(".config/mimeapps.list")),
              (QStringLiteral("[Default Applications]\n") + m_defaults).toUtf8());
    }

    QString log() const { return home.filePath(QStringLiteral("handed.log")); }
    QStringList handed() const
    {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    TempHome home;
    ScopedEnvironment env;

private:
    QString m_defaults;
};

TEST(MessageComposerTest, OpensTheDraftInTheHandlerOfItsKindAndSaysWhereOnlyWhenItOpened)
{
    const QString text = QStringLiteral("Hey Ann, what would you get for socks & shoes? 100%");
    struct Case {
        const char* what;
        std::optional<QString> recipient;
        QStringList handlers; // schemes with a handler
        std::optional<DraftApp> opened;
        QString scheme; // of the address the handler was handed; empty: nothing was handed
        QString to;
        int handlerStatus = 0;
    };
    const Case cases[] = {
        {"a number, a text handler", "+1 (555) 010-0199", {"sms", "mailto"}, DraftApp::texting, "sms", "+15550100199"},
        {"a number, only a mail app", "+1 (555) 010-0199", {"mailto"}, std::nullopt, {}, {}},
        {"an address, a mail app", "ada@home.example", {"sms", "mailto"}, DraftApp::mail, "mailto", "ada@home.example"},
        {"an address, only a text handler", "ada@home.example", {"sms"}, std::nullopt, {}, {}},
        {"no recipient, a mail app", std::nullopt, {"mailto"}, DraftApp::mail, "mailto", ""},
        {"no recipient, only a text handler", std::nullopt, {"sms"}, std::nullopt, {}, {}},
        {"no handler at all", "+1 (555) 010-0199", {}, std::nullopt, {}, {}},
        {"the handler fails", "ada@home.example", {"mailto"}, std::nullopt, "mailto", "ada@home.example", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Desktop desktop;
        for (const QString& scheme : c.handlers)
            desktop.handler(scheme, c.handlerStatus);
        DesktopMessageComposer composer(std::chrono::seconds(30));

        const bool expectsHandler = !c.scheme.isEmpty();
        EXPECT_EQ(composer.draftApp(c.recipient).has_value(), expectsHandler);
        std::optional<std::optional<DraftApp>> result;
        composer.open(c.recipient, text, [&result](std::optional<DraftApp> app) { result = app; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(*result, c.opened);

        const QStringList handed = desktop.handed();
        ASSERT_EQ(handed.size(), expectsHandler ? 1 : 0) << qPrintable(handed.join(u'\n'));
        if (!expectsHandler)
            continue;
        const QUrl url(handed.first(), QUrl::StrictMode);
        EXPECT_EQ(url.scheme(), c.scheme);
        EXPECT_EQ(url.path(QUrl::FullyDecoded), c.to);
        EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), text);
    }
}

TEST(MessageComposerTest, AMailDraftMadeElsewhereGoesToTheMailApp)
{
    Desktop desktop;
    desktop.handler(QStringLiteral("mailto"));
    DesktopMessageComposer composer(std::chrono::seconds(30));
    const QUrl draft(QStringLiteral("mailto:seller-7712@sale.craigslist.org?subject=Baratza%20Encore&body=Is%20it%20"
                                    "still%20available%3F"));
    std::optional<std::optional<DraftApp>> result;
    composer.openMail(draft, [&result](std::optional<DraftApp> app) { result = app; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(*result, DraftApp::mail);
    ASSERT_EQ(desktop.handed().size(), 1);
    const QUrl handed(desktop.handed().first());
    EXPECT_EQ(handed.path(), QStringLiteral("seller-7712@sale.craigslist.org"));
    EXPECT_EQ(QUrlQuery(handed).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Baratza Encore"));

    // Anything but a mail address opens nothing.
    result.reset();
    composer.openMail(QUrl(QStringLiteral("https://sfbay.craigslist.org/")),
                      [&result](std::optional<DraftApp> app) { result = app; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(desktop.handed().size(), 1);
}

} // namespace
