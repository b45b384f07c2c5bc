#include "app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

QString QtDialogs::choose_folder(QWidget* parent, const QString& title)
{
    return QFileDialog::getExistingDirectory(parent, title);
}

void QtDialogs::show_warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::show_information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

void QtDialogs::show_error(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

Dialogs& qt_dialogs()
{
    static QtDialogs dialogs;
    return dialogs;
}
