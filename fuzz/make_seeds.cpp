// Writes the fuzzers' starting corpora: for the install engine, the kinds of archive the
// tests build, good and bad, and one per archiver and method; for the Deflate64 decoder,
// 7-Zip's streams and hand-made ones with what only Deflate64 has.
// Usage: make-fuzz-seeds INSTALL_FOLDER DEFLATE64_FOLDER
#include "deflate_writer.h"
#include "hostile_archives.h"
#include "real_archivers.h"
#include "zip_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Order matters inside: the seeds with bytes in front read deflated.zip and stored.zip back from
// the folder, so those two must be written first.
void write_install_seeds(const QDir& folder)
{
    // An absolute path still points here if an archiver runs with another working directory.
    auto seed = [&](const QString& name) { return folder.absoluteFilePath(name); };

    // 200 numbered lines, 4,690 bytes in all, repetitive enough that a compressor finds matches.
    QByteArray text;
    for (int line = 0; line < 200; ++line)
        text += "line " + QByteArray::number(line) + " of the library\n";

    // The number after an entry's content is its ZIP method: 8 is Deflate, 0 stored, 12 bzip2.
    write_zip(seed("deflated.zip"), {{"maps/", {}}, {"maps/a.txt", text, 8}, {"top.txt", "top", 8}});
    write_zip(seed("stored.zip"), {{"d/e/f.bin", QByteArray(3000, 's'), 0}});
    write_zip(seed("bzip2.zip"), {{"b.txt", text, 12}});
    write_zip(seed("empty.zip"), {});
    // The install fuzzer puts its own kept/file.txt in place before each run, so this entry meets
    // an existing file; its folder's entry comes only after it.
    write_zip(seed("kept.zip"), {{"kept/file.txt", "replaced", 8}, {"kept/", {}}});

    // The literals are split because a hex escape takes every hex digit that follows: unsplit, the
    // "be" of "ber" would join \x81. Flag 0x800 in the second entry declares its name UTF-8; the
    // first lacks it, and its byte 0x81 is "ü" in CP437.
    RawEntry cp437{"\x81" "ber/\xc9\xcd\xbb.txt", "cp437", 0, 0, 0, 0, true};
    RawEntry utf8{"\xc3\xbc" "ber.txt", "utf8", 0, 0x800, 0, 0, true};
    write_file(seed("names.zip"), raw_zip({cp437, utf8}));
    // The install fuzzer's "outside" folder lies beside the install folder and must stay empty, so
    // "../outside/x.txt" aims straight at it.
    write_file(seed("traversal.zip"), raw_zip({{"../outside/x.txt", "x"}, {"/abs.txt", "a"}}));
    write_file(seed("backslashes.zip"), raw_zip({{"content\\maps\\", {}}, {"content\\maps\\a.txt", "a"},
                                                 {"..\\outside\\x.txt", "x"}}));
    // The length 7 fits "damaged" but the CRC 1234 does not, and the entry aims at the file the
    // fuzzer checks is not lost.
    RawEntry damaged{"kept/file.txt", "damaged", 0, 0, 1234, 7, false};
    write_file(seed("crc.zip"), raw_zip({{"ok.txt", "ok"}, damaged}));
    // Flag 1 marks the entry as encrypted; the 40 bytes are plain filler, not real ciphertext.
    RawEntry encrypted{"secret.txt", QByteArray(40, 'e'), 0, 1, 0, 0, true};
    write_file(seed("encrypted.zip"), raw_zip({encrypted}));
    RawEntry duplicate_a{"same.txt", "first"};
    RawEntry duplicate_b{"same.txt", "second"};
    write_file(seed("duplicates.zip"), raw_zip({duplicate_a, duplicate_b}));

    // Archives that read one way to a raw reader and another to libzip.
    write_file(seed("bomb-comment-end-record.zip"), comment_holding_an_end_record(bomb_entries()));
    write_file(seed("bomb-zip64-past-decoy.zip"), zip64_records_past_a_decoy(bomb_entries()));
    write_file(seed("nul-comment-end-record.zip"), comment_holding_an_end_record(nul_name_entries()));
    write_file(seed("nul-zip64-past-decoy.zip"), zip64_records_past_a_decoy(nul_name_entries()));
    write_file(seed("two-directories.zip"), two_directories_placing_entries_differently());
    write_file(seed("local-extra-overlap.zip"), local_extra_reaching_into_the_next_entry());
    write_file(seed("bomb-signature-less-headers.zip"), signature_less_headers_sharing_one_stream(20, 64 << 10));
    write_file(seed("end-records-on-other-disks.zip"), comment_of_end_records_on_other_disks(64 << 10));
    write_file(seed("nul-two-directories.zip"), two_directories_disagreeing_on_a_nul());

    // Bytes in front (a script stub, a Java module's header), with plain and ZIP64 end
    // records, hostile archives behind them, and files holding a second archive.
    const QByteArray stub = "#!/bin/sh\nexit 0\n";
    // Offsets in deflated.zip count from its own first byte, so behind the 17-byte stub each is 17
    // too low for the whole file.
    write_file(seed("stub-deflated.zip"), stub + read_file(seed("deflated.zip")));
    // The explicit length 4 keeps the trailing NUL, which a plain C string would drop.
    write_file(seed("java-module-stored.zip"), QByteArray("JM\x01\x00", 4) + read_file(seed("stored.zip")));
    write_file(seed("stub-bomb.zip"), stub + raw_zip(bomb_entries()));
    write_file(seed("stub-nul.zip"), stub + raw_zip(nul_name_entries()));
    const RawParts parts = raw_parts({stored("a.txt", "a"), stored("b.txt", "b")});
    // The end record's 0xffff and 0xffffffff send a reader to the ZIP64 records for the real
    // values: 2 entries, the directory's size, its offset (the body's size) and where the ZIP64
    // records begin. The offsets leave out the stub.
    write_file(seed("stub-zip64-end-records.zip"),
               stub + parts.body + parts.directory
                   + zip64_end_records(2, static_cast<std::uint64_t>(parts.directory.size()),
                                       static_cast<std::uint64_t>(parts.body.size()),
                                       static_cast<std::uint64_t>(parts.body.size() + parts.directory.size()))
                   + end_record(0xffff, 0xffffffff, 0xffffffff));
    write_file(seed("stub-decoy-directory.zip"), stub_holding_a_decoy_directory());
    write_file(seed("cut-after-a-stored-archive.zip"), cut_after_a_stored_archive(2000));
    // The last end record belongs to the second archive, so the first one is merely bytes in front
    // of it.
    write_file(seed("two-archives.zip"), raw_zip({stored("first.txt", "1")}) + raw_zip({stored("second.txt", "2")}));

    // Every method as the real archivers write it, over a tree small enough to fuzz quickly.
    QTemporaryDir source;
    write_tree(source.path(), {{"content/a.txt", text}, {"content/d/zeros.bin", QByteArray(5000, '\0')}});
    for (const RealArchiver& archiver : real_archivers()) {
        QString name = archiver.tool + "-" + archiver.method + ".zip";
        name.replace(' ', '-').replace(',', "");
        // A failing archiver costs only its own seed: the loop goes on and the exit code stays 0,
        // so the corpus can differ between machines.
        if (const QString error = archiver.make(source.path(), seed(name)); !error.isEmpty())
            std::fprintf(stderr, "no seed %s: %s\n", qPrintable(name), qPrintable(error));
    }
}

