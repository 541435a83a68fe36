#include "engine/AccountExport.h"

#include <QFile>

namespace orvane {

namespace {

constexpr qint64 kEndRecordSize = 22;
constexpr char kEndSignature[] = {0x50, 0x4B, 0x05, 0x06};

} // namespace

bool passesArchiveCheck(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size < kEndRecordSize || !file.seek(size - kEndRecordSize))
        return false;
    const QByteArray head = file.read(sizeof kEndSignature);
    return head == QByteArray(kEndSignature, sizeof kEndSignature);
}

} // namespace orvane
