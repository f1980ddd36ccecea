// The cases of the public 65C816 suite that this interpreter answers differently from the
// chip on purpose, each with the behaviour that explains it. The flat-memory suite checks
// that they keep differing; the floor's run of the cartridge sends them on to the next case.
#pragma once

namespace cputest {

// A listed case that starts to pass means the behaviour changed and this list is out of
// date.
struct Departure {
  // The case's number in the suite, written in hex in the table below.
  int num;
  // Points at one of the shared texts below, so cases with the same cause carry the same pointer.
  const char *why;
};
// For example, with D = $1000 and X = 2, LDA $FF,X reads $1101 here, where the chip wraps to
// $1001. With a low byte of D other than 0 this rule does not apply, and the next reason covers
// what is left.
const char *const kDpPageWrap =
    "direct-page addressing never wraps within the page in emulation mode (the chip wraps "
    "d,X, d,Y and the pointer of (d), (d),Y and (d,X) within the page when the low byte of D is 0)";
// For example, with D = $1001, d = $FE and X = 0, the pointer's low byte is at $10FF. The high
// byte is then read from $1100 here and from $1000 on the chip.
const char *const kDpXIndirectPage =
    "direct-page addressing never wraps within the page in emulation mode (the chip takes the "
    "high pointer byte of (d,X) from the same page when the low byte of D is not 0)";
// For example, PHD with S at $0100 puts its second byte at $01FF here, while the chip writes it to
// $00FF.
const char *const kStackPageOne =
    "in emulation mode every push and pull stays in page 1 (the chip lets PEA, PEI, PER, PHD, "
    "PLD, PLB, JSL, RTL and JSR (a,X) step out of it)";
// With $1234 in the accumulator, TCS leaves S at $1234 here and at $0134 on the chip. The push and
// pull rule above is a separate matter: this one is about the value S holds.
const char *const kTcsTxsFull = "TCS and TXS store all 16 bits in emulation mode (the chip keeps S in page 1)";
// The two vectors are separate words 16 bytes apart, so a program that fills only the
// emulation-mode one ends up at a different handler here.
const char *const kCopNativeVector = "COP always takes the native vector $FFE4 (the chip uses $FFF4 in emulation mode)";
// Entries are grouped by reason and ascend by number only within a group: $0639 is followed by
// $0027. A lookup has to scan the table or sort a copy; a binary search on it as it stands would
// miss cases. Being const at namespace scope, the table is private to each source file that
// includes this header, so several may include it without clashing at link time.
const Departure kDepartures[] = {
    {0x0103, kCopNativeVector},
    {0x0024, kDpPageWrap},
    {0x0025, kDpPageWrap},
    {0x0034, kDpPageWrap},
    {0x0037, kDpPageWrap},
    {0x003f, kDpPageWrap},
    {0x0071, kDpPageWrap},
    {0x0072, kDpPageWrap},
    {0x0081, kDpPageWrap},
    {0x0084, kDpPageWrap},
    {0x008c, kDpPageWrap},
    {0x00b0, kDpPageWrap},
    {0x00bc, kDpPageWrap},
    {0x00d7, kDpPageWrap},
    {0x00e2, kDpPageWrap},
    {0x015c, kDpPageWrap},
    {0x015d, kDpPageWrap},
    {0x016c, kDpPageWrap},
    {0x016f, kDpPageWrap},
    {0x0177, kDpPageWrap},
    {0x0191, kDpPageWrap},
    {0x0192, kDpPageWrap},
    {0x01a1, kDpPageWrap},
    {0x01a4, kDpPageWrap},
    {0x01ac, kDpPageWrap},
    {0x01dd, kDpPageWrap},
    {0x01eb, kDpPageWrap},
    {0x0213, kDpPageWrap},
    {0x0214, kDpPageWrap},
    {0x0223, kDpPageWrap},
    {0x0226, kDpPageWrap},
    {0x022e, kDpPageWrap},
    {0x0256, kDpPageWrap},
    {0x0264, kDpPageWrap},
    {0x02c9, kDpPageWrap},
    {0x02ca, kDpPageWrap},
    {0x02d9, kDpPageWrap},
    {0x02dc, kDpPageWrap},
    {0x02e4, kDpPageWrap},
    {0x02f8, kDpPageWrap},
    {0x0302, kDpPageWrap},
    {0x035a, kDpPageWrap},
    {0x0366, kDpPageWrap},
    {0x0394, kDpPageWrap},
    {0x0395, kDpPageWrap},
    {0x03a4, kDpPageWrap},
    {0x03a7, kDpPageWrap},
    {0x03af, kDpPageWrap},
    {0x040d, kDpPageWrap},
    {0x0419, kDpPageWrap},
    {0x0433, kDpPageWrap},
    {0x043f, kDpPageWrap},
    {0x046c, kDpPageWrap},
    {0x046d, kDpPageWrap},
    {0x047c, kDpPageWrap},
    {0x047f, kDpPageWrap},
    {0x0487, kDpPageWrap},
    {0x04dd, kDpPageWrap},
    {0x04de, kDpPageWrap},
    {0x04ed, kDpPageWrap},
    {0x04f0, kDpPageWrap},
    {0x04f8, kDpPageWrap},
    {0x050b, kDpPageWrap},
    {0x0512, kDpPageWrap},
    {0x0515, kDpPageWrap},
    {0x0516, kDpPageWrap},
    {0x0525, kDpPageWrap},
    {0x0528, kDpPageWrap},
    {0x0530, kDpPageWrap},
    {0x0543, kDpPageWrap},
    {0x054a, kDpPageWrap},
    {0x055c, kDpPageWrap},
    {0x05cf, kDpPageWrap},
    {0x05d0, kDpPageWrap},
    {0x05df, kDpPageWrap},
    {0x05e2, kDpPageWrap},
    {0x05ea, kDpPageWrap},
    {0x061e, kDpPageWrap},
    {0x061f, kDpPageWrap},
    {0x062e, kDpPageWrap},
    {0x0631, kDpPageWrap},
    {0x0639, kDpPageWrap},
    {0x0027, kDpXIndirectPage},
    {0x0074, kDpXIndirectPage},
    {0x015f, kDpXIndirectPage},
    {0x0194, kDpXIndirectPage},
    {0x0216, kDpXIndirectPage},
    {0x02cc, kDpXIndirectPage},
    {0x0397, kDpXIndirectPage},
    {0x046f, kDpXIndirectPage},
    {0x04e0, kDpXIndirectPage},
    {0x0518, kDpXIndirectPage},
    {0x05d2, kDpXIndirectPage},
    {0x0621, kDpXIndirectPage},
    {0x0274, kStackPageOne},
    {0x0277, kStackPageOne},
    {0x03c2, kStackPageOne},
    {0x03c4, kStackPageOne},
    {0x03c7, kStackPageOne},
    {0x03d9, kStackPageOne},
    {0x03dc, kStackPageOne},
    {0x03ed, kStackPageOne},
    {0x0446, kStackPageOne},
    {0x059c, kTcsTxsFull},
    {0x059e, kTcsTxsFull},
};

}  // namespace cputest
