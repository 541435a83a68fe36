/*
 * Writes a ZIP archive into two buffers that grow side by side: the body with each local header
 * and its data, and the central directory with one record per entry. Finishing joins them and adds
 * the end record. Sizes and offsets are 32-bit fields and the entry count is 16-bit, with no ZIP64
 * records, so an archive has to stay within those limits.
 */
#include "ZipWriter.h"

#include <QtEndian>

#include <algorithm>

#include <zlib.h>

namespace orvane::engine {

namespace {

constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kDirectoryHeader = 0x02014b50;
constexpr quint32 kEndRecord = 0x06054b50;
constexpr quint16 kVersion = 20;        // 2.0: folders and stored entries
constexpr quint16 kMadeByUnix = 3 << 8; // external attributes hold Unix modes
// Flag bit 11 tells readers that the entry name is UTF-8.
constexpr quint16 kUtf8Names = 1 << 11;
// Octal: a regular file that its owner can read and write.
constexpr quint32 kRegularFile0600 = 0100600;

void put16(QByteArray& out, quint16 v)
{
    // ZIP fields are little-endian whatever the byte order of the host.
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

quint32 crcOf(const QByteArray& data)
{
    return static_cast<quint32>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<z_size_t>(data.size())));
}

} // namespace

ZipWriter::ZipWriter(const QDateTime& modified)
{
    const QDate d = modified.date();
    const QTime t = modified.time();
    // The year has seven bits counted from 1980, so it can hold 1980 to 2107.
    const int year = std::clamp(d.year(), 1980, 2107);
    // 17 May 2024 gives 44 << 9 | 5 << 5 | 17, which is 22705.
    m_date = static_cast<quint16>(((year - 1980) << 9) | (d.month() << 5) | d.day());
    // Seconds have five bits and are kept in pairs: 13:45:31 stores 15 and reads back as 13:45:30.
    m_time = static_cast<quint16>((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
}

void ZipWriter::add(const QString& name, const QByteArray& data)
{
    const QByteArray fileName = name.toUtf8();
    const quint32 crc = crcOf(data);
    const auto size = static_cast<quint32>(data.size());
    // Must be read before the local header is appended, since the directory record points at the
    // start of that header.
    const auto offset = static_cast<quint32>(m_body.size());

    put32(m_body, kLocalHeader);
    put16(m_body, kVersion);
    put16(m_body, kUtf8Names);
    put16(m_body, 0); // stored
    put16(m_body, m_time);
    put16(m_body, m_date);
    put32(m_body, crc);
    // Compressed and uncompressed size, equal because the data is stored as it is.
    put32(m_body, size);
    put32(m_body, size);
    put16(m_body, static_cast<quint16>(fileName.size()));
    put16(m_body, 0);
    m_body += fileName;
    m_body += data;

    put32(m_directory, kDirectoryHeader);
    put16(m_directory, kMadeByUnix | kVersion);
    put16(m_directory, kVersion);
    put16(m_directory, kUtf8Names);
    put16(m_directory, 0);
    put16(m_directory, m_time);
    put16(m_directory, m_date);
    put32(m_directory, crc);
    put32(m_directory, size);
    put32(m_directory, size);
    put16(m_directory, static_cast<quint16>(fileName.size()));
    put16(m_directory, 0); // extra
    put16(m_directory, 0); // comment
    put16(m_directory, 0); // disk
    put16(m_directory, 0); // internal attributes
    // The Unix mode belongs in the upper 16 bits of the external attributes.
    put32(m_directory, kRegularFile0600 << 16);
    put32(m_directory, offset);
    m_directory += fileName;
    ++m_entries;
}

QByteArray ZipWriter::finish()
{
    QByteArray out = std::move(m_body);
    // The directory starts where the body ends, so this is measured before the directory is
    // appended.
    const auto directoryOffset = static_cast<quint32>(out.size());
    out += m_directory;
    put32(out, kEndRecord);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk and entries in total, the same in a single-part archive.
    put16(out, m_entries);
    put16(out, m_entries);
    put32(out, static_cast<quint32>(m_directory.size()));
    put32(out, directoryOffset);
    put16(out, 0); // no comment
    m_directory.clear();
    m_entries = 0;
    return out;
}

} // namespace orvane::engine
