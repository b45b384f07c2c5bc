// Archives as people make them: each archiver and method of the table installs exactly
// the tree it was made from; what no decoder reads is refused by name before its file is
// touched; data that would need unbounded memory is refused, and a mere claim is not.
#include "compressed_streams.h"
#include "install_sandbox.h"
#include "real_archivers.h"

#include <QTest>

#include <lzma.h>
#include <zip.h>

namespace {

// The tree as the install folder shows it: the files, and every folder above them.
QList<int> methods_in(const QString& archive_path)
{
    QList<int> methods;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(archive_path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return methods;
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0); ++index) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0)
            methods.append(stat.comp_method);
    }
    zip_discard(archive);
    return methods;
}

const QMap<QString, int> method_numbers{{"stored", 0}, {"Deflate", 8},  {"Deflate64", 9}, {"BZip2", 12},
                                        {"LZMA", 14},  {"XZ", 95},      {"Zstandard", 93}};

// XZ data whose block header names the filter `filter_id` with a dictionary of
// `lzma2_dictionary_byte`: compressed with a small one, then the header's filter and its
// CRC-32 rewritten.
QByteArray xz_claiming_dictionary(const QByteArray& content, std::uint8_t lzma2_dictionary_byte,
                                  std::uint8_t filter_id = 0x21)
{
    QByteArray xz = xz_of(content);
    // Stream header (12 bytes), then the block header: its size, flags, sizes, then the
    // filter: id 0x21 (LZMA2), properties size 1, the dictionary byte.
    const qsizetype header = 12;
    const qsizetype header_size = (static_cast<std::uint8_t>(xz[header]) + 1) * 4;
    const qsizetype filter = xz.indexOf(QByteArray("\x21\x01", 2), header + 2);
    xz[filter] = static_cast<char>(filter_id);
    xz[filter + 2] = static_cast<char>(lzma2_dictionary_byte);
    const std::uint32_t crc = lzma_crc32(reinterpret_cast<const uint8_t*>(xz.constData()) + header,
                                         header_size - 4, 0);
    for (int i = 0; i < 4; ++i)
        xz[header + header_size - 4 + i] = static_cast<char>(crc >> (8 * i));
    return xz;
}

// One Zstandard frame holding `content` as a raw block, its header declaring a window of
// 2^window_log bytes.
QByteArray zstd_frame_claiming_window(const QByteArray& content, unsigned window_log)
{
    QByteArray frame("\x28\xb5\x2f\xfd", 4);
    frame.append('\0');                                            // no content size, no checksum
    frame.append(static_cast<char>((window_log - 10) << 3));       // window descriptor
    const std::uint32_t block = 1 | (static_cast<std::uint32_t>(content.size()) << 3);  // last, raw
    frame.append(static_cast<char>(block)).append(static_cast<char>(block >> 8)).append(static_cast<char>(block >> 16));
    return frame + content;
}

QByteArray with_byte(QByteArray bytes, qsizetype at, std::uint8_t value)
{
    bytes[at] = static_cast<char>(value);
    return bytes;
}

// Text that fills several 256 KiB pieces and compresses to more than one input piece.
QByteArray long_text()
{
    QByteArray text;
    for (int line = 0; text.size() < 3 * 256 * 1024; ++line)
        text += "line " + QByteArray::number(line * 7919 % 100003) + " of the library's text\n";
    return text;
}

}  // namespace

class TestArchiveMethods : public QObject {
    Q_OBJECT

private slots:
    void installs_exactly_the_tree_data()
    {
        QTest::addColumn<int>("row");
        for (int row = 0; row < real_archivers().size(); ++row)
            QTest::newRow(qPrintable(real_archivers()[row].tool + ", " + real_archivers()[row].method)) << row;
    }
    void installs_exactly_the_tree()
    {
        QFETCH(int, row);
        const RealArchiver& archiver = real_archivers()[row];
        QTemporaryDir source;
        write_tree(source.path(), varied_tree());
        InstallSandbox sandbox;
        const QString archive = sandbox.path("KR_Made.zip");
        QCOMPARE(archiver.make(source.path(), archive), QString());
        // The tool really used the method (it may still store what doesn't compress).
        QVERIFY2(methods_in(archive).contains(method_numbers.value(archiver.method)),
                 qPrintable(archiver.method));

        QCOMPARE(sandbox.install({"KR_Made.zip"}), QString());
        QCOMPARE(sandbox.installed(), with_folders(varied_tree()));
    }

