// The space check on real file systems: mounted for the test (tmpfs, and an XFS image where
// reflinked files are needed), so that each case shows what the disk then really does. The
// cases that mount need root, as CI runs; elsewhere they are skipped, saying why.
#include "compressed_streams.h"
#include "install_sandbox.h"
#include "scratch_mount.h"

#include "install/engine/output/free_space.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

using zipmerge::InstallObserver;

namespace {

constexpr quint64 MiB = 1 << 20;

// A BZip2 entry of `size` zero bytes: a few dozen bytes in the archive per MiB it writes.
RawEntry zeros(const QByteArray& name, quint64 size)
{
    const QByteArray content(static_cast<qsizetype>(size), '\0');
    return compressed(name, 12, bzip2_of(content), content);
}

// Installs KR_A.zip, which is already in `base`; the error text, or empty.
QString install(const QString& base)
{
    try {
        zipmerge::install_archives(base.toStdString(), {"KR_A.zip"});
        return {};
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
}

// What the file system has free once what was written to it is on the disk, so that the
// estimates kept for data not yet written (XFS) don't show.
zipmerge::FileSystemSpace space_of(const QString& folder)
{
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        ::syncfs(handle);
        ::close(handle);
    }
    return zipmerge::free_space_of(folder.toStdString()).value();
}

QString refusal(const QString& folder, quint64 need, quint64 reserve, quint64 free_bytes)
{
    using zipmerge::human_size;
    return QString::fromStdString("Not enough free space in " + folder.toStdString() + ": the selected archives need "
                                  + human_size(need) + " and " + human_size(reserve) + " must stay free, "
                                  + human_size(free_bytes) + " is free");
}

}  // namespace

class TestSpaceCheck : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> scratch_;
    QString path(const QString& relative) const { return scratch_->filePath(relative); }

