// Picture processing unit: registers $2100-$213F, VRAM/CGRAM/OAM and their ports, the
// capture of a frame's register writes with the line replay, the PPU write log, the
// whole-line renderer (BG modes 0-3, sprites, windows, colour math) and the frame buffer.
// This header is the PPU's contract: the Ppu record, whose fields other parts read, and
// what the core, the floor, the host and the tests call. The renderer's own types and
// functions are in ppu/ppu_internal.h, which only ppu/ and its tests include.
#pragma once
#include "platform/types.h"

struct StateStream;

#define PPU_LINE_WIDTH 800       /* line-buffer entries: screen x -272..527 */
#define PPU_LINE_ORIGIN 272      /* index of screen x 0 */
#define PPU_MAX_MARGIN 272
#define PPU_FB_MAX_WIDTH 800
#define PPU_FB_MAX_HEIGHT 240
#define PPU_FB_MIN_PITCH (PPU_FB_MAX_WIDTH * 4) /* bytes: a pitch that holds the widest row */

#define PPU_RENDER_WHOLE_LINE 1      /* render_flags bit 0 */
#define PPU_RENDER_NO_SPRITE_LIMIT 8 /* render_flags bit 3 */

#define PPU_STATE_BLOCK_SIZE 66664u /* "PPU0" chunk, header included */
#define PPU_STATE_PAYLOAD_SIZE 66656u

// What a BG row of the whole-line renderer was decoded from, and the screen range x0..x1-1
// it holds (empty when x0 >= x1).
struct PpuBgRowKey {
  u32 place;  /* BG y | hscroll << 10 | BGnSC << 20 | character base nibble << 28 */
  u64 format; /* high word | low word << 16 | bit depth << 32 | 16x16 tiles << 36 */
  i16 x0, x1;
};

// Spans of a line: boundaries pos[0..count] in screen x, span i from pos[i] to pos[i+1] - 1.
#define PPU_MAX_SPANS 8
struct PpuSpans {
  i16 pos[PPU_MAX_SPANS + 1];
  u8 count;
  u8 mask; /* bit i: span i hidden (BG/OBJ) or inside the colour window (layer 5) */
};
// Window spans of a layer as last computed, with the window settings and margins they came
// from (key 0: none).
struct PpuWindowCache {
  u64 key;
  PpuSpans spans;
};

// Export rectangle of one layer (inert in this build: nothing sets an export target).
struct PpuLayerRect {
  i16 x0, x1, y0, y1;
  u8 flags; /* bit 0: exclusive */
  u8 first_sprite;
  u8 sprite_count;
};

// A host-drawn sprite merged into the OBJ line (inert in this build).
struct PpuExtraSprite {
  i32 x, y;
  u16 width, height, stride;
  u8 priority; /* 0-3 */
  u8 color_math;
  i8 order;
  u32 depth;
  const u16 *pixels; /* bit 15 set = opaque, 15-bit colour */
};

struct Ppu;
typedef void (*PpuSideDrawFn)(Ppu *ppu, int line, int screen, void *user);

// ---- Widescreen side rules (nothing fills them in this build: only their mechanics run) ----

// Display lines first..end-1; empty when end <= first.
struct PpuWsBand {
  u8 first, end;
};

// Destination screen x dst0..dst1-1 takes source x src0..src1-1 scaled over it.
struct PpuWsStretchSpan {
  i16 src0, src1, dst0, dst1;
};

#define PPU_WS_STRETCH_RULES 6
#define PPU_WS_STRETCH_SPANS 8
#define PPU_WS_MIRROR_RULES 2
#define PPU_WS_SIDE_BANDS 4

// A stretch rule of one BG layer on a band of lines; without spans it is the scaled copy of
// the 256 screen pixels over the whole row.
struct PpuWsStretchRule {
  u8 layer; /* 0-3 */
  PpuWsBand band;
  u8 span_count; /* 0-8 */
  PpuWsStretchSpan spans[PPU_WS_STRETCH_SPANS];
};

