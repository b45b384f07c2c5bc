/*
 * Builds ZIP archives in two ways, one strict and one literal. write_zip hands ordinary entries to
 * libzip and throws if the archive can't be made. The literal way lays out little-endian bytes by
 * hand: raw_parts turns entries into a body and a directory, and raw_zip joins the two and closes
 * them with end_record. Callers can also join the parts themselves, with zip64_end_records placed
 * ahead of the end record. The hand-built path doesn't check that stated values agree with the
 * data, so contradictory archives come out as described.
 */
#include "zip_fixture.h"

#include <QFile>
#include <QtEndian>

#include <zip.h>
#include <libdeflate.h>

#include <stdexcept>

void write_zip(const QString& path, const std::vector<FixtureEntry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create fixture archive");
    for (const FixtureEntry& entry : entries) {
        zip_int64_t index;
        // For a directory only the name counts; content and method are ignored.
        if (entry.name.endsWith('/')) {
            index = zip_dir_add(archive, entry.name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
            // `entries` must stay unchanged until then.
            zip_source_t* source = zip_source_buffer(archive, entry.content.constData(),
                                                     static_cast<zip_uint64_t>(entry.content.size()), 0);
            index = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_UTF_8);
            if (index >= 0)
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.method, 0);
        }
        if (index < 0) {
            zip_discard(archive);
            throw std::runtime_error("cannot add fixture entry");
        }
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so it still has to be released here.
        zip_discard(archive);
        throw std::runtime_error("cannot write fixture archive");
    }
}

