/*
 * Ties the window to its desktop file and icon through one name.
 */
#include "app/application_identity.h"

#include <QApplication>
#include <QIcon>

void set_application_identity()
{
    // Has no ".desktop" suffix: update_launcher_entry appends it.
    const QString name = QStringLiteral("tolvarn-osv-installer");
    QGuiApplication::setDesktopFileName(name);
    QApplication::setWindowIcon(QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/tolvarn-osv-installer.svg"))));
}
