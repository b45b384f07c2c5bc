// The main window, the folder prompt and the archive list, driven as a user would.
#include "app/application_identity.h"
#include "app/termination_signals.h"
#include "app_fixture.h"
#include "zip_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>

#include <csignal>

namespace {

// Makes an empty file, which is enough here because these tests look at the names of archives and
// install none.
void touch(const QString& path)
{
    write_file(path, {});
}

}  // namespace

// Each test builds its own AppFixture from the answers the folder prompt is to get; with no answer
// the prompt counts as cancelled. The prompt sets base_dir, so tests that need a filled list first
// go through show_and_choose_folder() and then act by clicks and keys. The fixture records each
// dialog in dialogs.shown, which lets a test also prove that nothing was asked or reported.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void window_title_size_and_controls()
    {
        // The prompt is answered, so the window stays open however late it is exposed.
        QTemporaryDir folder;
        AppFixture fixture({folder.path()});
        QMainWindow& root = *fixture.root;
        QCOMPARE(root.windowTitle(), QString("Tolvarn OSV Installer"));
        QCOMPARE(root.size(), QSize(600, 450));
        QVERIFY(!fixture.app->base_dir.has_value());

        QLabel* heading = nullptr;
        for (QLabel* label : root.findChildren<QLabel*>())
            if (label->text() == "Tolvarn Ostrevane Installer")
                heading = label;
        // The pointer stays null if no label has that exact text, so this must come before the
        // font checks that use it.
        QVERIFY(heading);
        QCOMPARE(heading->font().family(), QString("Arial"));
        QCOMPARE(heading->font().pointSize(), 16);
        QVERIFY(heading->font().bold());

        QListWidget* list = fixture.app->listbox;
        QCOMPARE(list->selectionMode(), QAbstractItemView::MultiSelection);
        QCOMPARE(list->font().family(), QString("Arial"));
        QCOMPARE(list->font().pointSize(), 11);
        QVERIFY(!list->font().bold());
        QCOMPARE(list->count(), 0);

        QCOMPARE(fixture.app->status_label->text(), QString("Select folder..."));
        QProgressBar* bar = fixture.app->progress;
        QCOMPARE(bar->orientation(), Qt::Horizontal);
        QCOMPARE(bar->width(), 500);
        // Compared with the bar's own minimum, so the check means "empty" whatever range the bar
        // has.
        QCOMPARE(bar->value(), bar->minimum());

        // Top to bottom: heading, list, the two buttons side by side, status line, bar.
        root.show();
        // The positions below are read only once the window is up, when its layout has placed the
        // widgets.
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QPushButton* update = fixture.button("Update List");
        QPushButton* install = fixture.button("Install Library Archives");
        QVERIFY(update && install);
        // Positions are mapped to the window because a widget's own y() counts from its parent,
        // and widgets with different parents could not be compared.
        auto top = [&](QWidget* w) { return w->mapTo(&root, QPoint(0, 0)).y(); };
        auto left = [&](QWidget* w) { return w->mapTo(&root, QPoint(0, 0)).x(); };
        QVERIFY(top(heading) < top(list));
        QVERIFY(top(list) < top(update));
        QCOMPARE(top(update), top(install));
        QVERIFY(left(update) < left(install));
        QVERIFY(top(install) < top(fixture.app->status_label));
        QVERIFY(top(fixture.app->status_label) < top(bar));
        QCOMPARE(left(list), 20);
        // The list leaves 20 pixels free on each side, so a central widget 600 wide gives a list
        // of 560.
        QCOMPARE(list->width(), root.centralWidget()->width() - 40);
        // top() counts from the window's edge, so the central widget's own offset is added to the
        // 15 pixels above the heading.
        QCOMPARE(top(heading), root.centralWidget()->y() + 15);
    }

    void folder_prompt_comes_once_after_200_ms()
    {
        QTemporaryDir folder;
        AppFixture fixture({folder.path()});
        QElapsedTimer clock;
        clock.start();
        fixture.root->show();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.dialogs.shown.size(), 1, 10000);
        // Only the lower bound matters, with 10 ms of slack for a timer that fires slightly early;
        // a slow machine may take longer, up to the timeout above.
        QVERIFY(clock.elapsed() >= 190);
        QCOMPARE(fixture.dialogs.shown.first().kind, QString("folder"));
        QCOMPARE(fixture.dialogs.shown.first().title, QString("Select folder containing KR ZIP files"));
        QCOMPARE(fixture.app->base_dir, std::optional<QString>(folder.path()));
        // Twice the prompt's delay, so a timer that repeated would have shown a second prompt by
        // now.
        QTest::qWait(400);
        QCOMPARE(fixture.dialogs.shown.size(), 1);
    }

    void cancelling_the_prompt_closes_the_window()
    {
        AppFixture fixture;  // no answer: the chooser is cancelled
        // True here although the prompt was cancelled: the result tells that the prompt came, not
        // that a folder was chosen.
        QVERIFY(fixture.show_and_choose_folder());
        QTRY_VERIFY(!fixture.root->isVisible());
        QVERIFY(fixture.dialogs.messages().isEmpty());
        QVERIFY(!fixture.app->base_dir.has_value());
    }

    void update_before_a_folder_changes_nothing()
    {
        AppFixture fixture;
        // The window is never shown in this test, so no prompt has come and the button acts with
        // base_dir still empty. It must not open a prompt of its own.
        fixture.button("Update List")->click();
        QCOMPARE(fixture.app->status_label->text(), QString("Select folder..."));
        QCOMPARE(fixture.app->listbox->count(), 0);
        QVERIFY(fixture.dialogs.shown.isEmpty());
    }

    void lists_the_chosen_folder_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("status");
        // kr_lower.zip is left out because the prefix KR_ is matched with its case.
        QTest::newRow("none") << QStringList{"readme.txt", "kr_lower.zip"} << QStringList{}
                              << "0 Library archives found";
        QTest::newRow("one") << QStringList{"KR_Only.zip"} << QStringList{"KR_Only.zip"}
                             << "1 Library archives found";
        // The order goes by code: '1' (49), '2' (50), 'B' (66), 'a' (97). So KR_10.zip precedes
        // KR_2.zip, and capitals precede small letters. KR_B.ZIP shows that the extension, unlike
        // the prefix, matches in either case.
        QTest::newRow("sorted by character code")
            << QStringList{"KR_2.zip", "KR_a.zip", "KR_10.zip", "KR_B.ZIP", "other.zip"}
            << QStringList{"KR_10.zip", "KR_2.zip", "KR_B.ZIP", "KR_a.zip"} << "4 Library archives found";
    }
    void lists_the_chosen_folder()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, listed);
        QFETCH(QString, status);
        QTemporaryDir folder;
        for (const QString& file : files)
            touch(folder.filePath(file));
        AppFixture fixture({folder.path()});
        QVERIFY(fixture.show_and_choose_folder());
        QCOMPARE(fixture.listed(), listed);
        QCOMPARE(fixture.app->status_label->text(), status);
    }

    void update_list_reads_the_folder_again()
    {
        QTemporaryDir folder;
        touch(folder.filePath("KR_A.zip"));
        touch(folder.filePath("KR_B.zip"));
        AppFixture fixture({folder.path()});
        QVERIFY(fixture.show_and_choose_folder());
        // Row 1 is KR_B.zip, which stays in the folder. The empty selection checked at the end
        // therefore comes from the list being read again, not from the selected file having gone.
        fixture.click_item(1);
        QCOMPARE(fixture.app->listbox->selectedItems().size(), 1);

        QFile::remove(folder.filePath("KR_A.zip"));
        touch(folder.filePath("KR_C.zip"));
        // A folder with a matching name is listed as well, since the rule looks at the name alone.
        // With KR_A.zip removed, that makes three entries.
        QVERIFY(QDir(folder.path()).mkdir("KR_Folder.zip"));
        fixture.button("Update List")->click();
        QCOMPARE(fixture.listed(), (QStringList{"KR_B.zip", "KR_C.zip", "KR_Folder.zip"}));
        QCOMPARE(fixture.app->status_label->text(), QString("3 Library archives found"));
        QVERIFY(fixture.app->listbox->selectedItems().isEmpty());
        QCOMPARE(fixture.dialogs.shown.size(), 1);  // the folder is never asked for again
    }

    void enter_presses_the_focused_update_button_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        // The keypad's Enter is a key of its own and arrives with the keypad modifier, so handling
        // Return alone would not cover it.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void enter_presses_the_focused_update_button()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QTemporaryDir folder;
        AppFixture fixture({folder.path()});
        QVERIFY(fixture.show_and_choose_folder());
        // The file is made only after this first reading found nothing, so the count of 1 below
        // can come only from the key press.
        QCOMPARE(fixture.app->status_label->text(), QString("0 Library archives found"));
        touch(folder.filePath("KR_New.zip"));
        QPushButton* update = fixture.button("Update List");
        // A widget has keyboard focus only while its window is active, so activation comes first
        // and the focus is waited for before the key is sent.
        fixture.root->activateWindow();
        update->setFocus();
        QTRY_VERIFY(update->hasFocus());
        QTest::keyClick(update, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(fixture.listed(), QStringList{"KR_New.zip"});
        QCOMPARE(fixture.app->status_label->text(), QString("1 Library archives found"));
    }

    void a_click_toggles_one_item()
    {
        QTemporaryDir folder;
        for (const char* name : {"KR_A.zip", "KR_B.zip", "KR_C.zip"})
            touch(folder.filePath(name));
        AppFixture fixture({folder.path()});
        QVERIFY(fixture.show_and_choose_folder());
        // Collects the selected rows from top to bottom, so clicking row 2 and then row 0 still
        // gives {0, 2}.
        auto selected = [&] {
            QList<int> rows;
            for (int row = 0; row < fixture.app->listbox->count(); ++row)
                if (fixture.app->listbox->item(row)->isSelected())
                    rows << row;
            return rows;
        };
        fixture.click_item(2);
        fixture.click_item(0);
        QCOMPARE(selected(), (QList<int>{0, 2}));
        fixture.click_item(2);
        QCOMPARE(selected(), (QList<int>{0}));
        fixture.click_item(0);
        QCOMPARE(selected(), QList<int>{});
    }

    void ctrl_a_selects_every_archive()
    {
        QTemporaryDir folder;
        for (const char* name : {"KR_A.zip", "KR_B.zip", "KR_C.zip"})
            touch(folder.filePath(name));
        AppFixture fixture({folder.path()});
        QVERIFY(fixture.show_and_choose_folder());
        // One archive is selected beforehand: if the shortcut inverted the selection, two would
        // remain instead of three.
        fixture.click_item(1);
        QListWidget* list = fixture.app->listbox;
        fixture.root->activateWindow();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(list->selectedItems().size(), 3);
    }

    void folder_gone_when_updating()
    {
        QTemporaryDir parent;
        // A folder inside the temporary one, so that it can be removed and made again at the same
        // path.
        const QString folder = parent.filePath("downloads");
        QVERIFY(QDir().mkpath(folder));
        touch(folder + "/KR_A.zip");
        AppFixture fixture({folder});
        QVERIFY(fixture.show_and_choose_folder());
        QCOMPARE(fixture.app->listbox->count(), 1);

        QVERIFY(QDir(folder).removeRecursively());
        fixture.button("Update List")->click();
        QCOMPARE(fixture.app->listbox->count(), 0);
        // The list is emptied, but the status line keeps the count from the last successful
        // reading, and no message box appears.
        QCOMPARE(fixture.app->status_label->text(), QString("1 Library archives found"));
        QVERIFY(fixture.dialogs.messages().isEmpty());

        // The program goes on: the folder back, the list back.
        QVERIFY(QDir().mkpath(folder));
        // A different name from before, so the list can't pass by showing the old entry again.
        touch(folder + "/KR_B.zip");
        fixture.button("Update List")->click();
        QCOMPARE(fixture.listed(), QStringList{"KR_B.zip"});
    }

    void growing_the_window_grows_only_the_list()
    {
        QTemporaryDir folder;
        AppFixture fixture({folder.path()});
        QMainWindow& root = *fixture.root;
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QList<QWidget*> fixed{fixture.button("Update List"), fixture.button("Install Library Archives"),
                              fixture.app->status_label, fixture.app->progress};
        // Taken once the window is exposed and laid out; sizes from before that would not be a
        // fair base for the comparison after the resize.
        QList<QSize> sizes_before;
        for (QWidget* w : fixed)
            sizes_before << w->size();
        const QSize list_before = fixture.app->listbox->size();

        root.resize(900, 700);
        QTRY_COMPARE(root.size(), QSize(900, 700));
        // The window grows from 600x450 to 900x700, and the list must take the whole difference of
        // 300 by 250. Both comparisons wait, since a resize may take effect only when events are
        // handled.
        QTRY_COMPARE(fixture.app->listbox->size(), list_before + QSize(300, 250));
        for (int i = 0; i < fixed.size(); ++i) {
            QCOMPARE(fixed[i]->size(), sizes_before[i]);
        }
        // Centred: the bar's middle is the window's middle.
        const int bar_centre = fixture.app->progress->mapTo(&root, QPoint(0, 0)).x() + 250;
        // The 250 added above is half the bar's fixed width of 500. At 900 pixels the bar starts
        // at 200 and its middle is 450; one pixel is allowed for rounding.
        QVERIFY(qAbs(bar_centre - root.width() / 2) <= 1);
    }

    // A kill, Ctrl+C or the end of the session reaches the event loop as a call (the
    // program closes its windows there), not as the end of the process.
    void termination_signals_call_on_the_event_loop_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void termination_signals_call_on_the_event_loop()
    {
        QFETCH(int, signal_number);
        int calls = 0;
        // Must exist before the signal is raised, as the default action of these signals would end
        // the test process itself.
        const TerminationSignals termination([&] { ++calls; });
        QCOMPARE(::raise(signal_number), 0);
        // The wait runs the event loop, where the call is delivered, and the count must be exactly
        // one for one signal.
        QTRY_COMPARE(calls, 1);
    }

    // The desktop matches the window to its menu entry by the desktop file's name, and the
    // window carries the program's icon even where no icon theme has it.
    void the_desktop_can_match_the_window_to_its_entry_and_icon()
    {
        // Set before the fixture makes its window, because a window without an icon of its own
        // reports the application's.
        set_application_identity();
        QCOMPARE(QGuiApplication::desktopFileName(), QString("tolvarn-osv-installer"));
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        // An icon can be non-null and still have no image to draw, so a 48-pixel pixmap is
        // requested as well.
        QVERIFY(!icon.pixmap(48).isNull());
        AppFixture fixture;
        QVERIFY(!fixture.root->windowIcon().pixmap(48).isNull());
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
