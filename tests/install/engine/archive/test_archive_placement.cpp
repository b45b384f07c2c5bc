// Archives that don't fill their file from its first byte to its last: a script or installer
// stub put in front with cat (the archive's offsets counting from its own start), a Java
// module's header, bytes appended after it, a comment cut short. Those the reference readers
// (Python's zipfile, unzip, bsdtar) extract install alike; the others are refused with their
// cause; hostile ones stay refused behind bytes in front.
#include "hostile_archives.h"
#include "install_sandbox.h"
#include "real_archivers.h"

#include <QFile>
#include <QTest>

namespace {

const QByteArray shell_stub = "#!/bin/sh\necho 'a self-extracting stub'\nexit 0\n";
const QByteArray java_module_header("JM\x01\x00", 4);

const QString cut_short = "Incomplete download: the file ends before the archive does. Let the download finish, or "
                          "download the archive again";
const QString overlap_refusal = "refused: its entries overlap, so it would unpack into far more data than it holds";
const QString nul_refusal = "evil .txt: refused: the entry's stored name holds a NUL byte, which no file name can";
const QString directory_refusal = "refused: its central directory is damaged or can be read in more than one way";

// What every archive made here holds: a deflated entry, and a stored one long enough to be
// read in several pieces.
const QMap<QString, QByteArray>& content_files()
{
    static const QMap<QString, QByteArray> files = [] {
        QByteArray stored_bytes;
        for (unsigned i = 0; i < 300'000; ++i)
            stored_bytes.append(static_cast<char>((i * 7919u) >> 3));
        return QMap<QString, QByteArray>{{"content/a.txt", QByteArray(1000, 'a')}, {"content/s.bin", stored_bytes}};
    }();
    return files;
}

// Python writes content_files() to plain.zip; `setup` comes first (a limit to lower, say).
QString python_writer(const QString& setup)
{
    return "import zipfile\n" + setup + R"(
data = open("s.bin", "rb").read()
with zipfile.ZipFile("plain.zip", "w") as zf:
    zf.writestr("content/a.txt", "a" * 1000, zipfile.ZIP_DEFLATED)
    zf.writestr("content/s.bin", data, zipfile.ZIP_STORED)
)";
}

// Info-ZIP's zip writes content_files() to plain.zip, with ZIP64 records throughout (-fz).
const QString info_zip_zip64 = R"(
import os, shutil, subprocess
os.makedirs("content")
open("content/a.txt", "w").write("a" * 1000)
shutil.copy("s.bin", "content/s.bin")
subprocess.run(["zip", "-q", "-r", "-fz", "-n", ".bin", "plain.zip", "content"], check=True)
shutil.rmtree("content")
)";

QByteArray with_stub(const QByteArray& archive)
{
    return shell_stub + archive;
}

// Entries a.txt and b.txt, the directory, and an end record with `comment`.
QByteArray archive_with_comment(const QByteArray& comment)
{
    const RawParts parts = raw_parts({stored("a.txt", QByteArray(1000, 'a')), stored("b.txt", "b")});
    return parts.body + parts.directory
         + end_record(2, static_cast<std::uint32_t>(parts.directory.size()),
                      static_cast<std::uint32_t>(parts.body.size()), comment);
}

// A two-entry archive whose end record states its directory 8 bytes longer than it is: the
// start it implies puts the directory where no directory record begins.
QByteArray directory_size_disagreeing()
{
    const RawParts parts = raw_parts({stored("a.txt", QByteArray(1000, 'a')), stored("b.txt", "b")});
    return parts.body + parts.directory
         + end_record(2, static_cast<std::uint32_t>(parts.directory.size() + 8),
                      static_cast<std::uint32_t>(parts.body.size()));
}

// ZIP64 end records whose locator states the ZIP64 record 4 bytes further on than the
// directory's offset, counted from the same start, would put it.
QByteArray zip64_locator_disagreeing()
{
    const RawParts parts = raw_parts({stored("a.txt", QByteArray(1000, 'a')), stored("b.txt", "b")});
    const std::uint64_t directory_end = static_cast<std::uint64_t>(parts.body.size() + parts.directory.size());
    return parts.body + parts.directory
         + zip64_end_records(2, static_cast<std::uint64_t>(parts.directory.size()),
                             static_cast<std::uint64_t>(parts.body.size()), directory_end + 4)
         + end_record(0xffff, 0xffffffff, 0xffffffff);
}

}  // namespace

