#pragma once

#include "app/dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Dialogs for tests: folder answers come from a script, and every dialog shown is recorded.
class ScriptedDialogs final : public Dialogs {
public:
    struct Shown {
        QString kind;  // "folder", "warning", "information" or "error"
        QString title;
        QString text;
    };

    QStringList folder_answers;   // taken front first; none left means cancel
    QList<Shown> shown;
    std::function<void()> on_message;  // runs while a message box would be open

    QString choose_folder(QWidget*, const QString& title) override
    {
        shown.append({QStringLiteral("folder"), title, {}});
        return folder_answers.isEmpty() ? QString() : folder_answers.takeFirst();
    }
    void show_warning(QWidget*, const QString& title, const QString& text) override
    {
        record(QStringLiteral("warning"), title, text);
    }
    void show_information(QWidget*, const QString& title, const QString& text) override
    {
        record(QStringLiteral("information"), title, text);
    }
    void show_error(QWidget*, const QString& title, const QString& text) override
    {
        record(QStringLiteral("error"), title, text);
    }

    QList<Shown> messages() const
    {
        QList<Shown> boxes;
        for (const Shown& dialog : shown)
            if (dialog.kind != QLatin1String("folder"))
                boxes.append(dialog);
        return boxes;
    }

private:
    void record(const QString& kind, const QString& title, const QString& text)
    {
        shown.append({kind, title, text});
        if (on_message)
            on_message();
    }
};
