#pragma once

#include "foundation/time/Clock.h"
#include "session/RequestOutcome.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class EngineClient;
class FileDialogs;
class Workspace;

// The "Your data" card's state: choosing where the account's archive goes, the download, its outcome
// sentence and the saved file. Lasts as long as the card; nothing is stored. GUI thread only.
class DataExportCardModel : public QObject {
    Q_OBJECT
public:
    struct Deps {
        // Downloads the archive over the path; the completion may run on any thread.
        std::function<void(const QString& path, std::function<void(RequestOutcome<void>)>)> exportData;
        std::shared_ptr<FileDialogs> dialogs;
        // None: the process-wide workspace at the moment of the reveal.
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<Clock> clock;

        static Deps live(EngineClient& engine);
    };

    static constexpr const char* kDialogTitle = "Export my data";
    static constexpr const char* kArchiveSuffix = "zip";
    static constexpr const char* kArchiveFilter = "ZIP archive (*.zip)";

    explicit DataExportCardModel(Deps deps, QObject* parent = nullptr);

    bool exporting() const { return m_exporting; }
    const std::optional<QString>& status() const { return m_status; }
    bool statusIsError() const { return m_statusIsError; }
    // Where the last successful export was written.
    const std::optional<QString>& saved() const { return m_saved; }

    // The export button: asks where to save, then starts; a cancelled question changes nothing.
    void chooseDestination();
    void startExport(const QString& path);
    void finishExport(const std::optional<RequestError>& error, const QString& path);
    // Shows the saved archive selected in the file manager; where none answers, the status says where it is.
    void revealSaved();

    // "Nembry export yyyy-MM-dd.zip", the date as the system's zone sees it.
    static QString exportFileName(const QDateTime& date);
    static QString failureMessage(const RequestError& error);
    // What a "Show in Files" says when no file manager answered: where to look instead.
    static QString noFileManagerMessage(const QString& folder);

signals:
    void changed();

private:
    Deps m_deps;
    bool m_exporting = false;
    std::optional<QString> m_status;
    bool m_statusIsError = false;
    std::optional<QString> m_saved;
};

} // namespace orvane
