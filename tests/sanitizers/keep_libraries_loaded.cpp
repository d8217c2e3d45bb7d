// Linked into every program of the AddressSanitizer build: libraries loaded
// with dlopen stay loaded until the program ends. LeakSanitizer looks for
// leaks at exit; a library closed by then (one that a loaded library opens
// and closes itself) would make a leak inside it show up as
// "<unknown module>", which no suppression can name. Kept loaded, their
// globals still count as references and their names stay known.
extern "C" int dlclose(void* /*handle*/) { return 0; }
