// The post-mortem report's sections, line by line (see crash_report.h), with the text
// helpers they share. These run inside a crash and make only signal-safe calls: they
// format through SafeOut, allocate nothing, read the system through system calls and
// /proc, and take no lock but the host log's, tried for a bounded time. The exceptions are
// the three the report cannot do without, each made ready at install: the module walk
// (dl_iterate_phdr) and the symbol names (dladdr) take the loader's lock, which the
// report's alarm bounds, and backtrace was loaded once at install.
//
// [SECTION] text: JSON escaping, UTC time
// [SECTION] host facts prepared at install
// [SECTION] host sections: build, os, sdl, modules, breadcrumbs
// [SECTION] fault, status, CPU and work RAM, recompiled-call stack
// [SECTION] threads and their frames
#include <atomic>
#include <cerrno>
#include <cpuid.h>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include "core/cpu_state.h"
#include "core/snes.h"
#include "host/crash_report_internal.h"
#include "host/host_log.h"
#include "platform/sdl_layer.h"
#include "runtime/recomp_calls.h"

// [SECTION] text: JSON escaping, UTC time

// Length of the valid UTF-8 sequence at s (at most n bytes), 0 when the bytes there are
// not one: overlong forms, surrogates and values past U+10FFFF are refused.
static size_t utf8_sequence(const unsigned char *s, size_t n) {
  const unsigned c = s[0];
  size_t len;
  unsigned lo = 0x80, hi = 0xBF; /* range of the second byte */
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len || s[1] < lo || s[1] > hi) return 0;
  for (size_t k = 2; k < len; k++)
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  return len;
}

size_t host_report_escape(char *out, size_t limit, const char *src, size_t src_max) {
  static const char hex[] = "0123456789abcdef";
  size_t w = 0;
  const unsigned char *s = (const unsigned char *)(src ? src : "");
  size_t n = 0;
  while (n < src_max && s[n]) n++;
  for (size_t i = 0; i < n && w + 6 <= limit;) {
    const unsigned c = s[i];
    char esc = 0;
    if (c == '"' || c == '\\') esc = (char)c;
    else if (c == '\n') esc = 'n';
    else if (c == '\r') esc = 'r';
    else if (c == '\t') esc = 't';
    if (esc) {
      out[w++] = '\\';
      out[w++] = esc;
      i++;
      continue;
    }
    if (c >= 0x20 && c < 0x80) {
      out[w++] = (char)c;
      i++;
      continue;
    }
    const size_t len = c >= 0x80 ? utf8_sequence(s + i, n - i) : 0;
    if (len) {
      memcpy(out + w, s + i, len);
      w += len;
      i += len;
      continue;
    }
    // A control byte, or a byte of another encoding (a Latin-1 path, a cut sequence).
    memcpy(out + w, "\\u00", 4);
    out[w + 4] = hex[c >> 4];
    out[w + 5] = hex[c & 15];
    w += 6;
    i++;
  }
  out[w] = 0;
  return w;
}

void report_put_escaped(SafeOut *f, const char *src, size_t limit) {
  char buf[REPORT_LIMIT_PATH + 1];
  if (limit > REPORT_LIMIT_PATH) limit = REPORT_LIMIT_PATH;
  const size_t n = host_report_escape(buf, limit, src, (size_t)-1);
  safe_out_write(f, buf, n);
}

// Civil date of a day number (days since 1970-01-01), proleptic Gregorian.
static void civil_from_days(long long z, long long *y, unsigned *m, unsigned *d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = (unsigned)(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = (long long)yoe + era * 400 + (*m <= 2);
}

bool report_utc_text(long long secs, bool iso, char *out, size_t cap) {
  if (secs < -62135596800ll || secs > 253402300799ll) return false; /* years 1-9999 */
  long long days = secs / 86400, rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    days--;
  }
  long long y;
  unsigned mo, d;
  civil_from_days(days, &y, &mo, &d);
  const unsigned h = (unsigned)(rem / 3600), mi = (unsigned)(rem / 60 % 60), s = (unsigned)(rem % 60);
  const size_t n = iso ? safe_format(out, cap, "%04lld-%02u-%02uT%02u:%02u:%02uZ", y, mo, d, h, mi, s)
                       : safe_format(out, cap, "%04lld%02u%02u_%02u%02u%02u", y, mo, d, h, mi, s);
  return n < cap;
}

