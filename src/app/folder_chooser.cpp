#include "app/folder_chooser.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QSettings>

namespace {

// Files shown greyed: the user sees what a folder holds (in the library's folder, its
// archives) and so can tell it is the right one, but can neither select nor open a file, so
// the answer is always a folder.
class FilesShownNotChosen final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const Qt::ItemFlags flags = QIdentityProxyModel::flags(index);
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files && index.isValid() && !files->isDir(mapToSource(index)))
            return flags & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        return flags;
    }
};

// Qt's widget chooser answers with the folder selected in its view where one is selected,
// whatever the name field says, so a path typed or pasted there could lose to an earlier
// selection. Here a name in the field that names a folder is the answer. (A subclass without
// Q_OBJECT, so Qt still uses the desktop's own chooser where there is one: it has no such
// field, and its answer stays Qt's.)
class FolderChooser final : public QFileDialog {
public:
    FolderChooser(QWidget* parent, const QString& title) : QFileDialog(parent, title)
    {
        setFileMode(QFileDialog::Directory);
    }

    // The folder the user chose, once the dialog was accepted.
    QString chosen() const { return typed_.isEmpty() ? selectedFiles().value(0) : typed_; }

    void accept() override
    {
        // Opening a file in the view (a double-click) would give Qt's answer, the folder shown,
        // and close the chooser: opening a file does nothing here.
        if (qobject_cast<const QAbstractItemView*>(sender()))
            return;
        const QString typed_folder = folder_typed();
        if (typed_folder.isEmpty()) {
            QFileDialog::accept();  // Qt's own answer, or its own message for a wrong name
            return;
        }
        typed_ = typed_folder;
        QDialog::accept();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        // Here, as Qt may make its widgets only once it finds it can't show the desktop's own
        // chooser: files shown but not chosen, and no completion popup, which took the first
        // press of "Choose" to close itself, so the user had to press twice.
        if (QLineEdit* field = name_field()) {
            if (!proxyModel())
                setProxyModel(new FilesShownNotChosen(this));
            field->setCompleter(nullptr);
        }
        QFileDialog::showEvent(event);
    }

private:
    QLineEdit* name_field() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    // The existing folder that the name field names, absolute or inside the folder shown;
    // empty where it names none (or is "..", which Qt's chooser takes as "go up").
    QString folder_typed() const
    {
        const QLineEdit* field = name_field();
        if (!field)
            return {};
        QString text = field->text();
        if (text.isEmpty() || text == QLatin1String(".."))
            return {};
        if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
            text.replace(0, 1, QDir::homePath());
        const QFileInfo folder(directory().absoluteFilePath(text));
        if (!folder.isDir())
            return {};
        return QDir::cleanPath(folder.absoluteFilePath());
    }

    QString typed_;
};

}  // namespace

QString choose_existing_folder(QWidget* parent, const QString& title)
{
    FolderChooser chooser(parent, title);
    if (chooser.exec() != QDialog::Accepted)
        return {};
    return chooser.chosen();
}

void keep_no_toolkit_settings()
{
    // A path below a file, where no folder and so no settings file can ever be made, by root
    // either: reading finds nothing, writing fails quietly.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}