    // Real tools' archives with what no decoder here reads: refused, the user's file kept.
    void refuses_what_it_cannot_read_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("reason");
        QTest::newRow("7-Zip PPMd") << "7zz" << QStringList{"a", "-tzip", "-mm=PPMd", "-bd", "-bb0"}
                                    << "PPMd compression is not supported";
        // 7-Zip leaves the CRC-32 out of an AES entry under 20 bytes (b.txt), which libzip then
        // calls not valid.
        QTest::newRow("7-Zip AES") << "7zz" << QStringList{"a", "-tzip", "-mem=AES256", "-psecret", "-bd", "-bb0"}
                                   << "the archive is password-protected and cannot be installed";
        QTest::newRow("Info-ZIP traditional encryption") << "zip" << QStringList{"-q", "-r", "-P", "secret"}
                                                         << "the archive is password-protected and cannot be installed";
    }
    void refuses_what_it_cannot_read()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, options);
        QFETCH(QString, reason);
        QTemporaryDir source;
        write_tree(source.path(), {{"content/maps/a.txt", QByteArray("the archive's text\n").repeated(500)},
                                   {"content/maps/b.txt", "tiny"}});
        InstallSandbox sandbox;
        QCOMPARE(run_program(program, options + QStringList{sandbox.path("KR_A.zip"), "content"}, source.path()),
                 QString());
        QDir().mkpath(sandbox.path("content/maps"));
        write_file(sandbox.path("content/maps/a.txt"), "the user's own");
        const Tree before = sandbox.installed();

        // Either file may come first in the archive.
        const QString error = sandbox.install({"KR_A.zip"});
        QVERIFY2(error == "KR_A.zip: content/maps/a.txt: " + reason || error == "KR_A.zip: content/maps/b.txt: " + reason,
                 qPrintable(error));
        QCOMPARE(sandbox.installed(), before);
    }

    void memory_a_decoder_may_take_data()
    {
        QTest::addColumn<RawEntry>("entry");
        QTest::addColumn<QString>("error");
        const QByteArray content = QByteArray("bounded memory\n").repeated(1000);
        // 34 is the LZMA2 dictionary byte for 512 MiB; 28 for 64 MiB.
        QTest::newRow("XZ declaring a 512 MiB dictionary")
            << compressed("a.txt", 95, xz_claiming_dictionary(content, 34), content)
            << "KR_A.zip: a.txt: its compressed data needs more than 256 MiB of memory to unpack, which is not supported";
        QTest::newRow("XZ declaring a 64 MiB dictionary")
            << compressed("a.txt", 95, xz_claiming_dictionary(content, 28), content) << "";
        QTest::newRow("Zstandard declaring a 512 MiB window")
            << compressed("a.txt", 93, zstd_frame_claiming_window(content, 29), content)
            << "KR_A.zip: a.txt: its compressed data needs more than 256 MiB of memory to unpack, which is not supported";
        QTest::newRow("Zstandard declaring a 128 MiB window")
            << compressed("a.txt", 93, zstd_frame_claiming_window(content, 27), content) << "";
        // A dictionary larger than the content is never used, so the claim costs nothing.
        QTest::newRow("small LZMA entry claiming a 4 GiB dictionary")
            << compressed("a.txt", 14, zip_lzma_of(content, 0xffffffff), content) << "";
        // liblzma takes none under 4 KiB; the data is still good.
        QTest::newRow("LZMA entry claiming a 1 KiB dictionary")
            << compressed("a.txt", 14, zip_lzma_of(content, 1024), content) << "";
    }
    void memory_a_decoder_may_take()
    {
        QFETCH(RawEntry, entry);
        QFETCH(QString, error);
        InstallSandbox sandbox;
        QCOMPARE(sandbox.install(sandbox.put_archives({{"KR_A.zip", {entry}}})), error);
        if (error.isEmpty())
            QCOMPARE(sandbox.installed(), (Tree{{"a.txt", QByteArray("bounded memory\n").repeated(1000)}}));
        else
            QCOMPARE(sandbox.installed(), Tree{});
    }

    // Each method's data cut short or damaged: the same words for each, nothing written.
    void cut_or_damaged_streams_data()
    {
        QTest::addColumn<RawEntry>("entry");
        QTest::addColumn<QString>("error");
        const QByteArray text = long_text();
        const QString cut = "KR_A.zip: a.txt: Premature end of file";
        const QString damaged = "KR_A.zip: a.txt: Compressed data invalid";
        const QMap<QString, std::pair<int, QByteArray>> methods{
            {"Deflate", {8, deflated(text)}},
            {"BZip2", {12, bzip2_of(text)}},
            {"LZMA", {14, zip_lzma_of(text, 1 << 20)}},
            {"XZ", {95, xz_claiming_dictionary(text, 16)}},
            {"Zstandard", {93, zstd_of(text)}},
        };
        for (auto it = methods.begin(); it != methods.end(); ++it) {
            const auto& [method, raw] = it.value();
            QVERIFY(raw.size() > 1000);
            QTest::addRow("%s whole", qPrintable(it.key())) << compressed("a.txt", method, raw, text) << "";
            QTest::addRow("%s cut in half", qPrintable(it.key()))
                << compressed("a.txt", method, raw.left(raw.size() / 2), text) << cut;
            // LZMA's last bytes are an optional end marker after the stated size, never read.
            QTest::addRow("%s cut before its last byte", qPrintable(it.key()))
                << compressed("a.txt", method, raw.chopped(1), text) << (method == 14 ? QString() : cut);
        }

        const QByteArray bzip2 = bzip2_of(text);
        QTest::newRow("BZip2 without its signature")
            << compressed("a.txt", 12, with_byte(bzip2, 0, 'X'), text) << damaged;
        // The first block's CRC (after "BZh9" and the block's 6-byte magic), which libbz2 checks.
        QTest::newRow("BZip2 block with a wrong CRC")
            << compressed("a.txt", 12, with_byte(bzip2, 10, bzip2[10] ^ 0x01), text) << damaged;

        const QByteArray lzma = zip_lzma_of(text, 1 << 20);
        QTest::newRow("LZMA properties of 4 bytes") << compressed("a.txt", 14, with_byte(lzma, 2, 4), text) << damaged;
        QTest::newRow("LZMA property byte out of range")
            << compressed("a.txt", 14, with_byte(lzma, 4, 225), text) << damaged;
        // lc = 4, lp = 1, pb = 2: valid LZMA, beyond what liblzma decodes (lc + lp <= 4).
        QTest::newRow("LZMA with lc + lp above 4")
            << compressed("a.txt", 14, with_byte(lzma, 4, (2 * 5 + 1) * 9 + 4), text)
            << "KR_A.zip: a.txt: its LZMA data uses options that are not supported";
        // 0x7f: a filter id liblzma does not know.
        QTest::newRow("XZ with an unknown filter")
            << compressed("a.txt", 95, xz_claiming_dictionary(text, 16, 0x7f), text)
            << "KR_A.zip: a.txt: its XZ data uses options that are not supported";
    }
    void cut_or_damaged_streams()
    {
        QFETCH(RawEntry, entry);
        QFETCH(QString, error);
        InstallSandbox sandbox;
        QCOMPARE(sandbox.install(sandbox.put_archives({{"KR_A.zip", {entry}}})), error);
        if (error.isEmpty())
            QCOMPARE(sandbox.installed(), (Tree{{"a.txt", long_text()}}));
        else
            QCOMPARE(sandbox.installed(), Tree{});
    }
};

QTEST_GUILESS_MAIN(TestArchiveMethods)
#include "test_archive_methods.moc"
