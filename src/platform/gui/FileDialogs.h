#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace orvane {

// The desktop's file choosers.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // Asks where to save a file: a free-standing dialog titled `title`, preset to `suggestedName`, showing only
    // the files `filter` names ("ZIP archive (*.zip)"), allowing new folders. A name typed without an extension
    // gets `suffix`. None when the user cancels.
    virtual std::optional<QString> chooseSaveLocation(const QString& title, const QString& suggestedName,
                                                      const QString& suffix, const QString& filter) = 0;

    // Where a save dialog opens: the user's downloads folder when it exists, else `home`.
    static QString saveStartFolder(const QString& downloads, const QString& home);

    // Qt's dialogs.
    static std::shared_ptr<FileDialogs> live();
};

} // namespace orvane
