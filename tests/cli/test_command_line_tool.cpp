// tolvarn-osv-install through the real binary: its exit statuses, what --list, --check and
// --verify print, real tools' archives installed, the progress line on a terminal and its
// absence elsewhere, a result that can't be written, and a stop by signal in the middle of a
// long entry.
#include "shared/library_archives.h"
#include "deflate_writer.h"
#include "install_sandbox.h"
#include "real_archivers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

const QString program = QStringLiteral(CLI_PROGRAM);

struct Result {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

Result run_tool(const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(120'000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// The tool on a pseudo-terminal, standard output and error both on it; what the terminal
// received, and the exit status.
Result run_on_terminal(const QStringList& arguments)
{
    std::vector<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Result result;
    if (child < 0)
        return result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
        result.out.append(buffer, got);  // ends with EIO once the child has closed the terminal
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

QStringList lines(const QByteArray& text)
{
    QStringList split = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!split.isEmpty() && split.last().isEmpty())
        split.removeLast();
    return split;
}

// The tool with its standard output on a full disk (/dev/full), on a pipe whose reader has
// gone (SIGPIPE as a shell leaves it, at its default), or closed (`>&-`).
Result run_with_lost_output(const QStringList& arguments, const QString& output)
{
    QProcess process;
    int pipe_ends[2] = {-1, -1};
    if (output == QLatin1String("full")) {
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    } else if (output == QLatin1String("closed")) {
        process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    } else {
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
            return {};
        ::close(pipe_ends[0]);
        const int writer = pipe_ends[1];
        process.setChildProcessModifier([writer] {
            ::dup2(writer, STDOUT_FILENO);
            ::signal(SIGPIPE, SIG_DFL);
        });
    }
    process.start(program, arguments);
    process.waitForFinished(120'000);
    if (pipe_ends[1] >= 0)
        ::close(pipe_ends[1]);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, {},
            process.readAllStandardError()};
}

// An archive of one long entry of zeros: seconds to write, megabytes to store.
void put_long_archive(const InstallSandbox& sandbox, const QString& zip_name, std::uint64_t size)
{
    write_file(sandbox.path(zip_name), raw_zip({deflated_zeros_entry("video/intro.bin", size)}));
}

// Every name below `root` with its kind, size and modification and change times to the
// nanosecond: a file or folder made, changed, or made and removed again (which changes its
// folder's times) shows.
QMap<QString, QString> listing_with_times(const QString& root)
{
    QMap<QString, QString> listing;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    for (QString path = root; !path.isEmpty(); path = it.hasNext() ? it.next() : QString()) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        listing.insert(path, QStringLiteral("%1 %2 %3.%4 %5.%6")
                                 .arg(info.st_mode)
                                 .arg(info.st_size)
                                 .arg(info.st_mtim.tv_sec)
                                 .arg(info.st_mtim.tv_nsec)
                                 .arg(info.st_ctim.tv_sec)
                                 .arg(info.st_ctim.tv_nsec));
    }
    return listing;
}

// Changes an installed folder as a row of a test asks: "write PATH=CONTENT", "remove PATH",
// "folder PATH" (a folder in a file's place), "file PATH" (a file in a folder's place),
// "link PATH=CONTENT" (a link to a file outside the folder that holds CONTENT), "poke
// PATH@OFFSET" (the byte there changed, the size kept), "fifo PATH" (a FIFO in a file's place).
void change_folder(const InstallSandbox& sandbox, const QString& change)
{
    if (change.isEmpty())
        return;
    const qsizetype space = change.indexOf(' ');
    const QString action = change.left(space);
    const QString argument = change.mid(space + 1);
    const QString path = sandbox.path(argument.section('=', 0, 0));
    const QByteArray content = argument.section('=', 1).toUtf8();
    if (action == QLatin1String("write")) {
        write_file(path, content);
        return;
    }
    if (action == QLatin1String("poke")) {
        QFile file(sandbox.path(argument.section('@', 0, 0)));
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(argument.section('@', 1).toLongLong()));
        QVERIFY(file.write("x") == 1);
        return;
    }
    QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
    if (action == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (action == QLatin1String("fifo"))
        QVERIFY2(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0, std::strerror(errno));
    else if (action == QLatin1String("file"))
        write_file(path, content);
    else if (action == QLatin1String("link")) {
        write_file(sandbox.scratch() + "/outside", content);
        QVERIFY(QFile::link(sandbox.scratch() + "/outside", path));
    } else
        QVERIFY2(action == QLatin1String("remove"), qPrintable(change));
}

}  // namespace

class TestCommandLineTool : public QObject {
    Q_OBJECT

private slots:
    void exit_statuses_data()
    {
        QTest::addColumn<ArchiveSet>("archives");
        QTest::addColumn<QStringList>("arguments");  // "FOLDER" stands for the sandbox's folder
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("error");  // a part of standard error

        const ArchiveSet plain{{"KR_A.zip", {stored("a.txt", "a")}}};
        QTest::newRow("installed") << plain << QStringList{"FOLDER"} << 0 << "";
        QTest::newRow("named archive installed") << plain << QStringList{"FOLDER", "KR_A.zip"} << 0 << "";
        QTest::newRow("no folder") << plain << QStringList{} << 2 << "no FOLDER given";
        QTest::newRow("unknown option") << plain << QStringList{"--frobnicate", "FOLDER"} << 2 << "frobnicate";
        QTest::newRow("list and check") << plain << QStringList{"--list", "--check", "FOLDER"} << 2 << "exclude";
        QTest::newRow("check and verify") << plain << QStringList{"--check", "--verify", "FOLDER"} << 2 << "exclude";
        QTest::newRow("verify given a value") << plain << QStringList{"--verify=all", "FOLDER"} << 2
                                              << "Unexpected value after '--verify'";
        QTest::newRow("archive with a folder") << plain << QStringList{"FOLDER", "sub/KR_A.zip"} << 2
                                               << "must lie directly in FOLDER: sub/KR_A.zip";
        // What a shell's completion gives: the archive by its path, into FOLDER or elsewhere.
        QTest::newRow("archive by its path in FOLDER") << plain << QStringList{"FOLDER", "FOLDER/KR_A.zip"} << 0 << "";
        QTest::newRow("archive by a relative path") << plain << QStringList{"RELATIVE", "RELATIVE/KR_A.zip"} << 0
                                                    << "";
        QTest::newRow("archive by a path through ..")
            << plain << QStringList{"FOLDER", "FOLDER/../NAME/./KR_A.zip"} << 0 << "";
        QTest::newRow("archive by a path with a folder's trailing slash")
            << plain << QStringList{"FOLDER/", "FOLDER//KR_A.zip"} << 0 << "";
        QTest::newRow("archive in a folder of FOLDER") << plain << QStringList{"FOLDER", "FOLDER/sub/KR_A.zip"} << 2
                                                       << "must lie directly in FOLDER: ";
        QTest::newRow("archive beside FOLDER") << plain << QStringList{"FOLDER", "FOLDER/../KR_A.zip"} << 2
                                               << "must lie directly in FOLDER: ";
        QTest::newRow("path to no library archive") << plain << QStringList{"FOLDER", "FOLDER/other.zip"} << 2
                                                    << "KR_*.zip";
        QTest::newRow("Qt's options unknown") << plain << QStringList{"--help-all", "FOLDER"} << 2
                                              << "Unknown option 'help-all'";
        QTest::newRow("no Qt option taken") << plain << QStringList{"-platform", "xcb", "FOLDER"} << 2
                                            << "Unknown option 'p'";
        QTest::newRow("verbose and quiet") << plain << QStringList{"-v", "-q", "FOLDER"} << 2 << "exclude";
        QTest::newRow("not a library archive's name") << plain << QStringList{"FOLDER", "other.zip"} << 2
                                                      << "KR_*.zip";
        QTest::newRow("folder missing") << plain << QStringList{"FOLDER/missing"} << 1 << "cannot read the folder";
        QTest::newRow("no archives") << ArchiveSet{} << QStringList{"FOLDER"} << 1 << "no library archives";
        // Listed, checked or installed, an archive named that isn't there fails alike.
        for (const char* action : {"", "--check", "--list", "--verify"}) {
            QStringList arguments{"FOLDER", "KR_Z.zip", "KR_A.zip"};
            if (*action)
                arguments.prepend(action);
            QTest::addRow("named archive missing %s", action)
                << plain << arguments << 1 << "tolvarn-osv-install: KR_Z.zip: This archive isn't in the folder\n";
        }
        QTest::newRow("damaged entry") << ArchiveSet{{"KR_A.zip", {[] {
                                              RawEntry entry = stored("a.txt", "content");
                                              entry.compute_crc_and_size = false;
                                              entry.crc = 1;
                                              entry.size = 7;
                                              return entry;
                                          }()}}}
                                       << QStringList{"FOLDER"} << 1 << "KR_A.zip: a.txt: CRC error";
    }
    void exit_statuses()
    {
        QFETCH(ArchiveSet, archives);
        QFETCH(QStringList, arguments);
        QFETCH(int, exit_code);
        QFETCH(QString, error);
        InstallSandbox sandbox;
        sandbox.put_archives(archives);
        arguments.replaceInStrings(QStringLiteral("RELATIVE"), QDir::current().relativeFilePath(sandbox.base()));
        arguments.replaceInStrings(QStringLiteral("FOLDER"), sandbox.base());
        arguments.replaceInStrings(QStringLiteral("NAME"), QFileInfo(sandbox.base()).fileName());

        const Result result = run_tool(arguments);
        QCOMPARE(result.exit_code, exit_code);
        QVERIFY2(QString::fromUtf8(result.err).contains(error), result.err.constData());
        if (exit_code != 0)
            QCOMPARE(result.out, QByteArray());
        if (exit_code == 0)
            QCOMPARE(sandbox.installed().value("a.txt"), QByteArray("a"));
        if (exit_code == 2)
            QVERIFY2(result.err.contains("--help"), result.err.constData());
    }