class TestArchivePlacement : public QObject {
    Q_OBJECT

private slots:
    // Both passes read the archive from where it starts, the stored entry's bytes included.
    void bytes_in_front_install_data()
    {
        QTest::addColumn<QString>("writer");  // a Python script writing plain.zip; empty: libzip writes it
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("libzip, shell script stub") << QString() << shell_stub << QByteArray();
        QTest::newRow("Python, shell script stub") << python_writer({}) << shell_stub << QByteArray();
        QTest::newRow("Python with ZIP64 end records, shell script stub")
            << python_writer("zipfile.ZIP_FILECOUNT_LIMIT = 1") << shell_stub << QByteArray();
        QTest::newRow("Info-ZIP zip -fz, shell script stub") << info_zip_zip64 << shell_stub << QByteArray();
        QTest::newRow("Python, Java module header") << python_writer({}) << java_module_header << QByteArray();
        QTest::newRow("Python with ZIP64 end records, Java module header")
            << python_writer("zipfile.ZIP_FILECOUNT_LIMIT = 1") << java_module_header << QByteArray();
        QTest::newRow("libzip, stub in front and 100 bytes after") << QString() << shell_stub << QByteArray(100, '\n');
    }
    void bytes_in_front_install()
    {
        QFETCH(QString, writer);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        InstallSandbox sandbox;
        write_file(sandbox.path("s.bin"), content_files()["content/s.bin"]);
        if (writer.isEmpty())
            write_zip(sandbox.path("plain.zip"), {{"content/a.txt", content_files()["content/a.txt"]},
                                                  {"content/s.bin", content_files()["content/s.bin"], 0}});
        else
            QCOMPARE(run_program("/usr/bin/python3", {"-c", writer}, sandbox.base()), QString());
        write_file(sandbox.path("KR_A.zip"), before + read_file(sandbox.path("plain.zip")) + after);
        QVERIFY(QFile::remove(sandbox.path("plain.zip")));
        QVERIFY(QFile::remove(sandbox.path("s.bin")));
        QCOMPARE(sandbox.install({"KR_A.zip"}), QString());
        QCOMPARE(sandbox.installed(), with_folders(content_files()));
    }

