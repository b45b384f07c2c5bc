// Archives as people make them: each archiver and method of the table installs exactly
// the tree it was made from; what no decoder reads is refused by name before its file is
// touched; data that would need unbounded memory is refused, and a mere claim is not.
#include "install_sandbox.h"
#include "real_archivers.h"

#include <QTest>

#include <lzma.h>
#include <zip.h>

namespace {

// The tree as the install folder shows it: the files, and every folder above them.
Tree with_folders(const QMap<QString, QByteArray>& files)
{
    Tree tree;
    for (auto it = files.begin(); it != files.end(); ++it) {
        tree.insert(it.key(), it.value());
        for (qsizetype slash = it.key().indexOf('/'); slash >= 0; slash = it.key().indexOf('/', slash + 1))
            tree.insert(it.key().left(slash + 1), {});
    }
    return tree;
}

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

// XZ data whose block header declares a dictionary of `dictionary_size`: compressed with a
// small one, then the header's LZMA2 property byte and its CRC-32 rewritten.
QByteArray xz_claiming_dictionary(const QByteArray& content, std::uint8_t lzma2_dictionary_byte)
{
    QByteArray xz(static_cast<qsizetype>(lzma_stream_buffer_bound(content.size())), Qt::Uninitialized);
    std::size_t size = 0;
    lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(content.constData()),
                            content.size(), reinterpret_cast<uint8_t*>(xz.data()), &size, xz.size());
    xz.resize(static_cast<qsizetype>(size));
    // Stream header (12 bytes), then the block header: its size, flags, sizes, then the
    // filter: id 0x21 (LZMA2), properties size 1, the dictionary byte.
    const qsizetype header = 12;
    const qsizetype header_size = (static_cast<std::uint8_t>(xz[header]) + 1) * 4;
    const qsizetype filter = xz.indexOf(QByteArray("\x21\x01", 2), header + 2);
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

// LZMA as ZIP stores it (version, properties size, properties, raw LZMA1 with an end
// marker), the properties claiming a dictionary of `dictionary_size` bytes.
QByteArray zip_lzma_claiming_dictionary(const QByteArray& content, std::uint32_t dictionary_size)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    QByteArray raw(content.size() + 1024, Qt::Uninitialized);
    std::size_t size = 0;
    lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(content.constData()), content.size(),
                           reinterpret_cast<uint8_t*>(raw.data()), &size, raw.size());
    raw.resize(static_cast<qsizetype>(size));
    std::uint8_t properties[5];
    lzma_properties_encode(&filters[0], properties);
    for (int i = 0; i < 4; ++i)
        properties[1 + i] = static_cast<std::uint8_t>(dictionary_size >> (8 * i));
    return QByteArray("\x09\x14\x05\x00", 4) + QByteArray(reinterpret_cast<const char*>(properties), 5) + raw;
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
        QTest::newRow("7-Zip AES") << "7zz" << QStringList{"a", "-tzip", "-mem=AES256", "-psecret", "-bd", "-bb0"}
                                   << "AES encryption is not supported";
        QTest::newRow("Info-ZIP traditional encryption") << "zip" << QStringList{"-q", "-r", "-P", "secret"}
                                                         << "Traditional PKWARE encryption is not supported";
    }
    void refuses_what_it_cannot_read()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, options);
        QFETCH(QString, reason);
        QTemporaryDir source;
        write_tree(source.path(), {{"content/maps/a.txt", QByteArray("the archive's text\n").repeated(500)}});
        InstallSandbox sandbox;
        QCOMPARE(run_program(program, options + QStringList{sandbox.path("KR_A.zip"), "content"}, source.path()),
                 QString());
        QDir().mkpath(sandbox.path("content/maps"));
        write_file(sandbox.path("content/maps/a.txt"), "the user's own");
        const Tree before = sandbox.installed();

        QCOMPARE(sandbox.install({"KR_A.zip"}), "KR_A.zip: content/maps/a.txt: " + reason);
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
            << compressed("a.txt", 14, zip_lzma_claiming_dictionary(content, 0xffffffff), content) << "";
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
};

QTEST_GUILESS_MAIN(TestArchiveMethods)
#include "test_archive_methods.moc"
