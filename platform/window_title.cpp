// The window title's X11 properties (window_title.h). Xlib's names stay in this file.
#include "platform/window_title.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

// The next code point of a UTF-8 text, advancing p; -1 for a byte that starts no valid
// sequence (it is skipped alone).
static long next_code_point(const unsigned char **p) {
  const unsigned char *s = *p;
  const unsigned char c = *s;
  // The lead byte's high bits tell how many continuation bytes follow. A stray continuation byte
  // (0x80 to 0xBF) or 0xF8 and above gives -1.
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) {
    *p = s + 1;
    return -1;
  }
  // The shift keeps only the lead byte's payload bits: mask 0x1F for one extra byte, 0x0F for two,
  // 0x07 for three.
  long cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int i = 1; i <= extra; i++) {
    // The terminating NUL fails this test too, so a sequence cut off at the end of the text is
    // never read past it.
    if ((s[i] & 0xC0) != 0x80) {
      *p = s + 1;
      return -1;
    }
    cp = cp << 6 | (s[i] & 0x3F);
  }
  static const long k_least[4] = {0, 0x80, 0x800, 0x10000};
  *p = s + 1 + extra;
  // Overlong forms, surrogates and values above U+10FFFF are refused after the whole sequence is
  // consumed, so each becomes a single '?'. For example C0 80 decodes to 0, below the least value
  // 0x80.
  return cp < k_least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? -1 : cp;
}

int window_title_latin1(const char *utf8, char *out, int size) {
  if (!out || size <= 0) return 0;
  int n = 0;
  const unsigned char *p = (const unsigned char *)(utf8 ? utf8 : "");
  while (*p) {
    const long cp = next_code_point(&p);
    const char *stand_in = nullptr;
    char one[2] = {0, 0};
    if (cp >= 0x20 && cp <= 0xFF && (cp < 0x7F || cp >= 0xA0)) one[0] = (char)(unsigned char)cp;
    else if (cp == 0x2010 || cp == 0x2011 || cp == 0x2012 || cp == 0x2013 || cp == 0x2014 || cp == 0x2212)
      one[0] = '-';
    else if (cp == 0x2018 || cp == 0x2019) one[0] = '\'';
    else if (cp == 0x201C || cp == 0x201D) one[0] = '"';
    else if (cp == 0x2026) stand_in = "...";
    else one[0] = '?';
    const char *add = stand_in ? stand_in : one;
    const int len = (int)strlen(add);
    if (n + len >= size) break;
    memcpy(out + n, add, (size_t)len);
    n += len;
  }
  out[n] = 0;
  return n;
}

void window_title_publish(SDL_Window *window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!window) return;
  SDL_SysWMinfo info;
  // SDL checks this version before it fills the structure, so it must be set before the query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display *d = info.info.x11.display;
  const ::Window w = info.info.x11.window;
  const char *title = SDL_GetWindowTitle(window);
  if (!d || !w || !title) return;
  const Atom utf8_string = XInternAtom(d, "UTF8_STRING", False);
  const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  XChangeProperty(d, w, net_wm_name, utf8_string, 8, PropModeReplace, (const unsigned char *)title,
                  (int)strlen(title));
  char latin1[512];
  // WM_NAME gets at most 511 characters, while _NET_WM_NAME above carries the full title.
  const int n = window_title_latin1(title, latin1, (int)sizeof latin1);
  XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, (const unsigned char *)latin1, n);
  XFlush(d);
#else
  (void)window;
#endif
}
