// The launcher's font check: whether a font file may go to stb_truetype and to Dear ImGui's
// font atlas, which trust every offset, count and coordinate the file holds. First the
// tables stb_truetype reads when it opens the font, then every glyph the atlas rasterizes
// (those the character map gives for the launcher's glyph ranges), walked as
// stb_truetype walks it, within bounds a real font never comes near, so that rasterizing
// can neither run outside the file nor stall, and every outline lies inside the glyph's
// box that the atlas sizes the glyph's bitmap from. A font that fails is not loaded; the
// launcher then draws with ImGui's own font.
//
// [SECTION] reading the file
// [SECTION] the character map
// [SECTION] glyph outlines
// [SECTION] the check
#include <stb_truetype.h>

#include <cmath>
#include <cstring>

#include "host/launcher/live_launcher.h"

namespace {

// The bounds. The Lato and DejaVu files of Debian need at most the figure in the note.
enum : u32 {
  FONT_MAX_POINTS = 2048,        /* of one glyph with its components: 130 */
  FONT_MAX_CONTOURS = 512,       /* 9 */
  FONT_MAX_COMPONENTS = 64,      /* component references below one glyph in all: 5 */
  FONT_MAX_DEPTH = 8,            /* components of components: 2 */
  FONT_MAX_TOTAL_POINTS = 65536, /* of all the glyphs of the ranges: 14,800 */
  FONT_MAX_SPAN = 2,             /* a glyph box's width or height, in line heights: 1.57 */
  FONT_MAX_AREA = 256,           /* the ranges' glyph boxes together, in square line heights: 117 */
  FONT_OVERHANG_PARTS = 16,      /* an outline beyond its box, at most this part of a line height: 1/72 */
};

// The largest coordinate a composed outline may reach: stb_truetype stores every
// transformed point (and the transformed origin) in 16 bits.
constexpr float k_max_coordinate = 32766.0f;

// [SECTION] reading the file
u32 big_endian(const u8 *p, int bytes) {
  u32 v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
  return v;
}

// Bytes read in order or at a place, with a sticky flag for a read past the end: read
// everything, test once.
struct Bytes {
  const u8 *p;
  u64 size;
  u64 at; /* the next byte of the reads in order */
  bool ok;
};

u32 read_at(Bytes *b, u64 at, int n) {
  if (at > b->size || b->size - at < (u64)n) {
    b->ok = false;
    return 0;
  }
  return big_endian(b->p + at, n);
}

u32 take(Bytes *b, int n) {
  const u32 v = read_at(b, b->at, n);
  b->at += (u64)n;
  return v;
}

i32 take_signed16(Bytes *b) { return (i16)(u16)take(b, 2); }

// What the glyph check needs of the tables.
struct Font {
  Bytes map;     /* the character map stb_truetype uses: from its start to the cmap table's end */
  const u8 *loca;
  const u8 *glyf; /* every glyph's place lies inside it */
  u32 glyphs; /* maxp's count */
  bool long_offsets;
  i64 line_height; /* hhea's ascent - descent: the atlas's pixel size covers it */
};

// The cmap table of size bytes: its records inside it, each subtable's first 8 bytes too,
// and the map stb_truetype looks characters up in (the last Unicode one) in a format it
// reads (it stops the program on any other), with its header and fixed arrays inside.
// The map's offset in *map_at.
bool character_map_fits(const u8 *cmap, u64 size, u64 *map_at) {
  if (size < 4) return false;
  const u64 maps = big_endian(cmap + 2, 2);
  if (size < 4 + 8 * maps) return false;
  u64 map = 0;
  bool unicode = false;
  for (u64 i = 0; i < maps; i++) {
    const u8 *rec = cmap + 4 + 8 * i;
    const u64 at = big_endian(rec + 4, 4);
    if (at + 8 > size) return false;
    const u32 platform = big_endian(rec, 2), encoding = big_endian(rec + 2, 2);
    if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) map = at, unicode = true;
  }
  if (!unicode) return false;
  const u8 *sub = cmap + map;
  const u64 room = size - map;
  const u32 format = big_endian(sub, 2);
  const u64 header = format == 0 ? 6 : format == 4 ? 14 : format == 6 ? 10 : format == 12 || format == 13 ? 16 : 0;
  if (!header || room < header) return false;
  const u64 arrays = format == 0   ? 256
                     : format == 4 ? 2 + 8 * (u64)(big_endian(sub + 6, 2) / 2)
                     : format == 6 ? 2 * (u64)big_endian(sub + 8, 2)
                                   : 12 * (u64)big_endian(sub + 12, 4);
  *map_at = map;
  return room >= header + arrays;
}

