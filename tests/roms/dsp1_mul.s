; DSP-1 board (type 5: map $20, chipset $03). The S-CPU hands the DSP-1 pairs of words
; through DR at $6000, polling RQM (bit 7 of SR at $7000) before each transfer, and reads
; one word back per pair. Round r sends x[i] + r and y[i] for the eight pairs and stores
; the answers at WRAM $0200 + 16 (r & 15) + 2 i; $0010 counts the rounds.
.p816
.smart -
.include "header.inc"
.include "dsp1_host.inc"

ROUND = $10
SLOT  = $12
RES   = $14

.segment "CODE"
reset:
  sei
  clc
  xce
  rep #$30
.a16
.i16
  ldx #$1FFF
  txs
  stz ROUND
round:
  ldx #0
pair:
  jsr wait_rqm
  lda xs,x
  clc
  adc ROUND
  sta $6000          ; low byte, then high byte
  jsr wait_rqm
  lda ys,x
  sta $6000
  jsr wait_rqm
  lda $6000
  sta RES
  lda ROUND
  and #$000F
  asl
  asl
  asl
  asl
  sta SLOT
  txa
  clc
  adc SLOT
  tay
  lda RES
  sta $0200,y
  inx
  inx
  cpx #16
  bne pair
  inc ROUND
  bra round

dsp1_wait_rqm_routine

xs: .word $0003, $7FFF, $8000, $4000, $FFFF, $1234, $C000, $0100
ys: .word $0005, $7FFF, $8000, $4000, $0002, $FEDC, $3FFF, $FF00

nmi:
irq:
  rti

lorom_header "MORVEK DSP1 MULTIPLY", $03
lorom_vectors
