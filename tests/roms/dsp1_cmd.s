; DSP-1 board (type 5: map $20, chipset $03) answered by the command-level model. The
; S-CPU sends the parameter command ($02, seven words) and reads its four words, then a
; raster command ($0A) for line $40 and reads four lines of four words with no second
; command byte, writes over the fifth line's words to end the raster, then sends a
; multiply ($00). Every answer goes to WRAM $0200 on, in order; $0300 = $1234 once all
; are in. RQM (bit 7 of SR at $7000) is polled before each transfer.
.p816
.smart -
.include "header.inc"
.include "dsp1_host.inc"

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
  lda #$0002
  jsr command
  ldx #0
@params:
  jsr wait_rqm
  lda params,x
  sta $6000          ; low byte, then high byte
  inx
  inx
  cpx #14
  bne @params
  ldx #0
  ldy #4
  jsr receive
  lda #$000A
  jsr command
  jsr wait_rqm
  lda #$0040
  sta $6000
  ldy #16
  jsr receive        ; four lines for one command byte
  ldy #4
@over:
  jsr wait_rqm
  stz $6000          ; writing over the fifth line's words ends the raster
  dey
  bne @over
  lda #$0000
  jsr command
  jsr wait_rqm
  lda #$4000
  sta $6000
  jsr wait_rqm
  lda #$C000
  sta $6000
  ldy #1
  jsr receive
  lda #$1234
  sta $0300
done:
  bra done

; Sends the command byte in A's low byte as an 8-bit transfer.
command:
  pha
  jsr wait_rqm
  pla
  sep #$20
.a8
  sta $6000
  rep #$20
.a16
  rts

; Reads Y words into WRAM $0200 + X on.
receive:
  jsr wait_rqm
  lda $6000
  sta $0200,x
  inx
  inx
  dey
  bne receive
  rts

dsp1_wait_rqm_routine

; Fx, Fy, Fz, Lfe, Les, Aas, Azs: a steep view close to the ground.
params: .word $0000, $0400, $0040, $0010, $0040, $1200, $3000

nmi:
irq:
  rti

lorom_header "MORVEK DSP1 COMMANDS", $03
lorom_vectors
