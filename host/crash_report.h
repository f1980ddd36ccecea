// Crash handling: the handlers installed at start-up and the run report written at exit.
// Interim: the reports are not written yet; an abort records itself as the run's fatal
// message and flushes the buffered output before the process ends.
#pragma once

void host_crash_handlers_install(void);
void host_on_signal(int sig);
void host_atexit_report(void);
