/*
 * Shows the program's modal dialogs: choosing a folder goes to choose_existing_folder, while the
 * three kinds of message share show_box and differ only in icon.
 */
#include "app/dialogs.h"

#include "app/folder_chooser.h"

#include <QMessageBox>

QString QtDialogs::choose_folder(QWidget* parent, const QString& title)
{
    return choose_existing_folder(parent, title);
}

namespace {

void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    // Blocks in a nested event loop until the box closes, so the caller continues only afterwards.
    box.exec();
}

}  // namespace

void QtDialogs::show_warning(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Warning, title, text);
}

void QtDialogs::show_information(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Information, title, text);
}

void QtDialogs::show_error(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Critical, title, text);
}

Dialogs& qt_dialogs()
{
    // Created on the first call and shared by all callers.
    static QtDialogs dialogs;
    return dialogs;
}
