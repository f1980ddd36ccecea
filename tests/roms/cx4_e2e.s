; A Cx4 cartridge from end to end. The S-CPU points the Cx4 at the program page below
; ($7F49-$7F4B, page 0), starts it at PC 0 with $7F4F and waits with WAI (I set: the wait
; ends on the Cx4's IRQ without taking it). It keeps the status after the wait in $F1,
; acknowledges with $7F5E, keeps the status then in $F2, copies the data RAM $6000-$600F
; through the console window to $0100-$010F and marks $F0 = $AA.
; The words between cx4_program and cx4_program_end are read by the Cx4 model too
; (tests/coprocessors/cx4_model.py), which works out what the data RAM must hold.
.include "header.inc"
.p816
.a8
.i8
.segment "CODE"
reset:
  sei
  clc
  xce
  sep #$30
  lda #<cx4_program
  sta $7F49         ; program base, low
  lda #>cx4_program
  sta $7F4A         ; middle
  stz $7F4B         ; high: bank $00
  stz $7F4D         ; page 0
  stz $7F4E
  stz $7F4F         ; start at PC 0
  wai
  lda $7F53
  sta $F1
  sta $7F5E         ; acknowledge
  lda $7F53
  sta $F2
  ldx #0
copy:
  lda $6000,x
  sta $0100,x
  inx
  cpx #16
  bne copy
  lda #$AA
  sta $F0
done:
  bra done
irq:
nmi:
  rti

; Cx4 words (major code << 10 | bits 9-8 << 8 | immediate).
cx4_program:
  .word $6405       ; A = 5
  .word $E060       ; R0 = A
  .word $6403       ; A = 3
  .word $9860       ; MUL = A * R0
  .word $6002       ; A = MUL bits 23-0 (15)
  .word $7640       ; RDROM 576: ROMDR = sin 45 degrees
  .word $8008       ; A = A + ROMDR
  .word $E00C       ; RAMDR = A
  .word $EC00       ; data RAM[DPR + 0] = RAMDR byte 0
  .word $ED01       ; data RAM[DPR + 1] = byte 1
  .word $EE02       ; data RAM[DPR + 2] = byte 2
  .word $6400       ; A = 0
  .word $8407       ; loop (PC 12): A = A + 7
  .word $5423       ; compare A with 35
  .word $0C10       ; jump to PC 16 when equal
  .word $080C       ; jump to the loop
  .word $E00C       ; PC 16: RAMDR = A
  .word $EC03       ; data RAM[3] = 35
  .word $6464       ; A = 100
  .word $9060       ; A = A - R0
  .word $E00C       ; RAMDR = A
  .word $EC04       ; data RAM[4] = 95
  .word $6481       ; A = $81
  .word $DC08       ; A = A << 8
  .word $E00C       ; RAMDR = A
  .word $EC05       ; data RAM[5] = $00
  .word $ED06       ; data RAM[6] = $81
  .word $FC00       ; halt: the IRQ
cx4_program_end:

.segment "EXTHEADER"
  .byte "00"        ; maker code
  .byte "MCX4"      ; game code
  .res 6, $00       ; reserved
  .byte $00         ; expansion flash
  .byte $00         ; expansion RAM
  .byte $00         ; special version
  .byte $10         ; chipset subtype: Cx4

.segment "HEADER"
  .byte "MORVEK CX4 E2E       "
  .byte $20         ; map mode: LoROM, slow
  .byte $F3         ; chipset: custom chip with ROM, RAM and battery
  .byte $05         ; ROM size: 32 KiB
  .byte $00         ; SRAM size: none
  .byte $01         ; region
  .byte $33         ; maker $33: the extended header is read
  .byte $00         ; version
  .word $FFFF       ; checksum complement
  .word $0000       ; checksum
lorom_vectors
