/*
 * Filters the items recorded by the fixture's probe, and parses the probe file that a harness
 * process writes, so that tests can look for items in either. Colours are compared as RRGGBBAA
 * numbers, the form probe_colour produces.
 */
#include "page_probe.h"

#include <imgui.h>

#include <fstream>
#include <sstream>

std::vector<std::string> probe_texts_in(unsigned colour, float max_x) {
  std::vector<std::string> out;
  for (const TolvProbeItem &it : probe_items(TOLV_PROBE_TEXT))
    if (it.colour == colour && it.x < max_x) out.push_back(it.label);
  return out;
}

bool probe_after(const std::string &label, int kind, TolvProbeItem *out) {
  bool seen = false;
  for (const TolvProbeItem &it : probe_items()) {
    if (!seen) {
      // The matching text just opens the search and is not itself a result; the search starts with
      // the item after it.
      seen = it.kind == TOLV_PROBE_TEXT && label == it.label;
      continue;
    }
    if (kind < 0 || it.kind == kind) {
      *out = it;
      return true;
    }
  }
  return false;
}

std::vector<ProbeLine> probe_file_read(const std::string &path) {
  std::vector<ProbeLine> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> c;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, '\t')) c.push_back(f);
    // A line without exactly nine tab-separated fields is skipped, before the conversions below,
    // which throw on text that is no number.
    if (c.size() != 9) continue;
    rows.push_back({c[0], c[1], std::stof(c[2]), std::stof(c[3]), std::stof(c[4]), std::stof(c[5]), std::stoi(c[6]),
                    (unsigned)std::stoul(c[7], nullptr, 16), std::stoi(c[8])});
  }
  return rows;
}

unsigned probe_colour(const TolvColor &c) {
  ImU32 abgr = ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
  // ImGui packs red in the lowest byte: orange (1, 0.5, 0, 1) arrives as 0xFF0080FF and leaves as
  // 0xFF8000FF.
  unsigned r = abgr & 0xFF, g = (abgr >> 8) & 0xFF, b = (abgr >> 16) & 0xFF, a = abgr >> 24;
  return (r << 24) | (g << 16) | (b << 8) | a;
}
