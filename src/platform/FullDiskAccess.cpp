/*
 * Answers whether protected stores may be read on a system that has no such gate, and holds the
 * one instance the process asks. live() hands out a shared object that grants everything, while
 * current() and setCurrent() go through a single replaceable slot. probeProtectedStores() uses
 * neither: it finds out by trying the paths.
 */
#include "platform/FullDiskAccess.h"

#include "platform/Replaceable.h"

#include <QFile>

#include <dirent.h>

namespace orvane {

namespace {

class UngatedFullDiskAccess final : public FullDiskAccess {
public:
    bool isGranted(const QString&) override { return true; }
    bool isGated() const override { return false; }
};

Replaceable<FullDiskAccess>& installedFullDiskAccess()
{
    static Replaceable<FullDiskAccess> access(&FullDiskAccess::live);
    return access;
}

// A listing that succeeds, even of an empty folder.
bool canList(const QString& path)
{
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

} // namespace

std::shared_ptr<FullDiskAccess> FullDiskAccess::live()
{
    static const auto access = std::make_shared<UngatedFullDiskAccess>();
    return access;
}

std::shared_ptr<FullDiskAccess> FullDiskAccess::current()
{
    return installedFullDiskAccess().get();
}

std::shared_ptr<FullDiskAccess> FullDiskAccess::setCurrent(std::shared_ptr<FullDiskAccess> access)
{
    return installedFullDiskAccess().replace(std::move(access));
}

bool FullDiskAccess::probeProtectedStores(const QString& home)
{
    // These carry their own leading slash because they are appended straight to `home`; the
    // folders below have none and are joined with one.
    static const char* const files[] = {"/Library/Application Support/com.apple.TCC/TCC.db",
                                        "/Library/Messages/chat.db", "/Library/Safari/History.db"};
    for (const char* file : files) {
        QFile handle(home + QLatin1String(file));
        // Opening is the whole test and nothing is read. A missing file and a refused one look the
        // same here, so the loop just tries the next.
        if (handle.open(QIODevice::ReadOnly)) {
            handle.close();
            return true;
        }
    }
    static const char* const folders[] = {"Library/Messages", "Library/Safari", "Library/Mail"};
    for (const char* folder : folders) {
        if (canList(home + u'/' + QLatin1String(folder)))
            return true;
    }
    return false;
}

} // namespace orvane
