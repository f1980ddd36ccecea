; Interlaced mode-5 scene: BG1 in hi-res mode 5 with BG interlace and OBJ interlace on
; (SETINI $03), so every shown row depends on the interlace field: BG line 2y + 1 in
; field 0 and 2y in field 1, and every other row of the 16x16 sprite. The tiles give each
; row of a tile its own colours, so the two fields differ on every row. The NMI handler
; scrolls BG1 one pixel to the right and moves the sprite each frame, and picks colour 1
; by STAT78's field bit, so the frame run and the field the CPU read both show in the
; picture.
.include "header.inc"
.include "start.inc"
.p816

; One 4bpp 8x8 tile whose pixel x (0-7) on row r (0-7) has colour
; ((r + xstep * x + add) and 7) + base: planes 0 and 1 of rows 0-7, then planes 2 and 3,
; as the tile's words lie in VRAM. Neighbouring rows never share a colour at a pixel.
.macro tile_4bpp xstep, add, base
  .repeat 2, half
    .repeat 8, row
      .repeat 2, q
        plane_bits .set 0
        .repeat 8, col
          plane_bits .set plane_bits | ((((((row + xstep * col + add) & 7) + base) >> (half * 2 + q)) & 1) << (7 - col))
        .endrepeat
        .byte plane_bits
      .endrepeat
    .endrepeat
  .endrepeat
.endmacro

.segment "ZEROPAGE"
frame: .res 1

.segment "CODE"
.a8
.i8
reset:
  start_native_a8_i16 $1FFF
  lda #$80
  sta $2100         ; forced blank while the memories are filled
  stz $4200
  stz frame

  lda #$80
  sta $2115         ; VMAIN: step after the high byte
  ; BG1 tilemap at word $0000: 1,024 entries of tile 0 (mode 5 draws tiles 0 and 1 side by side).
  stz $2116
  stz $2117
  lda #$09          ; fixed source, two registers
  ldx #zero
  ldy #2048
  jsr vram_dma
  ; BG1 tiles 0 and 1 at word $1000.
  ldx #$1000
  stx $2116
  lda #$01          ; two registers
  ldx #tiles
  ldy #64
  jsr vram_dma
  ; The 16x16 sprite's tiles 0, 1, 16 and 17 at word $4000: the BG tiles again.
  ldx #$4000
  stx $2116
  lda #$01
  ldx #tiles
  ldy #64
  jsr vram_dma
  ldx #$4100
  stx $2116
  lda #$01
  ldx #tiles
  ldy #64
  jsr vram_dma

  ; BG palette 0 and OBJ palette 0 (CGRAM 128).
  stz $2121
  ldx #bg_colours
  jsr cgram_dma
  lda #128
  sta $2121
  ldx #obj_colours
  jsr cgram_dma

  ; OAM: sprite 0 large at (96, 60), priority 3; the others below the picture.
  stz $2102
  stz $2103
  lda #96
  sta $2104
  lda #60
  sta $2104
  stz $2104
  lda #$30
  sta $2104
  ldx #127
@hide:
  stz $2104
  lda #$E0
  sta $2104
  stz $2104
  stz $2104
  dex
  bne @hide
  lda #$02          ; high table: sprite 0 large
  sta $2104
  ldx #31
@high:
  stz $2104
  dex
  bne @high

  lda #$02
  sta $2101         ; OBSEL: 8/16 sprites, name base word $4000
  lda #$05
  sta $2105         ; mode 5
  stz $2107         ; BG1 tilemap at word 0, 32x32
  lda #$01
  sta $210B         ; BG1 tiles at word $1000
  lda #$11
  sta $212C         ; main screen: BG1 and OBJ
  stz $212D
  lda #$03
  sta $2133         ; SETINI: BG interlace and OBJ interlace
  screen_on_idle

.include "vram_dma.inc"

; DMA channel 0 of 32 bytes from $00:X to CGDATA.
cgram_dma:
  stz $4300
  lda #$22
  sta $4301
  stx $4302
  stz $4304
  ldy #32
  sty $4305
  lda #$01
  sta $420B
  rts

nmi:
  pha
  lda $4210
  inc frame
  lda frame
  sta $210D         ; BG1HOFS = frame
  stz $210D
  stz $2102
  stz $2103
  sta $2104         ; sprite 0: X = frame, Y = 60
  lda #60
  sta $2104
  ; Colour 1: red in an odd field, green in an even one, as STAT78 shows it now.
  lda #1
  sta $2121
  lda $213F
  bmi @odd
  lda #$E0
  sta $2122
  lda #$03
  sta $2122
  bra @done
@odd:
  lda #$1F
  sta $2122
  stz $2122
@done:
  pla
irq:
  rti

.segment "RODATA"
zero: .word 0
tiles:
  tile_4bpp 1, 0, 1   ; tile 0: colours 1-8
  tile_4bpp 2, 5, 8   ; tile 1: colours 8-15
; Sixteen distinct colours (BGR555), and the sprite's a shade apart.
bg_colours:
  .word $0000, $03E0, $7C00, $001F, $7FFF, $3DEF, $03FF, $7C1F
  .word $7FE0, $0210, $4200, $0010, $2108, $56B5, $01EF, $5C17
obj_colours:
  .word $0000, $03E1, $7C01, $001E, $7BDE, $3DEE, $03FE, $7C1E
  .word $7FE1, $0211, $4201, $0011, $2109, $56B4, $01EE, $5C16

lorom_header "MORVEK INTERLACE"
lorom_vectors
