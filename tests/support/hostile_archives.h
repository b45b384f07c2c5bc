#pragma once

#include "zip_fixture.h"

#include <QByteArray>

#include <vector>

// Archives laid out so that a reader of the raw bytes and libzip could see different
// directories, or entries whose data overlap: for the tests and the fuzzer's seeds.

// Entries that share one entry's data: a small archive that would unpack into far more.
std::vector<RawEntry> bomb_entries();
// A name with a NUL byte, which libzip hands out as a space.
std::vector<RawEntry> nul_name_entries();

// The end record's comment is itself an end record, one pointing past the end of the file:
// a reader that takes the last signature it finds stops there; libzip uses the real one.
QByteArray comment_holding_an_end_record(const std::vector<RawEntry>& entries);
// ZIP64 end records point at the real directory, which libzip follows; the 32-bit end
// record (not 0xffffffff) points at a harmless decoy.
QByteArray zip64_records_past_a_decoy(const std::vector<RawEntry>& entries);
// A second directory in the comment with the same entries as the real one (names, sizes,
// CRCs) but other offsets: libzip reads one of them, and nothing tells which.
QByteArray two_directories_placing_entries_differently();
// Entry a's local header carries a long extra field, so its data really starts where b's
// does, although by the directory's lengths a ends before b begins.
QByteArray local_extra_reaching_into_the_next_entry();
// Entries whose 30-byte local headers have no signature (libzip doesn't look for one) and
// whose name and extra lengths all lead to one shared deflate stream of `size` zeros.
QByteArray signature_less_headers_sharing_one_stream(int entries, std::uint32_t size);
// A stored entry of `stored_size` bytes, then a comment holding as many end records as fit, each naming a
// directory on another disk (which libzip passes over at once) at another place.
QByteArray comment_of_end_records_on_other_disks(int stored_size);
// The real directory names "evil .txt"; a copy of it in the comment, placing the entries
// alike, names "evil\0.txt": two readings that disagree about a NUL.
QByteArray two_directories_disagreeing_on_a_nul();
// More entries than a 16-bit count holds, the last directory record damaged: libzip reads
// every record before it fails.
QByteArray large_directory_damaged_at_its_end(int entries);
// Entries a.txt and b.txt, each holding `size` (< 131,000) bytes of the same data. With
// `a_reaches_into_b`, only a's local header changes: its name and extra lengths reach over
// its own data and b's header, so a's data is b's. The directory is the same either way.
QByteArray same_data_twice(int size, bool a_reaches_into_b);
// A directory whose names and comments repeat a directory record header every 64 bytes,
// each matching the first entry (its method, CRC and 64 KiB name length) and reaching into
// the next: `records` entries, 128 KiB of such bytes each.
QByteArray directory_of_repeated_record_headers(int records);
// `entries` empty entries whose local headers lie in descending order, one against the other,
// and two end records naming the directory: libzip then reads every local header while it
// opens the archive, each just before the one read before it.
QByteArray local_headers_in_descending_order(int entries);
// Entries first.txt and "evil .txt" and a four-byte comment; with `nul`, the name's space is
// a NUL in both headers, and with `same_crc32` the comment makes the whole file's CRC-32 that
// of the archive without the NUL. The file is short enough for libzip to read all of it.
QByteArray name_gaining_a_nul(bool nul, bool same_crc32);
// 2^`blocks` empty entries whose names, strings of "ab" and "bA", all have the same hash in
// libzip's name table: libzip's open then compares each new name with all before it, after
// its last read of the archive.
QByteArray names_of_one_hash(int blocks);
// `entries` (< 65,536) stored entries of one byte, and a comment holding as many copies of
// the end record as fit: libzip reads the whole directory, and every local header, once for
// each of them while it opens the archive.
QByteArray end_records_naming_one_directory(int entries);
// Bytes in front that hold, where the end record's directory offset lands counted from the
// file's first byte, a directory as long as the real one naming content/fake.txt (its local
// header in the stub too); the real archive behind it, offsets counting from its own start,
// holds content/real.txt. Python's zipfile, unzip and bsdtar read the real one.
QByteArray stub_holding_a_decoy_directory();
// An archive from its first byte holding a.txt and then nested.zip, a stored archive of its
// own (x.txt), then `bytes_after` bytes of b.bin, cut short inside b.bin's data or, where
// `bytes_after` is 0, inside the outer directory: the only whole end record left is the
// nested archive's.
QByteArray cut_after_a_stored_archive(int bytes_after);
