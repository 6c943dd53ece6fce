#pragma once
// The log of one run: the line traffic as the hidden trace shows it (commands sent, bytes
// received), each line with its local time and direction, the payload summarised as block counts
// and offsets, and the run's steps and final message. One file per run in the data folder's
// "logs" folder, named after the local time the run started; every line is flushed as it is
// written, so the file is complete at every end of the run (and up to the last line even when
// the program is killed). The newest kKeep logs are kept.
//
//   2026-12-15 14:25:30.123 > ATE0Q0V1\Q3<CR>
//   2026-12-15 14:25:30.161 < <CR><LF>OK<CR><LF>
//   2026-12-15 14:25:31.002 - phase 2

#include <chrono>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "files/Files.h"

namespace verup {

class RunLog {
public:
    static constexpr int kKeep = 20;

    RunLog() = default;
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Starts a new log in `folder` (made if missing), closing the previous one, and removes the
    // oldest logs there beyond kKeep. False when it cannot be written; Error() says why and the
    // run goes on without a log.
    bool Begin(const std::filesystem::path& folder);
    // Closes the file (everything was written line by line).
    void End();
    bool IsOpen() const { return file_.IsOpen(); }
    const std::filesystem::path& Path() const { return path_; }
    // Why the log could not be started, or stopped (a full disk): "path: reason"; empty while
    // every line went to the file.
    const std::string& Error() const { return error_; }
    // Does the file hold at least one line? A log that failed at its first line is not named as
    // the run's log.
    bool HasLines() const { return lines_ > 0; }
    // Called once when a line cannot be written and the log stops there, with Error().
    void SetFailureHandler(std::function<void(const std::string&)> handler) { on_failure_ = std::move(handler); }

    // '>' bytes sent, '<' bytes received, '-' a note of the program's own.
    void Sent(std::string_view bytes) { Write('>', Escape(bytes)); }
    void Received(std::string_view bytes) { Write('<', Escape(bytes)); }
    void Note(std::string_view text) { Write('-', text); }

    // Bytes as readable text: CR and LF as <CR> and <LF>, other control and 8-bit bytes as <XX>.
    static std::string Escape(std::string_view bytes);
    // Display text on one line: CR LF line breaks become " / ".
    static std::string OneLine(std::string_view text);

private:
    void Write(char direction, std::string_view text);

    AppendFile file_;
    std::filesystem::path path_;
    std::string error_;
    std::int64_t lines_ = 0;
    std::function<void(const std::string&)> on_failure_;
};

}  // namespace verup
