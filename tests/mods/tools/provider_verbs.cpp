// The driver's verbs for the provider table a launcher gets: each calls one callback (or
// walks one list) through the table snes_mod_runtime_launcher_provider_c hands out and
// prints the records as JSON objects. Without a table (mods unavailable) a verb prints
// "provider: null" and calls nothing.
#include "runtime_driver.h"

#include "launcher_lib/mod_provider.h"
#include "mods/mod_runtime.h"

#include <cstdio>
#include <string>

// Turns the launcher provider's callbacks into printed lines, one function per verb. The rows at
// the end bind a verb name and its argument count to a function, and the driver checks the count
// before the call, so the functions index their arguments without testing it. A verb fetches the
// provider table when it runs and passes the table's context back with each callback. Listing
// verbs print one JSON record per row the callback fills, while changing verbs print a result and
// then the provider's error text. A false return means a number among the arguments could not be
// used.
static const TolvModProvider *table(void) {
  const TolvModProvider *p = snes_mod_runtime_launcher_provider_c();
  if (!p) driver_put_text("provider", nullptr);
  return p;
}

// A null pointer from the callback is printed as null, since driver_put_text accepts one.
static void put_error(const TolvModProvider *p) { driver_put_text("error", p->error(p->context)); }

// {"key":value,...} built field by field.
struct Json {
  // Holds the opening brace but never the closing one: put() prints it, and code that takes `text`
  // directly must add its own.
  std::string text = "{";
  // `value` must not be null, because it is turned into a std::string on the way to
  // driver_json_text.
  Json &str(const char *key, const char *value) { return raw(key, driver_json_text(value)); }
  Json &num(const char *key, long long value) { return raw(key, std::to_string(value)); }
  // `value` must already be JSON, as it goes in without quoting; numbers and the choices array
  // take this way.
  Json &raw(const char *key, const std::string &value) {
    // A length above 1 means a field is already there: after "{" comes "a":1 without a comma, and
    // the next field is added as ,"b":2.
    text += (text.size() > 1 ? "," : "") + driver_json_text(key) + ":" + value;
    return *this;
  }
  void put(const char *key) { printf("%s: %s}\n", key, text.c_str()); }
};

static bool parse_index(const char *text, int &out) {
  long long v;
  // The range is tested before the cast, so 2147483647 and -2147483648 pass while 2147483648 is a
  // usage error. `out` is set on success only.
  if (!driver_parse_number(text, v) || v < -0x80000000ll || v > 0x7FFFFFFF) {
    driver_put_text("usage_error", "an index is a 32-bit number");
    return false;
  }
  out = (int)v;
  return true;
}

static void put_package(const TolvModPackageInfo &i) {
  Json()
      .str("id", i.id)
      .str("version", i.version)
      .str("name", i.name)
      .str("author", i.author)
      .str("description", i.description)
      .str("license", i.license)
      .str("status", i.status)
      .num("enabled", i.enabled)
      .num("option_count", i.option_count)
      .num("not_engine_owned", i.not_engine_owned)
      .num("needs_attention", i.needs_attention)
      .put("package");
}

static void put_feature(const TolvModFeatureInfo &i) {
  Json()
      .str("feature_id", i.feature_id)
      .str("package_id", i.package_id)
      .str("version", i.version)
      .str("package_name", i.package_name)
      .str("name", i.name)
      .str("author", i.author)
      .str("description", i.description)
      .str("group", i.group)
      .str("status", i.status)
      .num("enabled", i.enabled)
      .num("option_count", i.option_count)
      .num("needs_attention", i.needs_attention)
      .num("locked", i.locked)
      .put("feature");
}

// Every package row; then the record at the count, which must not be filled.
static bool verb_packages(const char *const *, int) {
  const TolvModProvider *p = table();
  if (!p) return true;
  const int n = p->package_count(p->context);
  driver_put_int("count", n);
  // One record serves all rows, so it is printed only when package_get reports success; otherwise
  // it would show the fields of the row before.
  TolvModPackageInfo info;
  for (int i = 0; i < n; i++)
    if (p->package_get(p->context, i, &info)) put_package(info);
  driver_put_int("past_end", p->package_get(p->context, n, &info));
  return true;
}

static bool verb_versions(const char *const *a, int) {
  const TolvModProvider *p = table();
  if (!p) return true;
  const int n = p->version_count(p->context, a[0]);
  driver_put_int("count", n);
  TolvModVersionInfo info;
  for (int i = 0; i < n; i++)
    if (p->version_get(p->context, a[0], i, &info))
      Json().str("version", info.version).num("selected", info.selected).num("removable", info.removable).put("version");
  // Rows run from 0 to n - 1, so with two versions this asks for index 2. The printed value shows
  // whether the callback refuses it.
  driver_put_int("past_end", p->version_get(p->context, a[0], n, &info));
  return true;
}

