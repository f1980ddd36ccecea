; An IRQ handler that never returns: after 30 vblank NMIs the main loop turns on a
; V-timer IRQ at line 100, whose handler counts its entries in $10 and then loops for ever
; where it is, as a test cartridge's failure loop does. The byte at $00:8003 selects the
; case (tests patch it): bit 0 makes the handler save the registers in 16-bit mode first,
; as handlers do, and loop with a 16-bit accumulator; bit 1 makes the loop write memory (a
; count in $14/$15) on every pass. The NMI handler counts frames in $11; the main loop
; counts its wake-ups in $12 and stores 1 in $13 on each.
.include "header.inc"
.include "start.inc"
.p816
.a8
.i16
.segment "CODE"
reset:
  bra start
  nop
config:
  .byte $00
start:
  start_native_a8_i16 $1FFF
  lda #100
  sta $4209         ; VTIME low
  stz $420A         ; VTIME high
  lda #$80          ; NMI on
  sta $4200
  cli
loop:
  wai
  lda #$01          ; 8-bit immediate: resumed with a 16-bit accumulator it reads on
  sta $13
  inc $12
  lda $11
  cmp #30
  bne loop
  lda #$A0          ; the 30th frame: NMI and the V-IRQ on
  sta $4200
  bra loop
irq:
  inc $10
  lda $4211         ; acknowledge: the line drops, the handler still never returns
  lda config
  lsr a             ; bit 0 to carry
  bcc @narrow
  rep #$30          ; bit 0: the registers saved in 16-bit mode
  .a16
  pha
  phx
  phy
  lsr a             ; bit 1 to carry
  bcs @writes16
@stuck16:
  bra @stuck16
@writes16:
  inc $14           ; bit 1: progress on every pass, the loop still never returns
  bra @writes16
  .a8
@narrow:
  lsr a
  bcs @writes8
@stuck8:
  bra @stuck8
@writes8:
  inc $14
  bra @writes8
nmi:
  sep #$20
  inc $11
  lda $4210
  rti
lorom_header "MORVEK IRQ HANG"
lorom_vectors
