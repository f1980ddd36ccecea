// Fuzz target of the shader preset loader: a preset with the files it names, loaded and
// rendered a few times without an OpenGL context. The GL functions are stand-ins that
// keep the names they hand out and a program's words, so the loader runs as far as on
// a real GL: a source compiles unless it holds "#error", links when it has a main, and a
// name the source holds has a location.
//
// The input is one or more files: the first is the preset (named "p.glslp" unless the
// input begins with a line "@@file NAME"), each line "@@file NAME" starts the next one.
// A NAME is up to four folders and a file name of letters, digits, '.', '_' and '-' (no
// part starting with '.'); a file with any other name is left out. The files are written
// into the target's own folder and removed after the input; the preset is loaded by its
// full path there.
//
// Besides a crash, an overread or undefined behaviour, it stops when the loader or the
// renderer
//  - uses a GL name it does not hold (a texture, framebuffer, buffer, vertex array,
//    shader or program deleted, never made, or deleted twice);
//  - leaves a GL object behind: after a refused load nothing is left, after a load and
//    its free only the caller's picture texture;
//  - defines a texture outside 1..the largest side, a texture unit or sampler past the
//    units there are, a vertex attribute past 16 or coordinates outside its 64-byte
//    buffer;
//  - hands the caller back a picture that is not a texture it holds.
// Standard error (every refused line and file is reported) is closed by the test's run
// (-close_fd_mask=2).
#include "host/glsl_preset.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>
#include <sys/stat.h>

// The lookup images' decoder, compiled here with the sanitizers.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "host/settings/settings.h"
#include "host/gl_functions.h"
#include "host/host_log.h"
#include "host/title.h"

#include "../../launcher_lib/fuzz/fuzz_scratch.h"

// [SECTION] the stand-ins of what the loader calls besides GL
HostSettings g_host_settings;
const TitleDescriptor *g_title;
GlFunctions g_gl;
void host_fatal_error(const char *) { abort(); }

