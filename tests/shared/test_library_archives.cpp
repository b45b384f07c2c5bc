// Which names in a folder are library archives, and the order they are listed in.
#include "shared/library_archives.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using zipmerge::find_library_archives;
using zipmerge::is_library_archive_name;

// Qt Test runs each private slot as its own test, except that naming_rule_data only supplies rows.
// The listing tests each make their own QTemporaryDir, which is deleted on scope exit, so no files
// carry over between them.
class TestLibraryArchives : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with naming_rule by the _data suffix and runs that slot once per row;
    // column names and types must match its QFETCH calls.
    void naming_rule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listed");
        QTest::newRow("plain") << "KR_Part1.zip" << true;
        QTest::newRow("upper-case ending") << "KR_Part1.ZIP" << true;
        QTest::newRow("mixed-case ending") << "KR_Part1.Zip" << true;
        // Nothing is needed between prefix and ending.
        QTest::newRow("prefix alone") << "KR_.zip" << true;
        QTest::newRow("lower-case prefix") << "kr_Part1.zip" << false;
        QTest::newRow("mixed-case prefix") << "Kr_Part1.zip" << false;
        QTest::newRow("no underscore") << "KRPart1.zip" << false;
        QTest::newRow("other ending") << "KR_Part1.zip.part" << false;
        QTest::newRow("no dot") << "KR_Part1zip" << false;
        QTest::newRow("seven-zip") << "KR_Part1.7z" << false;
        QTest::newRow("prefix not at start") << "x_KR_Part1.zip" << false;
        QTest::newRow("too short") << "KR_" << false;
    }
    void naming_rule()
    {
        QFETCH(QString, name);
        QFETCH(bool, listed);
        QCOMPARE(is_library_archive_name(name.toStdString()), listed);
    }

    // Sorted by plain character code, with folders listed like files and one level only.
    void lists_matching_entries_in_code_order()
    {
        QTemporaryDir folder;
        QDir dir(folder.path());
        // The files stay empty, so a match can rest on the name alone.
        for (const char* file : {"KR_2.zip", "KR_10.zip", "KR_a.zip", "KR_B.zip", "kr_low.zip",
                                 "KR_Upper.ZIP", "readme.txt", "KR_notes.txt"})
            QFile(dir.filePath(file)).open(QIODevice::WriteOnly);
        QVERIFY(dir.mkdir("KR_Folder.zip"));
        QVERIFY(dir.mkpath("nested"));
        // Opening a file does not create parent folders, so nested has to exist first.
        QFile(dir.filePath("nested/KR_Deep.zip")).open(QIODevice::WriteOnly);

        // '1' sorts before '2', putting KR_10 ahead of KR_2, and capitals precede small letters,
        // so KR_Upper.ZIP comes before KR_a.zip.
        const std::vector<std::string> expected{"KR_10.zip", "KR_2.zip", "KR_B.zip", "KR_Folder.zip",
                                                "KR_Upper.ZIP", "KR_a.zip"};
        QCOMPARE(find_library_archives(folder.path().toStdString()), expected);
    }

    void empty_folder_lists_nothing()
    {
        QTemporaryDir folder;
        QVERIFY(find_library_archives(folder.path().toStdString()).empty());
    }

    // A missing folder must raise an error, unlike an empty one, which gives an empty list.
    void missing_folder_throws()
    {
        QTemporaryDir folder;
        const std::string gone = folder.path().toStdString() + "/gone";
        QVERIFY_THROWS_EXCEPTION(std::filesystem::filesystem_error, find_library_archives(gone));
    }
};

// QTEST_GUILESS_MAIN needs no display; the moc include supplies the meta-object code for a
// Q_OBJECT class defined in a .cpp.
QTEST_GUILESS_MAIN(TestLibraryArchives)
#include "test_library_archives.moc"
