#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Defaults;

// What a directory entry is, its last component never followed.
enum class FileType { regular, directory, symbolicLink, other };

// Offline records from before data was kept per account that no account could claim: sealed queue
// files in the quarantine folder and the old single queue file. They are only listed and removed,
// never read; nothing that is a link, or not named exactly like such a record, is touched.
//
// The notice's state: the listed files (owned by the Sources tab, which sets them), the names the
// user kept (in Defaults, so the notice stays away until a new file appears), the confirmation and
// the names left after a delete that failed.
class OldRecordsNotice : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kQuarantineFolderName = "unowned-queue-quarantine";
    static constexpr const char* kLegacyQueueFileName = "offline_queue.json";
    static constexpr const char* kKeptDefaultsKey = "keptOldRecordsNotice";

    // Removes the entry at a path without following a link; false when it is still there.
    using Remover = std::function<bool(const QString& path)>;
    static bool unlinkEntry(const QString& path);

    // The whole name is 64 lower-case hex digits, ".sealed", then optionally "." and 8 of a-z0-9_.
    static bool isQuarantinedName(const QString& name);
    static std::optional<FileType> fileType(const QString& path);
    // The matching regular files of the quarantine folder by name, then the legacy queue file.
    static QStringList quarantinedFiles(const QString& configDirectory);
    // Lists afresh and removes only the given paths that listing still shows; answers the paths not
    // removed, in the order given.
    static QStringList deleteRecords(const QStringList& paths, const QString& configDirectory,
                                     const Remover& remove = &OldRecordsNotice::unlinkEntry);
    // By name and parent folder name only; the disk is not looked at.
    static bool containsOldRecords(const QStringList& paths);
    // The last path components joined by "|".
    static QString joinedNames(const QStringList& paths);

    struct Dependencies {
        std::shared_ptr<Defaults> defaults;
        std::function<QString()> configDirectory;
        Remover remove;

        static Dependencies live();
    };

    explicit OldRecordsNotice(Dependencies dependencies, QObject* parent = nullptr);

    const QStringList& items() const { return m_items; }
    void setItems(const QStringList& items);
    // The kept names joined by "|"; empty when none were kept.
    QString kept() const;
    bool confirming() const { return m_confirming; }
    void setConfirming(bool confirming);
    const std::optional<QString>& failedFor() const { return m_failedFor; }

    // Some listed file's name was not kept.
    bool isShown() const;
    // The last delete left exactly the files listed now.
    bool showsFailureLine() const;

    void keep();
    void deleteConfirmed();

signals:
    void changed();

private:
    Dependencies m_deps;
    QStringList m_items;
    bool m_confirming = false;
    std::optional<QString> m_failedFor;
};

} // namespace orvane
