// Where an entry's stored name lands inside the install folder, and which names are refused.
#include "install/engine/entry_path.h"
#include "install/engine/base/install_error.h"

#include <QTest>

using zipmerge::resolve_entry_path;

// Qt Test runs each test slot once for every row of the slot with the same name plus _data. A
// refusal shows as a thrown InstallError, not as an empty result, because an empty string is a
// valid answer: the folder itself.
class TestEntryPath : public QObject {
    Q_OBJECT

private slots:
    void resolves_inside_the_folder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("file at top") << "a.txt" << "a.txt";
        QTest::newRow("nested file") << "data/maps/a.txt" << "data/maps/a.txt";
        QTest::newRow("directory") << "data/maps/" << "data/maps";
        QTest::newRow("dot components") << "./data/./a.txt" << "data/a.txt";
        QTest::newRow("double slash") << "data//a.txt" << "data/a.txt";
        // The dot-dot takes away the component before it: data, maps, then back to data, then
        // a.txt.
        QTest::newRow("dot-dot that stays inside") << "data/maps/../a.txt" << "data/a.txt";
        QTest::newRow("back to the folder itself") << "data/../" << "";
        QTest::newRow("the folder itself") << "./" << "";
        // Only a component that is exactly one or two dots is special; these merely begin with
        // dots.
        QTest::newRow("dots in a name") << "data/..hidden/...txt" << "data/..hidden/...txt";
        // The colon is second in its component but not in the whole name, so it isn't taken for a
        // drive as in C:evil.txt.
        QTest::newRow("colon later in a name") << "data/a:b.txt" << "data/a:b.txt";
        QTest::newRow("non-ASCII") << "Ünïcode/файл.txt" << "Ünïcode/файл.txt";
        // Windows tools separate with backslashes; both separators count on every platform.
        QTest::newRow("backslash separators") << "content\\maps\\north.txt" << "content/maps/north.txt";
        QTest::newRow("backslash directory") << "content\\maps\\" << "content/maps";
        QTest::newRow("mixed separators") << "content\\maps/north.txt" << "content/maps/north.txt";
        QTest::newRow("backslash dot-dot that stays inside") << "a\\b/../../c.txt" << "c.txt";
        // So no component keeps a backslash, which the staged files' temporary names rely on.
        QTest::newRow("a temporary's name") << "docs/.kr-install\\7.part" << "docs/.kr-install/7.part";
    }
    void resolves_inside_the_folder()
    {
        QFETCH(QString, name);
        QFETCH(QString, resolved);
        // Both conversions use UTF-8, so the non-ASCII row compares unchanged.
        QCOMPARE(QString::fromStdString(resolve_entry_path(name.toStdString())), resolved);
    }

    void refuses_names_that_leave_the_folder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("leading slash") << "/etc/passwd";
        QTest::newRow("leading backslash") << "\\windows\\evil.dll";
        // Without a slash, Windows reads this as relative to drive C's current folder, so the
        // refusal can't depend on a slash.
        QTest::newRow("drive letter") << "C:evil.txt";
        QTest::newRow("drive letter and slash") << "c:/evil.txt";
        QTest::newRow("dot-dot") << "../evil.txt";
        // Depth goes 1, 0, -1: starting inside the folder doesn't excuse the second dot-dot.
        QTest::newRow("dot-dot deeper") << "data/../../evil.txt";
        QTest::newRow("dot-dot alone") << "..";
        QTest::newRow("dot-dot directory") << "../";
        QTest::newRow("backslash dot-dot") << "..\\evil.txt";
        QTest::newRow("mixed separators") << "data\\..\\..\\evil.txt";
        // Two folders down and three up ends at -1, where a\b/../../c.txt stops at 0 and is
        // accepted.
        QTest::newRow("backslash folder then climb") << "a\\b\\..\\..\\..\\evil.txt";
    }
    void refuses_names_that_leave_the_folder()
    {
        QFETCH(QString, name);
        // Returning normally or throwing an unrelated type fails the row too.
        QVERIFY_THROWS_EXCEPTION(zipmerge::InstallError, resolve_entry_path(name.toStdString()));
    }
};

QTEST_GUILESS_MAIN(TestEntryPath)
#include "test_entry_path.moc"
