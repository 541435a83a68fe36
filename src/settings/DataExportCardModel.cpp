/*
 * Runs an account export from the save dialog to the outcome sentence. chooseDestination gets a
 * path, startExport clears the last outcome and sends the request, and finishExport turns the
 * result into a status and, on success, a saved path that revealSaved can show. State changes are
 * announced by one changed signal after the fields are set, so a listener sees them together. The
 * static helpers build the file name and the sentences.
 */
#include "settings/DataExportCardModel.h"

#include "engine/EngineClient.h"
#include "foundation/queue/OnGuiThread.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace orvane {

DataExportCardModel::Deps DataExportCardModel::Deps::live(EngineClient& engine)
{
    Deps deps;
    // Held weakly, so a call after the engine client is gone does nothing and its completion never
    // runs.
    QPointer<EngineClient> client(&engine);
    deps.exportData = [client](const QString& path, std::function<void(RequestOutcome<void>)> completion) {
        if (client)
            client->exportAccountData(path, std::move(completion));
    };
    deps.dialogs = FileDialogs::live();
    deps.clock = Clock::live();
    return deps;
}

DataExportCardModel::DataExportCardModel(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

void DataExportCardModel::chooseDestination()
{
    const auto path = m_deps.dialogs->chooseSaveLocation(QString::fromLatin1(kDialogTitle),
                                                         exportFileName(m_deps.clock->now()),
                                                         QString::fromLatin1(kArchiveSuffix),
                                                         QString::fromLatin1(kArchiveFilter));
    // A cancelled dialog leaves the previous outcome and saved file as they were.
    if (!path || path->isEmpty())
        return;
    startExport(*path);
}

void DataExportCardModel::startExport(const QString& path)
{
    // Set and announced before the request, so a completion that comes back at once is not
    // overwritten by this reset.
    m_exporting = true;
    m_status.reset();
    m_saved.reset();
    emit changed();
    m_deps.exportData(path, [self = QPointer(this), path](RequestOutcome<void> outcome) {
        // Success carries no value, so the outcome shrinks to an optional error before it crosses
        // to the GUI thread.
        std::optional<RequestError> error;
        if (!outcome)
            error = outcome.error();
        onGuiThread(self, [error, path](DataExportCardModel& model) { model.finishExport(error, path); });
    });
}

void DataExportCardModel::finishExport(const std::optional<RequestError>& error, const QString& path)
{
    m_exporting = false;
    if (error) {
        m_status = failureMessage(*error);
        m_statusIsError = true;
    } else {
        // For "/tmp/a.zip" this reads "Saved a.zip."; the full path goes to m_saved for the
        // reveal.
        m_status = QStringLiteral("Saved ") + QFileInfo(path).fileName() + QStringLiteral(".");
        m_statusIsError = false;
        m_saved = path;
    }
    emit changed();
}

void DataExportCardModel::revealSaved()
{
    if (!m_saved)
        return;
    const auto workspace = m_deps.workspace ? m_deps.workspace : Workspace::current();
    if (workspace->revealFile(*m_saved))
        return;
    // Replaces the "Saved" sentence, while m_saved stays set so the reveal can be tried again.
    m_status = noFileManagerMessage(QFileInfo(*m_saved).absolutePath());
    m_statusIsError = true;
    emit changed();
}

QString DataExportCardModel::noFileManagerMessage(const QString& folder)
{
    return QStringLiteral("No file manager answered. Look in ") + QDir::toNativeSeparators(folder)
           + QStringLiteral(".");
}

QString DataExportCardModel::exportFileName(const QDateTime& date)
{
    // The C locale keeps the digits plain in any user language. The zone can move the day: 23:30
    // UTC in a zone two hours ahead gives the next day's date.
    return QStringLiteral("Nembry export ") + QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral(".zip");
}

// Cases that break out of the switch, and errors that are not an EngineAPIError, end in the
// general sentence with the error's description.
QString DataExportCardModel::failureMessage(const RequestError& error)
{
    if (const auto* api = std::get_if<EngineAPIError>(&error)) {
        using Kind = EngineAPIError::Kind;
        switch (api->kind) {
        case Kind::serverError:
            // Other server errors fall through to the general sentence.
            if (api->statusCode == 503)
                return QStringLiteral("Another export is running. Try again in a minute.");
            break;
        case Kind::invalidResponse:
        case Kind::engineOffline:
        case Kind::timeout:
            return QStringLiteral(
                "The export didn't finish and nothing was saved. If Export says you've used today's, try again tomorrow.");
        case Kind::rateLimited: {
            if (!api->retryAfter)
                return QStringLiteral("You can export once a day. Try again tomorrow.");
            // A negative wait counts as 0, then seconds round up to whole hours with a minimum of
            // one: 0 and 3600 give 1 hour, 3601 gives 2 hours.
            const qint64 seconds = std::max<qint64>(0, *api->retryAfter);
            const qint64 hours = std::max<qint64>(1, (seconds + 3599) / 3600);
            return QStringLiteral("You can export once a day. Try again in about %1 hour%2.")
                .arg(hours)
                .arg(hours >= 2 ? QStringLiteral("s") : QString());
        }
        case Kind::validationError:
        case Kind::notFound:
            break;
        }
    }
    return QStringLiteral("Couldn't export: ") + description(error);
}

} // namespace orvane
