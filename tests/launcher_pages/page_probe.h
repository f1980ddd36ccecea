// Reading a page from the probe: the muted row labels in drawing order, the item that
// follows a label, and the harness's probe file.
#pragma once
#include <string>
#include <vector>

#include "pages_fixture.h"

// The texts drawn in colour (RRGGBBAA), in order, optionally only those left of max_x.
std::vector<std::string> probe_texts_in(unsigned colour, float max_x = 1e9f);
// The first item of a kind after the first text labelled label; kind -1 for any.
bool probe_after(const std::string &label, int kind, TolvProbeItem *out);

// One line of a harness probe file.
struct ProbeLine {
  std::string kind, label;
  float x, y, w, h;
  int enabled;
  unsigned colour;
  int cut; /* 1: the item cannot be seen whole */
};
std::vector<ProbeLine> probe_file_read(const std::string &path);
// A layout colour as the probe writes it.
unsigned probe_colour(const TolvColor &c);
