#include "app/application_identity.h"
#include "app/folder_chooser.h"
#include "app/termination_signals.h"
#include "app/time_zone.h"
#include "app/zip_merge_app.h"

#include <QApplication>
#include <QMainWindow>

int main(int, char* argv[])
{
    zipmerge::settle_time_zone();
    keep_no_toolkit_settings();
    // The program takes no arguments, Qt's own included: only the program name is passed on.
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    set_application_identity();
    QMainWindow root;
    ZipMergeApp app(root);
    // A kill, Ctrl+C or the end of the session closes the windows as the user would: a run
    // stops and discards its half-written file, an open box or chooser closes, and the
    // program ends normally.
    const TerminationSignals termination([] { QApplication::closeAllWindows(); });
    root.show();
    return QApplication::exec();
}
