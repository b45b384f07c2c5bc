#pragma once

#include <QString>

class QWidget;

// The folder prompt: Qt's folder chooser, whose answer is the folder the user typed, pasted
// or clicked. Returns an empty string if the user cancelled.
QString choose_existing_folder(QWidget* parent, const QString& title);

// Qt's own dialogs keep a history and their last folder in the user's settings
// (~/.config/QtProject.conf); the program keeps nothing between starts. Called before any
// dialog is made.
void keep_no_toolkit_settings();
