// The OpenGL function table, resolved by name (see gl_functions.h).
#include "host/gl_functions.h"

#include "platform/sdl_layer.h"

GlFunctions g_gl; /* owner: this file */
static GlProcLookup s_lookup = sdl_layer_gl_get_proc_address;

void gl_functions_set_lookup(GlProcLookup lookup) { s_lookup = lookup ? lookup : sdl_layer_gl_get_proc_address; }

bool gl_functions_load(const char **missing) {
  GlFunctions table = {};
  const char *absent = nullptr;
// The first name that fails is kept while the rest still resolve: with GetString and Enable both
// absent, *missing becomes "glGetString".
#define MORVEK_GL_RESOLVE(type, name)                         \
  table.name = (type)s_lookup("gl" #name);                    \
  if (!table.name && !absent) absent = "gl" #name;
  MORVEK_GL_FUNCTIONS(MORVEK_GL_RESOLVE)
#undef MORVEK_GL_RESOLVE
  if (missing) *missing = absent;
  if (absent) return false;
  // Published only once every entry resolved, so a failed load leaves the earlier g_gl unchanged.
  g_gl = table;
  return true;
}
