#pragma once
// Hooks for the program's own tests, read only from the environment:
//
//   VERUP_TEST_AUTOCONFIRM=ok|cancel  answer the start confirmation without showing it
//   VERUP_TEST_LOG=<file>             append one line per event of the program's start and
//                                     end ("first", "second delivered", "confirm ok",
//                                     "raise-request", "exit 0", ...), each with the process ID
//   VERUP_TEST_QUIT_AFTER_MS=<n>      end the program n ms after its window appeared, as "終了"
//
// Unset, they change nothing.

#include <QString>
#include <optional>

namespace verup::app::testhooks {

// true = OK, false = Cancel; nullopt when the user is to be asked.
std::optional<bool> AutoConfirm();
void Log(const QString& event);
// 0 when unset.
int QuitAfterMs();

}  // namespace verup::app::testhooks
