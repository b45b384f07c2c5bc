// Installing over an installed library: how existing files are replaced or left alone, and
// what the folders see. The system calls that tell are watched from here: every call of the
// engine to them comes through these definitions.
#include "install_sandbox.h"
#include "scratch_mount.h"
#include "install/engine/output/staged_file.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

namespace {

std::atomic<int> folders_made{0};
std::atomic<int> renames_over_a_file{0};
std::atomic<bool> exchange_refused{false};
std::atomic<bool> die_when_dropping_old_content{false};
std::atomic<bool> grow_file_when_compared{false};

bool exists_at(int folder, const char* name)
{
    struct stat info;
    return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

extern "C" int mkdir(const char* path, mode_t mode)
{
    using MkDir = int (*)(const char*, mode_t);
    static const auto real_mkdir = reinterpret_cast<MkDir>(dlsym(RTLD_NEXT, "mkdir"));
    ++folders_made;
    return real_mkdir(path, mode);
}

extern "C" int mkdirat(int folder, const char* path, mode_t mode)
{
    using MkDirAt = int (*)(int, const char*, mode_t);
    static const auto real_mkdirat = reinterpret_cast<MkDirAt>(dlsym(RTLD_NEXT, "mkdirat"));
    ++folders_made;
    return real_mkdirat(folder, path, mode);
}

// ext4 writes a file's data out at once when a rename replaces another file.
extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to)
{
    using RenameAt = int (*)(int, const char*, int, const char*);
    static const auto real_renameat = reinterpret_cast<RenameAt>(dlsym(RTLD_NEXT, "renameat"));
    if (exists_at(to_folder, to))
        ++renames_over_a_file;
    return real_renameat(from_folder, from, to_folder, to);
}

// While asked to, swapping two names is refused as FAT and network file systems refuse it.
extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned int flags)
{
    using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned int);
    static const auto real_renameat2 = reinterpret_cast<RenameAt2>(dlsym(RTLD_NEXT, "renameat2"));
    if (exchange_refused && (flags & RENAME_EXCHANGE)) {
        errno = EINVAL;
        return -1;
    }
    if (!(flags & RENAME_EXCHANGE) && exists_at(to_folder, to))
        ++renames_over_a_file;
    return real_renameat2(from_folder, from, to_folder, to, flags);
}

// While asked to, the process dies as it is about to unlink a staged temporary: a kill at the
// moment the old content, swapped out, lies under the temporary's name.
extern "C" int unlinkat(int folder, const char* name, int flags)
{
    using UnlinkAt = int (*)(int, const char*, int);
    static const auto real_unlinkat = reinterpret_cast<UnlinkAt>(dlsym(RTLD_NEXT, "unlinkat"));
    if (die_when_dropping_old_content && zipmerge::is_staged_temporary_name(name))
        raise(SIGKILL);
    return real_unlinkat(folder, name, flags);
}

