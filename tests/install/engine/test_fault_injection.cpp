// Faults from outside the archive's content: writes that fail part-way, a run killed in the
// middle of an entry, archives that change between the passes, and awkward entry names.
// For each, the outcome, and that nothing escaped the folder or was lost.
#include "compressed_streams.h"
#include "deflate_writer.h"
#include "install_sandbox.h"
#include "install/engine/output/staged_file.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<bool> failing_closes{false};
std::atomic<bool> fat_names{false};

}  // namespace

// While asked to, close() of a regular file open for writing fails with EIO, as a network
// file system reports a failed write-back; the descriptor is closed all the same. Every
// close of this program comes here, the engine's included.
extern "C" int close(int fd)
{
    using Close = int (*)(int);
    static const auto real_close = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    bool fail = false;
    if (failing_closes) {
        const int flags = fcntl(fd, F_GETFL);
        struct stat info;
        fail = flags >= 0 && (flags & O_ACCMODE) == O_WRONLY && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    }
    const int result = real_close(fd);
    if (!fail)
        return result;
    errno = EIO;
    return -1;
}

// While asked to, folders behave as FAT and exFAT do: no unnamed files (O_TMPFILE), and a
// name holding a backslash refused with EINVAL.
extern "C" int openat(int folder, const char* path, int flags, ...)
{
    using OpenAt = int (*)(int, const char*, int, ...);
    static const auto real_openat = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, "openat"));
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (fat_names && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (fat_names && (flags & O_CREAT) && std::strchr(path, '\\')) {
        errno = EINVAL;
        return -1;
    }
    return real_openat(folder, path, flags, mode);
}

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags)
{
    using LinkAt = int (*)(int, const char*, int, const char*, int);
    static const auto real_linkat = reinterpret_cast<LinkAt>(dlsym(RTLD_NEXT, "linkat"));
    if (fat_names && std::strchr(to, '\\')) {
        errno = EINVAL;
        return -1;
    }
    return real_linkat(from_folder, from, to_folder, to, flags);
}

namespace {

std::atomic<bool> xz_decoder_without_memory{false};

}  // namespace

// While asked to, liblzma finds no memory to start an XZ decoder with, as on a machine
// out of memory.
extern "C" lzma_ret lzma_stream_decoder(lzma_stream* stream, std::uint64_t memory_limit, std::uint32_t flags) noexcept
{
    using Start = lzma_ret (*)(lzma_stream*, std::uint64_t, std::uint32_t);
    static const auto real_start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "lzma_stream_decoder"));
    return xz_decoder_without_memory ? LZMA_MEM_ERROR : real_start(stream, memory_limit, flags);
}

namespace {

std::atomic<bool> counting_reads{false};
std::atomic<std::uint64_t> bytes_read{0};

}  // namespace

// While asked to, counts the bytes the process reads by position: how much of an archive the
// engine has read.
extern "C" ssize_t pread(int fd, void* buffer, size_t length, off_t offset)
{
    using PRead = ssize_t (*)(int, void*, size_t, off_t);
    static const auto real_pread = reinterpret_cast<PRead>(dlsym(RTLD_NEXT, "pread"));
    const ssize_t count = real_pread(fd, buffer, length, offset);
    if (counting_reads && count > 0)
        bytes_read += static_cast<std::uint64_t>(count);
    return count;
}

namespace {

// Deflate data of `empty_blocks` empty stored blocks, then `content` in stored blocks, the
// last one final: any amount of compressed data for little content.
QByteArray empty_blocks_then(std::uint64_t empty_blocks, const QByteArray& content)
{
    const QByteArray empty_block("\x00\x00\x00\xff\xff", 5);
    QByteArray data = empty_block.repeated(static_cast<qsizetype>(empty_blocks));
    for (qsizetype at = 0;;) {
        const auto length = static_cast<quint16>(std::min<qsizetype>(content.size() - at, 65535));
        const bool last = at + length == content.size();
        data += char(last ? 1 : 0);
        data += char(length & 0xff);
        data += char(length >> 8);
        data += char(~length & 0xff);
        data += char((~length >> 8) & 0xff);
        data += content.mid(at, length);
        at += length;
        if (last)
            return data;
    }
}

class FatNames {
public:
    FatNames() { fat_names = true; }
    ~FatNames() { fat_names = false; }
};

class FailingCloses {
public:
    FailingCloses() { failing_closes = true; }
    ~FailingCloses() { failing_closes = false; }
};

// Limits the size of any file this process writes, for the length of a scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // a write past it fails with EFBIG
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The files a write can fail on: read whole and written at once (small) or streamed in
// pieces through a staged file (large), each new or replacing the user's file.
void add_file_rows()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("file_existed");
    QTest::newRow("new small file") << 1000 << false;
    QTest::newRow("replacing with a small file") << 1000 << true;
    QTest::newRow("new large file") << 3'000'000 << false;
    QTest::newRow("replacing with a large file") << 3'000'000 << true;
}

}  // namespace

