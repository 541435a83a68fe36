/*
 * Scans the C++ files under src/ and fails when a string literal outside a log statement uses a
 * word or an app name that belongs to another desktop. stringLiterals cuts a source into literals,
 * each with the statement text before it; shownLiterals walks the tree and uses that text to drop
 * log lines. The last two tests compare what remains with the word tables of LinuxWording, each
 * after its own list of exemptions. The first test runs the scanner on a small made-up source, so
 * its rules are pinned apart from the real tree.
 */
#include "platform/LinuxWording.h"
#include "BuildPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct Literal {
    // The raw source between the quotes with escapes left undecoded: \"quoted\" keeps its
    // backslashes. Exemption entries are compared with this form.
    QString text;
    int line = 0;
    QString statement; // from the end of the previous statement up to the literal
};

// The string literals of a C++ file, outside comments, preprocessor lines and character literals.
QList<Literal> stringLiterals(const QString& source)
{
    QList<Literal> out;
    int line = 1;
    // Index just after the last ; { or } met outside comments and literals. Everything from here
    // to a literal is its statement, earlier literals included, so the second string of a chained
    // log call still sees the log function's name.
    int statementStart = 0;
    bool lineStart = true;
    for (int i = 0; i < source.size();) {
        const QChar c = source.at(i);
        if (c == u'\n') {
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        // Only blanks may come before the #, so an indented directive is skipped as well. The
        // newline is left for the branch above, which counts it and sets lineStart again.
        if (lineStart && c == u'#') {
            while (i < source.size() && source.at(i) != u'\n')
                ++i;
            continue;
        }
        if (!c.isSpace())
            lineStart = false;
        if (source.mid(i, 2) == u"//") {
            while (i < source.size() && source.at(i) != u'\n')
                ++i;
            continue;
        }
        if (source.mid(i, 2) == u"/*") {
            const int end = source.indexOf(u"*/", i + 2);
            // The jump over the comment bypasses the newline branch, so its line breaks are added
            // here; otherwise each later literal would be reported too high up.
            line += source.mid(i, (end < 0 ? source.size() : end) - i).count(u'\n');
            i = end < 0 ? source.size() : end + 2;
            continue;
        }
        // A semicolon or brace inside a string never gets here, because literals are consumed
        // whole below.
        if (c == u';' || c == u'{' || c == u'}')
            statementStart = i + 1;
        // Character literals take the same path but are not collected. Without that, the quote in
        // '"' would open a string and turn the rest of the file inside out.
        if (c == u'\'' || c == u'"') {
            int j = i + 1;
            while (j < source.size() && source.at(j) != c)
                j += source.at(j) == u'\\' ? 2 : 1;
            if (c == u'"')
                out.append({source.mid(i + 1, j - i - 1), line, source.mid(statementStart, i - statementStart)});
            line += source.mid(i, j - i).count(u'\n');
            i = j + 1;
            continue;
        }
        ++i;
    }
    return out;
}

bool isLogStatement(const QString& statement)
{
    // The name may stand anywhere in the statement. The word boundary keeps dialog( from counting
    // as log(, and the < accepts a stream such as log << "text".
    static const QRegularExpression log(
        QStringLiteral(R"(\b(qC?(Debug|Info|Warning|Critical)|systemLog|logLine|log|Q_LOGGING_CATEGORY)\s*[(<])"));
    return log.match(statement).hasMatch();
}

// Literals that name the other desktop's things without showing them: ids, keys, paths and the platform's own name.
struct Exception {
    const char* file;
    const char* literal;
};

// Each entry excuses one exact text in one file; the same text elsewhere, or a longer text in that
// file, is still reported.
constexpr Exception kExceptions[] = {
    {"src/platform/core/Keychain.cpp", "/Library/Keychains/login.keychain-db"},
    {"src/platform/core/KeychainSecretService.cpp", "com.orvane.Keychain.GenericPassword"},
    {"src/platform/core/KeychainStatus.cpp", "noSuchKeychain"},
    {"src/platform/core/KeychainStatus.cpp", "invalidKeychain"},
    {"src/config/Configuration.cpp", "OVKeychainService"},
    {"src/session/ClientIdentity.cpp", "macOS"},
    // The bundle's folder of programs.
    {"src/platform/core/Bundle.cpp", "/MacOS"},
    {"src/platform/RunningApplications.cpp", "MacOS"},
};

// Taking the table as an array reference keeps its length, so one function serves both exemption
// tables.
template <size_t N>
bool listed(const Exception (&table)[N], const QString& file, const QString& literal)
{
    return std::any_of(std::begin(table), std::end(table), [&](const Exception& e) {
        return file == QLatin1String(e.file) && literal == QLatin1String(e.literal);
    });
}

struct ShownLiteral {
    QString file; // from the source root
    Literal literal;
};

// The literals of every source file under src/ outside log lines; `filesRead` counts the files.
QList<ShownLiteral> shownLiterals(int& filesRead)
{
    const QString root = buildSourceDir();
    QDirIterator files(root + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    QList<ShownLiteral> out;
    while (files.hasNext()) {
        const QString path = files.next();
        // Drops the root and the slash after it: with root /r, /r/src/a.cpp becomes src/a.cpp, the
        // form the exemption tables use. This needs a root without a trailing slash.
        const QString relative = path.mid(root.size() + 1);
        // The word tables live in this header and would report themselves. It is left out before
        // the count goes up.
        if (relative == QLatin1String("src/platform/LinuxWording.h"))
            continue;
        QFile file(path);
        // ASSERT_TRUE can't be used in a function that returns a value. A file that fails to open
        // marks the test as failed and the scan goes on.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        ++filesRead;
        for (const Literal& literal : stringLiterals(QString::fromUtf8(file.readAll()))) {
            if (!isLogStatement(literal.statement))
                out.append({relative, literal});
        }
    }
    return out;
}

// The other desktop's word in `text`, as written or starting a sentence.
std::optional<LinuxWording::Swap> otherDesktopWord(const QString& text)
{
    // The first matching entry wins. This is a case-sensitive substring search apart from the
    // first letter: "this Mac" also finds "This Mac", but not "THIS MAC".
    for (const LinuxWording::Swap& swap : LinuxWording::kSwaps) {
        QString word = QString::fromUtf8(swap.elsewhere);
        QString capitalised = word;
        capitalised[0] = capitalised.at(0).toUpper();
        if (text.contains(word) || text.contains(capitalised))
            return swap;
    }
    return std::nullopt;
}

TEST(LinuxWordingTest, FindsShownLiteralsAndSparesLogsCommentsAndIncludes)
{
    const QString source = QStringLiteral(R"(#include "platform/core/Keychain.h"
// Opens Finder.
/* this Mac */
const QString a = QStringLiteral("Show in Finder");
void f() { qCWarning(lc) << "Keychain failed"; systemLog(QStringLiteral("[Orvane] on this Mac")); }
const char c = '"'; const QString b = tr("This Mac is ready " "and \"quoted\"");
)");
    QStringList flagged;
    for (const Literal& literal : stringLiterals(source)) {
        if (!isLogStatement(literal.statement) && otherDesktopWord(literal.text))
            flagged << QStringLiteral("%1:%2").arg(literal.line).arg(literal.text);
    }
    EXPECT_EQ(flagged, QStringList({QStringLiteral("4:Show in Finder"), QStringLiteral("6:This Mac is ready ")}));
}

TEST(LinuxWordingTest, ShownTextsUseThisDesktopsWords)
{
    int scanned = 0;
    QStringList offenders;
    for (const ShownLiteral& shown : shownLiterals(scanned)) {
        const Literal& literal = shown.literal;
        if (listed(kExceptions, shown.file, literal.text))
            continue;
        if (const auto swap = otherDesktopWord(literal.text)) {
            offenders << QStringLiteral("%1:%2: \"%3\" (say \"%4\" for \"%5\")")
                             .arg(shown.file)
                             .arg(literal.line)
                             .arg(literal.text, QString::fromUtf8(swap->here), QString::fromUtf8(swap->elsewhere));
        }
    }
    // A wrong source root would yield no files and so no offenders; this floor keeps such a run
    // from passing.
    EXPECT_GT(scanned, 100);
    EXPECT_TRUE(offenders.isEmpty()) << qPrintable(offenders.join(u'\n'));
}

// Shown texts that name another desktop's app on purpose: a source's or a channel's own name, which the user knows
// from the phone or the service, and texts only a system with that app shows.
constexpr Exception kNamedApps[] = {
    {"src/sources/SourceDescriptor.cpp", "iMessage"},
    {"src/sources/SourcesTabLook.cpp", "iMessage"},
    {"src/engine/GraphSetup.cpp", "iMessage"},
    {"src/engine/ConnectionChecks.cpp", "iMessage"},
    // Messages as what they are, not the app: a count, a kind of source, WhatsApp's.
    {"src/settings/PersonDetailSheet.cpp", "Messages"},
    {"src/beliefs/ExpertiseRow.cpp", "Messages"},
    {"src/onboarding/OnboardingSourceRows.cpp", "Messages and one-to-one calls from WhatsApp"},
    // Only where the app exists: a source present here, or a system with a Full Disk Access gate.
    {"src/onboarding/OnboardingSourceRows.cpp", "Messages from this computer"},
    {"src/shell/MenuBarView.cpp", "Messages"},
    // Paths, never shown.
    {"src/platform/FullDiskAccess.cpp", "/Library/Messages/chat.db"},
    {"src/platform/FullDiskAccess.cpp", "Library/Messages"},
};

std::optional<QString> otherDesktopApp(const QString& text)
{
    for (const char* app : LinuxWording::kOtherDesktopApps) {
        // Unlike the word search above, this matches whole words only, so a name inside a longer
        // word does not count. Escaping keeps punctuation in a name from acting as a pattern.
        const QRegularExpression word(QStringLiteral("\\b") + QRegularExpression::escape(QString::fromUtf8(app))
                                      + QStringLiteral("\\b"));
        if (word.match(text).hasMatch())
            return QString::fromUtf8(app);
    }
    return std::nullopt;
}

TEST(LinuxWordingTest, NoShownTextNamesAnotherDesktopsApp)
{
    // Checks the matcher before relying on its silence: the capital separates the app Messages
    // from ordinary messages.
    EXPECT_EQ(otherDesktopApp(QStringLiteral("Drafted in Messages")), QStringLiteral("Messages"));
    EXPECT_EQ(otherDesktopApp(QStringLiteral("No recent messages.")), std::nullopt);
    EXPECT_EQ(otherDesktopApp(QStringLiteral("Buy from Spotlight")), QStringLiteral("Spotlight"));

    int scanned = 0;
    QStringList offenders;
    for (const ShownLiteral& shown : shownLiterals(scanned)) {
        if (listed(kNamedApps, shown.file, shown.literal.text))
            continue;
        if (const auto app = otherDesktopApp(shown.literal.text))
            offenders << QStringLiteral("%1:%2: \"%3\" names %4")
                             .arg(shown.file)
                             .arg(shown.literal.line)
                             .arg(shown.literal.text, *app);
    }
    EXPECT_TRUE(offenders.isEmpty()) << qPrintable(offenders.join(u'\n'));
}

} // namespace
} // namespace orvane
