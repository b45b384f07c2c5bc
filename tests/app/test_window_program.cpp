// The window program itself, started as a user starts it: where no window can open it says
// what it needs and what to use instead, rather than aborting inside Qt.
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

const QString program = QStringLiteral(WINDOW_PROGRAM);

// The test's environment without anything that names a display or a platform.
QProcessEnvironment without_a_display()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

}  // namespace

class TestWindowProgram : public QObject {
    Q_OBJECT

private slots:
    void without_a_display_it_says_what_to_do_data()
    {
        QTest::addColumn<QStringList>("variables");  // NAME=VALUE added to the bare environment
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing set") << QStringList{} << "neither DISPLAY nor WAYLAND_DISPLAY is set";
        QTest::newRow("no X server there") << QStringList{"DISPLAY=:65531"} << "cannot connect to the display :65531";
        QTest::newRow("no compositor there") << QStringList{"WAYLAND_DISPLAY=/nonexistent/wayland-0"}
                                             << "cannot connect to the display /nonexistent/wayland-0";
    }
    void without_a_display_it_says_what_to_do()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, reason);
        QProcessEnvironment environment = without_a_display();
        for (const QString& variable : variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, {});
        QVERIFY(process.waitForFinished(20'000));
        const QString error = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(error.count(QLatin1Char('\n')), 1);
        QVERIFY2(error.endsWith(QLatin1Char('\n')), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("needs a graphical session")), qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("tolvarn-osv-install FOLDER")), qPrintable(error));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

    // A platform named is Qt's to start: the offscreen one, which the tests use, needs no
    // display, and the program runs there (its chooser open) until it is stopped.
    void a_platform_named_is_used_without_a_display()
    {
        QProcessEnvironment environment = without_a_display();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, {});
        QVERIFY(process.waitForStarted());
        QVERIFY2(!process.waitForFinished(2'000), process.readAllStandardError().constData());
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(20'000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(!process.readAllStandardError().contains("graphical session"));
    }
};

QTEST_GUILESS_MAIN(TestWindowProgram)
#include "test_window_program.moc"