// [SECTION] the GL stand-ins
namespace {

enum { MAX_SIDE = 16384, MAX_UNITS = 32, MAX_ATTRIBS = 16, VERTEX_BYTES = 64 };
enum Kind { TEXTURE, FRAMEBUFFER, BUFFER, VERTEX_ARRAY, SHADER, PROGRAM, KINDS };

struct Program {
  std::string source;
  std::set<std::string> words;
  std::map<std::string, int> uniforms, attribs; /* handed out, in order */
  std::vector<std::string> active;              /* uniform names by index */
  bool linked = false;
};

struct Gl {
  std::set<GLuint> live[KINDS];
  GLuint next = 1;
  std::map<GLuint, std::string> shader_source;
  std::map<GLuint, std::vector<GLuint>> attached;
  std::map<GLuint, Program> programs;
  GLuint bound_buffer = 0;
};
Gl s_gl;

[[noreturn]] void fault(const char *what) {
  fprintf(stdout, "GL stand-in: %s\n", what);
  fflush(stdout);
  abort();
}

void make(Kind k, GLsizei n, GLuint *out) {
  if (n < 0 || !out) fault("a negative count or no output");
  for (GLsizei i = 0; i < n; i++) {
    out[i] = s_gl.next++;
    s_gl.live[k].insert(out[i]);
  }
}

void drop(Kind k, GLsizei n, const GLuint *names) {
  if (n < 0 || !names) fault("a negative count or no names");
  for (GLsizei i = 0; i < n; i++) {
    if (names[i] == 0) continue;
    if (!s_gl.live[k].erase(names[i])) fault("deleting a name not held");
  }
}

void need(Kind k, GLuint name, const char *what) {
  if (name && !s_gl.live[k].count(name)) fault(what);
}

bool ident_start(char c) { return isalpha((unsigned char)c) || c == '_'; }
bool ident_char(char c) { return isalnum((unsigned char)c) || c == '_'; }

void collect_words(Program *p) {
  const std::string &s = p->source;
  for (size_t i = 0; i < s.size();) {
    if (!ident_start(s[i])) {
      i++;
      continue;
    }
    size_t j = i;
    while (j < s.size() && ident_char(s[j])) j++;
    if (p->words.size() < 100000) p->words.insert(s.substr(i, j - i));
    i = j;
  }
}

void APIENTRY gl_get_integerv(GLenum what, GLint *out) {
  if (what == GL_MAX_TEXTURE_SIZE) *out = MAX_SIDE;
  else if (what == GL_MAX_TEXTURE_IMAGE_UNITS) *out = MAX_UNITS;
  else *out = 0; /* the default framebuffer is bound for drawing */
}
void APIENTRY gl_gen_textures(GLsizei n, GLuint *out) { make(TEXTURE, n, out); }
void APIENTRY gl_delete_textures(GLsizei n, const GLuint *names) { drop(TEXTURE, n, names); }
void APIENTRY gl_bind_texture(GLenum, GLuint name) { need(TEXTURE, name, "binding a texture not held"); }
void APIENTRY gl_active_texture(GLenum unit) {
  if (unit < GL_TEXTURE0 || unit >= GL_TEXTURE0 + MAX_UNITS) fault("a texture unit past the units there are");
}
void APIENTRY gl_tex_image_2d(GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum format, GLenum type,
                              const void *data) {
  if (w < 1 || h < 1 || w > MAX_SIDE || h > MAX_SIDE) fault("a texture side outside 1..the largest");
  if (!data) return;
  // Every byte of the pixels is there (the sanitizer sees a short buffer).
  const size_t channels = format == GL_RGBA || format == GL_BGRA ? 4 : format == GL_RGB ? 3 : 1;
  const size_t bytes = type == GL_FLOAT ? 4 : 1;
  const u8 *p = (const u8 *)data;
  volatile u8 sink = p[0] ^ p[(size_t)w * (size_t)h * channels * bytes - 1];
  (void)sink;
}
void APIENTRY gl_tex_parameteri(GLenum, GLenum, GLint) {}
void APIENTRY gl_generate_mipmap(GLenum) {}
void APIENTRY gl_pixel_storei(GLenum, GLint) {}
void APIENTRY gl_gen_buffers(GLsizei n, GLuint *out) { make(BUFFER, n, out); }
void APIENTRY gl_delete_buffers(GLsizei n, const GLuint *names) { drop(BUFFER, n, names); }
void APIENTRY gl_bind_buffer(GLenum, GLuint name) {
  need(BUFFER, name, "binding a buffer not held");
  s_gl.bound_buffer = name;
}
void APIENTRY gl_buffer_data(GLenum, GLsizeiptr size, const void *data, GLenum) {
  if (!s_gl.bound_buffer || size != VERTEX_BYTES || !data) fault("vertex data of another size");
}
void APIENTRY gl_gen_vertex_arrays(GLsizei n, GLuint *out) { make(VERTEX_ARRAY, n, out); }
void APIENTRY gl_delete_vertex_arrays(GLsizei n, const GLuint *names) { drop(VERTEX_ARRAY, n, names); }
void APIENTRY gl_bind_vertex_array(GLuint name) { need(VERTEX_ARRAY, name, "binding a vertex array not held"); }
void APIENTRY gl_vertex_attrib_pointer(GLuint index, GLint size, GLenum, GLboolean, GLsizei, const void *offset) {
  if (index >= MAX_ATTRIBS || !s_gl.bound_buffer) fault("an attribute past 16 or without a buffer");
  if ((uintptr_t)offset + 4 * sizeof(float) * (size_t)size > VERTEX_BYTES) fault("coordinates past the buffer");
}
void APIENTRY gl_enable_attrib(GLuint index) {
  if (index >= MAX_ATTRIBS) fault("enabling an attribute past 16");
}
void APIENTRY gl_disable_attrib(GLuint index) {
  if (index >= MAX_ATTRIBS) fault("disabling an attribute past 16");
}
void APIENTRY gl_gen_framebuffers(GLsizei n, GLuint *out) { make(FRAMEBUFFER, n, out); }
void APIENTRY gl_delete_framebuffers(GLsizei n, const GLuint *names) { drop(FRAMEBUFFER, n, names); }
void APIENTRY gl_bind_framebuffer(GLenum, GLuint name) { need(FRAMEBUFFER, name, "binding a framebuffer not held"); }
void APIENTRY gl_framebuffer_texture_2d(GLenum, GLenum, GLenum, GLuint texture, GLint) {
  if (!texture) fault("attaching no texture");
  need(TEXTURE, texture, "attaching a texture not held");
}
GLuint APIENTRY gl_create_shader(GLenum) {
  GLuint n;
  make(SHADER, 1, &n);
  return n;
}
void APIENTRY gl_shader_source(GLuint shader, GLsizei count, const GLchar *const *parts, const GLint *lengths) {
  need(SHADER, shader, "a source for a shader not held");
  std::string &s = s_gl.shader_source[shader];
  s.clear();
  for (GLsizei i = 0; i < count; i++) {
    if (lengths && lengths[i] < 0) fault("a negative source length");
    s.append(parts[i], lengths ? (size_t)lengths[i] : strlen(parts[i]));
  }
}
void APIENTRY gl_compile_shader(GLuint shader) { need(SHADER, shader, "compiling a shader not held"); }
void APIENTRY gl_get_shaderiv(GLuint shader, GLenum, GLint *out) {
  need(SHADER, shader, "asking a shader not held");
  *out = s_gl.shader_source[shader].find("#error") == std::string::npos;
}
void APIENTRY gl_get_shader_info_log(GLuint shader, GLsizei size, GLsizei *length, GLchar *log) {
  const bool warn = s_gl.shader_source[shader].find("#warning") != std::string::npos;
  const char *text = s_gl.shader_source[shader].find("#error") != std::string::npos ? "0:1(1): error: #error"
                     : warn                                                            ? "0:1(1): warning: #warning"
                                                                                       : "";
  snprintf(log, (size_t)size, "%s", text);
  if (length) *length = (GLsizei)strlen(log);
}
void APIENTRY gl_delete_shader(GLuint shader) {
  drop(SHADER, 1, &shader);
  s_gl.shader_source.erase(shader);
}
GLuint APIENTRY gl_create_program(void) {
  GLuint n;
  make(PROGRAM, 1, &n);
  s_gl.programs[n] = Program();
  return n;
}
void APIENTRY gl_attach_shader(GLuint program, GLuint shader) {
  need(PROGRAM, program, "attaching to a program not held");
  need(SHADER, shader, "attaching a shader not held");
  s_gl.attached[program].push_back(shader);
}
void APIENTRY gl_link_program(GLuint program) {
  need(PROGRAM, program, "linking a program not held");
  Program &p = s_gl.programs[program];
  for (GLuint sh : s_gl.attached[program]) p.source += s_gl.shader_source[sh];
  collect_words(&p);
  p.linked = p.words.count("main") != 0;
}
void APIENTRY gl_get_programiv(GLuint program, GLenum what, GLint *out) {
  need(PROGRAM, program, "asking a program not held");
  const Program &p = s_gl.programs[program];
  *out = what == GL_LINK_STATUS ? p.linked : what == GL_ACTIVE_UNIFORMS ? (GLint)p.active.size() : 0;
}
void APIENTRY gl_get_program_info_log(GLuint program, GLsizei size, GLsizei *length, GLchar *log) {
  snprintf(log, (size_t)size, "%s", s_gl.programs[program].linked ? "" : "error: no main");
  if (length) *length = (GLsizei)strlen(log);
}
void APIENTRY gl_delete_program(GLuint program) {
  drop(PROGRAM, 1, &program);
  s_gl.programs.erase(program);
  s_gl.attached.erase(program);
}
void APIENTRY gl_use_program(GLuint program) {
  need(PROGRAM, program, "using a program not held");
  if (program && !s_gl.programs[program].linked) fault("using a program that did not link");
}
GLint APIENTRY gl_get_uniform_location(GLuint program, const GLchar *name) {
  need(PROGRAM, program, "a location in a program not held");
  Program &p = s_gl.programs[program];
  if (!p.words.count(name)) return -1;
  auto it = p.uniforms.find(name);
  if (it != p.uniforms.end()) return it->second;
  const int loc = (int)p.active.size();
  p.uniforms[name] = loc;
  p.active.push_back(name);
  return loc;
}
GLint APIENTRY gl_get_attrib_location(GLuint program, const GLchar *name) {
  need(PROGRAM, program, "an attribute in a program not held");
  Program &p = s_gl.programs[program];
  if (!p.words.count(name)) return -1;
  auto it = p.attribs.find(name);
  if (it != p.attribs.end()) return it->second;
  if ((int)p.attribs.size() == MAX_ATTRIBS) return -1;
  const int loc = (int)p.attribs.size();
  p.attribs[name] = loc;
  return loc;
}
void APIENTRY gl_get_active_uniform(GLuint program, GLuint index, GLsizei size, GLsizei *length, GLint *count,
                                    GLenum *type, GLchar *name) {
  const Program &p = s_gl.programs[program];
  if (index >= p.active.size()) fault("an active uniform past the count");
  const std::string &n = p.active[index];
  snprintf(name, (size_t)size, "%s", n.c_str());
  if (length) *length = (GLsizei)strlen(name);
  *count = 1;
  *type = p.source.find("float " + n) != std::string::npos ? GL_FLOAT : GL_INT;
}
void check_location(GLint location) {
  if (location < 0) fault("a uniform at location -1");
}
void APIENTRY gl_uniform1i(GLint location, GLint v) {
  check_location(location);
  (void)v;
}
void APIENTRY gl_uniform1f(GLint location, GLfloat) { check_location(location); }
void APIENTRY gl_uniform2f(GLint location, GLfloat, GLfloat) { check_location(location); }
void APIENTRY gl_uniform_matrix4fv(GLint location, GLsizei, GLboolean, const GLfloat *) { check_location(location); }
void APIENTRY gl_viewport(GLint, GLint, GLsizei w, GLsizei h) {
  if (w < 0 || h < 0) fault("a negative viewport");
}
void APIENTRY gl_draw_arrays(GLenum, GLint first, GLsizei count) {
  if (first != 0 || count != 4) fault("another draw than the quad");
}
void APIENTRY gl_enable(GLenum) {}
void APIENTRY gl_disable(GLenum) {}

void install_gl(void) {
  memset(&g_gl, 0, sizeof g_gl);
  g_gl.GetIntegerv = gl_get_integerv;
  g_gl.GenTextures = gl_gen_textures;
  g_gl.DeleteTextures = gl_delete_textures;
  g_gl.BindTexture = gl_bind_texture;
  g_gl.ActiveTexture = gl_active_texture;
  g_gl.TexImage2D = gl_tex_image_2d;
  g_gl.TexParameteri = gl_tex_parameteri;
  g_gl.GenerateMipmap = gl_generate_mipmap;
  g_gl.PixelStorei = gl_pixel_storei;
  g_gl.GenBuffers = gl_gen_buffers;
  g_gl.DeleteBuffers = gl_delete_buffers;
  g_gl.BindBuffer = gl_bind_buffer;
  g_gl.BufferData = gl_buffer_data;
  g_gl.GenVertexArrays = gl_gen_vertex_arrays;
  g_gl.DeleteVertexArrays = gl_delete_vertex_arrays;
  g_gl.BindVertexArray = gl_bind_vertex_array;
  g_gl.VertexAttribPointer = gl_vertex_attrib_pointer;
  g_gl.EnableVertexAttribArray = gl_enable_attrib;
  g_gl.DisableVertexAttribArray = gl_disable_attrib;
  g_gl.GenFramebuffers = gl_gen_framebuffers;
  g_gl.DeleteFramebuffers = gl_delete_framebuffers;
  g_gl.BindFramebuffer = gl_bind_framebuffer;
  g_gl.FramebufferTexture2D = gl_framebuffer_texture_2d;
  g_gl.CreateShader = gl_create_shader;
  g_gl.ShaderSource = gl_shader_source;
  g_gl.CompileShader = gl_compile_shader;
  g_gl.GetShaderiv = gl_get_shaderiv;
  g_gl.GetShaderInfoLog = gl_get_shader_info_log;
  g_gl.DeleteShader = gl_delete_shader;
  g_gl.CreateProgram = gl_create_program;
  g_gl.AttachShader = gl_attach_shader;
  g_gl.LinkProgram = gl_link_program;
  g_gl.GetProgramiv = gl_get_programiv;
  g_gl.GetProgramInfoLog = gl_get_program_info_log;
  g_gl.DeleteProgram = gl_delete_program;
  g_gl.UseProgram = gl_use_program;
  g_gl.GetUniformLocation = gl_get_uniform_location;
  g_gl.GetAttribLocation = gl_get_attrib_location;
  g_gl.GetActiveUniform = gl_get_active_uniform;
  g_gl.Uniform1i = gl_uniform1i;
  g_gl.Uniform1f = gl_uniform1f;
  g_gl.Uniform2f = gl_uniform2f;
  g_gl.UniformMatrix4fv = gl_uniform_matrix4fv;
  g_gl.Viewport = gl_viewport;
  g_gl.DrawArrays = gl_draw_arrays;
  g_gl.Enable = gl_enable;
  g_gl.Disable = gl_disable;
}

size_t live_count(void) {
  size_t n = 0;
  for (const std::set<GLuint> &k : s_gl.live) n += k.size();
  return n;
}

// [SECTION] the input's files
const FuzzScratch s_scratch("preset_fuzz");

bool name_ok(const std::string &name) {
  if (name.empty() || name.size() > 80) return false;
  int parts = 0;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part[0] == '.' || ++parts > 5) return false;
    for (char c : part)
      if (!isalnum((unsigned char)c) && c != '.' && c != '_' && c != '-') return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

struct Written {
  std::vector<std::string> files, dirs;
};

// Writes the file (making its folders) and remembers what it made.
void write_file(const std::string &name, const uint8_t *data, size_t size, Written *w) {
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    const std::string dir = s_scratch.path(name.substr(0, slash).c_str());
    if (mkdir(dir.c_str(), 0777) == 0) w->dirs.push_back(dir);
  }
  const std::string path = s_scratch.path(name.c_str());
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return; /* a folder of that name from an earlier file: left out */
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  w->files.push_back(path);
}