    // -V is the version and -v verbose, as tar, unzip and rsync have them; the help names
    // this program's options only.
    void help_and_version()
    {
        const Result help = run_tool({"--help"});
        QCOMPARE(help.exit_code, 0);
        QVERIFY(help.out.contains("FOLDER [ARCHIVE...]"));
        QVERIFY(help.out.contains("--check"));
        QVERIFY(help.out.contains("-v, --verbose"));
        QVERIFY(help.out.contains("-V, --version"));
        QVERIFY2(!help.out.contains("Qt") && !help.out.contains("help-all"), help.out.constData());
        for (const char* option : {"--version", "-V"}) {
            const Result version = run_tool({option});
            QCOMPARE(version.exit_code, 0);
            QCOMPARE(version.err, QByteArray());
            QCOMPARE(version.out, QByteArray("tolvarn-osv-install " ZIPMERGE_VERSION "\n"));
        }
    }

    // -v prints each file as it is written, by where it lands inside the folder (one line
    // each, a file replaced by a later archive once per archive), then the result; folders
    // are no files. On a terminal the names are the progress: no progress line between them.
    void verbose_prints_each_file_written()
    {
        InstallSandbox sandbox;
        sandbox.put_archives({{"KR_A.zip", {stored("maps/"), stored("maps/north.txt", "n"), stored("b.txt", "b")}},
                              {"KR_B.zip", {stored("maps\\south.txt", "s"), stored("b.txt", "newer")}}});
        const QStringList expected{"maps/north.txt", "b.txt", "maps/south.txt", "b.txt"};

        const Result result = run_tool({"--verbose", sandbox.base()});
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(lines(result.out), expected + QStringList{"Installed 2 archives (4 files, 8 bytes) into " + sandbox.base()});
        QCOMPARE(sandbox.installed().value("maps/south.txt"), QByteArray("s"));

        const Result terminal = run_on_terminal({"-v", sandbox.base()});
        QCOMPARE(terminal.exit_code, 0);
        QVERIFY2(!terminal.out.contains(" files  ") && !terminal.out.contains("\x1b"), terminal.out.constData());
        QVERIFY2(terminal.out.startsWith("maps/north.txt\r\nb.txt\r\n"), terminal.out.constData());
    }

