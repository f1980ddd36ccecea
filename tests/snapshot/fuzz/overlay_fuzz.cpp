// Fuzz target of the overlay drawing: every operation with coordinates, sizes, radii and
// scales taken from the input (INT_MIN, INT_MAX and their neighbours often), drawing into
// an image framed by guard pixels, with the row padding of a pitched destination checked
// too. No operation may write outside its image or its declared size, invoke undefined
// behaviour or take long; rectangles, discs and both blits must also match a direct
// 64-bit reference of what they cover.
//
// Input: byte 0 and 1 the image's width and height (1-48), byte 2 the pitch padding
// (0-3 pixels), then operations until the input ends: an opcode byte, a flags byte (bits
// 0-1 pass a non-positive width or height instead of the real one, which must draw
// nothing) and the operation's arguments (numbers as described at next_int).
#include "snapshot/overlay.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Input {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  // Mostly the numbers where 32-bit arithmetic breaks, else small ones near the image.
  int next_int() {
    const uint8_t sel = byte();
    switch (sel & 7) {
    case 0: return INT_MIN;
    case 1: return INT_MAX;
    case 2: {
      u32 v = 0;
      for (int i = 0; i < 4; i++) v = v << 8 | byte();
      return (int)v;
    }
    case 3: return INT_MIN + (sel >> 3);
    case 4: return INT_MAX - (sel >> 3);
    default: return (int8_t)byte();
    }
  }
};

constexpr int kGuard = 64;
constexpr u32 kGuardValue = 0xA5C3E1F0u, kBack = 0x00000000u;

// A destination: guard, rows of stride pixels (the first w of them the image), guard.
// The allocation holds the widest stride; whatever of it is not image is guard.
struct Canvas {
  int w, h, pitch_px, stride;
  size_t alloc;
  u32 *buf;
  u32 *img() { return buf + kGuard; }
  bool in_image(size_t i) const {
    if (i < (size_t)kGuard) return false;
    i -= kGuard;
    return i < (size_t)stride * h && (int)(i % stride) < w;
  }
};

void check_frame(const Canvas &c) {
  for (size_t i = 0; i < c.alloc; i++)
    if (!c.in_image(i) && c.buf[i] != kGuardValue) abort();
}

void clear(Canvas &c) {
  for (size_t i = 0; i < c.alloc; i++) c.buf[i] = c.in_image(i) ? kBack : kGuardValue;
}

bool unchanged(const Canvas &c) {
  for (size_t i = 0; i < c.alloc; i++)
    if (c.in_image(i) && c.buf[i] != kBack) return false;
  return true;
}

int bad_size(Input &in) {
  static const int k[] = {0, -1, INT_MIN, -7};
  return k[in.byte() & 3];
}

void read_text(Input &in, char *text, size_t cap, const char **out) {
  const size_t n = in.byte() % (cap - 1);
  for (size_t i = 0; i < n; i++) text[i] = (char)in.byte();
  text[n] = 0;
  *out = (n == 0 && (in.n & 1)) ? nullptr : text;
}

// A small source image: up to 16 x 16 pixels with a spare column, its alpha varied.
struct Source {
  int w, h, pitch_px;
  u32 px[17 * 16];
};
void read_source(Input &in, Source *s) {
  s->w = in.byte() % 16 + 1;
  s->h = in.byte() % 16 + 1;
  s->pitch_px = s->w + (in.byte() & 1);
  static const u32 k_alpha[] = {0x00, 0xFF, 0x80, 0x01};
  for (int i = 0; i < s->pitch_px * s->h; i++) {
    const uint8_t b = in.byte();
    s->px[i] = k_alpha[b & 3] << 24 | (u32)b * 0x010101u;
  }
}