void remove_written(const Written &w) {
  for (const std::string &f : w.files) remove(f.c_str());
  for (auto it = w.dirs.rbegin(); it != w.dirs.rend(); ++it) rmdir(it->c_str());
}

const char k_mark[] = "@@file ";

// Splits the input into its files and writes them; the first one's path.
std::string write_input(const uint8_t *data, size_t size, Written *w) {
  const size_t mark = sizeof k_mark - 1;
  std::string first = "p.glslp", name = first;
  size_t pos = 0;
  bool have_first = false;
  if (size >= mark && memcmp(data, k_mark, mark) == 0) {
    const uint8_t *nl = (const uint8_t *)memchr(data, '\n', size);
    const size_t end = nl ? (size_t)(nl - data) : size;
    name = first = std::string((const char *)data + mark, end - mark);
    pos = nl ? end + 1 : size;
  }
  while (true) {
    // The file runs to the next "\n@@file " (its line feed is the file's last byte).
    size_t next = size;
    for (size_t i = pos; i + mark < size; i++)
      if (data[i] == '\n' && memcmp(data + i + 1, k_mark, mark) == 0) {
        next = i + 1;
        break;
      }
    if (name_ok(name)) {
      write_file(name, data + pos, next - pos, w);
      have_first = true;
    }
    if (next >= size) break;
    const uint8_t *nl = (const uint8_t *)memchr(data + next, '\n', size - next);
    const size_t end = nl ? (size_t)(nl - data) : size;
    name = std::string((const char *)data + next + mark, end - next - mark);
    pos = nl ? end + 1 : size;
  }
  return s_scratch.path(have_first && name_ok(first) ? first.c_str() : "p.glslp");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  install_gl();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Written written;
  const std::string path = write_input(data, size, &written);
  // The caller's picture texture, as the OpenGL back-end holds one.
  GlPicture picture = {0, 256, 224};
  g_gl.GenTextures(1, &picture.texture);
  g_host_settings.linear_filtering = size & 1;

  GlslPreset *p = glsl_preset_load(path.c_str());
  if (p) {
    // A few pictures into viewports the input chooses (the last bytes).
    for (int frame = 0; frame < 3; frame++) {
      const u8 a = size > (size_t)frame ? data[size - 1 - frame] : 0;
      const int vw = 1 + a * 7, vh = 1 + (a ^ 0x5A) * 5;
      picture.width = 256;
      picture.height = 224;
      glsl_preset_render(p, &picture, 0, 0, vw, vh);
      if (!picture.texture || !s_gl.live[TEXTURE].count(picture.texture)) fault("the caller's picture is no texture");
    }
    glsl_preset_free(p);
  }
  // Only the caller's picture texture is left.
  if (live_count() != 1 || !s_gl.live[TEXTURE].count(picture.texture)) fault("GL objects left behind");
  g_gl.DeleteTextures(1, &picture.texture);
  remove_written(written);
  return 0;
}
