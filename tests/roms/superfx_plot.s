; SuperFX board (chipset $13): the S-CPU starts a GSU program through $301E/$301F and
; waits with WAI; the GSU plots a 32 x 32 block of 4-bit pixels, colour (x + y) AND 7, and
; stops, which raises its IRQ. The IRQ ends the wait, the handler reads $3031 into $10, and
; the S-CPU copies the plotted characters from the game-pak RAM to VRAM by DMA, lays a BG1
; map over them (column-ordered characters, as the GSU's 128-line screen stores them) and
; turns the screen on. $11 counts IRQs; $12 is $5A once the picture is up.
; While the GSU runs with RON set the console must not read ROM: the start and the wait
; run from a stub in work RAM.
.include "header.inc"
.p816
.a8
.i8
.segment "CODE"

; The GSU program, at $00:8000 (the GSU reads bank $00 in LoROM form as the S-CPU does).
gsu_prog:
  .byte $A2, $00                    ; IBT R2,#0        y = 0
gsu_yloop:
  .byte $A1, $00                    ; IBT R1,#0        x = 0
  .byte $AC, $20                    ; IBT R12,#32      32 pixels a row
  .byte $FD, <gsu_xloop, >gsu_xloop ; IWT R13,#xloop
gsu_xloop:
  .byte $B1, $52                    ; FROM R1; ADD R2  R0 = x + y
  .byte $3E, $77                    ; AND #7
  .byte $4E                         ; COLOR
  .byte $4C                         ; PLOT             R1 += 1
  .byte $3C                         ; LOOP
  .byte $01                         ; NOP (delay slot)
  .byte $D2                         ; INC R2
  .byte $A3, $20                    ; IBT R3,#32
  .byte $B2, $3F, $63               ; FROM R2; CMP R3
  .byte $08, <(gsu_yloop - (* + 1)) ; BNE yloop
  .byte $01                         ; NOP (delay slot)
  .byte $3D, $4C                    ; RPIX: flushes the pixel caches
  .byte $00, $01                    ; STOP

; Runs from $0200: starts the GSU, waits for its IRQ, returns to ROM.
stub:
  sta $301F
  wai
  jmp after_wait
stub_end:

reset:
  sei
  clc
  xce
  sep #$30
  ldx #$FF
  txs
  lda #$80
  sta $2100         ; forced blank
  stz $4200
  ldx #0
@copy:
  lda stub,x
  sta $0200,x
  inx
  cpx #(stub_end - stub)
  bne @copy
  stz $3034         ; PBR = 0
  stz $3037         ; CFGR: IRQ unmasked
  stz $3038         ; SCBR: screen at $70:0000
  lda #$01
  sta $3039         ; 21 MHz
  lda #$19
  sta $303A         ; RON, RAN, 4 bits a pixel, 128 lines
  lda #<gsu_prog
  sta $301E
  lda #>gsu_prog
  cli
  jmp $0200

after_wait:
  sei
  ; The characters: 2 KiB from $70:0000 to VRAM $0000.
  lda #$80
  sta $2115
  stz $2116
  stz $2117
  lda #$01
  sta $4300         ; two registers, $2118/$2119
  lda #$18
  sta $4301
  stz $4302
  stz $4303
  lda #$70
  sta $4304
  stz $4305
  lda #$08
  sta $4306         ; $0800 bytes
  lda #$01
  sta $420B
  ; The BG1 map at VRAM $1000: character tx * 16 + ty inside the block, 100 (blank) outside.
  stz $2116
  lda #$10
  sta $2117
  ldy #0            ; ty
@row:
  ldx #0            ; tx
@col:
  cpx #4
  bcs @blank
  cpy #4
  bcs @blank
  txa
  asl
  asl
  asl
  asl
  sta $00
  tya
  ora $00
  bra @put
@blank:
  lda #100
@put:
  sta $2118
  stz $2119
  inx
  cpx #32
  bne @col
  iny
  cpy #32
  bne @row
  ; Palette: colour c has red for bit 0, green for bit 1, blue for bit 2.
  stz $2121
  ldx #0
@pal:
  lda palette,x
  sta $2122
  inx
  cpx #16
  bne @pal
  lda #$01
  sta $2105         ; mode 1
  lda #$10
  sta $2107         ; BG1 map at $1000
  stz $210B         ; BG1 characters at $0000
  stz $210D
  stz $210D
  lda #$FF
  sta $210E         ; vertical scroll -1: row 0 of the map on the first line
  lda #$03
  sta $210E
  lda #$01
  sta $212C         ; BG1 on the main screen
  lda #$0F
  sta $2100
  lda #$5A
  sta $12
@idle:
  bra @idle

irq:
  pha
  lda $3031
  sta $10
  inc $11
  pla
  rti
nmi:
  rti

palette:
  .word $0000, $001F, $03E0, $03FF, $7C00, $7C1F, $7FE0, $7FFF

lorom_header "MORVEK SUPERFX PLOT", $13
lorom_vectors
