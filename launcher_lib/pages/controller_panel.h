// The controller panel ("controller", page 0): one card per player seat with its input
// source, its controller type where the console offers a choice, its accessory and a
// "Configure" button; with more than one seat a row of tabs picks the seat shown. Beside
// or below the seat card stands the seat's accessory card, whose frame the Transfer Pak
// panel also uses. The netplay interface names seat 1 while the player is online; this
// system supplies none (the context's `netplay` stays null).
//
// [SECTION] accessory table
// [SECTION] netplay interface
// [SECTION] panel pieces
#pragma once
#include "launcher_lib/pages/panels.h"

// ---- [SECTION] accessory table -----------------------------------------------------------

// The body of an accessory card, drawn under the card's header.
typedef void (*TolvPakDrawFn)(TolvContext *ctx, const TolvPageLayout *layout, int seat);

struct TolvPakKind {
  i32 kind;
  const char *label;
  TolvPakDrawFn draw; /* null: the kind has no card */
};

enum : i32 { TOLV_PAK_NONE = 0, TOLV_PAK_TRANSFER = 1, TOLV_PAK_KIND_COUNT = 2 };
extern const TolvPakKind g_tolv_pak_kinds[TOLV_PAK_KIND_COUNT]; /* owner: launcher_lib/pages/controller_panel.cpp */

// The seat's accessory kind: 1 while its Transfer Pak is on (tolv_tpak_enabled), else 0.
int tolv_pak_kind_of(const TolvContext *ctx, int seat);
// The table's row of a kind; a kind outside the table gives row 0.
const TolvPakKind *tolv_pak_kind_row(int kind);
// Whether the kind has a card (its row has a draw routine).
bool tolv_pak_kind_has_card(int kind);

// ---- [SECTION] netplay interface ---------------------------------------------------------

// Zeroed whole by the caller before each call.
struct TolvNetplayStatus {
  i32 active;     /* nonzero while in a netplay game */
  i32 local_seat; /* 0-based; negative while not assigned */
  u8 own[248];    /* the interface's own fields */
};
struct TolvNetplayPeer {
  i32 seat; /* 0-based; negative while unassigned */
  char name[64];
  u8 own[188]; /* the interface's own fields */
};

// Every operation may be null; all but handle take the handle first.
struct TolvNetplay {
  void *(*handle)(void); /* null: no netplay game */
  const char *(*default_name)(void *handle);
  void (*refresh)(void *handle);
  i32 (*roster_count)(void *handle);
  i32 (*roster_row)(void *handle, i32 index, TolvNetplayPeer *out); /* nonzero on success */
  i32 (*status)(void *handle, TolvNetplayStatus *out);              /* nonzero on success */
};

// The local player's seat (0-based) as the netplay interface reports it: its status when
// active, else the roster row named like the local player, else 0 (asking the game to
// refresh its roster).
int tolv_netplay_local_seat(const TolvContext *ctx);

// ---- [SECTION] panel pieces --------------------------------------------------------------

void tolv_page_players(TolvContext *ctx, const TolvPageLayout *layout);
void tolv_seat_tabs(TolvContext *ctx, const TolvPageLayout *layout, int seat_count);
void tolv_seat_card(TolvContext *ctx, const TolvPageLayout *layout, int seat, float width);
// The items of an open input-source combo (also on the controller configuration page).
void tolv_input_source_items(TolvContext *ctx, int seat);
void tolv_controller_type_switch(TolvContext *ctx, const TolvPageLayout *layout, int seat, float width);
// The accessory combo (also on the controller configuration page).
void tolv_pak_combo(TolvContext *ctx, int seat, float width);
// The frame of a seat's accessory card: its header and its kind's body. Drawn only for a
// seat whose kind has a card (the controller panel and the "tpak" panel call it).
void tolv_pak_card(TolvContext *ctx, const TolvPageLayout *layout, int seat, float width);
// "PLAYER <n> - <KIND>" in capitals, drawn as a section header.
void tolv_pak_card_header(int seat, const char *kind_label);
