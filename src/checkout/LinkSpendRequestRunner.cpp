/*
 * Runs the agent's spend subcommand as a child process, either to carry out a Link spend or to ask
 * how one stands, and turns its output into pages to open and a final answer. A pump thread feeds
 * the output to a reader that takes one JSON event per line, and the exit handler waits for that
 * thread before it collects the outcome. Pages and outcomes are handed over in later GUI turns and
 * dropped if the signed-in user has changed, while a child that can't start is answered within the
 * call. The pump, the exit handler and the GUI tasks share one run object, and the manager's
 * record of children keeps a second spend from starting beside a running one.
 */
#include "checkout/LinkSpendRequestRunner.h"

#include "agent/AgentDaemonScanner.h"
#include "agent/FeatureMigrationManager.h"
#include "agent/LinkVerificationPrompt.h"
#include "agent/PipeLogPump.h"
#include "foundation/json/Json.h"
#include "foundation/queue/GuiTurn.h"
#include "platform/ChildProcess.h"
#include "purchases/PurchaseReasonCopy.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <csignal>

#include <unistd.h>

namespace orvane {

namespace {

// Shown when the agent gave no failure code, or one that has no wording of its own.
const QString kAgentFailedText = QStringLiteral("Couldn't confirm the Link purchase. Check Link before trying again.");

} // namespace

// --- The reader ---

LinkSpendOutputReader::LinkSpendOutputReader(QString linkHost)
    : m_linkHost(std::move(linkHost))
{
}

// A chunk may end in the middle of a line, so the line buffer carries the rest over to the next
// call: half an event yields no page now, and the page comes with the chunk that completes it.
// Results, statuses and failures are not returned but kept in members until the child has ended.
QList<LinkSpendPage> LinkSpendOutputReader::feed(QByteArrayView chunk)
{
    QList<LinkSpendPage> pages;
    m_lines.append(chunk, [&](QByteArrayView line) { takeLine(line, pages); });
    return pages;
}

void LinkSpendOutputReader::takeLine(QByteArrayView line, QList<LinkSpendPage>& pages)
{
    // Text that isn't JSON parses to a null document, which is no object, so stray output lines
    // are passed over without an error.
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    const QJsonValue event = object.value(QLatin1String("event"));
    if (!event.isString())
        return;
    const QString name = event.toString();
    // Both events carry a page; they differ in the flag that later picks the handler.
    if (name == QLatin1String("link_spend_request_approval") || name == QLatin1String("link_spend_request_action")) {
        const QJsonValue url = object.value(QLatin1String("url"));
        if (!url.isString())
            return;
        // A page that isn't accepted is dropped without a word, and reading goes on.
        if (auto page = acceptedPage(url.toString(), m_linkHost))
            pages.append({*page, name == QLatin1String("link_spend_request_action")});
    } else if (name == QLatin1String("link_spend_request_result")) {
        const QJsonValue settled = object.value(QLatin1String("settled"));
        // The last result line wins. Missing or mistyped fields fall back to an empty state, not
        // settled and no blockers, so a result with gaps still counts as a result.
        m_result = LinkSpendResult{
            object.value(QLatin1String("state")).toString(),
            settled.isBool() && settled.toBool(),
            json::decode<QStringList>(object.value(QLatin1String("blockers"))).value_or(QStringList()),
        };
    } else if (name == QLatin1String("link_spend_request_status")) {
        const QJsonValue state = object.value(QLatin1String("state"));
        // Counted even when the state can't be read. Such a line also clears the state from an
        // earlier one, so an old answer is not passed off as the latest.
        ++m_statusLines;
        m_status = state.isString() && !state.toString().isEmpty() ? std::optional(state.toString()) : std::nullopt;
    } else if (name == QLatin1String("link_spend_request_failed")) {
        const QJsonValue failure = object.value(QLatin1String("failure"));
        // A failure without a string clears any earlier code, and the run then ends with the
        // general text.
        m_failure = failure.isString() ? std::optional<QString>(failure.toString()) : std::nullopt;
    }
}

std::optional<QUrl> LinkSpendOutputReader::acceptedPage(const QString& text, const QString& linkHost)
{
    // QUrl lower-cases the scheme, so "HTTPS:" is refused here, on the text as written. Plain http passes only to a
    // Link stand-in on this computer (isOnLinkHost).
    if (!text.startsWith(QLatin1String("https:")) && !text.startsWith(QLatin1String("http:")))
        return std::nullopt;
    // Strict mode refuses malformed text, where the default mode would try to mend it before the
    // host is checked.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !LinkVerificationPrompt::isOnLinkHost(url, linkHost))
        return std::nullopt;
    return url;
}

// --- The error ---

QString LinkSpendRequestRunner::RunError::description() const
{
    switch (m_kind) {
    case Kind::agentFailed:
        // A code is worded on its own only if the reason table knows it; a code that maps to the
        // generic reason gets the text that tells the user to check Link.
        if (m_code && PurchaseReasonCopy::reason(*m_code) != PurchaseReasonCopy::Reason::generic)
            return PurchaseReasonCopy::copy(QStringList{*m_code});
        return kAgentFailedText;
    case Kind::alreadyRunning:
        return QStringLiteral("A Link purchase is already waiting for approval.");
    case Kind::signingOut:
        return QStringLiteral("Finish signing out or disconnecting Link first.");
    case Kind::agentMissing:
        return QStringLiteral("Update Nembry to finish this Link purchase.");
    case Kind::launchFailed:
        return QStringLiteral("Couldn't start the Link purchase on this computer.");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind is left without a text.
    return kAgentFailedText;
}

// --- The runner ---

const QStringList LinkSpendRequestRunner::pendingApprovalCodes{QStringLiteral("payment_approval_pending"),
                                                               QStringLiteral("payment_action_required")};

std::optional<LinkSpendStatus> LinkSpendRequestRunner::spendStatus(const QString& state)
{
    // Exactly as Link writes them: "Waiting" or "pending" are not its words for a spend, so they say nothing.
    if (state == kSpendWaiting)
        return LinkSpendStatus::waiting;
    if (state == QLatin1String("approved"))
        return LinkSpendStatus::approved;
    // Kept apart from the words below: a request that can't be found does not show whether it was
    // approved.
    if (state == kSpendNotFound)
        return LinkSpendStatus::gone;
    // Three ways for a request to end without approval, and all give the same status.
    static const QStringList unapproved{QStringLiteral("refused"), QStringLiteral("declined"),
                                        QStringLiteral("expired")};
    if (unapproved.contains(state))
        return LinkSpendStatus::released;
    // An unlisted word gives the same empty value as a question that failed, so a caller can't
    // take it for a decision.
    return std::nullopt;
}

namespace {

// One started child: what its reader, its exit handler and the GUI tasks share. Lives until the last of them is done.
struct SpendRun {
    SpendRun(QString linkHost, QString expectedUserID, LinkSpendRequestRunner::PageHandler onApproval,
             LinkSpendRequestRunner::PageHandler onAction, LinkSpendRequestRunner::Completion completion,
             LinkSpendRequestRunner::StatusCompletion statusCompletion,
             std::function<std::optional<QString>()> signedInUserID, FeatureMigrationManager* manager)
        : reader(std::move(linkHost))
        , expectedUserID(std::move(expectedUserID))
        , onApproval(std::move(onApproval))
        , onAction(std::move(onAction))
        , completion(std::move(completion))
        , statusCompletion(std::move(statusCompletion))
        , signedInUserID(std::move(signedInUserID))
        , manager(manager)
    {
    }

    // Read on the pump thread only, then by the exit handler once the pump is done.
    LinkSpendOutputReader reader;
    // The account the run was started for; it is also passed to the child as an argument.
    const QString expectedUserID;
    const LinkSpendRequestRunner::PageHandler onApproval;
    const LinkSpendRequestRunner::PageHandler onAction;
    const LinkSpendRequestRunner::Completion completion;
    // Set for a question about the spend's state, which asks the user nothing.
    const LinkSpendRequestRunner::StatusCompletion statusCompletion;
    const std::function<std::optional<QString>()> signedInUserID;
    // Guarded, since the exit handler may run after the manager is gone.
    const QPointer<FeatureMigrationManager> manager;

    // Set on the GUI thread once the child is recorded; the exit handler waits for it.
    std::mutex pumpMutex;
    std::condition_variable pumpSet;
    // Set once, under the mutex. After the exit handler has seen it there, it is used without the
    // lock because nothing replaces it.
    std::unique_ptr<PipeLogPump> pump;

    // False when nobody is signed in or when no lookup was given, so in both cases no page or
    // outcome is delivered.
    bool userUnchanged() const { return signedInUserID && signedInUserID() == expectedUserID; }
};

void startReading(const std::shared_ptr<SpendRun>& run, PipeEnds pipe)
{
    auto pump = std::make_unique<PipeLogPump>(
        pipe, nullptr,
        [run](const QByteArray& chunk) {
            for (const LinkSpendPage& page : run->reader.feed(chunk)) {
                // The pump thread must not call the handlers itself. The user is compared inside
                // the GUI task, so a sign-out between reading the line and showing the page still
                // stops it.
                runInLaterGuiTurn([run, page] {
                    if (!run->userUnchanged())
                        return;
                    // An action page falls back to the approval handler when no action handler was
                    // given. A status question has neither, so its pages go nowhere.
                    const auto& handler = page.action && run->onAction ? run->onAction : run->onApproval;
                    if (handler)
                        handler(page.url);
                });
            }
        },
        LinkSpendRequestRunner::kReadChunkBytes);
    // The child holds its own copy of the write end: the end of data comes when it is gone.
    pump->close();
    {
        std::lock_guard lock(run->pumpMutex);
        run->pump = std::move(pump);
    }
    // The child may have exited already, with its exit handler waiting for this pump.
    run->pumpSet.notify_all();
}

// On the child's waiter thread: once its output is read to the end, the rest happens on the GUI thread.
void childExited(const std::shared_ptr<SpendRun>& run, ChildProcess& child)
{
    {
        // A quick child can end before its pump is set. The condition is tested before sleeping,
        // so a notification sent earlier is not missed.
        std::unique_lock lock(run->pumpMutex);
        run->pumpSet.wait(lock, [&] { return run->pump != nullptr; });
    }
    // The child's last output may still sit in the pipe after its exit. Waiting here gets it read,
    // and also makes the reader free to use from this thread.
    run->pump->waitDone();
    // A child ended by a signal, as a hung status question is, does not count as a clean exit.
    const bool exitedCleanly = child.terminationReason() == TerminationReason::exit && child.terminationStatus() == 0;
    std::optional<LinkSpendResult> result = run->reader.result();
    std::optional<QString> failure = run->reader.failure();
    std::optional<QString> status = run->reader.status();
    // The shared pointer keeps the child alive until the GUI turn has taken it off the manager's
    // list.
    runInLaterGuiTurn([run, process = child.shared_from_this(), exitedCleanly, result, failure, status] {
        if (FeatureMigrationManager* manager = run->manager.data()) {
            // Cleared before the user is compared, so a run whose account has signed out still
            // gives up its place.
            std::erase(manager->featureProcesses, process);
            // A new spend may have taken the place between this child's exit and this turn;
            // comparing first keeps that one from being cleared.
            if (manager->linkSpendProcess == process)
                manager->linkSpendProcess.reset();
        }
        // After a change of account the completion is not called at all, so a caller must not
        // count on hearing back.
        if (!run->userUnchanged())
            return;
        if (run->statusCompletion) {
            // An answer needs both a clean exit and a readable state; a state printed before a
            // crash is not used.
            run->statusCompletion(exitedCleanly && status ? LinkSpendRequestRunner::spendStatus(*status)
                                                          : std::nullopt);
            return;
        }
        if (!run->completion)
            return;
        // A result line followed by exit code 1 is a failure, and so is a clean exit with no
        // result line. The failure code goes along if the agent printed one.
        if (exitedCleanly && result)
            run->completion(*result);
        else
            run->completion(std::unexpected(LinkSpendRequestRunner::RunError::agentFailed(failure)));
    });
}

// For a start that failed; after a successful one the pump has taken over the pipe.
void closePipe(const PipeEnds& pipe)
{
    ::close(pipe.readFd);
    ::close(pipe.writeFd);
}

// Starts the agent's spend subcommand for `run`, or completes it at once when no child could start.
void startChild(const LinkSpendRequestRunner::Dependencies& deps, const QString& runID,
                const QStringList& extraArguments, const std::shared_ptr<SpendRun>& run)
{
    // A question gets an empty answer whatever went wrong, while a spend is told the error. The
    // completion runs on the caller's stack, before `run` or `askStatus` returns.
    const auto fail = [&run](LinkSpendRequestRunner::RunError error) {
        if (run->statusCompletion)
            run->statusCompletion(std::nullopt);
        else if (run->completion)
            run->completion(std::unexpected(std::move(error)));
    };
    FeatureMigrationManager* manager = deps.manager;
    // Tested before anything is opened, so no new child starts for an account that is being taken
    // down.
    if (manager && manager->accountTeardownInProgress)
        return fail(LinkSpendRequestRunner::RunError::signingOut());

    const QStringList candidates = deps.agentExecutableCandidates ? deps.agentExecutableCandidates() : QStringList();
    const std::optional<QString> executable = AgentDaemonScanner::firstExecutable(candidates);
    if (!executable)
        return fail(LinkSpendRequestRunner::RunError::agentMissing());

    const auto pipe = makePipe();
    if (!pipe)
        return fail(LinkSpendRequestRunner::RunError::launchFailed());
    // For run "r1" and user "u1" a status question becomes: link-spend-request --run-id r1
    // --expected-user-id u1 --mode status. A spend has the same arguments without the mode.
    auto child = ChildProcess::create(*executable,
                                      QStringList{QStringLiteral("link-spend-request"), QStringLiteral("--run-id"),
                                                  runID, QStringLiteral("--expected-user-id"), run->expectedUserID}
                                          + extraArguments);
    QProcessEnvironment environment = deps.processEnvironment ? deps.processEnvironment()
                                                              : QProcessEnvironment::systemEnvironment();
    // Laid over the base environment, so it has to come after that is read.
    overlayEnvironment(environment, deps.agentEnvironment);
    child->setEnvironment(environment);
    child->setStandardOutput(ChildProcess::Stream::descriptor(pipe->writeFd));
    // The reader sees standard output alone; what the child writes to standard error is discarded.
    child->setStandardError(ChildProcess::Stream::null());

    // Set before the start, so the exit of a child that ends at once is still handled.
    child->setExitHandler([run](ChildProcess& exited) { childExited(run, exited); });
    if (!child->start()) {
        // No pump is made on this path, so an exit handler left in place would wait for one
        // without end if it were called.
        child->clearExitHandler();
        closePipe(*pipe);
        return fail(LinkSpendRequestRunner::RunError::launchFailed());
    }
    if (manager) {
        // Only a spend takes the one place: a question about one may run beside it.
        if (!run->statusCompletion)
            manager->linkSpendProcess = child;
        manager->featureProcesses.push_back(child);
    }
    // A question that hangs ends unanswered: its child is stopped, and the exit reads as no answer.
    if (run->statusCompletion) {
        // The timer hangs on the application object, so it doesn't depend on the runner. The weak
        // pointer lets a child that ended in time be freed before the deadline. A spend gets no
        // such timer.
        QTimer::singleShot(deps.statusDeadline, QCoreApplication::instance(),
                           [weak = std::weak_ptr<ChildProcess>(child)] {
                               // SIGKILL can't be caught or ignored, so even a stuck child ends
                               // and its exit handler runs.
                               if (const std::shared_ptr<ChildProcess> hung = weak.lock(); hung && hung->isRunning())
                                   hung->sendSignal(SIGKILL);
                           });
    }
    // Comes after the child is recorded: the exit handler waits for the pump, so it can't queue
    // the child's removal before the child is on the list.
    startReading(run, *pipe);
}

} // namespace

LinkSpendRequestRunner::Dependencies LinkSpendRequestRunner::Dependencies::live()
{
    Dependencies d;
    d.manager = &FeatureMigrationManager::shared();
    d.agentExecutableCandidates = [] { return AgentDaemonScanner::agentExecutableCandidates(); };
    d.processEnvironment = [] { return QProcessEnvironment::systemEnvironment(); };
    // This and the wallet host are fixed when the dependencies are built, while the executable,
    // the process environment and the user are looked up through functions when needed.
    d.agentEnvironment = orvane::agentEnvironment(AppConfiguration::shared().product());
    d.signedInUserID = [] { return currentSessionAccount(); };
    d.linkWalletHost = orvane::linkWalletHost();
    return d;
}

LinkSpendRequestRunner::LinkSpendRequestRunner(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

LinkSpendRequestRunner& LinkSpendRequestRunner::shared()
{
    // Allocated once and never deleted, so no destructor runs at program exit and the reference
    // stays valid.
    static LinkSpendRequestRunner* instance = new LinkSpendRequestRunner(Dependencies::live());
    return *instance;
}

void LinkSpendRequestRunner::run(const QString& runID, const QString& expectedUserID, PageHandler onApproval,
                                 PageHandler onAction, Completion completion) const
{
    FeatureMigrationManager* manager = m_deps.manager;
    // A child that has exited may still hold the place until its cleanup turn; testing that it is
    // running lets a new spend start meanwhile. Without a manager there is no such limit.
    if (manager && manager->linkSpendProcess && manager->linkSpendProcess->isRunning()) {
        if (completion)
            completion(std::unexpected(RunError::alreadyRunning()));
        return;
    }
    // The empty status completion is what marks this run as a spend.
    auto run = std::make_shared<SpendRun>(m_deps.linkWalletHost, expectedUserID, std::move(onApproval),
                                          std::move(onAction), std::move(completion), StatusCompletion(),
                                          m_deps.signedInUserID, manager);
    startChild(m_deps, runID, {}, run);
}

void LinkSpendRequestRunner::askStatus(const QString& runID, const QString& expectedUserID,
                                       StatusCompletion completion) const
{
    // The completion must be set, since its presence marks the run as a question: without it the
    // child would take the spend's place and have no deadline.
    auto run = std::make_shared<SpendRun>(m_deps.linkWalletHost, expectedUserID, PageHandler(), PageHandler(),
                                          Completion(), std::move(completion), m_deps.signedInUserID, m_deps.manager);
    startChild(m_deps, runID, {QStringLiteral("--mode"), QStringLiteral("status")}, run);
}

} // namespace orvane