// A mirror rule: outside BG x src0..src1 (inclusive, moved with the layer's scroll) the
// layer shows itself mirrored at the nearer end of the range.
struct PpuWsMirrorRule {
  u8 layer;
  PpuWsBand band;
  i16 src0, src1;
};

// Lines on which a layer (and BG3 and OBJ) may show outside the drawn area.
struct PpuWsSideBand {
  PpuWsBand band;
  u8 layer;
};

struct PpuWsLayerConfig {
  u8 excluded;               /* the layer gets no margin */
  PpuWsBand exclude[3];      /* lines on which it gets none */
  PpuWsBand hud[2];          /* HUD bands: the layer is split at the thresholds */
  u8 hud_left[2], hud_right[2]; /* thresholds t1 < t2 of each HUD band */
  u8 repeat;                 /* margins filled from the 256 screen pixels */
  u8 mirror;                 /* ... mirrored at the screen edges instead of wrapped */
  u8 inset_left, inset_right; /* side insets under the side-area draw callback */
};

// The extension configuration, cleared whole by ppu_ws_config_clear.
struct PpuWsConfig {
  PpuWsLayerConfig layer[4];
  PpuWsStretchRule stretch[PPU_WS_STRETCH_RULES];
  PpuWsMirrorRule mirror[PPU_WS_MIRROR_RULES];
  PpuWsSideBand side[PPU_WS_SIDE_BANDS];
};

struct Ppu {
  /* Register block: 64 bytes, laid out as bytes 8-71 of the "PPU0" chunk. */
  u8 inidisp;        /* $2100: bit 7 forced blank, bits 0-3 brightness */
  u8 obsel;          /* $2101 */
  u8 oamadd[2];      /* $2102, $2103 */
  u8 bgmode;         /* $2105 */
  u8 mosaic;         /* $2106 */
  u8 bgsc[4];        /* $2107-$210A */
  u16 bg_tile_adr;   /* $210B low, $210C high: one nibble per layer */
  u8 m7sel;          /* $211A */
  u8 setini;         /* $2133 */
  u16 hscroll[4];    /* 10 bits */
  u16 vscroll[4];    /* 10 bits */
  i16 m7matrix[8];   /* M7A, M7B, M7C, M7D, M7X, M7Y, mode-7 HOFS, mode-7 VOFS */
  u16 fixed_color;   /* BGR555 */
  u32 windowsel;     /* W12SEL bits 0-7, W34SEL 8-15, WOBJSEL 16-23 */
  u8 window[4];      /* WH0-WH3 */
  u16 wbgobjlog;     /* WBGLOG bits 0-7, WOBJLOG 8-15 */
  u8 tm, ts, tmw, tsw;
  u8 cgadsub;        /* $2131 */
  u8 cgwsel;         /* $2130 */

  /* VRAM port */
  u16 vram_addr;        /* word address as written */
  u8 vram_inc_on_high;  /* VMAIN bit 7 */
  u8 vram_remap;        /* VMAIN bits 2-3 */
  u8 vram_increment;    /* 1, 32 or 128 words */
  u16 vram_read_latch;  /* prefetched word */
  /* CGRAM port */
  u8 cg_addr, cg_second, cg_latch;
  /* OAM port */
  u8 oam_addr, oam_high, oam_second, oam_latch;
  /* Status (STAT77 bits 7 and 6) */
  u8 time_over, range_over;
  /* Latches */
  u8 scroll_latch, hofs_latch, mosaic_start_line, m7_latch;
  i32 m7_start_x, m7_start_y;
  u8 field; /* interlace field (STAT78 bit 7): toggled by the beam at every line 0 */
  u8 pal, overscan, interlace;
  u16 h_latch, v_latch;
  u8 ophct_second, opvct_second, counter_latched;