// [SECTION] the character map
// The glyph stb_truetype finds for the character (0: none), by its own steps and reading
// what it reads, each read inside the map (m->ok false otherwise). Format 4's binary
// search follows the search fields the file gives, which may send it anywhere.
u32 map_glyph(Bytes *m, u32 c) {
  const u32 format = read_at(m, 0, 2);
  if (format == 0) {
    const u32 bytes = read_at(m, 2, 2);
    return c + 6 < bytes ? read_at(m, 6 + c, 1) : 0;
  }
  if (format == 6) {
    const u32 first = read_at(m, 6, 2), count = read_at(m, 8, 2);
    return c >= first && c < first + count ? read_at(m, 10 + 2 * (u64)(c - first), 2) : 0;
  }
  if (format == 4) {
    const u64 segments = read_at(m, 6, 2) >> 1;
    u64 range = read_at(m, 8, 2) >> 1;
    u32 selector = read_at(m, 10, 2);
    const u64 shift = read_at(m, 12, 2) >> 1;
    if (selector > 16) { /* log2 of the segment count in a real font; stb_truetype loops this often */
      m->ok = false;
      return 0;
    }
    const u64 ends = 14;
    u64 search = ends;
    if (c >= read_at(m, search + shift * 2, 2)) search += shift * 2;
    search -= 2;
    for (; selector; selector--) {
      range >>= 1;
      if (c > read_at(m, search + range * 2, 2)) search += range * 2;
    }
    search += 2;
    const u64 item = (u16)((search - ends) >> 1);
    const u32 start = read_at(m, 14 + segments * 2 + 2 + 2 * item, 2);
    const u32 last = read_at(m, ends + 2 * item, 2);
    if (c < start || c > last) return 0;
    const u64 offset_at = 14 + segments * 6 + 2 + 2 * item;
    const u32 offset = read_at(m, offset_at, 2);
    if (offset == 0) return (u16)(c + (u32)read_at(m, 14 + segments * 4 + 2 + 2 * item, 2));
    return read_at(m, offset + (u64)(c - start) * 2 + offset_at, 2);
  }
  // Formats 12 and 13 (the only others the map check lets through).
  const u32 groups = read_at(m, 12, 4);
  u64 low = 0, high = groups;
  while (low < high) {
    const u64 mid = low + ((high - low) >> 1);
    const u32 first = read_at(m, 16 + mid * 12, 4), last = read_at(m, 16 + mid * 12 + 4, 4);
    if (!m->ok) return 0;
    if (c < first) high = mid;
    else if (c > last) low = mid + 1;
    else {
      const u32 glyph = read_at(m, 16 + mid * 12 + 8, 4);
      return format == 12 ? glyph + (c - first) : glyph;
    }
  }
  return 0;
}

// [SECTION] glyph outlines
struct Box {
  float x0, y0, x1, y1; /* empty while x0 > x1 */
};

// What a glyph's outline comes to once its components are composed.
struct Outline {
  u32 points, contours;
  Box reach; /* around the points and the origin, which stb_truetype transforms too */
  Box drawn; /* around the points alone, which the rasterizer draws; stb_truetype's
                16-bit coordinates of a component lie inside it */
};

struct Walk {
  const Font *f;
  u32 path[FONT_MAX_DEPTH + 1]; /* the atlas's glyph, then the components down to this one */
  u32 components;               /* component references met below the atlas's glyph */
};

constexpr Box k_no_box = {INFINITY, INFINITY, -INFINITY, -INFINITY};

void box_take(Box *b, float x, float y) {
  b->x0 = fminf(b->x0, x);
  b->y0 = fminf(b->y0, y);
  b->x1 = fmaxf(b->x1, x);
  b->y1 = fmaxf(b->y1, y);
}

// Nothing yet: the origin reached, no point drawn.
Outline outline_none() { return Outline{0, 0, {0, 0, 0, 0}, k_no_box}; }

