/*
 * Builds ZIP archives whose parts overlap, contradict one another or break off, as test input for
 * code that reads archives. Most builders turn a list of entries into a body and a directory with
 * raw_parts, alter chosen fields or add a second structure, then join the pieces with end records.
 * Offsets are patched by hand from ZIP's fixed sizes: 30 bytes for a local header, 46 for a
 * directory record and 22 for an end record, names and comments not counted. Changing a name's
 * length or the order of the pieces therefore means recomputing those offsets.
 */
#include "hostile_archives.h"

#include "deflate_writer.h"

#include <QtEndian>

#include <algorithm>

std::vector<RawEntry> bomb_entries()
{
    std::vector<RawEntry> entries{stored("first.txt", QByteArray(1000, 'x'))};
    for (int i = 0; i < 20; ++i) {
        RawEntry copy = stored("copy" + QByteArray::number(i) + ".txt", QByteArray(1000, 'x'));
        // The copies refer to the data of entry 0 instead of bringing their own. Their content
        // equals it, so size and CRC still agree with what is read.
        copy.shares_data_of = 0;
        entries.push_back(copy);
    }
    return entries;
}

std::vector<RawEntry> nul_name_entries()
{
    // The explicit length of 9 keeps the bytes after the NUL, where a plain C string would end at
    // "evil".
    return {stored("first.txt", "1"), stored(QByteArray("evil\0.txt", 9), "x")};
}

QByteArray comment_holding_an_end_record(const std::vector<RawEntry>& entries)
{
    // The outer end record is right; the one in its comment claims a directory near 2 GiB. That
    // inner record ends exactly at the end of the file, so a search from the back meets it first.
    const RawParts parts = raw_parts(entries);
    return parts.body + parts.directory
         + end_record(static_cast<std::uint16_t>(entries.size()), static_cast<std::uint32_t>(parts.directory.size()),
                      static_cast<std::uint32_t>(parts.body.size()), end_record(1, 46, 0x7fff0000));
}

QByteArray zip64_records_past_a_decoy(const std::vector<RawEntry>& entries)
{
    // The ZIP64 records name the real directory and the plain end record names the decoy. None of
    // the plain fields holds the all-ones value that refers a reader to ZIP64, so the two answers
    // stand side by side.
    const RawParts parts = raw_parts(entries);
    const RawParts decoy = raw_parts({stored("harmless.txt", "x")});
    const qsizetype decoy_at = parts.body.size() + parts.directory.size();
    const qsizetype zip64_at = decoy_at + decoy.directory.size();
    return parts.body + parts.directory + decoy.directory
         + zip64_end_records(entries.size(), static_cast<std::uint64_t>(parts.directory.size()),
                             static_cast<std::uint64_t>(parts.body.size()), static_cast<std::uint64_t>(zip64_at))
         + end_record(1, static_cast<std::uint32_t>(decoy.directory.size()), static_cast<std::uint32_t>(decoy_at));
}

QByteArray two_directories_placing_entries_differently()
{
    const std::vector<RawEntry> entries{stored("a.txt", "aaaa"), stored("b.txt", "bbbb")};
    const RawParts parts = raw_parts(entries);
    // The same two names, with local headers placed 3 bytes further on.
    const RawParts shifted = raw_parts(entries, 3);
    const auto end_at = static_cast<std::uint32_t>(parts.body.size() + parts.directory.size());
    // The comment starts 22 bytes after the outer end record does, so this inner record points at
    // the shifted directory exactly where it lies in the file.
    const QByteArray comment = shifted.directory
                             + end_record(2, static_cast<std::uint32_t>(shifted.directory.size()), end_at + 22);
    return parts.body + parts.directory
         + end_record(2, static_cast<std::uint32_t>(parts.directory.size()), static_cast<std::uint32_t>(parts.body.size()),
                      comment);
}

