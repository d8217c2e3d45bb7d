// shapegen-screen: create, snapshot and show a shared screen file.
#include <cstdio>

int main() {
    std::fputs("shapegen-screen: not built yet\n", stderr);
    return 2;
}
