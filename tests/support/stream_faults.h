// Standard streams that cannot take what a program writes: a full device, a
// closed descriptor, a pipe whose reader has gone. For run_options::in_child.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class stream_fault { full_device, closed, broken_pipe };

struct stream_fault_case {
    const char* name;
    stream_fault fault;
};

// The three faults, named.
std::vector<stream_fault_case> stream_fault_cases();

// The pre-exec hook that gives the descriptor (1 or 2) the fault. SIGPIPE gets
// its default action back, as from a shell: the test program ignores it.
std::function<void()> with_stream_fault(int descriptor, stream_fault fault);
