// The mod runtime driver: runs the mod system's C entry points, the package installation
// and the provider's callbacks from verbs, one verb a line, and prints what each returns in
// a form a script can read back.
//
// Output of one verb:
//   > verb args...          the verb as read
//   key: value              one line per result; value is JSON (a number, a string or null,
//                           or an object for records)
//   stderr: "text"          each line the call wrote to standard error, in order
//
// A verb table is a list of DriverVerb rows ending in a row with a null name; runtime_driver.cpp
// lists every table it searches, so a new group of verbs is one more table there.
#pragma once
#include <string>

struct DriverVerb {
  const char *name;
  int min_args, max_args;
  const char *usage; // argument names, for "help"
  // Runs the verb with its arguments (an argument written @null arrives as a null pointer)
  // and prints its results; false ends the run with status 1 (a verb that cannot run).
  bool (*run)(const char *const *args, int count);
};

extern const DriverVerb k_runtime_verbs[];  // runtime_verbs.cpp
extern const DriverVerb k_provider_verbs[]; // provider_verbs.cpp

// "key: value" lines.
void driver_put_text(const char *key, const char *text); // a JSON string, or null
void driver_put_int(const char *key, long long value);
// The registry's last error as "last_error: ...".
void driver_put_last_error(void);

// Writes `text` as a JSON string (control bytes and non-ASCII bytes as \u00XX escapes).
std::string driver_json_text(const std::string &text);

// Parses a number written in decimal or with 0x / $ for hex; false when it is not one.
bool driver_parse_number(const char *text, long long &out);
