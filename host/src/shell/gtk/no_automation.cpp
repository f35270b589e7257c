// The program itself: no automation, no arguments, its own rendering path, no status left anywhere.
#include "shell/gtk/automation.h"

namespace kelvara::shell::gtk {

void accept_arguments() {}
bool controlled_by_automation() { return false; }
bool website_data_in_memory() { return false; }
void allow_automation(WebKitWebContext*, GtkSession&, GtkWidget*) {}
void hand_over_automation(GtkSession&, GtkWidget*, GtkWidget*) {}
std::optional<RenderingPath> forced_rendering_path() { return std::nullopt; }
void record_exit_status_at_exit() {}

}  // namespace kelvara::shell::gtk
