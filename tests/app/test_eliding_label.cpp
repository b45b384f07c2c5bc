// The status line's label: whole text where it fits, shortened in the middle where not, and
// a minimum size that no text can widen.
#include "app/eliding_label.h"

#include <QTest>

// Each test compares what the label is given with what it paints and reports. text() and
// accessibleName() must keep the full string whatever the width, while shown_text() may be
// shortened. The size tests rely on the same split: sizeHint() follows the text and
// minimumSizeHint() does not.
class TestElidingLabel : public QObject {
    Q_OBJECT

private slots:
    void shows_what_fits_and_shortens_the_middle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");  // 0: the label's own size hint
        QTest::addColumn<bool>("whole");
        const QString long_text = "Installing KR_" + QString(200, 'n') + "_final_v2 (1).zip";
        QTest::newRow("short, at its size hint") << "Installing KR_A.zip" << 0 << true;
        QTest::newRow("long, at its size hint") << long_text << 0 << true;
        QTest::newRow("long, narrower") << long_text << 300 << false;
        QTest::newRow("markup as it is") << "Installing <b>KR_A</b>.zip" << 0 << true;
    }
    void shows_what_fits_and_shortens_the_middle()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, whole);
        ElidingLabel label(text);
        // A width of 0 in the row resolves to the size hint, the width at which even the text of
        // over 200 characters has to show whole.
        label.resize(width ? width : label.sizeHint().width(), label.sizeHint().height());
        QCOMPARE(label.text(), text);
        QCOMPARE(label.accessibleName(), text);
        const QString shown = label.shown_text();
        if (whole) {
            QCOMPARE(shown, text);
            return;
        }
        QVERIFY(label.fontMetrics().horizontalAdvance(shown) <= width);
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        // This also catches a missing ellipsis, as indexOf then gives -1. An ellipsis at either
        // end would mean that the start or the end was cut instead of the middle.
        QVERIFY2(cut > 0 && cut < shown.size() - 1, qPrintable(shown));
        QVERIFY(text.startsWith(shown.left(cut)));
        QVERIFY(text.endsWith(shown.mid(cut + 1)));
        QVERIFY(shown.startsWith("Installing KR_"));
        QVERIFY(shown.endsWith(".zip"));
    }

    void minimum_size_does_not_follow_the_text()
    {
        ElidingLabel label("Select folder...");
        const QSize minimum = label.minimumSizeHint();
        const QSize hint = label.sizeHint();
        label.setText("Installing KR_" + QString(200, 'n') + ".zip");
        // The minimum must stay the same for a much longer text, or a long archive name would
        // force the window wider.
        QCOMPARE(label.minimumSizeHint(), minimum);
        QVERIFY(label.sizeHint().width() > hint.width());
        QCOMPARE(label.accessibleName(), label.text());
    }
};

QTEST_MAIN(TestElidingLabel)
#include "test_eliding_label.moc"
