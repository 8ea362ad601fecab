// What filling one window-sized picture (1500 × 900, 4 bytes a pixel) costs when its memory is fresh:
// a new shared-memory file mapped for it, new anonymous memory, or the same memory again. Painting
// without compositing hands every update over in fresh shared memory, so the first two bound what one
// whole-window repaint can cost on this machine, whatever the page draws.
//
// Usage: fresh_pages [--runs N]   (prints one JSON line, milliseconds per fill)
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double fill(char* memory, size_t size, int value) {
    const double start = now_ms();
    memset(memory, value, size);
    return now_ms() - start;
}

int main(int argc, char** argv) {
    int runs = 50;
    if (argc == 3 && strcmp(argv[1], "--runs") == 0) runs = atoi(argv[2]);
    if (runs < 1) {
        fprintf(stderr, "usage: fresh_pages [--runs N]\n");
        return 2;
    }
    const size_t size = 1500u * 900u * 4u;
    char* kept = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (kept == MAP_FAILED) return perror("mmap"), 1;
    memset(kept, 1, size);
    double shared = 0, anonymous = 0, reused = 0;
    for (int run = 0; run < runs; ++run) {
        const int file = memfd_create("fresh_pages", 0);
        if (file < 0 || ftruncate(file, (off_t)size) != 0) return perror("memfd"), 1;
        // The mapping is timed with the fill: both are what a fresh picture costs.
        double start = now_ms();
        char* memory = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (memory == MAP_FAILED) return perror("mmap"), 1;
        shared += now_ms() - start + fill(memory, size, run);
        munmap(memory, size);
        close(file);

        start = now_ms();
        memory = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return perror("mmap"), 1;
        anonymous += now_ms() - start + fill(memory, size, run);
        munmap(memory, size);

        reused += fill(kept, size, run);
    }
    printf("{\"bytes\":%zu,\"runs\":%d,\"freshSharedMs\":%.2f,\"freshAnonymousMs\":%.2f,\"reusedMs\":%.2f}\n", size, runs,
           shared / runs, anonymous / runs, reused / runs);
    return 0;
}
