// The piece size follows the processor's cache, and stays sensible where that is unknown.
#include "install/engine/base/piece_size.h"

#include <QTest>

using zipmerge::largest_piece_size;

// The expected sizes are an eighth of the cache, rounded down to a power of two and held between
// 32 KiB and 256 KiB.
class TestPieceSize : public QObject {
    Q_OBJECT

private slots:
    void follows_the_level2_cache_data()
    {
        QTest::addColumn<qulonglong>("cache");
        QTest::addColumn<qulonglong>("piece");
        // Zero stands for an unknown cache and gives 128 KiB, not the 32 KiB minimum that a cache
        // of 1 byte gets.
        QTest::newRow("unknown") << 0ULL << 131072ULL;
        QTest::newRow("256 KiB") << 262144ULL << 32768ULL;
        QTest::newRow("512 KiB") << 524288ULL << 65536ULL;
        QTest::newRow("1 MiB") << 1048576ULL << 131072ULL;
        // An eighth is 163840, which rounds down to 131072.
        QTest::newRow("1.25 MiB, not a power of two") << 1310720ULL << 131072ULL;
        QTest::newRow("2 MiB") << 2097152ULL << 262144ULL;
        // An eighth would be 4 MiB, so the upper limit applies.
        QTest::newRow("32 MiB") << 33554432ULL << 262144ULL;
        QTest::newRow("128 KiB") << 131072ULL << 32768ULL;
        QTest::newRow("1 byte") << 1ULL << 32768ULL;
    }
    void follows_the_level2_cache()
    {
        QFETCH(qulonglong, cache);
        QFETCH(qulonglong, piece);
        const std::size_t size = zipmerge::piece_size_for_cache(cache);
        QCOMPARE(size, piece);
        QVERIFY(size <= largest_piece_size);
    }

    // A number may stand alone or carry K or M. Anything else gives 0, the value that
    // piece_size_for_cache takes as unknown.
    void reads_the_kernels_cache_sizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qulonglong>("bytes");
        QTest::newRow("kibibytes") << "1024K" << 1048576ULL;
        QTest::newRow("mebibytes") << "2M" << 2097152ULL;
        QTest::newRow("bytes") << "4096" << 4096ULL;
        QTest::newRow("empty") << "" << 0ULL;
        QTest::newRow("no number") << "K" << 0ULL;
        QTest::newRow("other unit") << "1G" << 0ULL;
        // A valid start is not enough: the unit must end the text.
        QTest::newRow("trailing text") << "512K x" << 0ULL;
        // A number too large must give 0, not a wrapped value that could pass for a real size.
        QTest::newRow("overflowing") << "99999999999999999999999K" << 0ULL;
    }
    void reads_the_kernels_cache_sizes()
    {
        QFETCH(QString, text);
        QFETCH(qulonglong, bytes);
        const std::string utf8 = text.toStdString();
        QCOMPARE(static_cast<qulonglong>(zipmerge::parse_cache_size(utf8)), bytes);
    }

    // Whatever this machine says, the pieces fit the buffers.
    void this_machines_piece_fits_the_buffers()
    {
        const std::size_t size = zipmerge::piece_size();
        QVERIFY(size >= 32 * 1024);
        QVERIFY(size <= largest_piece_size);
        // Ties the size in use to the rule tested above, whatever cache size this machine reports,
        // including 0.
        QCOMPARE(size, zipmerge::piece_size_for_cache(zipmerge::level2_cache_size()));
    }
};

QTEST_GUILESS_MAIN(TestPieceSize)
#include "test_piece_size.moc"
