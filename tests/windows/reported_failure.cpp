/*
 * Turns a failed run into an exception a test can catch.
 */
#include "windows/reported_failure.h"

#include "platform/runtime.h"

void fail_run(const char* message, code_address where) { throw reported_failure{message, where}; }
