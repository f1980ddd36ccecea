// The executable itself, as a user starts it: a copy of `morvek` and the demo cartridge
// (demo.sfc) in the test's fresh folder (it writes its settings beside itself), run with
// SDL's dummy drivers and without an inherited MORVEK_RUN_FRAMES.
#pragma once
#include <string>

#include "host_test_dir.h"

struct ExeRun {
  int status; /* the exit status, -1 when it did not exit */
  double seconds;
  std::string out, err;
};

class ExecutableTest : public HostDirTest {
protected:
  void SetUp() override;
  // env: extra NAME=value words before the command; args: the command line after
  // ./morvek. Standard output and error are kept in out.txt and err.txt.
  ExeRun run(const std::string &env, const std::string &args);
  static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
};
