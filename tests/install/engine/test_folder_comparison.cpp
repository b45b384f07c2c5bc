// The folder comparison where the command line can't reach it: an archive that changes
// between the walk that plans the comparison and the reads of its entries.
#include "install_sandbox.h"

#include "install/engine/base/install_error.h"
#include "install/engine/folder_comparison.h"

#include <QTest>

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
        std::vector<zipmerge::ComparedPath> found;
        const auto compared = [&](const zipmerge::ComparedPath& path) { found.push_back(path); };

        QString error;
        try {
            zipmerge::compare_folder(sandbox.base().toStdString(), names, compared, observer);
        } catch (const zipmerge::InstallError& failure) {
            error = QString::fromUtf8(failure.what());
        }
        QCOMPARE(error, QStringLiteral("KR_A.zip: the archive changed while the folder was compared with it"));
        QVERIFY(found.empty());
    }
};

QTEST_GUILESS_MAIN(TestFolderComparison)
#include "test_folder_comparison.moc"
