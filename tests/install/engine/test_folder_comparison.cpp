// The folder comparison where the command line can't reach it: an archive that changes
// between the walk that plans the comparison and the reads of its entries, and a drive that
// takes two spellings for one name.
#include "install_sandbox.h"
#include "scratch_mount.h"

#include "install/engine/base/install_error.h"
#include "install/engine/folder_comparison.h"

#include <QDir>
#include <QTest>

#include <unistd.h>

namespace {

// Each path compared, with what was found there.
std::vector<zipmerge::ComparedPath> compare(const InstallSandbox& sandbox, const std::vector<std::string>& names,
                                            const zipmerge::InstallObserver& observer = {})
{
    std::vector<zipmerge::ComparedPath> found;
    zipmerge::compare_folder(sandbox.base().toStdString(), names,
                             [&](const zipmerge::ComparedPath& path) { found.push_back(path); }, observer);
    return found;
}

}  // namespace

class TestFolderComparison : public QObject {
    Q_OBJECT

private slots:
    // Read again by the entry numbers of the archive that was walked, a replaced archive's
    // first entry would be another file, one holding what the folder's a.txt holds: a.txt
    // would pass as right. The comparison fails instead, and reports nothing.
    void archive_changed_between_the_passes()
    {
        InstallSandbox sandbox;
        const std::vector<std::string> names = sandbox.put_archives({{"KR_A.zip", {stored("a.txt", "uno")}}});
        write_file(sandbox.path("a.txt"), "one");
        zipmerge::InstallObserver observer;
        observer.counted = [&](std::uint64_t) {
            write_file(sandbox.path("KR_A.zip"), raw_zip({stored("b.txt", "one")}));
        };
        QString error;
        try {
            compare(sandbox, names, observer);
        } catch (const zipmerge::InstallError& failure) {
            error = QString::fromUtf8(failure.what());
        }
        QCOMPARE(error, QStringLiteral("KR_A.zip: the archive changed while the folder was compared with it"));
    }

    // Where the drive tells letter case apart (the test's own folder), each spelling is a file
    // of its own, which must be there.
    void spellings_apart_on_the_drive_are_two_paths()
    {
        InstallSandbox sandbox;
        const std::vector<std::string> names = sandbox.put_archives(
            {{"KR_A.zip", {stored("Maps/North.txt", "one")}}, {"KR_B.zip", {stored("maps/north.txt", "two")}}});
        QCOMPARE(sandbox.install(names), QString());
        QVERIFY(QFile::remove(sandbox.path("Maps/North.txt")));

        const std::vector<zipmerge::ComparedPath> found = compare(sandbox, names);
        QCOMPARE(found.size(), std::size_t{2});
        QCOMPARE(found[0].relative_path, std::string("Maps/North.txt"));
        QCOMPARE(found[0].state, zipmerge::FoundState::missing);
        QCOMPARE(found[1].state, zipmerge::FoundState::same);
    }

    // On a drive that ignores letter case, two archives' spellings of one path are one file,
    // holding the later one's content once installed: one path, and the same. Each folder's
    // drive is its own: below a drive mounted inside the folder, and only there, spellings
    // are one, at any depth, also in folders the drive holds already.
    void spellings_one_on_the_drive_are_one_path_data()
    {
        QTest::addColumn<QString>("mounted_at");  // below the install folder; "" the folder itself
        QTest::addColumn<QString>("made_first");  // a folder on the drive before the install
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("one");
        QTest::newRow("the folder on the drive") << "" << "" << QByteArray("Maps/North.txt")
                                                 << QByteArray("maps/north.txt") << true;
        QTest::newRow("deeper, in folders there already")
            << "" << "Maps/Sub/Deep" << QByteArray("Maps/Sub/Deep/North.txt") << QByteArray("maps/SUB/deep/NORTH.txt") << true;
        QTest::newRow("a drive inside the folder") << "drive" << "" << QByteArray("drive/Maps/North.txt")
                                                   << QByteArray("drive/maps/north.txt") << true;
        QTest::newRow("a drive inside, in folders there already")
            << "drive" << "Maps/Sub" << QByteArray("drive/Maps/Sub/a/North.txt") << QByteArray("drive/MAPS/sub/A/north.txt")
            << true;
        QTest::newRow("the folder above the drive tells case apart")
            << "drive" << "" << QByteArray("drive/Maps/North.txt") << QByteArray("Drive/Maps/North.txt") << false;
    }
    void spellings_one_on_the_drive_are_one_path()
    {
        QFETCH(QString, mounted_at);
        QFETCH(QString, made_first);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(bool, one);
        if (::geteuid() != 0)
            QSKIP("mounting a drive image needs root");
        InstallSandbox sandbox;
        ScratchMount drive;
        const QString drive_folder = mounted_at.isEmpty() ? sandbox.base() : sandbox.path(mounted_at);
        QVERIFY(QDir().mkpath(drive_folder));
        const QString refused = drive.mount_fuse_image("exfat", sandbox.scratch() + "/drive.img", drive_folder, 16 << 20);
        if (!refused.isEmpty())
            QSKIP(qPrintable(refused));
        if (!made_first.isEmpty())
            QVERIFY(QDir().mkpath(drive_folder + '/' + made_first));
        const std::vector<std::string> names =
            sandbox.put_archives({{"KR_A.zip", {stored(first, "one")}}, {"KR_B.zip", {stored(second, "two")}}});
        QCOMPARE(sandbox.install(names), QString());

        const std::vector<zipmerge::ComparedPath> found = compare(sandbox, names);
        QCOMPARE(found.size(), std::size_t(one ? 1 : 2));
        QCOMPARE(found.back().relative_path, second.toStdString());
        for (const zipmerge::ComparedPath& path : found)
            QCOMPARE(path.state, zipmerge::FoundState::same);
    }
};

QTEST_GUILESS_MAIN(TestFolderComparison)
#include "test_folder_comparison.moc"
