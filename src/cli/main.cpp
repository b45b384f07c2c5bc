// tolvarn-osv-install: the library's archives installed from a command line, by the same
// engine and with the same refusals as the window, for machines without a display.
#include "app/time_zone.h"
#include "cli/cli_run.h"
#include "cli/command_line.h"
#include "cli/standard_output.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    prepare_standard_streams();
    zipmerge::settle_time_zone();
    const std::vector<std::string> arguments(argv, argv + argc);
    // Qt reads its own options from the arguments it is given: it gets the program's name only.
    int qt_argc = 1;
    QCoreApplication application(qt_argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvarn-osv-install"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZIPMERGE_VERSION));

    const ParsedCommandLine parsed = parse_command_line(arguments);
    if (!parsed.information.isEmpty()) {
        print_out("%s", parsed.information.toLocal8Bit().constData());
        return close_standard_output(0);
    }
    if (!parsed.command_line) {
        std::fprintf(stderr, "tolvarn-osv-install: %s\nTry 'tolvarn-osv-install --help' for more.\n",
                     parsed.usage_error.toLocal8Bit().constData());
        return close_standard_output(exit_usage);
    }
    return close_standard_output(run_command_line(*parsed.command_line));
}
