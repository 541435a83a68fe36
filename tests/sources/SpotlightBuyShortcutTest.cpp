#include "sources/SpotlightBuyShortcut.h"

#include "BinaryPlistReader.h"
#include "FakeScheduler.h"
#include "FakeWorkspace.h"
#include "FileMode.h"
#include "QtPrinters.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <optional>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

using Outcome = SigningRunner::Outcome;
using Result = std::expected<void, SpotlightBuyShortcut::Failure>;

// Plays the signing tool: records each start and ends a run only when the test says so.
class FakeSigningRunner final : public SigningRunner {
public:
    struct Run {
        QString program;
        QStringList arguments;
        QObject* context = nullptr;
        Finished finished;
        QString unsignedPath() const { return arguments.value(4); }
        QString signedPath() const { return arguments.value(6); }
        QString folder() const { return QFileInfo(unsignedPath()).absolutePath(); }
    };

    std::expected<SendSignal, ProcessError> start(const QString& program, const QStringList& arguments,
                                                  QObject* context, Finished finished) override
    {
        if (startError)
            return std::unexpected(*startError);
        runs.push_back({program, arguments, context, std::move(finished)});
        folderModeAtStart = modeOf(runs.back().folder());
        unsignedFileAtStart = readFile(runs.back().unsignedPath());
        return [this](int signal) {
            sentSignals.push_back(signal);
            return true;
        };
    }

    // Ends the latest run the way the live runner does: in a queued call on the context.
    void end(Outcome outcome)
    {
        Run& run = runs.back();
        QMetaObject::invokeMethod(
            run.context, [f = run.finished, outcome] { f(outcome); }, Qt::QueuedConnection);
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::optional<ProcessError> startError;
    std::vector<Run> runs;
    std::vector<int> sentSignals;
    int folderModeAtStart = -1;
    QByteArray unsignedFileAtStart;
};

class SpotlightBuyShortcutTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    SpotlightBuyShortcut::InstallOptions options(std::shared_ptr<SigningRunner> with = nullptr)
    {
        SpotlightBuyShortcut::InstallOptions o;
        o.limit = 5s;
        o.runner = with ? with : runner;
        o.scheduler = scheduler;
        o.temporaryFolder = temp.path();
        return o;
    }

    // Starts an install; the fake runner has its run once this returns.
    void startInstall()
    {
        const std::size_t before = runner->runs.size();
        SpotlightBuyShortcut::install(
            [this](Result r) {
                ++completions;
                result = std::move(r);
            },
            options());
        ASSERT_TRUE(waitUntil([&] { return runner->runs.size() > before; }));
    }

    void waitForResult()
    {
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        QCoreApplication::processEvents(); // anything queued behind the completion
    }

    QString description() const { return result && !*result ? (*result).error().description() : QString(); }

    QTemporaryDir temp;
    std::shared_ptr<FakeSigningRunner> runner = std::make_shared<FakeSigningRunner>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    FakeWorkspace::Installed workspace;
    std::optional<Result> result;
    int completions = 0;
};

QString signFailed(const QString& text)
{
    return SpotlightBuyShortcut::InstallError::signFailed(text).description();
}

