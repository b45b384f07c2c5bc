// The pieces the archive check is built from: the bytes libzip read, kept by their place in
// the file, and the set of entry ranges that each newly opened entry must stay clear of.
#include "install/engine/archive/entry_ranges.h"
#include "install/engine/archive/read_bytes.h"
#include "install/engine/base/install_error.h"

#include <QTest>

#include <string>
#include <utility>
#include <vector>

using zipmerge::ByteRange;
using Reads = std::vector<std::pair<std::uint64_t, QByteArray>>;
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
// QTest's addColumn and QFETCH store these types by QMetaType, so both must be declared. The
// aliases matter too: the comma inside the pair's template arguments would split the macro's
// argument in two.
Q_DECLARE_METATYPE(Reads)
Q_DECLARE_METATYPE(Ranges)

class TestReadObservation : public QObject {
    Q_OBJECT

private slots:
    // Each row lists reads as offset and data, then the offset to look up, the bytes expected from
    // there to the end of the joined run, and whether all reads agreed where they overlapped.
    void read_bytes_join_runs_data()
    {
        QTest::addColumn<Reads>("reads");
        QTest::addColumn<std::uint64_t>("at");
        QTest::addColumn<QByteArray>("from_there");
        QTest::addColumn<bool>("consistent");
        QTest::newRow("in order") << Reads{{10, "abc"}, {13, "def"}} << std::uint64_t{11} << QByteArray("bcdef") << true;
        QTest::newRow("out of order") << Reads{{13, "def"}, {10, "abc"}} << std::uint64_t{10} << QByteArray("abcdef") << true;
        // The second read lies wholly inside the first (c and d at 12 and 13). The third starts at
        // 8 and overlaps it at 10 and 11, so only x and y are new.
        QTest::newRow("read twice alike") << Reads{{10, "abcdef"}, {12, "cd"}, {8, "xyab"}} << std::uint64_t{8}
                                          << QByteArray("xyabcdef") << true;
        // The last read covers 11 to 14, sharing b with the first run and e with the second, so
        // one add must merge both.
        QTest::newRow("a later read bridging two runs") << Reads{{10, "ab"}, {14, "ef"}, {11, "bcde"}}
                                                        << std::uint64_t{10} << QByteArray("abcdef") << true;
        QTest::newRow("with a gap") << Reads{{10, "ab"}, {14, "ef"}} << std::uint64_t{10} << QByteArray("ab") << true;
        // Offset 12 falls in the hole between the runs. The answer is empty, and bytes that were
        // not read don't count as inconsistent.
        QTest::newRow("not read") << Reads{{10, "ab"}, {14, "ef"}} << std::uint64_t{12} << QByteArray() << true;
        QTest::newRow("the file changed between two reads") << Reads{{10, "abcd"}, {12, "Xd"}} << std::uint64_t{10}
                                                            << QByteArray("abcd") << false;
        // Byte 13 was read first as X, then as d. The later read's d is expected here, while the
        // row above keeps the earlier c, so in both rows the run starting lower supplies the
        // bytes.
        QTest::newRow("changed, seen when runs join") << Reads{{12, "cX"}, {10, "abcd"}} << std::uint64_t{10}
                                                      << QByteArray("abcd") << false;
    }
    void read_bytes_join_runs()
    {
        QFETCH(Reads, reads);
        QFETCH(std::uint64_t, at);
        QFETCH(QByteArray, from_there);
        QFETCH(bool, consistent);
        zipmerge::ReadBytes bytes;
        for (const auto& [offset, data] : reads)
            bytes.add(offset, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<std::size_t>(data.size()));
        const std::span<const unsigned char> found = bytes.from(at);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(found.data()), static_cast<qsizetype>(found.size())), from_there);
        QCOMPARE(bytes.consistent(), consistent);
    }

    // Ranges are begin and end with the end excluded, so 0-10 and 10-20 touch without meeting. In
    // each refused row the last range is the one that meets an earlier one.
    void range_set_refuses_what_meets_a_range_data()
    {
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<bool>("refused");
        QTest::newRow("in order, touching") << Ranges{{0, 10}, {10, 20}, {30, 40}} << false;
        QTest::newRow("out of order, between") << Ranges{{0, 10}, {30, 40}, {10, 30}} << false;
        QTest::newRow("reversed") << Ranges{{30, 40}, {20, 30}, {0, 20}} << false;
        QTest::newRow("the same twice") << Ranges{{0, 10}, {20, 30}, {20, 30}} << true;
        QTest::newRow("reaching into the next") << Ranges{{0, 10}, {20, 30}, {5, 21}} << true;
        // The nearest range starting before 40 is 0-100, and its end lies past 40. Comparing with
        // the next range, at 200, would not show this.
        QTest::newRow("inside an earlier one") << Ranges{{0, 100}, {200, 300}, {40, 50}} << true;
        // The range before it ends at 10, well clear of 40. Only the following one, starting at 50
        // and so before 70, reveals the overlap.
        QTest::newRow("around an earlier one") << Ranges{{50, 60}, {0, 10}, {40, 70}} << true;
        QTest::newRow("meeting one kept apart") << Ranges{{100, 110}, {0, 10}, {20, 30}, {25, 26}} << true;
    }
    void range_set_refuses_what_meets_a_range()
    {
        QFETCH(Ranges, ranges);
        QFETCH(bool, refused);
        zipmerge::ByteRangeSet set;
        std::vector<ByteRange> all;
        bool set_refused = false;
        for (const auto& [begin, end] : ranges) {
            // Recorded before the add that may throw, so the check of all ranges below also sees
            // the refused one.
            all.push_back({begin, end});
            try {
                set.add({begin, end});
            } catch (const zipmerge::InstallError&) {
                set_refused = true;
            }
        }
        QCOMPARE(set_refused, refused);
        // The counting pass's check of all ranges at once agrees.
        bool all_refused = false;
        try {
            zipmerge::refuse_overlaps(all);
        } catch (const zipmerge::InstallError&) {
            all_refused = true;
        }
        QCOMPARE(all_refused, refused);
    }
};

QTEST_GUILESS_MAIN(TestReadObservation)
#include "test_read_observation.moc"
