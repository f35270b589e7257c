// kelvara-system: the fixed application description, handed to the platform shell.
#include "app_icon.h"
#include "content/content_server.h"
#include "fatal.h"
#include "shell/shell.h"

#include <exception>
#include <string_view>

namespace {

kelvara::shell::AppDescription application() {
    return {
        .identifier = "com.orvane.kelvarasystem",
        .origin = "http://kelvara.localhost",
        .window = {.title = "kelvara-system",
                   .width = 800.0,
                   .height = 600.0,
                   .resizable = false,
                   .fullscreen = true,
                   .icon_png = kelvara::app_icon_png()},
        .content = kelvara::content::packed_table(),
    };
}

}  // namespace

#ifdef KELVARA_AUTOMATION
// The test build is started by WebKitWebDriver with --automation and nothing else; the shipped program
// reads no arguments at all.
int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) != "--automation") {
        kelvara::write_fatal(kelvara::Failure::setup, "this test build runs only under WebKitWebDriver (--automation)");
        return kelvara::fatal_status;
    }
#else
int main() {
#endif
    try {
        kelvara::shell::run(application());
        return 0;
    } catch (const kelvara::shell::SetupError& error) {
        kelvara::write_fatal(kelvara::Failure::setup, error.what());
    } catch (const std::exception& error) {
        kelvara::write_fatal(kelvara::Failure::run, error.what());
    }
    return kelvara::fatal_status;
}
