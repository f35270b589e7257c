/* Starts a program on the current X display and reports how long it takes until its page is painted
   (a pixel of the page's navigation bar shows the theme colour on the root window), then the memory of
   the program and of all its processes once that screen has settled. Ends the program with SIGTERM.
   Usage: bench-startup-probe SETTLE_MS PROGRAM [ARGS...]
   Prints one line: paint_ms=N host_rss_kb=N total_rss_kb=N total_pss_kb=N processes=N */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Forks the program, polls one pixel of the root window until it has the theme colour, waits for
   the settle time, then walks /proc to add up the memory of the child and its descendants. The
   figures are read before SIGTERM is sent, because they exist only while the processes live. */
#define THEME 0x4b3996UL

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* Adds up the number after each line that starts with the field: "VmRSS:  1234 kB" gives 1234, as
   atol skips the blanks and stops at the unit. A file that cannot be opened, as when the process
   has just ended, counts as 0. */
static long status_kb(pid_t pid, const char* file, const char* field) {
    char path[64];
    char line[256];
    /* Bounded by the size given; the snprintf_s the analyzer suggests is not in glibc.
       NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling) */
    snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, file);
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    long value = 0;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0) value += atol(line + n);
    fclose(f);
    return value;
}

static pid_t parent_of(pid_t pid) {
    char path[64];
    char buf[512];
    /* Bounded by the size given; the snprintf_s the analyzer suggests is not in glibc.
       NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling) */
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    /* After the command's closing parenthesis: a space, the state, a space and the parent's id. strtol, not
       sscanf's %d, whose result is undefined for a number out of range. */
    const char* end = strrchr(buf, ')');
    if (!end || strlen(end) < 4) return 0;
    return (pid_t)strtol(end + 4, NULL, 10);
}

static int is_descendant(pid_t pid, pid_t root) {
    /* The root counts as its own descendant. An unreadable parent comes back as 0 and ends the
       climb. */
    for (int depth = 0; pid > 1 && depth < 32; depth++) {
        if (pid == root) return 1;
        pid = parent_of(pid);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s SETTLE_MS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    int settle_ms = atoi(argv[1]);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    int width = DisplayWidth(display, DefaultScreen(display));
    int height = DisplayHeight(display, DefaultScreen(display));

    double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        /* Reached only when execvp fails; _exit leaves the stdio buffers copied from the parent
           unflushed. */
        _exit(127);
    }
    double painted = -1;
    while (now_ms() - start < 120000) {
        XImage* image = XGetImage(display, root, 8, height - 8, 1, 1, AllPlanes, ZPixmap);
        /* A failed capture reads as black, which never matches the theme. */
        unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
        if (image) XDestroyImage(image);
        if (pixel == THEME) {
            painted = now_ms() - start;
            break;
        }
        if (waitpid(child, NULL, WNOHANG) == child) {
            fprintf(stderr, "program ended before it painted\n");
            return 1;
        }
        usleep(5000);
    }
    (void)width;
    if (painted < 0) {
        kill(child, SIGTERM);
        fprintf(stderr, "no paint within 120 s\n");
        return 1;
    }
    usleep((useconds_t)settle_ms * 1000);

    long host_rss = status_kb(child, "status", "VmRSS:");
    long total_rss = 0;
    long total_pss = 0;
    int processes = 0;
    DIR* proc = opendir("/proc");
    struct dirent* entry;
    while ((entry = readdir(proc))) {
        pid_t pid = atoi(entry->d_name);
        /* Names that are not numbers turn into 0 and are skipped. */
        if (pid <= 0 || !is_descendant(pid, child)) continue;
        total_rss += status_kb(pid, "status", "VmRSS:");
        /* Pss splits shared pages among the processes that map them, whereas the RSS total counts
           them once per process. */
        total_pss += status_kb(pid, "smaps_rollup", "Pss:");
        processes++;
    }
    closedir(proc);
    printf("paint_ms=%.0f host_rss_kb=%ld total_rss_kb=%ld total_pss_kb=%ld processes=%d\n", painted, host_rss,
           total_rss, total_pss, processes);
    fflush(stdout);
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    XCloseDisplay(display);
    return 0;
}