bool report_utc_now(bool iso, char *out, size_t cap) {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return false;
  return report_utc_text((long long)ts.tv_sec, iso, out, cap);
}

// [SECTION] host facts prepared at install

// All owned by this file; written once by report_prepare_facts.
static struct {
  bool ready;
  char exe_path[1024];    /* the executable, for the main program's module entry */
  u32 exe_mtime;          /* "pe_timestamp": Linux executables carry no link time */
  char os_head[512];      /* the "os" line up to the available memory */
  char sdl_versions[96];  /* "compiled" and "linked" of the "sdl" line */
} s_facts;

// Up to three numbers of a kernel release ("6.1.0-18-amd64": 6, 1, 0).
static void release_numbers(const char *r, unsigned long v[3]) {
  v[0] = v[1] = v[2] = 0;
  for (int k = 0; k < 3; k++) {
    if (*r < '0' || *r > '9') return;
    while (*r >= '0' && *r <= '9') v[k] = v[k] * 10 + (unsigned long)(*r++ - '0');
    if (*r != '.') return;
    r++;
  }
}

// The brand string of CPUID leaves $80000002-$80000004; "" when the CPU has none.
static void cpu_brand(char *out, size_t cap) {
  unsigned a, b, c, d;
  out[0] = 0;
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return;
  char brand[49];
  for (unsigned leaf = 0; leaf < 3; leaf++) {
    __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
    const unsigned r[4] = {a, b, c, d};
    memcpy(brand + leaf * 16, r, 16);
  }
  brand[48] = 0;
  safe_format(out, cap, "%s", brand);
}

// Splits a one-number SDL version into "%u.%u.%u".
static void version_text(i32 v, char *out, size_t cap) {
  if (v < 0) v = 0;
  safe_format(out, cap, "%u.%u.%u", (unsigned)(v / 1000000), (unsigned)(v / 1000 % 1000), (unsigned)(v % 1000));
}

void report_prepare_facts(void) {
  if (s_facts.ready) return;
  const ssize_t n = readlink("/proc/self/exe", s_facts.exe_path, sizeof s_facts.exe_path - 1);
  s_facts.exe_path[n > 0 ? n : 0] = 0;
  struct stat st;
  s_facts.exe_mtime = stat("/proc/self/exe", &st) == 0 ? (u32)st.st_mtime : 0;

  struct utsname u;
  unsigned long rel[3] = {0, 0, 0};
  if (uname(&u) == 0) release_numbers(u.release, rel);
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus < 0) cpus = 0;
  char brand[REPORT_LIMIT_SHORT + 1], brand_esc[REPORT_LIMIT_SHORT + 1];
  cpu_brand(brand, sizeof brand);
  host_report_escape(brand_esc, REPORT_LIMIT_SHORT, brand, sizeof brand);
  struct sysinfo si;
  const unsigned long long total = sysinfo(&si) == 0 ? (unsigned long long)si.totalram * si.mem_unit >> 20 : 0;
  // "arch" 9 is x86-64 in the Windows numbering the report keeps.
  safe_format(s_facts.os_head, sizeof s_facts.os_head,
              "  \"os\": {\"platform\": \"linux\", \"version\": \"%lu.%lu.%lu\", \"arch\": %u, \"cpus\": %lu, "
              "\"cpu_brand\": \"%s\", \"ram_total_mb\": %llu, ",
              rel[0], rel[1], rel[2], 9u, (unsigned long)cpus, brand_esc, total);

  char compiled[32], linked[32];
  version_text(sdl_layer_compiled_version(), compiled, sizeof compiled);
  version_text(sdl_layer_linked_version(), linked, sizeof linked);
  safe_format(s_facts.sdl_versions, sizeof s_facts.sdl_versions, "\"compiled\": \"%s\", \"linked\": \"%s\"", compiled,
              linked);
  s_facts.ready = true;
}

