; Battery-save program: at every power-on it adds one to the 16-bit counter at SRAM
; $70:0000 and copies the new value to WRAM $10; $12 = $A5 says the update is done.
.include "header.inc"
.p816
.segment "CODE"
reset:
  sei
  clc
  xce
  rep #$20
.a16
  lda f:$700000
  inc a
  sta f:$700000
  sta $10
  sep #$20
.a8
  lda #$A5
  sta $12
loop:
  bra loop
nmi:
irq:
  rti
lorom_header "MORVEK SRAM COUNTER", $02, $01
lorom_vectors
