#pragma once

#include "cli/command_line.h"

// Exit statuses besides 0 and 128 plus a signal's number.
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// Carries out the command line: lists, checks or installs, printing the result on standard
// output and failures on standard error. Returns the exit status.
int run_command_line(const CommandLine& command_line);
