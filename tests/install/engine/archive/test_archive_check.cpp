// The directory check can only agree with libzip or refuse: archives laid out so that a
// reader of the raw bytes and libzip would see different directories are refused before
// anything is written, and real archives of every shape keep installing.
#include "hostile_archives.h"
#include "install_sandbox.h"
#include "real_archivers.h"

#include <QTest>

namespace {

const QString overlap_refusal = "refused: its entries overlap, so it would unpack into far more data than it holds";
const QString directory_refusal = "refused: its central directory is damaged or can be read in more than one way";

}  // namespace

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
        QTest::newRow("NUL in a name, comment holding an end record")
            << comment_holding_an_end_record(nul_name_entries())
            << "evil .txt: refused: the entry's stored name holds a NUL byte, which no file name can";
        QTest::newRow("NUL in a name, ZIP64 records past a decoy")
            << zip64_records_past_a_decoy(nul_name_entries())
            << "evil .txt: refused: the entry's stored name holds a NUL byte, which no file name can";
        QTest::newRow("two directories placing the entries differently")
            << two_directories_placing_entries_differently() << directory_refusal;
        QTest::newRow("local extra field reaching into the next entry")
            << local_extra_reaching_into_the_next_entry() << overlap_refusal;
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
        // The NUL refusal comes with the entry, in the second pass; the others in the first.
        if (reason.contains("NUL"))
            QCOMPARE(sandbox.installed(), (Tree{{"a.txt", "a"}, {"first.txt", "1"}}));
        else
            QCOMPARE(sandbox.installed(), Tree{});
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
};

QTEST_GUILESS_MAIN(TestArchiveCheck)
#include "test_archive_check.moc"
