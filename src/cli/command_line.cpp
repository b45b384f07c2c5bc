#include "cli/command_line.h"

#include "app/listing/library_archives.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>

namespace {

QString named_archive_error(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return QStringLiteral("an archive is named by its file name inside FOLDER, without a folder: %1")
            .arg(QFile::decodeName(QByteArray::fromStdString(name)));
    if (!zipmerge::is_library_archive_name(name))
        return QStringLiteral("not a library archive's name (KR_*.zip): %1")
            .arg(QFile::decodeName(QByteArray::fromStdString(name)));
    return {};
}

// The arguments that are not options, as given: no option takes a value, so each argument
// that doesn't start with '-' is one, and every argument after "--".
std::vector<std::string> positional_bytes(const std::vector<std::string>& arguments)
{
    std::vector<std::string> positional;
    bool options_ended = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!options_ended && argument == "--")
            options_ended = true;
        else if (options_ended || argument == "-" || !argument.starts_with('-'))
            positional.push_back(argument);
    }
    return positional;
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Installs the Tolvarn library's archives (KR_*.zip) that lie in FOLDER into FOLDER, merging their\n"
        "contents into one folder tree, as the Tolvarn OSV Installer window does. With no ARCHIVE named,\n"
        "every library archive of FOLDER is installed. Archives install in name order: where two hold\n"
        "the same file, the one later in name order wins."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption list({QStringLiteral("l"), QStringLiteral("list")},
                                  QStringLiteral("Print the library archives that would be installed, one per line."));
    const QCommandLineOption check(
        {QStringLiteral("c"), QStringLiteral("check")},
        QStringLiteral("Check everything up to the first write (every archive, every refusal, the free "
                       "space) and print what the installation would write; write nothing."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Print nothing but failures."));
    parser.addOptions({list, check, quiet});
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("The folder that holds the archives and receives their contents."));
    parser.addPositionalArgument(QStringLiteral("ARCHIVE"),
                                 QStringLiteral("File names of archives inside FOLDER (default: every one)."),
                                 QStringLiteral("[ARCHIVE...]"));

    QStringList texts;
    for (const std::string& argument : arguments)
        texts.append(QString::fromLocal8Bit(argument));
    ParsedCommandLine parsed;
    if (!parser.parse(texts)) {
        parsed.usage_error = parser.errorText();
        return parsed;
    }
    // Printed by the caller rather than by Qt, which would exit at once, before a failed write
    // to standard output could be noticed.
    if (parser.isSet(QStringLiteral("help"))) {
        parsed.information = parser.helpText();
        return parsed;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parsed.information = QCoreApplication::applicationName() + QLatin1Char(' ')
                             + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return parsed;
    }

    const std::vector<std::string> positional = positional_bytes(arguments);
    if (positional.empty()) {
        parsed.usage_error = QStringLiteral("no FOLDER given");
        return parsed;
    }
    if (parser.isSet(list) && parser.isSet(check)) {
        parsed.usage_error = QStringLiteral("--list and --check exclude each other");
        return parsed;
    }

    CommandLine command_line;
    command_line.action = parser.isSet(list)    ? CommandLine::Action::list
                          : parser.isSet(check) ? CommandLine::Action::check
                                                : CommandLine::Action::install;
    command_line.quiet = parser.isSet(quiet);
    command_line.folder = positional.front();
    for (std::size_t i = 1; i < positional.size(); ++i) {
        std::string name = positional[i];
        if (QString error = named_archive_error(name); !error.isEmpty()) {
            parsed.usage_error = error;
            return parsed;
        }
        command_line.archives.push_back(std::move(name));
    }
    // The window installs a selection in name order, whatever order it was clicked in.
    std::sort(command_line.archives.begin(), command_line.archives.end());
    command_line.archives.erase(std::unique(command_line.archives.begin(), command_line.archives.end()),
                                command_line.archives.end());
    parsed.command_line = std::move(command_line);
    return parsed;
}
