#include "cli/ExitStatus.h"
#include "cli/Gang.h"

#include "cli/ImageCheck.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "cli/CliTexts.h"
#include "cli/ImageCheck.h"
#include "cli/PortNames.h"
#include "cli/Ports.h"
#include "cli/Presenter.h"
#include "cli/TextHelpers.h"
#include "update/SettingsBackup.h"
#include "update/Texts.h"

namespace fs = std::filesystem;

namespace verup::cli {

namespace {

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

Gang::Gang(Output& out, const UpdateOptions& options) : out_(out), options_(options) {}

int Gang::TakeAll(const std::string& product) {
    // Every offered port whose adapter names the image's product, tried as --port auto tries
    // them. The product must be the image's own: an adapter that merely takes the image is left
    // for a --port of its own, where its version question is its own.
    const ProbeRound round = ProbeOffered(out_, options_.port.speed, [&](Probe& r) {
        if (!r.product.empty() && Trimmed(r.product) == product) return true;
        if (!r.product.empty()) r.why += " (" + std::string(text::kProbeOtherProduct) + ")";
        return false;
    });
    Presenter say(out_);
    if (round.interrupted) return say.Refuse(text::kInterrupted, RunOutcome::Cancelled, kExitInterrupted);
    round.Event(out_, round.taken.empty());
    if (round.taken.empty()) {
        return say.Refuse(
            (round.offered.empty() ? std::string(text::kNoPorts) : text::kNoAdapterOfProduct + product) + round.Why(),
            RunOutcome::PortUnusable, kExitPortUnusable);
    }
    ports_ = round.taken;
    say.Show(PortsTaken{ports_});
    return kExitDone;
}

int Gang::CheckStaging() {
    Presenter say(out_);
    const int ports = static_cast<int>(ports_.size());
    const std::string count = std::to_string(ports);
    if (options_.maxFailures > 0 && options_.canary == 0 && options_.jobs == 0)
        return say.UsageError(text::kMaxFailuresAlone);
    if (options_.canary >= ports && options_.canary > 0) return say.UsageError(text::kCanaryAllPorts + count);
    if (options_.maxFailures > ports) return say.UsageError("--max-failures" + std::string(text::kCountAbovePorts) + count);
    if (options_.jobs > ports) return say.UsageError("--jobs" + std::string(text::kCountAbovePorts) + count);
    return kExitDone;
}

int Gang::Run() {
    const std::vector<std::string>& requested = options_.port.ports;
    // The ports first: a wrong choice of them costs no file and no port.
    if (const int rc = CheckPortNames(out_, requested, true); rc != kExitDone) return rc;
    const bool all = requested.size() == 1 && requested.front() == "all";
    ports_ = requested;
    // The staging against the ports named; with "all" once the ports are known.
    if (!all) {
        if (const int rc = CheckStaging(); rc != kExitDone) return rc;
    }
    // The image next: a file that cannot be used costs no port.
    const ImageReadResult read = ReadImageFile(options_.image, false);
    if (!read.ok()) return Presenter(out_).Refuse(ImageErrorText(read), RunOutcome::ImageRefused, kExitImageRefused);
    // Its digest once for all the ports (each run checks the bytes it reads again).
    ImageTrust trust;
    if (const int rc = DecideImageTrust(out_, options_, trust); rc != kExitDone) return rc;

    if (all) {
        if (const int rc = TakeAll(Trimmed(BytesToDisplay(read.header.id))); rc != kExitDone) return rc;
        if (const int rc = CheckStaging(); rc != kExitDone) return rc;
    }

    // One loop serves every run; each run has its own timers, port, view, backup and log.
    members_ = std::vector<Member>(ports_.size());
    claims_ = std::make_shared<JournalClaims>();
    trust_ = trust;
    block_ = out_.Terminal();
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        members_[i].port = ports_[i];
        members_[i].out = std::make_unique<Output>(Output::ForPort(out_, ports_[i]));
    }
    Launch();

