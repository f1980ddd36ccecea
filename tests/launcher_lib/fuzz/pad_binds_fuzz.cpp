// libFuzzer target over the gamepad mapping store's parser: any input.ini loads without a
// crash or an overread under both action tables, and the store saved from it loads back
// equal (its names with line breaks blanked and trailing blanks cut, as the file keeps
// them), from a file that loading leaves as it is.
#include <cctype>
#include <cstring>

#include "fuzz_scratch.h"
#include "launcher_lib/bindings/pad_binds.h"
#include "launcher_lib/bindings/pad_binds_internal.h"

static const FuzzScratch s_scratch("pad_binds_fuzz");

static std::string cleaned(const char *s) {
  std::string t = s;
  for (char &c : t)
    if (c == '\r' || c == '\n') c = ' ';
  return t;
}

static std::string cleaned_name(const char *s) {
  std::string t = cleaned(s);
  while (!t.empty() && isspace((unsigned char)t.back())) t.pop_back();
  return t;
}

// A GUID that reads back the same both as a [gamepads] key and in a section header.
static bool is_plain_guid(const char *g) {
  for (; *g; g++)
    if ((unsigned char)*g <= ' ' || strchr("[]=#;", *g)) return false;
  return true;
}

static i32 clamp_percent(i32 v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

static void expect_equal(const TolvPadStore &a, const TolvPadStore &b) {
  const TolvPadSpec *spec = a.spec;
  for (i32 i = 0; i < spec->count; i++)
    if (cleaned(a.base[i]) != b.base[i]) abort();
  int used_a = 0, used_b = 0;
  for (const TolvPadProfile &p : b.profiles) used_b += p.used != 0;
  for (const TolvPadProfile &p : a.profiles) {
    if (!p.used) continue;
    used_a++;
    const TolvPadProfile *q = nullptr;
    for (const TolvPadProfile &c : b.profiles)
      if (c.used && strcmp(c.guid, p.guid) == 0) q = &c;
    if (!q || cleaned_name(p.name) != q->name || (p.name_custom != 0) != (q->name_custom != 0) ||
        clamp_percent(p.deadzone) != q->deadzone)
      abort();
    for (i32 i = 0; i < spec->count; i++)
      if (cleaned(p.mapping[i]) != q->mapping[i]) abort();
  }
  if (used_a != used_b) abort();
}

static void check(const TolvPadSpec *spec, const uint8_t *data, size_t size) {
  const std::string in = s_scratch.path("input.ini"), out = s_scratch.path("saved.ini");
  fuzz_write(in, data, size);
  tolv_pad_binds_reset_stores();
  TolvPadStore *s = tolv_pad_binds_load(spec, in.c_str());
  if (!s || !s->loaded) abort();
  static TolvPadStore first;
  first = *s;
  bool plain = true;
  for (const TolvPadProfile &p : first.profiles)
    if (p.used && !is_plain_guid(p.guid)) plain = false;

  // The operations over what was read.
  char guid[64], label[64];
  for (i32 n = 0; tolv_pad_binds_at(spec, in.c_str(), n, guid, sizeof guid, label, sizeof label); n++)
    for (i32 a = -1; a <= spec->count; a++) tolv_pad_binds_label(spec, in.c_str(), guid, a, label, sizeof label);

  remove(out.c_str());
  if (!tolv_pad_binds_save(&first, out.c_str())) abort();
  const std::string saved = fuzz_read(out);
  tolv_pad_binds_reset_stores();
  TolvPadStore *again = tolv_pad_binds_load(spec, out.c_str());
  if (!again) abort();
  if (plain) {
    expect_equal(first, *again);
    if (fuzz_read(out) != saved) abort(); /* nothing to repair or to add */
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzScratch::skip_commit();
  check(&g_tolv_psx_pad_spec, data, size);
  check(&g_tolv_n64_pad_spec, data, size);
  return 0;
}
