#pragma once

#include <QString>

class QWidget;

// The program's modal dialogs, behind one seam so tests can script the answers.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen folder, or an empty string if the user cancelled.
    virtual QString choose_folder(QWidget* parent, const QString& title) = 0;
    virtual void show_warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The real dialogs: QFileDialog and QMessageBox. Boxes show their text as plain text, so a
// name that looks like markup appears as it is.
class QtDialogs final : public Dialogs {
public:
    QString choose_folder(QWidget* parent, const QString& title) override;
    void show_warning(QWidget* parent, const QString& title, const QString& text) override;
    void show_information(QWidget* parent, const QString& title, const QString& text) override;
    void show_error(QWidget* parent, const QString& title, const QString& text) override;
};

Dialogs& qt_dialogs();
