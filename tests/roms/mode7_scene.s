; Mode-7 scene for the frame benchmark: a 128x128 mode-7 map of patterned tiles that turns
; and zooms every frame, with 32 moving 16x16 sprites over it, as a title screen with a
; mode-7 logo draws. Every line of every frame goes through the per-pixel renderer.
.include "header.inc"
.include "start.inc"
.p816

.segment "ZEROPAGE"
angle: .res 1
zoom: .res 1
tri: .res 1
tmp: .res 2
m7a: .res 2
m7b: .res 2
m7c: .res 2

.segment "BSS"
oam_buf: .res 544

.segment "CODE"
.a8
.i8
reset:
  start_native_a8_i16 $1FFF
  lda #$80
  sta $2100         ; forced blank while VRAM is filled
  stz $4200

  ; Tilemap: the low bytes of words 0-16383, tile (x xor y) and 15 of map cell (x, y).
  stz $2115         ; VMAIN: step after the low byte
  stz $2116
  stz $2117
  ldx #0
@map:
  rep #$20
  .a16
  txa
  and #$007F
  sta tmp
  txa
  lsr a
  lsr a
  lsr a
  lsr a
  lsr a
  lsr a
  lsr a
  eor tmp
  and #$000F
  sep #$20
  .a8
  sta $2118
  inx
  cpx #16384
  bne @map

  ; Pixels of tiles 0-15: the high bytes of words 0-1023, tile x 16 + column + row.
  lda #$80
  sta $2115         ; VMAIN: step after the high byte
  stz $2116
  stz $2117
  ldx #0
@chr:
  rep #$20
  .a16
  txa
  and #$0007
  sta tmp
  txa
  lsr a
  lsr a
  lsr a
  and #$0007
  clc
  adc tmp
  sta tmp
  txa
  lsr a
  lsr a
  and #$00F0
  clc
  adc tmp
  sep #$20
  .a8
  sta $2119
  inx
  cpx #1024
  bne @chr

  ; Sprite tiles 0, 1, 16 and 17 (one 16x16 sprite) at word $4000, 4bpp.
  ldx #$4000
  jsr sprite_tile
  ldx #$4010
  jsr sprite_tile
  ldx #$4100
  jsr sprite_tile
  ldx #$4110
  jsr sprite_tile

  ; 256 colours.
  stz $2121
  ldx #0
@pal:
  txa
  asl a
  asl a
  asl a
  sta $2122
  txa
  lsr a
  lsr a
  sta $2122
  inx
  cpx #256
  bne @pal

  ; OAM: sprites 0-31 large (16x16) across the screen, the others below it.
  ldx #0
@oam:
  txa
  asl a
  sta oam_buf,x     ; X
  txa
  asl a
  asl a
  asl a
  sta oam_buf+1,x   ; Y
  stz oam_buf+2,x   ; tile 0
  txa
  and #$0E
  ora #$30
  sta oam_buf+3,x   ; priority 3, palette
  inx
  inx
  inx
  inx
  cpx #128
  bne @oam
@hide:
  stz oam_buf,x
  lda #$F0
  sta oam_buf+1,x
  stz oam_buf+2,x
  stz oam_buf+3,x
  inx
  inx
  inx
  inx
  cpx #512
  bne @hide
@high:
  lda #$AA          ; large bit of each of four sprites
  cpx #520
  bcc @store
  lda #$00
@store:
  sta oam_buf,x
  inx
  cpx #544
  bne @high

  lda #$02
  sta $2101         ; OBSEL: 8/16 sprites, name base word $4000
  lda #$07
  sta $2105         ; mode 7
  stz $211A         ; M7SEL: wrap, no flips
  lda #$11
  sta $212C         ; main screen: BG1 and OBJ
  stz $212D
  lda #$00
  sta $211F         ; M7X = 512
  lda #$02
  sta $211F
  lda #$00
  sta $2120         ; M7Y = 512
  lda #$02
  sta $2120
  lda #$80
  sta $210D         ; mode-7 HOFS = 384
  lda #$01
  sta $210D
  lda #$90
  sta $210E         ; mode-7 VOFS = 400
  lda #$01
  sta $210E
  lda #48
  sta zoom
  screen_on_idle

; One 4bpp tile at VRAM word X: a ring in colours 1-3 on planes 0 and 1.
sprite_tile:
  stx $2116
  ldy #0
@row:
  lda #$7E
  sta $2118
  lda #$3C
  sta $2119
  iny
  cpy #8
  bne @row
  ldy #0
@planes23:
  stz $2118
  stz $2119
  iny
  cpy #8
  bne @planes23
  rts

; Value A (16 bits) times zoom / 256, with the PPU's multiplier.
.a16
scale_it:
  sep #$20
  .a8
  sta $211B
  xba
  sta $211B
  lda zoom
  sta $211C
  rep #$20
  .a16
  lda $2135
  rts

