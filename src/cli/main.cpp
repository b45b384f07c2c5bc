// tolvarn-osv-install: the library's archives installed from a command line, by the same
// engine and with the same refusals as the window, for machines without a display.
#include "shared/time_zone.h"
#include "cli/cli_run.h"
#include "cli/command_line.h"
#include "cli/standard_output.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    prepare_standard_streams();
    zipmerge::settle_time_zone();
    const ParsedCommandLine parsed = parse_command_line(std::vector<std::string>(argv, argv + argc));
    if (!parsed.information.empty()) {
        print_out("%s", parsed.information.c_str());
        return close_standard_output(0);
    }
    if (!parsed.command_line) {
        std::fprintf(stderr, "tolvarn-osv-install: %s\nTry 'tolvarn-osv-install --help' for more.\n",
                     parsed.usage_error.c_str());
        return close_standard_output(exit_usage);
    }
    return close_standard_output(run_command_line(*parsed.command_line));
}
