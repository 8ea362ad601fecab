/* A stand-in for the launcher's program file. Run, it writes how it was started to $FAKE_OUT
   (one line each: its arguments, whether it leads its own session, where fds 0-2 point, and the
   AppImage variables it was given), then exits; with "--sleep" it waits for a signal instead, so
   it can be the program file that is running while it is replaced. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--sleep") == 0) {
        pause();
        return 0;
    }
    const char* out_path = getenv("FAKE_OUT");
    if (out_path == NULL) return 2;
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.part", out_path);
    FILE* out = fopen(temporary, "w");
    if (out == NULL) return 3;
    fprintf(out, "args:");
    for (int i = 1; i < argc; ++i) fprintf(out, " %s", argv[i]);
    fprintf(out, "\nsession leader: %s\n", getsid(0) == getpid() ? "yes" : "no");
    for (int fd = 0; fd <= 2; ++fd) {
        char link[64], target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = readlink(link, target, sizeof target - 1);
        target[length < 0 ? 0 : length] = '\0';
        fprintf(out, "fd %d: %s\n", fd, target);
    }
    const char* names[] = {"APPIMAGE", "APPDIR", "ARGV0", "OWD"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        fprintf(out, "%s: %s\n", names[i], getenv(names[i]) ? getenv(names[i]) : "(unset)");
    fclose(out);
    /* Whole or not at all for the test that polls for it. */
    return rename(temporary, out_path) == 0 ? 0 : 4;
}