namespace {

// Appends the low byte first whatever the host's byte order: 0x0021 becomes 21 00.
void put16(QByteArray& out, std::uint16_t value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, std::uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

}  // namespace

std::uint32_t crc32_of(const QByteArray& bytes)
{
    return libdeflate_crc32(0, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Builds both parts in one pass, since each directory record needs the offset its local header
// got. A local header takes 30 bytes plus name and extra, so after a first entry "a" with 3 data
// bytes and no extra, the second starts at body_offset + 34.
RawParts raw_parts(const std::vector<RawEntry>& entries, std::uint32_t body_offset)
{
    RawParts parts;
    std::vector<std::uint32_t> offsets;
    for (const RawEntry& entry : entries) {
        const std::uint32_t crc = entry.compute_crc_and_size ? crc32_of(entry.stored_data) : entry.crc;
        const auto stored_size = static_cast<std::uint32_t>(
            entry.stated_stored_size >= 0 ? entry.stated_stored_size : entry.stored_data.size());
        // A stated stored size carries over to the uncompressed size: 5 data bytes stated as 100
        // give 100 in both fields, while the computed CRC still covers the 5 real bytes.
        const std::uint32_t size = entry.compute_crc_and_size ? stored_size : entry.size;
        // Only an earlier entry can be shared; at() throws for the entry's own index or a later
        // one.
        const auto offset = entry.shares_data_of >= 0 ? offsets.at(static_cast<std::size_t>(entry.shares_data_of))
                                                      : body_offset + static_cast<std::uint32_t>(parts.body.size());
        // Sharing entries are recorded too, which keeps positions here equal to positions in
        // `entries`.
        offsets.push_back(offset);
        if (entry.shares_data_of < 0) {
            put32(parts.body, 0x04034b50);
            put16(parts.body, 20);
            put16(parts.body, entry.flags);
            put16(parts.body, entry.method);
            put16(parts.body, 0);     // time
            put16(parts.body, 0x21);  // date: 1980-01-01
            put32(parts.body, crc);
            put32(parts.body, stored_size);
            put32(parts.body, size);
            put16(parts.body, static_cast<std::uint16_t>(entry.name.size()));
            put16(parts.body, static_cast<std::uint16_t>(entry.extra.size()));
            parts.body += entry.name;
            parts.body += entry.extra;
            parts.body += entry.stored_data;
        }

        QByteArray& directory = parts.directory;
        put32(directory, 0x02014b50);
        put16(directory, static_cast<std::uint16_t>(entry.made_on << 8 | 0x1e));  // made by: host, version 3.0
        put16(directory, 20);
        put16(directory, entry.flags);
        put16(directory, entry.method);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, stored_size);
        put32(directory, size);
        put16(directory, static_cast<std::uint16_t>(entry.name.size()));
        put16(directory, static_cast<std::uint16_t>(entry.extra.size()));
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        // A stated offset is written as given, without body_offset, and changes only this record;
        // entries sharing this one still get the real offset.
        put32(directory, entry.stated_header_offset >= 0 ? static_cast<std::uint32_t>(entry.stated_header_offset) : offset);
        directory += entry.name;
        directory += entry.extra;
    }
    return parts;
}

// `stored_name` must be the exact name bytes of the entry carrying the field, because readers use
// its CRC to tell whether the field still belongs to that name. The 5 counts the version byte and
// the CRC, so a 6-byte UTF-8 name gives a length of 11.
QByteArray unicode_path_field(const QByteArray& stored_name, const QByteArray& utf8_name)
{
    QByteArray field;
    put16(field, 0x7075);
    put16(field, static_cast<std::uint16_t>(5 + utf8_name.size()));
    field += char(1);  // version
    put32(field, crc32_of(stored_name));
    return field + utf8_name;
}

QByteArray end_record(std::uint16_t entries, std::uint32_t directory_size, std::uint32_t directory_offset,
                      const QByteArray& comment)
{
    QByteArray record;
    put32(record, 0x06054b50);
    put16(record, 0);
    put16(record, 0);
    // The count appears twice: entries on this disk, then entries in total.
    put16(record, entries);
    put16(record, entries);
    put32(record, directory_size);
    put32(record, directory_offset);
    put16(record, static_cast<std::uint16_t>(comment.size()));
    return record + comment;
}

// `at` must be the file offset where these bytes will begin, as the locator repeats it for readers
// searching back from the end of the file.
QByteArray zip64_end_records(std::uint64_t entries, std::uint64_t directory_size, std::uint64_t directory_offset,
                             std::uint64_t at)
{
    QByteArray records;
    put32(records, 0x06064b50);
    // 44 is two 2-byte versions, two 4-byte disk numbers and four 8-byte values: 4 + 8 + 32.
    put32(records, 44);  // the record's size after this field, low half
    put32(records, 0);
    put16(records, 45);  // made by
    put16(records, 45);  // needed
    put32(records, 0);   // this disk
    put32(records, 0);   // the directory's disk
    // Low half before high half gives the same bytes as one 64-bit little-endian number.
    for (std::uint64_t value : {entries, entries, directory_size, directory_offset}) {
        put32(records, static_cast<std::uint32_t>(value));
        put32(records, static_cast<std::uint32_t>(value >> 32));
    }
    put32(records, 0x07064b50);
    put32(records, 0);
    put32(records, static_cast<std::uint32_t>(at));
    put32(records, static_cast<std::uint32_t>(at >> 32));
    put32(records, 1);  // disks
    return records;
}

// CRC and size come from the decoded `content`; `raw` is not decoded to compare them.
RawEntry compressed(const QByteArray& name, std::uint16_t method, const QByteArray& raw, const QByteArray& content)
{
    return compressed(name, method, raw, crc32_of(content), static_cast<std::uint32_t>(content.size()));
}

QByteArray raw_zip(const std::vector<RawEntry>& entries)
{
    const RawParts parts = raw_parts(entries);
    // The body starts at offset 0, so its size is also where the directory begins.
    return parts.body + parts.directory
         + end_record(static_cast<std::uint16_t>(entries.size()), static_cast<std::uint32_t>(parts.directory.size()),
                      static_cast<std::uint32_t>(parts.body.size()));
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure, so a truncated fixture can't pass unnoticed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture file");
}

// A file that can't be opened gives the same empty result as an empty file.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
