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
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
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

// The same, run by the user `uid` (not root) in a child process; "child failed" where it
// couldn't become that user.
QString install_as(const QString& base, uid_t uid)
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(2);
        const QByteArray result = install(base).toUtf8();
        const bool written = ::write(pipe_ends[1], result.constData(), result.size()) == result.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(pipe_ends[1]);
    QByteArray result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, got);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed";
    return QString::fromUtf8(result);
}

// Sets or clears the immutable or append-only attribute (chattr +i, +a) of `path`.
bool set_attribute(const QString& path, int attribute, bool on)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (file < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | attribute : flags & ~attribute;
    done = done && ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(file);
    return done;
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

// The inodes still free on the file system of `folder`, as statvfs tells.
quint64 free_inodes_of(const QString& folder)
{
    struct statvfs info;
    return ::statvfs(QFile::encodeName(folder).constData(), &info) == 0 ? info.f_favail : 0;
}

QString refusal(const QString& folder, quint64 need, quint64 reserve, quint64 free_bytes)
{
    using zipmerge::human_size;
    return QString::fromStdString("Not enough free space in " + folder.toStdString() + ": the selected archives need "
                                  + human_size(need) + " and " + human_size(reserve) + " must stay free, "
                                  + human_size(free_bytes) + " is free; free "
                                  + zipmerge::human_size_at_least(need + reserve - free_bytes)
                                  + " more on the drive that holds this folder, then install again");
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
            // On XFS the new name extra.bin takes a block of its folder, and each file's inode
            // 512 bytes of free space.
            const quint64 names = xfs ? 4096 + 2 * 512 : 0;
            QCOMPARE(result, refusal(base, old_size + extra_size + names, reserve, space.free_bytes));
            QCOMPARE(read_file(base + "/big.bin"), old_content);
            QVERIFY(!QFileInfo::exists(base + "/extra.bin"));
        }
    }

    // Each new name takes a record in its folder, an empty file too: many empty files with
    // long names fill a small ext4 that has inodes to spare. The names land on it, mounted
    // at names/ in a roomy tmpfs that holds the archive.
    void names_take_room_in_their_folders_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fits");
        // 6,000 records of 260 bytes, 1.5 MiB and more in a hashed folder, against about
        // 1.5 MiB free; 500 of them fit.
        QTest::newRow("more names than room") << 6000 << false;
        QTest::newRow("names with room") << 500 << true;
    }
    void names_take_room_in_their_folders()
    {
        QFETCH(int, count);
        QFETCH(bool, fits);
        const QString base = path("library");
        ScratchMount library;
        if (const QString why = library.mount_tmpfs(base, 64 * MiB); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString names = base + "/names";
        ScratchMount disk;
        // 1 KiB blocks, inodes of 128 bytes, enough of them, no journal, nothing kept for root.
        const QString why = disk.mount_image("mkfs.ext4", {"-q", "-b", "1024", "-I", "128", "-N", "7000", "-O",
                                                           "^has_journal", "-m", "0"},
                                             "Debian's e2fsprogs", path("ext4.img"), names, 5 * MiB / 2);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QDir lost_found(names + "/lost+found");
        QVERIFY(lost_found.removeRecursively());
        std::vector<RawEntry> entries;
        for (int i = 0; i < count; ++i) {
            QByteArray name = QByteArray::number(i);
            entries.push_back(stored("names/" + name + QByteArray(250 - name.size(), 'n')));
        }
        write_file(base + "/KR_A.zip", raw_zip(entries));
        const zipmerge::FileSystemSpace space = space_of(names);
        QVERIFY(free_inodes_of(names) > static_cast<quint64>(count));

        const QString result = install(base);
        if (fits) {
            QCOMPARE(result, QString());
            QCOMPARE(QDir(names).entryList(QDir::Files).size(), count);
        } else {
            QVERIFY2(result.startsWith("Not enough free space in " + names + ": the selected archives need "),
                     qPrintable(result));
            QVERIFY2(result.contains(zipmerge::human_size(space.free_bytes).c_str() + QString(" is free; free ")),
                     qPrintable(result));
            QCOMPARE(QDir(names).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        }
    }

    // New files and folders count against the free inodes: a tmpfs of a few inodes and many
    // bytes, into which the archive puts tiny files. What the user had stays.
    void free_inodes_counted_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("fits");
        QTest::newRow("more files than inodes") << 80 << false;
        QTest::newRow("as many as there are inodes") << 0 << true;  // 0: all that are free
    }
    void free_inodes_counted()
    {
        QFETCH(int, files);
        QFETCH(bool, fits);
        const QString base = path("library");
        ScratchMount mount;
        if (const QString why = mount.mount_tmpfs(base, 64 * MiB, "nr_inodes=64"); !why.isEmpty())
            QSKIP(qPrintable(why));
        write_file(base + "/settings.txt", "the user's own");
        write_file(base + "/KR_A.zip", {});
        const quint64 free_inodes = free_inodes_of(base);
        // The folder and its files take one each.
        const int written = files > 0 ? files : static_cast<int>(free_inodes) - 1;
        std::vector<RawEntry> entries{stored("data/")};
        for (int i = 0; i < written; ++i)
            entries.push_back(stored("data/" + QByteArray::number(i), "x"));
        write_file(base + "/KR_A.zip", raw_zip(entries));
        const Tree before = snapshot(base);

        const QString result = install(base);
        if (fits) {
            QCOMPARE(result, QString());
            QCOMPARE(QDir(base + "/data").entryList(QDir::Files).size(), written);
        } else {
            QCOMPARE(result, QString("Not enough free inodes in %1: the selected archives make %2 new files and "
                                     "folders there, the file system has room for %3 more (free inodes)")
                                 .arg(base)
                                 .arg(written + 1)
                                 .arg(free_inodes));
            QCOMPARE(snapshot(base), before);
        }
    }

    // A file reached by two paths, through a folder link the user made, frees its space once
    // when replaced. big.bin (16 MiB) is written as lib/big.bin and as linked/big.bin, 4 KiB
    // each; extra.bin fits beside them only if big.bin's 16 MiB were freed twice.
    void file_reached_twice_freed_once_data()
    {
        QTest::addColumn<bool>("through_link");
        QTest::addColumn<bool>("fits");
        QTest::newRow("the same file by two paths") << true << false;
        QTest::newRow("two files") << false << true;
    }
    void file_reached_twice_freed_once()
    {
        QFETCH(bool, through_link);
        QFETCH(bool, fits);
        const QString base = path("library");
        ScratchMount mount;
        if (const QString why = mount.mount_tmpfs(base, 96 * MiB); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray old_content(16 * MiB, 'x');
        QVERIFY(QDir().mkpath(base + "/lib"));
        write_file(base + "/lib/big.bin", old_content);
        if (through_link) {
            QVERIFY(QFile::link("lib", base + "/linked"));
        } else {
            QVERIFY(QDir().mkpath(base + "/linked"));
            write_file(base + "/linked/big.bin", old_content);
        }
        write_file(base + "/KR_A.zip", {});
        const zipmerge::FileSystemSpace before_archive = space_of(base);
        const quint64 reserve = zipmerge::reserve_of(before_archive);
        // More than is free once the two writes of 4 KiB replace 16 MiB, less than once they
        // replace 32 MiB of two files.
        const quint64 extra_size = before_archive.free_bytes - reserve + 24 * MiB;
        write_file(base + "/KR_A.zip", raw_zip({zeros("lib/big.bin", 4096), zeros("linked/big.bin", 4096),
                                                zeros("extra.bin", extra_size)}));
        const zipmerge::FileSystemSpace space = space_of(base);
        const Tree before = snapshot(base);

        const QString result = install(base);
        if (fits) {
            QCOMPARE(result, QString());
            QCOMPARE(QFileInfo(base + "/extra.bin").size(), static_cast<qint64>(extra_size));
        } else {
            QCOMPARE(result, refusal(base, extra_size + 4096 - 16 * MiB, reserve, space.free_bytes));
            QCOMPARE(snapshot(base), before);
        }
    }

    // The sub-volumes of one btrfs pool share its free space, though each has a device number
    // of its own: two files that each fit the pool but not together are refused.
    void btrfs_sub_volumes_share_their_pool_data()
    {
        QTest::addColumn<int>("percent");  // of the free space, each file
        QTest::addColumn<bool>("fits");
        QTest::newRow("together more than the pool has") << 60 << false;
        QTest::newRow("together within it") << 30 << true;
    }
    void btrfs_sub_volumes_share_their_pool()
    {
        QFETCH(int, percent);
        QFETCH(bool, fits);
        const QString disk = path("disk");
        ScratchMount mount;
        if (const QString why = mount.mount_image("mkfs.btrfs", {"-q"}, "Debian's btrfs-progs", path("btrfs.img"),
                                                  disk, 256 * MiB);
            !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString base = disk + "/library";
        QVERIFY(QDir().mkpath(base));
        for (const QString volume : {"one", "two"}) {
            const QString failure = ScratchMount::failure_of({"btrfs", "subvolume", "create", base + '/' + volume});
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        struct stat one, two;
        QCOMPARE(::stat(QFile::encodeName(base + "/one").constData(), &one), 0);
        QCOMPARE(::stat(QFile::encodeName(base + "/two").constData(), &two), 0);
        QVERIFY(one.st_dev != two.st_dev);
        write_file(base + "/KR_A.zip", {});
        const quint64 size = space_of(base).free_bytes / 100 * percent / 4096 * 4096;
        write_file(base + "/KR_A.zip", raw_zip({zeros("one/a.bin", size), zeros("two/b.bin", size)}));
        space_of(base);

        const QString result = install(base);
        if (fits) {
            QCOMPARE(result, QString());
            QCOMPARE(QFileInfo(base + "/two/b.bin").size(), static_cast<qint64>(size));
        } else {
            QVERIFY2(result.startsWith("Not enough free space in " + base + ": the selected archives need "),
                     qPrintable(result));
            QVERIFY(!QFileInfo::exists(base + "/one/a.bin"));
        }
    }

    // A file the user may not replace, in a folder they may write, is refused before anything
    // is written: first.txt, written first, stays unwritten. shared/ is sticky (mode 1777) and
    // root's; the install folder lies on ext4, which keeps immutable and append-only files.
    void file_not_replaceable_data()
    {
        QTest::addColumn<uint>("owner");    // of shared/file.txt
        QTest::addColumn<uint>("runner");   // who installs
        QTest::addColumn<int>("attribute");  // FS_IMMUTABLE_FL, FS_APPEND_FL or none
        QTest::addColumn<QString>("why");   // after "cannot be replaced: "; empty where it is replaced

        QTest::newRow("immutable") << 0u << 0u << int{FS_IMMUTABLE_FL} << "it is immutable (chattr +i)";
        QTest::newRow("append-only") << 0u << 0u << int{FS_APPEND_FL} << "it is append-only (chattr +a)";
        QTest::newRow("another user's, in a sticky folder")
            << 4242u << 4343u << 0
            << "it belongs to another user, and its folder lets only a file's owner replace it (sticky bit)";
        QTest::newRow("the user's own, in a sticky folder") << 4343u << 4343u << 0 << QString();
        QTest::newRow("another user's, in a sticky folder, by root") << 4242u << 0u << 0 << QString();
    }
    void file_not_replaceable()
    {
        QFETCH(uint, owner);
        QFETCH(uint, runner);
        QFETCH(int, attribute);
        QFETCH(QString, why);
        const QString disk = path("disk");
        ScratchMount mount;
        if (const QString reason = mount.mount_image("mkfs.ext4", {"-q"}, "Debian's e2fsprogs", path("ext4.img"),
                                                     disk, 16 * MiB);
            !reason.isEmpty())
            QSKIP(qPrintable(reason));
        QVERIFY(::chmod(QFile::encodeName(scratch_->path()).constData(), 0755) == 0);
        const QString base = disk + "/library";
        QVERIFY(QDir().mkpath(base + "/shared"));
        QCOMPARE(::chmod(QFile::encodeName(base).constData(), 0777), 0);
        QCOMPARE(::chmod(QFile::encodeName(base + "/shared").constData(), 01777), 0);
        const QString file = base + "/shared/file.txt";
        write_file(file, "the user's own");
        QCOMPARE(::chown(QFile::encodeName(file).constData(), owner, owner), 0);
        write_file(base + "/KR_A.zip", raw_zip({stored("first.txt", "1"), stored("shared/file.txt", "new")}));
        if (attribute != 0)
            QVERIFY(set_attribute(file, attribute, true));
        const Tree before = snapshot(base);

        const QString result = runner == 0 ? install(base) : install_as(base, runner);
        if (attribute != 0)
            QVERIFY(set_attribute(file, attribute, false));
        if (why.isEmpty()) {
            QCOMPARE(result, QString());
            QCOMPARE(read_file(file), QByteArray("new"));
        } else {
            QCOMPARE(result, "The file \"" + file + "\" cannot be replaced: " + why);
            QCOMPARE(snapshot(base), before);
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
            << "KR_A.zip" << quint64{64 * 1024} << "the selected archives need 68.0 KiB, 16.0 KiB is free; free 52.0 KiB more on the drive that holds this folder, then install again" << Tree{};
        QTest::newRow("second archive, grown past the space left")
            << "KR_B.zip" << quint64{64 * 1024} << "the selected archives need 64.0 KiB, 16.0 KiB is free; free 48.0 KiB more on the drive that holds this folder, then install again"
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
