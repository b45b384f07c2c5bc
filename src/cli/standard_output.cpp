#include "cli/standard_output.h"

#include "cli/cli_run.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// errno of the first failed write; stdio forgets it once its buffer is dropped.
int first_write_error = 0;

void remember_failure()
{
    if (first_write_error == 0)
        first_write_error = errno != 0 ? errno : EIO;
}

}  // namespace

void prepare_standard_streams()
{
    std::signal(SIGPIPE, SIG_IGN);
    // In order: open() takes the lowest free number, which is then the closed stream's.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    }
}

void print_out(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    errno = 0;
    if (std::vfprintf(stdout, format, arguments) < 0)
        remember_failure();
    va_end(arguments);
}

int close_standard_output(int status)
{
    const bool pending = __fpending(stdout) != 0;
    const bool failed_before = std::ferror(stdout) != 0;
    errno = 0;
    const bool close_failed = std::fclose(stdout) != 0;
    // A close that fails with EBADF where nothing was written lost nothing (GNU's rule too).
    if (failed_before || (close_failed && (pending || errno != EBADF)))
        remember_failure();
    if (first_write_error == 0)
        return status;
    std::fprintf(stderr, "tolvarn-osv-install: cannot write to standard output: %s\n",
                 std::strerror(first_write_error));
    return status == 0 ? exit_failed : status;
}
