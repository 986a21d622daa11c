#pragma once
// Files (and data of a given type) dropped from other programs onto a window's web view. The window takes them
// itself: the page does not see the drop. Only local files (file:// addresses) are passed on; other drags reach
// the page as before.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::platform {

// The local paths of one drop, in the order the drag source gave them (not canonicalised). Main thread.
using FileDropHandler = std::function<void(std::vector<std::string> paths)>;

// Whether a drag of files from another program is over the window (true when it enters, false when it leaves
// or is dropped), so that the page can show where to let go. Main thread.
using FileDragHoverHandler = std::function<void(bool over)>;

// Makes the GTK window system's window with the label take file drops and hand them to the handler, and tell
// the hover handler (when given) about such drags. Main thread only. False when there is no such window.
bool attach_gtk_file_drop(std::string_view label, FileDropHandler handler, FileDragHoverHandler hover = {});

// The data of one drop, valid during the call only (empty when the drag source gave none). Main thread.
using DataDropHandler = std::function<void(std::string_view data)>;

// Makes the GTK window system's window with the label take the drags from other programs that offer the MIME type
// (whatever else they offer) before its web view sees them, hand the data of that type to the handler on a drop,
// and tell the hover handler (when given) about such drags. Main thread only. False when there is no such window.
bool attach_gtk_data_drop(std::string_view label, std::string type, DataDropHandler handler,
                          FileDragHoverHandler hover = {});

// For a window whose page takes drops itself: the page sees every drag and every drop, except the drop of a drag
// whose text/uri-list names local files (file:// addresses). The web view hands the page no such files (only
// the type, without data), so the window takes that drop and gives the handler the local paths; links, text
// and the drags of the program itself stay with the page. Main thread only. False when there is no such window.
bool attach_gtk_local_file_drop(std::string_view label, FileDropHandler handler);

}  // namespace tavik::platform
