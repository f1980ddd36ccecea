; Floor render pass: a red backdrop at full brightness, and HDMA channel 0 writing
; INIDISP ($2100) so that the top 112 lines are bright and the rest black.
.include "header.inc"
.p816
.a8
.i8
.segment "CODE"
reset:
  sei
  clc
  xce
  stz $2121         ; CGRAM colour 0
  lda #$1F          ; red, BGR555 low byte
  sta $2122
  stz $2122
  stz $212C         ; no layers on the main screen: the backdrop shows
  lda #$0F
  sta $2100
  stz $4300         ; channel 0: mode 0, A-bus to B-bus
  stz $4301         ; B-bus $2100
  lda #<table
  sta $4302
  lda #>table
  sta $4303
  stz $4304
  lda #$01
  sta $420C         ; HDMA channel 0 on
  lda #$80
  sta $4200         ; NMI on
loop:
  wai
  bra loop
nmi:
  lda $4210
  rti
irq:
  rti
table:
  .byte 112, $0F
  .byte 112, $00
  .byte 0
lorom_header "MORVEK FLOOR HDMA"
lorom_vectors
