; Floor frame runner: a V-timer IRQ at line 100 every frame. The byte at $00:8003
; selects the case (tests patch it): bit 0 stays in emulation mode, bit 1 keeps I set,
; bit 2 (native mode only) makes the handler rewrite its return address to `diverted`,
; bit 3 leaves the IRQ unacknowledged in the handler (an IRQ storm).
; The IRQ handler counts in $11; the main loop counts its wake-ups in $12, acknowledges
; the IRQ itself and keeps S in $14/$15; the handler keeps its line in $16.
.include "header.inc"
.p816
.a8
.i8
.segment "CODE"
reset:
  bra start
  nop
config:
  .byte $00
start:
  sei
  lda config
  and #$01
  bne :+
  clc
  xce
:
  lda #100
  sta $4209         ; VTIME low
  stz $420A         ; VTIME high
  lda #$20          ; V-IRQ only
  sta $4200
  lda config
  and #$02
  bne loop
  cli
loop:
  wai
  inc $12
  lda $4211         ; acknowledge (with I set the handler never runs)
  tsx
  stx $14
  bra loop
irq:
  inc $11
  lda config
  and #$08
  bne @storm        ; bit 3: never acknowledge, the line stays asserted
  lda $4211
  lda $2137         ; latch the beam: the line the handler runs on goes to $16
  lda $213D
  sta $16
  lda $213D         ; second read: high bit, leaves the flip-flop as it was
  lda config
  and #$04
  beq :+
  lda #<diverted    ; the frame lies above S: P at 1,s, PCL at 2,s, PCH at 3,s
  sta $02,s
  lda #>diverted
  sta $03,s
:
  rti
@storm:
  rti
diverted:
  lda #$77
  sta $18
  bra loop
nmi:
  rti
irq_native:         ; entry through $FFEE: marks $19, then the shared handler
  pha
  lda #$4E
  sta $19
  pla
  jmp irq
lorom_header "MORVEK FLOOR IRQ"
; Own vectors: the native IRQ vector ($FFEE) leads to a handler that marks $19, the
; emulation one ($FFFE) does not, so the vector an entry used shows in $19.
.segment "VECTORS"
  .word 0, 0, irq, irq, irq, nmi, 0, irq_native
  .word 0, 0, irq, 0, irq, nmi, reset, irq
