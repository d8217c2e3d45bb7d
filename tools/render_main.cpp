// shapegen-render: the figure of any run, without a display.
#include <cstdio>

int main() {
    std::fputs("shapegen-render: not built yet\n", stderr);
    return 2;
}