  /* Side margins and the widescreen machinery (inert in this build). */
  u16 left_margin, right_margin, max_margin; /* 0-272 */
  u8 ws_policy, ws_left_threshold, ws_right_threshold;
  u8 ws_obj_range_first[2], ws_obj_range_count[2];
  u8 ws_band_line, ws_bg3_start_line, ws_bg_mask;
  u8 obj_side_on, obj_side_mask_on;
  u8 obj_keep[16], obj_side_mask[16]; /* one bit per sprite */
  PpuWsConfig ws;
  u8 ws_configured; /* ws holds a rule: found at each frame's line 0 and by the setters */
  u8 layer_map_control;
  u8 tracking;
  i16 tracker_line;
  i16 prev_x[128];
  u32 attrs[128];
  u8 seen[16];
  u8 motion[128];

  /* Per-frame caches */
  u8 mosaic_cache;     /* mosaic size + 1 of mosaic_map */
  u8 brightness_cache; /* brightness of color_table (0x80 = never built) */
  u8 obj_present;
  i32 render_flags;

  /* Line buffers, pixel x at index x + 272. Word: bits 12-15 z, 8-11 layer id, 0-7 CGRAM index. */
  u16 main_line[PPU_LINE_WIDTH];
  u16 sub_line[PPU_LINE_WIDTH];
  u16 obj_line[PPU_LINE_WIDTH];
  const PpuExtraSprite *extra_sprites;
  u32 extra_sprite_count;
  u16 obj_direct_line[PPU_LINE_WIDTH];
  u64 obj_depth_line[PPU_LINE_WIDTH];
  u16 iso_line[5][PPU_LINE_WIDTH];
  u16 ws_scratch[PPU_LINE_WIDTH]; /* a layer under an edge rule, before the fill */
  /* BG rows of the whole-line renderer: per BG layer, the words of its tile columns on the
     line being drawn (base word + colour number, 0 where transparent) at index
     screen x + PPU_LINE_ORIGIN + 8, so that the sub screen reuses the main screen's. */
  u16 bg_row[4][PPU_LINE_WIDTH + 16];
  PpuBgRowKey bg_row_key[4];
  /* Per BG layer, its base word for each tilemap entry's priority and palette (entry bits
     10-13) eight times over, for the bit depth and base words in bg_base_key. */
  alignas(16) u16 bg_base_vec[4][16][8];
  u64 bg_base_key[4];
  /* Window spans per layer (0-3 BG, 4 OBJ, 5 colour window) under the settings in key. */
  PpuWindowCache win_cache[6];
  PpuWindowCache pix_win_cache[6]; /* the per-pixel renderer's runs over its drawn columns */
  PpuLayerRect layer_rect[5];

  /* Output */
  i32 fb_pitch; /* bytes */
  u32 *fb;
  u32 *m7hd_target;
  i32 m7hd_pitch, m7hd_width, m7hd_line_limit, m7hd_scale;
  const u16 *vram_override; /* nothing sets it in this build */
  u32 export_pitch[5];
  u32 *export_ptr[5];

  u8 color_table[127];
  u8 mosaic_map[256];
  PpuSideDrawFn side_draw;
  void *side_draw_user;

  u32 vram_changes, oam_changes;

  /* Output palette cache of the whole-line renderer: CGRAM as last converted, each
     colour's output pixel at pal_brightness and its components packed r | g << 10 | b << 20. */
  u16 pal_shadow[256];
  u32 pal_rgb[256];
  u32 pal_comp[256];
  u8 pal_brightness; /* 0x80 = not built */

  /* Sprite table cache of the OBJ evaluation: OAM as last decoded and, per sprite, its Y,
     the height tested for range, its size, its screen X, its OBJ line word (priority,
     palette, colour-math bit) and its name table's word address; per line (Y mod 256) a
     bit per sprite whose range holds it. */
  u16 objc_oam[256];
  u8 objc_oam_hi[32];
  u8 objc_obsel, objc_setini, objc_valid, objc_side_mask_on;
  u16 objc_right_margin;
  u8 objc_side_mask[16];
  u8 objc_y[128], objc_h[128], objc_s[128];
  i16 objc_x[128];
  u16 objc_word[128], objc_name[128];
  u64 objc_lines[256][2];

