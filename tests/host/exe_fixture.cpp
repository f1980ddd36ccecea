#include "exe_fixture.h"
#include "support/test_command.h"

#include <chrono>
#include <cstdlib>
#include <sys/wait.h>

void ExecutableTest::SetUp() {
  HostDirTest::SetUp();
  const std::string cp = std::string("cp '") + MORVEK_EXE + "' morvek && cp '" + MORVEK_DEMO_ROM + "' demo.sfc";
  ASSERT_EQ(test_system(cp.c_str()), 0);
}

ExeRun ExecutableTest::run(const std::string &env, const std::string &args) {
  // The time limit only stops a run that hangs (status 124 then): it is far above what
  // any run here needs, loaded machine or not.
  const std::string cmd = "env -u MORVEK_RUN_FRAMES SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + env +
                          " timeout -k 10 300 ./morvek " + args + " >out.txt 2>err.txt";
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = test_system(cmd.c_str());
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return ExeRun{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, secs, read("out.txt"), read("err.txt")};
}
