; MSU-1 track start: checks the identity "S-MSU1" at $2002-$2007, then selects track 1,
; sets full volume and starts it repeating. $10 holds the outcome: 1 started, 2 no MSU-1.
; $11 holds the status read after the start.
.include "header.inc"
.p816
.segment "CODE"
reset:
  sei
  clc
  xce
  sep #$30
.a8
.i8
  ldx #0
check:
  lda $2002,x
  cmp ident,x
  bne absent
  inx
  cpx #6
  bne check
  lda #1
  sta $2004         ; track 1
  stz $2005
  lda #$FF
  sta $2006         ; volume
  lda #$03
  sta $2007         ; play, repeat
  lda $2000
  sta $11
  lda #1
  sta $10
  bra done
absent:
  lda #2
  sta $10
done:
  bra done
nmi:
irq:
  rti
ident:
  .byte "S-MSU1"
lorom_header "MORVEK MSU1 TONE"
lorom_vectors
