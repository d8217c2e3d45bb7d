// Shared pieces of the end-to-end tests of shapegen's run.
#pragma once

#include <cstdint>
#include <string>

#include "support/process.h"
#include "support/record_bytes.h"
#include "support/screen_helpers.h"

// Runs shapegen in the directory with a text-mode screen file beside it as its
// display, standard streams redirected.
run_result run_shapegen_in(const temp_dir& directory, run_options options = {});

// Whether the running child has the file open now, as /proc shows its
// descriptors: a run that has zeroed the counters is past their write once it
// no longer holds RETURN.DTA.
bool child_holds_file(pid_t child, const std::filesystem::path& file);