// The value down a path of dictionary keys; none when a step is missing.
std::optional<PlistValue> at(const PlistValue& from, std::initializer_list<const char*> keys)
{
    const PlistValue* value = &from;
    for (const char* key : keys) {
        value = value->find(QString::fromUtf8(key));
        if (!value)
            return std::nullopt;
    }
    return *value;
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

TEST(SpotlightBuyShortcutFileTest, WorkflowFileReadsBackWithItsRootKeysAndActions)
{
    const QByteArray data = writeBinaryPlist(SpotlightBuyShortcut::workflow());
    BinaryPlistLayout layout;
    const auto root = readBinaryPlist(data, &layout);
    ASSERT_TRUE(root.has_value()) << root.error().toStdString();
    ASSERT_NE(root->dictionary(), nullptr);

    QStringList keys;
    for (const auto& entry : *root->dictionary())
        keys << entry.first;
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"WFWorkflowActions", "WFWorkflowClientVersion", "WFWorkflowHasOutputFallback",
                                 "WFWorkflowHasShortcutInputVariables", "WFWorkflowIcon", "WFWorkflowImportQuestions",
                                 "WFWorkflowInputContentItemClasses", "WFWorkflowMinimumClientVersion",
                                 "WFWorkflowMinimumClientVersionString", "WFWorkflowName", "WFWorkflowNoInputBehavior",
                                 "WFWorkflowTypes"}));

    const PlistValue& r = *root;
    EXPECT_EQ(at(r, {"WFWorkflowName"}), PlistValue("Buy with Nembry"));
    EXPECT_EQ(at(r, {"WFWorkflowMinimumClientVersion"}), PlistValue(900));
    EXPECT_EQ(at(r, {"WFWorkflowMinimumClientVersionString"}), PlistValue("900"));
    EXPECT_EQ(at(r, {"WFWorkflowClientVersion"}), PlistValue("2607.0.3"));
    EXPECT_EQ(at(r, {"WFWorkflowIcon", "WFWorkflowIconStartColor"}), PlistValue(qint64(4'282'601'983)));
    EXPECT_EQ(at(r, {"WFWorkflowIcon", "WFWorkflowIconGlyphNumber"}), PlistValue(59511));
    EXPECT_EQ(at(r, {"WFWorkflowHasShortcutInputVariables"}), PlistValue(true));
    EXPECT_EQ(at(r, {"WFWorkflowHasOutputFallback"}), PlistValue(false));
    EXPECT_EQ(at(r, {"WFWorkflowImportQuestions"}), PlistValue(PlistValue::Array{}));
    EXPECT_EQ(at(r, {"WFWorkflowInputContentItemClasses"}), PlistValue(PlistValue::Array{"WFStringContentItem"}));
    EXPECT_EQ(at(r, {"WFWorkflowTypes"}),
              PlistValue(
                  PlistValue::Array{"WFWorkflowTypeShowInSearch", "WFWorkflowTypeReceivesInputFromSearch", "MenuBar"}));
    EXPECT_EQ(at(r, {"WFWorkflowNoInputBehavior", "Name"}), PlistValue("WFWorkflowNoInputBehaviorAskForInput"));
    EXPECT_EQ(at(r, {"WFWorkflowNoInputBehavior", "Parameters", "ItemClass"}), PlistValue("WFStringContentItem"));

    const PlistValue* actionsValue = r.find(QStringLiteral("WFWorkflowActions"));
    ASSERT_NE(actionsValue, nullptr);
    const PlistValue::Array* actions = actionsValue->array();
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->size(), 2u);
    const PlistValue& encode = (*actions)[0];
    const PlistValue& open = (*actions)[1];
    EXPECT_EQ(at(encode, {"WFWorkflowActionIdentifier"}), PlistValue("is.workflow.actions.urlencode"));
    EXPECT_EQ(at(open, {"WFWorkflowActionIdentifier"}), PlistValue("is.workflow.actions.openurl"));
    EXPECT_EQ(at(encode, {"WFWorkflowActionParameters", "WFEncodeMode"}), PlistValue("Encode"));
    EXPECT_EQ(at(encode, {"WFWorkflowActionParameters", "WFInput", "Value", "Type"}), PlistValue("ExtensionInput"));
    EXPECT_EQ(at(encode, {"WFWorkflowActionParameters", "WFInput", "WFSerializationType"}),
              PlistValue("WFTextTokenAttachment"));
    EXPECT_EQ(at(open, {"WFWorkflowActionParameters", "WFInput", "WFSerializationType"}),
              PlistValue("WFTextTokenString"));

    const auto value = at(open, {"WFWorkflowActionParameters", "WFInput", "Value"});
    ASSERT_TRUE(value.has_value());
    const auto stringValue = at(*value, {"string"});
    ASSERT_TRUE(stringValue && stringValue->text());
    const QString string = *stringValue->text();
    EXPECT_EQ(string.size(), 16);
    EXPECT_EQ(string.back(), QChar(0xFFFC));
    EXPECT_TRUE(string.startsWith(QStringLiteral("nembry://buy?q=")));

    const PlistValue* rangesValue = value->find(QStringLiteral("attachmentsByRange"));
    ASSERT_NE(rangesValue, nullptr);
    const PlistValue::Dictionary* ranges = rangesValue->dictionary();
    ASSERT_NE(ranges, nullptr);
    ASSERT_EQ(ranges->size(), 1u);
    EXPECT_EQ(ranges->front().first, QStringLiteral("{15, 1}"));
    const PlistValue& attachment = ranges->front().second;
    EXPECT_EQ(at(attachment, {"Type"}), PlistValue("ActionOutput"));
    EXPECT_EQ(at(attachment, {"OutputName"}), PlistValue("URL Encoded Text"));
    const auto uuid = at(encode, {"WFWorkflowActionParameters", "UUID"});
    EXPECT_EQ(uuid, PlistValue("6C1F0B3A-0E4B-4F3E-9B6A-5A1D3C2B1A01"));
    EXPECT_EQ(at(attachment, {"OutputUUID"}), uuid);

    // The one text past ASCII is stored as UTF-16; every other text (keys too) as ASCII.
    EXPECT_EQ(layout.utf16Texts, QStringList{string});
    EXPECT_TRUE(layout.asciiTexts.contains(QStringLiteral("Buy with Nembry")));
    EXPECT_TRUE(layout.asciiTexts.contains(QStringLiteral("{15, 1}")));
    EXPECT_TRUE(layout.asciiTexts.contains(QStringLiteral("WFWorkflowActions")));
}

TEST(SpotlightBuyShortcutFileTest, ManualInstructionsAndErrorText)
{
    EXPECT_EQ(SpotlightBuyShortcut::manualInstructions(),
              QStringLiteral(
                  "In the Shortcuts app, create a shortcut named “Buy with Nembry” with two actions:\n"
                  "1. URL Encode — input: Shortcut Input\n"
                  "2. Open URLs — nembry://buy?q=<URL Encoded Text>\n"
                  "In the shortcut’s details, turn on “Show in Spotlight” and “Receive Input from Spotlight” (Text)."));
    EXPECT_EQ(signFailed(QStringLiteral("bad")), QStringLiteral("Couldn’t sign the shortcut: bad"));
}

TEST_F(SpotlightBuyShortcutTest, SigningOutcomes)
{
    struct Case {
        const char* name;
        Outcome outcome;
        bool signedFileWritten;
        std::optional<QString> failure; // none: success
    };
    const Case cases[] = {
        {"exit 0 with the signed file", {TerminationReason::exit, 0, "noise\n"}, true, std::nullopt},
        {"exit 0 without the signed file",
         {TerminationReason::exit, 0, "  \nno output written\n"},
         false,
         signFailed(QStringLiteral("no output written"))},
        {"exit 1, even with a file", {TerminationReason::exit, 1, ""}, true, signFailed(QString())},
        {"error output ending in a line break",
         {TerminationReason::exit, 1, "bad\n"},
         false,
         QStringLiteral("Couldn’t sign the shortcut: bad")},
        {"error output that is not UTF-8",
         {TerminationReason::exit, 2, "bad \xff\xfe"},
         false,
         QStringLiteral("Couldn’t sign the shortcut: ")},
        {"ended by a signal",
         {TerminationReason::uncaughtSignal, SIGSEGV, "crashed"},
         true,
         signFailed(QStringLiteral("crashed"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        result.reset();
        completions = 0;
        const qsizetype openedBefore = workspace.fake->opened().size();
        startInstall();
        const auto& run = runner->runs.back();
        if (c.signedFileWritten) {
            touch(run.signedPath());
        }
        runner->end(c.outcome);
        waitForResult();
        EXPECT_EQ(completions, 1);
        const QList<QUrl> opened = workspace.fake->opened().mid(openedBefore);
        if (!c.failure) {
            EXPECT_TRUE(result->has_value());
            EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(run.signedPath())});
            // The desktop reads the file after the install is over.
            EXPECT_TRUE(QFileInfo::exists(run.signedPath()));
        } else {
            EXPECT_EQ(description(), *c.failure);
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(run.folder()));
        }
    }
}

TEST_F(SpotlightBuyShortcutTest, RunsTheToolWithTheArgumentsInOrderOnAFreshFile)
{
    startInstall();
    const auto& run = runner->runs.back();
    const QString folder = run.folder();
    EXPECT_EQ(run.program, QStringLiteral("/usr/bin/shortcuts"));
    EXPECT_EQ(run.arguments, (QStringList{"sign", "--mode", "anyone", "--input", folder + "/unsigned.shortcut",
                                          "--output", folder + "/Buy with Nembry.shortcut"}));
    EXPECT_EQ(runner->folderModeAtStart, 0700);
    const auto written = readBinaryPlist(runner->unsignedFileAtStart);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(*written == SpotlightBuyShortcut::workflow());
    EXPECT_EQ(completions, 0); // nothing is reported while the tool runs
    runner->end({TerminationReason::exit, 1, ""});
    waitForResult();
    EXPECT_EQ(completions, 1);
}

TEST_F(SpotlightBuyShortcutTest, ToolThatNeverEndsIsKilledAtTheLimit)
{
    startInstall();
    scheduler->advance(5s - 1ms);
    EXPECT_TRUE(runner->sentSignals.empty());
    scheduler->advance(1ms);
    EXPECT_EQ(runner->sentSignals, std::vector<int>{SIGKILL});
    EXPECT_EQ(completions, 0);

    // Even a clean exit racing the kill does not count once the limit has passed.
    touch(runner->runs.back().signedPath());
    runner->end({TerminationReason::exit, 0, "still working\n"});
    waitForResult();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(description(), signFailed(QStringLiteral("still working")));
    EXPECT_TRUE(workspace.fake->opened().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(runner->runs.back().folder()));
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST_F(SpotlightBuyShortcutTest, StartFailureIsTheSystemError)
{
    runner->startError = ProcessError{ENOENT, QStringLiteral("spawn")};
    SpotlightBuyShortcut::install(
        [this](Result r) {
            ++completions;
            result = std::move(r);
        },
        options());
    EXPECT_EQ(completions, 0); // never inside the call
    waitForResult();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(description(), (ProcessError{ENOENT, QStringLiteral("spawn")}).description());
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
}

TEST_F(SpotlightBuyShortcutTest, PlantedFolderOrLinkAtTheOldFixedNameIsNeverUsed)
{
    const QString oldName = temp.filePath(QStringLiteral("orvane-shortcut-")
                                          + QString::number(QCoreApplication::applicationPid()));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString planted = elsewhere.filePath(QStringLiteral("planted"));

    for (const bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "a symlink at the old name" : "a folder with links at the old name");
        if (asLink) {
            ASSERT_TRUE(QFile::link(elsewhere.path(), oldName));
        } else {
            ASSERT_TRUE(QDir().mkpath(oldName));
            ASSERT_TRUE(QFile::link(planted, oldName + QStringLiteral("/unsigned.shortcut")));
            ASSERT_TRUE(QFile::link(planted, oldName + QStringLiteral("/Buy with Nembry.shortcut")));
        }
        result.reset();
        startInstall();
        const auto run = runner->runs.back();
        EXPECT_NE(QFileInfo(run.folder()).canonicalFilePath(), QFileInfo(oldName).canonicalFilePath());
        EXPECT_TRUE(run.folder().startsWith(oldName + u'-'));
        EXPECT_FALSE(QFileInfo(run.folder()).isSymLink());
        touch(run.signedPath());
        runner->end({TerminationReason::exit, 0, ""});
        waitForResult();
        EXPECT_TRUE(result->has_value());
        EXPECT_EQ(workspace.fake->opened().back(), QUrl::fromLocalFile(run.signedPath()));
        // Nothing was written through the planted links.
        EXPECT_FALSE(QFileInfo::exists(planted));
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  QStringList{});
        if (asLink)
            QFile::remove(oldName);
        else
            QDir(oldName).removeRecursively();
    }
    // Every install had a folder of its own.
    ASSERT_EQ(runner->runs.size(), 2u);
    EXPECT_NE(runner->runs[0].folder(), runner->runs[1].folder());
}

