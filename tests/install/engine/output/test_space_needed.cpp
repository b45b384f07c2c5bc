// What a selection asks of the file system at its peak, for the order the engine writes in,
// and how sizes are put to the user.
#include "install/engine/output/folder_records.h"
#include "install/engine/output/free_space.h"
#include "install/engine/output/space_needed.h"

#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using zipmerge::SpaceNeeded;

Q_DECLARE_METATYPE(zipmerge::FileSystemType)

class TestSpaceNeeded : public QObject {
    Q_OBJECT

    // "path:size path:size ..." in order; a path may come more than once. Sizes may end in
    // K, M, G or T (KiB ...); a path ending in '/' is a folder entry.
    static QList<QPair<QString, quint64>> sizes(const QString& text)
    {
        QList<QPair<QString, quint64>> list;
        for (const QString& item : text.split(' ', Qt::SkipEmptyParts))
            list.append({item.section(':', 0, 0), bytes(item.section(':', 1, 1))});
        return list;
    }
    static quint64 bytes(QString text)
    {
        static const QString units = "KMGT";
        int shift = 0;
        if (!text.isEmpty() && units.contains(text.back())) {
            shift = 10 * (units.indexOf(text.back()) + 1);
            text.chop(1);
        }
        return text.toULongLong() << shift;
    }
    static std::vector<SpaceNeeded> plan(const QString& writes)
    {
        std::vector<SpaceNeeded> plans(1);
        for (const auto& [path, size] : sizes(writes)) {
            if (path.endsWith('/'))
                plans.back().add_folder(path.chopped(1).toStdString());
            else
                plans.back().add_file(path.toStdString(), size);
        }
        return plans;
    }

    // A made-up tree: which folders exist on which file system, what each has, and what
    // replacing a file frees. It records what the check asks.
    struct MadeUpTree {
        QMap<QString, quint64> devices;  // folder ("" the install folder) -> file system
        QMap<quint64, zipmerge::FileSystemSpace> spaces;
        QMap<QString, quint64> freed;  // the files there now, and what replacing each frees
        QMap<QString, quint64> files;  // a file's inode, where two paths reach one; else 0
        QStringList folders_asked;
        QMap<QString, int> files_asked;
        QList<quint64> spaces_asked;

        zipmerge::InstallTreeQueries queries()
        {
            return {[this](const std::string& folder) -> std::optional<std::uint64_t> {
                        const QString name = QString::fromStdString(folder);
                        folders_asked.append(name);
                        if (!devices.contains(name))
                            return std::nullopt;
                        return devices.value(name);
                    },
                    [this](const std::string& folder) -> std::optional<zipmerge::FileSystemSpace> {
                        const quint64 device = devices.value(QString::fromStdString(folder));
                        spaces_asked.append(device);
                        if (!spaces.contains(device))
                            return std::nullopt;
                        return spaces.value(device);
                    },
                    [this](const std::string& path) {
                        const QString name = QString::fromStdString(path);
                        ++files_asked[name];
                        if (!freed.contains(name))
                            return zipmerge::ExistingFile{};
                        return zipmerge::ExistingFile{true, freed.value(name), true, files.contains(name) ? 1u : 0u,
                                                     files.value(name)};
                    }};
        }
    };

