// Shader presets: the ".glslp" reader, the sources with their includes and parameter
// pragmas, compiling and linking each pass, lookup images, the locations looked up once,
// and the per-frame rendering through every pass with the previous-picture ring.
//
// [SECTION] files and paths
// [SECTION] the preset file
// [SECTION] shader sources
// [SECTION] compiling and locations
// [SECTION] lookup textures
// [SECTION] target sizes and their budget
// [SECTION] load and free
// [SECTION] rendering
#include "host/glsl_preset.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb/stb_image.h>

#include "host/settings/settings.h"
#include "host/gl_functions.h"
#include "host/paths.h"
#include "host/text.h"
#include "platform/image_head.h"
#include "platform/outside_file.h"
#include "platform/platform.h"

// [SECTION] files and paths
// A whole text file, or null when it is not a regular file of at most the size limit
// or cannot be read; the caller frees it.
static char *read_text_file(const char *path) {
  const i64 size = platform_file_size(path);
  if (size < 0 || size > GLSL_MAX_FILE_BYTES) return nullptr;
  return read_whole_file(path, nullptr);
}

static char *dup_text(const char *s) {
  char *r = nullptr;
  text_replace_dup(&r, s);
  return r;
}

// The file a Shader path names: below the executable's folder first for an
// "assets/shaders/" path, when it can be opened there. Newly allocated.
static char *find_preset_file(const char *path) {
  if (text_skip_prefix(path, "assets/shaders/")) {
    char dir[HOST_PATH_SIZE];
    host_exe_dir(dir, sizeof dir);
    char full[HOST_PATH_SIZE * 2];
    if (snprintf(full, sizeof full, "%s%s", dir, path) < (int)sizeof full) {
      FILE *f = platform_open_regular(full, nullptr);
      if (f) {
        fclose(f);
        return dup_text(full);
      }
    }
  }
  return dup_text(path);
}

static bool ends_with(const char *s, const char *tail) {
  const size_t n = strlen(s), t = strlen(tail);
  return n >= t && strcmp(s + n - t, tail) == 0;
}

// [SECTION] the preset file
static u32 parse_wrap(const char *v) {
  if (text_equal_nocase(v, "repeat")) return GL_REPEAT;
  // Core profiles have no GL_CLAMP: the edge clamp is what it meant for a texture's own
  // pixels.
  if (text_equal_nocase(v, "clamp_to_edge") || text_equal_nocase(v, "clamp")) return GL_CLAMP_TO_EDGE;
  return GL_CLAMP_TO_BORDER;
}

static u8 parse_scale_type(const char *v) {
  if (text_equal_nocase(v, "source")) return GLSL_SCALE_SOURCE;
  if (text_equal_nocase(v, "viewport")) return GLSL_SCALE_VIEWPORT;
  if (text_equal_nocase(v, "absolute")) return GLSL_SCALE_ABSOLUTE;
  return GLSL_SCALE_UNSET;
}

// A decimal floating-point number, narrowed to float only within its range: a value past
// it is an infinity of its sign (so the size check refuses it), not an undefined cast.
static float parse_number(const char *v) {
  const double d = strtod(v, nullptr);
  if (d != d) return NAN;
  if (d > FLT_MAX) return INFINITY;
  if (d < -FLT_MAX) return -INFINITY;
  return (float)d;
}

// A scale: the whole value a number as strtod reads it (blanks may follow it); NaN for
// any other text, "abc", "2abc" or nothing, which the load refuses as it refuses "nan".
static float parse_scale(const char *v) {
  char *end = nullptr;
  strtod(v, &end);
  if (end == v) return NAN;
  while (*end == ' ' || *end == '\t') end++;
  return *end ? NAN : parse_number(v);
}

// Whether a `shaders` value is a whole number past GLSL_MAX_PASSES (digits alone, of any
// length).
static bool past_pass_limit(const char *v) {
  if (!*v) return false;
  u32 n = 0;
  for (; *v; v++) {
    if (*v < '0' || *v > '9') return false;
    if (n <= GLSL_MAX_PASSES) n = n * 10 + (u32)(*v - '0');
  }
  return n > GLSL_MAX_PASSES;
}

// A whole number kept within 0..4,294,967,295 (no wrap past either end).
static u32 parse_count(const char *v) {
  const long long n = strtoll(v, nullptr, 10);
  return n < 0 ? 0u : n > (long long)UINT32_MAX ? UINT32_MAX : (u32)n;
}

// A decimal index below n with nothing after its digits; -1 otherwise.
static int parse_index(const char *s, int n) {
  if (!s || !*s) return -1;
  int v = 0;
  for (; *s; s++) {
    if (*s < '0' || *s > '9' || v > GLSL_MAX_PASSES) return -1;
    v = v * 10 + (*s - '0');
  }
  return v < n ? v : -1;
}

enum PassKey {
  KEY_FILTER_LINEAR,
  KEY_SCALE_TYPE,
  KEY_SCALE_TYPE_X,
  KEY_SCALE_TYPE_Y,
  KEY_SCALE,
  KEY_SCALE_X,
  KEY_SCALE_Y,
  KEY_SHADER,
  KEY_WRAP_MODE,
  KEY_MIPMAP_INPUT,
  KEY_FRAME_COUNT_MOD,
  KEY_FLOAT_FRAMEBUFFER,
  KEY_SRGB_FRAMEBUFFER,
  KEY_ALIAS,
};

