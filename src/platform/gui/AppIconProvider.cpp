/*
 * Supplies a live provider that finds no application but still draws file icons through Qt.
 */
#include "platform/gui/AppIconProvider.h"

#include <QFileIconProvider>
#include <QFileInfo>

namespace orvane {

namespace {

class NoBundleIconProvider final : public AppIconProvider {
public:
    std::optional<QString> applicationLocation(const QString&) override { return std::nullopt; }
    // The size is a request: QIcon may return a smaller pixmap.
    QPixmap icon(const QString& path) override { return QFileIconProvider().icon(QFileInfo(path)).pixmap(64, 64); }
};

} // namespace

std::shared_ptr<AppIconProvider> AppIconProvider::live()
{
    return std::make_shared<NoBundleIconProvider>();
}

} // namespace orvane