    // No display at all, and a platform plugin that can't load: a program that touched the
    // GUI would fail here.
    void starts_without_a_display()
    {
        InstallSandbox sandbox;
        sandbox.put_archives({{"KR_A.zip", {stored("a.txt", "a")}}});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const Result result = run_tool({sandbox.base()}, environment);
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(result.err, QByteArray());
    }

    // A result that could not be written is a failure, said on standard error, as GNU tools
    // do: on a full disk, and where the reader went away (EPIPE, not a silent death by
    // SIGPIPE). The installation itself is done by then; where nothing was to be printed,
    // nothing was lost.
    void lost_output_is_a_failure_data()
    {
        QTest::addColumn<QStringList>("arguments");  // "FOLDER" stands for the sandbox's folder
        QTest::addColumn<QString>("output");         // "full", "closed pipe" or "closed"
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<int>("error_number");  // 0: nothing on standard error

        QTest::newRow("install, full disk") << QStringList{"FOLDER"} << "full" << 1 << ENOSPC;
        QTest::newRow("install, closed pipe") << QStringList{"FOLDER"} << "closed pipe" << 1 << EPIPE;
        QTest::newRow("list, closed pipe") << QStringList{"--list", "FOLDER"} << "closed pipe" << 1 << EPIPE;
        QTest::newRow("check, full disk") << QStringList{"--check", "FOLDER"} << "full" << 1 << ENOSPC;
        QTest::newRow("help, closed pipe") << QStringList{"--help"} << "closed pipe" << 1 << EPIPE;
        QTest::newRow("version, full disk") << QStringList{"--version"} << "full" << 1 << ENOSPC;
        QTest::newRow("quiet install, full disk") << QStringList{"-q", "FOLDER"} << "full" << 0 << 0;
        QTest::newRow("quiet install, closed pipe") << QStringList{"-q", "FOLDER"} << "closed pipe" << 0 << 0;
        // Nothing the program opens may take the closed stream's place and receive the result.
        QTest::newRow("list, closed from the start") << QStringList{"--list", "FOLDER"} << "closed" << 1 << EBADF;
        QTest::newRow("install, closed from the start") << QStringList{"FOLDER"} << "closed" << 1 << EBADF;
        QTest::newRow("quiet install, closed from the start") << QStringList{"-q", "FOLDER"} << "closed" << 0 << 0;
    }
    void lost_output_is_a_failure()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        QFETCH(int, exit_code);
        QFETCH(int, error_number);
        InstallSandbox sandbox;
        sandbox.put_archives({{"KR_A.zip", {stored("a.txt", "a")}}});
        arguments.replaceInStrings(QStringLiteral("FOLDER"), sandbox.base());

        const Result result = run_with_lost_output(arguments, output);
        QCOMPARE(result.exit_code, exit_code);
        if (error_number == 0)
            QCOMPARE(result.err, QByteArray());
        else
            QCOMPARE(result.err, "tolvarn-osv-install: cannot write to standard output: "
                                     + QByteArray(std::strerror(error_number)) + "\n");
        if (!arguments.first().startsWith(QLatin1String("--")))  // an install
            QCOMPARE(sandbox.installed().value("a.txt"), QByteArray("a"));
    }

    // The same archives the window lists, in the same order; named ones in name order, once.
    void list_follows_the_window_rule()
    {
        InstallSandbox sandbox;
        sandbox.put_archives({{"KR_b.zip", {stored("b")}},
                              {"KR_A.ZIP", {stored("a")}},
                              {"KR_10.zip", {stored("x")}},
                              {"KR_2.zip", {stored("y")}},
                              {"kr_lower.zip", {stored("z")}},
                              {"other.zip", {stored("o")}}});
        QDir(sandbox.base()).mkdir("KR_folder.zip");

        const Result all = run_tool({"--list", sandbox.base()});
        QCOMPARE(all.exit_code, 0);
        QStringList expected;
        for (const std::string& name : zipmerge::find_library_archives(sandbox.base().toStdString()))
            expected.append(QString::fromStdString(name));
        QCOMPARE(lines(all.out), expected);
        QCOMPARE(lines(all.out), (QStringList{"KR_10.zip", "KR_2.zip", "KR_A.ZIP", "KR_b.zip", "KR_folder.zip"}));

        const Result named = run_tool({"--list", sandbox.base(), "KR_b.zip", "KR_2.zip", "KR_b.zip"});
        QCOMPARE(named.exit_code, 0);
        QCOMPARE(lines(named.out), (QStringList{"KR_2.zip", "KR_b.zip"}));
    }

