// The directory check can only agree with libzip or refuse: archives laid out so that a
// reader of the raw bytes and libzip would see different directories are refused before
// anything is written, and real archives of every shape keep installing.
#include "install_sandbox.h"
#include "real_archivers.h"

#include <QTest>
#include <QtEndian>

namespace {

// Entries that share one entry's data: a small archive that would unpack into far more.
std::vector<RawEntry> bomb_entries()
{
    std::vector<RawEntry> entries{stored("first.txt", QByteArray(1000, 'x'))};
    for (int i = 0; i < 20; ++i) {
        RawEntry copy = stored("copy" + QByteArray::number(i) + ".txt", QByteArray(1000, 'x'));
        copy.shares_data_of = 0;
        entries.push_back(copy);
    }
    return entries;
}

std::vector<RawEntry> nul_name_entries()
{
    return {stored("first.txt", "1"), stored(QByteArray("evil\0.txt", 9), "x")};
}

// The end record's comment is itself an end record, one that points past the end of the
// file: a reader that takes the last signature it finds stops there, while libzip passes
// over it and uses the real one.
QByteArray comment_holding_an_end_record(const std::vector<RawEntry>& entries)
{
    const RawParts parts = raw_parts(entries);
    return parts.body + parts.directory
         + end_record(static_cast<std::uint16_t>(entries.size()), static_cast<std::uint32_t>(parts.directory.size()),
                      static_cast<std::uint32_t>(parts.body.size()), end_record(1, 46, 0x7fff0000));
}

// ZIP64 end records point at the real directory, which libzip follows; the 32-bit end
// record (not 0xffffffff) points at a harmless decoy.
QByteArray zip64_records_past_a_decoy(const std::vector<RawEntry>& entries)
{
    const RawParts parts = raw_parts(entries);
    const RawParts decoy = raw_parts({stored("harmless.txt", "x")});
    const qsizetype decoy_at = parts.body.size() + parts.directory.size();
    const qsizetype zip64_at = decoy_at + decoy.directory.size();
    return parts.body + parts.directory + decoy.directory
         + zip64_end_records(entries.size(), static_cast<std::uint64_t>(parts.directory.size()),
                             static_cast<std::uint64_t>(parts.body.size()), static_cast<std::uint64_t>(zip64_at))
         + end_record(1, static_cast<std::uint32_t>(decoy.directory.size()), static_cast<std::uint32_t>(decoy_at));
}

// A second directory in the comment with the same entries as the real one (names, sizes,
// CRCs) but other offsets: libzip reads one of them, and nothing tells which.
QByteArray two_directories_placing_entries_differently()
{
    const std::vector<RawEntry> entries{stored("a.txt", "aaaa"), stored("b.txt", "bbbb")};
    const RawParts parts = raw_parts(entries);
    const RawParts shifted = raw_parts(entries, 3);
    const auto end_at = static_cast<std::uint32_t>(parts.body.size() + parts.directory.size());
    const QByteArray comment = shifted.directory
                             + end_record(2, static_cast<std::uint32_t>(shifted.directory.size()), end_at + 22);
    return parts.body + parts.directory
         + end_record(2, static_cast<std::uint32_t>(parts.directory.size()), static_cast<std::uint32_t>(parts.body.size()),
                      comment);
}

QByteArray local_header(const QByteArray& name, const QByteArray& data, std::uint16_t extra_size)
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

// Entry a's local header carries a long extra field, so its data really starts where b's
// does, although by the directory's lengths a ends before b begins.
QByteArray local_extra_reaching_into_the_next_entry()
{
    const QByteArray data(1000, 'x');
    const QByteArray padding(1000, 'p');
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

const QString overlap_refusal = "refused: its entries overlap, so it would unpack into far more data than it holds";
const QString directory_refusal = "refused: its central directory is damaged or can be read in more than one way";

}  // namespace

class TestDirectoryCheck : public QObject {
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

QTEST_GUILESS_MAIN(TestDirectoryCheck)
#include "test_directory_check.moc"
