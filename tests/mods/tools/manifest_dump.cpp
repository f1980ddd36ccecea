// Prints what the manifest reader stores, one JSON object a line for each manifest path on
// the command line: {"ok":..., "error":..., "package":{...}}. The manifest oracle compares
// it with what a TOML library reads from the same files.
#include "mods/mod_manifest.h"

#include <cstdio>
#include <string>

static void put_text(const std::string &s) {
  putchar('"');
  for (unsigned char c : s) {
    if (c == '"' || c == '\\')
      printf("\\%c", c);
    else if (c < 0x20 || c == 0x7F)
      printf("\\u%04x", c);
    else
      putchar(c);
  }
  putchar('"');
}

// The comma is written before a key, so the first field of each object must pass first = true and
// the others must not, or the line is not valid JSON. Names are printed without escaping and have
// to be plain text.
static void key(const char *name, bool first = false) {
  printf(first ? "\"%s\":" : ",\"%s\":", name);
}

static void text_field(const char *name, const std::string &s, bool first = false) {
  key(name, first);
  put_text(s);
}

// The long long parameter widens each integer type passed in, so the one format fits them all.
static void int_field(const char *name, long long v, bool first = false) {
  key(name, first);
  printf("%lld", v);
}

// There is no first argument here, so a bool cannot open an object.
static void bool_field(const char *name, bool v) {
  key(name);
  printf(v ? "true" : "false");
}

// Writes the brackets and commas, while the callback prints one whole element, including its
// braces if it is an object. An empty list gives [].
template <class T, class F> static void list_field(const char *name, const std::vector<T> &list, F each) {
  key(name);
  putchar('[');
  for (size_t i = 0; i < list.size(); i++) {
    if (i)
      putchar(',');
    each(list[i]);
  }
  putchar(']');
}

// Fields are printed as stored, without checks, so the same function serves accepted and refused
// manifests. A new field needs a line here before the comparison can see it.
static void put_package(const ModPackage &p) {
  printf("{");
  int_field("format_version", p.format_version, true);
  text_field("id", p.id);
  text_field("version", p.version);
  text_field("name", p.name);
  text_field("author", p.author);
  text_field("description", p.description);
  text_field("license", p.license);
  list_field("targets", p.targets, [](const ModTarget &t) {
    putchar('{');
    text_field("game_id", t.game_id, true);
    text_field("rom_sha256", t.rom_sha256);
    putchar('}');
  });
  list_field("features", p.features, [](const ModFeature &f) {
    putchar('{');
    text_field("id", f.id, true);
    text_field("name", f.name);
    text_field("description", f.description);
    text_field("group", f.group);
    bool_field("default_enabled", f.default_enabled);
    bool_field("presentation_only", f.presentation_only);
    list_field("plugins", f.plugins, [](const std::string &s) { put_text(s); });
    putchar('}');
  });
  list_field("options", p.options, [](const ModOption &o) {
    putchar('{');
    text_field("feature", o.feature, true);
    text_field("id", o.id);
    text_field("label", o.label);
    text_field("description", o.description);
    text_field("group", o.group);
    int_field("type", o.type);
    // The default is stored as text for each option type, so an integer default of 5 appears as
    // "5", while min, max and step are numbers.
    text_field("default", o.default_value);
    int_field("min", o.min);
    int_field("max", o.max);
    int_field("step", o.step);
    list_field("choices", o.choices, [](const ModChoice &c) {
      putchar('{');
      text_field("value", c.value, true);
      text_field("label", c.label);
      putchar('}');
    });
    putchar('}');
  });
  list_field("resources", p.resources, [](const ModResource &r) {
    putchar('{');
    text_field("feature", r.feature, true);
    text_field("id", r.id);
    text_field("label", r.label);
    text_field("description", r.description);
    text_field("format", r.format);
    text_field("identity", r.identity);
    text_field("normalized_sha1", r.normalized_sha1);
    text_field("normalized_sha256", r.normalized_sha256);
    text_field("shared_key", r.shared_key);
    text_field("file_patterns", r.file_patterns);
    text_field("file_description", r.file_description);
    int_field("size", r.size);
    bool_field("required", r.required);
    text_field("sha256", r.sha256);
    putchar('}');
  });
  list_field("variants", p.variants, [](const ModVariant &v) {
    putchar('{');
    text_field("feature", v.feature, true);
    text_field("id", v.id);
    text_field("display_name", v.display_name);
    text_field("module", v.module);
    text_field("save_namespace", v.save_namespace);
    text_field("selector_group", v.selector_group);
    int_field("selector_order", v.selector_order);
    bool_field("has_selector_wram", v.has_selector_wram);
    int_field("wram_addr", v.wram_addr);
    int_field("wram_value", v.wram_value);
    text_field("source_rom", v.source_rom);
    text_field("patch", v.patch);
    // Each poke becomes a two-element array in decimal: address 0x7E0010 with value 1 prints as
    // [8257552,1].
    list_field("boot_pokes", v.boot_pokes, [](const ModBootPoke &b) { printf("[%u,%u]", b.address, b.value); });
    int_field("boot_entry", v.boot_entry);
    putchar('}');
  });
  list_field("patches", p.patches, [](const ModPatch &x) {
    putchar('{');
    text_field("feature", x.feature, true);
    text_field("id", x.id);
    text_field("file", x.file);
    text_field("target_sha256", x.target_sha256);
    putchar('}');
  });
  printf("}");
}

// The exit status is 0 even when a manifest is refused, so a caller must read "ok" on each line.
// Without arguments nothing is printed.
int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    // Created anew for each path, so no value from one manifest can show up in the next line.
    ModPackage pkg;
    std::string error;
    bool ok = mod_manifest_parse(argv[i], pkg, &error);
    printf("{\"ok\":%s", ok ? "true" : "false");
    text_field("error", error);
    key("package");
    // Printed after a failure as well, with whatever the parser had stored by then, so each line
    // has the same shape.
    put_package(pkg);
    printf("}\n");
  }
  return 0;
}
