#pragma once

#include "config/Configuration.h"
#include "foundation/text/LineSplitter.h"

#include <QByteArrayView>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

namespace orvane {

class FeatureMigrationManager;

// How a Link spend request ended when it ended well.
struct LinkSpendResult {
    QString state; // empty when the agent named none
    bool settled = false;
    QStringList blockers;

    bool operator==(const LinkSpendResult&) const = default;
};

// A Link page the agent asks the user to open. An action page is the setup page as well.
struct LinkSpendPage {
    QUrl url;
    bool action = false;

    bool operator==(const LinkSpendPage&) const = default;
};

// Reads the event lines of a `link-spend-request` child, chunk by chunk. Keeps the last result and the last
// failure apart; hands back the pages of each chunk that lie on the Link host. Touches nothing else, so it may
// run on any one thread at a time.
class LinkSpendOutputReader {
public:
    // The most an unfinished line may hold once a chunk's complete lines are taken. After a longer one is dropped
    // the rest of that line is skipped too, so a tail that happens to be an event object is not taken for one.
    static constexpr qsizetype kMaxPendingBytes = 16384;

    // `linkHost`: the Link wallet's web host; empty accepts no page.
    explicit LinkSpendOutputReader(QString linkHost);

    QList<LinkSpendPage> feed(QByteArrayView chunk);

    const std::optional<LinkSpendResult>& result() const { return m_result; }
    // The failure code of the last failure event; none also when that event named no code.
    const std::optional<QString>& failure() const { return m_failure; }
    // The spend's state as Link reported it to a status question, or none; none as well when the answer named more
    // than one, which says nothing for sure.
    std::optional<QString> status() const { return m_statusLines == 1 ? m_status : std::nullopt; }
    qsizetype pendingBytes() const { return m_lines.pendingBytes(); }

    // The page when `text` is an https URL, scheme written exactly so, on the Link host or a subdomain of it.
    static std::optional<QUrl> acceptedPage(const QString& text, const QString& linkHost);

private:
    void takeLine(QByteArrayView line, QList<LinkSpendPage>& pages);

    QString m_linkHost;
    LineSplitter m_lines{kMaxPendingBytes, LineSplitter::AfterDrop::skipRestOfLine};
    std::optional<LinkSpendResult> m_result;
    std::optional<QString> m_failure;
    std::optional<QString> m_status;
    int m_statusLines = 0;
};

// What Link says of a run's spend, in the words that say something for sure: its request still open (asking the
// user), approved, gone without an approval (declined or lapsed), or gone from reach (none found for the run: the
// servers it is asked through may have lost the run, so whether it was approved first is not said).
enum class LinkSpendStatus { waiting, approved, released, gone };

// Runs the agent's `link-spend-request` for a checkout run: at most one at a time in the application, recorded
// with the feature migration manager's children so that its stop of all agent children ends this one too. Holds no
// state of its own between runs. GUI thread.
class LinkSpendRequestRunner {
public:
    class RunError {
    public:
        enum class Kind { agentFailed, alreadyRunning, signingOut, agentMissing, launchFailed };

        static RunError agentFailed(std::optional<QString> code = std::nullopt)
        {
            return {Kind::agentFailed, std::move(code)};
        }
        static RunError alreadyRunning() { return {Kind::alreadyRunning, std::nullopt}; }
        static RunError signingOut() { return {Kind::signingOut, std::nullopt}; }
        static RunError agentMissing() { return {Kind::agentMissing, std::nullopt}; }
        static RunError launchFailed() { return {Kind::launchFailed, std::nullopt}; }

        Kind kind() const { return m_kind; }
        // agentFailed only: the agent's last failure code.
        const std::optional<QString>& code() const { return m_code; }
        // The sentence shown to the user.
        QString description() const;

        bool operator==(const RunError&) const = default;

    private:
        RunError(Kind kind, std::optional<QString> code)
            : m_kind(kind)
            , m_code(std::move(code))
        {
        }

        Kind m_kind;
        std::optional<QString> m_code;
    };

    using Outcome = std::expected<LinkSpendResult, RunError>;
    using PageHandler = std::function<void(const QUrl&)>;
    using Completion = std::function<void(const Outcome&)>;
    // Link's word on a spend, or none when it can't be had or says nothing for sure.
    using StatusCompletion = std::function<void(std::optional<LinkSpendStatus>)>;

    struct Dependencies {
        // Holds the running spend child, the children stopped together and the teardown flag; outlives the runs.
        FeatureMigrationManager* manager = nullptr;
        // Where the agent executable may be, in order of preference.
        std::function<QStringList()> agentExecutableCandidates;
        // The application's own environment, which the agent environment is laid over.
        std::function<QProcessEnvironment()> processEnvironment;
        EnvironmentVariables agentEnvironment;
        // The signed-in user id, read afresh from the session file.
        std::function<std::optional<QString>()> signedInUserID;
        // The Link wallet's web host that pages must be on; empty accepts none.
        QString linkWalletHost;
        // How long a status question may take before its child is stopped and the question counts as unanswered.
        std::chrono::milliseconds statusDeadline = std::chrono::seconds(20);

        static Dependencies live();
    };

    // Blocker codes that mean the spend waits for the user in Link.
    static const QStringList pendingApprovalCodes;
    // The states Link reports for a spend: its request still open (asking the user), and no request held for the run.
    static constexpr QLatin1StringView kSpendWaiting{"waiting"};
    static constexpr QLatin1StringView kSpendNotFound{"not_found"};
    // What a state Link reported says for sure; none for a word it does not use for a spend (written otherwise, or
    // one that says neither that the request is open nor that it is gone).
    static std::optional<LinkSpendStatus> spendStatus(const QString& state);
    static constexpr std::size_t kReadChunkBytes = 4096;

    explicit LinkSpendRequestRunner(Dependencies dependencies);

    // Created on first use, on the GUI thread, with the live dependencies.
    static LinkSpendRequestRunner& shared();

    // Starts the spend request of `runID` for `expectedUserID`. Pages reach `onApproval`, or `onAction` for an
    // action page when one is given, on the GUI thread while that user is still signed in, always before the
    // completion. The completion comes at most once: before this returns when no child could start, else on the
    // GUI thread after the child ended and its output was read, and not at all when the user changed meanwhile.
    void run(const QString& runID, const QString& expectedUserID, PageHandler onApproval, PageHandler onAction,
             Completion completion) const;
    // Asks Link, through the same subcommand in its status mode, what became of the spend of `runID`, without asking
    // the user anything and beside a running spend. The completion comes once, on the GUI thread (before this returns
    // when no child could start), and not at all when the user changed meanwhile. A child that has not answered by
    // the deadline is stopped: the question is unanswered.
    void askStatus(const QString& runID, const QString& expectedUserID, StatusCompletion completion) const;

private:
    Dependencies m_deps;
};

} // namespace orvane