    // --list writes each name so that a shell reads it back as the same bytes (as GNU ls
    // --quoting-style=shell-escape does), and nothing of it acts on the terminal.
    void list_quotes_names_for_the_shell_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("listed");
        QTest::newRow("plain") << QByteArray("KR_A-1.0_x+y,z.zip") << QByteArray("KR_A-1.0_x+y,z.zip");
        QTest::newRow("printable UTF-8") << QByteArray("KR_Caf\xc3\xa9.zip") << QByteArray("KR_Caf\xc3\xa9.zip");
        QTest::newRow("space") << QByteArray("KR_a b.zip") << QByteArray("'KR_a b.zip'");
        QTest::newRow("dollar and star") << QByteArray("KR_$HOME*.zip") << QByteArray("'KR_$HOME*.zip'");
        QTest::newRow("single quote") << QByteArray("KR_it's.zip") << QByteArray("\"KR_it's.zip\"");
        QTest::newRow("single quote and dollar") << QByteArray("KR_it's $x.zip") << QByteArray("'KR_it'\\''s $x.zip'");
        QTest::newRow("line break") << QByteArray("KR_a\nb.zip") << QByteArray("'KR_a'$'\\n''b.zip'");
        QTest::newRow("escape sequence") << QByteArray("KR_\x1b[2J.zip") << QByteArray("'KR_'$'\\033''[2J.zip'");
        QTest::newRow("invalid UTF-8") << QByteArray("KR_\xff\xfe.zip") << QByteArray("'KR_'$'\\377\\376''.zip'");
        QTest::newRow("right-to-left override") << QByteArray("KR_\xe2\x80\xae" "fdp.zip")
                                                << QByteArray("'KR_'$'\\342\\200\\256''fdp.zip'");
    }
    void list_quotes_names_for_the_shell()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, listed);
        InstallSandbox sandbox;
        const QByteArray path = QFile::encodeName(sandbox.base()) + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY2(fd >= 0, std::strerror(errno));
        ::close(fd);

        const Result result = run_tool({"--list", sandbox.base()});
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(result.out, listed + '\n');

        // bash reads the line back as the name.
        QProcess shell;
        shell.start(QStringLiteral("bash"), {"-c", "IFS= read -r line; eval \"set -- $line\"; printf %s \"$1\""});
        shell.write(result.out);
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(20'000));
        QCOMPARE(shell.readAllStandardOutput(), name);
    }

    // A name is data: what reaches the terminal holds no control character of it.
    void names_printed_without_control_characters()
    {
        InstallSandbox sandbox;
        const QString hostile = QStringLiteral("KR_\x1b]0;owned\x07\x1b[2J\nx.zip");
        write_file(sandbox.path(hostile), raw_zip({stored("a.txt", "a")}));
        const Result listed = run_tool({"--list", sandbox.base()});
        QCOMPARE(listed.exit_code, 0);
        QVERIFY2(!listed.out.contains('\x1b') && !listed.out.contains('\x07'), listed.out.constData());
        QCOMPARE(lines(listed.out).size(), 1);

        write_file(sandbox.path(hostile), "not an archive");
        const Result failed = run_tool({sandbox.base()});
        QCOMPARE(failed.exit_code, 1);
        QVERIFY2(!failed.err.contains('\x1b') && !failed.err.contains('\x07'), failed.err.constData());
    }

    // --check says what an install would write, per file system, and writes nothing.
    void check_reports_and_writes_nothing()
    {
        InstallSandbox sandbox;
        sandbox.put_archives({{"KR_A.zip", {stored("maps/"), stored("maps/north.txt", "north"), stored("b.txt", "bb")}},
                              {"KR_B.zip", {stored("b.txt", "newer")}}});
        const Tree before = sandbox.installed();
        const Result result = run_tool({"--check", sandbox.base()});
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(sandbox.installed(), before);
        const QStringList report = lines(result.out);
        QCOMPARE(report.size(), 5);
        QCOMPARE(report[0], QStringLiteral("Checked 2 archives: nothing refused, nothing written."));
        QCOMPARE(report[1], "Installing would write 3 files (12 bytes) and make 1 new folder in " + sandbox.base() + ":");
        QVERIFY2(report[2].startsWith("  on the file system of " + sandbox.base() + ": 3 files (12 bytes), 1 new folder; "),
                 qPrintable(report[2]));
        QVERIFY2(report[2].endsWith(" free"), qPrintable(report[2]));
        QCOMPARE(report[3], QStringLiteral("  new: 2, replaced: 0, already right: 0"));
        QCOMPARE(report[4], QStringLiteral("KR_A.zip and KR_B.zip both hold 1 file at the same path; KR_B.zip, "
                                           "installed later, wins."));
    }

    // --check tells which archive's content stays where archives write the same files, and
    // a browser's second download beside the first, where the older one may install last.
    void check_tells_archives_writing_the_same_files_data()
    {
        QTest::addColumn<ArchiveSet>("archives");
        QTest::addColumn<QStringList>("told");  // the lines after the files' counts
        const auto holding = [](const QString& zip_name, const QStringList& files) {
            FixtureArchive archive{zip_name, {}};
            for (const QString& file : files)
                archive.entries.push_back(stored(file.toUtf8(), zip_name.toUtf8()));
            return archive;
        };
        const QString copy_line = "%1 looks like a second download of %2: both install, and %2, installed last, "
                                  "wins where they write the same files.";
        QTest::newRow("second download, browser's way")
            << ArchiveSet{holding("KR_Core.zip", {"a.txt", "b.txt"}), holding("KR_Core (1).zip", {"a.txt", "b.txt", "c.txt"})}
            << QStringList{copy_line.arg("KR_Core (1).zip", "KR_Core.zip"),
                           "KR_Core (1).zip and KR_Core.zip both hold 2 files at the same paths; KR_Core.zip, "
                           "installed later, wins."};
        QTest::newRow("second download, numbered without a space")
            << ArchiveSet{holding("KR_Core.zip", {"a.txt"}), holding("KR_Core(12).zip", {"z.txt"})}
            << QStringList{copy_line.arg("KR_Core(12).zip", "KR_Core.zip")};
        QTest::newRow("numbered name alone")
            << ArchiveSet{holding("KR_Core (1).zip", {"a.txt"}), holding("KR_Core2.zip", {"b.txt"})} << QStringList{};
        QTest::newRow("three archives, one path")
            << ArchiveSet{holding("KR_A.zip", {"x.txt", "y.txt"}), holding("KR_B.zip", {"x.txt"}),
                          holding("KR_C.zip", {"x.txt", "y.txt"})}
            << QStringList{"KR_A.zip and KR_B.zip both hold 1 file at the same path; KR_B.zip, installed later, wins.",
                           "KR_A.zip and KR_C.zip both hold 1 file at the same path; KR_C.zip, installed later, wins.",
                           "KR_B.zip and KR_C.zip both hold 1 file at the same path; KR_C.zip, installed later, wins."};
    }
    void check_tells_archives_writing_the_same_files()
    {
        QFETCH(ArchiveSet, archives);
        QFETCH(QStringList, told);
        InstallSandbox sandbox;
        sandbox.put_archives(archives);
        const Result result = run_tool({"--check", sandbox.base()});
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(result.err, QByteArray());
        const QStringList report = lines(result.out);
        QCOMPARE(report.mid(4), told);
    }

    // --check counts the files by what their paths hold, each path once, with the content of
    // the archive that writes it last: nothing (new), another file or a link, which the
    // install replaces, or that content already (left alone).
    void check_counts_new_replaced_and_already_right()
    {
        InstallSandbox sandbox;
        sandbox.put_archives({{"KR_A.zip",
                               {stored("new.txt", "n"), stored("replaced.txt", "archive"), stored("right.txt", "right"),
                                stored("link.txt", "right"), stored("twice.txt", "one")}},
                              {"KR_B.zip", {stored("twice.txt", "two")}}});
        write_file(sandbox.path("replaced.txt"), "mine!!!");  // the same size
        write_file(sandbox.path("right.txt"), "right");
        write_file(sandbox.scratch() + "/outside", "right");
        QVERIFY(QFile::link(sandbox.scratch() + "/outside", sandbox.path("link.txt")));
        write_file(sandbox.path("twice.txt"), "two");
        const QMap<QString, QString> before = listing_with_times(sandbox.scratch());

        const Result result = run_tool({"--check", sandbox.base()});
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(lines(result.out).value(1), "Installing would write 6 files (24 bytes) and make 0 new folders in "
                                                 + sandbox.base() + ":");
        QCOMPARE(lines(result.out).value(3), QStringLiteral("  new: 1, replaced: 2, already right: 2"));
        QCOMPARE(listing_with_times(sandbox.scratch()), before);
    }

    // What --check refuses, an install refuses too, with the same words and before writing
    // anything: the user's file stays as it was either way.
    void check_refuses_what_an_install_refuses_data()
    {
        QTest::addColumn<ArchiveSet>("archives");
        QTest::addColumn<QString>("reason");
        const FixtureArchive plain{"KR_A.zip", {stored("settings.txt", "from the archive")}};
        QTest::newRow("third entry leads outside")
            << ArchiveSet{{"KR_A.zip", {stored("settings.txt", "new"), stored("b.txt", "b"), stored("../x", "x")}}}
            << "KR_A.zip: ../x: ";
        QTest::newRow("encrypted entry in a later archive")
            << ArchiveSet{plain, {"KR_B.zip", {[] {
                                      RawEntry entry = stored("secret.txt", "xxxxxxxxxxxxxxxx");
                                      entry.flags = 1;
                                      return entry;
                                  }()}}}
            << "KR_B.zip: secret.txt: ";
        QTest::newRow("later archive not an archive") << ArchiveSet{plain, {"KR_B.zip", {}}} << "KR_B.zip: ";
    }
    void check_refuses_what_an_install_refuses()
    {
        QFETCH(ArchiveSet, archives);
        QFETCH(QString, reason);
        InstallSandbox sandbox;
        sandbox.put_archives(archives);
        if (archives.size() > 1 && archives[1].entries.empty())
            write_file(sandbox.path(archives[1].zip_name), "not an archive");
        write_file(sandbox.path("settings.txt"), "mine");
        const Tree before = sandbox.installed();

        const Result checked = run_tool({"--check", sandbox.base()});
        QCOMPARE(checked.exit_code, 1);
        QVERIFY2(QString::fromUtf8(checked.err).contains(reason), checked.err.constData());
        QCOMPARE(checked.out, QByteArray());
        QCOMPARE(sandbox.installed(), before);

        // A comparison with what such a selection would install fails alike.
        const Result verified = run_tool({"--verify", sandbox.base()});
        QCOMPARE(verified.exit_code, 1);
        QCOMPARE(verified.err, checked.err);
        QCOMPARE(verified.out, QByteArray());

        const Result installed = run_tool({sandbox.base()});
        QCOMPARE(installed.exit_code, 1);
        QCOMPARE(installed.err, checked.err + "Nothing was installed.\n");
        QCOMPARE(sandbox.installed(), before);
    }

    // --verify on an installed folder changed as the row says: each path that isn't as the
    // install leaves it, on a line a script reads (quoted as --list quotes names), then a
    // summary; exit status 0 only where nothing differs. KR_B.zip writes b.txt last.
    void verify_reports_what_differs_data()
    {
        QTest::addColumn<QString>("change");    // see change_folder()
        QTest::addColumn<QStringList>("found");  // standard output but the summary
        QTest::addColumn<QString>("summary");    // how the summary ends

        QTest::newRow("freshly installed") << "" << QStringList{} << "all as installing leaves them";
        QTest::newRow("file missing") << "remove maps/north.txt" << QStringList{"missing: maps/north.txt"}
                                      << "1 missing";
        QTest::newRow("a byte changed, same size") << "write maps/north.txt=nurth"
                                                   << QStringList{"different: maps/north.txt"} << "1 different";
        // Past the first of the pieces a large entry is decoded in.
        QTest::newRow("a byte changed deep in a large file") << "poke big.bin@2500000"
                                                             << QStringList{"different: big.bin"} << "1 different";
        QTest::newRow("other size") << "write maps/north.txt=north!" << QStringList{"different: maps/north.txt"}
                                    << "1 different";
        QTest::newRow("the earlier archive's content") << "write b.txt=older"
                                                       << QStringList{"different: b.txt"} << "1 different";
        QTest::newRow("folder where a file should be") << "folder b.txt" << QStringList{"not a file: b.txt"}
                                                       << "1 not a file";
        // Never opened: a FIFO would wait for a writer.
        QTest::newRow("FIFO where a file should be") << "fifo b.txt" << QStringList{"not a file: b.txt"}
                                                     << "1 not a file";
        // Installing replaces a link; it never writes through one.
        QTest::newRow("link to the same content") << "link b.txt=newer" << QStringList{"not a file: b.txt"}
                                                  << "1 not a file";
        QTest::newRow("folder entry's folder missing") << "remove empty" << QStringList{"missing: empty/"}
                                                       << "1 missing";
        QTest::newRow("file where a folder should be") << "file empty=x" << QStringList{"not a folder: empty/"}
                                                       << "1 not a folder";
        QTest::newRow("folder with its files missing")
            << "remove maps" << QStringList{"missing: maps/", "missing: maps/north.txt"} << "2 missing";
        QTest::newRow("name a shell would split") << "remove a b.txt" << QStringList{"missing: 'a b.txt'"}
                                                  << "1 missing";
    }
    void verify_reports_what_differs()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, found);
        QFETCH(QString, summary);
        InstallSandbox sandbox;
        sandbox.put_archives({{"KR_A.zip",
                               {stored("maps/"), stored("maps/north.txt", "north"), stored("empty/"),
                                stored("b.txt", "older"), stored("a b.txt", "x"),
                                deflated_zeros_entry("big.bin", 3'000'000)}},
                              {"KR_B.zip", {stored("b.txt", "newer")}}});
        QCOMPARE(run_tool({sandbox.base()}).exit_code, 0);
        change_folder(sandbox, change);

        const Result result = run_tool({"--verify", sandbox.base()});
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.exit_code, found.isEmpty() ? 0 : 1);
        QStringList printed = lines(result.out);
        QVERIFY(!printed.isEmpty());
        const QString last = printed.takeLast();
        QCOMPARE(printed, found);
        QCOMPARE(last, "Verified 4 files and 2 folders of 2 archives in " + sandbox.base() + ": " + summary);

        const Result quiet = run_tool({"--verify", "-q", sandbox.base()});
        QCOMPARE(quiet.exit_code, result.exit_code);
        QCOMPARE(lines(quiet.out), found);
    }

    // Where two archives write one path, the later one's content is what the folder must hold.
    void verify_takes_the_last_archive_writing_a_path()
    {
        InstallSandbox sandbox;
        sandbox.put_archives({{"KR_A.zip", {stored("same.txt", "first")}}, {"KR_B.zip", {stored("same.txt", "later")}}});
        write_file(sandbox.path("same.txt"), "later");
        const Result later = run_tool({"--verify", sandbox.base()});
        QCOMPARE(later.exit_code, 0);
        QCOMPARE(later.out, "Verified 1 file of 2 archives in " + sandbox.base().toUtf8()
                                + ": all as installing leaves them\n");

        write_file(sandbox.path("same.txt"), "first");
        const Result first = run_tool({"--verify", sandbox.base()});
        QCOMPARE(first.exit_code, 1);
        QCOMPARE(lines(first.out).value(0), QStringLiteral("different: same.txt"));

        // Named alone, the first archive is all there is to compare with.
        const Result alone = run_tool({"--verify", sandbox.base(), "KR_A.zip"});
        QCOMPARE(alone.exit_code, 0);
    }

    // An entry whose data fails its check fails the comparison as it fails an install, with
    // the install's words, even where the file compares different before the check is reached.
    void verify_fails_where_an_entry_is_damaged()
    {
        InstallSandbox sandbox;
        // Of many pieces, the damage in the first: the check comes after the last.
        const QByteArray content = QByteArray("content ").repeated(200'000);
        sandbox.put_archives({{"KR_A.zip", {stored("a.txt", content)}}});
        QCOMPARE(run_tool({sandbox.base()}).exit_code, 0);
        RawEntry damaged = stored("a.txt", QByteArray(content).replace(4, 1, "m"));
        damaged.compute_crc_and_size = false;
        damaged.crc = crc32_of(content);
        damaged.size = static_cast<std::uint32_t>(content.size());
        write_file(sandbox.path("KR_A.zip"), raw_zip({damaged}));

        const Result result = run_tool({"--verify", sandbox.base()});
        QCOMPARE(result.exit_code, 1);
        QCOMPARE(result.err, QByteArray("tolvarn-osv-install: KR_A.zip: a.txt: CRC error\n"));
        QCOMPARE(result.out, QByteArray());
        // An install says it the same way, then where the library stands.
        QCOMPARE(run_tool({sandbox.base()}).err,
                 result.err + "KR_A.zip: stopped after 0 of 1 file\n"
                              "Download KR_A.zip again, then install again; the files already installed stay.\n");
    }

    // Paths deeper than the system takes whole (PATH_MAX, 4096 bytes; here 21 names of 250
    // bytes) are compared as the install writes them, one folder at a time.
    void verify_reaches_paths_longer_than_the_system_takes()
    {
        InstallSandbox sandbox;
        QByteArray deep;
        for (char letter = 'a'; letter < 'a' + 21; ++letter)
            deep += QByteArray(250, letter) + '/';
        sandbox.put_archives({{"KR_A.zip", {stored(deep + "f.txt", "deep")}}});
        QCOMPARE(run_tool({sandbox.base()}).exit_code, 0);
        const auto remove_tree = qScopeGuard([&] { QProcess::execute("rm", {"-rf", sandbox.base()}); });
        QCOMPARE(run_tool({"--verify", sandbox.base()}).exit_code, 0);

        // The same size, another byte: written one folder at a time, as no call takes the path.
        int at = ::open(QFile::encodeName(sandbox.base()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (const QByteArray& name : deep.chopped(1).split('/')) {
            const int next = ::openat(at, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(at);
            at = next;
        }
        const int file = ::openat(at, "f.txt", O_WRONLY | O_CLOEXEC);
        ::close(at);
        QVERIFY2(file >= 0, std::strerror(errno));
        QCOMPARE(::pwrite(file, "D", 1, 0), ssize_t{1});
        ::close(file);

        const Result changed = run_tool({"--verify", "-q", sandbox.base()});
        QCOMPARE(changed.exit_code, 1);
        QCOMPARE(changed.out, "different: " + deep + "f.txt\n");
    }

    // --verify and --check only read: no file or folder made, changed, or made and removed
    // (no lock file, no temporary), no time changed, also where files differ.
    void verify_and_check_write_nothing()
    {
        InstallSandbox sandbox;
        sandbox.put_archives({{"KR_A.zip", {stored("maps/"), stored("maps/north.txt", "north"), stored("b.txt", "bb")}},
                              {"KR_B.zip", {deflated_zeros_entry("big.bin", 3'000'000)}}});
        QCOMPARE(run_tool({sandbox.base()}).exit_code, 0);
        write_file(sandbox.path("b.txt"), "cc");
        const QMap<QString, QString> before = listing_with_times(sandbox.scratch());
        QTest::qWait(20);  // so that a write would show in the times, however coarse

        QCOMPARE(run_tool({"--verify", sandbox.base()}).exit_code, 1);
        QCOMPARE(run_tool({"--check", sandbox.base()}).exit_code, 0);
        QCOMPARE(listing_with_times(sandbox.scratch()), before);
    }

    void installs_real_tools_archives_data()
    {
        QTest::addColumn<int>("row");
        for (int row = 0; row < real_archivers().size(); ++row)
            QTest::newRow(qPrintable(real_archivers()[row].tool + ", " + real_archivers()[row].method)) << row;
    }
    void installs_real_tools_archives()
    {
        QFETCH(int, row);
        QTemporaryDir source;
        const QMap<QString, QByteArray> tree = varied_tree();
        write_tree(source.path(), tree);
        InstallSandbox sandbox;
        QCOMPARE(real_archivers()[row].make(source.path(), sandbox.path("KR_Made.zip")), QString());

        const Result result = run_tool({sandbox.base()});
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(sandbox.installed(), with_folders(tree));
        QVERIFY2(result.out.startsWith("Installed 1 archive ("), result.out.constData());
    }

    void quiet_prints_only_failures()
    {
        InstallSandbox sandbox;
        sandbox.put_archives({{"KR_A.zip", {stored("a.txt", "a")}}});
        const Result ok = run_tool({"--quiet", sandbox.base()});
        QCOMPARE(ok.exit_code, 0);
        QCOMPARE(ok.out + ok.err, QByteArray());

        write_file(sandbox.path("KR_B.zip"), "not an archive");
        const Result failed = run_tool({"-q", sandbox.base()});
        QCOMPARE(failed.exit_code, 1);
        QCOMPARE(failed.out, QByteArray());
        QVERIFY(failed.err.contains("KR_B.zip"));
    }

    // A failure part-way: the failure's own text, then what became of each archive, five in a
    // row of one fate told in one line, and what to do about the damaged one.
    void failure_part_way_tells_what_became_of_each_archive()
    {
        InstallSandbox sandbox;
        sandbox.put_archives({{"KR_A1.zip", {stored("a1.txt", "a")}},
                              {"KR_A2.zip", {stored("a2.txt", "a")}},
                              {"KR_A3.zip", {stored("a3.txt", "a")}}});
        const RawEntry damaged{"maps/bad.txt", "damaged", 0, 0, 1234, 7, false};
        write_file(sandbox.path("KR_Maps.zip"), raw_zip({stored("maps/good.txt", "fine"), damaged,
                                                         stored("maps/later.txt", "later")}));
        sandbox.put_archives({{"KR_Textures.zip", {stored("t.txt", "t")}}});

        const Result failed = run_tool({sandbox.base()});
        QCOMPARE(failed.exit_code, 1);
        QCOMPARE(failed.out, QByteArray());
        QCOMPARE(QString::fromUtf8(failed.err),
                 QString("tolvarn-osv-install: KR_Maps.zip: maps/bad.txt: CRC error\n"
                         "KR_A1.zip to KR_A3.zip, 3 archives: installed whole (3 files)\n"
                         "KR_Maps.zip: stopped after 1 of 3 files\n"
                         "KR_Textures.zip: not started\n"
                         "Download KR_Maps.zip again, then install again; the files already installed stay.\n"));
        QCOMPARE(read_file(sandbox.path("maps/good.txt")), QByteArray("fine"));
        QVERIFY(!QFile::exists(sandbox.path("t.txt")));
    }

    // On a terminal: a line redrawn in place, with files, bytes and the archive, taken off
    // before the result. Piped: nothing but the result.
    void progress_line_on_a_terminal_only()
    {
        InstallSandbox sandbox;
        put_long_archive(sandbox, "KR_Long.zip", 1'500'000'000);
        sandbox.put_archives({{"KR_Small.zip", {stored("small.txt", "s")}}});

        const Result terminal = run_on_terminal({sandbox.base()});
        QCOMPARE(terminal.exit_code, 0);
        const QByteArray& screen = terminal.out;
        QVERIFY2(screen.contains("\r0/2 files"), screen.left(300).constData());
        QVERIFY2(screen.contains("KR_Long.zip\x1b[K"), screen.left(300).constData());
        QVERIFY2(screen.contains("of 1.4 GiB"), screen.left(300).constData());
        QVERIFY2(screen.contains("KR_Small.zip\x1b[K"), screen.right(300).constData());
        // The line is erased before the result, which stands alone on its line.
        const qsizetype result_at = screen.indexOf("Installed 2 archives (2 files, 1.4 GiB) into ");
        QVERIFY(result_at > 0);
        QVERIFY(screen.mid(0, result_at).endsWith("\r\x1b[K"));
        // At most ten redraws a second, however many pieces the entry has.
        QVERIFY2(screen.count('\r') < 200, QByteArray::number(screen.count('\r')).constData());

        // A comparison shows the same line, and takes it off before its result.
        const Result verified = run_on_terminal({"--verify", sandbox.base()});
        QCOMPARE(verified.exit_code, 0);
        QVERIFY2(verified.out.contains("KR_Long.zip\x1b[K"), verified.out.left(300).constData());
        QVERIFY2(verified.out.endsWith("\r\x1b[KVerified 2 files of 2 archives in " + sandbox.base().toUtf8()
                                       + ": all as installing leaves them\r\n"),
                 verified.out.right(300).constData());

        QFile::remove(sandbox.path("video/intro.bin"));
        const Result piped = run_tool({sandbox.base()});
        QCOMPARE(piped.exit_code, 0);
        QCOMPARE(piped.err, QByteArray());
        QCOMPARE(lines(piped.out).size(), 1);
        QVERIFY2(!piped.out.contains('\r') && !piped.out.contains('\x1b'), piped.out.constData());
        const Result verified_piped = run_tool({"--verify", sandbox.base()});
        QCOMPARE(verified_piped.exit_code, 0);
        QCOMPARE(verified_piped.err, QByteArray());
    }

    // A stop during a long entry: the exit status a shell expects, the file being written
    // discarded, nothing half-written under a final name and no temporary left.
    void signal_stops_a_long_entry_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exit_code");
        QTest::newRow("SIGINT") << SIGINT << 130;
        QTest::newRow("SIGTERM") << SIGTERM << 143;
        QTest::newRow("SIGHUP (the SSH session closed)") << SIGHUP << 129;
    }
    void signal_stops_a_long_entry()
    {
        QFETCH(int, signal);
        QFETCH(int, exit_code);
        InstallSandbox sandbox;
        put_long_archive(sandbox, "KR_Long.zip", 4'000'000'000);
        write_file(sandbox.path("settings.txt"), "mine");

        QProcess process;
        process.start(program, {sandbox.base()});
        QVERIFY(process.waitForStarted());
        // Stopped once the entry is being written: its folder exists by then.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(sandbox.path("video")).isDir(), 20'000);
        QTest::qWait(200);
        ::kill(static_cast<pid_t>(process.processId()), signal);
        QVERIFY(process.waitForFinished(20'000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exit_code);
        const QByteArray error = process.readAllStandardError();
        QCOMPARE(QString::fromUtf8(error),
                 QString("tolvarn-osv-install: stopped; the file being written was discarded\n"
                         "KR_Long.zip: stopped after 0 of 1 file\n"
                         "Install again to finish; the files already installed stay.\n"));

        Tree left = sandbox.installed();
        QCOMPARE(left, (Tree{{"settings.txt", "mine"}, {"video/", {}}}));
    }

    // A comparison stopped in the middle of a long entry: the exit status a shell expects.
    void signal_stops_a_verify_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exit_code");
        QTest::newRow("SIGINT") << SIGINT << 130;
        QTest::newRow("SIGHUP") << SIGHUP << 129;
    }
    void signal_stops_a_verify()
    {
        QFETCH(int, signal);
        QFETCH(int, exit_code);
        InstallSandbox sandbox;
        put_long_archive(sandbox, "KR_Long.zip", 4'000'000'000);
        // Zeros as the entry holds them, taking no room: all of it to decode and compare.
        QVERIFY(QDir().mkdir(sandbox.path("video")));
        QFile file(sandbox.path("video/intro.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(4'000'000'000));
        file.close();

        QProcess process;
        process.start(program, {"--verify", sandbox.base()});
        QVERIFY(process.waitForStarted());
        QTest::qWait(300);
        ::kill(static_cast<pid_t>(process.processId()), signal);
        QVERIFY(process.waitForFinished(20'000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exit_code);
        QCOMPARE(process.readAllStandardError(), QByteArray("tolvarn-osv-install: stopped\n"));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestCommandLineTool)
#include "test_command_line_tool.moc"