// The per-pass keys in the order they are tried: "scale_type_x0" first meets
// "scale_type", whose index "_x0" does not parse, and falls through to "scale_type_x".
static bool apply_pass_key(GlslPreset *p, const char *key, const char *v) {
  static const char *const k_prefixes[] = {"filter_linear", "scale_type",    "scale_type_x",    "scale_type_y",
                                           "scale",         "scale_x",       "scale_y",         "shader",
                                           "wrap_mode",     "mipmap_input",  "frame_count_mod", "float_framebuffer",
                                           "srgb_framebuffer", "alias"};
  for (int k = 0; k < (int)(sizeof k_prefixes / sizeof k_prefixes[0]); k++) {
    const int index = parse_index(text_skip_prefix(key, k_prefixes[k]), p->pass_count);
    if (index < 0) continue;
    GlslPass *s = &p->pass[index + 1];
    switch (k) {
    case KEY_FILTER_LINEAR: s->filter = text_parse_bool(v, nullptr) ? GL_LINEAR : GL_NEAREST; break;
    case KEY_SCALE_TYPE: s->scale_type_x = s->scale_type_y = parse_scale_type(v); break;
    case KEY_SCALE_TYPE_X: s->scale_type_x = parse_scale_type(v); break;
    case KEY_SCALE_TYPE_Y: s->scale_type_y = parse_scale_type(v); break;
    case KEY_SCALE: s->scale_x = s->scale_y = parse_scale(v); break;
    case KEY_SCALE_X: s->scale_x = parse_scale(v); break;
    case KEY_SCALE_Y: s->scale_y = parse_scale(v); break;
    case KEY_SHADER: text_replace_dup(&s->shader_path, v); break;
    case KEY_WRAP_MODE: s->wrap_mode = parse_wrap(v); break;
    case KEY_MIPMAP_INPUT: s->mipmap_input = text_parse_bool(v, nullptr); break;
    case KEY_FRAME_COUNT_MOD: s->frame_count_mod = parse_count(v); break;
    case KEY_FLOAT_FRAMEBUFFER: s->float_framebuffer = text_parse_bool(v, nullptr); break;
    case KEY_SRGB_FRAMEBUFFER: s->srgb_framebuffer = text_parse_bool(v, nullptr); break;
    default: break; /* alias: accepted, not used */
    }
    return true;
  }
  return false;
}

// The blank-trimmed names of a ';' list, each handed to fn.
template <typename Fn> static void for_each_name(char *list, Fn fn) {
  char *cursor = list;
  while (cursor) {
    char *name = text_next_token(&cursor, ';');
    size_t n = strlen(name);
    while (n && (name[n - 1] == ' ' || name[n - 1] == '\t')) name[--n] = 0;
    if (n) fn(name);
  }
}

// The parameters are found by name through an open-addressed table of their indexes,
// hashed with FNV-1a: a preset or a shader may name thousands, and every name is looked
// up as it is read.
static u32 name_hash(const char *name) {
  u32 h = 2166136261u;
  for (const u8 *c = (const u8 *)name; *c; c++) h = (h ^ *c) * 16777619u;
  return h;
}

// The slot that holds the name, or the empty slot where it would go.
static u16 *param_slot(GlslPreset *p, const char *name) {
  for (u32 i = name_hash(name);; i++) {
    u16 *slot = &p->param_slot[i & (GLSL_PARAM_SLOTS - 1)];
    if (!*slot || strcmp(p->param[*slot - 1].name, name) == 0) return slot;
  }
}

static GlslParameter *find_param(GlslPreset *p, const char *name) {
  const u16 *slot = param_slot(p, name);
  return *slot ? &p->param[*slot - 1] : nullptr;
}

// The parameter of the name, added when new; null when the preset would name more than
// GLSL_MAX_PARAMETERS (reported once, against the file that names the next one).
static GlslParameter *add_param(GlslPreset *p, const char *name, const char *file) {
  u16 *slot = param_slot(p, name);
  if (*slot) return &p->param[*slot - 1];
  if (p->param_count == GLSL_MAX_PARAMETERS) {
    fprintf(stderr, "More than %d parameters in file '%s'\n", GLSL_MAX_PARAMETERS, file);
    return nullptr;
  }
  if (p->param_count == p->param_capacity) {
    const int cap = p->param_capacity ? p->param_capacity * 2 : 16;
    GlslParameter *grown = (GlslParameter *)realloc(p->param, sizeof(GlslParameter) * (size_t)cap);
    if (!grown) {
      fprintf(stderr, "Out of memory for the parameters of file '%s'\n", file);
      return nullptr;
    }
    p->param = grown;
    p->param_capacity = cap;
  }
  GlslParameter *q = &p->param[p->param_count++];
  memset(q, 0, sizeof *q);
  q->name = dup_text(name);
  for (i32 &loc : q->location) loc = -1;
  *slot = (u16)p->param_count;
  return q;
}

static void add_textures(GlslPreset *p, char *list) {
  for_each_name(list, [p](const char *name) {
    if (p->texture_count >= GLSL_MAX_TEXTURES) return;
    GlslTexture *t = &p->texture[p->texture_count++];
    t->name = dup_text(name);
    t->filter = GL_NEAREST;
    t->wrap_mode = GL_CLAMP_TO_BORDER;
  });
}

// A key naming a lookup texture or one of its settings.
static bool apply_texture_key(GlslPreset *p, const char *key, const char *v) {
  for (int i = 0; i < p->texture_count; i++) {
    GlslTexture *t = &p->texture[i];
    const char *rest = text_skip_prefix(key, t->name);
    if (!rest) continue;
    if (!*rest) text_replace_dup(&t->path, v);
    else if (!strcmp(rest, "_wrap_mode")) t->wrap_mode = parse_wrap(v);
    else if (!strcmp(rest, "_mipmap")) t->mipmap = text_parse_bool(v, nullptr);
    else if (!strcmp(rest, "_linear")) t->filter = text_parse_bool(v, nullptr) ? GL_LINEAR : GL_NEAREST;
    else continue;
    return true;
  }
  return false;
}

