#include "app/application_identity.h"
#include "app/folder_chooser.h"
#include "app/graphical_session.h"
#include "app/termination_signals.h"
#include "shared/time_zone.h"
#include "app/zip_merge_app.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <string>

int main(int, char* argv[])
{
    if (const std::string reason = why_no_window_can_open(); !reason.empty()) {
        std::fprintf(stderr,
                     "tolvarn-osv-installer: needs a graphical session, and %s; "
                     "from a terminal, 'tolvarn-osv-install FOLDER' installs the library\n",
                     reason.c_str());
        return 1;
    }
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