// Writes a stored entry's header, with method and flags left at zero. extra_size is only a claim:
// no extra bytes are appended, so the caller decides what lies there.
static QByteArray local_header(const QByteArray& name, const QByteArray& data, std::uint16_t extra_size)
{
    QByteArray header(30, '\0');
    qToLittleEndian<quint32>(0x04034b50, header.data());
    qToLittleEndian<quint16>(20, header.data() + 4);
    qToLittleEndian<quint16>(0x21, header.data() + 12);
    qToLittleEndian<quint32>(crc32_of(data), header.data() + 14);
    qToLittleEndian<quint32>(static_cast<quint32>(data.size()), header.data() + 18);
    qToLittleEndian<quint32>(static_cast<quint32>(data.size()), header.data() + 22);
    qToLittleEndian<quint16>(static_cast<quint16>(name.size()), header.data() + 26);
    qToLittleEndian<quint16>(extra_size, header.data() + 28);
    return header + name;
}

QByteArray local_extra_reaching_into_the_next_entry()
{
    const QByteArray data(1000, 'x');
    const QByteArray padding(1000, 'p');
    // b's header starts at 35 + 1000 = 1035, and a claims an extra field of that same length. From
    // the end of a's name at 35 it runs to 1070, just past b's header and name, so both entries
    // read the same 1000 bytes, and the CRC fits both.
    const qsizetype b_at = 35 + padding.size();
    const QByteArray a_header = local_header("a.txt", data, static_cast<std::uint16_t>(b_at));
    const QByteArray b_header = local_header("b.txt", data, 0);
    const QByteArray body = a_header + padding + b_header + data;
    RawEntry a = stored("a.txt", data);
    RawEntry b = stored("b.txt", data);
    RawParts directory_only = raw_parts({a, b});
    // raw_parts placed b right after a's data; put it where the body above has it.
    const qsizetype b_record = 46 + 5;
    qToLittleEndian<quint32>(static_cast<quint32>(b_at), directory_only.directory.data() + b_record + 42);
    return body + directory_only.directory
         + end_record(2, static_cast<std::uint32_t>(directory_only.directory.size()), static_cast<std::uint32_t>(body.size()));
}


// Every header's extra field spans the headers after it, so all data starts at the shared stream.
// With 3 entries the extra lengths are 60, 30 and 0, and 0 + 30 + 60, 30 + 30 + 30 and 60 + 30 + 0
// all give 90. The length field has 16 bits, which limits this to 2185 entries; at least one is
// required.
QByteArray signature_less_headers_sharing_one_stream(int entries, std::uint32_t size)
{
    const QByteArray stream = deflated_zeros(size);
    std::vector<RawEntry> records;
    for (int i = 0; i < entries; ++i)
        records.push_back(compressed(QByteArray("bomb") + QByteArray::number(i).rightJustified(4, '0') + ".bin", 8,
                                     stream, crc32_of_zeros(size), size));
    RawParts parts = raw_parts(records);
    QByteArray body;
    for (int i = 0; i < entries; ++i) {
        QByteArray header(30, '\0');  // no signature, no name: only the lengths libzip reads
        qToLittleEndian<quint16>(static_cast<quint16>(30 * (entries - 1 - i)), header.data() + 28);
        body += header;
    }
    body += stream;
    const qsizetype record_size = 46 + records.front().name.size();
    // raw_parts gave each entry its own copy of the stream, so the directory's offsets are
    // rewritten for the body built here. Equal name lengths make the records equally long.
    for (int i = 0; i < entries; ++i)
        qToLittleEndian<quint32>(static_cast<quint32>(30 * i), parts.directory.data() + i * record_size + 42);
    return body + parts.directory
         + end_record(static_cast<std::uint16_t>(entries), static_cast<std::uint32_t>(parts.directory.size()),
                      static_cast<std::uint32_t>(body.size()));
}

