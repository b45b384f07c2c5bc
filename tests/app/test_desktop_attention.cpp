// The real desktop attention: a notification reaches the freedesktop notification service
// on the session bus, and where no service or no bus is, nothing is printed. CTest runs it
// on a private bus (dbus-run-session) and once more with no bus at all.
#include "app/desktop_attention.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>
#include <QWidget>

#include <unistd.h>

namespace {

// A notification server as desktops run one: it records what it is asked to show.
class NotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString app_name;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    QList<Shown> shown;

public slots:
    uint Notify(const QString& app_name, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        shown.append({app_name, summary, body, hints});
        return shown.size();
    }
};

// A dock as desktops run one: it records each launcher entry update.
class LauncherEntryListener final : public QObject {
    Q_OBJECT

public:
    QList<QPair<QString, QVariantMap>> updates;

public slots:
    void Update(const QString& app_uri, const QVariantMap& properties) { updates.append({app_uri, properties}); }
};

// The WM_HINTS property of a window as xprop prints it.
QByteArray wm_hints_of(const QWidget& window)
{
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window.winId()), "WM_HINTS"});
    if (!xprop.waitForFinished(5000))
        return "xprop failed";
    return xprop.readAllStandardOutput();
}

// Whatever the process writes to standard error, and Qt's messages, while `action` runs.
template <typename Action>
QByteArray printed_during(Action action)
{
    static QByteArray* messages = nullptr;
    QByteArray captured;
    messages = &captured;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        *messages += text.toUtf8() + '\n';
    });
    QTemporaryFile error_file;
    if (!error_file.open())
        qFatal("no temporary file");
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(error_file.handle(), STDERR_FILENO);
    action();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    qInstallMessageHandler(previous);
    error_file.seek(0);
    return captured + error_file.readAll();
}

}  // namespace

class TestDesktopAttention : public QObject {
    Q_OBJECT

private slots:
    void the_notification_reaches_the_service()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (CTest runs this on a private one)");
        QGuiApplication::setApplicationDisplayName("Tolvarn OSV Installer");
        QGuiApplication::setDesktopFileName("tolvarn-osv-installer");
        // The server on a connection of its own, as a separate process would be.
        QDBusConnection server_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "server");
        NotificationServer server;
        QVERIFY(server_bus.registerObject("/org/freedesktop/Notifications", &server,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(server_bus.registerService("org.freedesktop.Notifications"));

        QWidget window;
        FreedesktopAttention attention;
        attention.run_ended(window, "Installation failed", "KR_A.zip: <b>a&b.txt</b>: CRC error");
        attention.run_ended(window, "Installation completed", "Tolvarn Library archives successfully installed");
        QTRY_COMPARE(server.shown.size(), 2);
        QCOMPARE(server.shown[0].app_name, QString("Tolvarn OSV Installer"));
        // The summary says what happened; the body, which servers may read as markup, holds
        // the box's text escaped, so a name in it shows as it is.
        QCOMPARE(server.shown[0].summary, QString("Installation failed"));
        QCOMPARE(server.shown[0].body, QString("KR_A.zip: &lt;b&gt;a&amp;b.txt&lt;/b&gt;: CRC error"));
        QCOMPARE(server.shown[0].hints.value("desktop-entry").toString(), QString("tolvarn-osv-installer"));
        QCOMPARE(server.shown[1].summary, QString("Installation completed"));
        QCOMPARE(server.shown[1].body, QString("Tolvarn Library archives successfully installed"));

        server_bus.unregisterService("org.freedesktop.Notifications");
        QDBusConnection::disconnectFromBus("server");
    }

    // The task bar entry's progress: the Unity launcher entry signal that docks and task bars
    // listen for, naming the program's desktop entry, and cleared at the end.
    void the_run_progress_reaches_the_task_bar()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (CTest runs this on a private one)");
        QGuiApplication::setDesktopFileName("tolvarn-osv-installer");
        QDBusConnection dock_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "dock");
        LauncherEntryListener dock;
        QVERIFY(dock_bus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &dock,
                                 SLOT(Update(QString, QVariantMap))));
        QTest::qWait(100);  // the match rule in place before anything is sent

        FreedesktopAttention attention;
        attention.show_run_progress(0.0);
        attention.show_run_progress(0.25);
        attention.clear_run_progress();
        QTRY_COMPARE(dock.updates.size(), 3);
        for (const auto& [app_uri, properties] : dock.updates)
            QCOMPARE(app_uri, QString("application://tolvarn-osv-installer.desktop"));
        QCOMPARE(dock.updates[1].second.value("progress").toDouble(), 0.25);
        QCOMPARE(dock.updates[1].second.value("progress-visible").toBool(), true);
        QCOMPARE(dock.updates[2].second.value("progress-visible").toBool(), false);
        QDBusConnection::disconnectFromBus("dock");
    }

    // No service on the bus, or no bus at all (the second CTest run): nothing shows anywhere.
    void without_a_service_nothing_is_printed()
    {
        QWidget window;
        FreedesktopAttention attention;
        const QByteArray printed = printed_during([&] {
            attention.show_run_progress(0.5);
            attention.clear_run_progress();
            attention.run_ended(window, "Installation completed", "Tolvarn Library archives successfully installed");
            QTest::qWait(300);  // for an answer that would come
        });
        QCOMPARE(printed, QByteArray());
    }

    // Under X (CTest runs this under Xvfb, with no window manager, which would take the
    // _NET_WM_STATE request): the window's own WM_HINTS carry the urgency flag until the
    // window is activated.
    void the_window_is_marked_urgent_in_its_wm_hints()
    {
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("needs an X server (CTest runs this under Xvfb)");
        QWidget window;
        QWidget elsewhere;
        window.show();
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window) && QTest::qWaitForWindowExposed(&elsewhere));
        elsewhere.activateWindow();
        QTRY_VERIFY(elsewhere.isActiveWindow());
        QVERIFY(!wm_hints_of(window).contains("urgency"));

        FreedesktopAttention attention;
        attention.run_ended(window, "Installation completed", "Tolvarn Library archives successfully installed");
        QTRY_VERIFY2(wm_hints_of(window).contains("urgency hint bit is set"), wm_hints_of(window).constData());
        QVERIFY(wm_hints_of(window).contains("Client accepts input or input focus: True"));  // Qt's own kept
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        QTRY_VERIFY2(!wm_hints_of(window).contains("urgency"), wm_hints_of(window).constData());
    }
};

QTEST_MAIN(TestDesktopAttention)
#include "test_desktop_attention.moc"
