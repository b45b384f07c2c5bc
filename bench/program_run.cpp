// Runs the whole program on a folder: the real window and ZipMergeApp, with the folder
// prompt answered and the message boxes recorded instead of shown. Selects every archive,
// presses "Install Library Archives", and prints the run's own time (press to box).
#include "shared/time_zone.h"
#include "app/zip_merge_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

class AnsweringDialogs final : public Dialogs {
public:
    explicit AnsweringDialogs(QString folder) : folder_(std::move(folder)) {}

    QString choose_folder(QWidget*, const QString&) override { return folder_; }
    void show_warning(QWidget*, const QString& title, const QString& text) override { report(title, text); }
    void show_information(QWidget*, const QString& title, const QString& text) override { report(title, text); }
    void show_error(QWidget*, const QString& title, const QString& text) override
    {
        report(title, text);
        failed = true;
    }

    bool failed = false;

private:
    static void report(const QString& title, const QString& text)
    {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(title), qPrintable(text));
    }

    QString folder_;
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    zipmerge::settle_time_zone();
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    QMainWindow root;
    AnsweringDialogs dialogs(QString::fromLocal8Bit(argv[1]));
    ZipMergeApp app(root, dialogs);
    root.show();

    double seconds = 0;
    // The folder prompt comes 200 ms after start; the run starts once the list is filled.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!app.base_dir)
            return;
        poll.stop();
        app.listbox->selectAll();
        QPushButton* install = nullptr;
        for (QPushButton* button : root.findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Install Library Archives"))
                install = button;
        QElapsedTimer clock;
        clock.start();
        install->click();
        seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        root.close();
    });
    poll.start(10);
    QApplication::exec();
    std::printf("%.3f\n", seconds);
    return dialogs.failed ? 1 : 0;
}