    // The message names what is wrong with the file; nothing is written.
    void misplaced_ends_refused_with_their_cause_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reason");
        const QByteArray whole = raw_zip({stored("a.txt", QByteArray(1000, 'a')), stored("b.txt", "b")});
        const QString bytes_after = "The archive is followed by 70000 bytes that aren't part of it, too many for a "
                                    "ZIP reader to find its end. Download the archive again, or remove what follows it";
        QTest::newRow("70,000 bytes after a complete archive") << whole + QByteArray(70'000, 'x') << bytes_after;
        QTest::newRow("bytes in front and 70,000 after") << with_stub(whole) + QByteArray(70'000, 'x') << bytes_after;
        QTest::newRow("cut inside its comment") << archive_with_comment(QByteArray(5000, 'c')).chopped(2000) << cut_short;
        QTest::newRow("bytes in front, cut inside its comment")
            << with_stub(archive_with_comment(QByteArray(5000, 'c'))).chopped(2000) << cut_short;
        QTest::newRow("zip bomb behind a stub") << with_stub(raw_zip(bomb_entries())) << overlap_refusal;
        QTest::newRow("NUL in a name behind a stub") << with_stub(raw_zip(nul_name_entries())) << nul_refusal;
        QTest::newRow("local extra field reaching into the next entry, behind a Java module header")
            << java_module_header + local_extra_reaching_into_the_next_entry() << overlap_refusal;
        QTest::newRow("end record's directory size disagreeing with the directory, behind a stub")
            << with_stub(directory_size_disagreeing()) << "Not a zip archive";
        QTest::newRow("ZIP64 locator disagreeing with the directory, behind a stub")
            << with_stub(zip64_locator_disagreeing()) << "Zip archive inconsistent";
        // An archive from its first byte that holds a stored archive (Info-ZIP's zip and Python
        // store .zip files as they are): cut short, the nested archive's end record is the last.
        QTest::newRow("cut inside its directory, after a stored archive") << cut_after_a_stored_archive(0) << cut_short;
        QTest::newRow("cut 2,000 bytes after a stored archive") << cut_after_a_stored_archive(2000) << cut_short;
        QTest::newRow("cut 80,000 bytes after a stored archive") << cut_after_a_stored_archive(80'000) << cut_short;
    }
    void misplaced_ends_refused_with_their_cause()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        InstallSandbox sandbox;
        write_file(sandbox.path("KR_A.zip"), raw_zip({stored("a.txt", "a")}));
        write_file(sandbox.path("KR_B.zip"), archive);
        QCOMPARE(sandbox.install({"KR_A.zip", "KR_B.zip"}), "KR_B.zip: " + reason);
        QCOMPARE(sandbox.installed(), Tree{});
    }

    // The extracting pass finds the start again: bytes in front that grow after the counting
    // pass move every entry, the stored one read straight from the file included.
    void bytes_in_front_changing_between_the_passes_install()
    {
        InstallSandbox sandbox;
        write_zip(sandbox.path("plain.zip"), {{"content/a.txt", content_files()["content/a.txt"]},
                                              {"content/s.bin", content_files()["content/s.bin"], 0}});
        const QByteArray archive = read_file(sandbox.path("plain.zip"));
        QVERIFY(QFile::remove(sandbox.path("plain.zip")));
        write_file(sandbox.path("KR_A.zip"), shell_stub + archive);
        zipmerge::InstallObserver observer;
        observer.counted = [&](std::uint64_t) {
            write_file(sandbox.path("KR_A.zip"), shell_stub + QByteArray(1000, '#') + archive);
        };
        QCOMPARE(sandbox.install({"KR_A.zip"}, observer), QString());
        QCOMPARE(sandbox.installed(), with_folders(content_files()));
    }

    // A file that reads as one archive from its first byte and as another from where its end
    // record places it. Python's zipfile, unzip and bsdtar extract the one the end record
    // places; libzip's reading from the first byte would install other files than they show.
    // Either that one installs as they read it, or the file is refused as read two ways.
    void two_archives_in_one_file_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Tree>("as_read");  // as the reference readers extract it
        QTest::newRow("two archives one after the other")
            << raw_zip({stored("first.txt", "1")}) + raw_zip({stored("second.txt", "2")}) << Tree{{"second.txt", "2"}};
        QTest::newRow("a decoy directory in the stub where the end record's offset lands")
            << stub_holding_a_decoy_directory() << Tree{{"content/real.txt", QByteArray(400, 'r')}};
    }
    void two_archives_in_one_file()
    {
        QFETCH(QByteArray, file);
        QFETCH(Tree, as_read);
        InstallSandbox sandbox;
        write_file(sandbox.path("KR_A.zip"), file);
        const QString result = sandbox.install({"KR_A.zip"});
        if (result.isEmpty()) {
            QCOMPARE(sandbox.installed(), with_folders(as_read));
        } else {
            QCOMPARE(result, "KR_A.zip: " + directory_refusal);
            QCOMPARE(sandbox.installed(), Tree{});
        }
    }

    // Bytes after an archive that libzip finds the end of anyway install (the comment read
    // up to where the file ends them).
    void short_runs_of_bytes_after_install()
    {
        InstallSandbox sandbox;
        write_file(sandbox.path("KR_A.zip"), archive_with_comment("a comment") + QByteArray(3000, '\0'));
        QCOMPARE(sandbox.install({"KR_A.zip"}), QString());
        QCOMPARE(sandbox.installed(), (Tree{{"a.txt", QByteArray(1000, 'a')}, {"b.txt", "b"}}));
    }
};

QTEST_GUILESS_MAIN(TestArchivePlacement)
#include "test_archive_placement.moc"
