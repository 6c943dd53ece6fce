#include "cli/ExitStatus.h"
#include "cli/ImageCheck.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/CliTexts.h"
#include "cli/Console.h"
#include "cli/Presenter.h"
#include "cli/TextHelpers.h"
#include "update/Texts.h"

namespace verup::cli {

namespace {

std::string Lf(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out.push_back(c);
    return out;
}

}  // namespace

int DecideImageTrust(Output& out, const UpdateOptions& options, ImageTrust& trust) {
    trust.sha256 = options.sha256;
    trust.allowUnverified = options.allowUnverified;
    if (options.allowUnverified || !options.sha256.empty()) return kExitDone;  // the run checks the rest
    const std::optional<UnverifiedImage> unverified = ImageWithoutReference(options.image);
    if (!unverified) return kExitDone;  // a list names it (the run compares), or the run says why not
    const std::string facts = std::string(text::kDigestSize) + std::to_string(unverified->size) + text::kDigestBytes +
                              "\r\n" + text::kDigestActual + unverified->sha256;
    if (!console::StdinIsTerminal()) {
        return Presenter(out).Refuse(std::string(text::kImageUnverified) + "\r\n" + facts + "\r\n" + text::kUnverifiedHint,
                                     RunOutcome::ImageRefused, kExitImageRefused);
    }
    // Asked even with --quiet or --json (the question needs its answer), on standard error.
    const std::string question = Lf(unverified->question) + " " + text::kUnverifiedPrompt;
    console::Write(stderr, question);
    out.Event({{"event", "question"}, {"kind", "unverified-image"}, {"image_sha256", unverified->sha256}, {"answer", "asked"}});
    console::LineReader reader;
    reader.Start();
    for (;;) {
        if (console::TakeInterrupt()) {
            std::fputc('\n', stderr);
            return Presenter(out).Refuse(text::kInterrupted, RunOutcome::Cancelled, kExitInterrupted);
        }
        if (auto line = reader.Take()) {
            if (ReadAnswer(*line) == Typed::Yes) {
                trust.acceptedSha256 = unverified->sha256;
                return kExitDone;
            }
            return Presenter(out).Refuse(std::string(text::kImageUnverified) + "\r\n" + facts, RunOutcome::Declined,
                                         kExitImageRefused);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace verup::cli