// A simple glyph of size bytes: end points rising inside the point count, the flags and
// coordinates of every point inside the glyph's bytes, and no contour that starts off
// the curve with no second point (stb_truetype reads one).
bool simple_outline(const u8 *g, u64 size, u32 contours, Outline *o) {
  if (contours > FONT_MAX_CONTOURS) return false;
  if (contours == 0) return true; /* drawn as nothing */
  Bytes b = {g, size, 10, true};
  u32 ends[FONT_MAX_CONTOURS];
  for (u32 i = 0; i < contours; i++) {
    ends[i] = take(&b, 2);
    if (!b.ok || (i && ends[i] <= ends[i - 1]) || ends[i] >= FONT_MAX_POINTS) return false;
  }
  const u32 points = ends[contours - 1] + 1;
  const u32 instructions = take(&b, 2);
  b.at += instructions;
  u8 flags[FONT_MAX_POINTS];
  for (u32 i = 0; i < points && b.ok;) {
    const u8 f = (u8)take(&b, 1);
    const u32 repeat = f & 8 ? take(&b, 1) : 0;
    for (u32 k = 0; k <= repeat && i < points; k++) flags[i++] = f;
  }
  if (!b.ok) return false;
  i16 xs[FONT_MAX_POINTS], ys[FONT_MAX_POINTS];
  i32 x = 0, y = 0;
  for (u32 i = 0; i < points; i++) {
    if (flags[i] & 2) x += flags[i] & 16 ? (i32)take(&b, 1) : -(i32)take(&b, 1);
    else if (!(flags[i] & 16)) x += take_signed16(&b);
    xs[i] = (i16)x;
  }
  for (u32 i = 0; i < points; i++) {
    if (flags[i] & 4) y += flags[i] & 32 ? (i32)take(&b, 1) : -(i32)take(&b, 1);
    else if (!(flags[i] & 32)) y += take_signed16(&b);
    ys[i] = (i16)y;
  }
  if (!b.ok) return false;
  for (u32 i = 0, first = 0; i < contours; first = ends[i++] + 1)
    if (!(flags[first] & 1) && first == ends[i]) return false;
  for (u32 i = 0; i < points; i++) {
    box_take(&o->reach, xs[i], ys[i]);
    box_take(&o->drawn, xs[i], ys[i]);
  }
  o->points = points;
  o->contours = contours;
  return true;
}

bool glyph_outline(Walk *w, u32 glyph, u32 depth, Outline *o);

// A composite glyph: each component placed by offsets (stb_truetype stops on matched
// points), its glyph in range, not on the path above it, no deeper than the limit, and
// the composed outline inside 16 bits and the point limits.
bool composite_outline(Walk *w, const u8 *g, u64 size, u32 depth, Outline *o) {
  if (depth >= FONT_MAX_DEPTH) return false;
  Bytes b = {g, size, 10, true};
  for (bool more = true; more;) {
    const u32 flags = take(&b, 2), child = take(&b, 2);
    if (!(flags & 2)) return false;
    float mtx[6] = {1, 0, 0, 1, 0, 0};
    if (flags & 1) {
      mtx[4] = (float)take_signed16(&b);
      mtx[5] = (float)take_signed16(&b);
    } else {
      mtx[4] = (float)(i8)take(&b, 1);
      mtx[5] = (float)(i8)take(&b, 1);
    }
    if (flags & 8) {
      mtx[0] = mtx[3] = (float)take_signed16(&b) / 16384.0f;
    } else if (flags & 0x40) {
      mtx[0] = (float)take_signed16(&b) / 16384.0f;
      mtx[3] = (float)take_signed16(&b) / 16384.0f;
    } else if (flags & 0x80) {
      for (int k = 0; k < 4; k++) mtx[k] = (float)take_signed16(&b) / 16384.0f;
    }
    if (!b.ok || ++w->components > FONT_MAX_COMPONENTS) return false;
    for (u32 d = 0; d <= depth; d++)
      if (w->path[d] == child) return false; /* a glyph that contains itself */
    w->path[depth + 1] = child;
    Outline c;
    if (!glyph_outline(w, child, depth + 1, &c)) return false;
    // Each point as stb_truetype places it: x' = m (a x + c y + e), y' = n (b x + d y + f)
    // in floats, which rise and fall with x and with y, so that their extremes over a box
    // lie at its corners. stb_truetype keeps the integer part (toward zero), which lies
    // between the floor and the ceiling of the value.
    const float m = sqrtf(mtx[0] * mtx[0] + mtx[1] * mtx[1]), n = sqrtf(mtx[2] * mtx[2] + mtx[3] * mtx[3]);
    auto place = [&](const Box &box, int corner, float *px, float *py) {
      const float x = corner & 1 ? box.x1 : box.x0, y = corner & 2 ? box.y1 : box.y0;
      *px = m * (mtx[0] * x + mtx[2] * y + mtx[4]);
      *py = n * (mtx[1] * x + mtx[3] * y + mtx[5]);
    };
    for (int corner = 0; corner < 4; corner++) {
      float px, py;
      place(c.reach, corner, &px, &py);
      if (!(fabsf(px) <= k_max_coordinate && fabsf(py) <= k_max_coordinate)) return false;
      box_take(&o->reach, px, py);
    }
    if (c.drawn.x0 <= c.drawn.x1)
      for (int corner = 0; corner < 4; corner++) {
        float px, py;
        place(c.drawn, corner, &px, &py);
        box_take(&o->drawn, floorf(px), floorf(py));
        box_take(&o->drawn, ceilf(px), ceilf(py));
      }
    o->points += c.points;
    o->contours += c.contours;
    if (o->points > FONT_MAX_POINTS || o->contours > FONT_MAX_CONTOURS) return false;
    more = (flags & 0x20) != 0;
  }
  return true;
}

