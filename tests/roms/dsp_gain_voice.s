; A voice on GAIN that never writes ADSR1: the program uploads an SPC700 program through
; the boot ROM's port protocol; that program keys on voice 1 with GAIN = $7F (a direct,
; full envelope) over a looping 2 kHz square wave and never writes the voice's ADSR
; registers, then posts V1ENVX on APU port 0 and V1OUTX on port 1 for ever, with $E7 on
; port 2 once both hold the voice. The S-CPU writes $5A to $13 once it sees the mark,
; then keeps the last ENVX in $10, the highest ENVX seen in $11 and the last OUTX in $12.
.include "header.inc"
.include "start.inc"
.p816
.a8
.i16
.segment "CODE"
reset:
  start_native_a8_i16 $1FFF
  stz $10
  stz $11
  stz $12
  stz $13
  ; The boot ROM announces itself with $AA/$BB on ports 0/1.
@ready:
  lda $2140
  cmp #$AA
  bne @ready
@ready1:
  lda $2141
  cmp #$BB
  bne @ready1
  ; One block to $0200: destination on ports 2/3, a nonzero port 1, then $CC.
  lda #<spc_base
  sta $2142
  lda #>spc_base
  sta $2143
  lda #$01
  sta $2141
  lda #$CC
  sta $2140
@kick:
  cmp $2140
  bne @kick
  ; Each byte on port 1 with its index on port 0; the boot ROM echoes the index.
  ldy #$0000
@byte:
  lda spc_image,y
  sta $2141
  tya               ; the index's low byte
  sta $2140
@echo:
  cmp $2140
  bne @echo
  iny
  cpy #spc_image_end - spc_image
  bne @byte
  ; The entry point on ports 2/3, port 1 = 0 (no further block), port 0 = last index + 2.
  lda #<spc_entry
  sta $2142
  lda #>spc_entry
  sta $2143
  stz $2141
  tya
  inc a
  sta $2140
  ; Port 0 holds the boot ROM's echoes until the program marks port 2 with $E7.
@running:
  lda $2142
  cmp #$E7
  bne @running
  lda #$5A
  sta $13
main:
  lda $2140         ; V1ENVX
  sta $10
  cmp $11
  bcc @lower
  sta $11
@lower:
  lda $2141         ; V1OUTX
  sta $12
  bra main
nmi:
irq:
  rti

; The SPC700 image, loaded at $0200: the sample directory, one BRR block, then the code.
spc_base = $0200
spc_image:
  ; $0200: directory entry 0, start and loop at the block.
  .word spc_base + 4, spc_base + 4
  ; $0204: range 12, filter 0, END and LOOP: eight samples of +7, eight of -7.
  .byte $C3, $77, $77, $77, $77, $99, $99, $99, $99
  .res 3, $00
; DSP register writes: MOV $F2,#reg then MOV $F3,#value.
.macro dsp_write reg, value
  .byte $8F, reg, $F2
  .byte $8F, value, $F3
.endmacro
spc_entry = spc_base + (* - spc_image)
  dsp_write $6C, $20     ; FLG: no soft reset, not muted, echo writes off
  dsp_write $5D, >spc_base ; DIR
  dsp_write $0C, $7F     ; MVOL L
  dsp_write $1C, $7F     ; MVOL R
  dsp_write $10, $7F     ; V1VOL L
  dsp_write $11, $7F     ; V1VOL R
  dsp_write $12, $00     ; V1PITCH L
  dsp_write $13, $10     ; V1PITCH H: $1000, one sample a frame
  dsp_write $14, $00     ; V1SRCN
  dsp_write $17, $7F     ; V1GAIN: direct, $7F
  dsp_write $5C, $00     ; KOFF
  dsp_write $4C, $02     ; KON: voice 1
spc_loop:
  .byte $8F, $18, $F2    ; MOV $F2,#$18 (V1ENVX)
  .byte $E4, $F3         ; MOV A,$F3
  .byte $C4, $F4         ; MOV $F4,A (port 0)
  .byte $8F, $19, $F2    ; MOV $F2,#$19 (V1OUTX)
  .byte $E4, $F3         ; MOV A,$F3
  .byte $C4, $F5         ; MOV $F5,A (port 1)
  .byte $8F, $E7, $F6    ; MOV $F6,#$E7 (port 2: ports 0 and 1 hold the voice now)
  .byte $2F, $ED         ; BRA spc_loop
spc_image_end:

lorom_header "MORVEK DSP GAIN"
lorom_vectors
