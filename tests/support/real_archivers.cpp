/*
 * Makes sample folder trees and packs them through a table of archivers, each started as a child
 * process, except for the Zstandard row, which is built in-process with libzstd. A caller writes a
 * tree below some parent folder, then calls a row's maker with that parent and an archive path.
 * The command-line makers all end in run_program, which runs them inside the parent so that the
 * relative argument "content" becomes the prefix of the stored names. Errors travel as text, and
 * an empty string means success. The Deflate64 extractor joins these steps and then uses libzip to
 * lift out the compressed streams.
 */
#include "real_archivers.h"

#include "zip_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <zip.h>
#include <zstd.h>

namespace {

// The same size and seed give the same bytes on every run, so a failing case can be repeated. The
// state wraps modulo 2^32 and its top byte is kept, because the low bits of such a generator
// repeat after short periods. Seed 7 becomes 3429651764 in the first step, whose top byte is 204.
QByteArray patterned_bytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 24);
    }
    return bytes;
}

QByteArray text_lines(int count)
{
    QByteArray text;
    for (int line = 0; line < count; ++line)
        text += "line " + QByteArray::number(line) + " of the Tolvarn library, river stone ledger harbour\n";
    return text;
}

// The "a" command updates an archive that already exists, so `archive` should name a new file or
// old entries stay in it.
QString seven_zip(const QString& method, const QString& parent, const QString& archive)
{
    return run_program("7zz", {"a", "-tzip", "-mm=" + method, "-bd", "-bb0", archive, "content"}, parent);
}

QString info_zip(const QStringList& options, const QString& parent, const QString& archive)
{
    return run_program("zip", QStringList{"-q", "-r"} + options + QStringList{archive, "content"}, parent);
}

// Without "--format zip", bsdtar's create mode would write a tar archive.
QString bsdtar(const QStringList& options, const QString& parent, const QString& archive)
{
    return run_program("bsdtar", QStringList{"--format", "zip"} + options + QStringList{"-cf", archive, "content"},
                       parent);
}

// Python's zipfile, the system's own; `separator` is what the names use between folders
// (older Windows tools such as .NET Framework's ZipFile write '\').
QString python_zipfile(const QString& method, const QString& parent, const QString& archive,
                       const QString& separator = "/")
{
    // Sorting `folders` in place also fixes the order in which os.walk descends, so entry order
    // doesn't depend on the file system. Only files are written, so an empty folder leaves no
    // entry. With "-c", Python puts the first argument after the script in sys.argv[1].
    const QString script = QStringLiteral(R"(
import os, sys, zipfile
archive, method, separator = sys.argv[1], getattr(zipfile, sys.argv[2]), sys.argv[3]
with zipfile.ZipFile(archive, "w", method) as zf:
    for folder, folders, files in os.walk("content"):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            info = zipfile.ZipInfo(path.replace("/", separator))
            if separator == "\\":
                info.create_system = 0  # made on Windows
            with open(path, "rb") as f:
                zf.writestr(info, f.read(), method)
)");
    return run_program("/usr/bin/python3", {"-c", script, archive, method, separator}, parent);
}

// No archiver on Debian 12 writes Zstandard into ZIP (7-Zip's ZIP writer refuses it), so
// each file is compressed with libzstd and put into the archive byte by byte, as WinZip does.
QString zstandard_frames(const QString& parent, const QString& archive)
{
    std::vector<RawEntry> entries;
    QDirIterator files(parent + "/content", QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QByteArray content = read_file(path);
        // ZSTD_compressBound is the worst case for this input size, so the output always fits; the
        // buffer is cut to the real length afterwards.
        QByteArray zstd_data(static_cast<qsizetype>(ZSTD_compressBound(content.size())), Qt::Uninitialized);
        const std::size_t size = ZSTD_compress(zstd_data.data(), zstd_data.size(), content.constData(),
                                               content.size(), 3);
        // The one return value carries either a length or an error code, so it must be tested
        // before it is used as a size.
        if (ZSTD_isError(size))
            return ZSTD_getErrorName(size);
        zstd_data.resize(static_cast<qsizetype>(size));
        entries.push_back(compressed(QDir(parent).relativeFilePath(path).toUtf8(), 93, zstd_data, content));
    }
    write_file(archive, raw_zip(entries));
    return {};
}

}  // namespace