// The glyph's place in the glyph table: [start, end), start above end as the file has it.
void glyph_place(const Font *f, u32 glyph, u64 *start, u64 *end) {
  if (f->long_offsets) {
    *start = big_endian(f->loca + 4 * (u64)glyph, 4);
    *end = big_endian(f->loca + 4 * (u64)glyph + 4, 4);
  } else {
    *start = 2 * (u64)big_endian(f->loca + 2 * (u64)glyph, 2);
    *end = 2 * (u64)big_endian(f->loca + 2 * (u64)glyph + 2, 2);
  }
}

// A glyph in range whose bytes hold its header, with a box the right way round, and its
// outline: a simple one or a composite of checked components.
bool glyph_outline(Walk *w, u32 glyph, u32 depth, Outline *o) {
  *o = outline_none();
  if (glyph >= w->f->glyphs) return false;
  u64 start, end;
  glyph_place(w->f, glyph, &start, &end);
  if (start == end) return true; /* no outline */
  if (start > end || end - start < 10) return false;
  const u8 *g = w->f->glyf + start;
  const i32 contours = (i16)(u16)big_endian(g, 2);
  if ((i16)(u16)big_endian(g + 2, 2) > (i16)(u16)big_endian(g + 6, 2) ||
      (i16)(u16)big_endian(g + 4, 2) > (i16)(u16)big_endian(g + 8, 2))
    return false;
  return contours >= 0 ? simple_outline(g, end - start, (u32)contours, o)
                       : composite_outline(w, g, end - start, depth, o);
}

// Every glyph of the atlas's range: in range, with a sound outline; its box at most
// FONT_MAX_SPAN line heights each way (the atlas allocates the box in pixels); the points
// and the boxes of the range together within their limits.
// The atlas sizes a glyph's bitmap from the box the glyph's header gives, not from its
// points, and the rasterizer takes the outline to lie inside that bitmap: an edge that
// runs far outside it is followed in floats that lose the precision its own assertions
// demand. So the drawn outline stays inside the box, but for the overhang of a real
// font's rounding (and of stb_truetype's placing of scaled components), FONT_OVERHANG_PARTS.
// The bitmap starts at the row of the box's top (the floor of -top times the scale). An
// edge that lies wholly above the bitmap is pulled down onto its first row, but not where
// that row is row 0, a top on the baseline or less than a pixel below it: there the
// rasterizer stops on an assertion. So a glyph whose box's top lies at or below the
// baseline draws nothing above the baseline either. Curves are flattened by halving in
// floats, whose rounding keeps every flattened point inside the box of the points.
bool atlas_glyphs_fit(Font *f) {
  if (f->line_height <= 0) return false; /* the atlas divides by it */
  const i64 span = FONT_MAX_SPAN * f->line_height, overhang = f->line_height / FONT_OVERHANG_PARTS;
  u64 points = 0, area = 0;
  for (const u16 *range = k_launcher_glyph_ranges; range[0]; range += 2)
    for (u32 c = range[0]; c <= range[1]; c++) {
      const u32 glyph = map_glyph(&f->map, c);
      if (!f->map.ok) return false;
      if (glyph == 0) continue; /* not in the font: the atlas leaves it out */
      Walk w = {f, {glyph}, 0};
      Outline o;
      if (!glyph_outline(&w, glyph, 0, &o)) return false;
      points += o.points;
      u64 start, end;
      glyph_place(f, glyph, &start, &end);
      if (start < end) {
        const u8 *g = f->glyf + start;
        const i64 x0 = (i16)(u16)big_endian(g + 2, 2), y0 = (i16)(u16)big_endian(g + 4, 2);
        const i64 x1 = (i16)(u16)big_endian(g + 6, 2), y1 = (i16)(u16)big_endian(g + 8, 2);
        if (x1 - x0 > span || y1 - y0 > span) return false;
        if (o.drawn.x0 < (float)(x0 - overhang) || o.drawn.x1 > (float)(x1 + overhang) ||
            o.drawn.y0 < (float)(y0 - overhang) || o.drawn.y1 > (float)(y1 + overhang))
          return false;
        if (y1 <= 0 && o.drawn.y1 > 0.0f) return false;
        area += (u64)((x1 - x0) * (y1 - y0));
      }
      if (points > FONT_MAX_TOTAL_POINTS || area > (u64)FONT_MAX_AREA * (u64)(f->line_height * f->line_height))
        return false;
    }
  return true;
}

} // namespace

