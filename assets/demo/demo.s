; morvek demo cartridge: a scrolling checkerboard on BG1 (mode 0) with a colour cycle on
; the backdrop, driven by the NMI handler. The pad on port 1 moves the board (Left/Right
; scroll faster) so input can be seen. Public domain; written for morvek.
.p816
.smart +

.segment "ZEROPAGE"
frame:   .res 2
scroll:  .res 2
speed:   .res 2

.segment "CODE"
reset:
  sei
  clc
  xce                 ; native mode
  rep #$38            ; 16-bit A/X/Y, binary
  ldx #$01FF
  txs
  lda #$0000
  tcd
  sep #$20            ; 8-bit A
  lda #$80
  sta $2100           ; force blank
  stz $4200
  ; clear zero page variables
  rep #$20
  stz frame
  stz scroll
  lda #$0001
  sta speed
  sep #$20

  ; mode 0, BG1 map at VRAM $0400 (word), tiles at $0000
  stz $2105
  lda #$04
  sta $2107           ; BG1SC: map base $0400 words, 32x32
  stz $210B           ; BG12NBA: tiles at 0
  ; palette: colour 0 black, 1 light blue, 2 orange, 3 white
  stz $2121
  ldx #$0000
@pal:
  lda palette,x
  sta $2122
  inx
  cpx #8
  bne @pal

  ; VRAM: increment after high byte, word address 0
  lda #$80
  sta $2115
  rep #$20
  stz $2116
  ; tile 0: solid colour 1 (plane 0 set), tile 1: solid colour 2 (plane 1 set)
  ldx #$0000
@tile0:
  lda #$00FF
  sta $2118
  inx
  cpx #8
  bne @tile0
  ldx #$0000
@tile1:
  lda #$FF00
  sta $2118
  inx
  cpx #8
  bne @tile1
  ; tile map at $0400: checkerboard of tiles 0 and 1, 32x32
  lda #$0400
  sta $2116
  ldy #$0000          ; row
@row:
  ldx #$0000          ; column
@col:
  tya
  lsr a
  lsr a
  sta $00
  txa
  lsr a
  lsr a
  eor $00
  and #$0001
  sta $2118
  inx
  cpx #32
  bne @col
  iny
  cpy #32
  bne @row
  sep #$20

  lda #$01
  sta $212C           ; BG1 on the main screen
  lda #$0F
  sta $2100           ; screen on, full brightness
  lda #$81
  sta $4200           ; NMI and auto-joypad read on
main:
  wai
  bra main

nmi:
  rep #$30
  pha
  phx
  phy
  sep #$20
  lda $4210           ; acknowledge NMI
  rep #$20
  inc frame
  ; pad 1: Right speeds up, Left slows down (auto-joypad result at $4218)
  lda $4218
  bit #$0100          ; Right
  beq @noright
  lda #$0003
  sta speed
  bra @move
@noright:
  bit #$0200          ; Left
  beq @move
  lda #$0000
  sta speed
@move:
  lda scroll
  clc
  adc speed
  sta scroll
  sep #$20
  lda scroll
  sta $210D
  lda scroll+1
  sta $210D
  lda scroll
  sta $210E
  lda scroll+1
  sta $210E
  ; backdrop colour cycles through blue
  stz $2121
  lda frame
  and #$1F
  asl a
  asl a
  sta $2122
  lda frame
  lsr a
  lsr a
  lsr a
  and #$7C
  sta $2122
  rep #$30
  ply
  plx
  pla
  rti

irq:
  rti

.segment "RODATA"
palette:
  .word $0000, $7E8A, $029F, $7FFF

.segment "HEADER"
  .byte "MORVEK DEMO          "   ; 21 bytes
  .byte $20          ; LoROM
  .byte $00          ; ROM only
  .byte $05          ; 32 KiB
  .byte $00          ; no SRAM
  .byte $01
  .byte $00
  .byte $00
  .word $FFFF        ; complement, fixed by the build
  .word $0000        ; checksum, fixed by the build

.segment "VECTORS"
  .word 0, 0, irq, irq, irq, nmi, 0, irq
  .word 0, 0, irq, 0, irq, nmi, reset, irq
