// What the program does to the user's files on their behalf, and what it hands to the desktop:
// deleting the selected items for good (no trash can), showing a path in the file manager, the
// folder chooser and web links. delete_permanently runs on the deletion worker thread, with
// descriptors private to the call; everything else runs on the GTK main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The folder chooser's parent; the header needs no more of GTK than this name.
typedef struct _GtkWindow GtkWindow;

namespace shell_ops {

struct DeleteResult {
    std::vector<std::string> deleted;        // in input order
    std::string error;                       // translated reason of the first failure, "" if none
    int failed_count = 0;                    // always failed.size()
    std::vector<std::string> failed;         // in input order
    std::vector<std::string> failed_reasons; // translated, position for position with failed
};

// Asked just before an item is started on: a non-empty answer (translated) refuses the item with it.
using PreCheck = std::function<std::string(const std::string& path)>;

// Removes each absolute display path after the deletion guard allowed it; one item's failure
// never stops the batch, and every path ends up in exactly one of deleted and failed.
DeleteResult delete_permanently(const std::vector<std::string>& paths, const PreCheck& pre_check = nullptr);

// Shows the path with the user's command (setting file_manager_command) or through the desktop's
// file manager on the session bus, else opens its folder with the default handler. True when
// something was started or answered. Blocks for at most 2 s per bus call.
bool reveal_in_file_manager(const std::string& path);
// Display name of the desktop's file manager, or "".
std::string detect_file_manager();
// The native folder chooser; "" when cancelled or without a display.
std::string pick_folder(GtkWindow* parent);
// Opens a web address in the default browser; failures are silent.
void open_url(const std::string& url);

} // namespace shell_ops