static bool verb_features(const char *const *, int) {
  const TolvModProvider *p = table();
  if (!p) return true;
  const int n = p->feature_count(p->context);
  driver_put_int("count", n);
  TolvModFeatureInfo info;
  // A row the callback refuses is left out, so fewer records than the printed count can follow.
  for (int i = 0; i < n; i++)
    if (p->feature_get(p->context, i, &info)) put_feature(info);
  return true;
}

// The feature's options in order, each with its choices.
static bool verb_options(const char *const *a, int) {
  const TolvModProvider *p = table();
  if (!p) return true;
  TolvModOptionInfo o;
  // No count is asked for: the walk ends at the first index the callback refuses, and a feature
  // without options prints nothing.
  for (int i = 0; p->feature_option_get(p->context, a[0], a[1], i, &o); i++) {
    // Two choices give [{...},{...}] and none gives []. The closing bracket is added when the
    // option record is built.
    std::string choices = "[";
    TolvModChoiceInfo c;
    // The choices are looked up by the id in the record just filled, so this loop must run before
    // `o` is filled again. choice_count is printed as the provider reports it, not as counted
    // here, so the two can be compared.
    for (int k = 0; p->feature_choice_get(p->context, a[0], a[1], o.id, k, &c); k++)
      choices += (k ? "," : "") + Json().str("value", c.value).str("label", c.label).text + "}";
    Json()
        .str("id", o.id)
        .str("label", o.label)
        .str("description", o.description)
        .str("group", o.group)
        .str("value", o.value)
        .str("default_value", o.default_value)
        .num("type", o.type)
        .num("min", o.min)
        .num("max", o.max)
        .num("step", o.step)
        .num("choice_count", o.choice_count)
        .raw("choices", choices + "]")
        .put("option");
  }
  return true;
}

static bool verb_resources(const char *const *a, int) {
  const TolvModProvider *p = table();
  if (!p) return true;
  const int n = p->feature_resource_count(p->context, a[0], a[1]);
  driver_put_int("count", n);
  TolvModResourceInfo r;
  // Count and rows are asked for with the same package and feature ids; an index means nothing
  // without them.
  for (int i = 0; i < n; i++)
    if (p->feature_resource_get(p->context, a[0], a[1], i, &r))
      Json()
          .str("id", r.id)
          .str("label", r.label)
          .str("path", r.path)
          .str("status", r.status)
          .str("file_patterns", r.file_patterns)
          .str("file_description", r.file_description)
          .num("required", r.required)
          .num("ok", r.ok)
          .str("format", r.format)
          .put("resource");
  return true;
}

static bool verb_diagnostics(const char *const *a, int) {
  const TolvModProvider *p = table();
  if (!p) return true;
  const int n = p->diagnostic_count(p->context, a[0], a[1]);
  driver_put_int("count", n);
  TolvModDiagnosticInfo d;
  for (int i = 0; i < n; i++)
    if (p->diagnostic_get(p->context, a[0], a[1], i, &d))
      Json()
          .num("severity", d.severity)
          .str("key", d.key)
          .str("message", d.message)
          .str("related_package_id", d.related_package_id)
          .str("related_feature_id", d.related_feature_id)
          .put("diagnostic");
  // The record is not printed after this call, so anything the callback wrote into it stays
  // unseen.
  driver_put_int("past_end", p->diagnostic_get(p->context, a[0], a[1], n, &d));
  return true;
}

// A changing callback's result and the provider's error text after it.
static void put_change(const TolvModProvider *p, int result) {
  // The callback has already run here, because it is evaluated as an argument of put_change. The
  // error text is therefore read after the change, never before it.
  driver_put_int("result", result);
  put_error(p);
}

// The argument goes on unchecked, so @null reaches the callback as a null pointer. The verb counts
// as run whatever the callback returns; success or failure shows in the printed result.
static bool verb_install(const char *const *a, int) {
  if (const TolvModProvider *p = table()) put_change(p, p->install(p->context, a[0]));
  return true;
}

static bool verb_remove(const char *const *a, int) {
  if (const TolvModProvider *p = table()) put_change(p, p->remove(p->context, a[0], a[1]));
  return true;
}

