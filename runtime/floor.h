// The interpreter floor: runs a title's frames on the 65816 interpreter (through the
// bridge) when no compiled bodies exist, and renders them from the captured PPU writes.
// A floor title points its GameInfo run_frame, render and floor_reset slots here;
// floor_game_info_fill sets up such a record, including the hooks that carry the CPU
// registers and the resume point through state files and snapshots.
#pragma once
#include "platform/types.h"

struct GameInfo;
struct StateStream;

// Where the scheduler resumes the game (24-bit bank:offset); 0 = not started, the next
// frame starts at the reset vector. Owner: runtime/floor.cpp.
extern u32 g_floor_resume_pc;
// 1 after the bridge stopped on WAI: the runner only lets time pass until an IRQ line
// is asserted.
extern u8 g_floor_cpu_waiting;

// The run_frame hook: the whole CPU side of one frame, from line 225 to line 225.
void floor_run_frame(void);
// The render hook: HDMA re-run and lines 1-224 rendered from the frame's captured writes.
void floor_render_frame(void);
// Forgets the resume point: the next frame starts at the reset vector.
void floor_reset(void);
// Enters the handler whose address lies at bank 0 offset `vector` (low, high) and runs it
// until its return. One that has not returned at the step cap, or when the host asked the
// run to stop, is said on standard error and goes on as the running code from where it
// stood (the resume PC), with its own registers. `end` is the deadline the bridge keeps.
void floor_take_interrupt(u16 vector, u64 end);
// True when the machine's irq_flag is set or a coprocessor holds its IRQ line.
bool floor_irq_asserted(void);

// The floor title's own state, carried after the machine block of state files and in
// run-ahead snapshots: CpuState, the resume point and the waiting flag, so that a loaded
// state continues exactly where it was saved. Block: "FLR1", u32 size, then the fields
// (layout in runtime/floor.cpp). A state file's block also carries what run-ahead keeps in
// its snapshot trailer (bridge block, refresh, HDMA pending, guest clock, APU port queue,
// PPU extras); a snapshot's block holds only the CPU registers, resume point and frame
// counter.
void floor_extra_state_save(StateStream *s);
void floor_extra_state_load(StateStream *s, u32 version);
size_t floor_snapshot_extra_size(void);
size_t floor_snapshot_save(u8 *buf, size_t cap);
bool floor_snapshot_load(const u8 *buf, size_t size);
// after_reset hook of a floor title: a console reset restarts the game at the reset
// vector, as the console does.
void floor_after_reset(void);

// Fills a GameInfo for a title that runs wholly on the floor: run_frame, render,
// floor_reset, after_reset and the state hooks above; save_prefix "save"; other slots
// null. `name` may be null.
void floor_game_info_fill(GameInfo *gi, const char *name);
