// What a selection asks of the file system at its peak, for the order the engine writes in,
// and how sizes are put to the user.
#include "install/engine/output/free_space.h"
#include "install/engine/output/space_needed.h"

#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using zipmerge::SpaceNeeded;

class TestSpaceNeeded : public QObject {
    Q_OBJECT

    // "path:size path:size ..." in order; a path may come more than once.
    static QList<QPair<QString, quint64>> sizes(const QString& text)
    {
        QList<QPair<QString, quint64>> list;
        for (const QString& item : text.split(' ', Qt::SkipEmptyParts))
            list.append({item.section(':', 0, 0), item.section(':', 1).toULongLong()});
        return list;
    }

private slots:
    void peak_data()
    {
        QTest::addColumn<QString>("existing");  // what files there take now
        QTest::addColumn<QString>("writes");    // in the order the run writes them
        QTest::addColumn<quint64>("block_size");
        QTest::addColumn<quint64>("expected");

        QTest::newRow("nothing to write") << "" << "" << quint64{4096} << quint64{0};
        QTest::newRow("new files, exact sizes") << "" << "a:1000 b:24" << quint64{1} << quint64{1024};
        QTest::newRow("new files take whole blocks") << "" << "a:1 b:4097 c:4096" << quint64{4096} << quint64{16384};
        QTest::newRow("empty file takes no block") << "" << "e:0" << quint64{4096} << quint64{0};
        QTest::newRow("replaced by a bigger file: the new whole while the old stands")
            << "a:1000" << "a:3000" << quint64{1} << quint64{3000};
        QTest::newRow("replaced by a smaller file: still the new whole at first")
            << "a:3000" << "a:1000" << quint64{1} << quint64{1000};
        QTest::newRow("replacement after new files adds to them")
            << "x:5000" << "y:2000 x:4000" << quint64{1} << quint64{6000};
        QTest::newRow("space freed by a smaller replacement is used again")
            << "x:5000" << "x:1000 y:3000" << quint64{1} << quint64{1000};
        QTest::newRow("largest staged replacement on top of what stays")
            << "a:100 b:100" << "n:500 a:300 b:900 m:50" << quint64{1} << quint64{1600};
        QTest::newRow("same path in two archives: the earlier stands until the later replaces it")
            << "" << "a:1000 a:3000" << quint64{1} << quint64{4000};
        QTest::newRow("same path in two archives, the later smaller")
            << "" << "a:3000 a:1000 b:1500" << quint64{1} << quint64{4000};
        QTest::newRow("same content rewritten") << "a:8192" << "a:8192 a:8192" << quint64{4096} << quint64{8192};
        QTest::newRow("a size near 2^64 does not wrap")
            << "" << "a:18446744073709551615 b:18446744073709551615" << quint64{4096}
            << quint64{18446744073709551615u};
    }
    void peak()
    {
        QFETCH(QString, existing);
        QFETCH(QString, writes);
        QFETCH(quint64, block_size);
        QFETCH(quint64, expected);
        QMap<QString, quint64> taken;
        for (const auto& [path, size] : sizes(existing))
            taken.insert(path, size);
        SpaceNeeded needed;
        for (const auto& [path, size] : sizes(writes))
            needed.add_file(path.toStdString(), size);

        QMap<QString, int> asked;
        const std::uint64_t peak = needed.peak(block_size, [&](const std::string& path) {
            ++asked[QString::fromStdString(path)];
            return taken.value(QString::fromStdString(path));
        });
        QCOMPARE(peak, expected);
        QVERIFY(needed.without_replacements(block_size) >= peak);  // what the check tries first
        for (auto it = asked.begin(); it != asked.end(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key() + " asked more than once"));
    }

    void human_size_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << quint64{0} << "0 bytes";
        QTest::newRow("one") << quint64{1} << "1 byte";
        QTest::newRow("under a KiB") << quint64{1023} << "1023 bytes";
        QTest::newRow("one KiB") << quint64{1024} << "1.0 KiB";
        QTest::newRow("MiB with a tenth") << quint64{31'666'995} << "30.2 MiB";
        QTest::newRow("just under a MiB rounds up a unit") << quint64{1024 * 1024 - 1} << "1.0 MiB";
        QTest::newRow("GiB") << (quint64{3} << 30) << "3.0 GiB";
        QTest::newRow("the largest") << quint64{18446744073709551615u} << "16.0 EiB";
    }
    void human_size()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(zipmerge::human_size(bytes)), text);
    }

    // The real query on a real folder: some space, counted in blocks.
    void free_space_of_a_real_folder()
    {
        const QTemporaryDir folder;
        const auto space = zipmerge::free_space_of(folder.path().toStdString());
        QVERIFY(space);
        QVERIFY(space->block_size > 0);
        QVERIFY(space->free_bytes > 0);
        QCOMPARE(space->free_bytes % space->block_size, std::uint64_t{0});
    }
};

QTEST_GUILESS_MAIN(TestSpaceNeeded)
#include "test_space_needed.moc"
