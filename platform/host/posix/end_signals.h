// The signals that end the program (SIGINT, SIGTERM, SIGHUP), which
// end_signals_held holds back where the program must not be cut short. How
// the program ends, in its order, is in platform/host/run_end.cpp; how a
// signal ends it, in runtime.cpp.
#pragma once

#include <signal.h>

#include "platform/host/end_signals_held.h"

inline constexpr int end_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The end signals as a set, for a mask or a handler's sa_mask.
sigset_t end_signal_set();