const QList<RealArchiver>& real_archivers()
{
    using namespace std::placeholders;
    // Built on the first call and shared from then on; no program runs until a row's `make` is
    // called. Each bind fixes the leading arguments and leaves _1 for the parent and _2 for the
    // archive. A bind can't use python_zipfile's default separator, so those rows pass "/"
    // themselves.
    static const QList<RealArchiver> archivers{
        {"Info-ZIP zip", "stored", std::bind(info_zip, QStringList{"-0"}, _1, _2)},
        {"Info-ZIP zip", "Deflate", std::bind(info_zip, QStringList{}, _1, _2)},
        {"Info-ZIP zip", "BZip2", std::bind(info_zip, QStringList{"-Z", "bzip2"}, _1, _2)},
        {"7-Zip", "stored", std::bind(seven_zip, "Copy", _1, _2)},
        {"7-Zip", "Deflate", std::bind(seven_zip, "Deflate", _1, _2)},
        {"7-Zip", "Deflate64", std::bind(seven_zip, "Deflate64", _1, _2)},
        {"7-Zip", "BZip2", std::bind(seven_zip, "BZip2", _1, _2)},
        {"7-Zip", "LZMA", std::bind(seven_zip, "LZMA", _1, _2)},
        {"7-Zip", "XZ", std::bind(seven_zip, "XZ", _1, _2)},
        {"bsdtar", "stored", std::bind(bsdtar, QStringList{"--options", "zip:compression=store"}, _1, _2)},
        {"bsdtar", "Deflate", std::bind(bsdtar, QStringList{}, _1, _2)},
        {"Python zipfile", "stored", std::bind(python_zipfile, "ZIP_STORED", _1, _2, "/")},
        {"Python zipfile", "Deflate", std::bind(python_zipfile, "ZIP_DEFLATED", _1, _2, "/")},
        {"Python zipfile", "BZip2", std::bind(python_zipfile, "ZIP_BZIP2", _1, _2, "/")},
        {"Python zipfile", "LZMA", std::bind(python_zipfile, "ZIP_LZMA", _1, _2, "/")},
        {"Python zipfile, Windows separators", "Deflate", std::bind(python_zipfile, "ZIP_DEFLATED", _1, _2, "\\")},
        {"libzstd frames", "Zstandard", zstandard_frames},
    };
    return archivers;
}

QMap<QString, QByteArray> varied_tree()
{
    // Each block has hardly any repeats inside it, so the useful matches lie one whole block back:
    // 49,152 bytes is past Deflate's 32,768 but within Deflate64's 65,536, 65,536 is exactly at
    // that limit, and 71,680 is past both.
    const QByteArray block_48k = patterned_bytes(48 * 1024, 7);
    const QByteArray block_64k = patterned_bytes(64 * 1024, 11);
    const QByteArray block_70k = patterned_bytes(70 * 1024, 13);
    return {
        {"content/readme.txt", "The Tolvarn library.\n"},
        {"content/maps/empty.txt", {}},
        {"content/maps/north.txt", text_lines(2000)},
        {"content/maps/south.txt", text_lines(20)},
        {"content/data/random.bin", patterned_bytes(300'000, 3)},
        {"content/data/zeros.bin", QByteArray(2'000'000, '\0')},
        {"content/data/repeats-48k.bin", block_48k.repeated(8)},
        {"content/data/repeats-64k.bin", block_64k.repeated(5)},
        {"content/data/repeats-70k.bin", block_70k.repeated(4)},
        {"content/data/mixed.bin", (text_lines(3000) + patterned_bytes(100'000, 5) + QByteArray(200'000, 'x')).repeated(3)},
        {"content/deep/a/b/c/d/leaf.txt", "deep\n"},
    };
}

// The keys must already begin with "content/"; nothing here adds it.
void write_tree(const QString& parent, const QMap<QString, QByteArray>& tree)
{
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const QString path = parent + '/' + it.key();
        QDir().mkpath(QFileInfo(path).path());
        write_file(path, it.value());
    }
}

// `streams` is added to, not cleared, and keeps what was read before a failure.
QString seven_zip_deflate64_streams(const QMap<QString, QByteArray>& tree, QMap<QString, QByteArray>& streams)
{
    QTemporaryDir folder;
    write_tree(folder.path(), tree);
    const QString archive_path = folder.filePath("d64.zip");
    if (const QString error = seven_zip("Deflate64", folder.path(), archive_path); !error.isEmpty())
        return error;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(archive_path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return "libzip cannot open 7-Zip's archive: error " + QString::number(error);
    QString failure;
    for (zip_int64_t index = 0; failure.isEmpty() && index < zip_get_num_entries(archive, 0); ++index) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
            failure = zip_strerror(archive);
            break;
        }
        if (stat.comp_method != ZIP_CM_DEFLATE64)
            continue;
        QByteArray raw(static_cast<qsizetype>(stat.comp_size), Qt::Uninitialized);
        // ZIP_FL_COMPRESSED hands out the stored bytes undecoded, so libzip needn't be able to
        // decompress Deflate64.
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED);
        // A short read counts as a failure, as does an error, so no truncated stream gets into the
        // map.
        if (!file || zip_fread(file, raw.data(), static_cast<zip_uint64_t>(raw.size())) != raw.size())
            failure = QStringLiteral("cannot read the stream of ") + stat.name;
        else
            streams.insert(stat.name, raw);
        if (file)
            zip_fclose(file);
    }
    // Closes the archive without writing anything back. It comes after the last use of
    // `stat.name`, which points into libzip's memory; the map and the error text hold their own
    // copies.
    zip_discard(archive);
    return failure;
}

QString run_program(const QString& program, const QStringList& arguments, const QString& folder,
                    const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10'000))
        return program + " did not start: " + process.errorString();
    // On this return the QProcess destructor kills the program if it is still running, so it
    // doesn't outlive the call.
    if (!process.waitForFinished(120'000))
        return program + " did not finish";
    // The exit code means nothing after a crash, so the status is tested first. Any nonzero code
    // fails, including 7-Zip's 1 for mere warnings.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + " failed (" + QString::number(process.exitCode()) + "): "
             + QString::fromLocal8Bit(process.readAll());
    return {};
}
