; Coverage capture fixture: once a frame, the code at $C0:8000 calls a routine copied
; into work RAM at $7E:2000 with JSL, with an 8-bit accumulator and 16-bit index
; registers (m = 1, x = 0) in native mode. The routine is nine bytes: eight NOPs and RTL.
.include "header.inc"
.include "start.inc"
.p816
.segment "CODE"
call_site:                 ; $00:8000, entered through bank $C0
  jsl $7E2000
wait_vblank:
  lda $4210                ; bit 7 is set once per frame at the start of vertical blank
  bpl wait_vblank
  bra call_site
reset:
  start_native_a8_i16
  copy_bytes routine, routine_end, $7E2000
  lda $4210                ; clear a pending vertical-blank flag
  jml $C00000 | call_site
routine:
  .byte $EA, $EA, $EA, $EA, $EA, $EA, $EA, $EA, $6B
routine_end:
nmi:
irq:
  rti
lorom_header "MORVEK TIER2 JSL"
lorom_vectors
