#include "sources/SpotlightBuyShortcut.h"

#include "foundation/queue/HandOff.h"
#include "foundation/strict/Strict.h"
#include "foundation/time/Scheduler.h"
#include "platform/gui/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QUrl>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace orvane {

const QString SpotlightBuyShortcut::kShortcutName = QStringLiteral("Buy with Nembry");
const QString SpotlightBuyShortcut::kBuyURLPrefix = QStringLiteral("nembry://buy?q=");
const QString SpotlightBuyShortcut::kToolPath = QStringLiteral("/usr/bin/shortcuts");
const QString SpotlightBuyShortcut::kUnsignedFileName = QStringLiteral("unsigned.shortcut");
const QString SpotlightBuyShortcut::kSignedFileName = QStringLiteral("Buy with Nembry.shortcut");

namespace {

// Ties the URL-encode action's output to its place in the URL.
const QString kEncodedTextUUID = QStringLiteral("6C1F0B3A-0E4B-4F3E-9B6A-5A1D3C2B1A01");
constexpr char16_t kObjectReplacement = u'\uFFFC';

// MARK: - Live runner

// Reads both pipes until each reports end of file; only standard error is kept.
QByteArray drainOutputs(int outputFd, int errorFd)
{
    QByteArray standardError;
    std::array<pollfd, 2> fds{pollfd{outputFd, POLLIN, 0}, pollfd{errorFd, POLLIN, 0}};
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (pollfd& p : fds) {
            if (p.fd < 0 || p.revents == 0)
                continue;
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(p.fd);
                p.fd = -1;
                continue;
            }
            if (p.fd == errorFd)
                standardError.append(buffer, n);
        }
    }
    for (const pollfd& p : fds) {
        if (p.fd >= 0)
            ::close(p.fd);
    }
    return standardError;
}

class LiveSigningRunner final : public SigningRunner {
public:
    std::expected<SendSignal, ProcessError> start(const QString& program, const QStringList& arguments,
                                                  QObject* context, Finished finished) override
    {
        auto output = makePipe();
        if (!output)
            return std::unexpected(output.error());
        auto error = makePipe();
        if (!error) {
            ::close(output->readFd);
            ::close(output->writeFd);
            return std::unexpected(error.error());
        }
        auto child = ChildProcess::create(program, arguments);
        child->setStandardInput(ChildProcess::Stream::null());
        child->setStandardOutput(ChildProcess::Stream::descriptor(output->writeFd));
        child->setStandardError(ChildProcess::Stream::descriptor(error->writeFd));
        const auto started = child->start();
        // Only the child's copies of the write ends may remain, so end of file comes when it ends.
        ::close(output->writeFd);
        ::close(error->writeFd);
        if (!started) {
            ::close(output->readFd);
            ::close(error->readFd);
            return std::unexpected(started.error());
        }

        const int outputFd = output->readFd;
        const int errorFd = error->readFd;
        try {
            std::thread([child, outputFd, errorFd, context, finished = std::move(finished)]() mutable {
                Outcome outcome;
                outcome.standardError = drainOutputs(outputFd, errorFd);
                child->waitForExit();
                outcome.reason = child->terminationReason();
                outcome.status = child->terminationStatus();
                QMetaObject::invokeMethod(
                    context,
                    handedOff([finished = std::move(finished), outcome = std::move(outcome)] { finished(outcome); }),
                    Qt::QueuedConnection);
            }).detach();
        } catch (const std::system_error& failure) {
            // Nobody would read the pipes or report the end: stop the tool and say so.
            child->sendSignal(SIGKILL);
            ::close(outputFd);
            ::close(errorFd);
            return std::unexpected(ProcessError{failure.code().value(), QStringLiteral("thread")});
        }
        return [child](int signal) { return child->sendSignal(signal); };
    }
};

// MARK: - One install

class ShortcutInstall final : public QObject {
public:
    ShortcutInstall(SpotlightBuyShortcut::Completion completion, SpotlightBuyShortcut::InstallOptions options)
        : m_completion(std::move(completion))
        , m_options(std::move(options))
    {
        if (!m_options.runner)
            m_options.runner = SigningRunner::live();
        if (!m_options.scheduler)
            m_options.scheduler = Scheduler::live();
        if (m_options.temporaryFolder.isEmpty())
            m_options.temporaryFolder = QDir::tempPath();
    }

