/*
 * Swaps the process-wide message box backend for a lambda that records its arguments, then for
 * none, and checks what each route receives. Each test keeps the backend that SetMsgboxBackend
 * hands back and restores it at the end, as the setting outlives the test.
 */
#include "platform/Msgbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::MsgboxIcon;

TEST(Msgbox, BackendGetsUtf8AndCanBeRestored) {
  std::string caption, text;
  MsgboxIcon icon = MsgboxIcon::kNone;
  auto before = platform::SetMsgboxBackend(
      [&](std::string_view c, std::string_view t, MsgboxIcon i) {
        caption = c;
        text = t;
        icon = i;
      });
  // The caption is エラー in code page 932 (83 47, 83 89, 81 5B).
  platform::ShowMessageBox("\x83\x47\x83\x89\x81\x5B", "\x95\x5C x", MsgboxIcon::kError);
  EXPECT_EQ(caption, "エラー");
  EXPECT_EQ(text, "表 x");
  EXPECT_EQ(icon, MsgboxIcon::kError);
  platform::ShowMessageBoxUtf8("a", "b", MsgboxIcon::kWarning);
  EXPECT_EQ(caption, "a");
  EXPECT_EQ(icon, MsgboxIcon::kWarning);
  EXPECT_TRUE(platform::SetMsgboxBackend(before));  // ours comes back
}

TEST(Msgbox, WithoutBackendWritesToStandardError) {
  auto before = platform::SetMsgboxBackend(nullptr);
  ::testing::internal::CaptureStderr();
  platform::ShowMessageBox("\x83\x47\x83\x89\x81\x5B", "text", MsgboxIcon::kError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "エラー: text\n");
  platform::SetMsgboxBackend(before);
}

}  // namespace
