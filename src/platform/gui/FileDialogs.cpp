#include "platform/gui/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace orvane {

namespace {

class QtFileDialogs final : public FileDialogs {
public:
    std::optional<QString> chooseSaveLocation(const QString& title, const QString& suggestedName, const QString& suffix,
                                              const QString& filter) override
    {
        // No parent: the dialog stands on its own rather than as a sheet on the calling window.
        QFileDialog dialog(nullptr, title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(filter);
        // Qt does not add the extension the way the system panel does.
        dialog.setDefaultSuffix(suffix);
        dialog.setOption(QFileDialog::ReadOnly, false);
        dialog.setOption(QFileDialog::ShowDirsOnly, false);
        dialog.setDirectory(
            saveStartFolder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), QDir::homePath()));
        dialog.selectFile(suggestedName);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty())
            return std::nullopt;
        return chosen.first();
    }
};

} // namespace

QString FileDialogs::saveStartFolder(const QString& downloads, const QString& home)
{
    // A folder that is not there would leave the dialog in the program's working folder.
    return !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : home;
}

std::shared_ptr<FileDialogs> FileDialogs::live()
{
    static const auto dialogs = std::make_shared<QtFileDialogs>();
    return dialogs;
}

} // namespace orvane
