// A console-model object that calls into the runtime on purpose. The layer probe links it
// with the console's library whole and with what that library names, as the build's
// layer check links the library itself: the link must fail on the runtime's symbol.
#include "runtime/bridge.h"

bool layer_probe_console_asks_the_bridge(void) { return ibr_irq_asserted(); }
