#include "app/desktop_attention.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

void FreedesktopAttention::run_ended(QWidget& window, const QString& outcome)
{
    QApplication::alert(&window);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The outcome is the summary, which servers show as plain text (the body may be read as
    // markup, and a failure names files that could look like markup).
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()}};
    notify << QGuiApplication::applicationDisplayName()  // app_name
           << 0u                                        // replaces_id: a new notification
           << QStringLiteral("tolvarn-osv-installer")   // app_icon
           << outcome                                   // summary
           << QString()                                 // body
           << QStringList()                             // actions
           << hints << -1;                              // expire_timeout: the server's own
    // A call that expects no reply: no error comes back where no service runs.
    bus.send(notify);
}

DesktopAttention& desktop_attention()
{
    static FreedesktopAttention attention;
    return attention;
}
