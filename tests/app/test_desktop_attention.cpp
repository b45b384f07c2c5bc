// The real desktop attention: a notification reaches the freedesktop notification service
// on the session bus, and where no service or no bus is, nothing is printed. CTest runs it
// on a private bus (dbus-run-session) and once more with no bus at all.
#include "app/desktop_attention.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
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
        attention.run_ended(window, "KR_A.zip: <b>a.txt</b>: CRC error");
        QTRY_COMPARE(server.shown.size(), 1);
        QCOMPARE(server.shown[0].app_name, QString("Tolvarn OSV Installer"));
        QCOMPARE(server.shown[0].summary, QString("KR_A.zip: <b>a.txt</b>: CRC error"));
        QCOMPARE(server.shown[0].body, QString());
        QCOMPARE(server.shown[0].hints.value("desktop-entry").toString(), QString("tolvarn-osv-installer"));

        server_bus.unregisterService("org.freedesktop.Notifications");
        QDBusConnection::disconnectFromBus("server");
    }

    // No service on the bus, or no bus at all (the second CTest run): nothing shows anywhere.
    void without_a_service_nothing_is_printed()
    {
        QWidget window;
        FreedesktopAttention attention;
        const QByteArray printed = printed_during([&] {
            attention.run_ended(window, "Tolvarn Library archives successfully installed");
            QTest::qWait(300);  // for an answer that would come
        });
        QCOMPARE(printed, QByteArray());
    }
};

QTEST_MAIN(TestDesktopAttention)
#include "test_desktop_attention.moc"