nmi:
  rep #$30
  .a16
  .i16
  pha
  phx
  phy
  sep #$20
  .a8
  lda $4210
  ; The sprites, by DMA from the buffer.
  stz $2102
  stz $2103
  stz $4300
  lda #$04
  sta $4301
  ldx #oam_buf
  stx $4302
  stz $4304
  ldx #544
  stx $4305
  lda #$01
  sta $420B
  ; Turn by one step and zoom along a triangle wave.
  inc angle
  inc tri
  lda tri
  and #$7F
  cmp #$40
  bcc @up
  eor #$7F
@up:
  clc
  adc #48
  sta zoom
  rep #$20
  .a16
  lda angle
  and #$00FF
  asl a
  tax
  lda sine,x
  jsr scale_it
  sta m7b
  eor #$FFFF
  inc a
  sta m7c
  lda angle
  clc
  adc #64
  and #$00FF
  asl a
  tax
  lda sine,x
  jsr scale_it
  sta m7a
  sep #$20
  .a8
  lda m7a
  sta $211B
  lda m7a+1
  sta $211B
  lda m7b
  sta $211C
  lda m7b+1
  sta $211C
  lda m7c
  sta $211D
  lda m7c+1
  sta $211D
  lda m7a
  sta $211E
  lda m7a+1
  sta $211E
  ; Sprites move right by one pixel a frame.
  ldx #0
@spr:
  inc oam_buf,x
  inx
  inx
  inx
  inx
  cpx #128
  bne @spr
  rep #$30
  ply
  plx
  pla
irq:
  rti

.segment "RODATA"
; sin(2 pi i / 256) x 1024, two's complement
sine:
  .word $0000, $0019, $0032, $004B, $0064, $007D, $0096, $00AF, $00C8, $00E0, $00F9, $0111, $0129, $0141, $0159, $0171
  .word $0188, $019F, $01B6, $01CC, $01E3, $01F9, $020E, $0224, $0239, $024E, $0262, $0276, $028A, $029D, $02B0, $02C2
  .word $02D4, $02E6, $02F7, $0307, $0318, $0327, $0336, $0345, $0353, $0361, $036E, $037B, $0387, $0393, $039E, $03A8
  .word $03B2, $03BB, $03C4, $03CC, $03D4, $03DB, $03E1, $03E7, $03EC, $03F1, $03F5, $03F8, $03FB, $03FD, $03FF, $0400
  .word $0400, $0400, $03FF, $03FD, $03FB, $03F8, $03F5, $03F1, $03EC, $03E7, $03E1, $03DB, $03D4, $03CC, $03C4, $03BB
  .word $03B2, $03A8, $039E, $0393, $0387, $037B, $036E, $0361, $0353, $0345, $0336, $0327, $0318, $0307, $02F7, $02E6
  .word $02D4, $02C2, $02B0, $029D, $028A, $0276, $0262, $024E, $0239, $0224, $020E, $01F9, $01E3, $01CC, $01B6, $019F
  .word $0188, $0171, $0159, $0141, $0129, $0111, $00F9, $00E0, $00C8, $00AF, $0096, $007D, $0064, $004B, $0032, $0019
  .word $0000, $FFE7, $FFCE, $FFB5, $FF9C, $FF83, $FF6A, $FF51, $FF38, $FF20, $FF07, $FEEF, $FED7, $FEBF, $FEA7, $FE8F
  .word $FE78, $FE61, $FE4A, $FE34, $FE1D, $FE07, $FDF2, $FDDC, $FDC7, $FDB2, $FD9E, $FD8A, $FD76, $FD63, $FD50, $FD3E
  .word $FD2C, $FD1A, $FD09, $FCF9, $FCE8, $FCD9, $FCCA, $FCBB, $FCAD, $FC9F, $FC92, $FC85, $FC79, $FC6D, $FC62, $FC58
  .word $FC4E, $FC45, $FC3C, $FC34, $FC2C, $FC25, $FC1F, $FC19, $FC14, $FC0F, $FC0B, $FC08, $FC05, $FC03, $FC01, $FC00
  .word $FC00, $FC00, $FC01, $FC03, $FC05, $FC08, $FC0B, $FC0F, $FC14, $FC19, $FC1F, $FC25, $FC2C, $FC34, $FC3C, $FC45
  .word $FC4E, $FC58, $FC62, $FC6D, $FC79, $FC85, $FC92, $FC9F, $FCAD, $FCBB, $FCCA, $FCD9, $FCE8, $FCF9, $FD09, $FD1A
  .word $FD2C, $FD3E, $FD50, $FD63, $FD76, $FD8A, $FD9E, $FDB2, $FDC7, $FDDC, $FDF2, $FE07, $FE1D, $FE34, $FE4A, $FE61
  .word $FE78, $FE8F, $FEA7, $FEBF, $FED7, $FEEF, $FF07, $FF20, $FF38, $FF51, $FF6A, $FF83, $FF9C, $FFB5, $FFCE, $FFE7

lorom_header "MORVEK MODE7 SCENE"
lorom_vectors
