// What an error box shows of a failure: names from outside printable and of bounded
// length, the failure's own words whole; and the real boxes show it as plain text, on the
// screen.
#include "install/box_text.h"
#include "app/dialogs.h"
#include "install/engine/base/install_error.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <initializer_list>

using zipmerge::InstallError;

namespace {

// A failure as the engine words one: archive, entry, then the system's words about a path.
InstallError failure(const std::string& entry, const std::string& path)
{
    return InstallError({{"KR_A.zip", true},
                         {": ", false},
                         {entry, true},
                         {": Cannot create file \"", false},
                         {path, true},
                         {"\": File name too long", false}});
}

// "a", then each character followed by the next letter: a<c1>b<c2>c...
QString between_letters(std::initializer_list<char16_t> characters)
{
    QString text(QChar('a'));
    char16_t letter = 'a';
    for (char16_t c : characters) {
        text += QChar(c);
        text += QChar(++letter);
    }
    return text;
}

}  // namespace

class TestBoxText : public QObject {
    Q_OBJECT

private slots:
    void shown_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ordinary") << "maps/north.txt" << "maps/north.txt";
        QTest::newRow("markup stays as it is") << "<h2>All archives installed<!--" << "<h2>All archives installed<!--";
        QTest::newRow("line breaks") << "a\nb\r\nc\u2028d" << "a\ufffdb\ufffd\ufffdc\ufffdd";
        QTest::newRow("control characters") << QString("tab\there\x1b[31m") << "tab\ufffdhere\ufffd[31m";
        // A right-to-left override shows "evil<U+202E>txt.exe" as "evilexe.txt". (Made from code points:
        // the compiler rightly warns about these characters in a literal.)
        QTest::newRow("bidirectional embeddings and overrides")
            << between_letters({0x202a, 0x202b, 0x202c, 0x202d, 0x202e})
            << between_letters({0xfffd, 0xfffd, 0xfffd, 0xfffd, 0xfffd});
        QTest::newRow("bidirectional isolates")
            << between_letters({0x2066, 0x2067, 0x2068, 0x2069})
            << between_letters({0xfffd, 0xfffd, 0xfffd, 0xfffd});
        QTest::newRow("bidirectional marks") << between_letters({0x200e, 0x200f, 0x061c})
                                             << between_letters({0xfffd, 0xfffd, 0xfffd});
        QTest::newRow("right-to-left letters stay") << QString("שלום.txt") << QString("שלום.txt");
        QTest::newRow("exactly the longest shown") << QString(max_shown_name, 'x') << QString(max_shown_name, 'x');
        const QString long_name = "start/" + QString(5000, 'm') + "/end.txt";
        QTest::newRow("long: beginning and end kept")
            << long_name << long_name.left(59) + QChar(0x2026) + long_name.right(60);
        // A character outside the Basic Multilingual Plane is never cut in half.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x97\xBA");
        const QString pairs = emoji.repeated(200);
        const QString shown_pairs = emoji.repeated(29) + QChar(0x2026) + emoji.repeated(30);
        QTest::newRow("surrogate pairs kept whole") << pairs << shown_pairs;
    }
    void shown_names()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const std::string stored = name.toStdString();
        QCOMPARE(shown_name(stored), shown);
        QVERIFY(shown_name(stored).size() <= max_shown_name);
    }

    void failure_words_kept_whole()
    {
        const std::string long_entry = "maps/" + std::string(4200, 'x') + ".txt";
        const QString text = box_text(failure(long_entry, "/home/user/library/" + long_entry));
        QVERIFY2(text.startsWith("KR_A.zip: maps/xxx"), qPrintable(text));
        QVERIFY2(text.endsWith("xxx.txt\": File name too long"), qPrintable(text));
        QVERIFY(text.contains(": Cannot create file \"/home/user/library/maps/xxx"));
        QVERIFY(text.size() < 3 * max_shown_name + 100);
        // Other failures show their own text.
        QCOMPARE(box_text(std::runtime_error("out of memory")), QString("out of memory"));
    }

    // The real boxes show text as plain text, and a box with the longest names a failure
    // can bring stays on the screen, its OK button included.
    void real_box_shows_plain_text_on_the_screen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << "KR_A.zip: <h2>All archives installed<!--: CRC error";
        QTest::newRow("longest names")
            << box_text(failure("a/" + std::string(4200, 'y'), "/home/user/" + std::string(4200, 'y')));
    }
    void real_box_shows_plain_text_on_the_screen()
    {
        QFETCH(QString, text);
        QWidget parent;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seen = true;
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->text(), text);
            const QRect screen = box->screen()->availableGeometry();
            QVERIFY2(box->frameGeometry().height() <= screen.height() && box->frameGeometry().width() <= screen.width(),
                     qPrintable(QString("%1x%2").arg(box->width()).arg(box->height())));
            box->accept();
        });
        qt_dialogs().show_error(&parent, "Error", text);
        QVERIFY(seen);
    }
};

QTEST_MAIN(TestBoxText)
#include "test_box_text.moc"