// [SECTION] host sections: build, os, sdl, modules, breadcrumbs

// Reads a small file of /proc into buf (NUL-terminated); the length, 0 when unreadable.
static size_t read_small_file(const char *path, char *buf, size_t cap) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t n = 0;
  while (n + 1 < cap) {
    const ssize_t r = read(fd, buf + n, cap - 1 - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += (size_t)r;
  }
  close(fd);
  buf[n] = 0;
  return n;
}

// MemAvailable of /proc/meminfo in MiB; the free memory of sysinfo without it.
static unsigned long long ram_available_mb(void) {
  char buf[4096];
  if (read_small_file("/proc/meminfo", buf, sizeof buf)) {
    const char *p = strstr(buf, "MemAvailable:");
    if (p) {
      p += 13;
      while (*p == ' ') p++;
      unsigned long long kb = 0;
      while (*p >= '0' && *p <= '9') kb = kb * 10 + (unsigned)(*p++ - '0');
      return kb >> 10;
    }
  }
  struct sysinfo si;
  return sysinfo(&si) == 0 ? (unsigned long long)si.freeram * si.mem_unit >> 20 : 0;
}

struct ModuleWalk {
  SafeOut *f;
  int count;
};

enum { REPORT_MAX_MODULES = 256 };

static int module_entry(struct dl_phdr_info *info, size_t, void *user) {
  ModuleWalk *w = (ModuleWalk *)user;
  if (w->count >= REPORT_MAX_MODULES) return 1;
  u64 lo = ~0ull, hi = 0;
  for (int k = 0; k < info->dlpi_phnum; k++) {
    const ElfW(Phdr) *ph = &info->dlpi_phdr[k];
    if (ph->p_type != PT_LOAD) continue;
    if (ph->p_vaddr < lo) lo = ph->p_vaddr;
    if (ph->p_vaddr + ph->p_memsz > hi) hi = ph->p_vaddr + ph->p_memsz;
  }
  if (hi <= lo) return 0; /* nothing mapped: skipped */
  const char *path = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : s_facts.exe_path;
  safe_out_printf(w->f, "%s\n    {\"base\": %llu, \"size\": %lu, \"path\": \"", w->count ? "," : "",
          (unsigned long long)(info->dlpi_addr + lo), (unsigned long)(hi - lo));
  report_put_escaped(w->f, path, REPORT_LIMIT_PATH);
  safe_out_puts(w->f, "\"}");
  w->count++;
  return 0;
}

static HostBreadcrumb s_crumbs[HOST_LOG_RING]; /* the report's copy; owner: this file, under the report's lock */

