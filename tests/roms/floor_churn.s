; Floor state round trip: the main loop never waits; it stirs a 16-bit LFSR into the
; page range $0200-$1FFF with 16-bit registers, so registers and the resume point are
; mid-loop at every frame end. The NMI counts frames in $10 and mixes the beam counter
; ($2137/$213C) into $12; a V-IRQ at line 50 counts in $11.
.include "header.inc"
.p816
.segment "CODE"
reset:
  sei
  clc
  xce
  rep #$30
.a16
.i16
  lda #$ACE1
  sta $00           ; LFSR state
  ldx #$0200
  sep #$20
.a8
  lda #50
  sta $4209
  stz $420A
  lda #$A1          ; NMI, V-IRQ, auto-joypad
  sta $4200
  rep #$20
.a16
  cli
loop:
  lda $00
  lsr a
  bcc :+
  eor #$B400
:
  sta $00
  sta $0000,x
  adc $4218         ; joypad 1 (auto-read)
  inx
  inx
  cpx #$2000
  bcc loop
  ldx #$0200
  bra loop
nmi:
  rep #$30
  pha
  phx
  sep #$20
.a8
  inc $10
  lda $4210
  lda $2137         ; latch the counters
  lda $213C
  eor $12
  sta $12
  rep #$30
.a16
  plx
  pla
  rti
irq:
  rep #$30
  pha
  sep #$20
.a8
  inc $11
  lda $4211
  rep #$30
.a16
  pla
  rti
lorom_header "MORVEK FLOOR CHURN"
lorom_vectors
