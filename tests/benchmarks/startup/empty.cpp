// An empty C++ main: with Debian's --as-needed it needs no C++ runtime.
int main() {}
