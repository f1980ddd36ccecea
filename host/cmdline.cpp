// The command line. Options match exactly, case included; a path option takes the next
// argument whatever it looks like, so "--rom --paused" runs a ROM named "--paused".
// Paths are made absolute here, before the host changes its working directory.
#include "host/cmdline.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "runtime/tier2.h"

static const char k_usage_lines[] =
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused, without the launcher; the\n"
    "                        Pause key (Shift+P by default) resumes.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --resume-state <path> load this save state before the first frame;\n"
    "                        the file is kept, except saves/resume.sav (the\n"
    "                        in-game launcher's restart), deleted once loaded.\n"
    "  --help, -h            this message.\n";

static const char *prog_name(const char *prog) { return prog && prog[0] ? prog : "<game>"; }

static void print_usage(FILE *to, const char *prog, const char *extra) {
  fprintf(to, "usage: %s [options] [<rom>]\n\n%s", prog_name(prog), k_usage_lines);
  if (extra && extra[0]) fputs(extra, to);
}

void host_print_usage(const char *prog, const char *extra) { print_usage(stderr, prog, extra); }

void host_print_help(const char *prog) {
  print_usage(stdout, prog, nullptr);
  fflush(stdout);
}

int host_check_leftover_options(int argc, char **argv, const char *prog, const char *extra) {
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    // An option not known, or a word beside the one ROM (a second ROM, or the rest of
    // a file name with a space that was not quoted): nothing of the command line is
    // dropped without a word. A lone "-" and an empty argument take nothing.
    if (!a || !a[0] || !strcmp(a, "-")) continue;
    fprintf(stderr, "%s: %s\n\n", a[0] == '-' ? "unknown option" : "unknown argument", a);
    host_print_usage(prog, extra);
    return 0;
  }
  return 1;
}

// Makes *path absolute into buf. An absolute path whose folded form does not fit keeps
// the argument's text: it names its file from any folder, and its user keeps it whole or
// refuses it. A relative one is refused (0, with the too-long line): kept as it is, it
// would name a file of whatever folder the start moves to, another file than the one meant.
static int absolutise(const char *what, const char **path, char *buf) {
  if (!*path) return 1;
  if (host_make_absolute(*path, buf, HOST_PATH_SIZE)) {
    *path = buf;
    return 1;
  }
  if ((*path)[0] == '/') return 1;
  char cwd[4 * HOST_PATH_SIZE];
  if (!platform_current_dir(cwd, sizeof cwd)) {
    fprintf(stderr, "%s: the working folder cannot be read, so %.60s cannot be made absolute\n", what, *path);
    return 0;
  }
  fprintf(stderr, "%s: the path is too long (%zu characters from the working folder; at most %d): %.60s...\n", what,
          strlen(cwd) + 1 + strlen(*path), HOST_PATH_SIZE - 1, *path);
  return 0;
}

int host_parse_args(int *argc, char ***argv, HostOptions *out) {
  memset(out, 0, sizeof *out);
  out->coverage_capture = -1;
  int n = *argc;
  char **av = *argv;
  const char *prog = n >= 1 && av ? av[0] : nullptr;
  const char *positional = nullptr, *rom_flag = nullptr;
  int kept = n >= 1 ? 1 : 0;
  for (int i = 1; i < n; i++) {
    char *a = av[i];
    if (!a) continue;
    const char **path_slot = nullptr;
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) out->help = 1;
    else if (!strcmp(a, "--no-launcher")) out->no_launcher = 1;
    else if (!strcmp(a, "--launcher")) out->launcher = 1;
    else if (!strcmp(a, "--paused")) out->paused = 1;
    else if (!strcmp(a, "--expose-coverage-mod")) out->expose_coverage_mod = 1;
    else if (!strncmp(a, "--coverage-capture=", 19)) {
      const char *v = a + 19;
      if (!strcmp(v, "on")) out->coverage_capture = 1;
      else if (!strcmp(v, "off")) out->coverage_capture = 0;
      else {
        fprintf(stderr, "--coverage-capture requires on or off\n");
        return 0;
      }
    } else if (!strcmp(a, "--rom")) path_slot = &rom_flag;
    else if (!strcmp(a, "--config")) path_slot = &out->config;
    else if (!strcmp(a, "--script")) path_slot = &out->script;
    else if (!strcmp(a, "--framedump")) path_slot = &out->framedump;
    else if (!strcmp(a, "--resume-state")) path_slot = &out->resume_state;
    else if (!positional && a[0] && a[0] != '-') positional = a;
    else av[kept++] = a;
    if (path_slot) {
      if (i + 1 >= n || !av[i + 1]) {
        fprintf(stderr, "%s requires a path\n\n", a);
        host_print_usage(prog, nullptr);
        return 0;
      }
      *path_slot = av[++i];
    }
  }
  if (av) av[kept] = nullptr;
  *argc = kept;

  if (out->help) {
    out->rom = rom_flag ? rom_flag : positional;
    return 1;
  }
  if (out->launcher && out->no_launcher) {
    fprintf(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
    host_print_usage(prog, nullptr);
    return 0;
  }
  out->rom = rom_flag ? rom_flag : positional;
  if (rom_flag && positional && strcmp(rom_flag, positional) != 0)
    fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", rom_flag, positional);
  if (!absolutise("[Launcher] ROM", &out->rom, out->rom_buf) || !absolutise("--config", &out->config, out->config_buf) ||
      !absolutise("--script", &out->script, out->script_buf) ||
      !absolutise("--framedump", &out->framedump, out->framedump_buf) ||
      !absolutise("--resume-state", &out->resume_state, out->resume_state_buf))
    return 0;
  tier2_configure(out->expose_coverage_mod, -1, out->coverage_capture);
  return 1;
}
