// libFuzzer target over the INI key setter on random files: no crash or overread; setting
// a key twice changes nothing the second time; setting another value changes only the
// lines that held the key's first value (every line of the key in the section); and where the file holds no byte the readers treat differently (zero bytes,
// carriage returns, headers without "]"), the profile and controls readers read the key
// back. The first three bytes choose the section, the key and the value; the rest is the
// file.
#include <cstring>
#include <vector>

#include "fuzz_scratch.h"
#include "launcher_lib/bindings/ini_set_key.h"
#include "launcher_lib/bindings/snes_controls.h"

static const FuzzScratch s_scratch("ini_set_key_fuzz");

static const char *const k_sections[] = {
    "GamepadMap", "gamepadmap", "Controller.030000005e04", "Controller.ABC", "Controller.a]b", "A", "x\ny", "",
};
static const char *const k_keys[] = {"Controls", "ControlsP2", "Deadzone", "Name", "NameCustom", "k", "Name\r"};
static const char *const k_values[] = {"A, B", "", "15", "Pad one", "x\ny", nullptr};

template <size_t N> static const char *pick(const char *const (&table)[N], uint8_t b) { return table[b % N]; }

static std::vector<std::string> lines_of(const std::string &s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    size_t lf = s.find('\n', at);
    if (lf == std::string::npos) lf = s.size();
    out.push_back(s.substr(at, lf - at));
    at = lf + 1;
  }
  return out;
}

static std::string cleaned(const char *s, bool section) {
  std::string t = s ? s : "";
  for (char &c : t)
    if (c == '\r' || c == '\n' || (section && c == ']')) c = ' ';
  return t;
}

// Whether the readers see the file's sections and keys as the setter does.
static bool readers_agree(const std::string &text) {
  if (text.find('\0') != std::string::npos || text.find('\r') != std::string::npos) return false;
  for (const std::string &l : lines_of(text)) {
    size_t p = l.find_first_not_of(" \t");
    if (p != std::string::npos && l[p] == '[' && l.find(']', p) == std::string::npos) return false;
  }
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzScratch::skip_commit();
  if (size < 3) return 0;
  const char *section = pick(k_sections, data[0]), *key = pick(k_keys, data[1]), *value = pick(k_values, data[2]);
  const std::string path = s_scratch.path("config.ini");
  const std::string file((const char *)data + 3, size - 3);
  fuzz_write(path, file.data(), file.size());

  tolv_ini_set_key(path.c_str(), section, key, value);
  const std::string once = fuzz_read(path);
  tolv_ini_set_key(path.c_str(), section, key, value);
  if (fuzz_read(path) != once) abort();

  const char *other = "fuzz-check-value";
  tolv_ini_set_key(path.c_str(), section, key, other);
  const std::vector<std::string> a = lines_of(once), b = lines_of(fuzz_read(path));
  if (a.size() != b.size()) abort();
  const std::string first_line = cleaned(key, false) + " = " + cleaned(value, false);
  int changed = 0;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i]) {
      changed++;
      if (a[i] != first_line || b[i] != cleaned(key, false) + " = " + other) abort();
    }
  if (changed < 1) abort();

  if (!readers_agree(file)) return 0;
  g_tolv_config_path = path.c_str();
  const std::string sec = cleaned(section, true);
  if (sec.rfind("Controller.", 0) == 0 && !strchr(key, '\r')) {
    char out[128];
    int found = tolv_snes_profile_key_get(sec.c_str() + 11, key, out, sizeof out);
    if (!found || strcmp(out, other) != 0) abort();
  }
  if (strcasecmp(sec.c_str(), "GamepadMap") == 0 && (strcmp(key, "Controls") == 0 || strcmp(key, "ControlsP2") == 0)) {
    tolv_ini_set_key(path.c_str(), section, key, "A, B");
    char controls[TOLV_SNES_CONTROLS][TOLV_SNES_NAME_CAP];
    tolv_snes_controls_read(strcmp(key, "ControlsP2") == 0 ? 1 : 0, controls);
    if (strcmp(controls[0], "A") != 0 || strcmp(controls[1], "B") != 0 || strcmp(controls[2], "DpadLeft") != 0)
      abort();
  }
  g_tolv_config_path = nullptr;
  return 0;
}