// While asked to, the file about to be compared gains a byte first: another program appending
// to it between the engine's look at its size and its read of the content.
extern "C" ssize_t preadv2(int fd, const struct iovec* pieces, int count, off_t offset, int flags)
{
    using PReadV2 = ssize_t (*)(int, const struct iovec*, int, off_t, int);
    static const auto real_preadv2 = reinterpret_cast<PReadV2>(dlsym(RTLD_NEXT, "preadv2"));
    if (grow_file_when_compared.exchange(false)) {
        const std::string same_file = "/proc/self/fd/" + std::to_string(fd);
        const int appender = open(same_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (appender >= 0) {
            [[maybe_unused]] const ssize_t written = write(appender, "!", 1);
            close(appender);
        }
    }
    return real_preadv2(fd, pieces, count, offset, flags);
}

namespace {

QByteArray text(const QByteArray& line, int repeats)
{
    return line.repeated(repeats);
}

struct FileIdentity {
    ino_t inode;
    time_t modified;
};

FileIdentity identity(const QString& path)
{
    struct stat info {};
    lstat(QFile::encodeName(path).constData(), &info);
    return {info.st_ino, info.st_mtime};
}

// Puts a file's content on the disk and drops its pages from memory, as after a restart.
void evict_from_memory(const QString& path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(fsync(fd), 0);
    QCOMPARE(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    close(fd);
}

// Whether any page of the file is in memory, asked without reading it.
bool in_memory(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    void* mapped = mmap(nullptr, static_cast<std::size_t>(file.size()), PROT_READ, MAP_SHARED, file.handle(), 0);
    if (mapped == MAP_FAILED)
        return false;
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(static_cast<std::size_t>((file.size() + page - 1) / page));
    const bool cached = mincore(mapped, static_cast<std::size_t>(file.size()), resident.data()) == 0
                        && std::any_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
    munmap(mapped, static_cast<std::size_t>(file.size()));
    return cached;
}

}  // namespace

class TestReplacingFiles : public QObject {
    Q_OBJECT

    std::optional<InstallSandbox> sandbox_;

private slots:
    void init()
    {
        sandbox_.emplace();
        folders_made = 0;
        renames_over_a_file = 0;
    }

    // A file that holds the entry's content already keeps its inode and its time of change;
    // anything else there is replaced. Small entries (read whole) and a streamed one.
    void file_already_right_left_alone_data()
    {
        QTest::addColumn<QByteArray>("there");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("left_alone");
        const QByteArray content = text("the library's own words\n", 200);
        QTest::newRow("the same content") << content << content << "file" << true;
        QTest::newRow("one byte differs") << QByteArray(content).replace(100, 1, "X") << content << "file" << false;
        QTest::newRow("one byte more") << content + "!" << content << "file" << false;
        QTest::newRow("empty entry over an empty file") << QByteArray() << QByteArray() << "file" << true;
        QTest::newRow("the same content, not in memory") << content << content << "evicted" << false;
        // tmpfs refuses reads that must not wait (RWF_NOWAIT); its files are in memory anyway.
        QTest::newRow("the same content, on tmpfs") << content << content << "tmpfs" << true;
        QTest::newRow("one byte differs, on tmpfs") << QByteArray(content).replace(100, 1, "X") << content << "tmpfs"
                                                    << false;
        QTest::newRow("one byte more, on tmpfs") << content + "!" << content << "tmpfs" << false;
        QTest::newRow("a link to a file of the same content") << content << content << "link" << false;
    }
    void file_already_right_left_alone()
    {
        QFETCH(QByteArray, there);
        QFETCH(QByteArray, entry);
        QFETCH(QString, how);
        QFETCH(bool, left_alone);
        ScratchMount mount;
        if (how == "tmpfs") {
            if (const QString why = mount.mount_tmpfs(sandbox_->base(), 16 << 20); !why.isEmpty())
                QSKIP(qPrintable(why));
        }
        const QString target = sandbox_->path("maps/a.txt");
        QDir().mkpath(sandbox_->path("maps"));
        if (how == "link") {
            write_file(sandbox_->scratch() + "/elsewhere.txt", there);
            QVERIFY(QFile::link(sandbox_->scratch() + "/elsewhere.txt", target));
        } else {
            write_file(target, there);
        }
        const utimbuf long_ago{1'000'000'000, 1'000'000'000};
        QCOMPARE(utime(QFile::encodeName(target).constData(), &long_ago), 0);
        if (how == "evicted") {
            evict_from_memory(target);
            if (in_memory(target))
                QSKIP("this file system keeps files in memory (tmpfs)");
        }
        const FileIdentity before = identity(target);

        const auto names = sandbox_->put_archives({{"KR_A.zip", {stored("maps/a.txt", entry)}}});
        QCOMPARE(sandbox_->install(names), QString());

        QCOMPARE(sandbox_->installed(), (Tree{{"maps/", {}}, {"maps/a.txt", entry}}));
        const FileIdentity after = identity(target);
        QCOMPARE(after.inode == before.inode && after.modified == before.modified, left_alone);
    }

    // A file that grows while it is compared holds more than the entry: it is replaced, not
    // taken as already right because its first bytes match.
    void file_growing_while_compared_replaced()
    {
        const QByteArray content = text("the library's own words\n", 200);
        write_file(sandbox_->path("a.txt"), content);
        const auto names = sandbox_->put_archives({{"KR_A.zip", {stored("a.txt", content)}}});
        grow_file_when_compared = true;
        const QString error = sandbox_->install(names);
        const bool grew = !grow_file_when_compared.exchange(false);
        QCOMPARE(error, QString());
        QVERIFY2(grew, "the file was never compared");
        QCOMPARE(QFileInfo(sandbox_->path("a.txt")).size(), content.size());
        QCOMPARE(sandbox_->installed(), (Tree{{"a.txt", content}}));
    }

    // Replacing a file swaps the new one in rather than renaming it over the old, which on
    // ext4 would wait for the disk at each file; where swapping is refused, a rename does.
    void replacement_swapped_in_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("size");
        QTest::newRow("small file") << false << 5'000;
        QTest::newRow("streamed file") << false << 600'000;
        QTest::newRow("small file, swapping refused") << true << 5'000;
        QTest::newRow("streamed file, swapping refused") << true << 600'000;
    }
    void replacement_swapped_in()
    {
        QFETCH(bool, refused);
        QFETCH(int, size);
        write_file(sandbox_->path("a.bin"), "the old version");
        const QByteArray content = text("new ", size / 4);
        const auto names = sandbox_->put_archives({{"KR_A.zip", {stored("a.bin", content)}}});
        exchange_refused = refused;
        const QString error = sandbox_->install(names);
        exchange_refused = false;
        QCOMPARE(error, QString());
        QCOMPARE(sandbox_->installed(), (Tree{{"a.bin", content}}));
        QCOMPARE(renames_over_a_file.load(), refused ? 1 : 0);
    }

    // A folder where the entry's file should go stays a folder, swapped nowhere. (A folder
    // there before the run is refused by the counting pass; this one appears after it.)
    void folder_in_the_way_stays()
    {
        const auto names = sandbox_->put_archives({{"KR_A.zip", {stored("a.bin", "content")}}});
        zipmerge::InstallObserver observer;
        observer.counted = [this](std::uint64_t) { QDir().mkpath(sandbox_->path("a.bin/inner")); };
        const QString error = sandbox_->install(names, observer);
        QVERIFY2(error.startsWith("KR_A.zip: a.bin: Cannot write file ") && error.endsWith("Is a directory"),
                 qPrintable(error));
        QCOMPARE(sandbox_->installed(), (Tree{{"a.bin/", {}}, {"a.bin/inner/", {}}}));
    }

    // Killed right after the swap, the new file has its name and the old content lies under a
    // temporary name, which the next run removes.
    void killed_between_swap_and_unlink()
    {
        QDir().mkpath(sandbox_->path("maps"));
        write_file(sandbox_->path("maps/a.txt"), "the old version");
        const QByteArray content = text("the new version\n", 100);
        const auto names = sandbox_->put_archives({{"KR_A.zip", {stored("maps/a.txt", content)}}});
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            die_when_dropping_old_content = true;
            sandbox_->install(names);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        QVERIFY(WIFSIGNALED(status));

        Tree after = sandbox_->installed();
        QCOMPARE(after.take("maps/"), QByteArray());
        QCOMPARE(after.take("maps/a.txt"), content);
        QCOMPARE(after.size(), 1);
        const QString temporary = after.firstKey();
        QVERIFY2(zipmerge::is_staged_temporary_name(temporary.mid(5).toStdString()), qPrintable(temporary));
        QCOMPARE(after.value(temporary), QByteArray("the old version"));

        const auto again = sandbox_->put_archives({{"KR_A.zip", {stored("maps/b.txt", "b")}}});
        QCOMPARE(sandbox_->install(again), QString());
        QCOMPARE(sandbox_->installed(), (Tree{{"maps/", {}}, {"maps/a.txt", content}, {"maps/b.txt", "b"}}));
    }

    // An update makes no folder: those it writes into are there already, folder entries too.
    void update_makes_no_folder()
    {
        const auto names = sandbox_->put_archives({{"KR_A.zip",
                                                    {stored("maps/"), stored("maps/north/"), stored("maps/north/a.txt", "a"),
                                                     stored("maps/south/b.txt", "b"), stored("docs/deep/down/c.txt", "c"),
                                                     stored("top.txt", "t")}}});
        QCOMPARE(sandbox_->install(names), QString());
        QVERIFY(folders_made > 0);
        const Tree installed = sandbox_->installed();

        folders_made = 0;
        QCOMPARE(sandbox_->install(names), QString());
        QCOMPARE(folders_made.load(), 0);
        QCOMPARE(sandbox_->installed(), installed);
    }
};

QTEST_GUILESS_MAIN(TestReplacingFiles)
#include "test_replacing_files.moc"
