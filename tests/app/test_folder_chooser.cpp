// The folder chooser through the real dialog, Qt's own widgets as on the offscreen platform:
// what it shows inside the library's folder, and that its answer stays a folder.
#include "app/folder_chooser.h"
#include "zip_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// The view the chooser shows (list or details).
QAbstractItemView* shown_view(QFileDialog& chooser)
{
    for (QAbstractItemView* view : chooser.findChildren<QAbstractItemView*>())
        if ((view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView"))
            && view->isVisible())
            return view;
    return nullptr;
}

QModelIndex shown_item(const QAbstractItemView& view, const QString& name)
{
    const QAbstractItemModel& model = *view.model();
    for (int row = 0; row < model.rowCount(view.rootIndex()); ++row)
        if (model.index(row, 0, view.rootIndex()).data().toString() == name)
            return model.index(row, 0, view.rootIndex());
    return {};
}

QStringList names_shown(const QAbstractItemView& view)
{
    QStringList names;
    const QAbstractItemModel& model = *view.model();
    for (int row = 0; row < model.rowCount(view.rootIndex()); ++row)
        names.append(model.index(row, 0, view.rootIndex()).data().toString());
    names.sort();
    return names;
}

QPushButton* choose_button(QFileDialog& chooser)
{
    return chooser.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
}

// Opens the chooser in `folder`, lets `user` act on it and returns its answer. Whatever
// `user` leaves open is cancelled, so a failed check never leaves the test waiting.
QString choose(const QString& folder, const std::function<void(QFileDialog&)>& user)
{
    QTimer::singleShot(0, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (chooser) {
            chooser->setDirectory(folder);
            user(*chooser);
        }
        if (chooser && chooser->isVisible())
            chooser->reject();
    });
    return choose_existing_folder(nullptr, QStringLiteral("Select folder"));
}

}  // namespace

class TestFolderChooser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { keep_no_toolkit_settings(); }

    // Inside the library's folder the user sees its archives beside its folders, and so can
    // tell it is the right one. A file can't be chosen: clicking or opening one leaves the
    // chooser open in that folder, with "Choose" ready, and the answer is that folder.
    void shows_the_folders_files_but_answers_a_folder_data()
    {
        QTest::addColumn<QString>("touch");  // what the user does to the archive shown
        QTest::addColumn<QString>("confirm");
        QTest::newRow("click, then Choose") << "click" << "Choose";
        QTest::newRow("double-click, then Choose") << "double-click" << "Choose";
        QTest::newRow("click, then Return") << "click" << "Return";
    }
    void shows_the_folders_files_but_answers_a_folder()
    {
        QFETCH(QString, touch);
        QFETCH(QString, confirm);
        QTemporaryDir library;
        write_file(library.filePath("KR_A.zip"), "a");
        write_file(library.filePath("KR_B.zip"), "b");
        QDir(library.path()).mkdir("maps");
        bool done = false;

        const QString answer = choose(library.path(), [&](QFileDialog& chooser) {
            QTRY_VERIFY(shown_view(chooser));
            QAbstractItemView& view = *shown_view(chooser);
            QTRY_COMPARE(names_shown(view), (QStringList{"KR_A.zip", "KR_B.zip", "maps"}));

            const QPoint archive = view.visualRect(shown_item(view, "KR_A.zip")).center();
            // A double-click as a window system delivers it: a click, then the second press.
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, archive);
            if (touch == QLatin1String("double-click"))
                QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, archive);
            QVERIFY(chooser.isVisible());
            QCOMPARE(QDir(chooser.directory()).canonicalPath(), QDir(library.path()).canonicalPath());
            QVERIFY(choose_button(chooser)->isEnabled());

            if (confirm == QLatin1String("Return"))
                QTest::keyClick(chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
            else
                QTest::mouseClick(choose_button(chooser), Qt::LeftButton);
            QVERIFY(!chooser.isVisible());
            done = true;
        });
        QVERIFY(done);
        QCOMPARE(QDir(answer).canonicalPath(), QDir(library.path()).canonicalPath());
    }
};

QTEST_MAIN(TestFolderChooser)
#include "test_folder_chooser.moc"