QByteArray comment_of_end_records_on_other_disks(int stored_size)
{
    const RawParts parts = raw_parts({stored("big.bin", QByteArray(stored_size, 'b')), stored("a.txt", "a")});
    QByteArray comment;
    // A comment holds at most 65,535 bytes, so 2978 records of 22 bytes fit. Each claims a
    // directory almost as long as the body, starting one byte later than the one before, so no two
    // claims are alike.
    for (std::uint32_t i = 0; comment.size() + 22 <= 0xffff; ++i) {
        QByteArray record = end_record(1, static_cast<std::uint32_t>(parts.body.size()) - 64, i);
        qToLittleEndian<quint16>(1, record.data() + 4);  // this disk
        comment += record;
    }
    return parts.body + parts.directory
         + end_record(2, static_cast<std::uint32_t>(parts.directory.size()), static_cast<std::uint32_t>(parts.body.size()),
                      comment);
}

QByteArray two_directories_disagreeing_on_a_nul()
{
    // Both names are 9 bytes long, so the two directories match in size and in offsets and differ
    // only in the byte after "evil". The second is the bare comment, with no end record naming it.
    const RawParts parts = raw_parts({stored("first.txt", "1"), stored("evil .txt", "x")});
    const RawParts copy = raw_parts(nul_name_entries());
    return parts.body + parts.directory
         + end_record(2, static_cast<std::uint32_t>(parts.directory.size()), static_cast<std::uint32_t>(parts.body.size()),
                      copy.directory);
}

QByteArray large_directory_damaged_at_its_end(int entries)
{
    std::vector<RawEntry> records;
    records.reserve(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i)
        records.push_back(stored("f" + QByteArray::number(i)));
    RawParts parts = raw_parts(records);
    // Spoils the signature of the last record only, so the damage shows after all the records
    // before it have been read. There must be at least one entry.
    const qsizetype last_record = parts.directory.size() - 46 - records.back().name.size();
    parts.directory[last_record] = 'X';
    const auto directory_end = static_cast<std::uint64_t>(parts.body.size() + parts.directory.size());
    // The entry count may exceed 16 bits, so the ZIP64 records carry the real values and the
    // all-ones fields of the plain end record refer to them.
    return parts.body + parts.directory
         + zip64_end_records(static_cast<std::uint64_t>(entries), static_cast<std::uint64_t>(parts.directory.size()),
                             static_cast<std::uint64_t>(parts.body.size()), directory_end)
         + end_record(0xffff, 0xffffffff, 0xffffffff);
}

QByteArray same_data_twice(int size, bool a_reaches_into_b)
{
    const QByteArray data(size, 'd');
    const std::vector<RawEntry> entries{stored("a.txt", data), stored("b.txt", data)};
    RawParts parts = raw_parts(entries);
    if (a_reaches_into_b) {
        // Name and extra field together reach over a's name and data and b's header.
        const int reach = 5 + size + 30 + 5;
        // The extra length has 16 bits, so the name length takes the rest. Size 1000 gives a reach
        // of 1040, all of it extra; size 100,000 gives 100,040, split into 65,535 extra and 34,505
        // name. Sizes up to 131,030 fit.
        const int extra = std::min(reach, 0xffff);
        qToLittleEndian<quint16>(static_cast<quint16>(reach - extra), parts.body.data() + 26);
        qToLittleEndian<quint16>(static_cast<quint16>(extra), parts.body.data() + 28);
    }
    return parts.body + parts.directory
         + end_record(2, static_cast<std::uint32_t>(parts.directory.size()), static_cast<std::uint32_t>(parts.body.size()));
}

