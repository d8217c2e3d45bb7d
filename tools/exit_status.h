// The tools' exit statuses.
#pragma once

inline constexpr int exit_done = 0;
inline constexpr int exit_failed = 1;  // the work could not be done
inline constexpr int exit_usage = 2;   // a bad command line, or a file of the wrong kind