  /* Layer-map capture (inert in this build) */
  u8 layer_map[224 * 256];
  u8 layer_pal_map[224 * 256];

  /* Memories, last and contiguous */
  u16 cgram[256];
  u16 oam[256];
  u8 oam_hi[32];
  u16 vram[32768];
};

// The run-ahead snapshot's share of the PPU: OAM port and the sprite motion tracker.
struct PpuExtras {
  u8 oam_addr, oam_high, oam_second, oam_latch;
  i16 tracker_line;
  i16 prev_x[128];
  u32 attrs[128];
  u8 seen[16];
  u8 motion[128];
};

// The port state that neither the "PPU0" chunk nor PpuExtras holds: the VRAM port
// (address, VMAIN's increment, remap and high-byte step, the prefetched word), the CGRAM
// port (address, second-byte flag, low byte), the write-twice latches of the scroll and
// mode-7 registers, the field, the H/V counter latches with their read flip-flops, and the
// STAT77 flags. A rollback or a state load puts them back with the memories they belong
// to, so a game uploading across frames goes on writing where it left off.
struct PpuPorts {
  u16 vram_addr;
  u8 vram_inc_on_high, vram_remap, vram_increment; /* increment 1, 32 or 128 */
  u16 vram_read_latch;
  u8 cg_addr, cg_second, cg_latch;
  u8 scroll_latch, hofs_latch, m7_latch;
  u8 field;
  u16 h_latch, v_latch; /* 9 bits */
  u8 ophct_second, opvct_second, counter_latched;
  u8 time_over, range_over;
};

// The ports as bytes (little-endian): 0 VRAM address; 2 VMAIN (bits 0-1 increment 1/32/128,
// 2-3 remap, 7 high-byte step); 3 prefetched word; 5 CGRAM address; 6 CGRAM low byte; 7-9
// scroll, HOFS and mode-7 latches; 10 H latch; 12 V latch; 14 flags (bit 0 CGRAM second
// byte, 1 field, 2-3 OPHCT/OPVCT second read, 4 counter latched, 5 time over, 6 range over).
enum { PPU_PORTS_BYTES = 15 };

// ---- Capture of display-register writes and their replay ----

struct PpuCapturedWrite {
  u16 line_key; /* line + 37 for 0-224, line - 225 for 225-261 */
  u16 addr;     /* 0x2100-0x2133 or 0x420C */
  u8 value;
};

#define PPU_CAPTURE_MAX 4096

struct PpuCaptureBuffer {
  u8 regs[64];
  u8 scroll_latch, hofs_latch, m7_latch;
  u8 hdmaen;
  i32 count;
  i32 overflow;
  PpuCapturedWrite writes[PPU_CAPTURE_MAX];
};

struct PpuCapture {
  PpuCaptureBuffer buf[2];
  i32 current;
  i32 enabled;
  i32 completed;
  i32 replaying;
  PpuCaptureBuffer *replay;
  i32 replay_pos;
  i32 hdmaen_pending;
  u8 hdmaen_pending_value;
  u8 saved_oam_addr, saved_oam_high, saved_oam_second, saved_oam_latch;
  /* The live register block and latches as the render found them, put back at its end. */
  u8 saved_regs[64];
  u8 saved_scroll_latch, saved_hofs_latch, saved_m7_latch;
};

// ---- PPU write log ----

struct PpuWriteLogEntry {
  u32 frame;
  i16 line;
  u16 addr;
  u8 value;
  u8 source; /* 0 cpu, 1 dma, 2 hdma, 3 replay */
};

#define PPU_WLOG_SIZE 131072u