namespace {

// Name and comment sizes are claims here too; the caller appends the bytes. Sizes and the extra
// length stay zero, so the entry is empty.
QByteArray directory_record_header(std::uint16_t method, std::uint32_t crc, std::uint16_t name_size,
                                   std::uint16_t comment_size, std::uint32_t local_offset)
{
    QByteArray header(46, '\0');
    qToLittleEndian<quint32>(0x02014b50, header.data());
    qToLittleEndian<quint16>(0x031e, header.data() + 4);
    qToLittleEndian<quint16>(20, header.data() + 6);
    qToLittleEndian<quint16>(method, header.data() + 10);
    qToLittleEndian<quint16>(0x21, header.data() + 14);
    qToLittleEndian<quint32>(crc, header.data() + 16);
    qToLittleEndian<quint16>(name_size, header.data() + 28);
    qToLittleEndian<quint16>(comment_size, header.data() + 32);
    qToLittleEndian<quint32>(local_offset, header.data() + 42);
    return header;
}

QByteArray empty_local_header(const QByteArray& name)
{
    QByteArray header(30, '\0');
    qToLittleEndian<quint32>(0x04034b50, header.data());
    qToLittleEndian<quint16>(20, header.data() + 4);
    qToLittleEndian<quint16>(0x21, header.data() + 12);
    qToLittleEndian<quint16>(static_cast<quint16>(name.size()), header.data() + 26);
    return header + name;
}

}  // namespace

QByteArray directory_of_repeated_record_headers(int records)
{
    constexpr qsizetype period = 64;
    constexpr std::uint16_t long_field = 0xffff;
    // One period is a 46-byte header and 18 filler bytes. The header claims a name of 65,535
    // bytes, far longer than the period, so the names of neighbouring headers overlap.
    const QByteArray unit = directory_record_header(0, 0, long_field, 0, 0xffffffff) + QByteArray(period - 46, 'A');
    // The repeated bytes at file offset `at` onwards, so every header lands on a multiple of 64.
    const auto repeated = [&](qsizetype at, qsizetype size) {
        QByteArray bytes(size, '\0');
        // The file offset picks the byte, not the position in this piece: a name starting at 174
        // begins at 174 % 64 = 46 with the 18 fillers, and the next header falls on 192.
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = unit[(at + i) % period];
        return bytes;
    };
    QByteArray body;
    std::vector<std::uint32_t> offsets;
    for (int i = 0; i < records; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(body.size()));
        body += empty_local_header({});
    }
    // Three headers make 90 bytes, so 38 more reach 128. The outer remainder adds nothing when the
    // body is already aligned.
    body += QByteArray((period - body.size() % period) % period, '\0');
    QByteArray directory;
    for (int i = 0; i < records; ++i) {
        const qsizetype at = body.size() + directory.size();
        // The first entry's record sits on a multiple of 64, so its name reads like the name
        // of every repeated header; the others differ in their CRC.
        directory += directory_record_header(0, static_cast<std::uint32_t>(i), long_field, long_field,
                                             offsets[static_cast<std::size_t>(i)]);
        directory += repeated(at + 46, 2 * qsizetype{long_field});
    }
    return body + directory
         + end_record(static_cast<std::uint16_t>(records), static_cast<std::uint32_t>(directory.size()),
                      static_cast<std::uint32_t>(body.size()));
}

QByteArray local_headers_in_descending_order(int entries)
{
    std::vector<RawEntry> records;
    for (int i = 0; i < entries; ++i)
        records.push_back(stored(QByteArray::number(i).rightJustified(5, '0')));
    RawParts parts = raw_parts(records);
    QByteArray body;
    const qsizetype header_size = 30 + 5;
    for (int i = entries - 1; i >= 0; --i)
        body += empty_local_header(records[static_cast<std::size_t>(i)].name);
    const qsizetype record_size = 46 + 5;
    // The directory counts up while the headers lie in reverse: of 3 entries, 0, 1 and 2 sit at
    // 70, 35 and 0.
    for (int i = 0; i < entries; ++i)
        qToLittleEndian<quint32>(static_cast<quint32>((entries - 1 - i) * header_size),
                                 parts.directory.data() + i * record_size + 42);
    const QByteArray end = end_record(static_cast<std::uint16_t>(entries), static_cast<std::uint32_t>(parts.directory.size()),
                                      static_cast<std::uint32_t>(body.size()));
    // The end record stands twice with the same fields, so the later one has 22 bytes between
    // itself and the directory it names.
    return body + parts.directory + end + end;
}