static void init_pass(GlslPass *s) {
  memset(s, 0, sizeof *s);
  s->scale_x = s->scale_y = 1.0f;
  s->wrap_mode = GL_CLAMP_TO_BORDER;
}

enum PresetRead {
  PRESET_READ,
  PRESET_UNREADABLE, /* said as "Unable to read file" */
  PRESET_REFUSED,    /* the reason is said already */
};

// Reads the preset text into p; not read when no valid `shaders` line came first. The
// messages about its lines are counted in said (a few of each kind are said).
static PresetRead parse_preset_lines(GlslPreset *p, const char *path, char *text, TextSaid *said) {
  char *cursor = text;
  int line_no = 0;
  while (char *line = text_next_line(&cursor)) {
    line_no++;
    char *value = text_split_key_value(line);
    if (!value) {
      if (*line && text_say(said, "Expecting key=value"))
        fprintf(stderr, "%s:%d: Expecting key=value\n", path, line_no);
      continue;
    }
    const char *key = line;
    if (*value == '"') {
      value++;
      if (char *q = strchr(value, '"')) *q = 0;
    }
    if (!p->pass_count) {
      if (strcmp(key, "shaders") != 0) {
        fprintf(stderr, "%s:%d: Expecting 'shaders'\n", path, line_no);
        return PRESET_UNREADABLE;
      }
      const int n = parse_index(value, GLSL_MAX_PASSES + 1);
      if (n < 1 && past_pass_limit(value)) {
        fprintf(stderr, "More than %d passes in file '%s'\n", GLSL_MAX_PASSES, path);
        return PRESET_REFUSED;
      }
      if (n < 1) return PRESET_UNREADABLE;
      p->pass_count = n;
      continue;
    }
    if (apply_pass_key(p, key, value)) continue;
    if (!p->texture_count && !strcmp(key, "textures")) {
      add_textures(p, value);
      continue;
    }
    if (!strcmp(key, "parameters")) {
      bool named = true;
      for_each_name(value, [&](const char *name) { named = named && add_param(p, name, path); });
      if (!named) return PRESET_UNREADABLE;
      continue;
    }
    if (apply_texture_key(p, key, value)) continue;
    if (GlslParameter *q = find_param(p, key)) {
      q->value = parse_number(value);
      q->given = true;
      continue;
    }
    if (text_say(said, "Unknown key")) fprintf(stderr, "%s:%d: Unknown key '%s'\n", path, line_no, key);
  }
  return p->pass_count > 0 ? PRESET_READ : PRESET_UNREADABLE;
}

static PresetRead parse_preset(GlslPreset *p, const char *path, char *text) {
  TextSaid said;
  text_said_begin(&said, path);
  const PresetRead read = parse_preset_lines(p, path, text, &said);
  text_said_end(&said);
  return read;
}

// [SECTION] shader sources
// "#pragma parameter NAME "description" initial minimum maximum [step]": the preset's
// own value wins over the initial one. false when the parameter is one too many.
static bool apply_pragma(GlslPreset *p, char *rest, const char *path) {
  char *cursor = rest;
  const char *name = text_next_word(&cursor);
  if (!*name) return true;
  text_next_word(&cursor); /* the description */
  const char *initial = text_next_word(&cursor);
  const char *minimum = text_next_word(&cursor);
  const char *maximum = text_next_word(&cursor);
  GlslParameter *q = add_param(p, name, path);
  if (!q) return false;
  if (!q->given) q->value = parse_number(initial);
  q->minimum = parse_number(minimum);
  q->maximum = parse_number(maximum);
  return true;
}

// The files read for one pass's source (includes of includes can branch out); the bytes
// kept are bounded by the buffer's size.
struct SourceBudget {
  int files;
};

// Appends the processed lines of a source file (includes read in place, pragmas
// dropped); false when a file cannot be read, includes nest too deeply, the source
// outgrows its budget or a pragma names a parameter too many.
static bool append_source(GlslPreset *p, const char *path, int depth, TextBuffer *out, SourceBudget *budget) {
  if (++budget->files > GLSL_MAX_SOURCE_FILES) {
    fprintf(stderr, "More than %d files included for the shader in file '%s'\n", GLSL_MAX_SOURCE_FILES, path);
    return false;
  }
  char *text = read_text_file(path);
  if (!text) {
    fprintf(stderr, "Unable to read file '%s'\n", path);
    return false;
  }
  bool ok = true;
  char *line = text;
  while (ok && line) {
    char *nl = strchr(line, '\n');
    if (!nl && !*line) break; /* nothing after the last line feed */
    if (nl) *nl = 0;
    char *next = nl ? nl + 1 : nullptr;
    const char *include = text_skip_prefix(line, "#include");
    char *pragma = (char *)text_skip_prefix(line, "#pragma parameter");
    if (include || pragma) {
      size_t n = strlen(line);
      if (n && line[n - 1] == '\r') line[n - 1] = 0;
    }
    if (include && (*include == ' ' || *include == '\t' || *include == '"')) {
      char *cursor = (char *)include;
      const char *name = text_next_word(&cursor);
      if (depth >= GLSL_MAX_INCLUDE_DEPTH) {
        fprintf(stderr, "Includes nested more than %d deep in file '%s'\n", GLSL_MAX_INCLUDE_DEPTH, path);
        ok = false;
      } else {
        char *resolved = path_replace_file_name(path, name);
        ok = append_source(p, resolved, depth + 1, out, budget);
        free(resolved);
      }
    } else if (pragma && (*pragma == ' ' || *pragma == '\t')) {
      ok = apply_pragma(p, pragma, path);
    } else if (out->size + strlen(line) + 1 > GLSL_MAX_FILE_BYTES) {
      fprintf(stderr, "Shader source over %d bytes in file '%s'\n", GLSL_MAX_FILE_BYTES, path);
      ok = false;
    } else {
      text_buffer_append(out, line, strlen(line));
      text_buffer_append(out, "\n", 1);
    }
    line = next;
  }
  free(text);
  return ok;
}

