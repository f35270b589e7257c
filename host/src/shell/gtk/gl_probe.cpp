#define G_LOG_DOMAIN "kelvara-system"

#include "shell/gtk/gl_probe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <string_view>
#include <system_error>
#include <thread>

namespace kelvara::shell::gtk {
namespace {

bool has_extension(const char* list, std::string_view name) {
    if (!list) return false;
    for (std::string_view rest(list); !rest.empty();) {
        std::size_t end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// The EGL display is the probe's own (EGL_DEFAULT_DISPLAY makes EGL open its own connection to the
// display GTK uses), so ending it cannot touch the display the web view may set up later. Neither owner
// can be copied: a copy would end its handle a second time.
class EglDisplay {
public:
    explicit EglDisplay(EGLDisplay handle) : handle_(handle) {}
    EglDisplay(const EglDisplay&) = delete;
    EglDisplay& operator=(const EglDisplay&) = delete;
    ~EglDisplay() {
        if (handle_ != EGL_NO_DISPLAY) eglTerminate(handle_);
    }

    EGLDisplay get() const { return handle_; }

private:
    EGLDisplay handle_;
};

// A context on `display`, made current on this thread once it is set up; released from it before it goes.
class EglContext {
public:
    EglContext(EGLDisplay display, EGLContext handle) : display_(display), handle_(handle) {}
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;
    ~EglContext() {
        if (handle_ == EGL_NO_CONTEXT) return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, handle_);
    }

    EGLContext get() const { return handle_; }

private:
    EGLDisplay display_;
    EGLContext handle_;
};

using GetString = const GLubyte* (*)(GLenum);

std::string gl_string(GetString get_string, GLenum name) {
    const GLubyte* text = get_string(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Makes a context on the display, without a surface, only to read its renderer and vendor. Nothing is
// drawn: the cost is loading the driver and making the context (tens of milliseconds).
std::optional<GlReport> ask(EGLenum platform) {
    if (!has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_platform_base")) return std::nullopt;
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_platform_display) return std::nullopt;

    const EglDisplay display(get_platform_display(platform, EGL_DEFAULT_DISPLAY, nullptr));
    if (display.get() == EGL_NO_DISPLAY) return std::nullopt;
    if (!eglInitialize(display.get(), nullptr, nullptr)) return std::nullopt;
    if (!has_extension(eglQueryString(display.get(), EGL_EXTENSIONS), "EGL_KHR_surfaceless_context") ||
        !eglBindAPI(EGL_OPENGL_ES_API))
        return std::nullopt;

    const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display.get(), config_attributes, &config, 1, &configs) || configs < 1) return std::nullopt;
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    const EglContext context(display.get(),
                             eglCreateContext(display.get(), config, EGL_NO_CONTEXT, context_attributes));
    if (context.get() == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display.get(), EGL_NO_SURFACE, EGL_NO_SURFACE, context.get()))
        return std::nullopt;

    auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
    if (!get_string) return std::nullopt;
    return GlReport{gl_string(get_string, GL_RENDERER), gl_string(get_string, GL_VENDOR)};
}

std::optional<EGLenum> egl_platform_of(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) return EGL_PLATFORM_X11_KHR;
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) return EGL_PLATFORM_WAYLAND_KHR;
#endif
    (void)display;
    return std::nullopt;
}

}  // namespace

GlProbe probe_display_gl(GdkDisplay* display) {
    std::promise<std::optional<GlReport>> answer;
    GlProbe probe = answer.get_future().share();
    std::optional<EGLenum> platform = egl_platform_of(display);
    if (!platform) {
        answer.set_value(std::nullopt);
        return probe;
    }
    // Detached: if a driver never returns, the program goes on without it (see await_gl). Without a thread
    // there is no answer either: the promise breaks and the CPU path is taken.
    try {
        std::thread([answer = std::move(answer), platform = *platform]() mutable {
            auto start = std::chrono::steady_clock::now();
            std::optional<GlReport> report;
            try {
                report = ask(platform);
            } catch (...) {
                // Only an allocation can throw here; without an answer the CPU path is taken.
            }
            eglReleaseThread();
            std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (report)
                g_debug(R"(GL of the display: renderer "%s", vendor "%s" (asked in %.1f ms))", report->renderer.c_str(),
                        report->vendor.c_str(), took.count());
            else
                g_debug("no usable GL on the display (asked in %.1f ms)", took.count());
            answer.set_value(std::move(report));
        }).detach();
    } catch (const std::system_error&) {
        g_debug("no thread for the GL probe");
    }
    return probe;
}

std::optional<GlReport> await_gl(const GlProbe& probe, std::chrono::milliseconds patience) {
    if (probe.wait_for(patience) != std::future_status::ready) {
        g_debug("the GL probe did not answer within %lld ms", static_cast<long long>(patience.count()));
        return std::nullopt;
    }
    try {
        return probe.get();
    } catch (const std::future_error&) {
        return std::nullopt;  // the probe never ran
    }
}

}  // namespace kelvara::shell::gtk
