// The program's window, run as a Windows program (under Wine here) with a view that records how it goes:
// released once, before the window it is a child of, whoever ends the window.
#include "app_icon.h"
#include "shell/session.h"
#include "shell/shell.h"
#include "shell/win32/view.h"
#include "shell/win32/window.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvara::shell::win32 {
namespace {

// What the view saw of its own end, kept where it outlives the view.
struct Seen {
    HWND window = nullptr;
    int released = 0;
    bool window_there_when_released = false;
};

class RecordingView final : public View {
public:
    explicit RecordingView(Seen& seen) : seen_(seen) {}
    RecordingView(const RecordingView&) = delete;
    RecordingView& operator=(const RecordingView&) = delete;
    ~RecordingView() override {
        ++seen_.released;
        seen_.window_there_when_released = IsWindow(seen_.window) != FALSE;
    }
    void fit(const RECT&) noexcept override {}
    void focus() noexcept override {}
    void show(bool) override {}

private:
    Seen& seen_;
};

AppDescription small_window() {
    AppDescription app;
    app.window = {.title = "window test",
                  .width = 320,
                  .height = 240,
                  .resizable = false,
                  .fullscreen = false,
                  .icon_png = app_icon_png()};
    return app;
}

class Teardown : public ::testing::Test {
protected:
    // The window's end asks the loop to end; this test runs none, so the request is taken away again.
    void TearDown() override {
        MSG message;
        while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }

    Session session_{[] {}};
    AppDescription app_ = small_window();
    Seen seen_;
};

TEST_F(Teardown, TheViewGoesOnceWhileItsWindowIsThereAndTheWindowAfterIt) {
    HWND handle = nullptr;
    {
        MainWindow window(app_, session_);
        handle = seen_.window = window.handle();
        ASSERT_TRUE(IsWindow(handle));
        window.show(std::make_unique<RecordingView>(seen_));
    }
    EXPECT_EQ(seen_.released, 1);
    EXPECT_TRUE(seen_.window_there_when_released);
    EXPECT_FALSE(IsWindow(handle));
}

// Destroyed by anyone but its owner, the window takes the view with it at once, and its owner then neither
// destroys the handle again nor releases the view a second time.
TEST_F(Teardown, AWindowDestroyedByAnotherTakesTheViewAndIsForgotten) {
    {
        MainWindow window(app_, session_);
        seen_.window = window.handle();
        window.show(std::make_unique<RecordingView>(seen_));
        ASSERT_TRUE(DestroyWindow(window.handle()));
        EXPECT_EQ(seen_.released, 1);
        EXPECT_TRUE(seen_.window_there_when_released);
        EXPECT_EQ(window.handle(), nullptr);
    }
    EXPECT_EQ(seen_.released, 1);
}

// A window without a view yet (closed before the runtime made one) goes as well.
TEST_F(Teardown, AWindowWithoutAViewGoes) {
    HWND handle = nullptr;
    {
        const MainWindow window(app_, session_);
        handle = window.handle();
        SendMessageW(handle, WM_CLOSE, 0, 0);
        EXPECT_TRUE(IsWindow(handle)) << "a close request ends the loop; the window goes with its owner";
    }
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_FALSE(session_.failed());
}

}  // namespace
}  // namespace kelvara::shell::win32