const u16 k_launcher_glyph_ranges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0};

// [SECTION] the check
bool launcher_font_fits(const u8 *data, u64 len) {
  // A collection keeps its first font's offset at bytes 12..15; a plain font starts at 0.
  if (!data || len < 16) return false;
  const int start = stbtt_GetFontOffsetForIndex(data, 0);
  if (start < 0 || (u64)start + 12 > len) return false;
  const u8 *dir = data + start;
  const u64 count = big_endian(dir + 4, 2);
  if ((u64)start + 12 + 16 * count > len) return false;
  // Every table inside the file; of each tag the first record, as stb_truetype takes it
  // (which counts a table at offset 0 as missing).
  static const char k_tags[7][5] = {"cmap", "head", "hhea", "hmtx", "maxp", "loca", "glyf"};
  const u8 *table[7] = {};
  u64 size[7] = {};
  bool seen[7] = {};
  for (u64 i = 0; i < count; i++) {
    const u8 *rec = dir + 12 + 16 * i;
    const u64 at = big_endian(rec + 8, 4), n = big_endian(rec + 12, 4);
    if (at + n > len) return false;
    for (int t = 0; t < 7; t++)
      if (!seen[t] && !memcmp(rec, k_tags[t], 4)) {
        seen[t] = true;
        table[t] = at ? data + at : nullptr;
        size[t] = n;
      }
  }
  for (int t = 0; t < 7; t++)
    if (!table[t]) return false; /* TrueType outlines only: no CFF font */
  const u8 *cmap = table[0], *head = table[1], *hhea = table[2], *maxp = table[4], *loca = table[5];
  // What is read at fixed places: the character map, the long-offset flag, the line
  // height, the horizontal metrics' count, the glyph count.
  if (size[1] < 54 || size[2] < 36 || size[4] < 6) return false;
  u64 map_at = 0;
  if (!character_map_fits(cmap, size[0], &map_at)) return false;
  const u64 glyphs = big_endian(maxp + 4, 2), long_metrics = big_endian(hhea + 34, 2);
  if (long_metrics == 0 || size[3] < 4 * long_metrics + (glyphs > long_metrics ? 2 * (glyphs - long_metrics) : 0))
    return false;
  // Every glyph's place inside the glyph table.
  const u32 loca_format = big_endian(head + 50, 2);
  if (loca_format > 1) return false; /* stb_truetype would find no glyph at all */
  const bool long_offsets = loca_format == 1;
  const int entry = long_offsets ? 4 : 2;
  if (size[5] < (glyphs + 1) * entry) return false;
  for (u64 g = 0; g <= glyphs; g++)
    if ((u64)big_endian(loca + g * entry, entry) * (long_offsets ? 1 : 2) > size[6]) return false;
  Font f = {};
  f.map = Bytes{cmap + map_at, size[0] - map_at, 0, true};
  f.loca = loca;
  f.glyf = table[6];
  f.glyphs = (u32)glyphs;
  f.long_offsets = long_offsets;
  f.line_height = (i64)(i16)(u16)big_endian(hhea + 4, 2) - (i16)(u16)big_endian(hhea + 6, 2);
  return atlas_glyphs_fit(&f);
}