namespace {

// `bytes` with its last four bytes chosen so that its CRC-32 is `wanted`. CRC-32 is linear
// over GF(2): each of those 32 bits flips a fixed set of CRC bits, so this solves for them.
QByteArray with_crc32(QByteArray bytes, std::uint32_t wanted)
{
    // The input must have at least 4 bytes, and whatever its last 4 held is lost.
    const qsizetype at = bytes.size() - 4;
    std::fill(bytes.begin() + at, bytes.end(), '\0');
    const std::uint32_t base = crc32_of(bytes);
    // Row i: the CRC bits that bit i of the tail flips, and (bit 32 up) that it is bit i.
    std::vector<std::uint64_t> rows;
    for (int bit = 0; bit < 32; ++bit) {
        QByteArray flipped = bytes;
        flipped[at + bit / 8] = static_cast<char>(1 << (bit % 8));
        rows.push_back((crc32_of(flipped) ^ base) | (std::uint64_t{1} << (32 + bit)));
    }
    // Gauss-Jordan elimination: afterwards row c flips CRC bit c alone, and its upper half tells
    // which tail bits do that. A pivot is always found, because the 32 tail bits change the CRC
    // independently of one another.
    for (int column = 0; column < 32; ++column) {
        const auto pivot = std::find_if(rows.begin() + column, rows.end(),
                                        [column](std::uint64_t row) { return row >> column & 1; });
        std::iter_swap(rows.begin() + column, pivot);
        for (int other = 0; other < 32; ++other)
            if (other != column && (rows[static_cast<std::size_t>(other)] >> column & 1))
                rows[static_cast<std::size_t>(other)] ^= rows[static_cast<std::size_t>(column)];
    }
    std::uint64_t tail = 0;
    // Combines the rows for the CRC bits that still differ: a difference of 5 takes rows 0 and 2.
    for (int column = 0; column < 32; ++column)
        if ((base ^ wanted) >> column & 1)
            tail ^= rows[static_cast<std::size_t>(column)] >> 32;
    qToLittleEndian<quint32>(static_cast<quint32>(tail), bytes.data() + at);
    return bytes;
}

}  // namespace

QByteArray name_gaining_a_nul(bool nul, bool same_crc32)
{
    const std::vector<RawEntry> entries{stored("first.txt", "1"), stored("evil .txt", "x")};
    const RawParts parts = raw_parts(entries);
    // The 4-byte archive comment ends the file, so with_crc32 can choose those bytes without
    // touching any entry or record.
    const QByteArray plain = parts.body + parts.directory
                           + end_record(2, static_cast<std::uint32_t>(parts.directory.size()),
                                        static_cast<std::uint32_t>(parts.body.size()), QByteArray(4, '\0'));
    if (!nul)
        return plain;
    QByteArray changed = plain;
    // The name occurs in the local header and again in the directory; both must change alike. The
    // length stays the same, so no offset moves.
    for (qsizetype at = 0; (at = changed.indexOf("evil .txt", at)) >= 0; ++at)
        changed[at + 4] = '\0';
    return same_crc32 ? with_crc32(changed, crc32_of(plain)) : changed;
}

