// Loading a long shader preset: a two-pass preset followed by N extra lines "x = 1" of
// one kind, unknown keys (each reported on standard error, which goes to /dev/null here)
// or the value of a parameter the preset names (a last line "x = 2" gives the value the
// load ends with). Reading is linear in the file's size: the figure to compare is
// per_line, about the same for 100,000, 400,000 and 2,000,000 lines.
// The OpenGL functions are stand-ins that report success, so only the loader is measured.
//
// For callgrind and a wall-clock time of one load:
//   valgrind --tool=callgrind --toggle-collect='*bench_measured*' bench_preset --lines 2000000 unknown
// its instructions / lines is the figure per line; without valgrind it prints the time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/gl_functions.h"
#include "host/glsl_preset.h"

namespace fs = std::filesystem;

namespace {

// A stand-in for every GL entry point: does nothing and returns 0.
template <typename F> struct GlStub;
template <typename R, typename... A> struct GlStub<R(APIENTRYP)(A...)> {
  static R APIENTRY call(A...) { return R(); }
};

void APIENTRY get_integer(GLenum, GLint *v) { *v = 16384; }
void APIENTRY get_shader(GLuint, GLenum, GLint *v) { *v = 1; }   /* compiled */
void APIENTRY get_program(GLuint, GLenum what, GLint *v) { *v = what == GL_LINK_STATUS; }
GLuint APIENTRY create_object() { static GLuint next; return ++next; }
GLuint APIENTRY create_shader(GLenum) { return create_object(); }

void install_gl_stubs(void) {
#define MORVEK_GL_STUB(type, name) g_gl.name = &GlStub<type>::call;
  MORVEK_GL_FUNCTIONS(MORVEK_GL_STUB)
#undef MORVEK_GL_STUB
  g_gl.GetIntegerv = get_integer;
  g_gl.GetShaderiv = get_shader;
  g_gl.GetProgramiv = get_program;
  g_gl.CreateProgram = create_object;
  g_gl.CreateShader = create_shader;
}

enum Kind { UNKNOWN_KEYS, PARAMETER_VALUES };
const char *const k_kind_names[] = {"unknown", "parameter"};

fs::path g_dir; /* owner: this file; the presets' folder */

// The preset of n extra lines of the kind; its path.
std::string write_preset(int lines, Kind kind) {
  if (g_dir.empty()) {
    g_dir = fs::temp_directory_path() / ("bench_preset_" + std::to_string(getpid()));
    fs::create_directories(g_dir);
    FILE *f = fopen((g_dir / "copy.glsl").c_str(), "wb");
    if (f) {
      fputs("#pragma parameter x \"x\" 0.5 0.0 10.0 0.1\nvoid main() {}\n", f);
      fclose(f);
    }
  }
  const fs::path path = g_dir / ("p" + std::to_string(lines) + k_kind_names[kind] + ".glslp");
  if (fs::exists(path)) return path.string();
  std::string text = "shaders = 2\nshader0 = copy.glsl\nshader1 = copy.glsl\n";
  if (kind == PARAMETER_VALUES) text += "parameters = x\n";
  text.reserve(text.size() + (size_t)lines * 6);
  for (int i = 0; i < lines; i++) text += "x = 1\n";
  if (kind == PARAMETER_VALUES) text += "x = 2\n"; /* the value the load ends with */
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size()) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  fclose(f);
  return path.string();
}

// Standard error to the file (the loader reports every unknown key), or back.
int g_saved_stderr = -1;
void stderr_to(const char *file) {
  fflush(stderr);
  if (g_saved_stderr < 0) g_saved_stderr = dup(2);
  const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
}
void stderr_back(void) {
  fflush(stderr);
  dup2(g_saved_stderr, 2);
}

// What a load left, as one number that differs when any of it is lost.
double digest(const GlslPreset *p) {
  if (!p) return -1;
  return p->pass_count * 1000.0 + p->param_count * 10.0 + (p->param_count ? p->param[0].value : 0);
}

void BM_LoadPreset(benchmark::State &state) {
  install_gl_stubs();
  const int lines = (int)state.range(0);
  const Kind kind = (Kind)state.range(1);
  const std::string path = write_preset(lines, kind);
  stderr_to("/dev/null");
  double sum = 0;
  for (auto _ : state) {
    GlslPreset *p = glsl_preset_load(path.c_str());
    sum = digest(p);
    glsl_preset_free(p);
  }
  stderr_back();
  if (sum < 0) state.SkipWithError("the preset did not load");
  state.counters["lines"] = lines;
  state.counters["digest"] = sum;
  state.counters["per_line"] =
      benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadPreset)
    ->ArgsProduct({{100000, 400000, 2000000}, {UNKNOWN_KEYS, PARAMETER_VALUES}})
    ->Unit(benchmark::kMillisecond);

} // namespace

// Kept out of line under its own name for callgrind's --toggle-collect.
extern "C" __attribute__((noinline)) double bench_measured_preset_load(const char *path) {
  GlslPreset *p = glsl_preset_load(path);
  const double d = digest(p);
  glsl_preset_free(p);
  return d;
}

int main(int argc, char **argv) {
  if ((argc == 3 || argc == 4) && strcmp(argv[1], "--lines") == 0) {
    install_gl_stubs();
    const int lines = atoi(argv[2]);
    const Kind kind = argc == 4 && strcmp(argv[3], "parameter") == 0 ? PARAMETER_VALUES : UNKNOWN_KEYS;
    const std::string path = write_preset(lines, kind);
    const std::string messages = (g_dir / "messages.txt").string();
    stderr_to(messages.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    const double d = bench_measured_preset_load(path.c_str());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stderr_back();
    long long said = 0; /* lines of messages: one for each unknown key */
    if (FILE *m = fopen(messages.c_str(), "rb")) {
      for (int c; (c = fgetc(m)) != EOF;) said += c == '\n';
      fclose(m);
    }
    printf("%d lines of %s keys (%llu bytes): loaded in %.3f s, %.1f ns a line; digest %.2f, %lld lines of messages\n",
           lines, k_kind_names[kind], (unsigned long long)fs::file_size(path), s, s * 1e9 / lines, d, said);
    fs::remove_all(g_dir);
    return d < 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_dir.empty()) fs::remove_all(g_dir);
  return 0;
}
