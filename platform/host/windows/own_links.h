// The rule for links on Windows, for the records and the run log alike: a
// symbolic link (or any other link Windows follows by name) is followed only
// when it belongs to the user running the program, or to the owner that the
// user's files get, or to the owner of the folder that holds it, as on POSIX:
// a link that someone else planted never leads the program to another file.
//
// Nothing here allocates or takes a lock of the process's own, so that the
// run log's line may open its file through it from a console control
// event's handler while the main thread stands wherever the event found it.
#pragma once

#include <windows.h>

// Opens name with access and sharing, opening it as it is or creating it
// (disposition OPEN_EXISTING or OPEN_ALWAYS; neither truncates). A name that
// is a link is first opened as the link itself and checked; one that may not
// be followed is refused with ERROR_ACCESS_DENIED. Another kind of reparse
// point (a file that a filter driver serves) is opened through the driver.
// Returns the handle, or INVALID_HANDLE_VALUE with the error in error.
HANDLE open_without_foreign_links(const wchar_t* name, DWORD access, DWORD sharing,
                                  DWORD disposition, DWORD& error);
