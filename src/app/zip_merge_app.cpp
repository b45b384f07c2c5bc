/*
 * Sets up the main window, asks for the library's folder and lists the archives in it. The
 * constructor builds the controls, ties the buttons to their actions and starts a timer; the
 * folder prompt comes from that timer, once the event loop runs. The chosen folder is kept in
 * base_dir, which the listing needs and which Update List reads again.
 */
#include "app/zip_merge_app.h"

#include "app/eliding_label.h"
#include "shared/library_archives.h"
#include "app/main_window_layout.h"
#include "app/native_path.h"
#include "install/box_text.h"

#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int folder_prompt_delay_ms = 200;

}  // namespace

ZipMergeApp::ZipMergeApp(QMainWindow& root_window, Dialogs& dialogs, DesktopAttention& attention)
    : root(root_window), dialogs_(dialogs), attention_(attention)
{
    root.setWindowTitle(QStringLiteral("Tolvarn OSV Installer"));
    root.resize(600, 450);

    const MainWindowControls controls = build_main_window_controls(root);
    listbox = controls.archive_list;
    status_label = controls.status_line;
    progress = controls.progress_bar;
    QObject::connect(controls.update_button, &QPushButton::clicked, &root, [this] { load_zip_files(); });
    QObject::connect(controls.install_button, &QPushButton::clicked, &root, [this] { extract_selected(); });
    // Made only now, as it takes a reference to the bar set just above.
    window_run_.emplace(root, [this](const QString& status) { status_label->setText(status); }, *progress, attention_);
    // With root as its context, the timer's call is dropped if root is destroyed first.
    QTimer::singleShot(folder_prompt_delay_ms, &root, [this] { ask_for_folder(); });
}

void ZipMergeApp::ask_for_folder()
{
    const QString folder = dialogs_.choose_folder(&root, QStringLiteral("Select folder containing KR ZIP files"));
    if (folder.isEmpty()) {
        root.close();
        return;
    }
    base_dir = folder;
    load_zip_files();
}

void ZipMergeApp::load_zip_files()
{
    // Update List can be pressed before a folder was chosen.
    if (!base_dir)
        return;
    listbox->clear();
    try {
        for (const std::string& name : zipmerge::find_library_archives(to_native_path(*base_dir))) {
            // Shown printable; a name the list's width cuts is read whole in its tooltip
            // (rich text made from the plain name, so nothing in it becomes markup).
            const QString shown = printable_name(name);
            // Passing the list as parent also adds the item to it; clear() deletes it again.
            auto* item = new QListWidgetItem(shown, listbox);
            item->setToolTip(Qt::convertFromPlainText(shown, Qt::WhiteSpacePre));
            // The name's exact bytes, kept apart from the shown text, which may differ from them.
            item->setData(file_name_role, QByteArray::fromStdString(name));
        }
    } catch (const std::exception& failure) {
        // The window shows nothing of this: the list stays empty and the status line as it was.
        std::fprintf(stderr, "Cannot list the archives: %s\n", printed_text(failure).toUtf8().constData());
        return;
    }
    status_label->setText(QStringLiteral("%1 Library archives found").arg(listbox->count()));
}