static bool verb_select(const char *const *a, int) {
  if (const TolvModProvider *p = table()) put_change(p, p->select(p->context, a[0], a[1]));
  return true;
}

static bool verb_set_option(const char *const *a, int) {
  if (const TolvModProvider *p = table()) put_change(p, p->set_option(p->context, a[0], a[1], a[2]));
  return true;
}

// Takes the feature id between the package id and the option id, where provider_set_option has no
// feature at all.
static bool verb_feature_set_option(const char *const *a, int) {
  if (const TolvModProvider *p = table()) put_change(p, p->feature_set_option(p->context, a[0], a[1], a[2], a[3]));
  return true;
}

static bool verb_set_path(const char *const *a, int) {
  if (const TolvModProvider *p = table()) put_change(p, p->feature_resource_set_path(p->context, a[0], a[1], a[2], a[3]));
  return true;
}

static bool verb_commit(const char *const *a, int) {
  if (const TolvModProvider *p = table()) put_change(p, p->commit(p->context, a[0]));
  return true;
}

// Changes nothing first, so it prints the error text as it stands at this point of the run.
static bool verb_error(const char *const *, int) {
  if (const TolvModProvider *p = table()) put_error(p);
  return true;
}

static bool flag_of(const char *text, int &out) {
  long long v;
  if (!driver_parse_number(text, v)) {
    driver_put_text("usage_error", "a flag is a number");
    return false;
  }
  // The number is not reduced to 0 or 1: a flag written as 2 reaches the callback as 2.
  out = (int)v;
  return true;
}

static bool verb_enable(const char *const *a, int) {
  int flag;
  // Parsed before the table is fetched, so a bad flag fails the verb even when there is no
  // provider.
  if (!flag_of(a[1], flag)) return false;
  if (const TolvModProvider *p = table()) put_change(p, p->enable(p->context, a[0], flag));
  return true;
}

static bool verb_feature_enable(const char *const *a, int) {
  int flag;
  if (!flag_of(a[2], flag)) return false;
  if (const TolvModProvider *p = table()) put_change(p, p->feature_enable(p->context, a[0], a[1], flag));
  return true;
}

// One package record by index (negative and past-the-end indexes included).
static bool verb_package(const char *const *a, int) {
  int index;
  if (!parse_index(a[0], index)) return false;
  const TolvModProvider *p = table();
  if (!p) return true;
  TolvModPackageInfo info;
  const int result = p->package_get(p->context, index, &info);
  driver_put_int("result", result);
  // Without this test a refused index would print a record that nothing had filled.
  if (result) put_package(info);
  return true;
}

// Minimum and maximum are equal in every row, so these verbs have no optional arguments. The row
// with the null name ends the driver's search and must stay last. The runtime table is searched
// first and would win a clash, which the provider_ prefix prevents. The header's extern
// declaration gives this const array external linkage, so the driver can refer to it.
const DriverVerb k_provider_verbs[] = {
    {"provider_packages", 0, 0, "", verb_packages},
    {"provider_package", 1, 1, "INDEX", verb_package},
    {"provider_versions", 1, 1, "PACKAGE_ID", verb_versions},
    {"provider_features", 0, 0, "", verb_features},
    {"provider_options", 2, 2, "PACKAGE_ID FEATURE_ID", verb_options},
    {"provider_resources", 2, 2, "PACKAGE_ID FEATURE_ID", verb_resources},
    {"provider_diagnostics", 2, 2, "PACKAGE_ID FEATURE_ID", verb_diagnostics},
    {"provider_install", 1, 1, "ARCHIVE", verb_install},
    {"provider_remove", 2, 2, "PACKAGE_ID VERSION", verb_remove},
    {"provider_select", 2, 2, "PACKAGE_ID VERSION", verb_select},
    {"provider_enable", 2, 2, "PACKAGE_ID FLAG", verb_enable},
    {"provider_set_option", 3, 3, "PACKAGE_ID OPTION_ID VALUE", verb_set_option},
    {"provider_feature_enable", 3, 3, "PACKAGE_ID FEATURE_ID FLAG", verb_feature_enable},
    {"provider_feature_set_option", 4, 4, "PACKAGE_ID FEATURE_ID OPTION_ID VALUE", verb_feature_set_option},
    {"provider_set_path", 4, 4, "PACKAGE_ID FEATURE_ID RESOURCE_ID PATH", verb_set_path},
    {"provider_commit", 1, 1, "ROM_PATH", verb_commit},
    {"provider_error", 0, 0, "", verb_error},
    {nullptr, 0, 0, nullptr, nullptr},
};