void host_report_write_breadcrumbs(SafeOut *f) {
  u32 count = 0, write_idx = 0;
  host_log_copy_breadcrumbs(HOST_REPORT_LOCK_WAIT_MS, s_crumbs, &count, &write_idx);
  safe_out_printf(f, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", write_idx);
  for (u32 i = 0; i < count; i++) {
    safe_out_printf(f, "%s\n    {\"t_ms\": %u, \"msg\": \"", i ? "," : "", s_crumbs[i].t_ms);
    report_put_escaped(f, s_crumbs[i].msg, REPORT_LIMIT_MESSAGE);
    safe_out_puts(f, "\"}");
  }
  safe_out_puts(f, "\n  ]},\n");
  if (host_log_has_fatal()) {
    safe_out_puts(f, "  \"fatal\": \"");
    report_put_escaped(f, host_log_fatal_message(), REPORT_LIMIT_FATAL);
    safe_out_puts(f, "\",\n");
  }
}

void host_report_write_host_sections(SafeOut *f) {
  report_prepare_facts();
  safe_out_puts(f, "  \"build\": {\"game\": \"");
  report_put_escaped(f, host_report_game(), REPORT_LIMIT_IDENTITY);
  safe_out_puts(f, "\", \"version\": \"");
  report_put_escaped(f, host_report_version(), REPORT_LIMIT_IDENTITY);
  safe_out_printf(f, "\", \"pe_timestamp\": %u},\n", s_facts.exe_mtime);

  safe_out_printf(f, "%s\"ram_avail_mb\": %llu},\n", s_facts.os_head, ram_available_mb());

  const char *video = sdl_layer_current_video_driver(), *audio = sdl_layer_current_audio_driver();
  safe_out_printf(f, "  \"sdl\": {%s, \"video_driver\": \"", s_facts.sdl_versions);
  report_put_escaped(f, video ? video : "(none)", REPORT_LIMIT_SHORT);
  safe_out_puts(f, "\", \"audio_driver\": \"");
  report_put_escaped(f, audio ? audio : "(none)", REPORT_LIMIT_SHORT);
  safe_out_puts(f, "\"},\n");

  ModuleWalk walk = {f, 0};
  safe_out_puts(f, "  \"modules\": [");
  dl_iterate_phdr(module_entry, &walk);
  safe_out_puts(f, "\n  ],\n");

  host_report_write_breadcrumbs(f);
}

// [SECTION] fault, status, CPU and work RAM, recompiled-call stack

static const ucontext_t *fault_context(const HostExceptionPointers *ex) {
  return ex ? (const ucontext_t *)ex->context : nullptr;
}

unsigned long report_exception_code(int sig) {
  switch (sig) {
  case SIGSEGV:
  case SIGBUS: return 0xC0000005ul; /* access violation */
  case SIGILL: return 0xC000001Dul; /* illegal instruction */
  case SIGFPE: return 0xC0000094ul; /* integer divide by zero */
  default: return 0;
  }
}

unsigned long long report_exception_address(const HostExceptionPointers *ex) {
  const ucontext_t *uc = fault_context(ex);
  if (uc) return (unsigned long long)uc->uc_mcontext.gregs[REG_RIP];
  return ex && ex->info ? (unsigned long long)(uintptr_t)ex->info->si_addr : 0;
}

const char *report_access_kind(const HostExceptionPointers *ex) {
  // Only a fault the processor raised has the page-fault error bits and the address (a
  // signal sent by kill has neither).
  const ucontext_t *uc = fault_context(ex);
  if (!uc || !ex->info || ex->info->si_code <= 0 || report_exception_code(ex->sig) != 0xC0000005ul) return nullptr;
  const unsigned long long err = (unsigned long long)uc->uc_mcontext.gregs[REG_ERR];
  if (err & 16) return "execute"; /* instruction fetch */
  if (err & 2) return "write";
  return "read";
}

static const char *current_func(void) { return g_recomp_current_func ? g_recomp_current_func : "(none)"; }

void host_report_write_exception(SafeOut *f, const HostExceptionPointers *ex) {
  if (!ex) {
    safe_out_puts(f, "  \"seh\": null,\n");
    return;
  }
  safe_out_printf(f, "  \"seh\": {\n    \"code\": %lu,\n    \"address\": %llu,\n    \"last_recomp_func\": \"",
          report_exception_code(ex->sig), report_exception_address(ex));
  report_put_escaped(f, current_func(), REPORT_LIMIT_NAME);
  safe_out_putc(f, '"');
  const char *access = report_access_kind(ex);
  if (access)
    safe_out_printf(f, ",\n    \"access\": \"%s\",\n    \"fault_addr\": %llu", access,
            (unsigned long long)(uintptr_t)ex->info->si_addr);
  safe_out_puts(f, "\n  },\n");
}

void host_report_write_status(SafeOut *f) {
  safe_out_printf(f,
          "  \"status\": {\n    \"frame\": %d,\n    \"main_cycles\": %llu,\n    \"trace_write_idx\": %llu,\n"
          "    \"dbpb_write_idx\": %llu\n  },\n",
          (int)g_frame_counter, (unsigned long long)g_cpu.master_cycles, 0ull, 0ull);
}

struct WramProbe {
  const char *key;
  u32 offset; /* into g_ram */
  u32 len;
};

static const WramProbe k_wram_probes[] = {
    {"GameMode_0100", 0x0100, 16},     {"DP_0080", 0x0080, 32},          {"DP_low_0000", 0x0000, 32},
    {"sprite_type_009E", 0x009E, 12},  {"sprite_status_14C8", 0x14C8, 12}, {"player_state_1925", 0x1925, 32},
    {"init_sig_7F8000", 0x18000, 4},
};

void host_report_write_cpu_wram(SafeOut *f) {
  CpuState c = g_cpu;
  const u8 p = cpu_state_pack_p(&c); /* P as the flag bytes have it now */
  safe_out_printf(f,
          "  \"cpu\": {\n    \"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u,\n"
          "    \"DB\": %u, \"PB\": %u, \"P\": %u,\n    \"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u\n  },\n",
          c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, p, c.m, c.x, c.e);
  safe_out_puts(f, "  \"wram\": {\n");
  const size_t n = sizeof k_wram_probes / sizeof k_wram_probes[0];
  for (size_t k = 0; k < n; k++) {
    const WramProbe *pr = &k_wram_probes[k];
    safe_out_printf(f, "    \"%s\": [", pr->key);
    for (u32 i = 0; i < pr->len; i++) safe_out_printf(f, i ? ",%u" : "%u", g_ram[pr->offset + i]);
    safe_out_puts(f, k + 1 < n ? "],\n" : "]\n");
  }
  safe_out_puts(f, "  },\n");
}

void host_report_write_recomp_stack(SafeOut *f) {
  safe_out_printf(f, "  \"recomp_stack\": {\n    \"top\": %d,\n    \"last_func\": \"", (int)g_recomp_call_depth);
  report_put_escaped(f, current_func(), REPORT_LIMIT_NAME);
  safe_out_puts(f, "\",\n    \"frames\": [");
  i32 depth = g_recomp_call_depth < RECOMP_CALL_STACK_MAX ? g_recomp_call_depth : RECOMP_CALL_STACK_MAX;
  for (i32 i = depth - 1; i >= 0; i--) {
    const char *name = recomp_call_stack_entry(i);
    safe_out_puts(f, i == depth - 1 ? "\"" : ",\"");
    report_put_escaped(f, name ? name : "?", REPORT_LIMIT_NAME);
    safe_out_putc(f, '"');
  }
  safe_out_puts(f, "]\n  },\n");
}

// [SECTION] threads and their frames

enum { REPORT_BACKTRACE_MAX = 64 };

// One request for another thread's registers and stack at a time. state is the request's
// sequence number << 2 with its phase in the low bits: the answering thread claims a
// request (requested -> writing) before it writes, so a late answer never writes into a
// newer request. Owner: this file; the reply is written by the thread asked.
enum { CAPTURE_IDLE = 0, CAPTURE_REQUESTED = 1, CAPTURE_WRITING = 2, CAPTURE_DONE = 3 };
static struct {
  std::atomic<u32> state;
  std::atomic<int> tid;
  u64 rip, rsp, rbp;
  int n;
  void *pcs[REPORT_BACKTRACE_MAX];
} s_capture;
static u32 s_capture_seq;
static int s_capture_signal; /* the real-time signal of the request; 0 until installed */

static void capture_handler(int, siginfo_t *, void *context) {
  const int saved_errno = errno;
  u32 st = s_capture.state.load(std::memory_order_acquire);
  if ((st & 3) == CAPTURE_REQUESTED && s_capture.tid.load() == gettid() &&
      s_capture.state.compare_exchange_strong(st, (st & ~3u) | CAPTURE_WRITING)) {
    const ucontext_t *uc = (const ucontext_t *)context;
    s_capture.rip = (u64)uc->uc_mcontext.gregs[REG_RIP];
    s_capture.rsp = (u64)uc->uc_mcontext.gregs[REG_RSP];
    s_capture.rbp = (u64)uc->uc_mcontext.gregs[REG_RBP];
    s_capture.n = backtrace(s_capture.pcs, REPORT_BACKTRACE_MAX);
    s_capture.state.store((st & ~3u) | CAPTURE_DONE, std::memory_order_release);
  }
  errno = saved_errno;
}

void report_threads_install(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = capture_handler;
  sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  const int sig = SIGRTMIN + 4;
  if (sigaction(sig, &sa, nullptr) == 0) s_capture_signal = sig;
}

static void sleep_ms(int ms) { poll(nullptr, 0, ms); }

static u64 now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (u64)ts.tv_sec * 1000u + (u64)ts.tv_nsec / 1000000u;
}

