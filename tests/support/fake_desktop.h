// A desktop for tests of the dialogs: PATH becomes a folder of fake programs (shell
// scripts the test writes), DISPLAY names a display that does not exist, and
// SDL_VIDEODRIVER is unset. leave() puts the environment back.
#pragma once
#include <string>
#include <utility>
#include <vector>

class FakeDesktop {
public:
  // bin is created when missing.
  void enter(const std::string &bin);
  void leave();
  // Writes bin/name, a /bin/sh script with the given body, executable.
  void program(const char *name, const std::string &body) const;

private:
  void save(const char *name);
  std::string bin_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};