    for (const auto& p : ports_) portWidth_ = std::max(portWidth_, Columns(p));
    loop_.SetIdle([this] { Idle(); }, 50);
    loop_.Run(
        [this] {
            // A port that ended may let the next one start before the gang can end.
            Launch();
            for (const Member& m : members_)
                if (m.session && Running(m)) return false;
            return true;
        },
        std::chrono::hours(24 * 365));
    return Summary();
}

void Gang::Start(Member& m) {
    m.session = std::make_unique<Session>(*m.out, &loop_);
    // Each unfinished update's saved settings go to one port at most: its own.
    m.session->run().SetGang(claims_);
    m.session->run().SetImageTrust(trust_);
    // The several ports' one question does not single out an older image: without
    // --allow-older such a port is refused, as without a terminal.
    m.session->run().SetVersionPolicy({true, false, options_.reinstall, options_.allowOlder});
    CliView& view = m.session->view();
    view.assumeYes = options_.yes;
    view.stageLines = !block_;
    view.askAll = [&m] { m.waitsForAnswer = true; };
    // On a terminal each port's question about its unfinished update is asked in turn,
    // behind the port's name (Gang::PreviousQuestions); --settings answers them all.
    view.askPreviousOne = [&m](const verup::Question& q) { m.previous = q; };
    if (options_.settings == "previous") view.settingsChoice = CliView::SettingsChoice::Previous;
    if (options_.settings == "adapter") view.settingsChoice = CliView::SettingsChoice::Adapter;
    m.started = Clock::now();
    m.session->Start([&](verup::Run& r) { return r.StartUpdate(options_.image, m.port, options_.port.speed); });
}

bool Gang::Running(const Member& m) { return m.session->run().Active() || m.waitsForAnswer; }

bool Gang::Good(const Member& m) {
    // Already current counts as a good canary: the version policy left the adapter as it was,
    // nothing failed, and the port's status is 0 as for 完了.
    return ExitFor(m.session->run().Outcome(), m.session->Interrupted()) == kExitDone;
}

void Gang::Launch() {
    const std::size_t canary = static_cast<std::size_t>(options_.canary);
    while (held_ == NotStarted::No) {
        std::size_t next = 0;
        while (next < members_.size() && members_[next].session) ++next;
        if (next == members_.size()) return;  // every port started
        int running = 0;
        int failed = 0;  // ended without 完了 or already current (declined and cancelled too)
        bool canaryRunning = false;
        for (std::size_t i = 0; i < members_.size(); ++i) {
            const Member& m = members_[i];
            if (!m.session) continue;
            if (Running(m)) {
                ++running;
                if (i < canary) canaryRunning = true;
                continue;
            }
            if (Good(m)) continue;
            ++failed;
            // A canary that did not end done: no port not yet started is touched (the other
            // canaries already running finish).
            if (i < canary) return Hold(NotStarted::CanaryFailed);
        }
        if (canary > 0 && next >= canary) {
            if (canaryRunning) return;
            if (!canarySaid_) {
                canarySaid_ = true;
                CanaryDone said;
                for (std::size_t i = 0; i < members_.size(); ++i)
                    (i < canary ? said.canary : said.next).push_back(members_[i].port);
                Presenter(out_).Show(said);
            }
        }
        if (options_.maxFailures > 0 && failed >= options_.maxFailures) return Hold(NotStarted::MaxFailures);
        if (options_.jobs > 0 && running >= options_.jobs) return;
        Start(members_[next]);
    }
}

void Gang::Hold(NotStarted why) {
    held_ = why;
    PortsHeld said{why, {}, options_.maxFailures};
    for (const Member& m : members_)
        if (!m.session) said.ports.push_back(m.port);
    if (said.ports.empty()) return;
    Presenter(out_).Show(said);
}

bool Gang::PreviousQuestions() {
    if (askingPrevious_ >= 0) {
        Member& m = members_[static_cast<std::size_t>(askingPrevious_)];
        if (!m.session->run().Active()) {
            // The run ended under its question (Ctrl-C, the port failed).
            std::fputc('\n', stderr);
            m.previous.reset();
            askingPrevious_ = -1;
            return false;
        }
        const auto line = reader_.Take();
        if (!line) return true;
        if (reader_.AtEnd()) std::fputc('\n', stderr);
        const verup::Answer a = CliView::PreviousAnswerOf(*line, reader_.AtEnd(), m.previous->defaultYes);
        m.previous.reset();
        askingPrevious_ = -1;
        m.session->view().AnswerPrevious(a);
        return false;
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
        Member& m = members_[i];
        if (!m.session || !m.previous) continue;
        if (!m.session->run().Active()) {
            m.previous.reset();
            continue;
        }
        out_.EndBlock();
        std::fflush(stdout);
        // Which port asks, and (in its text) which port's saved settings it would take.
        const std::string asked = m.port + ":\n" + m.previous->text + "\n" +
                                  (m.previous->defaultYes ? text::kPreviousRunPrompt : text::kPreviousRunPromptNo);
        console::Write(stderr, asked);
        askingPrevious_ = static_cast<int>(i);
        reader_.Start();
        return true;
    }
    return false;
}

void Gang::Question() {
    if (PreviousQuestions()) return;
    bool any = false;
    for (Member& m : members_) {
        if (!m.session) continue;  // not started: nothing to ask
        if (m.waitsForAnswer && !m.session->run().Active()) m.waitsForAnswer = false;
        if (m.waitsForAnswer) any = true;
        else if (m.session->run().Active()) return;  // not there yet
    }
    if (!any) {
        if (asking_) console::Write(stderr, "\n");
        asking_ = false;
        return;
    }
    if (!asking_) {
        out_.EndBlock();
        std::string list = std::string(text::kTransferTo) + "\n";
        for (Member& m : members_) {
            if (!m.waitsForAnswer) continue;
            const CliView& v = m.session->view();
            list += "  " + m.port + "  " + m.session->run().Adapter().product + "  " + v.CurrentVersion() + " → " +
                    v.NewVersion() + "\n";
        }
        std::fflush(stdout);
        console::Write(stderr, list + text::kTransferQuestion);
        asking_ = true;
        reader_.Start();
        return;
    }
    if (auto line = reader_.Take()) {
        const bool yesToAll = ReadAnswer(*line) == Typed::Yes;
        asking_ = false;
        for (Member& m : members_) {
            if (!m.waitsForAnswer) continue;
            m.waitsForAnswer = false;
            if (m.session->view().answer)
                m.session->view().answer(QuestionKind::Version, yesToAll ? verup::Answer::Yes : verup::Answer::No);
        }
    }
}

void Gang::Interrupt() {
    // The runs that cannot stop now go on, and the program says it waits for them.
    std::vector<std::string> waiting;
    for (Member& m : members_) {
        if (!m.session || !m.session->run().Active()) continue;
        if (m.session->Interrupt() != CancelRefusal::None) waiting.push_back(m.port);
    }
    if (!waiting.empty()) Presenter(out_).Show(WaitingFor{waiting});
    // The ports not started stay so.
    if (held_ == NotStarted::No) Hold(NotStarted::Interrupted);
}

std::string Gang::ResultOf(const Member& m) const {
    if (!m.session) return held_ == NotStarted::No ? text::kWaitingToStart : text::kResultNotStarted;
    const RunOutcome o = m.session->run().Outcome();
    return ResultText(o, ExitFor(o, false));
}

void Gang::Idle() {
    for (Member& m : members_) {
        if (!m.session) continue;
        m.session->Tick();
        if (!m.ended && !m.session->run().Active()) {
            m.ended = true;
            m.finished = Clock::now();
        }
    }
    if (console::TakeInterrupt()) Interrupt();
    Question();
    Launch();
    // The ports' block on a terminal: a line each, drawn again five times a second.
    if (block_ && !asking_ && askingPrevious_ < 0 && Clock::now() - drawn_ >= std::chrono::milliseconds(200)) {
        drawn_ = Clock::now();
        std::vector<std::string> lines;
        for (Member& m : members_) {
            const std::string state = m.ended || !m.session ? ResultOf(m) : m.session->view().StageLine();
            lines.push_back(Pad(m.port, portWidth_) + "  " + state);
        }
        out_.Block(lines);
    }
}

int Gang::Summary() {
    // Every port closed, its status, the table.
    for (Member& m : members_) {
        if (!m.session) continue;
        if (!m.ended) m.finished = Clock::now();
        m.status = m.session->End();
    }
    if (block_) {
        std::vector<std::string> lines;
        for (Member& m : members_) lines.push_back(Pad(m.port, portWidth_) + "  " + ResultOf(m));
        out_.Block(lines);
        out_.EndBlock();
    }
    GangSummary summary;
    summary.canary = options_.canary;
    summary.maxFailures = options_.maxFailures;
    summary.jobs = options_.jobs;
    for (Member& m : members_) {
        if (!m.session) {
            GangSummary::Row row;
            row.port = m.port;
            row.notStarted = held_ == NotStarted::No ? NotStarted::Interrupted : held_;
            summary.rows.push_back(row);
            continue;
        }
        const std::string log = m.session->LogText();
        if (!log.empty()) Presenter(*m.out).Show(LogWritten{log});
        const verup::Run& r = m.session->run();
        const CliView& v = m.session->view();
        const AdapterInfo a = r.Adapter();
        const fs::path backup = r.Snapshot().backupFile;
        // The versions of the question; a run that ended before it knows the adapter's at most.
        summary.rows.push_back({m.port, a.product, v.CurrentVersion().empty() ? a.version : v.CurrentVersion(),
                                v.NewVersion(), r.Outcome(), m.status,
                                std::chrono::duration_cast<std::chrono::seconds>(m.finished - m.started).count(),
                                backup.empty() ? std::string() : PathText(backup), r.Snapshot().settingsVerified, log,
                                r.ImageSha256(), r.ImageCheckedAgainst()});
    }
    Presenter(out_).Show(summary);
    return summary.Status();
}

}  // namespace verup::cli