// The value after "key" at the start of a line of text, null when no line has it.
static const char *status_field(const char *text, const char *key) {
  const size_t n = strlen(key);
  for (const char *line = text; *line;) {
    if (!strncmp(line, key, n)) return line + n;
    while (*line && *line != '\n') line++;
    if (*line) line++;
  }
  return nullptr;
}

// Why thread tid could not answer the request, from its status in /proc; null when it
// can. A thread that blocks the request's signal (the threads of some libraries block
// every signal) or is stopped would only be waited for in vain, and one that is gone has
// nothing to say: each is said at once instead.
static const char *unanswerable(int tid) {
  static char text[4096]; /* under the report's lock */
  char path[64];
  safe_format(path, sizeof path, "/proc/self/task/%d/status", tid);
  if (!read_small_file(path, text, sizeof text)) return "gone";
  if (const char *state = status_field(text, "State:")) {
    while (*state == ' ' || *state == '\t') state++;
    if (*state == 'Z' || *state == 'X') return "gone";
    if (*state == 'T' || *state == 't') return "stopped";
  }
  if (const char *blocked = status_field(text, "SigBlk:")) {
    while (*blocked == ' ' || *blocked == '\t') blocked++;
    u64 mask = 0;
    for (int i = 0; i < 16; i++, blocked++) {
      const char c = *blocked;
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) break;
      mask = mask << 4 | (u64)d;
    }
    if (s_capture_signal > 0 && s_capture_signal <= 64 && (mask >> (s_capture_signal - 1) & 1))
      return "blocks the signal";
  }
  return nullptr;
}

