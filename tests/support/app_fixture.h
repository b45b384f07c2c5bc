#pragma once

#include "app/eliding_label.h"
#include "app/zip_merge_app.h"
#include "recording_attention.h"
#include "scripted_dialogs.h"

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <memory>

// A main window with its ZipMergeApp, scripted dialogs and recorded attention, as the entry
// point sets them up.
struct AppFixture {
    ScriptedDialogs dialogs;
    RecordingAttention attention;
    std::unique_ptr<QMainWindow> root = std::make_unique<QMainWindow>();
    std::unique_ptr<ZipMergeApp> app;

    explicit AppFixture(const QStringList& folder_answers = {})
    {
        dialogs.folder_answers = folder_answers;
        app = std::make_unique<ZipMergeApp>(*root, dialogs, attention);
    }

    ~AppFixture()
    {
        app.reset();
        root.reset();
    }

    QPushButton* button(const QString& text) const
    {
        for (QPushButton* candidate : root->findChildren<QPushButton*>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }

    // Shows the window and waits for the folder prompt to have been answered. Not waiting
    // for the window to be exposed: on a slow machine the prompt can come first, and a
    // cancelled prompt closes the window.
    bool show_and_choose_folder()
    {
        root->show();
        return QTest::qWaitFor([&] { return !dialogs.shown.isEmpty(); }, 10000);
    }

    QStringList listed() const
    {
        QStringList names;
        for (int row = 0; row < app->listbox->count(); ++row)
            names << app->listbox->item(row)->text();
        return names;
    }

    void click_item(int row) const
    {
        QListWidget* list = app->listbox;
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
};
