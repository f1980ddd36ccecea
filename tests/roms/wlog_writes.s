; Write-log coverage: low RAM written by every path once at reset, then an idle WAI loop.
; CPU stores through bank $00 (absolute and direct page), bank $7E (long), bank $7F
; (long, same offsets as low RAM), a 16-bit store of $80C3 to $7E:00FF, a CPU store to
; WMDATA, a DMA into WMDATA and two DMAs from the multiplier result into WRAM (A-bus
; banks $7E and $00). Done marker: $7E:0040 = $A5.
.include "header.inc"
.p816
.segment "CODE"
reset:
  sei
  clc
  xce
  sep #$30
.a8
.i8
  lda #$00
  pha
  plb               ; DB = $00
  lda #$11
  sta $0010         ; bank $00 absolute
  lda #$12
  sta $11           ; direct page
  lda #$13
  sta $7E0012       ; bank $7E
  lda #$14
  sta $7F0013       ; bank $7F: offset below $2000, not low RAM
  rep #$20
.a16
  lda #$80C3
  sta $7E00FF       ; 16-bit: $C3 to $00FF, $80 to $0100
  sep #$20
.a8
  ; CPU store through WMDATA at $7E:0200
  lda #$00
  sta $2181
  lda #$02
  sta $2182
  stz $2183
  lda #$21
  sta $2180
  lda #$22
  sta $2180
  ; DMA channel 0: ROM table -> WMDATA, continuing at $7E:0202
  stz $4300         ; A to B, increment, one register
  lda #$80
  sta $4301
  lda #<table
  sta $4302
  lda #>table
  sta $4303
  stz $4304
  lda #8
  sta $4305
  stz $4306
  ; multiplier 3 x 5 = $000F at $2134-$2136
  lda #$03
  sta $211B
  stz $211B
  lda #$05
  sta $211C
  ; DMA channel 1: $2134 -> $7E:0300, 4 bytes (B to A)
  lda #$80
  sta $4310
  lda #$34
  sta $4311
  stz $4312
  lda #$03
  sta $4313
  lda #$7E
  sta $4314
  lda #4
  sta $4315
  stz $4316
  ; DMA channel 2: $2134 -> $00:0380, 4 bytes (B to A, through the low-RAM mirror)
  lda #$80
  sta $4320
  lda #$34
  sta $4321
  lda #$80
  sta $4322
  lda #$03
  sta $4323
  stz $4324
  lda #4
  sta $4325
  stz $4326
  lda #$07
  sta $420B         ; run channels 0-2
  lda #$A5
  sta $7E0040
  lda #$81
  sta $4200
loop:
  wai
  bra loop
nmi:
  pha
  lda $4210
  pla
  rti
irq:
  rti
table:
  .byte $31, $32, $33, $34, $35, $36, $37, $38
lorom_header "MORVEK WLOG WRITES"
lorom_vectors