inline bool inside(i64 v, i64 lo, i64 len) { return v >= lo && v < lo + len; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  Input in{data, size};
  Canvas c;
  c.w = in.byte() % 48 + 1;
  c.h = in.byte() % 48 + 1;
  c.pitch_px = c.w + in.byte() % 4;
  c.stride = c.pitch_px;
  c.alloc = (size_t)c.pitch_px * c.h + 2 * kGuard;
  c.buf = (u32 *)malloc(c.alloc * sizeof(u32));
  if (!c.buf) return 0;
  static Source src;
  char text[96];
  for (int ops = 0; in.n && ops < 64; ops++) {
    const uint8_t op = in.byte() % 9, flags = in.byte();
    // Drawing operations take a pitch of their width, blits the padded one.
    c.stride = op >= 6 ? c.pitch_px : c.w;
    clear(c);
    const bool bad = (flags & 3) != 0;
    const int w = (flags & 1) ? bad_size(in) : c.w, h = (flags & 2) ? bad_size(in) : c.h;
    const u32 colour = 0xFF000000u | (u32)in.byte() << 8 | 1u; /* never kBack */
    u32 *img = c.img();
    switch (op) {
    case 0:
    case 1: {
      const int x = in.next_int(), y = in.next_int(), rw = in.next_int(), rh = in.next_int();
      if (op == 0) overlay_fill_rect(img, w, h, x, y, rw, rh, colour);
      else overlay_draw_rect(img, w, h, x, y, rw, rh, colour);
      if (bad) break;
      for (int py = 0; py < c.h; py++)
        for (int px = 0; px < c.w; px++) {
          bool in_rect = rw > 0 && rh > 0 && inside(px, x, rw) && inside(py, y, rh);
          if (op == 1)
            in_rect = in_rect && (px == x || py == y || px == (i64)x + rw - 1 || py == (i64)y + rh - 1);
          if ((img[(size_t)py * c.w + px] == colour) != in_rect) abort();
        }
      break;
    }
    case 2: {
      const int cx = in.next_int(), cy = in.next_int(), r = in.next_int();
      overlay_fill_circle(img, w, h, cx, cy, r, colour);
      if (bad) break;
      for (int py = 0; py < c.h; py++)
        for (int px = 0; px < c.w; px++) {
          const __int128 dx = (i64)px - cx, dy = (i64)py - cy;
          const bool in_disc = r >= 0 && dx * dx + dy * dy <= (__int128)r * r;
          if ((img[(size_t)py * c.w + px] == colour) != in_disc) abort();
        }
      break;
    }
    case 3: {
      const int x = in.next_int(), y = in.next_int();
      overlay_draw_button(img, w, h, x, y, (char)in.byte(), colour);
      break;
    }
    case 4:
    case 5: {
      const int x = in.next_int(), y = in.next_int(), scale = in.next_int();
      const char *t = nullptr;
      read_text(in, text, sizeof text, &t);
      if (op == 4) overlay_draw_text(img, w, h, x, y, t, colour, scale);
      else osd_draw_text16(img, w, h, x, y, t, colour);
      break;
    }
    case 6:
    case 7:
    case 8: {
      read_source(in, &src);
      int sw = src.w, sh = src.h;
      const uint8_t sflags = in.byte();
      if (sflags & 1) sw = bad_size(in);
      if (sflags & 2) sh = bad_size(in);
      const bool bad_src = (sflags & 3) != 0;
      const int pitch = c.pitch_px * 4;
      if (op == 6) {
        const int x = in.next_int(), y = in.next_int(), ow = in.next_int(), oh = in.next_int();
        overlay_blit_scaled(img, pitch, w, h, src.px, sw, sh, x, y, ow, oh);
        if (bad || bad_src || ow <= 0 || oh <= 0) {
          if (!unchanged(c)) abort();
          break;
        }
        for (int py = 0; py < c.h; py++)
          for (int px = 0; px < c.w; px++) {
            const i64 k = (i64)px - x, i = (i64)py - y;
            u32 want = kBack;
            if (k >= 0 && k < ow && i >= 0 && i < oh) {
              const u32 s = src.px[(size_t)((i64)sh * i / oh) * sw + (size_t)((i64)sw * k / ow)];
              const u32 a = s >> 24;
              if (a == 255) want = s;
              else if (a != 0) {
                want = 0xFF000000u;
                for (int sh8 = 0; sh8 < 24; sh8 += 8) want |= ((s >> sh8 & 0xFF) * a) / 255 << sh8;
              }
            }
            if (img[(size_t)py * c.pitch_px + px] != want) abort();
          }
      } else if (op == 7) {
        overlay_blit_fit(img, pitch, w, h, src.px, sw, sh);
        if ((bad || bad_src) && !unchanged(c)) abort();
      } else {
        overlay_scale_copy(img, pitch, w, h, src.px, src.pitch_px * 4, sw, sh);
        if (bad || bad_src) {
          if (!unchanged(c)) abort();
          break;
        }
        for (int py = 0; py < c.h; py++)
          for (int px = 0; px < c.w; px++) {
            const u32 want = src.px[(size_t)((i64)sh * py / c.h) * src.pitch_px + (size_t)((i64)sw * px / c.w)];
            if (img[(size_t)py * c.pitch_px + px] != want) abort();
          }
      }
      break;
    }
    }
    if (bad && !unchanged(c)) abort();
    check_frame(c);
  }
  free(c.buf);
  return 0;
}
