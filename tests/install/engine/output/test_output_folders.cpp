// The folders a run writes into: paths longer than the kernel takes in one call, links to
// folders, and more folders than the run keeps handles on.
#include "install_sandbox.h"
#include "install/engine/base/folder_walk.h"

#include <QProcess>
#include <QTest>

#include <chrono>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A path of `count` names of `length` bytes each: every name fits a file system, the whole
// is longer than PATH_MAX. The last name is the file's.
QByteArray long_path(int count, int length)
{
    QByteArray path;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            path += '/';
        path += QByteArray::number(i).rightJustified(2, '0') + QByteArray(length - 2, 'n');
    }
    return path;
}

QByteArray folder_part(const QByteArray& path)
{
    return path.left(path.lastIndexOf('/'));
}

QByteArray file_part(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The content of the file at `relative` below `base`, and its identity, read one folder at
// a time; a null content if it can't be read.
struct FoundFile {
    QByteArray content;
    ino_t inode = 0;
    QStringList folder;  // the names in its folder
};

FoundFile find_below(const QString& base, const QByteArray& relative)
{
    FoundFile found;
    const zipmerge::FileDescriptor top(::open(QFile::encodeName(base).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const zipmerge::FileDescriptor folder = zipmerge::open_folder_below(top.get(), folder_part(relative).toStdString());
    if (!folder)
        return found;
    const zipmerge::FileDescriptor file(::openat(folder.get(), file_part(relative).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (!file || ::fstat(file.get(), &info) != 0)
        return found;
    found.inode = info.st_ino;
    found.content.resize(info.st_size);
    if (::pread(file.get(), found.content.data(), found.content.size(), 0) != info.st_size)
        return {};
    if (DIR* listing = ::fdopendir(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
        while (const dirent* entry = ::readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                found.folder << QString::fromUtf8(entry->d_name);
        ::closedir(listing);
    }
    return found;
}

// Removes what a test left that QTemporaryDir can't: its removal goes by whole paths.
void remove_deep_tree(const QString& folder)
{
    QProcess::execute("rm", {"-rf", "--", folder});
}

}  // namespace

class TestOutputFolders : public QObject {
    Q_OBJECT

    std::optional<InstallSandbox> sandbox_;

private slots:
    void init() { sandbox_.emplace(); }

    // A path of 21 names of 250 bytes (over 5,000 bytes in all) installs whole, and so does an
    // update of it: its file replaced, or left as it is where its content is already right.
    void path_longer_than_the_kernel_takes_at_once_installs_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::newRow("small file, then new content") << QByteArray("first version") << QByteArray("second version");
        QTest::newRow("small file, then the same content") << QByteArray("same") << QByteArray("same");
        QTest::newRow("file written in pieces, then new content")
            << QByteArray(600 * 1024, 'a') << QByteArray(700 * 1024, 'b');
    }
    void path_longer_than_the_kernel_takes_at_once_installs()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        const QByteArray path = long_path(21, 250);
        QVERIFY(path.size() > PATH_MAX);
        const QString deep_top = sandbox_->path(QString::fromUtf8(path.left(path.indexOf('/'))));
        struct RemoveDeepTree {
            QString top;
            ~RemoveDeepTree() { remove_deep_tree(top); }
        } remove{deep_top};

        write_zip(sandbox_->path("KR_A.zip"), {{path, first}, {"top.txt", "top"}});
        QCOMPARE(sandbox_->install({"KR_A.zip"}), QString());
        const FoundFile installed = find_below(sandbox_->base(), path);
        QCOMPARE(installed.content, first);
        QCOMPARE(read_file(sandbox_->path("top.txt")), QByteArray("top"));

        write_zip(sandbox_->path("KR_B.zip"), {{path, second}});
        QCOMPARE(sandbox_->install({"KR_B.zip"}), QString());
        const FoundFile updated = find_below(sandbox_->base(), path);
        QCOMPARE(updated.content, second);
        QCOMPARE(updated.folder, QStringList{QString::fromUtf8(file_part(path))});  // no temporary left
    }

    // A path of more names than the run keeps folder handles on, and files at several depths
    // of it, each folder reached again after its handle was let go.
    void path_of_many_short_names_installs()
    {
        QByteArray folders = "d";
        for (int i = 1; i < 600; ++i)
            folders += "/d";
        const QByteArray deepest = folders + "/deepest.txt";
        const QByteArray middle = folders.left(599) + "/middle.txt";  // 300 names down
        const QByteArray beside = folders + "/beside.txt";
        struct RemoveDeepTree {
            QString top;
            ~RemoveDeepTree() { remove_deep_tree(top); }
        } remove{sandbox_->path("d")};

        write_zip(sandbox_->path("KR_A.zip"), {{deepest, "deepest"}, {middle, "middle"}, {beside, "beside"}});
        QCOMPARE(sandbox_->install({"KR_A.zip"}), QString());
        QCOMPARE(find_below(sandbox_->base(), deepest).content, QByteArray("deepest"));
        QCOMPARE(find_below(sandbox_->base(), middle).content, QByteArray("middle"));
        QCOMPARE(find_below(sandbox_->base(), beside).content, QByteArray("beside"));
    }

    // A failure deep in such a path names the whole path, up to the name that failed.
    void failure_deep_in_a_long_path_names_the_whole_path()
    {
        const QByteArray path = long_path(21, 250);
        const QByteArray folders = long_path(17, 250);  // past PATH_MAX already
        QVERIFY(sandbox_->base().size() + 1 + folders.size() > PATH_MAX);
        struct RemoveDeepTree {
            QString top;
            ~RemoveDeepTree() { remove_deep_tree(top); }
        } remove{sandbox_->path(QString::fromUtf8(path.left(path.indexOf('/'))))};
        {
            zipmerge::FileDescriptor folder(::open(QFile::encodeName(sandbox_->base()).constData(), O_PATH | O_DIRECTORY));
            for (const QByteArray& name : folder_part(folders).split('/')) {
                QCOMPARE(::mkdirat(folder.get(), name.constData(), 0777), 0);
                folder = zipmerge::FileDescriptor(::openat(folder.get(), name.constData(), O_PATH | O_DIRECTORY));
            }
            QVERIFY(zipmerge::FileDescriptor(::openat(folder.get(), file_part(folders).constData(), O_CREAT | O_WRONLY, 0666)));
        }

        write_zip(sandbox_->path("KR_A.zip"), {{path, "x"}});
        QCOMPARE(sandbox_->install({"KR_A.zip"}),
                 "KR_A.zip: " + QString::fromUtf8(path) + ": Cannot create folder \"" + sandbox_->base() + '/'
                     + QString::fromUtf8(folders) + "\": a file of that name is in the way. Rename or move it, then install again");
    }

    // A link to a folder that the user made before the run is written through; one put in
    // place of a folder while the run goes on, after the counting pass looked, is not: the
    // run stops there and nothing lands where the link leads.
    void links_to_folders_data()
    {
        QTest::addColumn<bool>("link_during_the_run");
        QTest::addColumn<QByteArray>("entry_name");
        QTest::addColumn<QString>("failure");  // "" for none; {base} stands for the install folder
        QTest::newRow("link made before the run") << false << QByteArray("maps/a.txt") << QString();
        QTest::newRow("link made before the run, folder below it") << false << QByteArray("maps/north/a.txt") << QString();
        QTest::newRow("link put in place of a folder during the run")
            << true << QByteArray("maps/a.txt")
            << "KR_A.zip: maps/a.txt: Cannot open folder \"{base}/maps\": a link was put there during the "
               "installation; it is not followed";
        QTest::newRow("link put in place of a folder above during the run")
            << true << QByteArray("maps/north/a.txt")
            << "KR_A.zip: maps/north/a.txt: Cannot open folder \"{base}/maps\": a link was put there during the "
               "installation; it is not followed";
    }
    void links_to_folders()
    {
        QFETCH(bool, link_during_the_run);
        QFETCH(QByteArray, entry_name);
        QFETCH(QString, failure);
        const QString elsewhere = sandbox_->scratch() + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere + "/north"));
        const QString maps = sandbox_->path("maps");
        const auto names = sandbox_->put_archives({{"KR_A.zip", {stored("first.txt", "1"), stored(entry_name, "new")}}});

        zipmerge::InstallObserver observer;
        if (link_during_the_run) {
            QVERIFY(QDir().mkpath(maps + "/north"));
            observer.counted = [&](std::uint64_t) {
                // File systems stamp times from a clock that moves on every few milliseconds.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                QVERIFY(QDir().rename(maps, sandbox_->path("maps-moved")));
                QVERIFY(QFile::link(elsewhere, maps));
            };
        } else {
            QVERIFY(QFile::link(elsewhere, maps));
        }
        QCOMPARE(sandbox_->install(names, observer), QString(failure).replace("{base}", sandbox_->base()));

        const QString landed = elsewhere + '/' + QString::fromUtf8(entry_name).mid(5);
        if (failure.isEmpty())
            QCOMPARE(read_file(landed), QByteArray("new"));
        else
            QVERIFY(!QFileInfo::exists(landed));
        QCOMPARE(read_file(sandbox_->path("first.txt")), QByteArray("1"));
    }

    // More folders than the run keeps handles on, each written into again after its handle
    // was let go, at several depths.
    void folders_written_again_after_their_handles_were_let_go()
    {
        std::vector<RawEntry> entries;
        QMap<QString, QByteArray> files;
        for (const char* file : {"a.txt", "b.txt"}) {
            for (int i = 0; i < 300; ++i) {
                const QByteArray name = "f" + QByteArray::number(i % 7) + "/g" + QByteArray::number(i) + "/h/" + file;
                entries.push_back(stored(name, name));
                files.insert(QString::fromUtf8(name), name);
            }
        }
        QCOMPARE(sandbox_->install(sandbox_->put_archives({{"KR_A.zip", entries}})), QString());
        QCOMPARE(sandbox_->installed(), with_folders(files));
    }
};

QTEST_GUILESS_MAIN(TestOutputFolders)
#include "test_output_folders.moc"
