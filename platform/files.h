// The exchange files: one file slot, transfers at byte 0, never truncated.
// Every operation either completes or ends the run with the error report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/failure_sites.h"

// What the file is opened for: to read its record, or to write one.
enum class exchange_use { read, write };

// Opens the named file in the current directory into the file slot: read and
// write, else write only (not when it is opened to be read), else read only.
// A missing file is created empty, closed and opened again. A name that cannot
// be opened as a file in a mode that serves the use (a directory, or a file
// that the run may not read when it is to be read) fails here, at the open.
void open_exchange_file(const char* name, exchange_use use, code_address where);

// Reads size bytes at byte 0 into record; the part beyond the end of a shorter
// file is zero-filled.
void read_exchange_file(std::uint8_t* record, std::size_t size, code_address where);

// Writes size bytes at byte 0. Fewer bytes stored closes the file and ends the
// run with "Disk full".
void write_exchange_file(const std::uint8_t* record, std::size_t size, code_address where);

// Closes the file in the slot.
void close_exchange_file(code_address where);

// Closes whatever is open, reporting nothing (program end).
void close_all_files();
