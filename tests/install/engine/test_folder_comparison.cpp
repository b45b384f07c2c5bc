// The folder comparison where the command line can't reach it: an archive that changes
// between the walk that plans the comparison and the reads of its entries, and a drive that
// takes two spellings for one name.
#include "install_sandbox.h"
#include "scratch_mount.h"

#include "install/engine/base/install_error.h"
#include "install/engine/folder_comparison.h"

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
    // holding the later one's content once installed: one path, and the same.
    void spellings_one_on_the_drive_are_one_path()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a drive image needs root");
        InstallSandbox sandbox;
        ScratchMount drive;
        const QString refused = drive.mount_fuse_image("exfat", sandbox.scratch() + "/drive.img", sandbox.base(), 16 << 20);
        if (!refused.isEmpty())
            QSKIP(qPrintable(refused));
        const std::vector<std::string> names = sandbox.put_archives(
            {{"KR_A.zip", {stored("Maps/North.txt", "one")}}, {"KR_B.zip", {stored("maps/north.txt", "two")}}});
        QCOMPARE(sandbox.install(names), QString());

        const std::vector<zipmerge::ComparedPath> found = compare(sandbox, names);
        QCOMPARE(found.size(), std::size_t{1});
        QCOMPARE(found[0].relative_path, std::string("maps/north.txt"));
        QCOMPARE(found[0].state, zipmerge::FoundState::same);
    }
};

QTEST_GUILESS_MAIN(TestFolderComparison)
#include "test_folder_comparison.moc"