    // "need N, keep R, free F in FOLDER", or "fits".
    static QString outcome(const std::optional<zipmerge::SpaceShortfall>& shortfall)
    {
        if (!shortfall)
            return "fits";
        return QString("need %1, keep %2, free %3 in %4")
            .arg(shortfall->need)
            .arg(shortfall->reserve)
            .arg(shortfall->free_bytes)
            .arg(QString::fromStdString(shortfall->relative_folder));
    }

private slots:
    // The peak of the writes on one file system, in the order the run makes them; the tree's
    // files take what `existing` says, all of which replacing them frees.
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
        QTest::newRow("a new folder takes a block when it is made")
            << "x:8192" << "d/ x:8192" << quint64{4096} << quint64{12288};
        QTest::newRow("a file's missing folders take a block each, once")
            << "" << "d/e/a:1 d/e/b:1 d/c:1" << quint64{4096} << quint64{20480};
        QTest::newRow("folder entries of one folder, or of its parents, count once")
            << "" << "d/e/ d/ d/e/ d/e/f:0" << quint64{4096} << quint64{8192};
    }
    void peak()
    {
        QFETCH(QString, existing);
        QFETCH(QString, writes);
        QFETCH(quint64, block_size);
        QFETCH(quint64, expected);
        const std::vector<SpaceNeeded> plans = plan(writes);
        // No reserve (size unknown), so the shortfall's need is the peak itself.
        const auto need = [&](quint64 free_bytes) {
            MadeUpTree tree;
            tree.devices.insert("", 1);
            tree.spaces.insert(1, {free_bytes, block_size});
            for (const auto& [path, size] : sizes(existing))
                tree.freed.insert(path, size);
            const auto shortfall = zipmerge::space_shortfall(plans, tree.queries());
            for (auto it = tree.files_asked.begin(); it != tree.files_asked.end(); ++it)
                [&] { QVERIFY2(it.value() == 1, qPrintable(it.key() + " asked more than once")); }();
            return std::pair{shortfall, tree.files_asked.size()};
        };
        const auto [short_of_nothing, asked_with_nothing_free] = need(0);
        QCOMPARE(short_of_nothing ? short_of_nothing->need : 0, expected);
        if (expected > 0 && expected < 18446744073709551615u) {
            const auto [short_of_peak, asked_at_peak] = need(expected);
            QCOMPARE(outcome(short_of_peak), QString("fits"));
            QCOMPARE(outcome(need(expected - 1).first).section(',', 0, 0), "need " + QString::number(expected));
        }
        // Where the writes fit as new files, no file is looked at.
        QCOMPARE(need(18446744073709551615u).second, qsizetype{0});
    }

    // Each write counts on the file system of the folder it lands in, each file system is
    // compared with its own space, and each must keep its reserve.
    void per_file_system_data()
    {
        QTest::addColumn<QString>("folders");       // "folder=device ..."; "." is the install folder
        QTest::addColumn<QString>("file_systems");  // "device=free/size ..."; blocks of 4 KiB
        QTest::addColumn<QString>("writes");
        QTest::addColumn<QString>("expected");

        QTest::newRow("a sub-folder linked to a roomy disk")
            << ".=1 lib=2" << "1=24M/100G 2=71G/1T" << "lib/big:64M" << "fits";
        QTest::newRow("the linked sub-folder's disk is the one that is short")
            << ".=1 lib=2" << "1=71G/1T 2=24M/100M" << "a:1M lib/big:64M" << "need 67108864, keep 1048576, free 25165824 in lib";
        QTest::newRow("a small mount point inside, whose folders count on it too")
            << ".=1 maps=1 maps/small=2" << "1=64M/1G 2=8M/8M" << "maps/a:4M maps/small/x/b:8M"
            << "need 8392704, keep 83886, free 8388608 in maps/small";
        QTest::newRow("each file system compared with its own space")
            << ".=1 other=2" << "1=10M/0 2=10M/0" << "a:8M other/b:8M" << "fits";
        QTest::newRow("a file system reached through two links is counted once, named at the first")
            << ".=1 one=2 two=2" << "1=1G/0 2=10M/0" << "one/a:6M two/b:6M" << "need 12582912, keep 0, free 10485760 in one";
        QTest::newRow("new folders count on the nearest existing folder's file system")
            << ".=1 m=2" << "1=1G/0 2=8K/0" << "m/new/deeper/ m/new/x/" << "need 12288, keep 0, free 8192 in m";
        QTest::newRow("a folder entry on a file system with room for it")
            << ".=1 m=2" << "1=1G/0 2=12K/0" << "m/new/deeper/ m/new/x/" << "fits";
        QTest::newRow("the reserve is 1% of a small file system")
            << ".=1" << "1=10M/100M" << "a:9M b:4K" << "need 9441280, keep 1048576, free 10485760 in ";
        QTest::newRow("the writes may use all but the reserve") << ".=1" << "1=10M/100M" << "a:9M" << "fits";
        QTest::newRow("the reserve is at most 1 GiB")
            << ".=1" << "1=3G/1T" << "a:2G" << "fits";
        QTest::newRow("a large disk keeps 1 GiB")
            << ".=1" << "1=3G/1T" << "a:2G b:4K" << "need 2147487744, keep 1073741824, free 3221225472 in ";
        QTest::newRow("a disk already below its reserve takes nothing more")
            << ".=1" << "1=500M/1T" << "a:4K" << "need 4096, keep 1073741824, free 524288000 in ";
        QTest::newRow("empty files and existing folders need nothing, below the reserve too")
            << ".=1 d=1" << "1=0/1T" << "d/ e:0 d/f:0" << "fits";
        QTest::newRow("a file system whose space is unknown is not checked")
            << ".=1 net=3" << "1=1G/0" << "net/a:2G" << "fits";
    }
    void per_file_system()
    {
        QFETCH(QString, folders);
        QFETCH(QString, file_systems);
        QFETCH(QString, writes);
        QFETCH(QString, expected);
        MadeUpTree tree;
        for (const QString& item : folders.split(' '))
            tree.devices.insert(item.section('=', 0, 0) == "." ? "" : item.section('=', 0, 0),
                                item.section('=', 1).toULongLong());
        for (const QString& item : file_systems.split(' ')) {
            const QString space = item.section('=', 1);
            tree.spaces.insert(item.section('=', 0, 0).toULongLong(),
                               {bytes(space.section('/', 0, 0)), 4096, bytes(space.section('/', 1))});
        }
        QCOMPARE(outcome(zipmerge::space_shortfall(plan(writes), tree.queries())), expected);

        // Each folder asked about once, after its parent was found to exist.
        QCOMPARE(tree.folders_asked.value(0), QString());
        for (const QString& folder : tree.folders_asked) {
            QCOMPARE(tree.folders_asked.count(folder), 1);
            if (!folder.isEmpty()) {
                const QString parent = folder.contains('/') ? folder.section('/', 0, -2) : QString();
                QVERIFY2(tree.devices.contains(parent), qPrintable(folder + " asked inside a missing folder"));
                QVERIFY(tree.folders_asked.indexOf(parent) < tree.folders_asked.indexOf(folder));
            }
        }
        QCOMPARE(QSet<quint64>(tree.spaces_asked.begin(), tree.spaces_asked.end()).size(), tree.spaces_asked.size());
    }

    // New names take records in their folders, which grow in whole blocks; how much by the
    // file system's format. Every name of `count` files of `name_length` bytes lands in one
    // existing folder, or in the new folder "d" where `new_folder`. Blocks of 4 KiB, of
    // which a folder uses 4032; nothing free, no reserve.
    void names_take_folder_blocks_data()
    {
        using Type = zipmerge::FileSystemType;
        QTest::addColumn<Type>("type");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("name_length");
        QTest::addColumn<bool>("new_folder");
        QTest::addColumn<bool>("existing");  // the files are there already
        QTest::addColumn<quint64>("expected");

        QTest::newRow("ext4: one short name takes a block of its folder")
            << Type::ext4 << 1 << 20 << false << false << quint64{4096};
        QTest::newRow("ext4: 8 bytes and the name padded to 4, one block while they fit")
            << Type::ext4 << 144 << 20 << false << false << quint64{4096};  // 144 * 28 = 4032
        QTest::newRow("ext4: a folder of more blocks counts its records twice")
            << Type::ext4 << 100 << 200 << false << false << quint64{11 * 4096};  // 2 * 100 * 208 / 4032
        QTest::newRow("ext4: a new folder's names, and its own in its parent")
            << Type::ext4 << 100 << 20 << true << false << quint64{2 * 4096};
        QTest::newRow("ext4: names already there take nothing")
            << Type::ext4 << 100 << 200 << false << true << quint64{0};
        QTest::newRow("XFS: entry and hash, and an inode of 512 bytes each")
            << Type::xfs << 100 << 20 << false << false << quint64{4096 + 100 * 512};  // 100 * (32 + 8)
        QTest::newRow("exFAT: 64 bytes and 32 for each 15 units, never twice")
            << Type::exfat << 100 << 20 << false << false << quint64{4 * 4096};  // 100 * 128 = 12800
        QTest::newRow("FAT: 32 bytes and 32 for each 13 units")
            << Type::vfat << 100 << 20 << false << false << quint64{3 * 4096};  // 100 * 96 = 9600
        QTest::newRow("NTFS: index entries twice, and a record of 1 KiB each")
            << Type::ntfs << 100 << 20 << false << false << quint64{7 * 4096 + 100 * 1024};  // 2 * 100 * 128
        QTest::newRow("unknown file system: 64 bytes and the name in UTF-16, twice")
            << Type::other << 10 << 20 << false << false << quint64{4096};  // 10 * 2 * 104 = 2080
        QTest::newRow("tmpfs: names take no room it counts")
            << Type::tmpfs << 1000 << 200 << false << false << quint64{0};
        QTest::newRow("tmpfs: a new folder still one block")
            << Type::tmpfs << 1000 << 200 << true << false << quint64{4096};
    }
    void names_take_folder_blocks()
    {
        QFETCH(zipmerge::FileSystemType, type);
        QFETCH(int, count);
        QFETCH(int, name_length);
        QFETCH(bool, new_folder);
        QFETCH(bool, existing);
        QFETCH(quint64, expected);
        std::vector<SpaceNeeded> plans(1);
        MadeUpTree tree;
        tree.devices.insert("", 1);
        zipmerge::FileSystemSpace space{0, 4096};
        space.type = type;
        tree.spaces.insert(1, space);
        for (int i = 0; i < count; ++i) {
            QString name = QString::number(i);
            name += QString(name_length - name.size(), 'n');
            if (new_folder)
                name.prepend("d/");
            plans[0].add_file(name.toStdString(), 0);
            if (existing)
                tree.freed.insert(name, 0);
        }
        const auto shortfall = zipmerge::space_shortfall(plans, tree.queries());
        QCOMPARE(shortfall ? shortfall->need : 0, expected);
    }

    // exFAT, FAT and NTFS keep names in UTF-16: a character beyond the basic plane takes two
    // units, any other one, whatever its bytes in UTF-8.
    void names_counted_in_utf16_units()
    {
        using zipmerge::name_record_bytes;
        using Type = zipmerge::FileSystemType;
        const std::string accented = QString(15, QChar(0xE9)).toStdString();  // 30 bytes
        const std::string emoji = QString::fromUcs4(std::u32string(8, U'\U0001F600').data(), 8).toStdString();
        QCOMPARE(name_record_bytes(Type::exfat, accented), std::uint64_t{64 + 32});
        QCOMPARE(name_record_bytes(Type::exfat, emoji), std::uint64_t{64 + 2 * 32});  // 16 units
        QCOMPARE(name_record_bytes(Type::vfat, accented), std::uint64_t{32 + 2 * 32});
        QCOMPARE(name_record_bytes(Type::ext4, accented), std::uint64_t{8 + 32});
    }

    // New files and folders count against the free inodes where the file system counts them;
    // a replaced file gives its inode back once its staged copy is in place.
    void inodes_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("writes");
        QTest::addColumn<quint64>("free_inodes");
        QTest::addColumn<QString>("expected");

        QTest::newRow("as many new files as free inodes") << "" << "a:1 b:1 c:1" << quint64{3} << "fits";
        QTest::newRow("one more new file") << "" << "a:1 b:1 c:1 d:1" << quint64{3} << "inodes 4 of 3 in ";
        QTest::newRow("new folders take one each")
            << "" << "d/ d/e/a:1 d/f/" << quint64{3} << "inodes 4 of 3 in ";
        QTest::newRow("replacing needs one for the staged copy")
            << "a:1 b:1 c:1" << "a:1 b:1 c:1" << quint64{1} << "fits";
        QTest::newRow("replacing with none free") << "a:1" << "a:1" << quint64{0} << "inodes 1 of 0 in ";
        QTest::newRow("a path written again stages its copy beside the first")
            << "" << "a:1 a:1 a:1" << quint64{1} << "inodes 2 of 1 in ";
        QTest::newRow("a path written three times takes two at once") << "" << "a:1 a:1 a:1" << quint64{2} << "fits";
        QTest::newRow("the bytes are told first")
            << "" << "a:2M b:1" << quint64{1} << "need 2101248, keep 0, free 1048576 in ";
    }
    void inodes()
    {
        QFETCH(QString, existing);
        QFETCH(QString, writes);
        QFETCH(quint64, free_inodes);
        QFETCH(QString, expected);
        MadeUpTree tree;
        tree.devices.insert("", 1);
        zipmerge::FileSystemSpace space{1024 * 1024, 4096};
        space.free_inodes = free_inodes;
        tree.spaces.insert(1, space);
        for (const auto& [path, size] : sizes(existing))
            tree.freed.insert(path, size);
        const auto shortfall = zipmerge::space_shortfall(plan(writes), tree.queries());
        const QString result = shortfall && shortfall->short_of_inodes
                                   ? QString("inodes %1 of %2 in %3")
                                         .arg(shortfall->inodes_needed)
                                         .arg(shortfall->free_inodes)
                                         .arg(QString::fromStdString(shortfall->relative_folder))
                                   : outcome(shortfall);
        QCOMPARE(result, expected);
    }

    // A file reached by two paths (one/ and two/ lead to one folder) is one file: what
    // replacing it frees counts once. big takes 16 MiB; extra fits only if that is freed twice.
    void file_reached_by_two_paths_freed_once_data()
    {
        QTest::addColumn<bool>("same_file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one file by two paths") << true << "need 8392704, keep 0, free 8388608 in ";
        QTest::newRow("two files") << false << "fits";
    }
    void file_reached_by_two_paths_freed_once()
    {
        QFETCH(bool, same_file);
        QFETCH(QString, expected);
        MadeUpTree tree;
        tree.devices.insert("", 1);
        tree.devices.insert("one", 1);
        tree.devices.insert("two", 1);
        tree.spaces.insert(1, {8 * 1024 * 1024, 4096});
        tree.freed.insert("one/big", 16 * 1024 * 1024);
        tree.freed.insert("two/big", 16 * 1024 * 1024);
        tree.files.insert("one/big", 7);
        tree.files.insert("two/big", same_file ? 7 : 8);
        QCOMPARE(outcome(zipmerge::space_shortfall(plan("one/big:4K two/big:4K extra:24M"), tree.queries())), expected);
        QCOMPARE(tree.files_asked.value("two/big"), 1);
    }

    // The archives of a selection are planned one after another; from the second on, as the
    // extracting pass checks again after the first was written, only the later ones count.
    void plans_follow_each_other()
    {
        std::vector<SpaceNeeded> plans(2);
        plans[0].add_file("a", 8192);
        plans[1].add_file("b", 4096);
        MadeUpTree tree;
        tree.devices.insert("", 1);
        tree.spaces.insert(1, {8192, 4096});
        QCOMPARE(outcome(zipmerge::space_shortfall(plans, tree.queries())), QString("need 12288, keep 0, free 8192 in "));
        QCOMPARE(outcome(zipmerge::space_shortfall(std::span(plans).subspan(1), tree.queries())), QString("fits"));
    }

    // Where the install folder can't be looked at, the writes themselves tell.
    void install_folder_unknown()
    {
        MadeUpTree tree;
        QCOMPARE(outcome(zipmerge::space_shortfall(plan("a:1G"), tree.queries())), QString("fits"));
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

    // An amount to free: rounded up to the tenth, never told as less than it is.
    void human_size_at_least_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes exact") << quint64{1023} << "1023 bytes";
        QTest::newRow("whole KiB") << quint64{4096} << "4.0 KiB";
        QTest::newRow("a byte over rounds up") << quint64{4097} << "4.1 KiB";
        QTest::newRow("nearest would round down") << quint64{6389} << "6.3 KiB";
        QTest::newRow("just under a MiB") << quint64{1024 * 1024 - 1} << "1.0 MiB";
        QTest::newRow("a byte over a GiB") << (quint64{1} << 30) + 1 << "1.1 GiB";
    }
    void human_size_at_least()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(zipmerge::human_size_at_least(bytes)), text);
    }

    // A part of a size, as the window's status line shows it inside a long entry: both in the
    // unit human_size picks for the size.
    void part_of_a_size_in_the_size_unit_data()
    {
        QTest::addColumn<quint64>("part");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("GiB") << quint64{1'288'490'189} << (quint64{4} << 30) << "1.2 of 4.0 GiB";
        QTest::newRow("nothing yet") << quint64{0} << quint64{3'758'096'384} << "0.0 of 3.5 GiB";
        QTest::newRow("KiB") << quint64{262'144} << quint64{614'400} << "256.0 of 600.0 KiB";
        QTest::newRow("part smaller than the unit") << quint64{100} << quint64{2'097'152} << "0.0 of 2.0 MiB";
        QTest::newRow("just under a MiB shows in MiB") << quint64{1024 * 1024 - 1} << quint64{1024 * 1024 - 1}
                                                       << "1.0 of 1.0 MiB";
        QTest::newRow("bytes") << quint64{512} << quint64{800} << "512 of 800 bytes";
        QTest::newRow("TiB") << quint64{1'649'267'441'664} << quint64{2'199'023'255'552} << "1.5 of 2.0 TiB";
    }
    void part_of_a_size_in_the_size_unit()
    {
        QFETCH(quint64, part);
        QFETCH(quint64, size);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(zipmerge::part_of_size(part, size)), text);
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