// [SECTION] compiling and locations
// Compiles one stage from the version line, the stage's defines and the rest of the
// source; false on failure (the log is printed either way when not empty).
static bool compile_stage(GLuint shader, const char *source, bool vertex, const char *path) {
  const char *version = "#version 330\n";
  size_t version_len = strlen(version);
  const char *rest = source;
  if (text_skip_prefix(source, "#version")) {
    const char *nl = strchr(source, '\n');
    version = source;
    version_len = nl ? (size_t)(nl - source) + 1 : strlen(source);
    rest = source + version_len;
  }
  const char *defines = vertex ? "#define VERTEX\n#define PARAMETER_UNIFORM\n" : "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
  const GLchar *parts[3] = {version, defines, rest};
  const GLint lengths[3] = {(GLint)version_len, (GLint)strlen(defines), (GLint)strlen(rest)};
  g_gl.ShaderSource(shader, 3, parts, lengths);
  g_gl.CompileShader(shader);
  GLint ok = 0;
  g_gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  char log[256] = "";
  g_gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
  if (log[0] || !ok)
    fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", ok ? "While" : "Error", vertex ? "vertex" : "fragment",
            path, log);
  return ok != 0;
}

static bool build_program(GlslPass *s, const char *source, const char *path) {
  const GLuint vs = g_gl.CreateShader(GL_VERTEX_SHADER), fs = g_gl.CreateShader(GL_FRAGMENT_SHADER);
  bool ok = compile_stage(vs, source, true, path) && compile_stage(fs, source, false, path);
  if (ok) {
    s->program = g_gl.CreateProgram();
    g_gl.AttachShader(s->program, vs);
    g_gl.AttachShader(s->program, fs);
    g_gl.LinkProgram(s->program);
    GLint linked = 0;
    g_gl.GetProgramiv(s->program, GL_LINK_STATUS, &linked);
    char log[256] = "";
    g_gl.GetProgramInfoLog(s->program, sizeof log, nullptr, log);
    if (log[0] || !linked) fprintf(stderr, "%s linking shader in file '%s':\n%s\n", linked ? "While" : "Error", path, log);
    ok = linked != 0;
  }
  g_gl.DeleteShader(vs);
  g_gl.DeleteShader(fs);
  return ok;
}

static GlslTextureSet lookup_set(GLuint program, const char *prefix) {
  char name[64];
  GlslTextureSet set;
  snprintf(name, sizeof name, "%sTexture", prefix);
  set.texture = g_gl.GetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sInputSize", prefix);
  set.input_size = g_gl.GetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sTextureSize", prefix);
  set.texture_size = g_gl.GetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sTexCoord", prefix);
  set.tex_coord = g_gl.GetAttribLocation(program, name);
  return set;
}

// Whether the named uniform is declared as a float (FrameCount and FrameDirection are
// ints by convention, but some shaders declare floats).
static bool uniform_is_float(GLuint program, const char *wanted) {
  GLint count = 0;
  g_gl.GetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; i++) {
    char name[64] = "";
    GLint size = 0;
    GLenum type = 0;
    g_gl.GetActiveUniform(program, (GLuint)i, sizeof name, nullptr, &size, &type, name);
    if (strcmp(name, wanted) == 0) return type == GL_FLOAT;
  }
  return false;
}

static void lookup_locations(GlslPreset *p, int i) {
  GlslPass *s = &p->pass[i];
  const GLuint prog = s->program;
  g_gl.UseProgram(prog);
  const GLint mvp = g_gl.GetUniformLocation(prog, "MVPMatrix");
  static const GLfloat k_mvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
  if (mvp >= 0) g_gl.UniformMatrix4fv(mvp, 1, GL_FALSE, k_mvp);
  s->mvp = mvp;
  s->source = lookup_set(prog, "");
  s->output_size = g_gl.GetUniformLocation(prog, "OutputSize");
  s->frame_count = g_gl.GetUniformLocation(prog, "FrameCount");
  s->frame_direction = g_gl.GetUniformLocation(prog, "FrameDirection");
  s->frame_count_float = s->frame_count >= 0 && uniform_is_float(prog, "FrameCount");
  s->frame_direction_float = s->frame_direction >= 0 && uniform_is_float(prog, "FrameDirection");
  s->lut_tex_coord = g_gl.GetAttribLocation(prog, "LUTTexCoord");
  s->vertex_coord = g_gl.GetAttribLocation(prog, "VertexCoord");
  s->orig = lookup_set(prog, "Orig");
  char prefix[32];
  for (int k = 0; k < GLSL_MAX_PREV; k++) {
    if (k == 0) snprintf(prefix, sizeof prefix, "Prev");
    else snprintf(prefix, sizeof prefix, "Prev%d", k);
    s->prev[k] = lookup_set(prog, prefix);
    if (s->prev[k].texture >= 0 && k + 1 > p->prev_count) p->prev_count = k + 1;
  }
  for (int j = 0; j < GLSL_MAX_PASSES; j++) {
    snprintf(prefix, sizeof prefix, "Pass%d", j);
    s->pass[j] = lookup_set(prog, prefix);
    snprintf(prefix, sizeof prefix, "PassPrev%d", j);
    s->pass_prev[j] = lookup_set(prog, prefix);
  }
  for (int t = 0; t < p->texture_count; t++) s->lut[t] = g_gl.GetUniformLocation(prog, p->texture[t].name);
  for (int q = 0; q < p->param_count; q++) p->param[q].location[i - 1] = g_gl.GetUniformLocation(prog, p->param[q].name);
  g_gl.UseProgram(0);
}

