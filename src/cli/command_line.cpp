/*
 * Turns the program's arguments into a CommandLine, a usage error, or the text for help or
 * version. getopt_long reads the options from a copy; FOLDER and the archive names are then taken
 * from where it stopped, and each name goes through resolve_named_archive. A refused option is
 * worded by option_error. getopt_long keeps its position in globals, so two calls must not run at
 * the same time.
 */
#include "cli/command_line.h"

#include "cli/named_archive.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* description =
    "Installs the Tolvarn library's archives (KR_*.zip) that lie in FOLDER into FOLDER, merging their\n"
    "contents into one folder tree, as the Tolvarn OSV Installer window does. With no ARCHIVE named,\n"
    "every library archive of FOLDER is installed. Archives install in name order: where two hold\n"
    "the same file, the one later in name order wins.\n";

constexpr const char* options_and_arguments =
    "\n"
    "Options:\n"
    "  -h, --help     Displays help on commandline options.\n"
    "  -V, --version  Displays version information.\n"
    "  -v, --verbose  Print each file as it is written, by its path inside FOLDER,\n"
    "                 one per line (instead of the progress line).\n"
    "  -l, --list     Print the library archives that would be installed, one per\n"
    "                 line, quoted as a shell reads them where needed.\n"
    "  -c, --check    Check everything up to the first write (every archive, every\n"
    "                 refusal, the free space) and print what the installation would\n"
    "                 write; write nothing.\n"
    "      --verify   Compare FOLDER with what installing the archives would leave\n"
    "                 there, writing nothing; print each file that is missing or\n"
    "                 different, then a summary. Exit status 0 where it all holds\n"
    "                 that content, 1 otherwise.\n"
    "  -q, --quiet    Print nothing but failures.\n"
    "\n"
    "Arguments:\n"
    "  FOLDER         The folder that holds the archives and receives their\n"
    "                 contents.\n"
    "  ARCHIVE        Archives in FOLDER, by file name or by a path to a file directly\n"
    "                 in FOLDER (default: every one).\n";

// No letter is followed by a colon, so no option takes a value; option_error relies on that.
constexpr const char* short_options = "hVvlcq";
// A long option without a short form: a value no character has.
constexpr int verify_option = 256;

// With a null flag pointer getopt_long returns the last field, so a long form reaches the same
// case as its short one. The null entry ends the table, both for getopt_long and for the loop in
// option_error.
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},  {"version", no_argument, nullptr, 'V'},
    {"verbose", no_argument, nullptr, 'v'}, {"list", no_argument, nullptr, 'l'},
    {"check", no_argument, nullptr, 'c'}, {"quiet", no_argument, nullptr, 'q'},
    {"verify", no_argument, nullptr, verify_option},
    {nullptr, 0, nullptr, 0},
};

