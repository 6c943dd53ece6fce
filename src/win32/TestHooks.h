#pragma once
// Hooks for the program's own tests, read only from the environment (the same as the Qt
// program's):
//
//   VERUP_TEST_AUTOCONFIRM=ok|cancel  answer the start confirmation without showing it
//   VERUP_TEST_LOG=<file>             append one line per event ("first", "second found",
//                                     "confirm ok", "window shown", "message-box <caption>
//                                     <icon>", "system timer: <where the timer functions came
//                                     from>", "fine tick on", "fine tick off", "exit 0", ...),
//                                     each with the process ID
//   VERUP_TEST_QUIT_AFTER_MS=<n>      end the program n ms after its window appeared, as "終了"
//
// Unset, they change nothing.

#include <optional>
#include <string>

namespace verup::win32::testhooks {

std::optional<bool> AutoConfirm();
void Log(const std::string& event);  // UTF-8
int QuitAfterMs();

}  // namespace verup::win32::testhooks