// The hand-made stream comes first, so it is written even when 7-Zip yields nothing.
void write_deflate64_seeds(const QDir& folder)
{
    // Each seed starts with the byte the fuzzer takes for its piece size.
    auto put = [&](const QString& name, const QByteArray& stream) {
        // The fuzzer computes 1 + 5 % 16, so these streams are read in pieces of 6 bytes.
        write_file(folder.filePath(name), QByteArray(1, '\x05') + stream);
    };

    // The literal gives distance 1 a byte to copy. 65,538 is Deflate64's longest match (3 plus 16
    // extra bits), where Deflate stops at 258. The output is then 65,539 bytes long, enough for
    // the distance 40,000, which is beyond Deflate's 32,768.
    FixedHuffmanWriter longest(true);
    longest.literal('a');
    longest.match(65'538, 1);
    longest.match(300, 40'000);
    put("longest-match", longest.finish());

    QMap<QString, QByteArray> tree;
    QByteArray text;
    for (int line = 0; line < 300; ++line)
        text += "line " + QByteArray::number(line) + " of the library\n";
    tree["content/text.txt"] = text;
    // One literal and one longest match cover only 65,539 bytes, so 70,000 zeros need more than
    // one match. The repeats below make 80,000 bytes, also more than the 64 KiB window.
    tree["content/zeros.bin"] = QByteArray(70'000, '\0');
    tree["content/repeats.bin"] = QByteArray("0123456789abcdef").repeated(5000);
    QMap<QString, QByteArray> streams;
    if (const QString error = seven_zip_deflate64_streams(tree, streams); !error.isEmpty()) {
        std::fprintf(stderr, "no 7-Zip seeds: %s\n", qPrintable(error));
        return;
    }
    // QMap iterates in key order, so the same keys get the same numbers on each run.
    int number = 0;
    for (const QByteArray& stream : streams)
        put("7zip-" + QString::number(number++), stream);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INSTALL_FOLDER DEFLATE64_FOLDER\n", argv[0]);
        return 2;
    }
    QCoreApplication application(argc, argv);
    const QDir install_folder(QString::fromLocal8Bit(argv[1]));
    const QDir deflate64_folder(QString::fromLocal8Bit(argv[2]));
    // Creates the folder itself with any missing parents; files already in it are not cleared
    // away.
    install_folder.mkpath(".");
    deflate64_folder.mkpath(".");
    write_install_seeds(install_folder);
    write_deflate64_seeds(deflate64_folder);
    return 0;
}
