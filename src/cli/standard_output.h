#pragma once

// Standard output as GNU tools treat it: a result that could not be written there (a pipe
// closed early, a full disk) is a failure, not a success. The program says why on standard
// error and exits with 1 instead of 0.
//
// SIGPIPE is ignored from the start, so that a write into a closed pipe fails with EPIPE and
// is reported like any other write error, instead of ending the program without a word. Only
// the results go to standard output, once the work is done: a reader that went away never
// cuts an installation short.

// Called first thing in main(): ignores SIGPIPE, and puts /dev/null, opened the wrong way
// round, on a standard stream that was closed at the start (`>&-`), so that no file the
// program opens later takes its number (a result or a message would be written into it)
// and a write there fails with EBADF, as it would on the closed stream.
void prepare_standard_streams();

// printf() to standard output, remembering the first failure and its reason.
[[gnu::format(printf, 1, 2)]] void print_out(const char* format, ...);

// Flushes and closes standard output. Where anything written there failed, says so on
// standard error and returns 1 for a `status` of 0; any other status stays as it is (a usage
// error or a stop by signal says more than the lost output). Otherwise returns `status`.
int close_standard_output(int status);
