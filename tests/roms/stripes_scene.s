; A still picture for the output geometry: BG1 in mode 0 as vertical stripes 8 pixels
; wide, red from x 0 to 7, blue from 8 to 15 and so on across the 256 columns, on every
; line. Nothing black is drawn, so any black in a window is the letterbox or a side
; margin, and the stripes' edges show where each column of the picture landed.
.include "header.inc"
.include "start.inc"
.p816

.segment "CODE"
.a8
.i8
reset:
  start_native_a8_i16 $1FFF
  lda #$80
  sta $2100         ; forced blank while the memories are filled
  stz $4200

  lda #$80
  sta $2115         ; VMAIN: step after the high byte
  ; BG1 tilemap at word $0000: 32 x 32 entries, tiles 0 and 1 in turn along each row.
  stz $2116
  stz $2117
  lda #$01          ; two registers
  ldx #tilemap
  ldy #2048
  jsr vram_dma
  ; BG1 tiles 0 and 1 (2bpp) at word $1000.
  ldx #$1000
  stx $2116
  lda #$01
  ldx #tiles
  ldy #32
  jsr vram_dma

  ; Palette 0: black, red, blue.
  stz $2121
  stz $4300
  lda #$22
  sta $4301
  ldx #colours
  stx $4302
  stz $4304
  ldy #6
  sty $4305
  lda #$01
  sta $420B

  stz $2105         ; mode 0
  stz $2107         ; BG1 tilemap at word 0, 32x32
  lda #$01
  sta $210B         ; BG1 tiles at word $1000
  stz $210D         ; BG1HOFS = 0
  stz $210D
  stz $210E         ; BG1VOFS = 0
  stz $210E
  lda #$01
  sta $212C         ; main screen: BG1
  stz $212D
  screen_on_idle

.include "vram_dma.inc"

nmi:
  pha
  lda $4210
  pla
irq:
  rti

.segment "RODATA"
; Tile 0 is colour 1 on every pixel (plane 0 set), tile 1 colour 2 (plane 1 set).
tiles:
  .repeat 8
  .byte $FF, $00
  .endrepeat
  .repeat 8
  .byte $00, $FF
  .endrepeat
tilemap:
  .repeat 512
  .word 0, 1
  .endrepeat
colours:
  .word $0000, $001F, $7C00

lorom_header "MORVEK STRIPES"
lorom_vectors
