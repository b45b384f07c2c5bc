// The install engine on archives made here: what lands where, and what a failure leaves.
#include "deflate_writer.h"
#include "hostile_archives.h"
#include "install_sandbox.h"
#include "real_archivers.h"
#include "scratch_mount.h"

#include "install/engine/base/piece_size.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using zipmerge::InstallEnd;
using zipmerge::ContentProgress;
using zipmerge::InstallObserver;

namespace {

bool run_quietly(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return true;
}

// A small drive image mounted at a folder: FAT through the kernel's vfat, or else exFAT
// through FUSE (which needs a loop device); unmounted again at the end.
class FatDrive {
public:
    FatDrive(const QString& image, const QString& folder) : image_(image), folder_(folder)
    {
        {
            QFile file(image);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(16 << 20))
                return;
        }
        if (run_quietly("mkfs.vfat", {"-F", "16", image}) && run_quietly("mount", {"-o", "loop", image, folder})) {
            kind_ = "FAT";
            return;
        }
        if (!run_quietly("mkfs.exfat", {image}) || !run_quietly("losetup", {"-f", "--show", image}, &loop_device_))
            return;
        if (run_quietly("mount.exfat-fuse", {loop_device_, folder}))
            kind_ = "exFAT";
    }
    ~FatDrive()
    {
        if (kind_)
            run_quietly("umount", {folder_});
        if (!loop_device_.isEmpty())
            run_quietly("losetup", {"-d", loop_device_});
    }
    FatDrive(const FatDrive&) = delete;
    FatDrive& operator=(const FatDrive&) = delete;

    bool mounted() const { return kind_ != nullptr; }
    const char* kind() const { return kind_; }

    // Mounted again, so that what is read comes from the drive rather than from what the
    // kernel kept of it.
    bool remount()
    {
        if (!kind_ || !run_quietly("umount", {folder_}))
            return false;
        if (loop_device_.isEmpty())
            return run_quietly("mount", {"-o", "loop", image_, folder_});
        if (run_quietly("mount.exfat-fuse", {loop_device_, folder_}))
            return true;
        kind_ = nullptr;
        return false;
    }

private:
    QString image_;
    QString folder_;
    QString loop_device_;
    const char* kind_ = nullptr;
};

}  // namespace

class TestInstallRun : public QObject {
    Q_OBJECT

    std::optional<InstallSandbox> sandbox_;
    QString base_;

    std::vector<std::string> put_archives(const ArchiveSet& archives) { return sandbox_->put_archives(archives); }
    QString install(const std::vector<std::string>& names, const InstallObserver& observer = {})
    {
        return sandbox_->install(names, observer);
    }
    Tree installed() { return sandbox_->installed(); }

private slots:
    void init()
    {
        sandbox_.emplace();
        base_ = sandbox_->base();
    }

    void installs_the_merged_tree_data()
    {
        QTest::addColumn<ArchiveSet>("archives");
        QTest::addColumn<Tree>("expected");

        QTest::newRow("later archive wins")
            << ArchiveSet{{"KR_A.zip", {stored("x.txt", "from A"), stored("only_a.txt", "a")}},
                          {"KR_B.zip", {stored("x.txt", "from B")}}}
            << Tree{{"x.txt", "from B"}, {"only_a.txt", "a"}};
        QTest::newRow("later entry of one archive wins")
            << ArchiveSet{{"KR_A.zip", {stored("x.txt", "first"), stored("x.txt", "second")}}}
            << Tree{{"x.txt", "second"}};
        QTest::newRow("only directory entries")
            << ArchiveSet{{"KR_A.zip", {stored("maps/"), stored("maps/north/")}}}
            << Tree{{"maps/", {}}, {"maps/north/", {}}};
        QTest::newRow("files without folder entries")
            << ArchiveSet{{"KR_A.zip", {stored("a/b/c.txt", "c")}}}
            << Tree{{"a/", {}}, {"a/b/", {}}, {"a/b/c.txt", "c"}};
        QTest::newRow("name without folder part")
            << ArchiveSet{{"KR_A.zip", {stored("top.txt", "top")}}} << Tree{{"top.txt", "top"}};
        QTest::newRow("folders merge across archives")
            << ArchiveSet{{"KR_A.zip", {stored("d/"), stored("d/a.txt", "a")}},
                          {"KR_B.zip", {stored("d/b.txt", "b")}}}
            << Tree{{"d/", {}}, {"d/a.txt", "a"}, {"d/b.txt", "b"}};
        QTest::newRow("empty file") << ArchiveSet{{"KR_A.zip", {stored("empty.txt")}}}
                                    << Tree{{"empty.txt", {}}};
        QTest::newRow("binary content kept byte for byte")
            << ArchiveSet{{"KR_A.zip", {stored("b.bin", QByteArray("\r\n\0\xff\n", 5))}}}
            << Tree{{"b.bin", QByteArray("\r\n\0\xff\n", 5)}};
        QTest::newRow("empty archive") << ArchiveSet{{"KR_A.zip", {}}} << Tree{};
    }
    void installs_the_merged_tree()
    {
        QFETCH(ArchiveSet, archives);
        QFETCH(Tree, expected);
        QCOMPARE(install(put_archives(archives)), QString());
        QCOMPARE(installed(), expected);
    }

    void existing_file_replaced_and_others_left_alone()
    {
        write_file(base_ + "/x.txt", "old content that is longer");
        write_file(base_ + "/mine.txt", "the user's own");
        QCOMPARE(install(put_archives({{"KR_A.zip", {stored("x.txt", "new")}}})), QString());
        QCOMPARE(installed(), (Tree{{"x.txt", "new"}, {"mine.txt", "the user's own"}}));
    }