// ---- Globals (owner: ppu/) ----
extern Ppu *g_ppu;                          /* the machine's PPU, set by snes_machine_create */
extern PpuCapture g_ppu_capture;            /* ppu/ppu_capture.cpp */
extern PpuWriteLogEntry g_ppu_wlog[PPU_WLOG_SIZE];
extern u32 g_ppu_wlog_count;                /* total entries appended */
extern u8 g_ppu_layer_mask;                 /* bits 0-3 BG1-BG4, bit 4 OBJ; MORVEK_LAYER_MASK */
extern u32 g_frame_buffer[PPU_FB_MAX_WIDTH * PPU_FB_MAX_HEIGHT]; /* BGRX8888 (0x00RRGGBB) */
extern void (*g_ppu_vram_write_hook)(u32 byte_addr, u8 value); /* nothing sets it in this build */

// Registers the title glue's notice of each VRAM word write (the word index); null, the
// default, notifies nobody.
typedef void (*PpuVramWordFn)(u32 word_index);
void ppu_set_vram_word_notify(PpuVramWordFn fn);

// ---- Record, reset and register ports ----
Ppu *ppu_new(void);              /* zeroed record, or null; freed with free() by the machine */
void ppu_reset(Ppu *ppu);
void ppu_write(Ppu *ppu, u8 reg, u8 value); /* reg = B-bus address low byte */
u8 ppu_read(Ppu *ppu, u8 reg);
u16 ppu_vram_remap(const Ppu *ppu);
void ppu_latch_overscan(Ppu *ppu);
void ppu_latch_oam_interlace(Ppu *ppu);
// The beam entering line 0: the interlace field toggles. The field thus follows the frames
// run, drawn or not (run-ahead's silent frames included), and the deferred render of a
// frame, which runs after its line 0, draws the field the frame was shown in.
void ppu_toggle_field(Ppu *ppu);
void ppu_set_pal(Ppu *ppu, int flag);

// ---- Capture and replay ----
void ppu_capture_frame_start(Ppu *ppu);
void ppu_capture_swap(void);
void ppu_capture_write(u16 addr, int line, u8 value);
void ppu_capture_reset(void);
void ppu_replay_begin(Ppu *ppu);
void ppu_replay_to_line(Ppu *ppu, int line);
int ppu_replay_take_hdmaen(u8 *out);
void ppu_replay_end(Ppu *ppu);

// ---- Write log ----
void ppu_wlog_append(u16 addr, u8 value);
// Copies the entries of `frame` (and the late lines of frame - 1, as line -1) into items;
// returns the count. *evicted (may be null) = 1 when the ring lost part of the frame.
u32 ppu_wlog_query(u32 frame, PpuWriteLogEntry *items, u32 capacity, int *evicted);

// ---- Line renderer ----
void ppu_run_line(Ppu *ppu, int line); /* 0 prepares the frame; 1-224 draw row line - 1 */

// ---- Widescreen margins and the sprite motion tracker ----
void ppu_set_side_space(Ppu *ppu, int n);     /* all three margins = n (at most 272) */
void ppu_set_side_space_max(Ppu *ppu, int n); /* max_margin = n (at most 272), sides 0 */
void ppu_motion_reset(Ppu *ppu);              /* after a state is applied */

// ---- Wide tilemap of BG1 and BG2 (nothing enables a record in this build) ----

#define PPU_WIDEMAP_COLS 4096
#define PPU_WIDEMAP_ROWS 512

struct PpuWideMapRowCache {
  u8 valid;
  u8 scroll_col; /* g, the first visible column the period was found from */
  u8 period;     /* 4, 8, 16 or 0 for none */
};

