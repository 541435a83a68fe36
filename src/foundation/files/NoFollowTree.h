#pragma once

#include <QString>
#include <QStringList>

#include <expected>

namespace orvane {

// File operations for folders that another process shares and a user may have tampered with: no
// symbolic link is ever followed below the folder the caller names.

// The entry names of the folder at `path` ("." and ".." left out, in directory order), or errno.
// Unless `followLastLink`, a link at `path` is not followed (ELOOP or ENOTDIR).
std::expected<QStringList, int> listFolderEntries(const QString& path, bool followLastLink = false);

// Removes `relativePath` inside the folder `root`, a folder with everything below it. Only `root`
// is opened by path; each folder on the way down is opened relative to its parent without following
// a link, so a link met anywhere is removed itself (never its target) and a folder swapped for a
// link meanwhile is never entered; a link on the way to `relativePath` fails with ELOOP or ENOTDIR.
// An entry already gone counts as removed. Answers errno of the first failure; the rest is still
// removed where it can be.
std::expected<void, int> removeTreeNoFollow(const QString& root, const QString& relativePath);

// `name` inside `folder`, joined as it is (no cleaning, so ".." and links stay what they are).
QString childPath(const QString& folder, const QString& name);

// Whether anything is at `path`, a link counted as itself (never followed).
bool entryExists(const QString& path);

// The system's text for an errno value.
QString errnoDescription(int code);

} // namespace orvane
