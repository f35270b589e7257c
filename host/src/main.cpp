// kelvara-system: the fixed application description, handed to the platform shell.
#include "app_icon.h"
#include "content/content_table.h"
#include "fatal.h"
#include "identity.h"
#include "shell/shell.h"

#include <exception>

namespace {

kelvara::shell::AppDescription application() {
    // Designated initializers must follow the order in which the members are declared, so moving a
    // field in the struct means moving its line here.
    return {
        .identifier = kelvara::identity::application_id,
        .origin = "http://kelvara.localhost",
        .window = {.title = kelvara::identity::program_name,
                   .width = 800.0,
                   .height = 600.0,
                   .resizable = false,
                   .fullscreen = true,
                   .icon_png = kelvara::app_icon_png()},
        .content = kelvara::content::packed_table(),
    };
}

}  // namespace

// The program reads no arguments.
int main() {
    // The description is built inside the `try` too, so an exception from it is also reported.
    // Handlers are matched from the top, which is why the specific setup error precedes the
    // general one; both then fall through to `fatal_status`.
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
