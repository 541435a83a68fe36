/*
 * Finds leftover quarantine files under the configuration folder and holds the state of a notice
 * that offers to keep or delete them. Listing accepts regular files with expected names, and
 * deletion lists again so that only paths still found there reach the remover. The offered paths
 * are in m_items, the names the user kept are one joined string in Defaults, and isShown compares
 * the two. Keeping and deleting change several values with signals blocked, then emit changed
 * once.
 */
#include "account/OldRecordsNotice.h"

#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/files/NoFollowTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

bool OldRecordsNotice::unlinkEntry(const QString& path)
{
    // unlink never follows the last component and never takes a folder with it.
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

// The whole name must match, in lower case: 64 hex digits and ".sealed", optionally with a dot and
// exactly eight characters. An ending of ".sealed.ab12_xyz" passes, ".sealed.tmp" does not.
bool OldRecordsNotice::isQuarantinedName(const QString& name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([0-9a-f]{64}\.sealed(\.[a-z0-9_]{8})?)")));
    return pattern.match(name).hasMatch();
}

// lstat describes a link itself, not its target, so a link to a regular file is not taken for one.
// Any failure gives none, not just a missing path.
std::optional<FileType> OldRecordsNotice::fileType(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    if (S_ISREG(st.st_mode))
        return FileType::regular;
    if (S_ISDIR(st.st_mode))
        return FileType::directory;
    if (S_ISLNK(st.st_mode))
        return FileType::symbolicLink;
    return FileType::other;
}

QStringList OldRecordsNotice::quarantinedFiles(const QString& configDirectory)
{
    QStringList files;
    const QString folder = childPath(configDirectory, QString::fromLatin1(kQuarantineFolderName));
    if (fileType(folder) == FileType::directory) {
        if (auto names = listFolderEntries(folder)) {
            // A fixed order matters because setItems and showsFailureLine compare lists and joined
            // names by position.
            std::sort(names->begin(), names->end());
            for (const QString& name : std::as_const(*names)) {
                const QString path = childPath(folder, name);
                if (isQuarantinedName(name) && fileType(path) == FileType::regular)
                    files.append(path);
            }
        }
    }
    const QString legacy = childPath(configDirectory, QString::fromLatin1(kLegacyQueueFileName));
    if (fileType(legacy) == FileType::regular)
        files.append(legacy);
    return files;
}

// Returns the paths still standing in the caller's list: those the fresh listing lacks, for which
// `remove` is not called, and those it failed on. A file already gone therefore counts as not
// removed.
QStringList OldRecordsNotice::deleteRecords(const QStringList& paths, const QString& configDirectory,
                                            const Remover& remove)
{
    QSet<QString> listed;
    for (const QString& path : quarantinedFiles(configDirectory))
        listed.insert(QDir::cleanPath(path));
    QStringList notRemoved;
    for (const QString& path : paths) {
        if (!listed.contains(QDir::cleanPath(path)) || !remove(path))
            notRemoved.append(path);
    }
    return notRemoved;
}

// Judges the path's text alone, without touching the disk. A sealed name counts only directly
// inside the quarantine folder, the legacy name in any folder.
bool OldRecordsNotice::containsOldRecords(const QStringList& paths)
{
    return std::any_of(paths.begin(), paths.end(), [](const QString& path) {
        const QFileInfo info(path);
        const QString name = info.fileName();
        if (name == QLatin1String(kLegacyQueueFileName))
            return true;
        return isQuarantinedName(name) && QFileInfo(info.path()).fileName() == QLatin1String(kQuarantineFolderName);
    });
}

QString OldRecordsNotice::joinedNames(const QStringList& paths)
{
    QStringList names;
    names.reserve(paths.size());
    for (const QString& path : paths)
        names.append(QFileInfo(path).fileName());
    return names.join(QLatin1Char('|'));
}

OldRecordsNotice::Dependencies OldRecordsNotice::Dependencies::live()
{
    return Dependencies{Defaults::standard(), [] { return orvane::configDirectory(); }, &OldRecordsNotice::unlinkEntry};
}

OldRecordsNotice::OldRecordsNotice(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Another part of the application (the wipe after a deletion) may drop the kept names.
    connect(m_deps.defaults.get(), &Defaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(kKeptDefaultsKey))
            emit changed();
    });
}

void OldRecordsNotice::setItems(const QStringList& items)
{
    if (items == m_items)
        return;
    m_items = items;
    emit changed();
}

QString OldRecordsNotice::kept() const
{
    return m_deps.defaults->stringValue(QString::fromLatin1(kKeptDefaultsKey)).value_or(QString());
}

void OldRecordsNotice::setConfirming(bool confirming)
{
    if (confirming == m_confirming)
        return;
    m_confirming = confirming;
    emit changed();
}

// One name not yet kept is enough: with "a|b" kept, items a, b and c show the notice, a and b do
// not. No items, no notice.
bool OldRecordsNotice::isShown() const
{
    const QStringList keptNames = kept().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    const QSet<QString> keptSet(keptNames.begin(), keptNames.end());
    return std::any_of(m_items.begin(), m_items.end(),
                       [&](const QString& path) { return !keptSet.contains(QFileInfo(path).fileName()); });
}

// The failure is tied to the names it was recorded for, so a different item list hides the line
// without a reset.
bool OldRecordsNotice::showsFailureLine() const
{
    return isShown() && m_failedFor && *m_failedFor == joinedNames(m_items);
}

void OldRecordsNotice::keep()
{
    // The Defaults signal announces the change when the names differ; the cleared failure must show too.
    QSignalBlocker blocker(this);
    // The Defaults handler may run during this call, but its emit is swallowed by the blocker; the
    // one below replaces it.
    m_deps.defaults->setString(QString::fromLatin1(kKeptDefaultsKey), joinedNames(m_items));
    m_failedFor.reset();
    blocker.unblock();
    emit changed();
}

void OldRecordsNotice::deleteConfirmed()
{
    const QString folder = m_deps.configDirectory();
    const bool someLeft = !deleteRecords(m_items, folder, m_deps.remove).isEmpty();
    // Listed after the removal, so it holds what is really left.
    const QStringList fresh = quarantinedFiles(folder);
    QSignalBlocker blocker(this);
    // Forgetting the kept names lets any leftover show the notice again.
    m_deps.defaults->setString(QString::fromLatin1(kKeptDefaultsKey), QString());
    m_items = fresh;
    // Recorded from the new list, which m_items now equals, so showsFailureLine matches. If
    // nothing is left, isShown is false and no failure shows.
    m_failedFor = someLeft ? std::optional<QString>(joinedNames(fresh)) : std::nullopt;
    blocker.unblock();
    emit changed();
}

} // namespace orvane
