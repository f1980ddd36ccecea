// The window title as the desktop reads it (inside the SDL layer only): SDL's X11 driver
// hands a title to the window manager as UTF-8 only when the C library's character type
// is a UTF-8 one, which it never is here (the program stays in the "C" locale), so it put
// the UTF-8 bytes into WM_NAME typed as Latin-1 STRING and set no _NET_WM_NAME at all:
// "Elvarin: Vandry — Launcher" read as "Elvarin: Vandry â" in the window list. This sets
// both properties as they are meant: _NET_WM_NAME (which window managers read first) as
// UTF8_STRING with the title's bytes, WM_NAME as STRING in Latin-1 for the tools and
// window managers that read only that one. Other video drivers keep SDL's own title.
#pragma once

struct SDL_Window;

// Sets the title properties of the window's X window from its SDL title; nothing on
// another video driver.
void window_title_publish(SDL_Window *window);

// The UTF-8 text in Latin-1, as WM_NAME's STRING type holds it: characters above U+00FF
// become an ASCII stand-in (dashes '-', quotation marks '\'' and '"', the ellipsis "..."),
// else '?'; a byte that starts no valid sequence becomes '?'. Cut to fit out (size bytes,
// NUL included); the length.
int window_title_latin1(const char *utf8, char *out, int size);
