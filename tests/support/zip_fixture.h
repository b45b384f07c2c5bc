#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// Archives for tests, written by libzip.
struct FixtureEntry {
    QByteArray name;           // a trailing '/' makes a directory entry
    QByteArray content;
    std::int32_t method = 8;   // ZIP_CM_DEFLATE; 0 stores, 12 is bzip2
};

void write_zip(const QString& path, const std::vector<FixtureEntry>& entries);

// Archives byte by byte, for what libzip won't write: raw name bytes with or without the
// UTF-8 flag, lying sizes and CRCs, encryption flags, unknown methods.
struct RawEntry {
    QByteArray name;
    QByteArray stored_data;        // written as is after the local header
    std::uint16_t method = 0;
    std::uint16_t flags = 0;       // bit 0: encrypted, bit 11: UTF-8 name
    std::uint32_t crc = 0;
    std::uint32_t size = 0;        // uncompressed size
    bool compute_crc_and_size = true;  // from stored_data, as for a stored entry
    std::int64_t stated_stored_size = -1;  // the stored size the headers claim; -1: the real one
    int shares_data_of = -1;  // >= 0: no data of its own, its directory record points at that entry's
    std::uint8_t made_on = 3;  // the host in "version made by": 0 DOS, 3 Unix, 11 NTFS, 19 macOS
    QByteArray extra{};        // extra fields, in the local header and the directory record alike
    std::int64_t stated_header_offset = -1;  // where its directory record says its local header lies; -1: where it does
};

// A stored entry holding `content`.
inline RawEntry stored(const QByteArray& name, const QByteArray& content = {})
{
    RawEntry entry;
    entry.name = name;
    entry.stored_data = content;
    return entry;
}

// An entry whose stored bytes `raw` are compressed with `method` and decode to `size` bytes
// with this CRC-32.
inline RawEntry compressed(const QByteArray& name, std::uint16_t method, const QByteArray& raw, std::uint32_t crc,
                           std::uint32_t size)
{
    RawEntry entry = stored(name, raw);
    entry.method = method;
    entry.compute_crc_and_size = false;
    entry.crc = crc;
    entry.size = size;
    return entry;
}
// The same for stored bytes that decode to `content`.
RawEntry compressed(const QByteArray& name, std::uint16_t method, const QByteArray& raw, const QByteArray& content);

QByteArray raw_zip(const std::vector<RawEntry>& entries);

// An Info-ZIP Unicode Path extra field (0x7075) giving `utf8_name` for `stored_name`.
QByteArray unicode_path_field(const QByteArray& stored_name, const QByteArray& utf8_name);

// The parts raw_zip lays out one after the other, for tests that assemble unusual archives.
struct RawParts {
    QByteArray body;       // local headers and data
    QByteArray directory;  // central directory records
};
// `body_offset`: where the body will start in the file (data before the first entry).
RawParts raw_parts(const std::vector<RawEntry>& entries, std::uint32_t body_offset = 0);
QByteArray end_record(std::uint16_t entries, std::uint32_t directory_size, std::uint32_t directory_offset,
                      const QByteArray& comment = {});
// A ZIP64 end record at `at` in the file, then the locator that points at it.
QByteArray zip64_end_records(std::uint64_t entries, std::uint64_t directory_size, std::uint64_t directory_offset,
                             std::uint64_t at);
void write_file(const QString& path, const QByteArray& bytes);
QByteArray read_file(const QString& path);
std::uint32_t crc32_of(const QByteArray& bytes);
