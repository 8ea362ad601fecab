#include <cstdio>

int main() {
    std::fputs("Zorv Launcher: the window is not built yet.\n", stderr);
    return 1;
}
