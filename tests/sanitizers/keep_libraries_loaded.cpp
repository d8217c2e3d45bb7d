// Linked into every program of the AddressSanitizer build: libraries loaded
// with dlopen stay loaded until the program ends. LeakSanitizer looks for
// leaks at exit; by then SDL has closed the libraries it loaded (the OpenGL
// driver, libdbus), and a leak inside one of them would show up as
// "<unknown module>", which no suppression can name. Kept loaded, their
// globals still count as references and their names stay known.
extern "C" int dlclose(void* /*handle*/) { return 0; }
