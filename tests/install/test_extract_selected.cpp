// "Install Library Archives" as the user sees it: selection, texts, bar, boxes.
#include "app_fixture.h"
#include "deflate_writer.h"
#include "zip_fixture.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Calls `seen` for each event of one type that reaches an object.
class EventCounter final : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type, std::function<void()> seen)
        : watched_(watched), type_(type), seen_(std::move(seen))
    {
        watched_->installEventFilter(this);
    }
    ~EventCounter() override { watched_->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == watched_ && event->type() == type_)
            seen_();
        return false;
    }

private:
    QObject* watched_;
    QEvent::Type type_;
    std::function<void()> seen_;
};

struct Seen {
    QString status;
    int value;
    int maximum;
    bool operator==(const Seen&) const = default;
};

// Entries "<prefix>/<n>.txt" holding "<archive> <n>", with a folder entry first.
std::vector<FixtureEntry> numbered_files(const QByteArray& prefix, int count)
{
    std::vector<FixtureEntry> entries{{prefix + '/', {}}};
    for (int n = 1; n <= count; ++n)
        entries.push_back({prefix + '/' + QByteArray::number(n) + ".txt", prefix + ' ' + QByteArray::number(n)});
    return entries;
}

}  // namespace

class TestExtractSelected : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> folder_;
    std::optional<AppFixture> fixture_;

    QString path(const QString& relative) const { return folder_->filePath(relative); }
    ZipMergeApp& app() { return *fixture_->app; }

    // Starts the program on the folder, as the user does when the prompt comes.
    void start()
    {
        fixture_.emplace(QStringList{folder_->path()});
        QVERIFY(fixture_->show_and_choose_folder());
    }

    void install() { fixture_->button("Install Library Archives")->click(); }

    Seen seen() { return {app().status_label->text(), app().progress->value(), app().progress->maximum()}; }

    // Every box shown, as "kind | title | text": one comparison says which box came, of what
    // kind, and what it said.
    QStringList boxes() const
    {
        QStringList shown;
        for (const auto& box : fixture_->dialogs.messages())
            shown << box.kind + " | " + box.title + " | " + box.text;
        return shown;
    }