// [SECTION] lookup textures
static GLint min_filter(u32 filter, bool mipmap) {
  if (!mipmap) return (GLint)filter;
  return filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// Whether the file, from where it stands, begins as a PNG, a JPEG or a TGA: the formats of
// the lookup images. The decoder knows more and would read their headers too (a PNM
// header's numbers overflow its reader); each of those begins with a second byte above 1,
// where a TGA has its colour-map type, 0 or 1. The file is left where it stood.
static bool png_jpeg_or_tga(FILE *f) {
  static const u8 k_png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  u8 head[8];
  const long at = ftell(f);
  const size_t n = at < 0 ? 0 : fread(head, 1, sizeof head, f);
  if (at < 0 || fseek(f, at, SEEK_SET) != 0) return false;
  if (n == sizeof head && memcmp(head, k_png, sizeof head) == 0) return true;
  if (n >= 2 && head[0] == 0xFF && head[1] == 0xD8) return true;
  return n >= 2 && head[1] <= 1;
}

// A header that claims no pixels (a TGA of 0 x 0) is no image the
// decoder can give: it is unreadable, not too large.
GlslImageVerdict glsl_preset_check_image(FILE *f, int max_side, GlslImageHeader *header) {
  int w = 0, h = 0, channels = 0;
  *header = GlslImageHeader{0, 0, 0};
  if (!f || !png_jpeg_or_tga(f) || !image_jpeg_tables_fit(f) || !stbi_info_from_file(f, &w, &h, &channels) || w < 1 ||
      h < 1)
    return GLSL_IMAGE_UNREADABLE;
  *header = GlslImageHeader{w, h, channels};
  if ((i64)w * h > GLSL_MAX_IMAGE_PIXELS || w > max_side || h > max_side) return GLSL_IMAGE_TOO_LARGE;
  return GLSL_IMAGE_USABLE;
}

// Decodes the image into the bound texture. The header is checked before anything is
// decoded: at most 16,777,216 pixels and the largest texture side.
static void load_image(const char *path, int max_side, bool mipmap) {
  // Only a regular file: a FIFO or a device named by a preset would stall the read.
  FILE *f = platform_open_regular(path, nullptr);
  GlslImageHeader header = {0, 0, 0};
  const GlslImageVerdict verdict = f ? glsl_preset_check_image(f, max_side, &header) : GLSL_IMAGE_UNREADABLE;
  if (verdict != GLSL_IMAGE_USABLE) {
    if (f) fclose(f);
    if (verdict == GLSL_IMAGE_TOO_LARGE)
      fprintf(stderr, "Image '%s' is too large (%dx%d)\n", path, header.width, header.height);
    else
      fprintf(stderr, "Unable to read PNG '%s'\n", path);
    return;
  }
  const int w = header.width, h = header.height, channels = header.channels;
  // Four channels stay RGBA; everything else arrives as RGB, which is how a grey image
  // reads (core profiles have no luminance format).
  const int want = channels == 4 ? 4 : 3;
  int dw = 0, dh = 0, dc = 0;
  u8 *data = stbi_load_from_file(f, &dw, &dh, &dc, want);
  fclose(f);
  if (!data || dw != w || dh != h) {
    stbi_image_free(data);
    fprintf(stderr, "Unable to read PNG '%s'\n", path);
    return;
  }
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, want == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, data);
  g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (mipmap) g_gl.GenerateMipmap(GL_TEXTURE_2D);
  stbi_image_free(data);
}

static void create_lookup_textures(GlslPreset *p, const char *preset_path) {
  for (int i = 0; i < p->texture_count; i++) {
    GlslTexture *t = &p->texture[i];
    g_gl.GenTextures(1, &t->texture);
    g_gl.BindTexture(GL_TEXTURE_2D, t->texture);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)t->wrap_mode);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)t->wrap_mode);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)t->filter);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter(t->filter, t->mipmap));
    if (t->path) {
      char *resolved = path_replace_file_name(preset_path, t->path);
      load_image(resolved, p->max_texture_size, t->mipmap);
      free(resolved);
    }
  }
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
}

// [SECTION] target sizes and their budget
static int s_largest_w = GLSL_LARGEST_OUTPUT_MIN_W, s_largest_h = GLSL_LARGEST_OUTPUT_MIN_H;

void glsl_preset_set_largest_output(int w, int h) {
  s_largest_w = w < GLSL_LARGEST_OUTPUT_MIN_W ? GLSL_LARGEST_OUTPUT_MIN_W : w > 0xFFFF ? 0xFFFF : w;
  s_largest_h = h < GLSL_LARGEST_OUTPUT_MIN_H ? GLSL_LARGEST_OUTPUT_MIN_H : h > 0xFFFF ? 0xFFFF : h;
}

