// The error report as the Windows host's tests see it: the host's fail_run is
// linked from reported_failure.cpp, where it throws this instead of ending
// the test program.
#pragma once

#include <string>

#include "platform/failure_sites.h"

struct reported_failure {
    std::string message;
    code_address where;
};
