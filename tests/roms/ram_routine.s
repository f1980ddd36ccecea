; Program-tree fixture: a routine the cartridge copies into work RAM at $7E:2000 and calls
; once a frame with JSL from the main loop (native mode, m = 1, x = 0): INC $10; RTL,
; which counts the calls in $00:0010. Once the count reaches 60 the main loop rewrites the
; routine's operand, so that from the next call on it counts in $00:0011 instead: a
; compiled body made from the first bytes no longer stands for the routine.
.include "header.inc"
.include "start.inc"
.p816
.segment "CODE"
reset:
  start_native_a8_i16 $1FFF
  ldx #0
  stx $10                  ; both counters 0
  copy_bytes routine, routine_end, $7E2000
  lda $4210                ; clear a pending vertical-blank flag
main:
  jsl $7E2000
  lda $10
  cmp #60
  bne wait_vblank
  lda #$11
  sta $7E2001              ; the routine now counts in $0011
wait_vblank:
  lda $4210                ; bit 7 is set once per frame at the start of vertical blank
  bpl wait_vblank
  bra main
routine:
  .byte $E6, $10, $6B      ; INC $10; RTL
routine_end:
nmi:
irq:
  rti
lorom_header "MORVEK RAM ROUTINE"
lorom_vectors
