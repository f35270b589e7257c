// A fault for the tests, preloaded into the program (LD_PRELOAD): in WebKit's web process, glReadPixels does
// nothing. On the GPU path without DMA-BUF (no render node, as under Xvfb) the web process draws each frame with
// GL and reads it back into shared memory with glReadPixels, so every frame the window gets stays empty, as on
// the machines where the GPU path sends no frame at all. The CPU path draws without GL and is untouched.
//
// libepoxy finds GL functions with dlsym on the GL library's handle, or with eglGetProcAddress, never through
// the dynamic linker's own binding: both lookups are taken over, for that one name, and only in the web process
// (the program and WebKit's network process inherit the same environment and get the real functions).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <string.h>

typedef void* (*DlsymFn)(void*, const char*);
typedef void (*(*GetProcFn)(const char*))(void);

static DlsymFn real_dlsym;

// dlsym speaks in object pointers and GL in function pointers: ISO C converts neither into the other, so the
// bits are copied.
static void* as_object(void (*function)(void)) {
    void* object;
    memcpy(&object, &function, sizeof object);
    return object;
}
static void (*as_function(void* object))(void) {
    void (*function)(void);
    memcpy(&function, &object, sizeof function);
    return function;
}
static int in_web_process;
static pthread_once_t once = PTHREAD_ONCE_INIT;

static void set_up(void) {
    // dlsym is defined here, so the real one is asked for by version: in libc since glibc 2.34, in libdl before.
    void* found = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (!found) found = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    real_dlsym = (DlsymFn)as_function(found);
    in_web_process = strcmp(program_invocation_short_name, "WebKitWebProcess") == 0;
}

typedef void (*ReadPixelsFn)(int, int, int, int, unsigned, unsigned, void*);

static void read_nothing(int x, int y, int width, int height, unsigned format, unsigned type, void* pixels) {
    (void)x, (void)y, (void)width, (void)height, (void)format, (void)type, (void)pixels;
}

static int is_read_pixels(const char* name) { return in_web_process && name && strcmp(name, "glReadPixels") == 0; }

void* dlsym(void* handle, const char* name) {
    pthread_once(&once, set_up);
    if (is_read_pixels(name)) return as_object((void (*)(void))read_nothing);
    // A lookup relative to the caller (RTLD_NEXT) is made relative to this library instead: nothing in the
    // program's processes relies on the difference.
    return real_dlsym(handle, name);
}

// The names are GL's and EGL's own: what is interposed must be called exactly so.
// NOLINTNEXTLINE(readability-identifier-naming)
void (*eglGetProcAddress(const char* name))(void) {
    pthread_once(&once, set_up);
    if (is_read_pixels(name)) return (void (*)(void))read_nothing;
    GetProcFn real = (GetProcFn)as_function(real_dlsym(RTLD_NEXT, "eglGetProcAddress"));
    return real ? real(name) : NULL;
}

// A direct call, for a library that links glReadPixels itself.
// NOLINTNEXTLINE(readability-identifier-naming)
void glReadPixels(int x, int y, int width, int height, unsigned format, unsigned type, void* pixels) {
    pthread_once(&once, set_up);
    if (in_web_process) return;
    ReadPixelsFn real = (ReadPixelsFn)as_function(real_dlsym(RTLD_NEXT, "glReadPixels"));
    if (real) real(x, y, width, height, format, type, pixels);
}
