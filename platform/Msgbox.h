// Message boxes for errors. Until there is a window the text goes to the
// standard error output; the display installs a backend that shows a box.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

enum class MsgboxIcon { kNone, kError, kWarning, kInformation };

// Shows caption and text, both UTF-8.
using MsgboxBackend =
    std::function<void(std::string_view caption, std::string_view text, MsgboxIcon icon)>;

// Installs a backend and returns the one before; an empty one restores the
// standard error output.
MsgboxBackend SetMsgboxBackend(MsgboxBackend backend);

// Caption and text in code page 932, as the program keeps its messages.
void ShowMessageBox(std::string_view caption, std::string_view text, MsgboxIcon icon);
void ShowMessageBoxUtf8(std::string_view caption, std::string_view text, MsgboxIcon icon);

}  // namespace platform
