// Variant registry: the title's built-in variants and the package variants the mod
// system offers meet here; a package variant never replaces a built-in one.
#pragma once
#include "platform/types.h"

enum {
  VARIANT_MAX = 32,
  VARIANT_TEXT = 64,
  VARIANT_PATH = 1024,
  VARIANT_BOOT_POKES = 8,
  VARIANT_STATUS_TEXT = 160,
};

struct VariantBootPoke {
  u32 address;
  u8 value;
};

struct VariantPatch {
  u32 flags;
  char path[VARIANT_PATH];
  u8 sha256[32];
  u8 sha256_known;
};

// What the mod system fills for one variant and hands over as a whole.
struct VariantDescriptor {
  char id[VARIANT_TEXT];
  char display_name[VARIANT_TEXT];
  char module[VARIANT_TEXT];
  char save_namespace[VARIANT_TEXT];
  char selector_group[VARIANT_TEXT];
  i32 selector_order;
  u8 has_selector_wram;
  u32 wram_addr;
  u8 wram_value;
  char package_id[VARIANT_TEXT];
  char feature_id[VARIANT_TEXT];
  char source_rom[VARIANT_TEXT];
  u8 source_rom_sha256[32];
  u8 source_rom_sha256_known;
  VariantPatch patch;
  VariantBootPoke boot_pokes[VARIANT_BOOT_POKES];
  u32 boot_poke_count;
  u32 boot_entry; /* 24-bit guest address */
};

struct Variant {
  VariantDescriptor desc;
  u32 status; /* 0 = package variant; nonzero = built-in (title-defined) */
  char status_text[VARIANT_STATUS_TEXT];
  u64 checked; /* set to 0 by registration */
};

extern Variant g_variants[VARIANT_MAX]; /* owner: runtime/variant.cpp */
extern u32 g_variant_count;
extern Variant *g_variant_selected; /* null or one of g_variants */

// A package variant: null for a null descriptor, an empty id, a collision with a
// built-in variant or a full registry (the last two print a "[variant]" line).
Variant *variant_register_package(const VariantDescriptor *d);
// Drops every package variant; built-in ones keep their order.
void variant_registry_compact(void);
// The record with this id, or a new zeroed record at the end (null when full).
Variant *variant_find_or_add(const char *id);
