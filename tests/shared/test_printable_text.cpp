// Names made printable without Qt, as both the window and the command show them: the text
// Qt would decode, byte for byte, whatever bytes a name holds.
#include "install/engine/base/install_error.h"
#include "shared/printable_text.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Qt's way: the bytes decoded as Qt decodes file names and text, then each unprintable
// UTF-16 unit (every one lies in the Basic Multilingual Plane) replaced.
QByteArray as_qt_shows(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    for (QChar& c : text)
        if (is_unprintable(c.unicode()))
            c = QChar(0xfffd);
    return text.toUtf8();
}

QByteArray printable(const QByteArray& bytes)
{
    return QByteArray::fromStdString(printable_utf8(bytes.toStdString()));
}

}  // namespace

class TestPrintableText : public QObject {
    Q_OBJECT

private slots:
    // Every character Qt calls a control or a separator of lines or paragraphs, and the
    // bidirectional formatting characters; nothing else.
    void unprintable_characters_are_qts()
    {
        const QList<char32_t> reordering{0x061c, 0x200e, 0x200f, 0x202a, 0x202b, 0x202c, 0x202d,
                                         0x202e, 0x2066, 0x2067, 0x2068, 0x2069};
        for (char32_t code = 0; code <= 0x10ffff; ++code) {
            const QChar::Category category = QChar::category(code);
            const bool expected = category == QChar::Other_Control || category == QChar::Separator_Line
                                  || category == QChar::Separator_Paragraph || reordering.contains(code);
            if (is_unprintable(code) != expected)
                QFAIL(qPrintable(QString::number(code, 16)));
        }
    }

    void names_shown_as_qt_shows_them_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain") << QByteArray("KR_Core.zip");
        QTest::newRow("UTF-8 of every length") << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");
        QTest::newRow("escape sequence") << QByteArray("KR_\x1b]0;owned\x07\x1b[2J\nx.zip");
        QTest::newRow("C1 control") << QByteArray("a\xc2\x85" "b\xc2\x9b" "c");
        QTest::newRow("line and paragraph separators") << QByteArray("a\xe2\x80\xa8" "b\xe2\x80\xa9" "c");
        QTest::newRow("right-to-left override") << QByteArray("KR_\xe2\x80\xae" "fdp.zip");
        QTest::newRow("Latin-1") << QByteArray("caf\xe9.zip");
        QTest::newRow("stray continuation bytes") << QByteArray("a\x80\xbf" "b");
        QTest::newRow("truncated sequences") << QByteArray("a\xe2\x82" "b\xf0\x9f\x98");
        QTest::newRow("truncated at the end") << QByteArray("a\xe2\x82");
        QTest::newRow("overlong forms") << QByteArray("\xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf");
        QTest::newRow("surrogates") << QByteArray("\xed\xa0\x80\xed\xbf\xbf");
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80 \xf5\x80\x80\x80 \xff");
        QTest::newRow("noncharacters") << QByteArray("\xef\xbf\xbe\xef\xbf\xbf\xf4\x8f\xbf\xbf");
        QTest::newRow("NUL") << QByteArray("a\0b", 3);
    }
    void names_shown_as_qt_shows_them()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(printable(bytes), as_qt_shows(bytes));
    }

    // Random bytes, weighted towards UTF-8's lead and continuation bytes.
    void random_bytes_shown_as_qt_shows_them()
    {
        QRandomGenerator random(20261217);
        for (int round = 0; round < 200'000; ++round) {
            QByteArray bytes(static_cast<qsizetype>(random.bounded(1, 9)), '\0');
            for (char& byte : bytes) {
                const quint32 kind = random.bounded(4);
                byte = static_cast<char>(kind == 0   ? random.bounded(0x80)
                                         : kind == 1 ? 0x80 + random.bounded(0x40)
                                                     : 0xc0 + random.bounded(0x40));
            }
            if (printable(bytes) != as_qt_shows(bytes))
                QFAIL(qPrintable(bytes.toHex(' ')));
        }
    }

    // A failure's names printable, the program's own words as they are.
    void failure_text()
    {
        const zipmerge::InstallError failure({{"KR_\x1b[2J.zip", true}, {": ", false}, {"a\nb", true},
                                              {": Permission denied", false}});
        QCOMPARE(QByteArray::fromStdString(printed_failure_text(failure)),
                 QByteArray("KR_\xef\xbf\xbd[2J.zip: a\xef\xbf\xbd" "b: Permission denied"));
        QCOMPARE(QByteArray::fromStdString(printed_failure_text(std::runtime_error("folder \x1b here"))),
                 QByteArray("folder \xef\xbf\xbd here"));
    }
};

QTEST_GUILESS_MAIN(TestPrintableText)
#include "test_printable_text.moc"