// Why getopt_long refused the option it just read, `argument` being the argument it was in.
std::string option_error(int option_character, std::string_view argument)
{
    // A known option is never refused: its long form was given a value.
    if (option_character == verify_option
        || (option_character > 0 && std::strchr(short_options, option_character) != nullptr))
        return "Unexpected value after '" + std::string(argument.substr(0, argument.find('='))) + "'.";
    // A value other than 0 is the letter of a short option. For a long name that fits no option,
    // or several, getopt_long leaves 0.
    if (option_character != 0)
        return "Unknown option '" + std::string(1, static_cast<char>(option_character)) + "'.";
    std::string_view name = argument.substr(2);
    // Cuts off a value, so "--colour=1" is looked up and reported as "colour".
    name = name.substr(0, name.find('='));
    std::string matches;
    for (const option* known = long_options; known->name != nullptr; ++known)
        if (std::string_view(known->name).starts_with(name))
            matches += std::string(matches.empty() ? "" : ", ") + "--" + known->name;
    // A comma appears only from the second match on: "--ver" collects "--version, --verbose,
    // --verify" and is ambiguous. An empty name, as in "--=x", is the beginning of every option
    // and is reported as unknown instead.
    if (!name.empty() && matches.find(',') != std::string::npos)
        return "Ambiguous option '" + std::string(name) + "' (" + matches + ").";
    return "Unknown option '" + std::string(name) + "'.";
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments)
{
    // getopt_long reorders what it is given: a copy, so `arguments` stays as main() has it.
    std::vector<std::string> copies = arguments;
    // The pointers lead into the strings of `copies`, which must therefore not change in size
    // while argv is in use.
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    // Ends the array as main()'s own argv ends; argc doesn't count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    ParsedCommandLine parsed;
    bool help = false;
    bool version = false;
    bool list = false;
    bool check = false;
    bool verify = false;
    CommandLine command_line;
    ::opterr = 0;  // the refusals are worded here
    ::optind = 0;  // glibc: start afresh
    for (int option_character; (option_character = ::getopt_long(argc, argv.data(), short_options, long_options, nullptr)) != -1;) {
        switch (option_character) {
        case 'h': help = true; break;
        case 'V': version = true; break;
        case 'v': command_line.verbose = true; break;
        case 'l': list = true; break;
        case 'c': check = true; break;
        case 'q': command_line.quiet = true; break;
        case verify_option: verify = true; break;
        default:
            // optind is already past a refused long option, so the argument before it is the one
            // to name.
            parsed.usage_error = option_error(::optopt, argv[::optind - 1]);
            return parsed;
        }
    }
    // Printed by the caller, which notices a failed write to standard output.
    if (help) {
        // Reached once all options are read, so an unknown option is refused even beside --help.
        // Coming before the checks below, help needs no FOLDER, and it wins over --version.
        parsed.information = "Usage: " + (arguments.empty() ? std::string("tolvarn-osv-install") : arguments[0])
                             + " [options] FOLDER [ARCHIVE...]\n" + description + options_and_arguments;
        return parsed;
    }
    if (version) {
        parsed.information = "tolvarn-osv-install " ZIPMERGE_VERSION "\n";
        return parsed;
    }

    // getopt_long has moved the options to the front, so optind is at the first argument that
    // isn't one: FOLDER, with the archives after it.
    if (::optind >= argc) {
        parsed.usage_error = "no FOLDER given";
        return parsed;
    }
    // A flag counts once however often its option was given: "-l -l" adds up to 1 and passes, "-l
    // -c" to 2 and is refused.
    if (int{list} + int{check} + int{verify} > 1) {
        parsed.usage_error = "--list, --check and --verify exclude each other";
        return parsed;
    }
    if (command_line.verbose && command_line.quiet) {
        parsed.usage_error = "--verbose and --quiet exclude each other";
        return parsed;
    }
    command_line.action = list     ? CommandLine::Action::list
                          : check  ? CommandLine::Action::check
                          : verify ? CommandLine::Action::verify
                                   : CommandLine::Action::install;
    command_line.folder = argv[::optind];
    for (int i = ::optind + 1; i < argc; ++i) {
        NamedArchive named = resolve_named_archive(command_line.folder, argv[i]);
        // The first bad name ends the parsing with command_line still unset, which is how main()
        // knows of the error.
        if (!named.error.empty()) {
            parsed.usage_error = std::move(named.error);
            return parsed;
        }
        command_line.archives.push_back(std::move(named.file_name));
    }
    // The window installs a selection in name order, whatever order it was clicked in.
    std::sort(command_line.archives.begin(), command_line.archives.end());
    // unique drops only equal neighbours, so it needs the sort: B, A, B becomes A, B, B and then
    // A, B. An archive given both by name and by path is also kept once, as both resolve to its
    // file name.
    command_line.archives.erase(std::unique(command_line.archives.begin(), command_line.archives.end()),
                                command_line.archives.end());
    parsed.command_line = std::move(command_line);
    return parsed;
}