class TestFaultInjection : public QObject {
    Q_OBJECT

    std::optional<InstallSandbox> sandbox_;

private slots:
    void init() { sandbox_.emplace(); }

    // A close asked while an entry's compressed data is read reaches the run before all of it
    // is read, also where that data decodes to little (here 64 MiB of empty blocks or zstd
    // frames, or one skipped frame, before the content), whatever the method: the window
    // answers and the run stops at once.
    void stop_reaches_a_long_read_of_little_content_data()
    {
        QTest::addColumn<int>("content_size");
        QTest::addColumn<QByteArray>("padding");  // what decodes to nothing: empty blocks, a skipped frame
        QTest::newRow("content read whole") << 1 << QByteArray("deflate stored");
        QTest::newRow("content staged in pieces") << 300'000 << QByteArray("deflate stored");
        QTest::newRow("deflate, empty fixed Huffman blocks") << 1 << QByteArray("deflate fixed");
        QTest::newRow("deflate64, empty stored blocks") << 1 << QByteArray("deflate64 stored");
        QTest::newRow("deflate64, empty stored blocks, staged") << 300'000 << QByteArray("deflate64 stored");
        QTest::newRow("zstd, skippable frame") << 1 << QByteArray("zstd skippable");
        QTest::newRow("zstd, empty frames") << 1 << QByteArray("zstd empty");
    }
    void stop_reaches_a_long_read_of_little_content()
    {
        QFETCH(int, content_size);
        QFETCH(QByteArray, padding);
        const QByteArray content = patterned(content_size);
        constexpr std::uint64_t compressed_size = 64u << 20;
        QByteArray data;
        std::uint16_t method = 8;
        if (padding.endsWith("stored")) {
            data = empty_blocks_then(compressed_size / 5, content);
            method = padding.startsWith("deflate64") ? 9 : 8;
        } else if (padding == "deflate fixed") {
            // Each block 10 bits: not final, fixed codes (3 bits), then the end-of-block code (7 zero bits).
            const std::uint64_t blocks = compressed_size * 8 / 10;
            // Then an empty stored block, not final: its 3 header bits are zeros, then aligned.
            data = QByteArray(static_cast<qsizetype>((blocks * 10 + 3 + 7) / 8), '\0');
            for (std::uint64_t block = 0; block < blocks; ++block) {
                const std::uint64_t bit = block * 10 + 1;  // BTYPE's low bit: 01, fixed
                data[static_cast<qsizetype>(bit / 8)] = char(data[static_cast<qsizetype>(bit / 8)] | (1 << (bit % 8)));
            }
            data += QByteArray("\x00\x00\xff\xff", 4);
            data += empty_blocks_then(0, content);
        } else if (padding == "zstd skippable") {
            QByteArray frame("\x50\x2a\x4d\x18", 4);
            const auto length = static_cast<quint32>(compressed_size);
            for (int i = 0; i < 4; ++i)
                frame += char((length >> (8 * i)) & 0xff);
            data = frame + QByteArray(static_cast<qsizetype>(compressed_size), 'x') + zstd_of(content);
            method = 93;
        } else {
            const QByteArray empty = zstd_of({});
            data = empty.repeated(static_cast<qsizetype>(compressed_size / empty.size())) + zstd_of(content);
            method = 93;
        }
        const auto names = sandbox_->put_archives(
            {{"KR_A.zip", {stored("first.txt", "1"), compressed("slow.bin", method, data, content)}}});

        bool counted = false;
        zipmerge::InstallObserver observer;
        observer.counted = [&](std::uint64_t) {
            counted = true;
            bytes_read = 0;
            counting_reads = true;
        };
        // The close comes once the extracting pass has read 8 MiB.
        observer.stop_requested = [&] { return counted && bytes_read > (8u << 20); };
        const zipmerge::InstallEnd end = zipmerge::install_archives(sandbox_->base().toStdString(), names, observer);
        counting_reads = false;
        QVERIFY2(bytes_read < compressed_size / 2,
                 qPrintable(QString("%1 bytes read before the stop took effect").arg(bytes_read.load())));
        QCOMPARE(end, zipmerge::InstallEnd::stopped);
        QCOMPARE(sandbox_->installed(), (Tree{{"first.txt", "1"}}));
    }

