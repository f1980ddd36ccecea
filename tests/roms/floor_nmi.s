; Floor frame runner: a WAI loop woken by the vblank NMI; the handler counts frames in
; $10 and keeps the P it was entered with in $22. The reset code leaves a marker in $20 so a restart at the reset vector shows.
.include "header.inc"
.p816
.a8
.i8
.segment "CODE"
reset:
  sei
  clc
  xce
  lda #$5A
  sta $20
  lda #$81          ; NMI and auto-joypad read on
  sta $4200
loop:
  wai
  inc $21           ; main-loop passes
  bra loop
nmi:
  php               ; the handler's own P, as entered, into $22
  pla
  sta $22
  inc $10
  lda $4210         ; acknowledge
  rti
irq:
  rti
lorom_header "MORVEK FLOOR NMI"
lorom_vectors