// Asks thread tid for its registers and stack, waiting until deadline (ms) at most; null
// when it answered, else why it did not.
static const char *capture_thread(int tid, u64 deadline) {
  if (!s_capture_signal) return "no signal to ask with";
  if (const char *why = unanswerable(tid)) return why;
  const u32 base = ++s_capture_seq << 2;
  s_capture.tid.store(tid);
  s_capture.state.store(base | CAPTURE_REQUESTED, std::memory_order_release);
  if (syscall(SYS_tgkill, (long)getpid(), (long)tid, (long)s_capture_signal) != 0) {
    s_capture.state.store(CAPTURE_IDLE);
    return "gone";
  }
  for (;;) {
    const u32 st = s_capture.state.load(std::memory_order_acquire);
    if (st == (base | CAPTURE_DONE)) return nullptr;
    if (st == (base | CAPTURE_REQUESTED) && now_ms() >= deadline) {
      u32 expected = base | CAPTURE_REQUESTED;
      if (s_capture.state.compare_exchange_strong(expected, CAPTURE_IDLE)) return "no answer in time";
      continue; /* it claimed the request just now: its answer is on the way */
    }
    sleep_ms(1);
  }
}

// The frames that start at the interrupted instruction: a stack taken inside a signal
// handler begins with the handler's own frames.
static int frames_from(void *const *pcs, int n, u64 rip) {
  for (int i = 0; i < n; i++)
    if ((u64)(uintptr_t)pcs[i] == rip) return i;
  return 0;
}

void host_report_write_frames(SafeOut *f, void *const *pcs, int n, int max) {
  for (int i = 0; i < n && i < max && pcs[i]; i++) {
    Dl_info info;
    const char *name = dladdr(pcs[i], &info) && info.dli_sname ? info.dli_sname : "?";
    safe_out_printf(f, "%s{\"i\":%d,\"pc\":%llu,\"name\":\"", i ? "," : "", i, (unsigned long long)(uintptr_t)pcs[i]);
    report_put_escaped(f, name, REPORT_LIMIT_NAME);
    safe_out_puts(f, "\",\"file\":\"?\",\"line\":0}");
  }
}