    void write_failing_part_way_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("file_existed");
        // Read whole, then written (up to one piece, 256 KiB); streamed in pieces (larger).
        QTest::newRow("whole entry, new file") << 8 << 200'000 << false;
        QTest::newRow("whole entry, replacing a file") << 8 << 200'000 << true;
        QTest::newRow("streamed entry, new file") << 0 << 3'000'000 << false;
        QTest::newRow("streamed entry, replacing a file") << 0 << 3'000'000 << true;
        QTest::newRow("streamed deflated entry, replacing a file") << 8 << 3'000'000 << true;
    }
    void write_failing_part_way()
    {
        QFETCH(int, method);
        QFETCH(int, size);
        QFETCH(bool, file_existed);
        if (file_existed)
            write_file(sandbox_->path("data.bin"), "the user's own");
        write_zip(sandbox_->path("KR_A.zip"), {{"data.bin", patterned(size), method}});
        const Tree before = sandbox_->installed();

        QString error;
        {
            const FileSizeLimit limit(100'000);
            error = sandbox_->install({"KR_A.zip"});
        }
        QVERIFY2(error.startsWith("KR_A.zip: data.bin: Cannot "), qPrintable(error));
        QVERIFY2(error.contains("File too large"), qPrintable(error));
        QCOMPARE(sandbox_->installed(), before);
    }

    // Killed at any moment, a run leaves the old file or the whole new one, nothing between.
    void killed_in_the_middle_of_a_large_entry()
    {
        const QByteArray content(70 * 1024 * 1024, 'k');  // streamed: over the in-memory limit
        write_zip(sandbox_->path("KR_A.zip"), {{"big.bin", content, 8}});
        const QByteArray original = "the user's own";
        for (int delay_ms : {5, 40, 120, 250, 400}) {
            write_file(sandbox_->path("big.bin"), original);
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                sandbox_->install({"KR_A.zip"});
                _exit(0);
            }
            QTest::qSleep(delay_ms);
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);

            const Tree after = sandbox_->installed();
            QCOMPARE(after.keys(), QStringList{"big.bin"});
            const QByteArray& left = after["big.bin"];
            QVERIFY2(left == original || left == content, qPrintable(QString::number(left.size())));
        }
    }

    // A close that fails, as write-back on a network file system can: an error naming
    // archive and entry, the old file kept, nothing new left under any name.
    void close_failing_data() { add_file_rows(); }
    void close_failing()
    {
        QFETCH(int, size);
        QFETCH(bool, file_existed);
        if (file_existed)
            write_file(sandbox_->path("data.bin"), "the user's own");
        write_zip(sandbox_->path("KR_A.zip"), {{"data.bin", patterned(size), 8}});
        const Tree before = sandbox_->installed();

        QString error;
        {
            const FailingCloses failing;
            error = sandbox_->install({"KR_A.zip"});
        }
        QVERIFY2(error.startsWith("KR_A.zip: data.bin: Cannot write file "), qPrintable(error));
        QVERIFY2(error.endsWith("Input/output error"), qPrintable(error));
        QCOMPARE(sandbox_->installed(), before);
    }

    // A killed run may leave hidden temporary files; the next run removes them, but only in
    // folders it writes into, and only names of exactly the patterns no entry may take (a
    // backslash in an entry name separates folders; the other form is refused in archives).
    void stale_temporaries_removed_where_the_run_writes()
    {
        QDir base(sandbox_->base());
        base.mkpath("maps");
        base.mkpath("other");
        base.mkpath("maps/.kr-install\\77.part");
        const Tree kept{{"maps/", {}},
                        {"maps/.kr-install\\12a.part", "not digits"},
                        {"maps/.kr-install\\.part", "no digits"},
                        {"maps/kr-install\\1.part", "not hidden"},
                        {"maps/.kr-install\\2.part.bak", "another ending"},
                        {"maps/.kr-install-3a.part", "not digits"},
                        {"maps/.kr-install\\77.part/", {}},
                        {"other/", {}},
                        {"other/.kr-install\\5.part", "a folder the run writes nothing into"}};
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (!it.key().endsWith('/'))
                write_file(sandbox_->path(it.key()), it.value());
        write_file(sandbox_->path("maps/.kr-install\\123.part"), "left by a killed run");
        write_file(sandbox_->path(".kr-install\\9.part"), "left by a killed run");
        write_file(sandbox_->path("maps/.kr-install-3.part"), "left by a killed run where names can't hold a backslash");
        QVERIFY(QFile::link(sandbox_->path("maps/kr-install\\1.part"), sandbox_->path("maps/.kr-install\\8.part")));

        const auto names = sandbox_->put_archives({{"KR_A.zip", {stored("maps/a.txt", "a"), stored("top.txt", "t")}}});
        QCOMPARE(sandbox_->install(names), QString());
        Tree expected = kept;
        expected.insert("maps/a.txt", "a");
        expected.insert("top.txt", "t");
        expected.insert("maps/.kr-install\\8.part", "link to " + sandbox_->path("maps/kr-install\\1.part").toUtf8());
        QCOMPARE(sandbox_->installed(), expected);
    }

    // A file that an archive installs under a name like the temporaries' stays over later
    // runs that write into its folder: a backslash in an entry name separates folders.
    void installed_files_named_like_temporaries_kept()
    {
        const Tree first{{"docs/", {}}, {"docs/.kr-install/", {}}, {"docs/.kr-install/7.part", "another"}};
        auto names = sandbox_->put_archives({{"KR_A.zip", {stored("docs/.kr-install\\7.part", "another")}}});
        QCOMPARE(sandbox_->install(names), QString());
        QCOMPARE(sandbox_->installed(), first);

        names = sandbox_->put_archives(
            {{"KR_B.zip", {stored("docs/b.txt", "b"), stored("docs/.kr-install/b.txt", "b")}}});
        QCOMPARE(sandbox_->install(names), QString());
        Tree expected = first;
        expected.insert("docs/b.txt", "b");
        expected.insert("docs/.kr-install/b.txt", "b");
        QCOMPARE(sandbox_->installed(), expected);
    }

    // Where names can't hold a backslash, staged files take the other temporary name and
    // still install; one of that name that a killed run left there is removed.
    void staged_files_where_names_cannot_hold_a_backslash_data() { add_file_rows(); }
    void staged_files_where_names_cannot_hold_a_backslash()
    {
        QFETCH(int, size);
        QFETCH(bool, file_existed);
        if (file_existed)
            write_file(sandbox_->path("data.bin"), "the user's own");
        write_file(sandbox_->path(".kr-install-4.part"), "left by a killed run");
        const QByteArray content = patterned(size);
        write_zip(sandbox_->path("KR_A.zip"), {{"data.bin", content, 8}});

        QString error;
        {
            const FatNames fat;
            error = sandbox_->install({"KR_A.zip"});
        }
        QCOMPARE(error, QString());
        QCOMPARE(sandbox_->installed(), (Tree{{"data.bin", content}}));
    }

    // Killed at random moments while writing many new files of a megabyte: no file is left
    // short under its own name (files over one piece are staged, so only whole ones get
    // names), and the next run completes the install and removes any temporary file.
    void killed_while_writing_many_new_files()
    {
        constexpr int files = 400;
        constexpr std::uint64_t size = 1'000'000;
        std::vector<RawEntry> entries;
        for (int i = 0; i < files; ++i) {
            const QByteArray unit = "file " + QByteArray::number(i) + " of the library\n";
            QByteArray content = unit.repeated(static_cast<qsizetype>(size / unit.size() + 1)).left(size);
            const QByteArray name = "f/" + QByteArray::number(i) + ".bin";
            entries.push_back(compressed(name, 8, deflated_repetition(unit, size), content));
        }
        const auto names = sandbox_->put_archives({{"KR_A.zip", entries}});
        QRandomGenerator random(2026);
        for (int kill = 0; kill < 20; ++kill) {
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                sandbox_->install(names);
                _exit(0);
            }
            QTest::qSleep(static_cast<int>(random.bounded(5, 400)));
            ::kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            const QDir folder(sandbox_->path("f"));
            for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden))
                QVERIFY2(file.size() == static_cast<qint64>(size)
                             || zipmerge::is_staged_temporary_name(file.fileName().toStdString()),
                         qPrintable(QString("%1: %2 bytes after kill %3").arg(file.fileName()).arg(file.size()).arg(kill)));
        }
        QCOMPARE(sandbox_->install(names), QString());
        const QDir folder(sandbox_->path("f"));
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).size(), files);
        for (int i = 0; i < files; i += 37)
            QCOMPARE(crc32_of(read_file(folder.filePath(QString::number(i) + ".bin"))), entries[i].crc);
    }

    // Killed at random moments while installing a newer version over an installed library:
    // every file it had is the old one whole or the new one whole, and nothing else holds a
    // name but a staged temporary or a new small file cut short (see below); the next run
    // completes the update and removes the temporaries.
    void killed_during_an_update()
    {
        Tree old_tree;
        Tree new_tree;
        std::vector<RawEntry> entries;
        for (int i = 0; i < 600; ++i) {
            // Small files read whole, and every 50th one over a piece, streamed.
            const qsizetype size = i % 50 == 0 ? 300'000 + i : 1'000 + 7 * i;
            const QString name = QString("lib/d%1/f%2.txt").arg(i % 7).arg(i);
            const QByteArray old_unit = "old " + QByteArray::number(i) + '\n';
            const QByteArray new_unit = "new " + QByteArray::number(i) + '\n';
            if (i % 10 != 9)  // the others are new files
                old_tree.insert(name, old_unit.repeated(size / old_unit.size()));
            // Some files stay the same, some change their length, the rest their content.
            const QByteArray& unit = i % 4 == 0 ? old_unit : new_unit;
            const QByteArray content = unit.repeated(size / unit.size() + (i % 4 == 1 ? 3 : 0));
            new_tree.insert(name, content);
            entries.push_back(compressed(name.toUtf8(), 8, deflated_repetition(unit, content.size()), content));
        }
        const auto names = sandbox_->put_archives({{"KR_A.zip", entries}});
        const auto put_old_tree = [&] {
            QDir(sandbox_->path("lib")).removeRecursively();
            for (auto it = old_tree.begin(); it != old_tree.end(); ++it) {
                QDir().mkpath(QFileInfo(sandbox_->path(it.key())).path());
                write_file(sandbox_->path(it.key()), it.value());
            }
        };
        put_old_tree();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(sandbox_->install(names), QString());
        const int whole_run_ms = static_cast<int>(clock.elapsed()) + 1;

        QRandomGenerator random(2027);
        for (int kill = 0; kill < 25; ++kill) {
            put_old_tree();
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                sandbox_->install(names);
                _exit(0);
            }
            QTest::qSleep(static_cast<int>(random.bounded(whole_run_ms)));
            ::kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            const Tree after = sandbox_->installed();
            for (auto it = after.begin(); it != after.end(); ++it) {
                const QString& path = it.key();
                if (path.endsWith('/'))
                    continue;
                const QString name = QFileInfo(path).fileName();
                // A new file of one piece is created and then written: a kill between the
                // two can leave it short (no file the folder had is touched that way).
                const bool new_and_short = !old_tree.contains(path) && new_tree.contains(path)
                                           && new_tree[path].size() <= 256 * 1024
                                           && new_tree[path].startsWith(it.value());
                const bool known = (old_tree.contains(path) && old_tree[path] == it.value())
                                   || (new_tree.contains(path) && new_tree[path] == it.value()) || new_and_short
                                   || zipmerge::is_staged_temporary_name(name.toStdString());
                QVERIFY2(known, qPrintable(QString("%1: %2 bytes after kill %3").arg(path).arg(it.value().size()).arg(kill)));
            }
            for (auto it = old_tree.begin(); it != old_tree.end(); ++it)
                QVERIFY2(after.contains(it.key()), qPrintable(it.key() + " lost after kill " + QString::number(kill)));
        }
        QCOMPARE(sandbox_->install(names), QString());
        Tree expected = new_tree;
        for (int d = 0; d < 7; ++d)
            expected.insert(QString("lib/d%1/").arg(d), {});
        expected.insert("lib/", {});
        QCOMPARE(sandbox_->installed(), expected);
    }

    void archive_changing_between_the_passes_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("removed") << "remove" << "KR_A.zip: This archive isn't in the folder";
        QTest::newRow("no longer a zip") << "text" << "KR_A.zip: Not a zip archive";
        QTest::newRow("other entries") << "grow" << "";
    }
    void archive_changing_between_the_passes()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        const auto names = sandbox_->put_archives({{"KR_A.zip", {stored("a.txt", "a")}}});
        zipmerge::InstallObserver observer;
        observer.counted = [&](std::uint64_t total_files) {
            QCOMPARE(total_files, std::uint64_t{1});
            if (change == "remove")
                QFile::remove(sandbox_->path("KR_A.zip"));
            else if (change == "text")
                write_file(sandbox_->path("KR_A.zip"), "plain text now");
            else
                sandbox_->put_archives({{"KR_A.zip", {stored("a.txt", "new"), stored("b.txt", "b")}}});
        };
        QCOMPARE(sandbox_->install(names, observer), error);
        if (error.isEmpty())  // what is there when it is read is installed
            QCOMPARE(sandbox_->installed(), (Tree{{"a.txt", "new"}, {"b.txt", "b"}}));
        else
            QCOMPARE(sandbox_->installed(), Tree{});
    }

    void awkward_names_data()
    {
        QTest::addColumn<ArchiveSet>("archives");
        QTest::addColumn<Tree>("expected");

        std::vector<RawEntry> same_name;
        for (int i = 0; i < 500; ++i)
            same_name.push_back(stored("same.txt", QByteArray::number(i)));
        QTest::newRow("500 entries of one name: the last wins")
            << ArchiveSet{{"KR_A.zip", same_name}} << Tree{{"same.txt", "499"}};

        QTest::newRow("names differing only in case are two files here")
            << ArchiveSet{{"KR_A.zip", {stored("Readme.txt", "1"), stored("README.txt", "2")}}}
            << Tree{{"Readme.txt", "1"}, {"README.txt", "2"}};

        QTest::newRow("control characters are ordinary name bytes")
            << ArchiveSet{{"KR_A.zip", {stored("tab\there.txt", "t")}}} << Tree{{"tab\there.txt", "t"}};
    }
    void awkward_names()
    {
        QFETCH(ArchiveSet, archives);
        QFETCH(Tree, expected);
        QCOMPARE(sandbox_->install(sandbox_->put_archives(archives)), QString());
        QCOMPARE(sandbox_->installed(), expected);
    }

    // libzip refuses the whole archive when it opens it, so nothing of it is written.
    void invalid_utf8_under_the_utf8_flag_fails_before_any_write()
    {
        RawEntry invalid_utf8 = stored("bad\xff\xfe.txt", "bytes");
        invalid_utf8.flags = 0x800;
        const auto names = sandbox_->put_archives({{"KR_A.zip", {stored("good.txt", "g"), invalid_utf8}}});
        QCOMPARE(sandbox_->install(names), QString("KR_A.zip: Zip archive inconsistent"));
        QCOMPARE(sandbox_->installed(), Tree{});
    }

    // A name with a NUL byte can't be a file name; it must not be cut or changed silently.
    void name_with_a_nul_byte_is_refused()
    {
        const auto names = sandbox_->put_archives(
            {{"KR_A.zip", {stored("first.txt", "1"), stored(QByteArray("evil\0.txt", 9), "x")}}});
        const Tree outside_before = snapshot(sandbox_->scratch());
        const QString error = sandbox_->install(names);
        QVERIFY2(error.startsWith("KR_A.zip: ") && error.contains("NUL"), qPrintable(error));
        Tree outside_after = snapshot(sandbox_->scratch());
        outside_after.remove("library/first.txt");
        QCOMPARE(outside_after, outside_before);
    }

    // A decoder that finds no memory says so in words, and the user's file stays.
    void decoder_without_memory()
    {
        const QByteArray content = QByteArray("the archive's text\n").repeated(1000);
        QByteArray xz(static_cast<qsizetype>(lzma_stream_buffer_bound(content.size())), Qt::Uninitialized);
        std::size_t size = 0;
        QCOMPARE(lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr,
                                         reinterpret_cast<const std::uint8_t*>(content.constData()), content.size(),
                                         reinterpret_cast<std::uint8_t*>(xz.data()), &size, xz.size()),
                 LZMA_OK);
        xz.resize(static_cast<qsizetype>(size));
        write_file(sandbox_->path("a.txt"), "the user's own");
        const auto names = sandbox_->put_archives({{"KR_A.zip", {compressed("a.txt", 95, xz, content)}}});
        const Tree before = sandbox_->installed();

        xz_decoder_without_memory = true;
        const QString error = sandbox_->install(names);
        xz_decoder_without_memory = false;
        QCOMPARE(error, "KR_A.zip: a.txt: there is not enough memory to unpack it");
        QCOMPARE(sandbox_->installed(), before);
        QCOMPARE(sandbox_->install(names), QString());
    }
};

QTEST_GUILESS_MAIN(TestFaultInjection)
#include "test_fault_injection.moc"