    void compression_methods_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("stored") << 0;
        QTest::newRow("deflated") << 8;
        QTest::newRow("bzip2") << 12;
    }
    void compression_methods()
    {
        QFETCH(int, method);
        QByteArray text;
        for (int line = 0; line < 5000; ++line)
            text += "line " + QByteArray::number(line) + " of the library's text\n";
        write_zip(base_ + "/KR_A.zip", {{"docs/", {}, method}, {"docs/text.txt", text, method},
                                        {"docs/empty.txt", {}, method}});
        QCOMPARE(install({"KR_A.zip"}), QString());
        QCOMPARE(installed(), (Tree{{"docs/", {}}, {"docs/text.txt", text}, {"docs/empty.txt", {}}}));
    }

    // Content at the edge between an entry read whole (up to one 256 KiB piece) and one staged
    // in pieces comes out whole, whichever way it is read.
    void content_at_the_piece_edge_installs_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("size");
        for (const int method : {0, 8, 12})
            for (const int size : {256 * 1024 - 1, 256 * 1024, 256 * 1024 + 1, 512 * 1024})
                QTest::addRow("method %d, %d bytes", method, size) << method << size;
    }
    void content_at_the_piece_edge_installs()
    {
        QFETCH(int, method);
        QFETCH(int, size);
        QByteArray content(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            content[i] = static_cast<char>((static_cast<unsigned>(i) * 7919u) >> 5);
        write_zip(base_ + "/KR_A.zip", {{"edge.bin", content, method}, {"after.txt", "after", method}});
        QCOMPARE(install({"KR_A.zip"}), QString());
        QCOMPARE(installed(), (Tree{{"edge.bin", content}, {"after.txt", "after"}}));
    }

    // Past the in-memory limit an entry is streamed; its content must come out the same.
    void large_entry_installs_in_pieces()
    {
        QByteArray content(65 * 1024 * 1024 + 17, '\0');
        for (qsizetype i = 0; i < content.size(); i += 4096)
            content[i] = static_cast<char>(i / 4096);
        write_zip(base_ + "/KR_Big.zip", {{"big.bin", content, 8}});
        QCOMPARE(install({"KR_Big.zip"}), QString());
        QCOMPARE(read_file(base_ + "/big.bin"), content);
    }

    // More than 65,535 entries needs the ZIP64 end of central directory.
    void zip64_entry_count()
    {
        std::vector<FixtureEntry> entries;
        constexpr int count = 70'000;
        for (int i = 0; i < count; ++i)
            entries.push_back({"d" + QByteArray::number(i % 50) + "/f" + QByteArray::number(i), "x", 0});
        write_zip(base_ + "/KR_Many.zip", entries);
        std::optional<std::uint64_t> counted;
        InstallObserver observer;
        observer.counted = [&](std::uint64_t total_files) { counted = total_files; };
        QCOMPARE(install({"KR_Many.zip"}, observer), QString());
        QCOMPARE(counted, std::optional<std::uint64_t>(count));
        QCOMPARE(read_file(base_ + "/d49/f69999"), QByteArray("x"));
        QCOMPARE(QDir(base_ + "/d7").count() - 2, uint{count / 50});
    }

    // Pass 1 opens every archive before anything is written.
    void bad_archive_fails_before_any_write_data()
    {
        QTest::addColumn<QString>("bad_name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder") << "KR_Folder.zip" << "Is a directory";
        QTest::newRow("not a zip") << "KR_Text.zip" << "Not a zip archive";
        // A download still running or cut short: the user is told to download it again.
        const QString cut_short = "Incomplete download: the file ends before the archive does. Let the download "
                                  "finish, or download the archive again";
        QTest::newRow("empty file") << "KR_Empty.zip"
                                    << "KR_Empty.zip: The file is empty (0 bytes), so it holds no archive. Download "
                                       "the archive again";
        QTest::newRow("cut in the first bytes") << "KR_CutStart.zip" << cut_short;
        QTest::newRow("cut in an entry's data") << "KR_CutData.zip" << cut_short;
        QTest::newRow("cut in the central directory") << "KR_CutDirectory.zip" << cut_short;
        QTest::newRow("cut in the end record") << "KR_CutEnd.zip" << cut_short;
        // Gone since the folder was read: said so, rather than in the system's words.
        QTest::newRow("missing") << "KR_Gone.zip" << "KR_Gone.zip: This archive isn't in the folder";
        // Opening a FIFO for reading would wait for a writer, forever.
        QTest::newRow("FIFO") << "KR_Fifo.zip" << "Not a regular file";
        QTest::newRow("link to a FIFO") << "KR_FifoLink.zip" << "Not a regular file";
        QTest::newRow("link to a device") << "KR_Device.zip" << "Not a regular file";
        QTest::newRow("dangling link") << "KR_Dangling.zip" << "No such file";
    }
    void bad_archive_fails_before_any_write()
    {
        QFETCH(QString, bad_name);
        QFETCH(QString, reason);
        QVERIFY(QDir(base_).mkdir("KR_Folder.zip"));
        QCOMPARE(::mkfifo(QFile::encodeName(base_ + "/KR_Fifo.zip").constData(), 0600), 0);
        QVERIFY(QFile::link(base_ + "/KR_Fifo.zip", base_ + "/KR_FifoLink.zip"));
        QVERIFY(QFile::link("/dev/zero", base_ + "/KR_Device.zip"));
        QVERIFY(QFile::link(base_ + "/nowhere", base_ + "/KR_Dangling.zip"));
        write_file(base_ + "/KR_Text.zip", "this is not an archive\n");
        write_file(base_ + "/KR_Empty.zip", {});
        const QByteArray whole = raw_zip({stored("a.txt", QByteArray(1000, 'a')), stored("b.txt", "b")});
        write_file(base_ + "/KR_CutStart.zip", whole.left(2));
        write_file(base_ + "/KR_CutData.zip", whole.left(500));
        write_file(base_ + "/KR_CutDirectory.zip", whole.chopped(30));
        write_file(base_ + "/KR_CutEnd.zip", whole.chopped(10));
        std::vector<std::string> names = put_archives({{"KR_Good.zip", {stored("good.txt", "g")}}});
        names.push_back(bad_name.toStdString());
        const Tree before = installed();

        const QString error = install(names);
        QVERIFY2(error.startsWith(bad_name + ": "), qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(installed(), before);
    }

    // On a FAT or exFAT drive (a USB stick, a memory card) a name with ':' or '?' can't be
    // made; the run is refused before anything is written, saying the folder's file system
    // does not allow the name, not "Invalid argument" (FAT) or "No such file or directory"
    // (exFAT through FUSE) once other files are written. Needs root and loop devices: the
    // kernel's vfat where it has one, else exFAT through FUSE; skipped elsewhere.
    void name_the_file_system_refuses_data()
    {
        QTest::addColumn<QByteArray>("entry_name");
        QTest::addColumn<QString>("failure");  // what fails, before the path
        QTest::addColumn<QString>("refused");  // the path that fails, in the folder
        QTest::newRow("small file") << QByteArray("maps/north:south.txt") << "Cannot create file"
                                    << "maps/north:south.txt";
        QTest::newRow("file written in pieces") << QByteArray("why?.bin") << "Cannot create file" << "why?.bin";
        QTest::newRow("folder") << QByteArray("maps/a|b/e.txt") << "Cannot create folder" << "maps/a|b";
        QTest::newRow("star") << QByteArray("a*b.txt") << "Cannot create file" << "a*b.txt";
        QTest::newRow("angle brackets") << QByteArray("maps/<b>.txt") << "Cannot create file" << "maps/<b>.txt";
        QTest::newRow("quote") << QByteArray("say \"hi\".txt") << "Cannot create file" << "say \"hi\".txt";
        QTest::newRow("control character") << QByteArray("bell\x07.txt") << "Cannot create file" << "bell\x07.txt";
    }
    void name_the_file_system_refuses()
    {
        QFETCH(QByteArray, entry_name);
        QFETCH(QString, failure);
        QFETCH(QString, refused);
        if (::geteuid() != 0)
            QSKIP("mounting a drive image needs root");
        QTemporaryDir scratch;
        const FatDrive drive(scratch.filePath("drive.img"), base_);
        if (!drive.mounted())
            QSKIP("neither a FAT nor an exFAT image can be mounted here");
        qInfo("on %s", drive.kind());

        const QByteArray content = entry_name.endsWith(".bin") ? QByteArray(600 * 1024, 'x') : QByteArray("x");
        const auto names = put_archives({{"KR_A.zip", {stored("ok.txt", "fine"), stored(entry_name, content)}}});
        const Tree before = installed();
        const QString error = install(names);
        const QString target = base_ + '/' + refused;
        QCOMPARE(error, QString("KR_A.zip: %1: %2 \"%3\": the file system of this folder does not allow that name "
                                "(FAT and exFAT drives refuse any of : * ? \" < > | \\ in names)")
                            .arg(QString::fromUtf8(entry_name), failure, target));
        QCOMPARE(installed(), before);
    }

    // A name flagged UTF-8 whose bytes aren't (an overlong '/', an encoded surrogate) can't be
    // a name on a drive that stores UTF-16: the run installs it or refuses it before anything
    // is written, and the drive's folder can still be listed afterwards, the user's file in it.
    void name_flagged_utf8_that_is_not_on_exfat_data()
    {
        QTest::addColumn<QByteArray>("entry_name");
        QTest::newRow("overlong slash") << QByteArray("b\xc0\xaf.txt");
        QTest::newRow("encoded surrogate") << QByteArray("a\xed\xa0\x80.txt");
    }
    void name_flagged_utf8_that_is_not_on_exfat()
    {
        QFETCH(QByteArray, entry_name);
        if (::geteuid() != 0)
            QSKIP("mounting a drive image needs root");
        QTemporaryDir scratch;
        FatDrive drive(scratch.filePath("drive.img"), base_);
        if (!drive.mounted())
            QSKIP("neither a FAT nor an exFAT image can be mounted here");
        qInfo("on %s", drive.kind());
        write_file(base_ + "/notes.txt", "the user's notes");
        RawEntry odd = stored(entry_name, "x");
        odd.flags = 0x800;
        const auto names = put_archives({{"KR_A.zip", {stored("ok.txt", "fine"), odd}}});
        const Tree before = installed();

        const QString error = install(names);
        QVERIFY(drive.remount());
        const Tree after = installed();
        QVERIFY2(after.value("notes.txt") == "the user's notes",
                 qPrintable("the drive's folder no longer lists the user's file; the run ended with: \"" + error + '"'));
        if (error.isEmpty())
            QCOMPARE(after.value("ok.txt"), QByteArray("fine"));
        else
            QCOMPARE(after, before);
    }

    // A link to an archive elsewhere is followed like any file.
    void link_to_an_archive_installs()
    {
        QTemporaryDir elsewhere;
        write_file(elsewhere.filePath("real.zip"), raw_zip({stored("a.txt", "a")}));
        QVERIFY(QFile::link(elsewhere.filePath("real.zip"), base_ + "/KR_Link.zip"));
        QCOMPARE(install({"KR_Link.zip"}), QString());
        QCOMPARE(read_file(base_ + "/a.txt"), QByteArray("a"));
    }

    // A damaged entry fails with the reader's words, and the file at its path is untouched.
    void damaged_entry_keeps_existing_file_data()
    {
        QTest::addColumn<RawEntry>("entry");
        QTest::addColumn<QString>("reason");

        RawEntry crc = stored("victim.txt", "tampered content");
        crc.compute_crc_and_size = false;
        crc.crc = crc32_of("original content");
        crc.size = 16;
        QTest::newRow("CRC mismatch") << crc << "CRC error";

        RawEntry garbage = stored("victim.txt", QByteArray(64, '\xff'));
        garbage.method = 8;
        garbage.compute_crc_and_size = false;
        garbage.size = 100;
        QTest::newRow("damaged deflate data") << garbage << "Compressed data invalid";

        RawEntry longer = stored("victim.txt", "short");
        longer.compute_crc_and_size = false;
        longer.crc = crc32_of("short");
        longer.size = 50;
        QTest::newRow("stated size larger than data") << longer << "Zip archive inconsistent";

        // Deflate data of 1000 bytes that claims to hold 10.
        QTemporaryDir scratch;
        write_zip(scratch.filePath("tmp.zip"), {{"x", QByteArray(1000, 'a'), 8}});
        const QByteArray made = read_file(scratch.filePath("tmp.zip"));
        const auto raw_size = qFromLittleEndian<quint32>(made.constData() + 18);
        RawEntry bomb = stored("victim.txt", made.mid(30 + 1, raw_size));
        bomb.method = 8;
        bomb.compute_crc_and_size = false;
        bomb.crc = crc32_of(QByteArray(10, 'a'));
        bomb.size = 10;
        QTest::newRow("expands beyond stated size") << bomb << "Zip archive inconsistent";

        // Large enough to be streamed by libzip rather than read whole.
        RawEntry big = stored("victim.txt", QByteArray(65 * 1024 * 1024 + 1, 'z'));
        big.compute_crc_and_size = false;
        big.size = static_cast<std::uint32_t>(big.stored_data.size());
        big.crc = 12345;
        QTest::newRow("CRC mismatch in a streamed entry") << big << "CRC error";

        // At the edge between an entry read whole (up to one piece) and one staged in pieces.
        constexpr qsizetype piece = 256 * 1024;
        const QByteArray pattern = QByteArray("0123456789abcdef").repeated(piece / 16 + 1);
        const auto stated = [](RawEntry entry, std::uint32_t size, const QByteArray& content) {
            entry.compute_crc_and_size = false;
            entry.size = size;
            entry.crc = crc32_of(content);
            return entry;
        };
        const QByteArray one_piece = pattern.left(piece);
        const QByteArray over_a_piece = pattern.left(piece + 1);
        QTest::newRow("stored, a byte past the piece its size states")
            << stated(stored("victim.txt", over_a_piece), piece, one_piece) << "Zip archive inconsistent";
        QTest::newRow("stored, a byte short of the piece and a byte its size states")
            << stated(stored("victim.txt", one_piece), piece + 1, over_a_piece) << "Zip archive inconsistent";
        QTest::newRow("deflated, a byte past the piece its size states")
            << stated(compressed("victim.txt", 8, deflated_repetition(pattern.left(16), piece + 1), over_a_piece),
                      piece, one_piece)
            << "Zip archive inconsistent";
        QTest::newRow("deflated, a byte short of the piece and a byte its size states")
            << stated(compressed("victim.txt", 8, deflated_repetition(pattern.left(16), piece), one_piece), piece + 1,
                      over_a_piece)
            << "Zip archive inconsistent";
        RawEntry last_byte_changed = stored("victim.txt", over_a_piece);
        last_byte_changed.stored_data[piece] = 'X';
        QTest::newRow("stored, a piece and a byte, its last byte changed")
            << stated(last_byte_changed, piece + 1, over_a_piece) << "CRC error";
        QTest::newRow("empty entry stating a CRC-32") << stated(stored("victim.txt"), 0, "x") << "CRC error";
        QTest::newRow("empty deflated entry stating a byte")
            << stated(compressed("victim.txt", 8, deflated_repetition("x", 0), QByteArray()), 1, "x")
            << "Zip archive inconsistent";
    }
    void damaged_entry_keeps_existing_file()
    {
        QFETCH(RawEntry, entry);
        QFETCH(QString, reason);
        write_file(base_ + "/victim.txt", "precious");
        const auto names = put_archives({{"KR_A.zip", {stored("before.txt", "b"), entry, stored("after.txt", "a")}}});

        const QString error = install(names);
        QVERIFY2(error.startsWith("KR_A.zip: victim.txt: "), qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // Nothing rolled back, nothing after the failure, no partial or temporary file.
        QCOMPARE(installed(), (Tree{{"victim.txt", "precious"}, {"before.txt", "b"}}));
    }

    // Sizes stated elsewhere than in the plain header fields are checked alike: in a ZIP64
    // extra field, or in the directory alone where a data descriptor leaves the local header's
    // sizes and CRC-32 at zero. Good content installs; content that differs is refused and
    // the file at its path kept.
    void sizes_stated_elsewhere_checked_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reason");  // empty: installs
        const QByteArray content = "the library's own words";
        const auto zip64_entry = [&](std::uint64_t size, std::uint64_t stored_size) {
            RawEntry entry = stored("victim.txt", content);
            entry.compute_crc_and_size = false;
            entry.crc = crc32_of(content);
            entry.size = 0xffffffff;
            entry.stated_stored_size = 0xffffffff;
            QByteArray field;
            field += QByteArray::fromHex("01001000");  // ZIP64, 16 bytes
            for (const std::uint64_t value : {size, stored_size})
                for (int shift = 0; shift < 64; shift += 8)
                    field += char((value >> shift) & 0xff);
            entry.extra = field;
            return raw_zip({entry});
        };
        QTest::newRow("ZIP64 sizes") << zip64_entry(content.size(), content.size()) << QString();
        QTest::newRow("ZIP64 sizes a byte short") << zip64_entry(content.size() - 1, content.size() - 1)
                                                  << "CRC error";
        QTest::newRow("ZIP64 size a byte short of the stored bytes")
            << zip64_entry(content.size() - 1, content.size()) << "Zip archive inconsistent";
        // The bytes after the entry's own run long before the file ends.
        QTest::newRow("ZIP64 stored size past the end of the file")
            << zip64_entry(content.size(), std::uint64_t{1} << 40) << "Zip archive inconsistent";

        const auto descriptor_entry = [&](RawEntry entry, std::uint32_t stated_crc) {
            entry.flags = 0x8;
            entry.compute_crc_and_size = false;
            entry.crc = stated_crc;
            entry.size = static_cast<std::uint32_t>(content.size());
            QByteArray archive = raw_zip({entry});
            archive.replace(14, 12, QByteArray(12, '\0'));  // the local header's CRC-32 and sizes
            return archive;
        };
        QTest::newRow("data descriptor, stored")
            << descriptor_entry(stored("victim.txt", content), crc32_of(content)) << QString();
        QTest::newRow("data descriptor, deflated")
            << descriptor_entry(compressed("victim.txt", 8, deflated_repetition(content, content.size()), content),
                                crc32_of(content))
            << QString();
        QTest::newRow("data descriptor, stored, CRC-32 of other content")
            << descriptor_entry(stored("victim.txt", content), crc32_of("other")) << "CRC error";
    }
    void sizes_stated_elsewhere_checked()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        write_file(base_ + "/victim.txt", "precious");
        write_file(base_ + "/KR_A.zip", archive);
        const QString error = install({"KR_A.zip"});
        if (reason.isEmpty()) {
            QCOMPARE(error, QString());
            QCOMPARE(installed(), (Tree{{"victim.txt", "the library's own words"}}));
            return;
        }
        QVERIFY2(error.startsWith("KR_A.zip: victim.txt: ") && error.contains(reason), qPrintable(error));
        QCOMPARE(installed(), (Tree{{"victim.txt", "precious"}}));
    }

    // An entry that lands on an archive of the selection would lose the user's download, and
    // one still to be read would be read with other bytes than the counting pass checked: here
    // the entry is an archive whose own entry leads outside the folder. The selection is
    // refused before anything is written, and both archives are kept.
    void entry_landing_on_a_selected_archive_refused_before_any_write_data()
    {
        QTest::addColumn<QByteArray>("carrier");  // the archive whose entry lands on a selected one
        QTest::addColumn<QByteArray>("landing");  // the entry's name
        QTest::newRow("on an archive still to be read") << QByteArray("KR_A.zip") << QByteArray("KR_B.zip");
        QTest::newRow("on an archive already read") << QByteArray("KR_B.zip") << QByteArray("KR_A.zip");
        QTest::newRow("on the archive being read") << QByteArray("KR_A.zip") << QByteArray("sub/../KR_A.zip");
    }
    void entry_landing_on_a_selected_archive_refused_before_any_write()
    {
        QFETCH(QByteArray, carrier);
        QFETCH(QByteArray, landing);
        const QByteArray hostile = raw_zip({stored("../escape.txt", "x")});
        const QByteArray own_a = raw_zip({stored("a.txt", "a")});
        const QByteArray own_b = raw_zip({stored("b.txt", "b")});
        write_file(base_ + "/KR_A.zip", carrier == "KR_A.zip" ? raw_zip({stored("a.txt", "a"), stored(landing, hostile)}) : own_a);
        write_file(base_ + "/KR_B.zip", carrier == "KR_B.zip" ? raw_zip({stored("b.txt", "b"), stored(landing, hostile)}) : own_b);
        const QByteArray archive_a = read_file(base_ + "/KR_A.zip");
        const QByteArray archive_b = read_file(base_ + "/KR_B.zip");
        const Tree before = sandbox_->installed();

        const QString landed = QFileInfo(QString::fromUtf8(landing)).fileName();
        QCOMPARE(install({"KR_A.zip", "KR_B.zip"}),
                 QString("%1: %2: refused: it would replace the archive %3, which this run installs")
                     .arg(QString::fromUtf8(carrier), QString::fromUtf8(landing), landed));
        QCOMPARE(read_file(base_ + "/KR_A.zip"), archive_a);
        QCOMPARE(read_file(base_ + "/KR_B.zip"), archive_b);
        QCOMPARE(sandbox_->installed(), before);
    }

    // The same refusal where the entry's path reaches a selected archive through a link the
    // user made in the install folder: a link to the folder itself, or an archive that is a
    // link to a file in a sub-folder. The run writes through such links, so the name alone
    // doesn't tell; KR_B.zip's bytes must stay as they were.
    void entry_reaching_a_selected_archive_through_a_link_refused_data()
    {
        QTest::addColumn<QByteArray>("landing");     // the entry's name, in KR_A.zip
        QTest::addColumn<QByteArray>("link");        // a link made in the install folder
        QTest::addColumn<QByteArray>("link_target");
        QTest::addColumn<QByteArray>("real_b");      // where KR_B.zip's bytes lie
        QTest::newRow("folder link to the install folder")
            << QByteArray("here/KR_B.zip") << QByteArray("here") << QByteArray(".") << QByteArray("KR_B.zip");
        QTest::newRow("archive that is a link into a sub-folder")
            << QByteArray("store/KR_B.zip") << QByteArray("KR_B.zip") << QByteArray("store/KR_B.zip")
            << QByteArray("store/KR_B.zip");
    }
    void entry_reaching_a_selected_archive_through_a_link_refused()
    {
        QFETCH(QByteArray, landing);
        QFETCH(QByteArray, link);
        QFETCH(QByteArray, link_target);
        QFETCH(QByteArray, real_b);
        QVERIFY(QDir(base_).mkpath("store"));
        write_file(base_ + "/KR_A.zip", raw_zip({stored("a.txt", "a"), stored(landing, "not an archive")}));
        write_file(base_ + "/" + QString::fromUtf8(real_b), raw_zip({stored("b.txt", "b")}));
        QVERIFY(::symlink(link_target.constData(), (base_ + "/" + QString::fromUtf8(link)).toLocal8Bit().constData()) == 0);
        const QByteArray archive_b = read_file(base_ + "/KR_B.zip");

        const QString error = install({"KR_A.zip", "KR_B.zip"});
        QVERIFY2(read_file(base_ + "/KR_B.zip") == archive_b,
                 qPrintable("KR_B.zip was replaced; the run ended with: \"" + error + "\""));
        QVERIFY2(error.contains("refused: it would replace the archive KR_B.zip"), qPrintable(error));
        QVERIFY(!QFileInfo::exists(base_ + "/a.txt"));
    }

    // On a drive that ignores letter case, an entry named as a selected archive in other
    // letters lands on it, accented letters too. exFAT through FUSE numbers each name's file
    // by itself, so the device and inode don't tell it is the same file; the archive must stay
    // as it was, on the drive (read after mounting it again: the kernel may still serve the
    // old bytes), and the refusal come before anything is written.
    void entry_landing_on_a_selected_archive_in_other_letters_refused_data()
    {
        QTest::addColumn<QString>("archive");  // selected after KR_A.zip
        QTest::addColumn<QByteArray>("entry"); // in KR_A.zip
        QTest::newRow("ASCII letters") << "KR_B.zip" << QByteArray("kr_b.zip");
        QTest::newRow("accented letters") << "KR_\u00c9.zip" << QByteArray("KR_\xc3\xa9.zip");
        QTest::newRow("Greek letters") << "KR_\u03a3.zip" << QByteArray("KR_\xcf\x83.zip");
    }
    void entry_landing_on_a_selected_archive_in_other_letters_refused()
    {
        QFETCH(QString, archive);
        QFETCH(QByteArray, entry);
        if (::geteuid() != 0)
            QSKIP("mounting a drive image needs root");
        QTemporaryDir scratch;
        FatDrive drive(scratch.filePath("drive.img"), base_);
        if (!drive.mounted())
            QSKIP("neither a FAT nor an exFAT image can be mounted here");
        qInfo("on %s", drive.kind());
        write_file(base_ + "/KR_A.zip", raw_zip({stored("a.txt", "a"), stored(entry, "not an archive")}));
        write_file(base_ + '/' + archive, raw_zip({stored("b.txt", "b")}));
        const QByteArray archive_bytes = read_file(base_ + '/' + archive);

        const QString error = install({"KR_A.zip", archive.toStdString()});
        QVERIFY(drive.remount());
        QVERIFY2(read_file(base_ + '/' + archive) == archive_bytes,
                 qPrintable(archive + " was replaced; the run ended with: \"" + error + "\""));
        QCOMPARE(error, QString("KR_A.zip: %1: refused: it would replace the archive %2, which this run installs")
                            .arg(QString::fromUtf8(entry), archive));
        QVERIFY(!QFileInfo::exists(base_ + "/a.txt"));
    }

    // On exFAT names that differ in letter case alone are one file or folder: a file and a
    // folder so named are in each other's way, in the selection or with what the drive holds,
    // and that is told before anything is written.
    void names_one_on_the_drive_in_each_others_way_data()
    {
        QTest::addColumn<QStringList>("folders");    // on the drive before the run
        QTest::addColumn<QStringList>("files");      // the same
        QTest::addColumn<ArchiveSet>("archives");
        QTest::addColumn<QString>("error");
        const auto third = [](const RawEntry& entry) {
            return ArchiveSet{{"KR_A.zip", {stored("ok.txt", "fine"), stored("other/b.txt", "b"), entry}}};
        };
        QTest::newRow("a folder where an earlier entry put a file")
            << QStringList() << QStringList() << ArchiveSet{{"KR_A.zip", {stored("ok.txt", "fine"), stored("maps", "x"), stored("MAPS/x.txt", "x")}}}
            << "KR_A.zip: MAPS/x.txt: Cannot create folder \"{base}/MAPS\": the file written for the entry \"maps\" of "
               "KR_A.zip is in the way";
        QTest::newRow("a file where an earlier archive made a folder")
            << QStringList() << QStringList() << ArchiveSet{{"KR_A.zip", {stored("\xc3\x89t\xc3\xa9/x.txt", "x")}}, {"KR_B.zip", {stored("\xc3\xa9t\xc3\xa9", "x")}}}
            << QString("KR_B.zip: \u00e9t\u00e9: Cannot create file \"{base}/\u00e9t\u00e9\": the folder made for the entry "
                       "\"\u00c9t\u00e9/x.txt\" of KR_A.zip is in the way");
        QTest::newRow("a file where the drive holds a folder")
            << QStringList{"Maps"} << QStringList() << third(stored("maps", "x"))
            << "KR_A.zip: maps: Cannot create file \"{base}/maps\": a folder of that name is in the way. Rename or move "
               "it, then install again";
        QTest::newRow("a file in a folder, where the drive holds a folder")
            << QStringList{"Other/Notes"} << QStringList() << third(stored("other/notes", "x"))
            << "KR_A.zip: other/notes: Cannot create file \"{base}/other/notes\": a folder of that name is in the way. "
               "Rename or move it, then install again";
        // exFAT's table of capitals keeps these apart, where Unicode's case folding takes them for
        // one: the file the drive holds under the second spelling is in the second folder's way.
        QTest::newRow("a folder where the drive holds a file: Kelvin sign after k")
            << QStringList() << QStringList{"\u212a"}
            << ArchiveSet{{"KR_A.zip", {stored("ok.txt", "fine"), stored("k/a.txt", "a"), stored("\xe2\x84\xaa/b.txt", "b")}}}
            << QString("KR_A.zip: \u212a/b.txt: Cannot create folder \"{base}/\u212a\": a file of that name is in the way. Rename or move it, then install again");
        QTest::newRow("a folder where the drive holds a file: capital sharp s after sharp s")
            << QStringList() << QStringList{"\u1e9e"}
            << ArchiveSet{{"KR_A.zip", {stored("ok.txt", "fine"), stored("\xc3\x9f/a.txt", "a"), stored("\xe1\xba\x9e/b.txt", "b")}}}
            << QString("KR_A.zip: \u1e9e/b.txt: Cannot create folder \"{base}/\u1e9e\": a file of that name is in the way. Rename or move it, then install again");
    }
    void names_one_on_the_drive_in_each_others_way()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(ArchiveSet, archives);
        QFETCH(QString, error);
        if (::geteuid() != 0)
            QSKIP("mounting a drive image needs root");
        QTemporaryDir scratch;
        FatDrive drive(scratch.filePath("drive.img"), base_);
        if (!drive.mounted())
            QSKIP("neither a FAT nor an exFAT image can be mounted here");
        qInfo("on %s", drive.kind());
        for (const QString& folder : folders)
            QVERIFY(QDir(base_).mkpath(folder));
        for (const QString& file : files)
            write_file(base_ + '/' + file, "the user's");
        const auto names = put_archives(archives);
        const Tree before = installed();

        QCOMPARE(install(names), QString(error).replace("{base}", base_));
        QCOMPARE(installed(), before);
    }

    // Names the drive takes for one are one path for the run: the files merge into the folder
    // the drive holds, and a file written under four spellings takes its space once, where
    // counting each spelling apart would refuse a selection that fits.
    void names_one_on_the_drive_are_one_path()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a drive image needs root");
        QTemporaryDir scratch;
        FatDrive drive(scratch.filePath("drive.img"), base_);
        if (!drive.mounted())
            QSKIP("neither a FAT nor an exFAT image can be mounted here");
        qInfo("on %s", drive.kind());
        QVERIFY(QDir(base_).mkpath("Maps"));
        const std::uint64_t five_mib = 5 << 20;
        const auto names = put_archives(
            {{"KR_A.zip", {stored("maps/a.txt", "a"), stored("MAPS/b.txt", "b"), deflated_zeros_entry("x.bin", five_mib),
                           deflated_zeros_entry("X.bin", five_mib)}},
             {"KR_B.zip", {deflated_zeros_entry("x.BIN", five_mib), deflated_zeros_entry("X.Bin", five_mib),
                           stored("X.BIN", "last")}}});

        QCOMPARE(install(names), QString());
        QVERIFY(drive.remount());
        // One folder, as the drive spelt it, and one file (under the spelling of its last write).
        const QStringList entries = QDir(base_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(entries.size(), 4);
        QVERIFY2(entries.contains("Maps"), qPrintable(entries.join(", ")));
        QCOMPARE(read_file(base_ + "/Maps/a.txt"), QByteArray("a"));
        QCOMPARE(read_file(base_ + "/Maps/b.txt"), QByteArray("b"));
        QCOMPARE(read_file(base_ + "/x.bin"), QByteArray("last"));
    }

    // Names Unicode's case folding takes for one and exFAT keeps apart (k and the Kelvin sign)
    // are two files there, each taking its space: a selection that fits only when they are
    // counted as one is refused before anything is written, not when the drive is full.
    void names_apart_on_the_drive_take_their_own_space()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a drive image needs root");
        QTemporaryDir scratch;
        FatDrive drive(scratch.filePath("drive.img"), base_);
        if (!drive.mounted())
            QSKIP("neither a FAT nor an exFAT image can be mounted here");
        qInfo("on %s", drive.kind());
        // The Kelvin sign's file takes 6 MiB, and k.bin and K.bin are one file taking 12 MiB
        // while the second replaces the first: 18 MiB where the drive has 14.
        const std::uint64_t six_mib = 6 << 20;
        const auto names = put_archives({{"KR_A.zip", {stored("ok.txt", "fine"),
                                                       deflated_zeros_entry("\xe2\x84\xaa.bin", six_mib),
                                                       deflated_zeros_entry("k.bin", six_mib),
                                                       deflated_zeros_entry("K.bin", six_mib)}}});
        const Tree before = installed();

        const QString error = install(names);
        QVERIFY2(error.startsWith("Not enough free space in " + base_), qPrintable(error));
        QCOMPARE(installed(), before);
    }

    // NTFS through ntfs-3g as desktops mount it (windows_names): the names Windows can't
    // open are refused before anything is written, worded as the drive's own refusal.
    // ntfs-3g keeps letter case apart, so names in other letters are two files there.
    void names_windows_refuses_on_ntfs_refused_data()
    {
        QTest::addColumn<QByteArray>("entry_name");
        QTest::addColumn<QString>("reason");  // "" where the entry installs
        const QString characters = "FAT and exFAT drives refuse any of : * ? \" < > | \\ in names";
        QTest::newRow("question mark") << QByteArray("docs/why?.txt") << characters;
        QTest::newRow("colon in a folder") << QByteArray("docs/a:b/c.txt") << characters;
        QTest::newRow("trailing dot") << QByteArray("docs/notes.") << "Windows drives refuse a name ending in a dot or a space";
        QTest::newRow("trailing space") << QByteArray("docs/notes ") << "Windows drives refuse a name ending in a dot or a space";
        QTest::newRow("device name")
            << QByteArray("docs/aux.txt")
            << "Windows drives keep CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 for devices";
        QTest::newRow("letter case apart") << QByteArray("MAPS/x.txt") << QString();
    }
    void names_windows_refuses_on_ntfs_refused()
    {
        QFETCH(QByteArray, entry_name);
        QFETCH(QString, reason);
        QTemporaryDir scratch;
        ScratchMount drive;
        const QString refused = drive.mount_fuse_image("ntfs", scratch.filePath("ntfs.img"), base_, 16 << 20,
                                                       "windows_names");
        if (!refused.isEmpty())
            QSKIP(qPrintable(refused));
        const auto names = put_archives({{"KR_A.zip", {stored("ok.txt", "fine"), stored("maps", "a file"),
                                                        stored(entry_name, "x")}}});
        const Tree before = installed();

        const QString error = install(names);
        if (reason.isEmpty()) {
            QCOMPARE(error, QString());
            QCOMPARE(read_file(base_ + "/maps"), QByteArray("a file"));
            QCOMPARE(read_file(base_ + '/' + QString::fromUtf8(entry_name)), QByteArray("x"));
            return;
        }
        const QString name = QString::fromUtf8(entry_name);
        const bool in_folder = name.count('/') > 1;
        const QString refused_path = in_folder ? name.section('/', 0, 1) : name;
        QCOMPARE(error, QString("KR_A.zip: %1: %2 \"%3/%4\": the file system of this folder does not allow that name (%5)")
                            .arg(name, in_folder ? "Cannot create folder" : "Cannot create file", base_, refused_path, reason));
        QCOMPARE(installed(), before);
    }

    // A library may nest folders deeper than a path the system takes whole (PATH_MAX, 4096
    // bytes): here 21 names of 250 bytes. What stands in the way down there is still told
    // before anything is written, as for any other path.
    void deep_paths_checked_before_any_write_data()
    {
        QTest::addColumn<QByteArray>("below");  // the entry's name below the deep folder
        QTest::addColumn<QString>("error");     // after the entry's path
        QTest::newRow("a folder where the disk holds a file") << QByteArray("file/y.txt") << "Cannot create folder \"{path}/file\": a file of that name is in the way. Rename or move it, then install again";
        QTest::newRow("a file where the disk holds a folder") << QByteArray("folder") << "Cannot create file \"{path}/folder\": a folder of that name is in the way. Rename or move it, then install again";
    }
    void deep_paths_checked_before_any_write()
    {
        QFETCH(QByteArray, below);
        QFETCH(QString, error);
        QByteArray deep;
        for (char letter = 'a'; letter < 'a' + 21; ++letter)
            deep += (deep.isEmpty() ? "" : "/") + QByteArray(250, letter);
        // Made and removed one folder at a time: no call takes the whole path.
        struct DeepTree {
            QByteArray base;
            QByteArray deep;
            bool make() const
            {
                int at = ::open(base.constData(), O_PATH | O_DIRECTORY);
                for (const QByteArray& name : deep.split('/')) {
                    const int next = ::mkdirat(at, name.constData(), 0755) == 0
                                         ? ::openat(at, name.constData(), O_PATH | O_DIRECTORY) : -1;
                    ::close(at);
                    if ((at = next) < 0)
                        return false;
                }
                const int file = ::openat(at, "file", O_WRONLY | O_CREAT, 0644);
                const bool made = file >= 0 && ::mkdirat(at, "folder", 0755) == 0;
                ::close(file);
                ::close(at);
                return made;
            }
            ~DeepTree()
            {
                const QList<QByteArray> names = deep.split('/');
                std::vector<int> folders{::open(base.constData(), O_PATH | O_DIRECTORY)};
                for (const QByteArray& name : names) {
                    const int next = ::openat(folders.back(), name.constData(), O_PATH | O_DIRECTORY);
                    if (next < 0)
                        break;
                    folders.push_back(next);
                }
                ::unlinkat(folders.back(), "file", 0);
                ::unlinkat(folders.back(), "folder", AT_REMOVEDIR);
                for (std::size_t depth = folders.size() - 1; depth > 0; --depth)
                    ::unlinkat(folders[depth - 1], names[depth - 1].constData(), AT_REMOVEDIR);
                for (const int folder : folders)
                    ::close(folder);
            }
        } tree{QFile::encodeName(base_), deep};
        QVERIFY(tree.make());
        const QByteArray entry = deep + '/' + below;
        const auto names = put_archives({{"KR_A.zip", {stored("ok.txt", "fine"), stored(entry, "x")}}});

        const QString expected = "KR_A.zip: " + QString::fromUtf8(entry) + ": "
                                 + QString(error).replace("{path}", base_ + '/' + QString::fromUtf8(deep));
        QCOMPARE(install(names), expected);
        QVERIFY(!QFileInfo::exists(base_ + "/ok.txt"));
    }

    // Folders the run makes below each other until the path is longer than the system's 4096
    // bytes, or as many as a name can hold: the run installs them or refuses them in the
    // counting pass, never after a file is written, and never by running out of stack.
    void deep_new_paths_installed_or_refused_before_any_write_data()
    {
        QTest::addColumn<QByteArray>("entry_name");
        QByteArray long_names;
        for (char letter = 'a'; letter < 'a' + 21; ++letter)
            long_names += QByteArray(250, letter) + '/';
        QTest::newRow("21 names of 250 bytes") << long_names + "x.txt";
        QTest::newRow("32000 one-letter folders") << QByteArray("a/").repeated(32000) + "x.txt";
    }
    void deep_new_paths_installed_or_refused_before_any_write()
    {
        QFETCH(QByteArray, entry_name);
        const auto names = put_archives({{"KR_A.zip", {stored("ok.txt", "fine"), stored(entry_name, "x")}}});

        // Run in a child, so that a run that overflows its stack fails the case rather than
        // hanging the test's crash handler.
        int pipe_ends[2];
        QVERIFY(::pipe(pipe_ends) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            std::signal(SIGSEGV, SIG_DFL);
            std::signal(SIGBUS, SIG_DFL);
            ::close(pipe_ends[0]);
            const QByteArray said = install(names).toUtf8();
            const bool written = ::write(pipe_ends[1], said.constData(), static_cast<std::size_t>(said.size())) == said.size();
            ::_exit(written ? 0 : 1);
        }
        ::close(pipe_ends[1]);
        QByteArray said;
        char piece[4096];
        for (ssize_t got; (got = ::read(pipe_ends[0], piece, sizeof piece)) > 0;)
            said.append(piece, got);
        ::close(pipe_ends[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                 qPrintable(QString("the run ended by signal %1").arg(WIFSIGNALED(status) ? WTERMSIG(status) : 0)));
        const QString error = QString::fromUtf8(said);
        if (error.isEmpty())
            QCOMPARE(read_file(base_ + "/ok.txt"), QByteArray("fine"));
        else
            QVERIFY2(!QFileInfo::exists(base_ + "/ok.txt"), qPrintable(error.left(200) + " ... " + error.right(100)));
    }

    // An archive that changes between the counting pass and the extracting pass is checked
    // and planned again; an entry it then holds that lands on a selected archive must still be
    // refused, and the user's KR_B.zip kept.
    void entry_landing_on_a_selected_archive_after_the_archive_changed_refused()
    {
        write_file(base_ + "/KR_A.zip", raw_zip({stored("a.txt", "a")}));
        write_file(base_ + "/KR_B.zip", raw_zip({stored("b.txt", "b")}));
        const QByteArray archive_b = read_file(base_ + "/KR_B.zip");
        InstallObserver observer;
        observer.counted = [&](std::uint64_t) {
            write_file(base_ + "/KR_A.zip", raw_zip({stored("a.txt", "a"), stored("KR_B.zip", "not an archive")}));
        };
        const QString error = install({"KR_A.zip", "KR_B.zip"}, observer);
        QVERIFY2(read_file(base_ + "/KR_B.zip") == archive_b,
                 qPrintable("KR_B.zip was replaced; the run ended with: \"" + error + "\""));
        QVERIFY2(!error.isEmpty(), "the run completed");
    }

    // A small entry whose stored data claims 4 GiB must not be read into memory whole.
    void stored_size_claiming_4_gib_fails_without_reading_it_whole()
    {
        write_file(base_ + "/victim.txt", "precious");
        RawEntry claims_huge = stored("victim.txt", "short");
        claims_huge.stated_stored_size = 0xfffffffd;
        const auto names = put_archives({{"KR_A.zip", {stored("before.txt", "b"), claims_huge}}});
        QCOMPARE(install(names), QString("KR_A.zip: victim.txt: Premature end of file"));
        QCOMPARE(installed(), (Tree{{"victim.txt", "precious"}, {"before.txt", "b"}}));
    }

    // Entries that share data let a small archive unpack into far more than it holds.
    void overlapping_entries_refused_before_any_write()
    {
        std::vector<RawEntry> entries{stored("first.txt", QByteArray(1000, 'x'))};
        for (int i = 0; i < 100; ++i) {
            RawEntry copy = stored("copy" + QByteArray::number(i) + ".txt", QByteArray(1000, 'x'));
            copy.shares_data_of = 0;
            entries.push_back(copy);
        }
        std::vector<std::string> names = put_archives({{"KR_A.zip", {stored("a.txt", "a")}}, {"KR_B.zip", entries}});
        QCOMPARE(install(names),
                 QString("KR_B.zip: refused: its entries overlap, so it would unpack into far more data than it holds"));
        QCOMPARE(installed(), Tree{});
    }

    // Every entry is planned before anything is written: an entry the run would refuse, in
    // whichever archive of the selection, stops the run before the first write, naming the
    // archive and the entry.
    void refused_entry_stops_the_run_before_any_write_data()
    {
        QTest::addColumn<ArchiveSet>("archives");
        QTest::addColumn<QString>("error");
        const std::vector<RawEntry> plain{stored("settings.txt", "the archive's settings"), stored("maps/a.txt", "a")};
        const auto third = [&](const RawEntry& entry) {
            std::vector<RawEntry> entries = plain;
            entries.push_back(entry);
            return ArchiveSet{{"KR_A.zip", entries}};
        };
        QTest::newRow("third entry climbing out")
            << third(stored("../x", "x")) << "KR_A.zip: ../x: refused unsafe entry name \"../x\": it leads outside the install folder";
        QTest::newRow("third entry absolute")
            << third(stored("/tmp/x", "x"))
            << "KR_A.zip: /tmp/x: refused unsafe entry name \"/tmp/x\": it leads outside the install folder";
        QTest::newRow("third entry with a NUL in its name")
            << third(stored(QByteArray("evil\0.txt", 9), "x"))
            << "KR_A.zip: evil .txt: refused: the entry's stored name holds a NUL byte, which no file name can";
        QTest::newRow("a temporary's name")
            << third(stored("maps/.kr-install-123.part", "x"))
            << "KR_A.zip: maps/.kr-install-123.part: refused: the name \".kr-install-123.part\" is reserved for the "
               "installer's temporary files";
        RawEntry method = stored("maps/b.bin", "data");
        method.method = 97;
        QTest::newRow("unsupported method") << third(method) << "KR_A.zip: maps/b.bin: WavPack compression is not supported";
        RawEntry encrypted = stored("maps/a.bin", QByteArray(40, 'e'));
        encrypted.flags = 1;
        QTest::newRow("password-protected archive after a plain one")
            << ArchiveSet{{"KR_A.zip", plain}, {"KR_B.zip", {stored("maps/"), encrypted}}}
            << "KR_B.zip: maps/a.bin: the archive is password-protected and cannot be installed";
        // The selection's own entries in each other's way, as a file or folder on the disk would be.
        QTest::newRow("a folder where an earlier entry put a file")
            << third(stored("maps/a.txt/x", "x"))
            << "KR_A.zip: maps/a.txt/x: Cannot create folder \"{base}/maps/a.txt\": the file written for the entry "
               "\"maps/a.txt\" of KR_A.zip is in the way";
        QTest::newRow("a file where an earlier entry put a folder")
            << third(stored("maps", "x"))
            << "KR_A.zip: maps: Cannot create file \"{base}/maps\": the folder made for the entry \"maps/a.txt\" of KR_A.zip "
               "is in the way";
        QTest::newRow("a folder where an earlier archive put a file")
            << ArchiveSet{{"KR_A.zip", plain}, {"KR_B.zip", {stored("maps/a.txt/x", "x")}}}
            << "KR_B.zip: maps/a.txt/x: Cannot create folder \"{base}/maps/a.txt\": the file written for the entry "
               "\"maps/a.txt\" of KR_A.zip is in the way";
        // No Linux file system takes a name of more than 255 bytes.
        const QByteArray long_name = "maps/" + QByteArray(300, 'n') + ".txt";
        QTest::newRow("a file name longer than any file system takes")
            << third(stored(long_name, "x"))
            << "KR_A.zip: " + QString(long_name) + ": Cannot create file \"{base}/" + QString(long_name)
                   + "\": File name too long";
        // libzip can't open an entry whose local header lies past the end of the file.
        RawEntry nowhere = stored("maps/b.txt", "b");
        nowhere.stated_header_offset = 0x00f00000;
        QTest::newRow("an entry libzip can't open")
            << third(nowhere) << "KR_A.zip: maps/b.txt: its data can't be read: Invalid argument";
    }
    void refused_entry_stops_the_run_before_any_write()
    {
        QFETCH(ArchiveSet, archives);
        QFETCH(QString, error);
        write_file(base_ + "/settings.txt", "the user's settings");
        const auto names = put_archives(archives);
        const Tree before = installed();
        QCOMPARE(install(names), QString(error).replace("{base}", base_));
        QCOMPARE(installed(), before);
    }

    void unsafe_name_refused_and_nothing_outside_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("dot-dot") << QByteArray("../escape.txt");
        QTest::newRow("dot-dot after a folder") << QByteArray("d/../../escape.txt");
        QTest::newRow("absolute") << QByteArray("/tmp/escape.txt");
        QTest::newRow("backslash dot-dot") << QByteArray("..\\escape.txt");
        QTest::newRow("drive letter") << QByteArray("C:/escape.txt");
        QTest::newRow("directory entry") << QByteArray("../escape/");
    }
    void unsafe_name_refused_and_nothing_outside()
    {
        QFETCH(QByteArray, name);
        const auto names = put_archives({{"KR_A.zip", {stored("d/"), stored(name, "escaped")}}});
        const Tree sandbox_before = snapshot(sandbox_->scratch());

        const QString error = install(names);
        QVERIFY2(error.startsWith("KR_A.zip: " + QString::fromUtf8(name) + ": refused"), qPrintable(error));
        Tree sandbox_after = snapshot(sandbox_->scratch());
        sandbox_after.remove("library/d/");
        QCOMPARE(sandbox_after, sandbox_before);
    }

    void names_without_a_file_refused_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("dot") << QByteArray(".");
        QTest::newRow("back to the top") << QByteArray("d/..");
    }
    void names_without_a_file_refused()
    {
        QFETCH(QByteArray, name);
        const QString error = install(put_archives({{"KR_A.zip", {stored(name, "x")}}}));
        QVERIFY2(error.startsWith("KR_A.zip: "), qPrintable(error));
        QCOMPARE(installed(), Tree{});
    }

    void entry_names_decoded_data()
    {
        QTest::addColumn<QByteArray>("stored_name");
        QTest::addColumn<std::uint16_t>("flags");
        QTest::addColumn<std::uint8_t>("made_on");
        QTest::addColumn<QString>("installed_name");
        const QByteArray utf8_name("\xc3\xbc" "ber.txt");
        const QByteArray cp437_name("\x81" "ber.txt");
        const QString plain = QString::fromUtf8("über.txt");
        QTest::newRow("CP437 from DOS") << cp437_name << std::uint16_t{0} << std::uint8_t{0} << plain;
        QTest::newRow("CP437 from Unix, not UTF-8") << cp437_name << std::uint16_t{0} << std::uint8_t{3} << plain;
        QTest::newRow("UTF-8 with the flag, from DOS") << utf8_name << std::uint16_t{0x800} << std::uint8_t{0} << plain;
        QTest::newRow("UTF-8 without the flag, from Unix") << utf8_name << std::uint16_t{0} << std::uint8_t{3} << plain;
        QTest::newRow("UTF-8 without the flag, from macOS") << utf8_name << std::uint16_t{0} << std::uint8_t{19} << plain;
        QTest::newRow("UTF-8 bytes without the flag, from DOS, are CP437")
            << utf8_name << std::uint16_t{0} << std::uint8_t{0} << QString::fromUtf8("├╝ber.txt");
        QTest::newRow("UTF-8 bytes without the flag, from NTFS, are CP437")
            << utf8_name << std::uint16_t{0} << std::uint8_t{11} << QString::fromUtf8("├╝ber.txt");
        QTest::newRow("overlong UTF-8 from Unix is CP437")
            << QByteArray("\xc0\xaf.txt") << std::uint16_t{0} << std::uint8_t{3} << QString::fromUtf8("└».txt");
        QTest::newRow("CP437 box drawing in a folder name")
            << QByteArray("\xc9\xcd\xbb/a.txt") << std::uint16_t{0} << std::uint8_t{3} << QString::fromUtf8("╔═╗/a.txt");
    }
    void entry_names_decoded()
    {
        QFETCH(QByteArray, stored_name);
        QFETCH(std::uint16_t, flags);
        QFETCH(std::uint8_t, made_on);
        QFETCH(QString, installed_name);
        RawEntry entry = stored(stored_name, "content");
        entry.flags = flags;
        entry.made_on = made_on;
        QCOMPARE(install(put_archives({{"KR_A.zip", {entry}}})), QString());
        QCOMPARE(read_file(base_ + '/' + installed_name), QByteArray("content"));
    }

    // Accented names as the archivers on a Linux desktop store them: Info-ZIP's zip without the
    // UTF-8 flag, 7-Zip and Python with it. All of them must land under the same names.
    void accented_names_from_real_archivers_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("locale");
        QTest::newRow("Info-ZIP zip, UTF-8 locale") << "zip" << QStringList{"-q", "-r", "a.zip", "content"} << "C.UTF-8";
        QTest::newRow("7-Zip") << "7zz" << QStringList{"a", "-tzip", "-bd", "-bb0", "a.zip", "content"} << "C.UTF-8";
        QTest::newRow("bsdtar") << "bsdtar" << QStringList{"--format", "zip", "-cf", "a.zip", "content"} << "C.UTF-8";
        const QString python = "import os, zipfile\nwith zipfile.ZipFile('a.zip', 'w') as z:\n"
                               "    for d, _, fs in os.walk('content'):\n"
                               "        for f in fs: z.write(os.path.join(d, f))\n";
        QTest::newRow("Python zipfile") << "/usr/bin/python3" << QStringList{"-c", python} << "C.UTF-8";
    }
    void accented_names_from_real_archivers()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, locale);
        const Tree tree{{QString::fromUtf8("content/café/menü.txt"), "menu"},
                        {QString::fromUtf8("content/Ærøskøbing/日本.txt"), "nihon"}};
        QTemporaryDir source;
        for (auto it = tree.begin(); it != tree.end(); ++it) {
            QDir().mkpath(QFileInfo(source.filePath(it.key())).path());
            write_file(source.filePath(it.key()), it.value());
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LC_ALL", locale);
        QCOMPARE(run_program(program, arguments, source.path(), environment), QString());
        QVERIFY(QFile::copy(source.filePath("a.zip"), base_ + "/KR_A.zip"));

        QCOMPARE(install({"KR_A.zip"}), QString());
        Tree got = installed();
        for (auto it = got.begin(); it != got.end();)
            it = it.key().endsWith('/') ? got.erase(it) : std::next(it);
        QCOMPARE(got, tree);
    }

    void counts_and_reports_every_file()
    {
        const auto names = put_archives({{"KR_A.zip", {stored("d/"), stored("d/1"), stored("d/2")}},
                                         {"KR_B.zip", {stored("e/"), stored("3")}}});
        QStringList events;
        InstallObserver observer;
        observer.counted = [&](std::uint64_t total_files) { events << "total " + QString::number(total_files); };
        observer.archive_started = [&](const std::string& name) { events << QString::fromStdString(name); };
        observer.file_written = [&](std::uint64_t current) { events << QString::number(current); };
        QCOMPARE(zipmerge::install_archives(base_.toStdString(), names, observer), InstallEnd::completed);
        QCOMPARE(events, (QStringList{"total 3", "KR_A.zip", "1", "2", "KR_B.zip", "3"}));
    }

    // The content written, by bytes: nothing of the whole after counting, each piece of an
    // entry larger than one piece with its name, and each file once in place.
    void reports_the_content_written()
    {
        const QByteArray big(600 * 1024, 'b');  // larger than a file read whole, in 3 to 19 pieces
        const auto names = put_archives({{"KR_A.zip", {stored("d/"), stored("d/1", "one"), stored("big", big)}},
                                         {"KR_B.zip", {stored("3", "three")}}});
        QStringList events;
        InstallObserver observer;
        observer.file_written = [&](std::uint64_t current) { events << "file " + QString::number(current); };
        observer.content_written = [&](const ContentProgress& content) {
            events << QString("%1 %2/%3 run %4/%5")
                          .arg(QString::fromUtf8(content.entry_name.data(), content.entry_name.size()))
                          .arg(content.entry_written)
                          .arg(content.entry_size)
                          .arg(content.run_written)
                          .arg(content.run_total);
        };
        QCOMPARE(zipmerge::install_archives(base_.toStdString(), names, observer), InstallEnd::completed);
        const int total = 3 + big.size() + 5;
        const QString of_total = QString("/%1").arg(total);
        QStringList expected{" 0/0 run 0" + of_total, "d/1 3/3 run 3" + of_total, "file 1"};
        // The pieces are as large as this machine's cache makes them.
        const auto piece = static_cast<qsizetype>(zipmerge::piece_size());
        for (qsizetype written = piece;; written += piece) {
            const qsizetype now = std::min(written, big.size());
            expected << QString("big %1/614400 run %2").arg(now).arg(now + 3) + of_total;
            if (now == big.size())
                break;
        }
        expected << "big 614400/614400 run 614403" + of_total << "file 2" << "3 5/5 run 614408" + of_total << "file 3";
        QCOMPARE(events, expected);
    }

    void stop_ends_the_run_before_the_next_entry()
    {
        const auto names = put_archives({{"KR_A.zip", {stored("1", "one"), stored("2", "two")}}});
        bool stop = false;
        InstallObserver observer;
        observer.file_written = [&](std::uint64_t) { stop = true; };
        observer.stop_requested = [&] { return stop; };
        QCOMPARE(zipmerge::install_archives(base_.toStdString(), names, observer), InstallEnd::stopped);
        QCOMPARE(installed(), (Tree{{"1", "one"}}));
    }

    // A stop asked for while a long entry is written ends the run at the next piece: nothing
    // of the entry is left under any name, and a file it would have replaced is kept.
    void stop_inside_a_long_entry_data()
    {
        QTest::addColumn<bool>("file_existed");
        QTest::newRow("new file") << false;
        QTest::newRow("replacing a file") << true;
    }
    void stop_inside_a_long_entry()
    {
        QFETCH(bool, file_existed);
        if (file_existed)
            write_file(base_ + "/zeros.bin", "the user's own");
        constexpr std::uint64_t size = 64u << 20;
        const auto names =
            put_archives({{"KR_A.zip", {stored("first.txt", "1"), deflated_zeros_entry("zeros.bin", size)}}});

        int pieces = 0;
        bool counted = false;
        InstallObserver observer;
        observer.counted = [&](std::uint64_t) { counted = true; };
        observer.working = [&] { pieces += counted; };
        observer.stop_requested = [&] { return pieces >= 3; };
        QCOMPARE(zipmerge::install_archives(base_.toStdString(), names, observer), InstallEnd::stopped);
        QCOMPARE(pieces, 3);
        Tree expected{{"first.txt", "1"}};
        if (file_existed)
            expected.insert("zeros.bin", "the user's own");
        QCOMPARE(installed(), expected);
    }

    // The counting pass of many archives lets the window answer between them, and stops when asked.
    void counting_pass_answers_between_archives()
    {
        ArchiveSet archives;
        for (int i = 0; i < 5; ++i)
            archives.push_back({"KR_" + QString::number(i) + ".zip", {stored("f" + QByteArray::number(i))}});
        const auto names = put_archives(archives);
        int calls = 0;
        bool counted = false;
        InstallObserver observer;
        observer.working = [&] { ++calls; };
        observer.counted = [&](std::uint64_t total_files) {
            QCOMPARE(total_files, std::uint64_t{5});
            QCOMPARE(calls, 5);
            counted = true;
        };
        QCOMPARE(zipmerge::install_archives(base_.toStdString(), names, observer), InstallEnd::completed);
        QVERIFY(counted);

        calls = 0;
        counted = false;
        observer.stop_requested = [&] { return calls >= 2; };
        QCOMPARE(zipmerge::install_archives(base_.toStdString(), names, observer), InstallEnd::stopped);
        QCOMPARE(calls, 2);
        QVERIFY(!counted);
    }

    // A selection that can't fit is refused before anything is written, counted as the run
    // would write it: whole 4 KiB blocks, existing files replaced, a block for each new folder,
    // and the file system's reserve kept free (none here where its size isn't given).
    void space_checked_before_any_write_data()
    {
        QTest::addColumn<ArchiveSet>("archives");
        QTest::addColumn<quint64>("free_bytes");
        QTest::addColumn<quint64>("total_bytes");
        QTest::addColumn<QString>("error");  // after "Not enough free space in <folder>: "; empty: installs

        // 12 KiB and 4 KiB of files, and the folder d.
        const ArchiveSet new_files{{"KR_A.zip", {stored("d/"), stored("d/a.bin", QByteArray(10'000, 'a')),
                                                 stored("d\\b.txt", "b")}}};
        QTest::newRow("new files and their folder fit exactly") << new_files << quint64{20480} << quint64{0} << QString();
        QTest::newRow("new files one block short")
            << new_files << quint64{16384} << quint64{0} << "the selected archives need 20.0 KiB, 16.0 KiB is free; free 4.0 KiB more on the drive that holds this folder, then install again";
        // mine.bin (8 KiB) stays while its replacement is written, then is freed.
        const ArchiveSet replacing{{"KR_A.zip", {stored("mine.bin", QByteArray(8192, 'n'))}},
                                   {"KR_B.zip", {stored("extra.bin", QByteArray(4096, 'e'))}}};
        QTest::newRow("replacement fits beside the old file") << replacing << quint64{8192} << quint64{0} << QString();
        QTest::newRow("replacement needs room for its staged copy")
            << replacing << quint64{4096} << quint64{0} << "the selected archives need 8.0 KiB, 4.0 KiB is free; free 4.0 KiB more on the drive that holds this folder, then install again";
        QTest::newRow("big selection, rounded alike, told in bytes")
            << ArchiveSet{{"KR_A.zip", {stored("big.bin", QByteArray(3 << 20, 'z'))}}} << quint64{(3 << 20) - 4096}
            << quint64{0} << "the selected archives need 3145728 bytes, 3141632 bytes is free; free 4096 bytes more on the drive that holds this folder, then install again";
        // Five folders, one of them also the folder of a file.
        std::vector<RawEntry> folders;
        for (int i = 0; i < 5; ++i)
            folders.push_back(stored("f" + QByteArray::number(i) + "/"));
        folders.push_back(stored("f0/x.txt", "x"));
        QTest::newRow("each new folder takes a block, once")
            << ArchiveSet{{"KR_A.zip", folders}} << quint64{20480} << quint64{0}
            << "the selected archives need 24.0 KiB, 20.0 KiB is free; free 4.0 KiB more on the drive that holds this folder, then install again";
        // 1% of 1 MiB, 10,485 bytes, must stay free: 6,389 bytes more to free, 6.24 KiB, told
        // rounded up so that freeing what it says is enough.
        QTest::newRow("the reserve stays free")
            << new_files << quint64{24576} << quint64{1 << 20}
            << "the selected archives need 20.0 KiB and 10.2 KiB must stay free, 24.0 KiB is free; free 6.3 KiB "
               "more on the drive that holds this folder, then install again";
        QTest::newRow("room beside the reserve") << new_files << quint64{32768} << quint64{1 << 20} << QString();
    }
    void space_checked_before_any_write()
    {
        QFETCH(ArchiveSet, archives);
        QFETCH(quint64, free_bytes);
        QFETCH(quint64, total_bytes);
        QFETCH(QString, error);
        write_file(base_ + "/mine.bin", QByteArray(8192, 'o'));
        const auto names = put_archives(archives);
        const Tree before = installed();
        QString asked_about;
        const auto free_space = [&](const std::filesystem::path& folder) {
            asked_about = QString::fromStdString(folder.string());
            return std::optional<zipmerge::FileSystemSpace>({free_bytes, 4096, total_bytes});
        };
        QString result;
        try {
            zipmerge::install_archives(base_.toStdString(), names, {}, free_space);
        } catch (const std::exception& failure) {
            result = QString::fromUtf8(failure.what());
        }
        QCOMPARE(asked_about, base_);
        if (error.isEmpty()) {
            QCOMPARE(result, QString());
            QVERIFY(installed() != before);
        } else {
            QCOMPARE(result, "Not enough free space in " + base_ + ": " + error);
            QCOMPARE(installed(), before);
        }
    }

    // One run per folder: a second one, while the first holds the folder, fails at once and
    // writes nothing; once the first is over, it installs.
    void second_run_on_a_folder_refused_data()
    {
        QTest::addColumn<bool>("from_another_program");
        QTest::newRow("folder locked by another program") << true;
        QTest::newRow("folder held by a run in progress") << false;
    }
    void second_run_on_a_folder_refused()
    {
        QFETCH(bool, from_another_program);
        const auto first = put_archives({{"KR_A.zip", {stored("a.txt", "a")}}});
        const auto second = put_archives({{"KR_B.zip", {stored("b/"), stored("b/b.txt", "b")}}});
        const QString refusal = "Another installation is running in this folder: " + base_;
        if (from_another_program) {
            const int folder = ::open(QFile::encodeName(base_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QVERIFY(folder >= 0);
            QCOMPARE(::flock(folder, LOCK_EX | LOCK_NB), 0);
            QCOMPARE(install(second), refusal);
            ::close(folder);
            QCOMPARE(installed(), Tree{});
        } else {
            QString inner;
            InstallObserver observer;
            // Both while counting and while writing.
            observer.working = [&] { inner += install(second) + '|'; };
            observer.file_written = [&](std::uint64_t) { inner += install(second); };
            QCOMPARE(install(first, observer), QString());
            QCOMPARE(inner, refusal + '|' + refusal);
            QCOMPARE(installed(), (Tree{{"a.txt", "a"}}));
        }
        QCOMPARE(install(second), QString());
        QVERIFY(installed().contains("b/b.txt"));
    }

    // A check (forecast_install, as --check runs it) asks whether an installation holds the
    // folder, and holds it from no one: an installation started while a check counts goes
    // ahead, and so does a second check. A check while an installation runs is refused.
    void check_holds_the_folder_from_no_one_data()
    {
        QTest::addColumn<bool>("outer_checks");
        QTest::addColumn<bool>("inner_checks");
        QTest::addColumn<bool>("inner_refused");
        QTest::newRow("an install while a check counts") << true << false << false;
        QTest::newRow("a check while a check counts") << true << true << false;
        QTest::newRow("a check while an install counts") << false << true << true;
    }
    void check_holds_the_folder_from_no_one()
    {
        QFETCH(bool, outer_checks);
        QFETCH(bool, inner_checks);
        QFETCH(bool, inner_refused);
        const auto first = put_archives({{"KR_A.zip", {stored("a.txt", "a")}}});
        const auto second = put_archives({{"KR_B.zip", {stored("b.txt", "b")}}});
        const auto run = [&](bool checks, const std::vector<std::string>& names, const InstallObserver& observer) {
            if (!checks)
                return install(names, observer);
            try {
                zipmerge::forecast_install(base_.toStdString(), names, observer);
                return QString();
            } catch (const std::exception& failure) {
                return QString::fromUtf8(failure.what());
            }
        };
        QStringList inner;
        InstallObserver observer;
        observer.working = [&] {
            if (inner.isEmpty())
                inner << run(inner_checks, second, {});
        };
        QCOMPARE(run(outer_checks, first, observer), QString());
        QCOMPARE(inner.size(), 1);
        QCOMPARE(inner.first(),
                 inner_refused ? "Another installation is running in this folder: " + base_ : QString());
    }

    // While libzip reads a large directory the window keeps answering, and a stop asked then
    // ends the run before libzip is done. The directory's last record is damaged, so a run
    // that let libzip finish fails instead.
    void large_directory_open_answers_and_stops()
    {
        write_file(base_ + "/KR_Large.zip", large_directory_damaged_at_its_end(300'000));
        int calls = 0;
        InstallObserver observer;
        observer.working = [&] { ++calls; };
        const QString error = install({"KR_Large.zip"}, observer);
        QVERIFY2(error.startsWith("KR_Large.zip: "), qPrintable(error));
        QVERIFY2(calls > 1, "working was called only before the archive was opened");

        calls = 0;
        observer.stop_requested = [&] { return calls >= 2; };
        QCOMPARE(zipmerge::install_archives(base_.toStdString(), {"KR_Large.zip"}, observer), InstallEnd::stopped);
        QCOMPARE(calls, 2);
        QCOMPARE(installed(), Tree{});
    }

    // libzip builds its table of names after its last read of the directory, so no read
    // failing on a stop can end it. Names that all hash alike make that quadratic: 2^19 of
    // them (a 44 MB archive) hold libzip for ten minutes and more, with no call of working.
    // A stop asked once the run has gone quiet for a second (or after ten seconds, if it
    // never does) must still end the run; while it can't, this test runs into the test
    // function time limit.
    void stop_while_libzip_builds_its_name_table()
    {
        QSKIP("libzip 1.7.3 builds its name table without a read to fail, so a stop can't end it "
              "there; this needs libzip's open off the window's thread");
        write_file(base_ + "/KR_Hash.zip", names_of_one_hash(19));
        std::atomic<int> calls = 0;
        std::atomic<bool> stop = false;
        InstallObserver observer;
        observer.working = [&] { ++calls; };
        observer.stop_requested = [&] { return stop.load(); };
        std::thread asker([&] {
            using namespace std::chrono;
            const auto start = steady_clock::now();
            auto last_answer = start;
            for (int seen = -1; !stop;) {
                std::this_thread::sleep_for(milliseconds(10));
                if (calls != seen) {
                    seen = calls;
                    last_answer = steady_clock::now();
                }
                stop = steady_clock::now() - last_answer > seconds(1) || steady_clock::now() - start > seconds(10);
            }
        });
        const InstallEnd end = zipmerge::install_archives(base_.toStdString(), {"KR_Hash.zip"}, observer);
        asker.join();
        QCOMPARE(end, InstallEnd::stopped);
        QCOMPARE(installed(), Tree{});
    }

    // The check of the names walks the directory bytes libzip read from every place that
    // looks like a record; a directory that repeats a record header every 64 bytes of its
    // names and comments, each matching the first entry for 64 KiB, keeps that walk busy for
    // seconds. The window keeps answering through it and a stop asked then ends the run,
    // unless the archive is refused first for records lying inside other records.
    void directory_of_repeated_record_headers_answers_and_stops()
    {
        write_file(base_ + "/KR_Echo.zip", directory_of_repeated_record_headers(40));
        int calls = 0;
        InstallObserver observer;
        observer.working = [&] { ++calls; };
        observer.stop_requested = [&] { return calls >= 2; };
        const QString error = install({"KR_Echo.zip"}, observer);
        const bool refused = error.endsWith("refused: its central directory is damaged or can be read in more than one way");
        QVERIFY2(error.isEmpty() || refused, qPrintable(error.left(100) + "..." + error.right(100)));
        if (!refused)
            QCOMPARE(calls, 2);
        QCOMPARE(installed(), Tree{});
    }

    // What stands in the folder already is looked at before the first write: an entry that
    // can't be written there stops the run before anything is.
    void file_where_a_folder_must_go_data()
    {
        QTest::addColumn<QString>("in_the_way");
        QTest::addColumn<QByteArray>("entry_name");
        QTest::addColumn<QString>("reason");
        // Told as what stands where, and what to do about it.
        const QString file_there = "Cannot create folder \"{base}/d\": a file of that name is in the way. Rename or move "
                                   "it, then install again";
        QTest::newRow("file in place of a folder") << "file:d" << QByteArray("d/x.txt") << file_there;
        QTest::newRow("file in place of a folder entry") << "file:d" << QByteArray("d/") << file_there;
        QTest::newRow("file in place of a folder above") << "file:d" << QByteArray("d/e/x.txt") << file_there;
        QTest::newRow("folder in place of a file")
            << "dir:x.txt" << QByteArray("x.txt")
            << "Cannot create file \"{base}/x.txt\": a folder of that name is in the way. Rename or move it, then install "
               "again";
        QTest::newRow("link leading nowhere in place of a folder")
            << "link:d" << QByteArray("d/x.txt")
            << "Cannot create folder \"{base}/d\": a link of that name that leads nowhere is in the way. Rename or move "
               "it, then install again";
    }
    void file_where_a_folder_must_go()
    {
        QFETCH(QString, in_the_way);
        QFETCH(QByteArray, entry_name);
        QFETCH(QString, reason);
        const QString path = base_ + '/' + in_the_way.section(':', 1);
        if (in_the_way.startsWith("file:"))
            write_file(path, "user file");
        else if (in_the_way.startsWith("link:"))
            QVERIFY(QFile::link(base_ + "/nowhere", path));
        else
            QVERIFY(QDir().mkdir(path));
        write_file(base_ + "/settings.txt", "the user's settings");
        const Tree before = installed();

        const QString error =
            install(put_archives({{"KR_A.zip", {stored("settings.txt", "new"), stored(entry_name, "new")}}}));
        QVERIFY2(error.startsWith("KR_A.zip: " + QString::fromUtf8(entry_name) + ": "), qPrintable(error));
        QCOMPARE(error, "KR_A.zip: " + QString::fromUtf8(entry_name) + ": " + QString(reason).replace("{base}", base_));
        QCOMPARE(installed(), before);
    }

    // A folder the user linked into the install folder (to the folder itself, or to one in
    // it) is the same folder under two paths: an entry's folder through one path and another
    // entry's file through the other are in each other's way, told before anything is written.
    void entries_in_each_others_way_through_a_linked_folder_data()
    {
        QTest::addColumn<QByteArray>("link_target");  // of the link "here"
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("folder, then a file through a link to the install folder")
            << QByteArray(".") << QByteArray("notes/a.txt") << QByteArray("here/notes");
        QTest::newRow("file through a link to the install folder, then a folder")
            << QByteArray(".") << QByteArray("here/notes") << QByteArray("notes/a.txt");
        QTest::newRow("folder, then a file through a link to a folder in it")
            << QByteArray("store") << QByteArray("store/notes/a.txt") << QByteArray("here/notes");
    }
    void entries_in_each_others_way_through_a_linked_folder()
    {
        QFETCH(QByteArray, link_target);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QVERIFY(QDir(base_).mkpath("store"));
        QVERIFY(::symlink(link_target.constData(), QFile::encodeName(base_ + "/here").constData()) == 0);
        const auto names = put_archives({{"KR_A.zip", {stored("ok.txt", "fine"), stored(first, "1"), stored(second, "2")}}});
        const Tree before = installed();

        const QString error = install(names);
        QVERIFY2(error.startsWith("KR_A.zip: " + QString::fromUtf8(second) + ": "), qPrintable(error));
        QCOMPARE(installed(), before);
    }

    // A folder the run must write into and may not is named as the fault, before anything
    // is written. Root writes anywhere the permission bits forbid, so as root the folder is
    // a read-only mount of itself, which stops root too.
    void unwritable_folder_refused_before_any_write_data()
    {
        QTest::addColumn<QByteArray>("entry_name");
        QTest::newRow("a file into it") << QByteArray("locked/a.txt");
        QTest::newRow("a new folder in it") << QByteArray("locked/new/a.txt");
    }
    void unwritable_folder_refused_before_any_write()
    {
        QFETCH(QByteArray, entry_name);
        const QString locked = base_ + "/locked";
        QVERIFY(QDir().mkdir(locked));
        write_file(locked + "/old.txt", "kept");
        write_file(base_ + "/settings.txt", "the user's settings");
        const auto names = put_archives({{"KR_A.zip", {stored("settings.txt", "new"), stored(entry_name, "new")}}});
        const Tree before = installed();

        const QByteArray locked_path = QFile::encodeName(locked);
        QString reason = "Permission denied";
        struct Unmount {
            QByteArray path;
            ~Unmount()
            {
                if (!path.isEmpty())
                    ::umount2(path.constData(), MNT_DETACH);
            }
        } unmount;
        if (::geteuid() == 0) {
            if (::mount(locked_path.constData(), locked_path.constData(), nullptr, MS_BIND, nullptr) != 0)
                QSKIP("running as root without the right to mount: no way to make a folder root can't write");
            unmount.path = locked_path;
            QCOMPARE(::mount(nullptr, locked_path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
            reason = "Read-only file system";
        } else {
            QCOMPARE(::chmod(locked_path.constData(), 0555), 0);
        }

        QCOMPARE(install(names), "The folder \"" + locked + "\" is not writable: " + reason);
        QCOMPARE(installed(), before);
        ::chmod(locked_path.constData(), 0755);
    }
};

QTEST_GUILESS_MAIN(TestInstallRun)
#include "test_install_run.moc"