// The largest value one axis of a pass's target can take, before it is cut to whole
// pixels: by its scale type from the previous target's largest (the largest picture for
// the first pass) or from the largest output. Unset counts as source before the last pass.
static double largest_extent(u8 type, float scale, double previous, int output) {
  switch (type) {
  case GLSL_SCALE_VIEWPORT: return (double)output * scale;
  case GLSL_SCALE_ABSOLUTE: return scale;
  default: return previous * scale;
  }
}

static u64 target_pixel_bytes(const GlslPass *s) { return !s->srgb_framebuffer && s->float_framebuffer ? 16 : 4; }

static u64 mib_up(u64 bytes) { return (bytes + (1u << 20) - 1) >> 20; }

// Works out every intermediate pass's largest target (the last pass draws into the
// window and has none) before any texture is made, and refuses a preset whose targets
// could pass the GL's largest side, the budget of a pass or the budget of all of them.
static bool size_targets(GlslPreset *p, const char *file) {
  p->largest_output_w = s_largest_w;
  p->largest_output_h = s_largest_h;
  const u64 output = (u64)s_largest_w * (u64)s_largest_h;
  p->pass_budget = output * GLSL_PASS_BUDGET;
  p->total_budget = output * GLSL_TOTAL_BUDGET;
  const int side = p->max_texture_size;
  double previous_w = GLSL_LARGEST_PICTURE_W, previous_h = GLSL_LARGEST_PICTURE_H;
  u64 total = 0;
  for (int i = 1; i <= p->pass_count; i++) {
    GlslPass *s = &p->pass[i];
    // Any pass's, the last one's too: a scale that is not a number has no size to give.
    if (std::isnan(s->scale_x) || std::isnan(s->scale_y)) {
      fprintf(stderr, "Pass %d in file '%s' has a scale that is not a number\n", i - 1, file);
      return false;
    }
    if (i == p->pass_count) break; /* the last pass draws into the window */
    const double w = largest_extent(s->scale_type_x, s->scale_x, previous_w, s_largest_w);
    const double h = largest_extent(s->scale_type_y, s->scale_y, previous_h, s_largest_h);
    if (w >= (double)side + 1.0 || h >= (double)side + 1.0) {
      fprintf(stderr, "Pass %d in file '%s' needs a target past %d pixels a side\n", i - 1, file, side);
      return false;
    }
    const int tw = w >= 1.0 ? (int)w : 1, th = h >= 1.0 ? (int)h : 1;
    u64 bytes = (u64)tw * (u64)th * target_pixel_bytes(s);
    if (p->pass[i + 1].mipmap_input) bytes += bytes / 3; /* the next pass's mipmaps of it */
    if (bytes > p->pass_budget) {
      fprintf(stderr, "Pass %d in file '%s' needs a %dx%d target of %llu MiB; at most %llu MiB a pass\n", i - 1, file,
              tw, th, (unsigned long long)mib_up(bytes), (unsigned long long)(p->pass_budget >> 20));
      return false;
    }
    total += bytes;
    s->max_width = (u16)tw;
    s->max_height = (u16)th;
    previous_w = tw;
    previous_h = th;
  }
  p->target_bytes = total;
  if (total > p->total_budget) {
    fprintf(stderr, "The passes in file '%s' need %llu MiB of targets; at most %llu MiB together\n", file,
            (unsigned long long)mib_up(total), (unsigned long long)(p->total_budget >> 20));
    return false;
  }
  return true;
}

// [SECTION] load and free
void glsl_preset_free(GlslPreset *p) {
  if (!p) return;
  for (int i = 1; i <= p->pass_count; i++) {
    GlslPass *s = &p->pass[i];
    if (s->program) g_gl.DeleteProgram(s->program);
    if (s->framebuffer) g_gl.DeleteFramebuffers(1, &s->framebuffer);
    if (s->texture) g_gl.DeleteTextures(1, &s->texture);
    free(s->shader_path);
  }
  for (int i = 0; i < p->texture_count; i++) {
    if (p->texture[i].texture) g_gl.DeleteTextures(1, &p->texture[i].texture);
    free(p->texture[i].name);
    free(p->texture[i].path);
  }
  for (GlPicture &prev : p->prev)
    if (prev.texture) g_gl.DeleteTextures(1, &prev.texture);
  if (p->vertex_buffer) g_gl.DeleteBuffers(1, &p->vertex_buffer);
  if (p->vertex_array) g_gl.DeleteVertexArrays(1, &p->vertex_array);
  for (int i = 0; i < p->param_count; i++) free(p->param[i].name);
  free(p->param);
  free(p);
}

// The passes' sources compiled and linked, each with its framebuffer and texture.
static bool build_passes(GlslPreset *p, const char *found, bool single) {
  for (int i = 1; i <= p->pass_count; i++) {
    GlslPass *s = &p->pass[i];
    if (!s->shader_path) {
      fprintf(stderr, "shader%d attribute missing\n", i - 1);
      return false;
    }
    // A single ".glsl" file is its own pass: its path is used as found.
    char *resolved = single ? dup_text(found) : path_replace_file_name(found, s->shader_path);
    TextBuffer source = {};
    SourceBudget budget = {0};
    bool ok = append_source(p, resolved, 0, &source, &budget);
    if (ok && source.size == 0) {
      fprintf(stderr, "Couldn't read shader in file '%s'\n", s->shader_path);
      ok = false;
    }
    if (ok) {
      text_buffer_append(&source, "", 1);
      ok = build_program(s, (const char *)source.data, resolved);
    }
    free(source.data);
    free(resolved);
    if (!ok) return false;
    g_gl.GenFramebuffers(1, &s->framebuffer);
    g_gl.GenTextures(1, &s->texture);
  }
  return true;
}

