// State stream transports, declared in snapshot/state_stream.h. A folder of its own:
// every unit links this library (morvek_state_stream) without the state-file machinery.
#include "snapshot/state_stream.h"

#include <cstring>

// Carries state between components and a file or memory block, through whichever transfer function
// the builder at the end put in the stream. Memory and skip transfers advance pos only on success,
// while file transfers leave it alone and rely on the FILE's own position. Once error is set,
// later transfers return without touching data.
void state_stream_file_xfer(StateStream *s, void *data, size_t len) {
  if (s->error) return;
  size_t n = s->write ? fwrite(data, 1, len, s->file) : fread(data, 1, len, s->file);
  if (n < len) s->error = 1, s->ran_out = !s->write && feof(s->file);
}

void state_stream_mem_xfer(StateStream *s, void *data, size_t len) {
  if (s->error) return;
  // Rules out wraparound first, so the pos + len sum below can be compared with cap.
  if (len > UINT64_MAX - s->pos) {
    s->error = 1;
    return;
  }
  if (s->buf) {
    if (s->pos + len > s->cap) {
      s->error = 1;
      s->ran_out = 1;
      return;
    }
    if (len) {
      if (s->write)
        memcpy(s->buf + s->pos, data, len);
      else
        memcpy(data, s->buf + s->pos, len);
    }
  } else if (!s->write) {
    s->error = 1;
    return;
  }
  // Records the field's offset before pos moves past it; size queries reach this too.
  if (s->capture_out && data == s->capture_addr && len == s->capture_len) *s->capture_out = s->pos;
  s->pos += len;
}

void state_stream_skip_xfer(StateStream *s, void *data, size_t len) {
  (void)data;
  if (s->error) return;
  if (s->pos > s->cap || len > s->cap - s->pos) {
    s->error = 1;
    s->ran_out = 1;
    return;
  }
  // data keeps its old contents, so a component sees its own values here, not the blob's.
  s->pos += len;
}

bool state_stream_mem_peek(StateStream *s, uint64_t offset, void *dst, size_t len) {
  if (s->write || s->error || !s->buf || s->pos > s->cap) return false;
  if (offset > s->cap - s->pos) return false;
  // The earlier checks keep these subtractions from wrapping. With cap 100, pos 90 and offset 4,
  // at most 6 bytes can be peeked.
  if (len > s->cap - s->pos - offset) return false;
  if (len) memcpy(dst, s->buf + s->pos + offset, len);
  return true;
}

StateStream state_stream_file_writer(FILE *f) {
  StateStream s = {};
  s.transfer = state_stream_file_xfer;
  s.file = f;
  s.write = 1;
  return s;
}

StateStream state_stream_file_reader(FILE *f) {
  StateStream s = state_stream_file_writer(f);
  s.write = 0;
  return s;
}

StateStream state_stream_mem_writer(uint8_t *buf, uint64_t cap, uint64_t pos) {
  StateStream s = {};
  s.transfer = state_stream_mem_xfer;
  s.buf = buf;
  s.cap = cap;
  s.pos = pos;
  s.write = 1;
  return s;
}

StateStream state_stream_size_query(uint64_t pos) { return state_stream_mem_writer(nullptr, 0, pos); }

StateStream state_stream_mem_reader(const uint8_t *buf, uint64_t cap, uint64_t pos) {
  StateStream s = {};
  s.transfer = state_stream_mem_xfer;
  s.peek = state_stream_mem_peek;
  s.buf = const_cast<uint8_t *>(buf); /* never written in read mode */
  s.cap = cap;
  s.pos = pos;
  return s;
}

// Keeps the memory reader's peek, so real bytes can still be inspected while transfers copy
// nothing.
StateStream state_stream_skip_reader(const uint8_t *buf, uint64_t cap, uint64_t pos) {
  StateStream s = state_stream_mem_reader(buf, cap, pos);
  s.transfer = state_stream_skip_xfer;
  return s;
}
