; morvek demo cartridge: the picture, sound, input and battery save of the console in one
; small program. Public domain; written for morvek.
;
; At power-on it clears work RAM, video RAM, colour RAM and the sprite table, counts the
; boot in battery SRAM, uploads a BRR sample and an SPC700 program through the audio
; boot ROM and turns the screen on. Then, once a frame:
;   BG1 (mode 0) shows the title, the boot count and a hint; BG2 is a checkerboard that
;   scrolls diagonally; Start swaps the checkerboard's colours.
;   Sprite 0 is the player, moved by the pad's d-pad; sprites 1-8 circle the centre;
;   sprite 9 marks the note the tune is playing (read from APU port 2).
; Everything shown depends only on the frame count, the pad and the SRAM, so a run is the
; same every time.
.p816
.smart +

; ---- cartridge header (ahead of the font's .charmap, which would change its text) ------
.segment "HEADER"
  .byte "MORVEK DEMO          "   ; 21 bytes
  .byte $20          ; LoROM, slow
  .byte $02          ; ROM, RAM and battery
  .byte $05          ; 32 KiB ROM
  .byte $01          ; 2 KiB SRAM
  .byte $01          ; region
  .byte $00          ; developer id
  .byte $00          ; version
  .word $FFFF        ; complement, fixed by the build
  .word $0000        ; checksum, fixed by the build

.segment "VECTORS"
  ; native: unused, unused, COP, BRK, ABORT, NMI, unused, IRQ
  .word 0, 0, irq, irq, irq, nmi, 0, irq
  ; emulation: unused, unused, COP, unused, ABORT, NMI, RESET, IRQ/BRK
  .word 0, 0, irq, 0, irq, nmi, reset, irq

; ---- registers -------------------------------------------------------------------------
INIDISP  = $2100
OBSEL    = $2101
OAMADDL  = $2102
BGMODE   = $2105
BG1SC    = $2107
BG2SC    = $2108
BG12NBA  = $210B
BG1VOFS  = $210E
BG2HOFS  = $210F
BG2VOFS  = $2110
VMAIN    = $2115
VMADDL   = $2116
VMDATAL  = $2118
VMDATAH  = $2119
CGADD    = $2121
CGDATA   = $2122
TM       = $212C
APUIO0   = $2140
APUIO1   = $2141
APUIO2   = $2142
WMADDL   = $2181
WMADDM   = $2182
WMADDH   = $2183
NMITIMEN = $4200
MDMAEN   = $420B
HDMAEN   = $420C
RDNMI    = $4210
HVBJOY   = $4212
JOY1L    = $4218
DMAP0    = $4300
A1T0L    = $4302
A1B0     = $4304
DAS0L    = $4305

; Pad bits in the high byte of JOY1 (the low byte holds A, X, L and R).
PAD_RIGHT = $01
PAD_LEFT  = $02
PAD_DOWN  = $04
PAD_UP    = $08
PAD_START = $10

; ---- video RAM layout (word addresses) ---------------------------------------------------
VRAM_BG2_TILES = $0000          ; the checkerboard's two tiles
VRAM_BG2_MAP   = $0400
VRAM_BG1_MAP   = $0800
VRAM_BG1_TILES = $1000          ; the font
VRAM_OBJ_TILES = $4000          ; OBJ tile n at $4000 + n * 16

; ---- battery SRAM: a magic word, the boot count and its complement ------------------------
SRAM_MAGIC = $700000
SRAM_COUNT = $700002
SRAM_CHECK = $700004
SAVE_MAGIC = $564D              ; "MV"

; Where the counter's five digits sit on BG1 (row 4, after "BOOTS ").
COUNTER_VRAM = VRAM_BG1_MAP + 4 * 32 + 16

.include "spc700.inc"

.segment "ZEROPAGE"
nmi_flag:      .res 1           ; set by the NMI handler, cleared by the main loop
palette_set:   .res 1           ; 0 or 1: which colours the checkerboard shows
palette_dirty: .res 1           ; the NMI handler loads the checkerboard's colours
player_x:      .res 1
player_y:      .res 1
angle:         .res 1           ; the stars' path position
note_y:        .res 1
frame:         .res 2           ; frames since the screen came on
scroll:        .res 2
pad:           .res 2           ; JOY1 this frame
pad_prev:      .res 2
pad_pressed:   .res 2           ; buttons that went down this frame
boots:         .res 2           ; this boot's number, as stored in SRAM
ptr:           .res 2           ; upload source
len:           .res 2           ; upload length
kick:          .res 1           ; next command value for the audio boot ROM
block:         .res 2           ; offset into the upload table
temp:          .res 2

.segment "BSS"
oam_shadow:    .res 544         ; copied to OAM in every vertical blank

.segment "CODE"
; ---- power-on ----------------------------------------------------------------------------
reset:
  sei
  clc
  xce                 ; native mode
  rep #$38            ; 16-bit A/X/Y, binary
  ldx #$1FFF
  txs
  lda #$0000
  tcd
  sep #$20
  pha
  plb                 ; data bank 0
  lda #$80
  sta INIDISP         ; force blank
  stz NMITIMEN
  stz HDMAEN

  ; Work RAM, all 128 KiB, from a fixed zero byte (nothing is on the stack yet).
  stz WMADDL
  stz WMADDM
  stz WMADDH
  ldx #$8008          ; fixed source, one register: WMDATA ($2180)
  stx DMAP0
  ldx #zero_byte
  stx A1T0L
  stz A1B0
  ldx #$0000          ; 0 = 65,536 bytes
  stx DAS0L
  lda #$01
  sta MDMAEN
  stx DAS0L           ; the second half: the address went on to $10000
  sta MDMAEN

  ; The PPU registers $2101-$2133 to zero (twice, for the write-twice registers).
  ldx #$0001
@ppu_regs:
  stz INIDISP,x
  stz INIDISP,x
  inx
  cpx #$0034
  bne @ppu_regs

  ; Video RAM, all 64 KiB.
  lda #$80
  sta VMAIN           ; word writes, step after the high byte
  ldx #$0000
  stx VMADDL
  ldx #$1809          ; fixed source, two registers: VMDATAL/VMDATAH
  stx DMAP0
  ldx #zero_byte
  stx A1T0L
  ldx #$0000
  stx DAS0L
  lda #$01
  sta MDMAEN
  ; Colour RAM, 512 bytes.
  stz CGADD
  ldx #$2208          ; fixed source, one register: CGDATA
  stx DMAP0
  ldx #zero_byte
  stx A1T0L
  ldx #512
  stx DAS0L
  sta MDMAEN

  jsr load_palettes
  jsr load_tiles
  jsr load_maps
  jsr count_boot
  jsr show_boot_count
  jsr sound_upload
  jsr init_sprites

  ; Mode 0; BG1 text over BG2 checkerboard, sprites 8x8 and 16x16.
  stz BGMODE
  lda #(VRAM_BG1_MAP >> 10) << 2
  sta BG1SC
  lda #(VRAM_BG2_MAP >> 10) << 2
  sta BG2SC
  lda #(VRAM_BG1_TILES >> 12) | (VRAM_BG2_TILES >> 12 << 4)
  sta BG12NBA
  lda #VRAM_OBJ_TILES >> 13
  sta OBSEL
  lda #$FF            ; BG1 one line up (-1): the first picture line shows its row 0, so
  sta BG1VOFS         ; the text sits on the 8-line grid
  lda #$03
  sta BG1VOFS
  lda #$13
  sta TM              ; BG1, BG2 and sprites on the main screen
  lda #$0F
  sta INIDISP         ; screen on, full brightness
  lda #$81
  sta NMITIMEN        ; NMI and the auto-joypad read on

; ---- main loop: one pass per frame, after the NMI handler ------------------------------------
main:
  wai
  lda nmi_flag
  beq main
  stz nmi_flag
  jsr read_pad
  jsr handle_pad
  jsr update_sprites
  rep #$20
  inc frame
  inc scroll
  sep #$20
  bra main

; ---- vertical blank -----------------------------------------------------------------------
nmi:
  rep #$30
  pha
  phx
  phy
  sep #$20
  lda RDNMI           ; acknowledge
  ; Sprites: the whole shadow table into OAM.
  ldx #$0000
  stx OAMADDL
  ldx #$0400          ; one register, incrementing: OAMDATA ($2104)
  stx DMAP0
  ldx #oam_shadow
  stx A1T0L
  stz A1B0
  ldx #544
  stx DAS0L
  lda #$01
  sta MDMAEN
  ; The checkerboard drifts up and to the left, a pixel a frame.
  lda scroll
  sta BG2HOFS
  lda scroll+1
  sta BG2HOFS
  lda scroll
  sta BG2VOFS
  lda scroll+1
  sta BG2VOFS
  lda palette_dirty
  beq @colours_done
  jsr load_board_colours
  stz palette_dirty
@colours_done:
  lda #$01
  sta nmi_flag
  rep #$30
  ply
  plx
  pla
  rti

irq:
  rti

; ---- pad -------------------------------------------------------------------------------------
; Waits for the auto-joypad read, then keeps this frame's buttons and those newly pressed.
read_pad:
  .a8
  .i16
@busy:
  lda HVBJOY
  and #$01
  bne @busy
  rep #$20
  lda JOY1L
  sta pad
  eor pad_prev
  and pad
  sta pad_pressed
  lda pad
  sta pad_prev
  sep #$20
  rts

; Start swaps the checkerboard's colours; the d-pad moves the player 2 pixels a frame,
; inside x 0-240 and y 16-200.
handle_pad:
  .a8
  .i16
  lda pad_pressed+1
  and #PAD_START
  beq @no_start
  lda palette_set
  eor #$01
  sta palette_set
  lda #$01
  sta palette_dirty
@no_start:
  lda pad+1
  and #PAD_RIGHT
  beq @no_right
  lda player_x
  cmp #240
  bcs @no_right
  adc #2
  sta player_x
@no_right:
  lda pad+1
  and #PAD_LEFT
  beq @no_left
  lda player_x
  cmp #2
  bcc @no_left
  sbc #2
  sta player_x
@no_left:
  lda pad+1
  and #PAD_DOWN
  beq @no_down
  lda player_y
  cmp #200
  bcs @no_down
  adc #2
  sta player_y
@no_down:
  lda pad+1
  and #PAD_UP
  beq @no_up
  lda player_y
  cmp #18
  bcc @no_up
  sbc #2
  sta player_y
@no_up:
  rts

; ---- sprites ---------------------------------------------------------------------------------
; All 128 sprites below the picture, sprite 0 16x16, the player in the middle.
init_sprites:
  .a8
  .i16
  ldx #$0000
  lda #$E0
@hide:
  sta oam_shadow+1,x
  inx
  inx
  inx
  inx
  cpx #512
  bne @hide
  lda #$02            ; high table: sprite 0 large, every X below 256
  sta oam_shadow+512
  lda #120
  sta player_x
  lda #104
  sta player_y
  jmp update_sprites

update_sprites:
  .a8
  .i16
  ; Sprite 0: the player, tile 0 (16x16), palette 0, above both backgrounds.
  lda player_x
  sta oam_shadow+0
  lda player_y
  sta oam_shadow+1
  stz oam_shadow+2
  lda #$20
  sta oam_shadow+3

  ; Sprites 1-8: stars an eighth of a turn apart on an ellipse, two steps a frame.
  lda frame
  asl a
  sta angle
  ldy #4
@star:
  rep #$20
  lda angle
  and #$00FF
  tax
  sep #$20
  lda sine,x          ; x = 124 + 80 sin
  clc
  adc #124
  sta oam_shadow,y
  rep #$20
  txa
  clc
  adc #64             ; a quarter turn on: cos
  and #$00FF
  tax
  sep #$20
  lda sine,x          ; y = 100 + 40 cos
  cmp #$80
  ror a
  clc
  adc #100
  sta oam_shadow+1,y
  lda #2
  sta oam_shadow+2,y
  lda #$22            ; palette 1, priority 2
  sta oam_shadow+3,y
  lda angle
  clc
  adc #32
  sta angle
  iny
  iny
  iny
  iny
  cpy #36
  bne @star

  ; Sprite 9: the note marker; x follows the tune's step, y rises with the note.
  rep #$20
  lda APUIO2          ; the step the sound program plays (the high byte is port 3)
  and #$000F
  asl a
  tax
  sep #$20
  lda spc_tune_rom,x  ; note 0-11
  sta note_y
  asl a
  clc
  adc note_y          ; 3 x note
  asl a               ; 6 x note
  sta note_y
  lda #196
  sec
  sbc note_y
  sta oam_shadow+37
  txa                 ; 2 x step
  asl a
  asl a
  asl a               ; 16 x step
  clc
  adc #8
  sta oam_shadow+36
  lda #3
  sta oam_shadow+38
  lda #$24            ; palette 2, priority 2
  sta oam_shadow+39
  rts

; ---- set-up in force blank ----------------------------------------------------------------
; Colour RAM: BG1's text colours, the sprites' three palettes, then the checkerboard's.
load_palettes:
  .a8
  .i16
  stz CGADD
  ldx #$0000
@bg1:
  lda palette_bg1,x
  sta CGDATA
  inx
  cpx #8
  bne @bg1
  lda #128
  sta CGADD
  ldx #$0000
@obj:
  lda palette_obj,x
  sta CGDATA
  inx
  cpx #96
  bne @obj
  ; falls through

; BG2 colours 1 and 2 from the set in palette_set.
load_board_colours:
  .a8
  .i16
  lda #33
  sta CGADD
  lda palette_set
  asl a
  asl a
  rep #$20
  and #$00FF
  tax
  sep #$20
  ldy #4
@colour:
  lda palette_board,x
  sta CGDATA
  inx
  dey
  bne @colour
  rts

load_tiles:
  .a8
  .i16
  ; BG2: tile 0 all colour 1, tile 1 all colour 2.
  rep #$20
  lda #VRAM_BG2_TILES
  sta VMADDL
  ldx #8
@tile0:
  lda #$00FF          ; plane 0 set
  sta VMDATAL
  dex
  bne @tile0
  ldx #8
@tile1:
  lda #$FF00          ; plane 1 set
  sta VMDATAL
  dex
  bne @tile1
  ; BG1: the font, one bit a pixel into plane 0.
  lda #VRAM_BG1_TILES
  sta VMADDL
  ldx #$0000
@font:
  lda font,x
  and #$00FF
  sta VMDATAL
  inx
  cpx #FONT_TILES * 8
  bne @font
  ; Sprites: two planes from the cartridge, planes 2 and 3 zero.
  lda #VRAM_OBJ_TILES
  sta VMADDL
  ldx #sprite_player_top
  ldy #2
  jsr obj_tiles
  lda #VRAM_OBJ_TILES + 2 * 16
  sta VMADDL
  ldx #sprite_small
  ldy #2
  jsr obj_tiles
  lda #VRAM_OBJ_TILES + 16 * 16
  sta VMADDL
  ldx #sprite_player_bottom
  ldy #2
  jsr obj_tiles
  sep #$20
  rts

; X = source, Y = tiles, video RAM address set; 16-bit A. Each tile: 8 rows of planes 0
; and 1, then 8 zero rows of planes 2 and 3.
obj_tiles:
  .a16
@tile:
  phy
  ldy #8
@row:
  lda $0000,x
  sta VMDATAL
  inx
  inx
  dey
  bne @row
  ldy #8
@upper:
  stz VMDATAL
  dey
  bne @upper
  ply
  dey
  bne @tile
  rts

load_maps:
  .a8
  .i16
  ; BG2: a checkerboard of 4x4-tile squares over the whole 32x32 map.
  rep #$20
  lda #VRAM_BG2_MAP
  sta VMADDL
  ldy #$0000          ; row
@row:
  ldx #$0000          ; column
@col:
  tya
  lsr a
  lsr a
  sta temp
  txa
  lsr a
  lsr a
  eor temp
  and #$0001
  sta VMDATAL
  inx
  cpx #32
  bne @col
  iny
  cpy #32
  bne @row
  sep #$20
  ; BG1: the texts (the rest of its map is the blank tile 0).
  ldx #text_title
  jsr print
  ldx #text_boots
  jsr print
  ldx #text_hint
  jsr print
  rts

; X = a text record: video RAM word address, then tile numbers up to $FF.
print:
  .a8
  .i16
  rep #$20
  lda $0000,x
  sta VMADDL
  sep #$20
  inx
  inx
@char:
  lda $0000,x
  cmp #$FF
  beq @done
  sta VMDATAL
  stz VMDATAH
  inx
  bra @char
@done:
  rts

; ---- battery SRAM ----------------------------------------------------------------------------
; Adds one to the boot count. SRAM without the magic word or with a complement that does
; not match (a new cartridge, a torn save) starts the count again; the count stops at 65535.
count_boot:
  .a8
  .i16
  rep #$20
  lda f:SRAM_MAGIC
  cmp #SAVE_MAGIC
  bne @fresh
  lda f:SRAM_COUNT
  eor #$FFFF
  cmp f:SRAM_CHECK
  bne @fresh
  lda f:SRAM_COUNT
  cmp #$FFFF
  beq @store
  inc a
  bra @store
@fresh:
  lda #$0001
@store:
  sta boots
  sta f:SRAM_COUNT
  eor #$FFFF
  sta f:SRAM_CHECK
  lda #SAVE_MAGIC
  sta f:SRAM_MAGIC
  sep #$20
  rts

; The boot count as five decimal digits after "BOOTS ".
show_boot_count:
  .a8
  .i16
  rep #$20
  lda #COUNTER_VRAM
  sta VMADDL
  lda boots
  ldx #$0000
@digit:
  ldy #$0000
@subtract:
  cmp powers_of_ten,x
  bcc @put
  sbc powers_of_ten,x
  iny
  bra @subtract
@put:
  pha
  tya
  clc
  adc #FONT_DIGIT0
  sta VMDATAL         ; the tile, attributes 0
  pla
  inx
  inx
  cpx #10
  bne @digit
  sep #$20
  rts

; ---- sound -----------------------------------------------------------------------------------
; The audio boot ROM's transfer: wait for $AA/$BB on ports 0/1; per block, the address on
; ports 2/3, a non-zero port 1 and a command on port 0, echoed back; then each byte on
; port 1 with its index on port 0, echoed back. The next command is the last index + 2
; (never 0); the last one carries port 1 = 0 and the program's address, and starts it.
sound_upload:
  .a8
  .i16
@ready:
  lda APUIO0
  cmp #$AA
  bne @ready
  lda APUIO1
  cmp #$BB
  bne @ready
  lda #$CC
  sta kick
  ldx #$0000
  stx block
@next_block:
  rep #$20
  ldx block
  lda spc_blocks,x    ; source, 0 at the table's end
  beq @run
  sta ptr
  lda spc_blocks+2,x
  sta len
  lda spc_blocks+4,x
  sta APUIO2          ; destination on ports 2 and 3
  txa
  clc
  adc #6
  sta block
  sep #$20
  lda #$01
  sta APUIO1
  lda kick
  sta APUIO0
@ack:
  cmp APUIO0
  bne @ack
  ldy #$0000
@byte:
  lda (ptr),y
  sta APUIO1
  tya                 ; the index's low byte
  sta APUIO0
@echo:
  cmp APUIO0
  bne @echo
  iny
  cpy len
  bne @byte
  tya
  inc a
  bne @kick_ok
  inc a
@kick_ok:
  sta kick
  bra @next_block
@run:
  .a16
  lda #SPC_PROGRAM
  sta APUIO2
  sep #$20
  stz APUIO1
  lda kick
  sta APUIO0
@started:
  cmp APUIO0
  bne @started
  rts

.segment "RODATA"
zero_byte:
  .byte $00

powers_of_ten:
  .word 10000, 1000, 100, 10, 1

; BGR 5:5:5 colours.
palette_bg1:                    ; backdrop, text, two unused
  .word $0000, $7FFF, $4210, $0000
palette_obj:
  .word $0000, $03FF, $019F, $7FFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   ; player: yellow, orange, white
  .word $0000, $7FE0, $7FFF, $7E00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   ; stars: cyan, white, blue
  .word $0000, $7C1F, $7FFF, $0000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   ; note: magenta, white
palette_board:                  ; the checkerboard's two colours, per set
  .word $3882, $5104            ; blues
  .word $0944, $1208            ; greens

.include "graphics.inc"

; Texts: video RAM word address on BG1's map (row * 32 + column), then the tiles.
text_title:
  .word VRAM_BG1_MAP + 2 * 32 + 10
  .byte "MORVEK DEMO", $FF
text_boots:
  .word VRAM_BG1_MAP + 4 * 32 + 10
  .byte "BOOTS", $FF
text_hint:
  .word VRAM_BG1_MAP + 25 * 32 + 10
  .byte "PRESS START", $FF

.include "sound.inc"