private slots:
    void init()
    {
        folder_.emplace();
        QVERIFY(folder_->isValid());
    }

    void cleanup()
    {
        fixture_.reset();
        folder_.reset();
    }

    void nothing_selected_warns_and_changes_nothing()
    {
        write_zip(path("KR_A.zip"), numbered_files("a", 2));
        start();
        const Seen before = seen();
        install();
        QCOMPARE(boxes(), QStringList{"warning | No selection | Please select the Library archives."});
        QCOMPARE(seen(), before);
        QVERIFY(!QFile::exists(path("a")));
    }

    // The typical run: two archives, 120 files, one bar across both.
    void typical_run_texts_bar_and_box()
    {
        write_zip(path("KR_Part1.zip"), numbered_files("one", 70));
        write_zip(path("KR_Part2.zip"), numbered_files("two", 50));
        start();
        QCOMPARE(fixture_->listed(), (QStringList{"KR_Part1.zip", "KR_Part2.zip"}));
        QCOMPARE(app().status_label->text(), QString("2 Library archives found"));
        fixture_->click_item(0);
        fixture_->click_item(1);

        // What the window shows each time the run lets events through.
        QList<Seen> shown;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (shown.isEmpty() || !(shown.last() == seen()))
                shown << seen();
        });
        watcher.start();
        std::optional<Seen> at_box;
        fixture_->dialogs.on_message = [&] { at_box = seen(); };
        install();
        watcher.stop();

        QCOMPARE(boxes(), QStringList{"information | Ready | Tolvarn Library archives successfully installed"});
        QCOMPARE(at_box, std::optional<Seen>(Seen{"Installation completed", 120, 120}));

        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.first(), (Seen{"Installing KR_Part1.zip", 0, 120}));
        QVERIFY(shown.contains(Seen{"Installing KR_Part2.zip", 70, 120}));
        QCOMPARE(shown.last(), (Seen{"Installing files... 120/120", 120, 120}));
        static const QRegularExpression files_text(R"(^Installing files\.\.\. (\d+)/120$)");
        int last_value = 0;
        for (const Seen& moment : shown) {
            QVERIFY(moment.value >= last_value);
            last_value = moment.value;
            const auto match = files_text.match(moment.status);
            if (match.hasMatch()) {
                QCOMPARE(match.captured(1).toInt(), moment.value);
                QVERIFY(moment.value > 0);
            } else {
                QVERIFY2(moment.status.startsWith("Installing KR_Part"), qPrintable(moment.status));
            }
        }
        // The task bar by bytes: from nothing to the whole, rising, and cleared at the end.
        const QList<double> task_bar = fixture_->attention.progress;
        QVERIFY(task_bar.size() >= 3);
        QCOMPARE(task_bar.first(), 0.0);
        QCOMPARE(task_bar[task_bar.size() - 2], 1.0);
        QCOMPARE(task_bar.last(), -1.0);
        QVERIFY(std::is_sorted(task_bar.begin(), task_bar.end() - 1));
        QCOMPARE(read_file(path("one/70.txt")), QByteArray("one 70"));
        QCOMPARE(read_file(path("two/1.txt")), QByteArray("two 1"));
        QCOMPARE(QDir(path("one")).entryList(QDir::Files).size(), 70);
        // The list is not refreshed and keeps its selection.
        QCOMPARE(app().listbox->selectedItems().size(), 2);
    }

    void later_archive_in_name_order_wins_whatever_the_click_order()
    {
        write_zip(path("KR_A.zip"), {{"same.txt", "from A"}});
        write_zip(path("KR_B.zip"), {{"same.txt", "from B"}});
        start();
        fixture_->click_item(1);
        fixture_->click_item(0);
        install();
        QCOMPARE(read_file(path("same.txt")), QByteArray("from B"));
    }

    void only_folders_leave_an_empty_bar()
    {
        write_zip(path("KR_Dirs.zip"), {{"maps/", {}}, {"maps/north/", {}}});
        start();
        fixture_->click_item(0);
        std::optional<Seen> at_box;
        fixture_->dialogs.on_message = [&] { at_box = seen(); };
        install();
        QVERIFY(QFileInfo(path("maps/north")).isDir());
        QVERIFY(at_box.has_value());
        QCOMPARE(at_box->status, QString("Installation completed"));
        QCOMPARE(at_box->value, 0);
        QCOMPARE(fixture_->dialogs.messages().first().title, QString("Ready"));
    }

    // Pass 1 fails on the bad archive before anything is written.
    void bad_archive_shows_the_error_box_before_any_write_data()
    {
        QTest::addColumn<QString>("bad_name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a zip") << "KR_B.zip" << "Not a zip archive";
        QTest::newRow("folder") << "KR_B.zip/" << "Is a directory";
        QTest::newRow("FIFO, which must not hang the window") << "KR_B.zip|" << "Not a regular file";
    }
    void bad_archive_shows_the_error_box_before_any_write()
    {
        QFETCH(QString, bad_name);
        QFETCH(QString, reason);
        write_zip(path("KR_A.zip"), numbered_files("a", 3));
        if (bad_name.endsWith('/'))
            QVERIFY(QDir(folder_->path()).mkdir(bad_name));
        else if (bad_name.endsWith('|'))
            QCOMPARE(::mkfifo(QFile::encodeName(path(bad_name.chopped(1))).constData(), 0600), 0);
        else
            write_file(path(bad_name), "plain text");
        start();
        const Seen before = seen();
        fixture_->click_item(0);
        fixture_->click_item(1);
        std::optional<Seen> at_box;
        fixture_->dialogs.on_message = [&] { at_box = seen(); };
        install();

        const QStringList shown = boxes();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith("error | Error | KR_B.zip: ") && shown.first().contains(reason),
                 qPrintable(shown.first()));
        QVERIFY(!QFile::exists(path("a")));
        // Under the box the line says the run failed; the bar never moved.
        QCOMPARE(at_box, std::optional<Seen>(Seen{"Installation failed", before.value, before.maximum}));
        QCOMPARE(seen(), *at_box);
    }

    // An archive deleted after the list was read: the box says so and that Update List reads
    // the folder again; nothing is written, not even the other archive's files.
    void archive_gone_since_the_list_was_read_points_to_update_list()
    {
        write_zip(path("KR_A.zip"), numbered_files("a", 2));
        write_zip(path("KR_B.zip"), numbered_files("b", 2));
        start();
        fixture_->click_item(0);
        fixture_->click_item(1);
        QVERIFY(QFile::remove(path("KR_B.zip")));
        install();

        QCOMPARE(boxes(), QStringList{"error | Error | KR_B.zip: This archive is no longer in the folder. Press Update "
                                      "List to read the folder again, then install\n\nNothing was installed."});
        QVERIFY(!QFile::exists(path("a")));
    }

    // A failure part-way: the box keeps the failure's own text first, then tells what became
    // of each archive and what to do about the damaged one.
    void damaged_entry_stops_the_run_with_the_error_box()
    {
        write_zip(path("KR_A.zip"), numbered_files("a", 2));
        RawEntry damaged{"b/bad.txt", "damaged", 0, 0, 1234, 7, false};
        write_file(path("KR_B.zip"), raw_zip({{"b/good.txt", "fine"}, damaged, {"b/later.txt", "later"}}));
        write_zip(path("KR_C.zip"), numbered_files("c", 4));
        start();
        fixture_->click_item(0);
        fixture_->click_item(1);
        fixture_->click_item(2);
        std::optional<Seen> at_box;
        fixture_->dialogs.on_message = [&] { at_box = seen(); };
        install();

        QCOMPARE(boxes(), QStringList{"error | Error | KR_B.zip: b/bad.txt: CRC error\n\n"
                                      "KR_A.zip: installed whole (2 files)\n"
                                      "KR_B.zip: stopped after 1 of 3 files\n"
                                      "KR_C.zip: not started\n"
                                      "Download KR_B.zip again, then install again; the files already installed stay."});
        // Nothing rolled back; the bar keeps the last count, and under the box the status line
        // says the run failed rather than showing a count as if it went on.
        QCOMPARE(read_file(path("a/2.txt")), QByteArray("a 2"));
        QCOMPARE(read_file(path("b/good.txt")), QByteArray("fine"));
        QVERIFY(!QFile::exists(path("b/bad.txt")));
        QVERIFY(!QFile::exists(path("b/later.txt")));
        QCOMPARE(at_box, std::optional<Seen>(Seen{"Installation failed", 3, 9}));
        QVERIFY(!QFile::exists(path("c")));
        QCOMPARE(seen(), *at_box);
        QCOMPARE(fixture_->attention.progress.last(), -1.0);  // the task bar cleared
    }

    // A failure's names reach the box printable and shortened in the middle, its own words
    // whole; the whole text goes to standard error.
    void long_names_shortened_in_the_box_whole_on_stderr()
    {
        const QByteArray long_name = "maps/" + QByteArray(150, 'n') + '/' + QByteArray(150, 'n') + "\n.txt";
        RawEntry damaged{long_name, "damaged", 0, 0, 1234, 7, false};
        write_file(path("KR_A.zip"), raw_zip({damaged}));
        start();
        fixture_->click_item(0);
        QTemporaryFile captured;
        QVERIFY(captured.open());
        const int saved_stderr = ::dup(STDERR_FILENO);
        ::dup2(captured.handle(), STDERR_FILENO);
        install();
        ::dup2(saved_stderr, STDERR_FILENO);
        ::close(saved_stderr);

        QCOMPARE(fixture_->dialogs.messages().size(), 1);
        const QString text = fixture_->dialogs.messages().first().text;
        const QString shown = QString::fromUtf8(long_name).replace('\n', QChar(0xfffd));
        const QString summary = "KR_A.zip: stopped after 0 of 1 file\n"
                                "Download KR_A.zip again, then install again; the files already installed stay.";
        QCOMPARE(text, "KR_A.zip: " + shown.left(59) + QChar(0x2026) + shown.right(60) + ": CRC error\n\n" + summary);
        QVERIFY(captured.seek(0));
        QCOMPARE(QString::fromUtf8(captured.readAll()),
                 "Installation failed: KR_A.zip: " + shown + ": CRC error\n" + summary + "\n");
    }

    // A name from outside is shown and printed through the box's filter everywhere: in the list
    // (one line, its tooltip the whole name as it reads there), on the status line, in the
    // accessible names and on standard error, where an escape sequence in an entry's name
    // would otherwise run in the terminal. The files keep their real names.
    void names_shown_printable_everywhere_data()
    {
        QTest::addColumn<QString>("archive_name");
        QTest::addColumn<QByteArray>("entry_name");
        QTest::addColumn<QString>("shown_archive_name");
        QTest::addColumn<QString>("shown_entry_name");
        const QString mark(QChar(0xfffd));
        QTest::newRow("line breaks and escape sequences")
            << "KR_two\nlines\r\x1b]0;pwned\x07.zip" << QByteArray("clear\x1b[2J\x1b[8mhidden.txt")
            << "KR_two" + mark + "lines" + mark + mark + "]0;pwned" + mark + ".zip"
            << "clear" + mark + "[2J" + mark + "[8mhidden.txt";
        QTest::newRow("what looks like markup, a paragraph separator and a bidi override")
            << QString("KR_<b>bold &amp;<br>  ") + QChar(0x2029) + QChar(0x202e) + "piz.zip"
            << QByteArray("<i>a<br>\xe2\x80\xa8.txt")
            << QString("KR_<b>bold &amp;<br>  ") + mark + mark + "piz.zip" << "<i>a<br>" + mark + ".txt";
    }
    void names_shown_printable_everywhere()
    {
        QFETCH(QString, archive_name);
        QFETCH(QByteArray, entry_name);
        QFETCH(QString, shown_archive_name);
        QFETCH(QString, shown_entry_name);
        RawEntry damaged{entry_name, "damaged", 0, 0, 1234, 7, false};
        write_file(path(archive_name), raw_zip({stored(entry_name + ".ok", "fine"), damaged}));
        start();
        QCOMPARE(fixture_->listed(), QStringList{shown_archive_name});
        QListWidgetItem* item = app().listbox->item(0);
        QTextDocument tooltip;
        tooltip.setHtml(item->toolTip());
        QCOMPARE(tooltip.toPlainText(), shown_archive_name);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(app().listbox);
        QVERIFY(list && list->childCount() == 1);
        QCOMPARE(list->child(0)->text(QAccessible::Name), shown_archive_name);
        fixture_->click_item(0);

        // The status line, as text and as accessible name, each time the run lets events through.
        QStringList statuses;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            const QString name = QAccessible::queryAccessibleInterface(app().status_label)->text(QAccessible::Name);
            const QString status = app().status_label->text() + " | " + name;
            if (statuses.isEmpty() || statuses.last() != status)
                statuses << status;
        });
        watcher.start();
        QTemporaryFile captured;
        QVERIFY(captured.open());
        const int saved_stderr = ::dup(STDERR_FILENO);
        ::dup2(captured.handle(), STDERR_FILENO);
        install();
        ::dup2(saved_stderr, STDERR_FILENO);
        ::close(saved_stderr);
        watcher.stop();

        QCOMPARE(fixture_->dialogs.messages().size(), 1);
        // The summary names the archive as the failure does.
        const QString summary = shown_archive_name + ": stopped after 1 of 2 files\nDownload " + shown_archive_name
                              + " again, then install again; the files already installed stay.";
        QCOMPARE(fixture_->dialogs.messages().first().text,
                 shown_archive_name + ": " + shown_entry_name + ": CRC error\n\n" + summary);
        const QString installing = "Installing " + shown_archive_name;
        QVERIFY2(statuses.contains(installing + " | " + installing), qPrintable(statuses.join('\n')));
        QVERIFY(captured.seek(0));
        const QByteArray printed = captured.readAll();
        QCOMPARE(QString::fromUtf8(printed),
                 "Installation failed: " + shown_archive_name + ": " + shown_entry_name + ": CRC error\n" + summary
                     + "\n");
        QVERIFY(!printed.contains('\x1b'));
        QCOMPARE(read_file(folder_->path() + '/' + QFile::decodeName(entry_name + ".ok")), QByteArray("fine"));
    }

    // A long download name on the status line never widens the window: the line shortens it
    // in the middle and keeps the whole name as its accessible name; the list shows it whole.
    void long_archive_name_never_widens_the_window()
    {
        const QString name = "KR_Tolvarn_Ostrevane_" + QString(182, 'x') + "_final_v2 (1).zip";
        QCOMPARE(name.size(), 220);
        RawEntry damaged{"a.txt", "damaged", 0, 0, 1234, 7, false};
        write_file(path(name), raw_zip({damaged}));
        start();
        QMainWindow& root = *fixture_->root;
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QCOMPARE(fixture_->listed(), QStringList{name});
        const int width_before = root.width();
        const int minimum_before = root.minimumSizeHint().width();
        fixture_->click_item(0);

        ElidingLabel* status = app().status_label;
        QString status_seen, shown_seen, name_seen;
        int width_seen = 0, minimum_seen = 0, label_width_seen = 0;
        // Looked at once the name is on the line (the run lets the window answer as the archive
        // starts), after the window had time to lay itself out.
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (!status_seen.isEmpty() || !status->text().startsWith("Installing KR_"))
                return;
            status_seen = status->text();
            QTest::qWait(50);
            shown_seen = status->shown_text();
            name_seen = status->accessibleName();
            width_seen = root.width();
            minimum_seen = root.minimumSizeHint().width();
            label_width_seen = status->width();
        });
        watcher.start();
        install();
        watcher.stop();

        QCOMPARE(fixture_->dialogs.messages().size(), 1);
        QCOMPARE(status_seen, "Installing " + name);
        QCOMPARE(name_seen, "Installing " + name);
        QCOMPARE(width_seen, width_before);
        QCOMPARE(minimum_seen, minimum_before);
        QVERIFY(label_width_seen <= width_before);
        QVERIFY2(shown_seen.startsWith("Installing KR_Tolvarn") && shown_seen.contains(QChar(0x2026))
                     && shown_seen.endsWith("(1).zip"),
                 qPrintable(shown_seen));
        QCOMPARE(root.width(), width_before);
        QCOMPARE(fixture_->listed(), QStringList{name});
    }

    // A long run that ends while the user is in another window asks the desktop for
    // attention with its outcome; nothing asks while the window is active, after a short
    // run, or after a close.
    void a_long_run_ending_while_away_asks_for_attention_data()
    {
        QTest::addColumn<bool>("long_run");
        QTest::addColumn<bool>("away");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("outcomes");
        const QStringList installed{"Installation completed: Tolvarn Library archives successfully installed"};
        QTest::newRow("long, away") << true << true << false << false << installed;
        QTest::newRow("long, away, failed")
            << true << true << true << false << QStringList{"Installation failed: KR_A.zip: a/2.txt: CRC error"};
        QTest::newRow("long, window active") << true << false << false << false << QStringList{};
        QTest::newRow("short, away") << false << true << false << false << QStringList{};
        QTest::newRow("long, away, closed during the run") << true << true << false << true << QStringList{};
    }
    void a_long_run_ending_while_away_asks_for_attention()
    {
        QFETCH(bool, long_run);
        QFETCH(bool, away);
        QFETCH(bool, damaged);
        QFETCH(bool, closed);
        QFETCH(QStringList, outcomes);
        if (damaged)
            write_file(path("KR_A.zip"), raw_zip({{"a/1.txt", "a 1"}, RawEntry{"a/2.txt", "damaged", 0, 0, 1234, 7, false}}));
        else
            write_zip(path("KR_A.zip"), numbered_files("a", 3));
        start();
        QVERIFY(QTest::qWaitForWindowExposed(fixture_->root.get()));
        fixture_->click_item(0);
        if (long_run)
            app().attention_after = std::chrono::milliseconds(0);  // every run counts as long

        QWidget elsewhere;  // the window the user went to
        QWidget& active = away ? elsewhere : static_cast<QWidget&>(*fixture_->root);
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        active.activateWindow();
        QTRY_VERIFY(active.isActiveWindow());
        if (closed)
            QObject::connect(app().progress, &QProgressBar::valueChanged, [&](int value) {
                if (value == 1)
                    QTimer::singleShot(0, fixture_->root.get(), &QWidget::close);
            });
        std::optional<QStringList> told_at_box;
        fixture_->dialogs.on_message = [&] { told_at_box = fixture_->attention.outcomes; };
        install();

        QCOMPARE(fixture_->attention.outcomes, outcomes);
        // Told as the run ends, not once the user has answered its box.
        if (!closed)
            QCOMPARE(told_at_box, std::optional<QStringList>(outcomes));
    }

    // An archive whose file name is not UTF-8 (Latin-1 bytes, from an older system or a USB
    // stick) is listed readably and installed from its own name.
    void archive_name_that_is_not_utf8_installs()
    {
        // Made from the bytes themselves: through a QString the name would become UTF-8.
        const QByteArray full_path = QFile::encodeName(folder_->path()) + "/KR_caf\xe9.zip";
        const QByteArray archive = raw_zip({{"cafe.txt", "caf\xc3\xa9"}});
        const int fd = ::open(full_path.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, archive.constData(), archive.size()), archive.size());
        ::close(fd);
        start();
        QCOMPARE(fixture_->listed(), QStringList{QString("KR_caf") + QChar(0xfffd) + ".zip"});
        fixture_->click_item(0);
        install();
        QCOMPARE(fixture_->dialogs.messages().size(), 1);
        QCOMPARE(fixture_->dialogs.messages().first().title, QString("Ready"));
        QCOMPARE(read_file(path("cafe.txt")), QByteArray("caf\xc3\xa9"));
    }

    // The whole install by keyboard: Tab goes list, "Update List", "Install Library Archives";
    // Space toggles the current archive in the list; Space, Return or the keypad's Enter
    // presses the focused button.
    void install_with_the_keyboard_alone_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void install_with_the_keyboard_alone()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        write_zip(path("KR_A.zip"), {{"a.txt", "a"}});
        write_zip(path("KR_B.zip"), {{"b.txt", "b"}});
        start();
        QListWidget* list = app().listbox;
        QPushButton* update = fixture_->button("Update List");
        QPushButton* install_button = fixture_->button("Install Library Archives");
        fixture_->root->activateWindow();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());

        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->selectedItems().first()->text(), QString("KR_B.zip"));

        QTest::keyClick(list, Qt::Key_Tab);
        QTRY_VERIFY(update->hasFocus());
        QTest::keyClick(update, Qt::Key_Tab);
        QTRY_VERIFY(install_button->hasFocus());
        QTest::keyClick(install_button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(fixture_->dialogs.messages().size(), 1);
        QCOMPARE(fixture_->dialogs.messages().first().title, QString("Ready"));
        QCOMPARE(read_file(path("b.txt")), QByteArray("b"));
        QVERIFY(!QFile::exists(path("a.txt")));
        // Drawn as ever: neither button became a default button.
        for (const QPushButton* button : {update, install_button})
            QVERIFY(!button->isDefault() && !button->autoDefault());
    }

    // A run that can't start says why in the error box, and that nothing was installed; it
    // writes nothing: the folder is another run's, or the selection needs more than the file
    // system's real free space (1,000 entries whose directory claims 4 GiB each).
    void refused_run_shows_the_error_box_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("text");  // a pattern
        QTest::newRow("folder locked by another run") << "lock" << "Another installation is running in this folder: %1";
        QTest::newRow("not enough space")
            << "space" << "Not enough free space in %1: the selected archives need 3\\.9 TiB and .* must stay free, .* is free; free .* more on the drive that holds this folder, then install again";
    }
    void refused_run_shows_the_error_box()
    {
        QFETCH(QString, cause);
        QFETCH(QString, text);
        write_zip(path("KR_A.zip"), numbered_files("a", 2));
        std::vector<RawEntry> claims;
        for (int i = 0; i < 1000; ++i)
            claims.push_back(compressed("huge/" + QByteArray::number(i) + ".bin", 8, deflated_zeros(16),
                                        crc32_of_zeros(16), 0xfffffff0));
        write_file(path("KR_B.zip"), raw_zip(cause == "space" ? claims : std::vector<RawEntry>{}));
        int folder = -1;
        const auto unlock = qScopeGuard([&] { ::close(folder); });
        if (cause == "lock") {
            folder = ::open(QFile::encodeName(folder_->path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QCOMPARE(::flock(folder, LOCK_EX | LOCK_NB), 0);
        }
        start();
        fixture_->click_item(0);
        fixture_->click_item(1);
        install();

        const QStringList shown = boxes();
        QCOMPARE(shown.size(), 1);
        const QRegularExpression expected(QRegularExpression::anchoredPattern(
            "error \\| Error \\| " + text.arg(QRegularExpression::escape(folder_->path())) + "\n\nNothing was installed\\."));
        QVERIFY2(expected.match(shown.first()).hasMatch(), qPrintable(shown.first()));
        QVERIFY(!QFile::exists(path("a")));
        QVERIFY(!QFile::exists(path("huge")));
    }

    // After the error box the window works as before: a good selection installs.
    void window_keeps_working_after_a_failure()
    {
        write_zip(path("KR_A.zip"), numbered_files("a", 2));
        write_file(path("KR_B.zip"), "not an archive");
        start();
        fixture_->click_item(0);
        fixture_->click_item(1);
        install();
        QCOMPARE(fixture_->dialogs.messages().last().title, QString("Error"));

        fixture_->click_item(1);  // deselect the bad one
        install();
        QCOMPARE(fixture_->dialogs.messages().size(), 2);
        QCOMPARE(fixture_->dialogs.messages().last().title, QString("Ready"));
        QCOMPARE(read_file(path("a/2.txt")), QByteArray("a 2"));
        fixture_->button("Update List")->click();
        QCOMPARE(fixture_->listed(), (QStringList{"KR_A.zip", "KR_B.zip"}));
    }

    // A press of "Install Library Archives" while a run lets events through does nothing.
    void install_pressed_during_a_run_does_nothing()
    {
        write_zip(path("KR_A.zip"), numbered_files("a", 5));
        start();
        fixture_->click_item(0);
        QObject::connect(app().progress, &QProgressBar::valueChanged, [&](int value) {
            if (value == 1)
                QTimer::singleShot(0, fixture_->button("Install Library Archives"), &QPushButton::click);
        });
        install();
        QCOMPARE(fixture_->dialogs.messages().size(), 1);
        QCOMPARE(fixture_->dialogs.messages().first().title, QString("Ready"));
        QCOMPARE(seen(), (Seen{"Installation completed", 5, 5}));
        // Afterwards the button works again.
        install();
        QCOMPARE(fixture_->dialogs.messages().size(), 2);
    }

    // "Update List" inside a run refreshes the list but not what the run installs.
    void update_list_during_a_run_changes_nothing_installed()
    {
        write_zip(path("KR_A.zip"), numbered_files("a", 3));
        write_zip(path("KR_B.zip"), numbered_files("b", 3));
        start();
        fixture_->click_item(0);
        fixture_->click_item(1);
        QObject::connect(app().progress, &QProgressBar::valueChanged, [&](int value) {
            if (value == 1) {
                QFile::remove(path("KR_0.zip"));
                write_zip(path("KR_0.zip"), numbered_files("zero", 1));
                QTimer::singleShot(0, fixture_->button("Update List"), &QPushButton::click);
            }
        });
        install();
        QCOMPARE(fixture_->dialogs.messages().first().title, QString("Ready"));
        QVERIFY(QFile::exists(path("b/3.txt")));
        QVERIFY(!QFile::exists(path("zero")));
        QCOMPARE(fixture_->listed(), (QStringList{"KR_0.zip", "KR_A.zip", "KR_B.zip"}));
    }

    // Closing the window during a run stops it, and no box follows whatever the run's outcome:
    // also when the close comes while the last file is written and the run completes.
    void closing_the_window_stops_the_run_data()
    {
        QTest::addColumn<int>("closed_after");
        QTest::addColumn<QStringList>("installed");
        QTest::newRow("after the first file") << 1 << QStringList{"1.txt"};
        QTest::newRow("after the last file") << 5 << QStringList{"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"};
    }
    void closing_the_window_stops_the_run()
    {
        QFETCH(int, closed_after);
        QFETCH(QStringList, installed);
        write_zip(path("KR_A.zip"), numbered_files("a", 5));
        start();
        fixture_->click_item(0);
        QObject::connect(app().progress, &QProgressBar::valueChanged, [&](int value) {
            if (value == closed_after)
                QTimer::singleShot(0, fixture_->root.get(), &QWidget::close);
        });
        install();
        QVERIFY(!fixture_->root->isVisible());
        QVERIFY(fixture_->dialogs.messages().isEmpty());
        QCOMPARE(QDir(path("a")).entryList(QDir::Files | QDir::Hidden), installed);
    }

    // The counting pass lets the window answer too: a close there ends the run before the bar
    // is set for it and before anything is written.
    void closing_the_window_during_the_counting_pass_stops_the_run()
    {
        // Entries enough that checking them takes many frames even on a fast machine: each
        // takes about a microsecond, and a pass shorter than a frame ends before the window
        // first answers.
        const QList<QByteArray> names{"a", "b", "c", "d"};
        for (const QByteArray& name : names)
            write_zip(path("KR_" + name + ".zip"), numbered_files(name, 40000));
        start();
        for (int row = 0; row < names.size(); ++row)
            fixture_->click_item(row);
        const Seen before = seen();
        QTimer::singleShot(0, fixture_->root.get(), &QWidget::close);
        install();
        QVERIFY(!fixture_->root->isVisible());
        QVERIFY(fixture_->dialogs.messages().isEmpty());
        QCOMPARE(seen(), before);
        for (const QByteArray& name : names)
            QVERIFY(!QFile::exists(path(name)));
    }

    // Many small files: the window answers when it has a new count to show, not after every
    // file; the bar still ends at the exact total, and a close asked when the first count
    // shows stops the run at the next file, with the folder holding just the files counted.
    void many_small_files_the_window_answers_with_each_new_count_data()
    {
        QTest::addColumn<bool>("close_midway");
        QTest::newRow("whole run") << false;
        QTest::newRow("closed at the first count") << true;
    }
    void many_small_files_the_window_answers_with_each_new_count()
    {
        QFETCH(bool, close_midway);
        constexpr int files = 2000;
        write_zip(path("KR_Many.zip"), numbered_files("many", files));
        start();
        fixture_->click_item(0);

        // Each time the run lets events through, what the window shows.
        QList<Seen> passes;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] { passes << seen(); });
        std::optional<int> value_at_close;
        QObject::connect(app().progress, &QProgressBar::valueChanged, [&](int value) {
            if (close_midway && !value_at_close && value > 0) {
                value_at_close = value;
                QTimer::singleShot(0, fixture_->root.get(), &QWidget::close);
            }
        });
        std::optional<Seen> at_box;
        fixture_->dialogs.on_message = [&] { at_box = seen(); };
        watcher.start();
        install();
        watcher.stop();

        // A pass that shows the same as the one before is a pass the window did not need. A
        // file that stalls for longer than a frame may cause one; one for every file, never.
        int needless = 0;
        for (qsizetype i = 1; i < passes.size(); ++i)
            needless += passes[i] == passes[i - 1];
        qInfo("%lld passes, %d showing nothing new", static_cast<long long>(passes.size()), needless);
        QVERIFY2(needless < files / 2, qPrintable(QString::number(needless)));

        const int installed = QDir(path("many")).entryList(QDir::Files | QDir::Hidden).size();
        if (!close_midway) {
            QCOMPARE(passes.last(), (Seen{QString("Installing files... %1/%1").arg(files), files, files}));
            QCOMPARE(at_box, std::optional<Seen>(Seen{"Installation completed", files, files}));
            QCOMPARE(installed, files);
            return;
        }
        QVERIFY(value_at_close.has_value());
        QVERIFY(fixture_->dialogs.messages().isEmpty());
        QCOMPARE(*value_at_close, 1);
        QCOMPARE(installed, 1);
    }

    // Inside an entry that takes longer than half a second, the status line names the entry and
    // how much of it is written, redrawn as it grows; the bar still counts files, and the task
    // bar shows the run by bytes. (Closed once seen, rather than writing gigabytes.)
    // Sizes in binary units, named as the command and the space messages name them: 3.5 GiB
    // (3,758,096,384 bytes), never "3.8 GB".
    void status_line_shows_the_progress_inside_a_long_entry()
    {
        constexpr std::uint64_t size = 3'758'096'384ull;
        write_file(path("KR_Long.zip"),
                   raw_zip({{"first.txt", "1"}, deflated_zeros_entry("video/intro.mkv", size)}));
        start();
        fixture_->click_item(0);

        static const QRegularExpression entry_text(R"(^Installing KR_Long\.zip: video/intro\.mkv, (\d+\.\d) of 3\.5 GiB$)");
        QList<Seen> shown;
        QList<double> parts_shown;
        QElapsedTimer since_first_file;
        qint64 first_entry_text_at = -1;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            const Seen now = seen();
            if (!shown.isEmpty() && shown.last() == now)
                return;
            shown << now;
            if (now.status == "Installing files... 1/2")
                since_first_file.start();
            const auto match = entry_text.match(now.status);
            if (!match.hasMatch())
                return;
            if (first_entry_text_at < 0)
                first_entry_text_at = since_first_file.elapsed();
            parts_shown << match.captured(1).toDouble();
            if (parts_shown.size() == 3)
                fixture_->root->close();
        });
        watcher.start();
        install();
        watcher.stop();

        QCOMPARE(parts_shown.size(), 3);
        QVERIFY(parts_shown[0] < parts_shown[2]);
        // This stopwatch starts when the window shows "1/2", a little after the entry began: allow
        // for that lag, but not for the entry's text coming at once.
        constexpr qint64 lag_allowed_ms = 100;
        QVERIFY2(first_entry_text_at >= WindowRun::entry_shown_after_ms - lag_allowed_ms,
                 qPrintable(QString::number(first_entry_text_at)));
        // Every text is one the window always shows, or the entry's; the bar counts the one file.
        for (const Seen& moment : shown) {
            QVERIFY2(moment.status == "Installing KR_Long.zip" || moment.status == "Installing files... 1/2"
                         || entry_text.match(moment.status).hasMatch(),
                     qPrintable(moment.status));
            QCOMPARE(moment.value, moment.status == "Installing KR_Long.zip" ? 0 : 1);
        }
        const QList<double> task_bar = fixture_->attention.progress;
        QVERIFY2(task_bar.size() >= 3, qPrintable(QString::number(task_bar.size())));
        QVERIFY(task_bar[task_bar.size() - 2] > 0 && task_bar[task_bar.size() - 2] < 1);
        QCOMPARE(task_bar.last(), -1.0);
    }

    // During a long entry the window keeps answering at the screen's rate: a resize is laid
    // out and drawn, and a close ends the run inside the entry, with no box and nothing of
    // the entry left under any name.
    void window_answers_during_a_long_entry()
    {
        constexpr std::uint64_t size = 3ull << 30;
        write_file(path("KR_Long.zip"), raw_zip({{"first.txt", "1"}, deflated_zeros_entry("zeros.bin", size)}));
        start();
        fixture_->click_item(0);

        QWidget* viewport = app().listbox->viewport();
        const int width_before = viewport->width();
        int width_during = 0;
        int paints_after_resize = 0;
        bool resized = false;
        EventCounter paints(viewport, QEvent::Paint, [&] { paints_after_resize += resized; });
        QElapsedTimer since_close;
        QTimer::singleShot(100, fixture_->root.get(), [&] {
            fixture_->root->resize(900, 700);
            resized = true;
        });
        QTimer::singleShot(600, fixture_->root.get(), [&] {
            width_during = viewport->width();
            since_close.start();
            fixture_->root->close();
        });
        install();
        qInfo("the run ended %lld ms after the close", static_cast<long long>(since_close.elapsed()));

        QVERIFY2(width_during > width_before, qPrintable(QString::number(width_during)));
        QVERIFY(paints_after_resize > 0);
        QVERIFY(fixture_->dialogs.messages().isEmpty());
        // The long entry was never counted as written: the run stopped inside it.
        QCOMPARE(app().progress->value(), 1);
        QCOMPARE(QDir(folder_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{"KR_Long.zip", "first.txt"}));
    }
};

QTEST_MAIN(TestExtractSelected)
#include "test_extract_selected.moc"