struct PpuWideMap {
  u8 enabled;
  u8 wide64;        /* the layer's tilemap is 64 tiles wide */
  u8 repeat_detect;
  i32 direction;    /* its sign: the scrolling direction */
  u8 tile_shift;    /* log2 of the tile size; 0 means 3 */
  i32 origin_x, origin_y; /* world pixel of the screen's top-left corner */
  i32 scroll_x, scroll_y; /* the layer scroll the origins refer to */
  u16 tilemap_base; /* VRAM word address of the layer's tilemap */
  i32 fallback;     /* entry + 1 used when nothing is found; 0 none */
  u8 scroll_y_origin; /* vertical world origin from scroll_y instead of origin_y */
  u16 *world;       /* PPU_WIDEMAP_ROWS x PPU_WIDEMAP_COLS cells, row-major */
  u8 *written;      /* one bit per cell */
  u8 *cleared;      /* one bit per cell, may be null */
  i32 stamping;
  u8 *stamps;       /* per cell: low byte of the frame counter at its last write */
  const u16 *vram;  /* what the repeat detection reads */
  PpuWideMapRowCache rows[32];
};

// Outcomes of the fetches of one record on one side (0 left of the screen, 1 right).
struct PpuWideMapCounters {
  u32 world_hits, repeat_hits, fallbacks, misses;
};

struct PpuWideMaps {
  PpuWideMap rec[2];                /* BG1, BG2 */
  PpuWideMapCounters count[2][2];   /* [record][side] */
};

extern PpuWideMaps g_ppu_widemap; /* owner: ppu/ppu_widemap.cpp; zero = both disabled */

// Every VMDATA write, after VRAM holds the new word.
void ppu_widemap_vram_write(u32 word_index, u16 word);
// Layer 0 or 1 has an enabled record with a world map or repeat detection.
int ppu_widemap_enabled(int layer);
// The tilemap entry for the tile starting at screen x on BG y (line + vscroll), scroll x the
// layer's, index the entry's VRAM word: the remembered or repeated entry outside the screen.
u16 ppu_widemap_fetch_entry(int layer, int x, int y, int scroll_x, u32 index, u16 entry);
i32 ppu_widemap_origin_x(int layer);
i32 ppu_widemap_origin_y(int layer); /* scroll_y when scroll_y_origin is set */
i32 ppu_widemap_scroll_y(int layer);

// ---- State and frame buffer ----
// Saves or loads the "PPU0" chunk. A load whose tag or size does not match is refused:
// nothing is changed, the stream's error flag is set and 0 is returned.
int ppu_saveload(Ppu *ppu, StateStream *s);
void ppu_save_extras(const Ppu *ppu, PpuExtras *extras);
void ppu_load_extras(Ppu *ppu, const PpuExtras *extras);
// Copy the port state out of or into the record; nothing happens when either is null.
void ppu_save_ports(const Ppu *ppu, PpuPorts *ports);
void ppu_load_ports(Ppu *ppu, const PpuPorts *ports);
// The byte form of PpuPorts (PPU_PORTS_BYTES). Unpacking refuses (false, out untouched)
// bytes with a reserved bit set: they were not written by ppu_ports_pack.
void ppu_ports_pack(const PpuPorts *ports, u8 *out);
bool ppu_ports_unpack(const u8 *in, PpuPorts *out);
// Stores the target and the render flags. Refuses (returns 0, keeps the old target) a null
// buffer, a pitch that is not a multiple of 4, or one whose rows cannot hold what the frame
// draws: 2 x max_margin + 256 pixels (1,024 bytes without margins). The buffer must hold 224
// rows of that pitch. Reads MORVEK_LAYER_MASK on its first call. Margins that grow past the
// target's rows drop the target (the side-space setters and every rendered line check it).
int ppu_set_render_target(Ppu *ppu, u32 *fb, i32 pitch, i32 render_flags);
// Sets the upsampled mode-7 target: scale n (1-8), rows of `pitch` bytes holding n x width
// pixels (width 256-800: the frame-buffer row, 2 x max_margin + 256, for the upsampled
// picture), lines 1..line_limit (at most 224) drawn into n rows each. Refuses (returns 0,
// keeps the old target) a pitch or a buffer of size_bytes too small for that. A null target
// turns the pass off.
#define PPU_M7HD_MAX_SCALE 8
int ppu_set_mode7_hd_target(Ppu *ppu, u32 *target, i32 pitch, i32 width, i32 line_limit, i32 scale,
                            size_t size_bytes);