// Lookup images, clamped parameters, locations, the ring and the vertex buffer.
static void finish_load(GlslPreset *p, const char *found) {
  create_lookup_textures(p, found);
  for (int i = 0; i < p->param_count; i++) {
    GlslParameter *q = &p->param[i];
    if (q->value < q->minimum) q->value = q->minimum;
    else if (q->value > q->maximum) q->value = q->maximum;
  }
  for (int i = 1; i <= p->pass_count; i++) lookup_locations(p, i);
  for (int k = 0; k < p->prev_count; k++) g_gl.GenTextures(1, &p->prev[GLSL_PREV_RING - 1 - k].texture);
  // Positions and intermediate texture coordinates, then (at byte 32) the last pass's
  // coordinates, upside down into the window.
  static const GLfloat k_vertices[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
  g_gl.GenVertexArrays(1, &p->vertex_array);
  g_gl.GenBuffers(1, &p->vertex_buffer);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, p->vertex_buffer);
  g_gl.BufferData(GL_ARRAY_BUFFER, sizeof k_vertices, k_vertices, GL_STATIC_DRAW);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

GlslPreset *glsl_preset_load(const char *path) {
  GlslPreset *p = (GlslPreset *)calloc(1, sizeof(GlslPreset));
  if (!p) return nullptr;
  for (GlslPass &s : p->pass) init_pass(&s);
  char *found = find_preset_file(path);
  const bool single = strlen(path) > 4 && ends_with(path, ".glsl");
  bool ok = true;
  if (single) {
    p->pass_count = 1;
    p->pass[1].shader_path = dup_text(found);
  } else {
    char *text = read_text_file(found);
    const PresetRead read = text ? parse_preset(p, found, text) : PRESET_UNREADABLE;
    free(text);
    ok = read == PRESET_READ;
    if (read == PRESET_UNREADABLE) fprintf(stderr, "Unable to read file '%s'\n", found);
  }
  // The largest side a pass can render: a texture's and a framebuffer attachment's.
  GLint max_side = 0, max_render = 0;
  g_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
  g_gl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_render);
  if (max_render > 0 && max_render < max_side) max_side = max_render;
  p->max_texture_size = max_side < 1 ? 1 : max_side > 0xFFFF ? 0xFFFF : max_side;
  GLint units = 0;
  g_gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  p->max_texture_units = units > 0 ? units : 16;
  ok = ok && size_targets(p, found);
  ok = ok && build_passes(p, found, single);
  if (ok) finish_load(p, found);
  free(found);
  if (!ok) {
    glsl_preset_free(p);
    return nullptr;
  }
  return p;
}

// [SECTION] rendering
namespace {

// The texture units and vertex attributes one pass uses.
struct PassBinding {
  int unit, max_units;
  GLuint enabled[64];
  int enabled_count;
  uintptr_t coord_offset;
};

} // namespace

static void enable_coords(PassBinding *b, GLint location, uintptr_t offset) {
  if (location < 0) return;
  g_gl.EnableVertexAttribArray((GLuint)location);
  g_gl.VertexAttribPointer((GLuint)location, 2, GL_FLOAT, GL_FALSE, 0, (const void *)offset);
  if (b->enabled_count < (int)(sizeof b->enabled / sizeof b->enabled[0])) b->enabled[b->enabled_count++] = (GLuint)location;
}

static void bind_sampler(PassBinding *b, GLint location, GLuint texture) {
  if (location < 0 || b->unit >= b->max_units) return;
  g_gl.ActiveTexture(GL_TEXTURE0 + (GLenum)b->unit);
  g_gl.BindTexture(GL_TEXTURE_2D, texture);
  g_gl.Uniform1i(location, b->unit);
  b->unit++;
}

static void bind_set(PassBinding *b, const GlslTextureSet *set, GLuint texture, int w, int h) {
  bind_sampler(b, set->texture, texture);
  if (set->input_size >= 0) g_gl.Uniform2f(set->input_size, (float)w, (float)h);
  if (set->texture_size >= 0) g_gl.Uniform2f(set->texture_size, (float)w, (float)h);
  enable_coords(b, set->tex_coord, b->coord_offset);
}

// One axis of a pass's output: by its scale type, the last pass filling the viewport
// when none is given; kept within 1..limit (the pass's largest target, which the load
// worked out; a larger window than that was sized for does not grow it).
static int output_extent(u8 type, float scale, int previous, int viewport, bool last, int limit, bool *clamped) {
  double v;
  switch (type) {
  case GLSL_SCALE_SOURCE: v = (double)previous * scale; break;
  case GLSL_SCALE_VIEWPORT: v = (double)viewport * scale; break;
  case GLSL_SCALE_ABSOLUTE: v = scale; break;
  default: v = last ? (double)viewport : (double)previous * scale; break;
  }
  if (!(v >= 1.0)) {
    *clamped = true;
    return 1;
  }
  if (v >= (double)limit + 1.0) {
    *clamped = true;
    return limit;
  }
  return (int)v;
}

static void define_output(const GlslPass *s) {
  g_gl.BindTexture(GL_TEXTURE_2D, s->texture);
  if (s->srgb_framebuffer)
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, s->width, s->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  else if (s->float_framebuffer)
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, s->width, s->height, 0, GL_RGBA, GL_FLOAT, nullptr);
  else
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, s->width, s->height, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, nullptr);
}