    void begin()
    {
        // A fresh private folder each time: a shared, predictable name could be planted by
        // another user, with links that redirect the writes or the file that is opened.
        auto folder = makeUniquePrivateFolder(m_options.temporaryFolder, SpotlightBuyShortcut::folderPrefix());
        if (!folder)
            return finish(std::unexpected(SpotlightBuyShortcut::Failure{folder.error()}));
        m_folder = *folder;
        const QString unsignedPath = QDir(m_folder).filePath(SpotlightBuyShortcut::kUnsignedFileName);
        m_signedPath = QDir(m_folder).filePath(SpotlightBuyShortcut::kSignedFileName);

        auto written = writeNewFile(unsignedPath, writeBinaryPlist(SpotlightBuyShortcut::workflow()));
        if (!written)
            return finish(std::unexpected(SpotlightBuyShortcut::Failure{written.error()}));

        auto started = m_options.runner->start(
            SpotlightBuyShortcut::kToolPath, SpotlightBuyShortcut::signingArguments(unsignedPath, m_signedPath), this,
            [this](SigningRunner::Outcome outcome) { toolEnded(std::move(outcome)); });
        if (!started)
            return finish(std::unexpected(SpotlightBuyShortcut::Failure{started.error()}));
        m_sendSignal = std::move(*started);
        m_limit = m_options.scheduler->after(m_options.limit, this, [this] {
            m_timedOut = true;
            m_sendSignal(SIGKILL);
        });
    }

private:
    void toolEnded(SigningRunner::Outcome outcome)
    {
        m_limit.cancel();
        const bool signedIt = !m_timedOut && outcome.reason == TerminationReason::exit && outcome.status == 0
                              && QFileInfo::exists(m_signedPath);
        if (signedIt) {
            // A file URL: the outside-link opener takes only web and mail addresses.
            Workspace::current()->openUrl(QUrl::fromLocalFile(m_signedPath));
            return finish({});
        }
        const QString text = strict::decodeUtf8(outcome.standardError).value_or(QString()).trimmed();
        finish(std::unexpected(SpotlightBuyShortcut::Failure{SpotlightBuyShortcut::InstallError::signFailed(text)}));
    }

    void finish(std::expected<void, SpotlightBuyShortcut::Failure> result)
    {
        // The opener reads the signed file later, so only a failed install takes its folder away.
        if (!result && !m_folder.isEmpty())
            QDir(m_folder).removeRecursively();
        auto completion = std::move(m_completion);
        m_completion = nullptr;
        deleteLater();
        if (completion)
            completion(std::move(result));
    }

    SpotlightBuyShortcut::Completion m_completion;
    SpotlightBuyShortcut::InstallOptions m_options;
    QString m_folder;
    QString m_signedPath;
    SigningRunner::SendSignal m_sendSignal;
    TimerHandle m_limit;
    bool m_timedOut = false;
};

PlistValue textArray(std::initializer_list<const char*> texts)
{
    PlistValue::Array items;
    for (const char* text : texts)
        items.emplace_back(text);
    return items;
}

} // namespace

std::shared_ptr<SigningRunner> SigningRunner::live()
{
    return std::make_shared<LiveSigningRunner>();
}

SpotlightBuyShortcut::InstallError SpotlightBuyShortcut::InstallError::signFailed(QString text)
{
    return InstallError{std::move(text)};
}

QString SpotlightBuyShortcut::InstallError::description() const
{
    return QStringLiteral("Couldn’t sign the shortcut: ") + text;
}

QString SpotlightBuyShortcut::Failure::description() const
{
    return std::visit([](const auto& e) { return e.description(); }, error);
}

void SpotlightBuyShortcut::install(Completion completion)
{
    install(std::move(completion), InstallOptions{});
}

void SpotlightBuyShortcut::install(Completion completion, InstallOptions options)
{
    auto* job = new ShortcutInstall(std::move(completion), std::move(options));
    // Every outcome, an early failure too, reaches the caller in a later turn, never inside this call.
    QMetaObject::invokeMethod(
        job, [job] { job->begin(); }, Qt::QueuedConnection);
}

const QString& SpotlightBuyShortcut::manualInstructions()
{
    static const QString text =
        QStringList{
            QStringLiteral("In the Shortcuts app, create a shortcut named “") + kShortcutName
                + QStringLiteral("” with two actions:"),
            QStringLiteral("1. URL Encode — input: Shortcut Input"),
            QStringLiteral("2. Open URLs — nembry://buy?q=<URL Encoded Text>"),
            QStringLiteral(
                "In the shortcut’s details, turn on “Show in Spotlight” and “Receive Input from Spotlight” (Text)."),
        }
            .join(u'\n');
    return text;
}

