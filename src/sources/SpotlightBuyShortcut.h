#pragma once

#include "foundation/BinaryPlist.h"
#include "foundation/files/AtomicFile.h"
#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <variant>

class QObject;

namespace orvane {

class Scheduler;

// Runs the shortcut-signing tool; a seam so tests can play the tool.
class SigningRunner {
public:
    struct Outcome {
        TerminationReason reason = TerminationReason::exit;
        int status = 0;           // the exit code, or the signal that ended the tool
        QByteArray standardError; // everything the tool wrote there
    };
    using Finished = std::function<void(Outcome)>;
    // Sends a signal to the running tool; false once it has ended.
    using SendSignal = std::function<bool(int signal)>;

    virtual ~SigningRunner() = default;

    // Starts `program` with `arguments`. `finished` runs once, in a queued call on `context`'s
    // thread, after the tool has ended and its outputs have been read to their end; `context`
    // must outlive the run. Returns the way to signal the tool, or the error that kept it from
    // starting.
    virtual std::expected<SendSignal, ProcessError> start(const QString& program, const QStringList& arguments,
                                                          QObject* context, Finished finished) = 0;

    // A child process with standard output and standard error on pipes, both drained on a
    // thread of their own.
    static std::shared_ptr<SigningRunner> live();
};

// The "Buy with Nembry" shortcut: a Spotlight entry that hands what the user types to the app's
// buy command. The workflow file is written here, signed by the system's tool and then opened,
// so the Shortcuts app offers to add it.
class SpotlightBuyShortcut {
public:
    SpotlightBuyShortcut() = delete;

    struct InstallError {
        QString text; // what the signing tool wrote to its standard error

        static InstallError signFailed(QString text);
        QString description() const;
    };

    // Why an install failed: the tool refused, or the system failed on the way there.
    struct Failure {
        std::variant<InstallError, FileError, ProcessError> error;
        QString description() const;
    };

    using Completion = std::function<void(std::expected<void, Failure>)>;

    struct InstallOptions {
        // Past this the tool is killed and the install fails.
        std::chrono::milliseconds limit = std::chrono::seconds(30);
        std::shared_ptr<SigningRunner> runner; // the live one when null
        std::shared_ptr<Scheduler> scheduler;  // the live one when null
        QString temporaryFolder;               // the user's temporary folder when empty
    };

    // Writes, signs and opens the shortcut without blocking the caller. `completion` runs exactly
    // once, in a later turn of the calling thread's event loop.
    static void install(Completion completion);
    static void install(Completion completion, InstallOptions options);

    // For the user to build the shortcut by hand when installing fails.
    static const QString& manualInstructions();

    static const QString kShortcutName;
    static const QString kBuyURLPrefix;
    static const QString kToolPath;
    static const QString kUnsignedFileName;
    static const QString kSignedFileName;

    // The workflow the file holds.
    static PlistValue workflow();
    // Where the encoded text goes in the URL: the offset just past the prefix, length 1.
    static QString rangeKey();
    static QStringList signingArguments(const QString& unsignedPath, const QString& signedPath);
    // The start of each install's folder name; random characters follow.
    static QString folderPrefix();
};

} // namespace orvane