static void bind_input(const GlslPass *s, const GlslPass *in, bool last) {
  u32 filter = s->filter;
  if (!filter) filter = last && g_host_settings.linear_filtering ? GL_LINEAR : GL_NEAREST;
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, in->texture);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter(filter, s->mipmap_input));
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)s->wrap_mode);
  g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)s->wrap_mode);
  if (s->mipmap_input) g_gl.GenerateMipmap(GL_TEXTURE_2D);
}

static void bind_uniforms(GlslPreset *p, int i, PassBinding *b) {
  GlslPass *s = &p->pass[i];
  const GlslPass *in = &p->pass[i - 1];
  bind_set(b, &s->source, in->texture, in->width, in->height);
  if (s->output_size >= 0) g_gl.Uniform2f(s->output_size, (float)s->width, (float)s->height);
  const u32 count = s->frame_count_mod ? p->frame_count % s->frame_count_mod : p->frame_count;
  if (s->frame_count >= 0) {
    if (s->frame_count_float) g_gl.Uniform1f(s->frame_count, (float)count);
    else g_gl.Uniform1i(s->frame_count, (GLint)count);
  }
  if (s->frame_direction >= 0) {
    if (s->frame_direction_float) g_gl.Uniform1f(s->frame_direction, 1.0f);
    else g_gl.Uniform1i(s->frame_direction, 1);
  }
  enable_coords(b, s->lut_tex_coord, b->coord_offset);
  enable_coords(b, s->vertex_coord, 0);
  bind_set(b, &s->orig, p->pass[0].texture, p->pass[0].width, p->pass[0].height);
  for (int k = 0; k < p->prev_count; k++) {
    const GlPicture *prev = &p->prev[(p->frame_count - 1 - (u32)k) & (GLSL_PREV_RING - 1)];
    if (prev->width) bind_set(b, &s->prev[k], prev->texture, prev->width, prev->height);
  }
  for (int t = 0; t < p->texture_count; t++) bind_sampler(b, s->lut[t], p->texture[t].texture);
  for (int j = 1; j < i; j++) bind_set(b, &s->pass[j], p->pass[j].texture, p->pass[j].width, p->pass[j].height);
  for (int j = 1; j < i; j++)
    bind_set(b, &s->pass_prev[i - j], p->pass[j].texture, p->pass[j].width, p->pass[j].height);
  for (int q = 0; q < p->param_count; q++)
    if (p->param[q].location[i - 1] >= 0) g_gl.Uniform1f(p->param[q].location[i - 1], p->param[q].value);
}

void glsl_preset_render(GlslPreset *p, GlPicture *picture, int x, int y, int vw, int vh) {
  GlslPass *rec = p->pass;
  rec[0].texture = picture->texture;
  rec[0].width = picture->width;
  rec[0].height = picture->height;
  GLint drawn = 0;
  g_gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
  g_gl.BindVertexArray(p->vertex_array);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, p->vertex_buffer);
  for (int i = 1; i <= p->pass_count; i++) {
    GlslPass *s = &rec[i];
    const bool last = i == p->pass_count;
    bool clamped = false;
    const int side = p->max_texture_size;
    const int limit_w = last || s->max_width < 1 || s->max_width > side ? side : s->max_width;
    const int limit_h = last || s->max_height < 1 || s->max_height > side ? side : s->max_height;
    const int w = output_extent(s->scale_type_x, s->scale_x, rec[i - 1].width, vw, last, limit_w, &clamped);
    const int h = output_extent(s->scale_type_y, s->scale_y, rec[i - 1].height, vh, last, limit_h, &clamped);
    if (clamped && !p->size_clamp_reported) {
      p->size_clamp_reported = true;
      fprintf(stderr, "[shader] pass %d: output size out of range; kept within 1x1..%dx%d\n", i - 1, limit_w, limit_h);
    }
    s->width = (u16)(w > 0xFFFF ? 0xFFFF : w);
    s->height = (u16)(h > 0xFFFF ? 0xFFFF : h);
    if (last) {
      g_gl.BindFramebuffer(GL_FRAMEBUFFER, (GLuint)drawn);
      g_gl.Viewport(x, y, vw, vh);
    } else {
      define_output(s);
      g_gl.Viewport(0, 0, s->width, s->height);
      g_gl.BindFramebuffer(GL_FRAMEBUFFER, s->framebuffer);
      g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->texture, 0);
      if (s->srgb_framebuffer) g_gl.Enable(GL_FRAMEBUFFER_SRGB);
    }
    bind_input(s, &rec[i - 1], last);
    g_gl.UseProgram(s->program);
    PassBinding b = {};
    b.max_units = p->max_texture_units;
    b.coord_offset = last ? 32 : 0;
    bind_uniforms(p, i, &b);
    g_gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    for (int a = 0; a < b.enabled_count; a++) g_gl.DisableVertexAttribArray(b.enabled[a]);
    if (!last && s->srgb_framebuffer) g_gl.Disable(GL_FRAMEBUFFER_SRGB);
  }
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, (GLuint)drawn);
  g_gl.UseProgram(0);
  g_gl.ActiveTexture(GL_TEXTURE0);
  g_gl.BindTexture(GL_TEXTURE_2D, 0);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  g_gl.BindVertexArray(0);
  if (p->prev_count > 0) {
    // The picture joins the ring; the caller gets the oldest entry's texture to fill next.
    p->prev[p->frame_count & (GLSL_PREV_RING - 1)] = GlPicture{rec[0].texture, rec[0].width, rec[0].height};
    GlPicture *oldest = &p->prev[(p->frame_count - (u32)p->prev_count) & (GLSL_PREV_RING - 1)];
    *picture = *oldest;
    *oldest = GlPicture{0, 0, 0};
  }
  p->frame_count++;
}
