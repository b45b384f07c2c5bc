#include "app/zip_merge_app.h"
#include "install/time_zone.h"

#include <QApplication>
#include <QMainWindow>

int main(int, char* argv[])
{
    zipmerge::settle_time_zone();
    // The program takes no arguments, Qt's own included: only the program name is passed on.
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    QMainWindow root;
    ZipMergeApp app(root);
    root.show();
    return QApplication::exec();
}
