; SA-1 board (map $23, chipset $35, 8 KiB BW-RAM). The S-CPU opens both memories,
; points CRV at sa1_main and releases the SA-1, then idles with interrupts on. The SA-1
; runs rounds r = 0, 1, 2 ... for ever; each round:
;   - multiplies, divides and a cumulative sum of eight pairs (MA = A[i] + 17 r) into I-RAM
;     $00-$46 (products at $00, quotients/remainders at $20, the sum's 40 bits and OF at
;     $40-$45, r at $46);
;   - a DMA of the 16 bytes of tab_t from ROM to I-RAM $80, adds r to each byte, and a DMA
;     of those to BW-RAM $0040;
;   - selects SIV (s_irq) and raises the IRQ to the S-CPU, waits until the S-CPU's handler
;     has acknowledged the round in I-RAM $F0, and idles a while.
; The handler copies I-RAM $00-$47 to WRAM $0200 and BW-RAM $0040-$004F to WRAM $0250,
; counts the rounds in WRAM $0010 and acknowledges. An IRQ through the ROM's own vector
; (SIV not selected) counts in WRAM $0012 instead.
.p816
.smart -
.include "start.inc"

RND  = $F8   ; SA-1 direct page = I-RAM
R17  = $FA
TMP  = $FC
ACK  = $F0

.segment "CODE"
reset:
  start_native_a8_i16 $1FFF
  stz $10
  stz $12
  lda #$80
  sta $2226          ; SBWE
  lda #$FF
  sta $2229          ; SIWP: the console may write all of I-RAM
  stz $2224          ; BMAPS: BW-RAM block 0 at $6000
  lda #$80
  sta $2201          ; SIE: the SA-1's IRQ reaches the console
  lda #<sa1_main
  sta $2203
  lda #>sa1_main
  sta $2204          ; CRV
  stz $2200          ; release the SA-1
  cli
idle:
  bra idle

s_irq:
  pha
  phx
  lda #$80
  sta $2202          ; SIC: acknowledge the SA-1's IRQ
  ldx #0
@results:
  lda $3000,x
  sta $0200,x
  inx
  cpx #$48
  bne @results
  ldx #0
@bwram:
  lda $6040,x
  sta $0250,x
  inx
  cpx #$10
  bne @bwram
  inc $10
  lda $10
  sta $30F0          ; ACK in I-RAM
  plx
  pla
  rti

rom_irq:
  pha
  lda #$80
  sta $2202
  inc $12
  pla
nmi:
  rti

; ---- the SA-1's program --------------------------------------------------------------
sa1_main:
  clc
  xce
  rep #$10
.i16
  sep #$20
.a8
  lda #$FF
  sta $222A          ; CIWP: the SA-1 may write all of I-RAM (its stack lives there)
  ldx #$07FF
  txs
  lda #$80
  sta $2227          ; CBWE
  stz RND
round:
  rep #$20
.a16
  lda RND
  and #$00FF
  sta TMP
  asl
  asl
  asl
  asl
  clc
  adc TMP
  sta R17            ; 17 r
  ; multiplies
  sep #$20
.a8
  stz $2250
  rep #$20
.a16
  ldx #0
@mul:
  lda tab_a,x
  clc
  adc R17
  sta $2251          ; MA
  lda tab_b,x
  sta $2253          ; MB: the high byte starts the unit
  txa
  asl
  tay
  lda $2306
  sta $0000,y
  lda $2308
  sta $0002,y
  inx
  inx
  cpx #16
  bne @mul
  ; divides
  sep #$20
.a8
  lda #$01
  sta $2250
  rep #$20
.a16
  ldx #0
@div:
  lda tab_a,x
  clc
  adc R17
  sta $2251
  lda tab_d,x
  sta $2253
  txa
  asl
  tay
  lda $2306
  sta $0020,y
  lda $2308
  sta $0022,y
  inx
  inx
  cpx #16
  bne @div
  ; cumulative sum
  sep #$20
.a8
  lda #$02
  sta $2250          ; also clears MR
  rep #$20
.a16
  ldx #0
@sum:
  lda tab_a,x
  clc
  adc R17
  sta $2251
  lda tab_b,x
  sta $2253
  inx
  inx
  cpx #16
  bne @sum
  lda $2306
  sta $40
  lda $2308
  sta $42
  sep #$20
.a8
  lda $230A
  sta $44
  lda $230B
  sta $45
  lda RND
  sta $46
  ; DMA 1: ROM tab_t -> I-RAM $0080 (an I-RAM destination starts at DDA's middle byte)
  lda #$80
  sta $2230
  lda #16
  sta $2238
  stz $2239
  lda #<tab_t
  sta $2232
  lda #>tab_t
  sta $2233
  stz $2234
  stz $2237
  lda #$80
  sta $2235
  stz $2236
  ldx #0
@add:
  lda $0080,x
  clc
  adc RND
  sta $0080,x
  inx
  cpx #16
  bne @add
  ; DMA 2: I-RAM $0080 -> BW-RAM $000040 (a BW-RAM destination starts at DDA's high byte)
  lda #$86
  sta $2230
  lda #16
  sta $2238
  stz $2239
  lda #$80
  sta $2232
  stz $2233
  stz $2234
  lda #$40
  sta $2235
  stz $2236
  stz $2237
  ; the IRQ to the console, through SIV
  lda #<s_irq
  sta $220E
  lda #>s_irq
  sta $220F
  lda #$C0
  sta $2209
  inc RND
@wait:
  lda ACK
  cmp RND
  bne @wait
  ldy #30000
@delay:
  dey
  bne @delay
  jmp round

tab_a: .word 1000, $FFF9, 32767, $8000, 12345, $FFFE, 300, $4000
tab_b: .word 3, 2, 2, $8000, $FC18, 7, $FED4, 4
tab_d: .word 7, 2, 1, 0, $C000, 3, 1000, $8001
tab_t: .byte $10, $21, $32, $43, $54, $65, $76, $87, $98, $A9, $BA, $CB, $DC, $ED, $FE, $0F

.segment "HEADER"
  .byte "MORVEK SA1 MATH"
  .res 21 - 15, $20
  .byte $23          ; map mode: SA-1
  .byte $35          ; SA-1 with RAM and battery
  .byte $05          ; ROM: 32 KiB
  .byte $03          ; BW-RAM: 8 KiB
  .byte $01, $00, $00
  .word $FFFF, $0000

.segment "VECTORS"
  ; native: unused, unused, COP, BRK, ABORT, NMI, unused, IRQ
  .word 0, 0, rom_irq, rom_irq, rom_irq, nmi, 0, rom_irq
  ; emulation: unused, unused, COP, unused, ABORT, NMI, RESET, IRQ/BRK
  .word 0, 0, rom_irq, 0, rom_irq, nmi, reset, rom_irq
