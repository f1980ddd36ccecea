// The byte stream every component saves and loads itself through. One save-and-load
// function per component hands its fields to state_xfer; the stream decides the direction.
// Three transports: FILE (writing state files), memory (blobs, or a size query with a null
// buffer) and skip (a validation pass that moves no bytes). Errors are sticky: components
// never test them, the owner checks `error` once after the whole pass.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstddef>

struct StateStream;
typedef void (*StateXferFn)(StateStream *s, void *data, size_t len);
typedef bool (*StatePeekFn)(StateStream *s, uint64_t offset, void *dst, size_t len);

struct StateStream {
  StateXferFn transfer;
  StatePeekFn peek; /* null on FILE streams */
  /* FILE transport */
  FILE *file;
  /* memory and skip transports */
  uint8_t *buf; /* null in write mode = size query */
  uint64_t cap;
  uint64_t pos;
  uint8_t write; /* 1 = saving */
  uint8_t error; /* sticky failure flag */
  uint8_t ran_out; /* the failure was a transfer past the end of the bytes (a cut stream) */
  const void *capture_addr;
  uint64_t capture_len;
  uint64_t *capture_out;
};

void state_stream_file_xfer(StateStream *s, void *data, size_t len);
void state_stream_mem_xfer(StateStream *s, void *data, size_t len);
void state_stream_skip_xfer(StateStream *s, void *data, size_t len);
bool state_stream_mem_peek(StateStream *s, uint64_t offset, void *dst, size_t len);

// Builders for the streams in use. Memory and skip streams start at position `pos`.
StateStream state_stream_file_writer(FILE *f);
StateStream state_stream_file_reader(FILE *f);
StateStream state_stream_mem_writer(uint8_t *buf, uint64_t cap, uint64_t pos); /* buf may be null */
// A writer that only counts: after a pass, pos is the length a real write produces.
StateStream state_stream_size_query(uint64_t pos);
StateStream state_stream_mem_reader(const uint8_t *buf, uint64_t cap, uint64_t pos);
StateStream state_stream_skip_reader(const uint8_t *buf, uint64_t cap, uint64_t pos);

// Moves len bytes between data and the stream in the stream's direction.
static inline void state_xfer(StateStream *s, void *data, size_t len) { s->transfer(s, data, len); }
// Copies bytes ahead of the position without consuming them; false when not possible.
static inline bool state_peek(StateStream *s, uint64_t offset, void *dst, size_t len) {
  return s->peek ? s->peek(s, offset, dst, len) : false;
}

// Convenience for a single field: state_field(s, x) transfers sizeof x bytes of x.
#define state_field(s, v) state_xfer((s), &(v), sizeof(v))
