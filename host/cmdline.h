// The command line: options and at most one ROM path parsed into HostOptions, the
// leftover check and the usage text. The host main decides what each option does.
#pragma once
#include "host/paths.h"
#include "platform/types.h"

struct HostOptions {
  // The five paths: null when not given, else the absolute form in the buffer below, or
  // the argument's own text when it is absolute and its folded form does not fit (a
  // relative one whose absolute form does not fit is refused).
  const char *rom;
  const char *config;
  const char *script;
  const char *framedump;
  const char *resume_state;
  i32 paused;
  i32 launcher;
  i32 no_launcher;
  i32 expose_coverage_mod;
  i32 coverage_capture; /* -1 unset, 0 off, 1 on */
  i32 help;
  char rom_buf[HOST_PATH_SIZE];
  char config_buf[HOST_PATH_SIZE];
  char script_buf[HOST_PATH_SIZE];
  char framedump_buf[HOST_PATH_SIZE];
  char resume_state_buf[HOST_PATH_SIZE];
};

// Parses *argv (argv[*argc] must be null) into out, which is zeroed first. 1 when
// parsing succeeded or help was asked for; 0 after an error message on standard error.
// On return *argc/*argv hold the program name and the arguments not consumed, then a
// null. The tier-2 coverage capture is told the command line's choice.
int host_parse_args(int *argc, char ***argv, HostOptions *out);
// 0 when an argument after the program name is left: an option ('-' and at least one
// more character) gives "unknown option: ...", any other word (a second ROM) "unknown
// argument: ..."; the usage and the extra text follow on standard error. A lone "-" and
// an empty argument pass.
int host_check_leftover_options(int argc, char **argv, const char *prog, const char *extra);
// The usage text, then the extra text when not empty, to standard error: after a command
// line that cannot be run.
void host_print_usage(const char *prog, const char *extra);
// The usage text asked for (--help, -h), to standard output, where a pager reads it.
void host_print_help(const char *prog);
