// Variant registry: up to 32 records, built-in (status nonzero) and package variants.
#include "runtime/variant.h"

#include <cstdio>
#include <cstring>

// Keeps the variants in a fixed array whose first g_variant_count slots are in use. Registration
// looks an id up, then refreshes a package record in place or appends a new one. Compaction slides
// the built-in records to the front, so Variant pointers obtained earlier may afterwards name
// another record or a zeroed slot.
Variant g_variants[VARIANT_MAX]; /* owner: this file */
u32 g_variant_count;
Variant *g_variant_selected;

// A null id skips the search and always appends. The new record's id is still empty, so the caller
// must fill it before a lookup can find it.
Variant *variant_find_or_add(const char *id) {
  if (id) {
    for (u32 i = 0; i < g_variant_count; i++)
      if (strcmp(g_variants[i].desc.id, id) == 0) return &g_variants[i];
  }
  if (g_variant_count >= VARIANT_MAX) {
    fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", (unsigned)VARIANT_MAX,
            id ? id : "");
    return nullptr;
  }
  Variant *v = &g_variants[g_variant_count++];
  memset(v, 0, sizeof *v);
  return v;
}

static Variant *variant_find(const char *id) {
  for (u32 i = 0; i < g_variant_count; i++)
    if (strcmp(g_variants[i].desc.id, id) == 0) return &g_variants[i];
  return nullptr;
}

static void copy_text(char *dst, size_t cap, const char *src) {
  // Reads at most cap - 1 bytes, so src may lack a terminator; cap must be at least 1.
  size_t n = strnlen(src, cap - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

Variant *variant_register_package(const VariantDescriptor *d) {
  if (!d || !d->id[0]) return nullptr;
  // The descriptor's texts come from outside: never trust their terminators.
  char id[VARIANT_TEXT];
  copy_text(id, sizeof id, d->id);
  Variant *old = variant_find(id);
  if (old && old->status != 0) {
    fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n",
            id);
    return nullptr;
  }
  Variant *v = old ? old : variant_find_or_add(id);
  if (!v) return nullptr;
  // The whole-struct copy can bring in unterminated texts, so the terminators are forced before
  // the defaults below read them.
  memcpy(&v->desc, d, sizeof v->desc);
  VariantDescriptor *c = &v->desc;
  c->id[VARIANT_TEXT - 1] = 0;
  c->display_name[VARIANT_TEXT - 1] = 0;
  c->module[VARIANT_TEXT - 1] = 0;
  c->save_namespace[VARIANT_TEXT - 1] = 0;
  c->selector_group[VARIANT_TEXT - 1] = 0;
  c->package_id[VARIANT_TEXT - 1] = 0;
  c->feature_id[VARIANT_TEXT - 1] = 0;
  c->source_rom[VARIANT_TEXT - 1] = 0;
  c->patch.path[VARIANT_PATH - 1] = 0;
  if (!c->display_name[0]) copy_text(c->display_name, VARIANT_TEXT, c->id);
  if (!c->save_namespace[0]) copy_text(c->save_namespace, VARIANT_TEXT, c->id);
  if (!c->selector_group[0]) copy_text(c->selector_group, VARIANT_TEXT, "default");
  // A count of 12 becomes 8, keeping it within boot_pokes.
  if (c->boot_poke_count > VARIANT_BOOT_POKES) c->boot_poke_count = VARIANT_BOOT_POKES;
  v->status = 0;
  copy_text(v->status_text, VARIANT_STATUS_TEXT, "not yet checked");
  v->checked = 0;
  return v;
}

void variant_registry_compact(void) {
  Variant *sel = g_variant_selected;
  Variant *new_sel = nullptr;
  u32 kept = 0;
  for (u32 i = 0; i < g_variant_count; i++) {
    if (g_variants[i].status == 0) continue;
    // With package, built-in A, package, built-in B and B selected, B moves to slot 1 and the
    // selection follows.
    if (&g_variants[i] == sel) new_sel = &g_variants[kept]; /* the selection moves with its record */
    if (kept != i) memcpy(&g_variants[kept], &g_variants[i], sizeof g_variants[i]);
    kept++;
  }
  for (u32 i = kept; i < g_variant_count; i++) memset(&g_variants[i], 0, sizeof g_variants[i]);
  g_variant_count = kept;
  g_variant_selected = new_sel;
  // A dropped or null selection falls back to the first built-in variant, or stays null when none
  // remain.
  if (!g_variant_selected && kept > 0) g_variant_selected = &g_variants[0];
}