private slots:
    void init() { scratch_.emplace(); }
    void cleanup() { scratch_.reset(); }

    // A sub-folder that is a link to another file system, or a mount point, counts on its
    // own file system. The install folder also holds settings.txt, which the archive
    // replaces first: where the selection is refused, it is still the user's.
    void space_counted_where_files_land_data()
    {
        QTest::addColumn<quint64>("folder_size");      // the install folder's file system
        QTest::addColumn<quint64>("sub_folder_size");  // the sub-folder's
        QTest::addColumn<bool>("linked");              // a link to it; otherwise mounted there
        QTest::addColumn<quint64>("written");          // into the sub-folder
        QTest::addColumn<bool>("fits");

        QTest::newRow("sub-folder linked to a roomy file system") << 8 * MiB << 64 * MiB << true << 20 * MiB << true;
        QTest::newRow("sub-folder linked to a small file system") << 64 * MiB << 8 * MiB << true << 12 * MiB << false;
        QTest::newRow("small mount point inside") << 64 * MiB << 8 * MiB << false << 12 * MiB << false;
        QTest::newRow("roomy mount point inside a small folder") << 8 * MiB << 64 * MiB << false << 20 * MiB << true;
    }
    void space_counted_where_files_land()
    {
        QFETCH(quint64, folder_size);
        QFETCH(quint64, sub_folder_size);
        QFETCH(bool, linked);
        QFETCH(quint64, written);
        QFETCH(bool, fits);
        ScratchMount folder_mount;
        if (const QString why = folder_mount.mount_tmpfs(path("library"), folder_size); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString base = path("library");
        const QString sub_folder = base + "/lib";
        ScratchMount sub_mount;
        const QString sub_mount_folder = linked ? path("other-disk") : sub_folder;
        QCOMPARE(sub_mount.mount_tmpfs(sub_mount_folder, sub_folder_size), QString());
        if (linked)
            QVERIFY(QFile::link(sub_mount_folder, sub_folder));
        write_file(base + "/settings.txt", "the user's own");
        const Tree before = snapshot(base);
        const zipmerge::FileSystemSpace sub_space = space_of(sub_folder);

        write_file(base + "/KR_A.zip", raw_zip({stored("settings.txt", "new"), zeros("lib/big.bin", written)}));
        const QString result = install(base);
        if (fits) {
            QCOMPARE(result, QString());
            QCOMPARE(QFileInfo(sub_mount_folder + "/big.bin").size(), static_cast<qint64>(written));
        } else {
            QCOMPARE(result, refusal(sub_folder, written, zipmerge::reserve_of(sub_space), sub_space.free_bytes));
            Tree after = snapshot(base);
            after.remove("KR_A.zip");
            QCOMPARE(after, before);
        }
    }

    // A tiny archive of honest BZip2 entries writes a whole small file system full (1 KiB of
    // archive per 20 MiB written); what must stay free is kept.
    void reserve_kept_free_data()
    {
        QTest::addColumn<bool>("into_the_reserve");
        QTest::newRow("would take the reserve") << true;
        QTest::newRow("leaves the reserve") << false;
    }
    void reserve_kept_free()
    {
        QFETCH(bool, into_the_reserve);
        ScratchMount mount;
        if (const QString why = mount.mount_tmpfs(path("library"), 64 * MiB); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString base = path("library");
        const zipmerge::FileSystemSpace before_archive = space_of(base);
        const quint64 reserve = zipmerge::reserve_of(before_archive);
        QVERIFY(reserve > 64 * 1024);
        // 64 KiB short of all that is free, or of all but the reserve; the archive takes less.
        const quint64 written =
            before_archive.free_bytes - 64 * 1024 - (into_the_reserve ? 0 : reserve / 4096 * 4096 + 4096);
        std::vector<RawEntry> entries;
        for (quint64 done = 0; done < written; done += 16 * MiB)
            entries.push_back(zeros("zeros/" + QByteArray::number(done / (16 * MiB)), std::min(16 * MiB, written - done)));
        const QByteArray archive = raw_zip(entries);
        QVERIFY2(archive.size() < 8192, qPrintable(QString::number(archive.size())));
        write_file(base + "/KR_A.zip", archive);
        const zipmerge::FileSystemSpace space = space_of(base);

        const QString result = install(base);
        if (into_the_reserve) {
            // The folder "zeros" takes a block too.
            QCOMPARE(result, refusal(base, written + 4096, reserve, space.free_bytes));
            QVERIFY(!QFileInfo::exists(base + "/zeros"));
        } else {
            QCOMPARE(result, QString());
            QVERIFY(space_of(base).free_bytes >= reserve);
        }
    }

    // A replaced file's blocks count as freed only where they go with it: not where a second
    // name or a reflinked copy keeps them. big.bin (16 MiB) is replaced, then extra.bin is
    // written, which fits only if big.bin's blocks are freed.
    void replaced_file_freed_only_where_it_goes_data()
    {
        QTest::addColumn<bool>("xfs");       // otherwise tmpfs
        QTest::addColumn<QString>("second_name");  // "", "hard link" or "reflinked copy"
        QTest::addColumn<bool>("fits");

        QTest::newRow("sole name on tmpfs") << false << "" << true;
        QTest::newRow("second hard link on tmpfs") << false << "hard link" << false;
        QTest::newRow("sole name on XFS") << true << "" << true;
        QTest::newRow("reflinked copy on XFS") << true << "reflinked copy" << false;
    }
    void replaced_file_freed_only_where_it_goes()
    {
        QFETCH(bool, xfs);
        QFETCH(QString, second_name);
        QFETCH(bool, fits);
        const QString disk = path("disk");
        ScratchMount mount;
        const QString why = xfs ? mount.mount_xfs_image(path("xfs.img"), disk, 320 * MiB)
                                : mount.mount_tmpfs(disk, 64 * MiB);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const QString base = disk + "/library";
        QVERIFY(QDir().mkpath(base));
        if (xfs) {  // about 48 MiB left, so less is written
            const int filler = ::open(QFile::encodeName(disk + "/filler").constData(), O_WRONLY | O_CREAT, 0600);
            QVERIFY(filler >= 0);
            QCOMPARE(::posix_fallocate(filler, 0, static_cast<off_t>(space_of(disk).free_bytes - 48 * MiB)), 0);
            ::close(filler);
        }
        const quint64 old_size = 16 * MiB;
        const QByteArray old_content(static_cast<qsizetype>(old_size), 'x');
        write_file(base + "/big.bin", old_content);
        if (second_name == "hard link") {
            QCOMPARE(::link(QFile::encodeName(base + "/big.bin").constData(),
                            QFile::encodeName(disk + "/other-name").constData()),
                     0);
        } else if (second_name == "reflinked copy") {
            const int source = ::open(QFile::encodeName(base + "/big.bin").constData(), O_RDONLY);
            const int copy = ::open(QFile::encodeName(disk + "/copy.bin").constData(), O_WRONLY | O_CREAT, 0600);
            QVERIFY(source >= 0 && copy >= 0);
            const int cloned = ::ioctl(copy, FICLONE, source);
            ::close(source);
            ::close(copy);
            if (cloned != 0)
                QSKIP("this XFS makes no reflinks (mkfs.xfs without reflink=1)");
        }
        const zipmerge::FileSystemSpace before_archive = space_of(base);
        const quint64 reserve = zipmerge::reserve_of(before_archive);
        // Fits beside what stays, once big.bin's blocks are freed: then half its size is left,
        // less the few KiB of the archive.
        const quint64 extra_size = (before_archive.free_bytes - reserve - old_size / 2) / 4096 * 4096;
        write_file(base + "/KR_A.zip", raw_zip({zeros("big.bin", old_size), zeros("extra.bin", extra_size)}));
        const zipmerge::FileSystemSpace space = space_of(base);

        const QString result = install(base);
        if (fits) {
            QCOMPARE(result, QString());
            QCOMPARE(QFileInfo(base + "/extra.bin").size(), static_cast<qint64>(extra_size));
        } else {
            QCOMPARE(result, refusal(base, old_size + extra_size, reserve, space.free_bytes));
            QCOMPARE(read_file(base + "/big.bin"), old_content);
            QVERIFY(!QFileInfo::exists(base + "/extra.bin"));
        }
    }

    // An archive rewritten between the passes is planned again when the extracting pass
    // reaches it, against the disk as the archives before it left it.
    void archive_rewritten_between_the_passes_data()
    {
        QTest::addColumn<QString>("rewritten");  // the archive that grows
        QTest::addColumn<quint64>("grown_to");
        QTest::addColumn<QString>("error");     // after "Not enough free space in <folder>: "
        QTest::addColumn<Tree>("expected");

        QTest::newRow("first archive, grown past the space")
            << "KR_A.zip" << quint64{64 * 1024} << "the selected archives need 68.0 KiB, 16.0 KiB is free" << Tree{};
        QTest::newRow("second archive, grown past the space left")
            << "KR_B.zip" << quint64{64 * 1024} << "the selected archives need 64.0 KiB, 16.0 KiB is free"
            << Tree{{"a.txt", "a"}};
        QTest::newRow("grown within the space")
            << "KR_A.zip" << quint64{8 * 1024} << QString()
            << Tree{{"a.txt", QByteArray(8 * 1024, 'g')}, {"b.txt", "b"}};
    }
    void archive_rewritten_between_the_passes()
    {
        QFETCH(QString, rewritten);
        QFETCH(quint64, grown_to);
        QFETCH(QString, error);
        QFETCH(Tree, expected);
        InstallSandbox sandbox;
        const auto names = sandbox.put_archives({{"KR_A.zip", {stored("a.txt", "a")}}, {"KR_B.zip", {stored("b.txt", "b")}}});
        InstallObserver observer;
        observer.counted = [&](std::uint64_t) {
            const QByteArray name = rewritten == "KR_A.zip" ? "a.txt" : "b.txt";
            sandbox.put_archives({{rewritten, {stored(name, QByteArray(static_cast<qsizetype>(grown_to), 'g'))}}});
        };
        const auto free_space = [](const std::filesystem::path&) {
            return std::optional<zipmerge::FileSystemSpace>({16 * 1024, 4096});
        };
        QString result;
        try {
            zipmerge::install_archives(sandbox.base().toStdString(), names, observer, free_space);
        } catch (const std::exception& failure) {
            result = QString::fromUtf8(failure.what());
        }
        QCOMPARE(result, error.isEmpty() ? error : "Not enough free space in " + sandbox.base() + ": " + error);
        QCOMPARE(sandbox.installed(), expected);
    }
};

QTEST_GUILESS_MAIN(TestSpaceCheck)
#include "test_space_check.moc"