// One thread's entry; a thread that did not answer (unanswered: why) has no registers and
// no frames, and says why.
static void write_thread(SafeOut *f, int tid, u64 rip, u64 rsp, u64 rbp, void *const *pcs, int n,
                         const char *unanswered = nullptr) {
  char path[64], name[128];
  safe_format(path, sizeof path, "/proc/self/task/%d/comm", tid);
  size_t len = read_small_file(path, name, sizeof name);
  while (len && (name[len - 1] == '\n')) name[--len] = 0;
  safe_out_printf(f, "    {\"tid\":%lu,\"name\":\"", (unsigned long)tid);
  report_put_escaped(f, name, REPORT_LIMIT_NAME);
  safe_out_printf(f, "\",\"rip\":%llu,\"rsp\":%llu,\"rbp\":%llu,\"frames\":[", (unsigned long long)rip,
          (unsigned long long)rsp, (unsigned long long)rbp);
  const int from = frames_from(pcs, n, rip);
  host_report_write_frames(f, pcs + from, n - from, HOST_REPORT_THREAD_FRAMES);
  safe_out_puts(f, "]");
  if (unanswered) {
    safe_out_puts(f, ",\"unanswered\":\"");
    report_put_escaped(f, unanswered, REPORT_LIMIT_NAME);
    safe_out_puts(f, "\"");
  }
  safe_out_puts(f, "}");
}

// The current thread: the fault's context, or its own registers here.
__attribute__((noinline)) static void write_current_thread(SafeOut *f, const HostExceptionPointers *ex) {
  static void *pcs[REPORT_BACKTRACE_MAX]; /* under the report's lock */
  const int n = backtrace(pcs, REPORT_BACKTRACE_MAX);
  u64 rip, rsp, rbp;
  const ucontext_t *uc = fault_context(ex);
  if (uc) {
    const greg_t *g = uc->uc_mcontext.gregs;
    rip = (u64)g[REG_RIP];
    rsp = (u64)g[REG_RSP];
    rbp = (u64)g[REG_RBP];
  } else {
    __asm__ volatile("lea 0(%%rip), %0\n\tmov %%rsp, %1\n\tmov %%rbp, %2" : "=r"(rip), "=r"(rsp), "=r"(rbp));
  }
  write_thread(f, gettid(), rip, rsp, rbp, pcs, n);
}

struct LinuxDirent64 {
  u64 d_ino;
  i64 d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

void host_report_write_threads(SafeOut *f, const HostExceptionPointers *ex) {
  const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    safe_out_puts(f, "  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
    return;
  }
  safe_out_puts(f, "  \"threads\": [\n");
  static char buf[4096]; /* under the report's lock */
  const int self = gettid();
  int written = 0;
  // One wait for the whole section: the threads that could answer share it.
  const u64 deadline = now_ms() + HOST_REPORT_THREADS_WAIT_MS;
  for (;;) {
    const long got = syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (got <= 0) break;
    for (long off = 0; off < got;) {
      const LinuxDirent64 *d = (const LinuxDirent64 *)(buf + off);
      off += d->d_reclen;
      int tid = 0;
      const char *p = d->d_name;
      if (*p < '0' || *p > '9') continue;
      while (*p >= '0' && *p <= '9') tid = tid * 10 + (*p++ - '0');
      if (tid == self) {
        if (written++) safe_out_puts(f, ",\n");
        write_current_thread(f, ex);
      } else {
        const u64 now = now_ms();
        const u64 until = now + HOST_REPORT_THREAD_WAIT_MS < deadline ? now + HOST_REPORT_THREAD_WAIT_MS : deadline;
        const char *why = capture_thread(tid, until);
        if (written++) safe_out_puts(f, ",\n");
        if (why) write_thread(f, tid, 0, 0, 0, nullptr, 0, why);
        else write_thread(f, tid, s_capture.rip, s_capture.rsp, s_capture.rbp, s_capture.pcs, s_capture.n);
      }
    }
  }
  close(dir);
  safe_out_puts(f, "\n  ]\n");
}
