// The exception containment every C entry point and provider callback runs its work in,
// and the provider table the runtime hands out.
#pragma once
#include "launcher_lib/mod_provider.h"
#include "mods/mod_runtime.h"

#include <exception>

extern const TolvModProvider k_mod_provider; /* owner mods/mod_provider.cpp */

// Runs `work` and turns an escaping exception into one report under `name` (the callee's
// own name); answers whether the work ran to its end.
template <typename F> bool mod_contained(const char *name, F &&work) {
  try {
    work();
    return true;
  } catch (const std::exception &e) {
    mod_report_error(name, e.what());
  } catch (...) {
    mod_report_error(name, "unknown exception");
  }
  return false;
}