namespace {

// The live runner playing a shell script in place of the signing tool.
class ScriptRunner final : public SigningRunner {
public:
    explicit ScriptRunner(QString script)
        : m_script(std::move(script))
    {
    }
    std::expected<SendSignal, ProcessError> start(const QString&, const QStringList& arguments, QObject* context,
                                                  Finished finished) override
    {
        return SigningRunner::live()->start(QStringLiteral("/bin/sh"),
                                            QStringList{QStringLiteral("-c"), m_script, "sh"} + arguments, context,
                                            std::move(finished));
    }

private:
    QString m_script;
};

} // namespace

TEST_F(SpotlightBuyShortcutTest, LiveRunnerReadsAllErrorOutputOfAToolThatFails)
{
    // More than a pipe buffer on standard error and on standard output: neither may stall the tool.
    auto script = std::make_shared<ScriptRunner>(
        QStringLiteral("head -c 300000 /dev/zero | tr '\\0' o; head -c 200000 /dev/zero | tr '\\0' e >&2; exit 1"));
    QThread* completedOn = nullptr;
    SpotlightBuyShortcut::install(
        [&](Result r) {
            completedOn = QThread::currentThread();
            ++completions;
            result = std::move(r);
        },
        options(script));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60s));
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(description(), signFailed(QString(200'000, u'e')));
    EXPECT_EQ(completedOn, QCoreApplication::instance()->thread());
}

TEST_F(SpotlightBuyShortcutTest, LiveRunnerKillsAToolThatHangs)
{
    const QString marker = temp.filePath(QStringLiteral("started"));
    auto script = std::make_shared<ScriptRunner>(
        QStringLiteral("echo stuck >&2; : > '%1'; exec sleep 600").arg(marker));
    SpotlightBuyShortcut::install(
        [this](Result r) {
            ++completions;
            result = std::move(r);
        },
        options(script));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }, 30s));
    scheduler->advance(5s);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 30s));
    EXPECT_EQ(description(), signFailed(QStringLiteral("stuck")));
}

TEST_F(SpotlightBuyShortcutTest, WithoutTheToolTheInstallFailsToStart)
{
    if (QFileInfo::exists(QStringLiteral("/usr/bin/shortcuts")))
        GTEST_SKIP() << "this machine has the signing tool";
    SpotlightBuyShortcut::InstallOptions o = options();
    o.runner = nullptr; // the live one
    SpotlightBuyShortcut::install(
        [this](Result r) {
            ++completions;
            result = std::move(r);
        },
        o);
    waitForResult();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(description(), (ProcessError{ENOENT, QStringLiteral("spawn")}).description());
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
}
