#include "app/desktop_attention.h"

#include "app/window_urgency.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace {

// Servers that read markup in a body would take a name like "<b>" as markup.
QString escaped_for_body(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}

void update_launcher_entry(const QVariantMap& properties)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/tolvarn_osv_installer"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    update << QStringLiteral("application://%1.desktop").arg(QGuiApplication::desktopFileName()) << properties;
    bus.send(update);
}

}  // namespace

void FreedesktopAttention::run_ended(QWidget& window, const QString& summary, const QString& text)
{
    // Marks _NET_WM_STATE_DEMANDS_ATTENTION (on X11), which some window managers don't read.
    QApplication::alert(&window);
    mark_window_urgent(window);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()}};
    notify << QGuiApplication::applicationDisplayName()  // app_name
           << 0u                                        // replaces_id: a new notification
           << QStringLiteral("tolvarn-osv-installer")   // app_icon
           << summary                                   // summary: always plain text
           << escaped_for_body(text)                    // body
           << QStringList()                             // actions
           << hints << -1;                              // expire_timeout: the server's own
    // A call that expects no reply: no error comes back where no service runs.
    bus.send(notify);
}

void FreedesktopAttention::show_run_progress(double share)
{
    update_launcher_entry({{QStringLiteral("progress"), share}, {QStringLiteral("progress-visible"), true}});
}

void FreedesktopAttention::clear_run_progress()
{
    update_launcher_entry({{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), false}});
}

DesktopAttention& desktop_attention()
{
    static FreedesktopAttention attention;
    return attention;
}