QByteArray names_of_one_hash(int blocks)
{
    // libzip hashes a name as h = 33 * h + byte: "ab" and "bA" add the same to any h.
    std::vector<RawEntry> entries;
    entries.reserve(std::size_t{1} << blocks);
    // The bits of i choose the blocks, highest first: with 2 blocks the names are "bAbA", "bAab",
    // "abbA" and "abab". That makes them distinct and equally long, and both pairs add 33 * 97 +
    // 98 = 33 * 98 + 65 = 3299.
    for (std::uint32_t i = 0; i < (std::uint32_t{1} << blocks); ++i) {
        RawEntry entry;
        for (int block = blocks - 1; block >= 0; --block)
            entry.name += (i >> block & 1) ? "ab" : "bA";
        // The first entry has nothing to share yet; the later ones refer to its data.
        entry.shares_data_of = entries.empty() ? -1 : 0;
        entries.push_back(std::move(entry));
    }
    const RawParts parts = raw_parts(entries);
    const auto directory_end = static_cast<std::uint64_t>(parts.body.size() + parts.directory.size());
    return parts.body + parts.directory
         + zip64_end_records(entries.size(), static_cast<std::uint64_t>(parts.directory.size()),
                             static_cast<std::uint64_t>(parts.body.size()), directory_end)
         + end_record(0xffff, 0xffffffff, 0xffffffff);
}

QByteArray end_records_naming_one_directory(int entries)
{
    std::vector<RawEntry> records;
    records.reserve(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i)
        records.push_back(stored(QByteArray::number(i).rightJustified(6, '0'), "x"));
    const RawParts parts = raw_parts(records);
    const QByteArray end = end_record(static_cast<std::uint16_t>(entries), static_cast<std::uint32_t>(parts.directory.size()),
                                      static_cast<std::uint32_t>(parts.body.size()));
    QByteArray comment;
    // Fills the comment with 2978 copies of a correct end record, so every candidate a search
    // finds leads to the same full directory.
    while (comment.size() + end.size() <= 0xffff)
        comment += end;
    return parts.body + parts.directory
         + end_record(static_cast<std::uint16_t>(entries), static_cast<std::uint32_t>(parts.directory.size()),
                      static_cast<std::uint32_t>(parts.body.size()), comment);
}

QByteArray stub_holding_a_decoy_directory()
{
    const RawParts real = raw_parts({stored("content/real.txt", QByteArray(400, 'r'))});
    // The end record's offset counts from the start of the real archive, not of the file. Taken
    // from the start of the file, it lands inside the stub, at the decoy directory; counting back
    // from the end record by the directory's size finds the real one.
    const qsizetype lands_at = real.body.size();
    QByteArray stub = "#!/bin/sh\necho 'a self-extracting stub'\nexit 0\n";
    stub += QByteArray(lands_at - stub.size(), '#');
    const RawParts decoy = raw_parts({stored("content/fake.txt", "decoy")},
                                     static_cast<std::uint32_t>(lands_at + real.directory.size()));
    // Both names have 16 characters, so one size field fits both directories. A name of another
    // length would break the disguise.
    Q_ASSERT(decoy.directory.size() == real.directory.size());
    stub += decoy.directory + decoy.body + "\n";
    return stub + real.body + real.directory
         + end_record(1, static_cast<std::uint32_t>(real.directory.size()), static_cast<std::uint32_t>(real.body.size()));
}

QByteArray cut_after_a_stored_archive(int bytes_after)
{
    // The nested archive is stored uncompressed, so its own end record appears as is in the outer
    // file. Once the outer end is cut off, it is the last one left.
    const QByteArray nested = raw_zip({stored("x.txt", "in the nested archive")});
    std::vector<RawEntry> entries{stored("a.txt", QByteArray(1000, 'a')), stored("nested.zip", nested)};
    if (bytes_after > 0)
        entries.push_back(stored("b.bin", QByteArray(bytes_after + 1000, 'b')));
    const QByteArray whole = raw_zip(entries);
    // b.bin is 1000 bytes longer than the cut needs, so the cut falls before the outer directory.
    if (bytes_after > 0)
        return whole.left(whole.indexOf(nested) + nested.size() + bytes_after);
    // With nothing after the nested archive, the cut comes 10 bytes into the last record of the
    // outer directory, leaving the records before it whole.
    return whole.left(whole.lastIndexOf("PK\x01\x02") + 10);
}
