// The archive check looks at what libzip reads: archives whose entries libzip would read from
// shared bytes, or whose names hide a NUL from libzip, are refused before anything is
// written, whatever way they find around libzip's reading; real archives of every shape keep
// installing.
#include "hostile_archives.h"
#include "install_sandbox.h"
#include "real_archivers.h"

#include <QTest>

namespace {

const QString overlap_refusal = "refused: its entries overlap, so it would unpack into far more data than it holds";
const QString directory_refusal = "refused: its central directory is damaged or can be read in more than one way";
const QString nul_refusal = "evil .txt: refused: the entry's stored name holds a NUL byte, which no file name can";

}  // namespace

Q_DECLARE_METATYPE(std::vector<RawEntry>)

class TestArchiveCheck : public QObject {
    Q_OBJECT

private slots:
    void refused_before_any_write_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reason");
        QTest::newRow("zip bomb, comment holding an end record")
            << comment_holding_an_end_record(bomb_entries()) << overlap_refusal;
        QTest::newRow("zip bomb, ZIP64 records past a decoy")
            << zip64_records_past_a_decoy(bomb_entries()) << overlap_refusal;
        QTest::newRow("zip bomb, local headers without a signature sharing one stream")
            << signature_less_headers_sharing_one_stream(200, 1 << 20) << overlap_refusal;
        QTest::newRow("NUL in a name") << raw_zip(nul_name_entries()) << nul_refusal;
        QTest::newRow("NUL in a name, comment holding an end record")
            << comment_holding_an_end_record(nul_name_entries()) << nul_refusal;
        QTest::newRow("NUL in a name, ZIP64 records past a decoy")
            << zip64_records_past_a_decoy(nul_name_entries()) << nul_refusal;
        QTest::newRow("two directories disagreeing on a NUL in a name")
            << two_directories_disagreeing_on_a_nul() << directory_refusal;
        QTest::newRow("local extra field reaching into the next entry")
            << local_extra_reaching_into_the_next_entry() << overlap_refusal;
        RawEntry huge = stored("huge.bin", "x");
        huge.stated_stored_size = 0xffffffff;
        QTest::newRow("stored size 0xFFFFFFFF without its ZIP64 field")
            << raw_zip({stored("first.txt", "1"), huge})
            << "Zip archive inconsistent: a size or offset of 0xFFFFFFFF has no ZIP64 extra field to hold it";
    }
    void refused_before_any_write()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        InstallSandbox sandbox;
        write_file(sandbox.path("KR_A.zip"), raw_zip({stored("a.txt", "a")}));
        write_file(sandbox.path("KR_B.zip"), archive);
        const QString error = sandbox.install({"KR_A.zip", "KR_B.zip"});
        QCOMPARE(error, "KR_B.zip: " + reason);
        QCOMPARE(sandbox.installed(), Tree{});
    }

    // An archive that changes between the passes is checked again: as a whole if libzip
    // reads another directory, else entry by entry as they are opened.
    void archive_changed_between_the_passes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("error");
        QTest::addColumn<Tree>("expected");
        // libzip's first read, of the file's last 64 KiB, takes in the local headers.
        QTest::newRow("within the bytes libzip reads to open it")
            << 1000 << "KR_A.zip: " + overlap_refusal << Tree{};
        QTest::newRow("outside them") << 100'000 << "KR_A.zip: b.txt: " + overlap_refusal
                                      << Tree{{"a.txt", QByteArray(100'000, 'd')}};
    }
    void archive_changed_between_the_passes()
    {
        QFETCH(int, size);
        QFETCH(QString, error);
        QFETCH(Tree, expected);
        InstallSandbox sandbox;
        write_file(sandbox.path("KR_A.zip"), same_data_twice(size, false));
        zipmerge::InstallObserver observer;
        observer.counted = [&](std::uint64_t) { write_file(sandbox.path("KR_A.zip"), same_data_twice(size, true)); };
        QCOMPARE(sandbox.install({"KR_A.zip"}, observer), error);
        QCOMPARE(sandbox.installed(), expected);
    }

    // A name that gains a NUL between the passes is refused whether or not the bytes libzip
    // read to open the archive keep their CRC-32: anyone who can change the file can choose
    // a few bytes to keep it.
    void name_gaining_a_nul_between_the_passes_data()
    {
        QTest::addColumn<bool>("same_crc32");
        QTest::newRow("other CRC-32") << false;
        QTest::newRow("same CRC-32") << true;
    }
    void name_gaining_a_nul_between_the_passes()
    {
        QFETCH(bool, same_crc32);
        const QByteArray before = name_gaining_a_nul(false, same_crc32);
        const QByteArray after = name_gaining_a_nul(true, same_crc32);
        QCOMPARE(after.size(), before.size());
        QCOMPARE(crc32_of(after) == crc32_of(before), same_crc32);
        InstallSandbox sandbox;
        write_file(sandbox.path("KR_A.zip"), before);
        zipmerge::InstallObserver observer;
        observer.counted = [&](std::uint64_t) { write_file(sandbox.path("KR_A.zip"), after); };
        QCOMPARE(sandbox.install({"KR_A.zip"}, observer), "KR_A.zip: " + nul_refusal);
        QCOMPARE(sandbox.installed(), (Tree{{"first.txt", "1"}}));
    }

    // Whatever libzip reads is what installs: the check has no reading of its own to differ.
    void installs_what_libzip_reads_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<Tree>("expected");
        QTest::newRow("a second directory placing the entries elsewhere")
            << two_directories_placing_entries_differently() << Tree{{"a.txt", "aaaa"}, {"b.txt", "bbbb"}};
        // Each end record in the comment used to cost a read of the whole archive.
        QTest::newRow("a comment of end records on other disks")
            << comment_of_end_records_on_other_disks(16 << 20)
            << Tree{{"big.bin", QByteArray(16 << 20, 'b')}, {"a.txt", "a"}};
    }
    void installs_what_libzip_reads()
    {
        QFETCH(QByteArray, archive);
        QFETCH(Tree, expected);
        InstallSandbox sandbox;
        write_file(sandbox.path("KR_A.zip"), archive);
        QCOMPARE(sandbox.install({"KR_A.zip"}), QString());
        QCOMPARE(sandbox.installed(), expected);
    }

    // Windows tools begin with an empty folder entry and store names in code page 437 with
    // the UTF-8 name in a Unicode Path field; some list a folder twice. Each record must be
    // told by what libzip reads from it, not taken for another entry's.
    void windows_made_archives_install_data()
    {
        QTest::addColumn<std::vector<RawEntry>>("entries");
        QTest::addColumn<Tree>("expected");
        const auto windows = [](const QByteArray& stored_name, const QByteArray& utf8_name, const QByteArray& content) {
            RawEntry entry = stored(stored_name, content);
            entry.made_on = 0;
            if (!utf8_name.isEmpty())
                entry.extra = unicode_path_field(stored_name, utf8_name);
            return entry;
        };
        QTest::newRow("empty first folder, then names in a Unicode Path field")
            << std::vector<RawEntry>{windows("maps/", {}, {}), windows("maps/caf\x82/", "maps/caf\xc3\xa9/", {}),
                                     windows("maps/caf\x82/men\x81.txt", "maps/caf\xc3\xa9/men\xc3\xbc.txt", "bonjour")}
            << Tree{{"maps/", {}}, {"maps/caf\u00e9/", {}}, {"maps/caf\u00e9/men\u00fc.txt", "bonjour"}};
        QTest::newRow("the same folder entry twice")
            << std::vector<RawEntry>{windows("maps/", {}, {}), windows("maps/a.txt", {}, "a"), windows("maps/", {}, {})}
            << Tree{{"maps/", {}}, {"maps/a.txt", "a"}};
    }
    void windows_made_archives_install()
    {
        QFETCH(std::vector<RawEntry>, entries);
        QFETCH(Tree, expected);
        InstallSandbox sandbox;
        write_file(sandbox.path("KR_A.zip"), raw_zip(entries));
        QCOMPARE(sandbox.install({"KR_A.zip"}), QString());
        QCOMPARE(sandbox.installed(), expected);
    }

    // A comment full of copies of the end record makes libzip read the directory and every
    // local header once per copy: about 3,000 times, so a 6 MB archive of 60,000 entries
    // kept the check reading for minutes. Installed or refused, it must answer soon; while
    // it doesn't, this test runs into the test function time limit.
    void end_records_naming_one_directory_answer()
    {
        InstallSandbox sandbox;
        write_file(sandbox.path("KR_A.zip"), end_records_naming_one_directory(60'000));
        const QString error = sandbox.install({"KR_A.zip"});
        if (error.isEmpty())
            QCOMPARE(sandbox.installed().size(), 60'000);
        else
            QCOMPARE(error, "KR_A.zip: " + directory_refusal);
    }

    // Shapes that real archivers write: the check must read them as libzip does.
    void real_archive_shapes_install_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("comment, with an end record's signature in it") << R"(
import zipfile
with zipfile.ZipFile("KR_A.zip", "w", zipfile.ZIP_DEFLATED) as zf:
    zf.comment = b"Tolvarn library PK\x05\x06 part 1" + bytes(30)
    zf.writestr("content/a.txt", "a" * 1000)
)";
        QTest::newRow("data descriptors (written to a stream)") << R"(
import io, zipfile
class Stream(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
    def seekable(self): return False
with open("KR_A.zip", "wb") as f, zipfile.ZipFile(Stream(f), "w", zipfile.ZIP_DEFLATED) as zf:
    for name in ("content/a.txt", "content/b.txt"):
        with zf.open(name, "w") as entry:
            entry.write(name.encode() * 500)
)";
        QTest::newRow("ZIP64 extra fields") << R"(
import zipfile
with zipfile.ZipFile("KR_A.zip", "w", zipfile.ZIP_DEFLATED) as zf:
    for name in ("content/a.txt", "content/b.txt"):
        with zf.open(name, "w", force_zip64=True) as entry:
            entry.write(name.encode() * 500)
)";
        QTest::newRow("data before the first entry (self-extracting stub)") << R"(
import subprocess, zipfile
with zipfile.ZipFile("plain.zip", "w", zipfile.ZIP_DEFLATED) as zf:
    zf.writestr("content/a.txt", "a" * 1000)
with open("KR_A.zip", "wb") as out:
    out.write(b"#!/bin/sh\necho a stub\nexit 0\n" + bytes(5000))
    out.write(open("plain.zip", "rb").read())
subprocess.run(["zip", "-q", "-A", "KR_A.zip"], check=True)
)";
    }
    void real_archive_shapes_install()
    {
        QFETCH(QString, script);
        InstallSandbox sandbox;
        QCOMPARE(run_program("/usr/bin/python3", {"-c", script}, sandbox.base()), QString());
        QFile::remove(sandbox.path("plain.zip"));
        QCOMPARE(sandbox.install({"KR_A.zip"}), QString());
        const Tree installed = sandbox.installed();
        QVERIFY2(installed.contains("content/a.txt"), qPrintable(installed.keys().join(", ")));
    }

    // With two end records libzip reads every local header while it opens the archive; laid
    // out in descending order, each read lies just before the bytes kept so far. Keeping
    // them must not copy all those bytes again at each read, which took minutes here.
    void local_headers_read_in_descending_order_install()
    {
        Tree expected;
        for (int i = 0; i < 0xffff; ++i)
            expected.insert(QString::number(i).rightJustified(5, '0'), {});
        InstallSandbox sandbox;
        write_file(sandbox.path("KR_A.zip"), local_headers_in_descending_order(0xffff));
        QCOMPARE(sandbox.install({"KR_A.zip"}), QString());
        QCOMPARE(sandbox.installed(), expected);
    }
};

QTEST_GUILESS_MAIN(TestArchiveCheck)
#include "test_archive_check.moc"
