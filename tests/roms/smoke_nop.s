; Smallest program: loops forever. Proves the assembler pipeline.
.include "header.inc"
.p816
.segment "CODE"
reset:
  sei
  clc
  xce
loop:
  bra loop
nmi:
irq:
  rti
lorom_header "MORVEK SMOKE"
lorom_vectors
