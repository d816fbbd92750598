/*
 * Messages pass to whichever backend is installed under the lock, or to standard error while there
 * is none; the code page 932 entry point converts both strings and then takes the UTF-8 path.
 */
#include "platform/Msgbox.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/Codepage.h"

namespace platform {
namespace {

std::mutex g_lock;
MsgboxBackend g_backend;

void ToStderr(std::string_view caption, std::string_view text, MsgboxIcon) {
  std::string line;
  line.append(caption).append(": ").append(text).append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

MsgboxBackend SetMsgboxBackend(MsgboxBackend backend) {
  std::lock_guard<std::mutex> hold(g_lock);
  // After the swap the parameter holds the earlier backend, so a caller can keep it and install it
  // again later.
  std::swap(g_backend, backend);
  return backend;
}

void ShowMessageBoxUtf8(std::string_view caption, std::string_view text, MsgboxIcon icon) {
  MsgboxBackend backend;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    backend = g_backend;
  }
  // The box may wait for the player; it runs outside the lock.
  if (backend) {
    backend(caption, text, icon);
  } else {
    ToStderr(caption, text, icon);
  }
}

void ShowMessageBox(std::string_view caption, std::string_view text, MsgboxIcon icon) {
  ShowMessageBoxUtf8(Cp932ToUtf8(caption), Cp932ToUtf8(text), icon);
}

}  // namespace platform