QString SpotlightBuyShortcut::rangeKey()
{
    // QString lengths are UTF-16 code units, as the offsets in the workflow are.
    return u'{' + QString::number(kBuyURLPrefix.size()) + QStringLiteral(", 1}");
}

PlistValue SpotlightBuyShortcut::workflow()
{
    using Dictionary = PlistValue::Dictionary;

    PlistValue encode = Dictionary{
        {QStringLiteral("WFWorkflowActionIdentifier"), "is.workflow.actions.urlencode"},
        {QStringLiteral("WFWorkflowActionParameters"),
         Dictionary{
             {QStringLiteral("UUID"), kEncodedTextUUID},
             {QStringLiteral("WFEncodeMode"), "Encode"},
             {QStringLiteral("WFInput"),
              Dictionary{
                  {QStringLiteral("Value"), Dictionary{{QStringLiteral("Type"), "ExtensionInput"}}},
                  {QStringLiteral("WFSerializationType"), "WFTextTokenAttachment"},
              }},
         }},
    };

    PlistValue attachment = Dictionary{
        {QStringLiteral("Type"), "ActionOutput"},
        {QStringLiteral("OutputUUID"), kEncodedTextUUID},
        {QStringLiteral("OutputName"), "URL Encoded Text"},
    };
    PlistValue open = Dictionary{
        {QStringLiteral("WFWorkflowActionIdentifier"), "is.workflow.actions.openurl"},
        {QStringLiteral("WFWorkflowActionParameters"),
         Dictionary{
             {QStringLiteral("WFInput"),
              Dictionary{
                  {QStringLiteral("Value"),
                   Dictionary{
                       {QStringLiteral("string"), kBuyURLPrefix + QChar(kObjectReplacement)},
                       {QStringLiteral("attachmentsByRange"), Dictionary{{rangeKey(), attachment}}},
                   }},
                  {QStringLiteral("WFSerializationType"), "WFTextTokenString"},
              }},
         }},
    };

    return Dictionary{
        {QStringLiteral("WFWorkflowName"), kShortcutName},
        {QStringLiteral("WFWorkflowMinimumClientVersion"), 900},
        {QStringLiteral("WFWorkflowMinimumClientVersionString"), "900"},
        {QStringLiteral("WFWorkflowClientVersion"), "2607.0.3"},
        {QStringLiteral("WFWorkflowIcon"),
         Dictionary{
             {QStringLiteral("WFWorkflowIconStartColor"), qint64(0xFF4351FF)},
             {QStringLiteral("WFWorkflowIconGlyphNumber"), 59511},
         }},
        {QStringLiteral("WFWorkflowHasShortcutInputVariables"), true},
        {QStringLiteral("WFWorkflowInputContentItemClasses"), textArray({"WFStringContentItem"})},
        {QStringLiteral("WFWorkflowTypes"),
         textArray({"WFWorkflowTypeShowInSearch", "WFWorkflowTypeReceivesInputFromSearch", "MenuBar"})},
        {QStringLiteral("WFWorkflowImportQuestions"), PlistValue::Array{}},
        {QStringLiteral("WFWorkflowHasOutputFallback"), false},
        {QStringLiteral("WFWorkflowNoInputBehavior"),
         Dictionary{
             {QStringLiteral("Name"), "WFWorkflowNoInputBehaviorAskForInput"},
             {QStringLiteral("Parameters"), Dictionary{{QStringLiteral("ItemClass"), "WFStringContentItem"}}},
         }},
        {QStringLiteral("WFWorkflowActions"), PlistValue::Array{encode, open}},
    };
}

QStringList SpotlightBuyShortcut::signingArguments(const QString& unsignedPath, const QString& signedPath)
{
    return {QStringLiteral("sign"),
            QStringLiteral("--mode"),
            QStringLiteral("anyone"),
            QStringLiteral("--input"),
            unsignedPath,
            QStringLiteral("--output"),
            signedPath};
}

QString SpotlightBuyShortcut::folderPrefix()
{
    return QStringLiteral("orvane-shortcut-") + QString::number(QCoreApplication::applicationPid()) + u'-';
}

} // namespace orvane
