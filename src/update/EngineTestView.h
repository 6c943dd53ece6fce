#pragma once
// The engine's run record as the phase-table suites read it: one read-only view, so that a suite
// that looks at the phase, the outcome or a buffer cannot change them by accident, and the record
// can be closed to everything else later. What a suite still sets up by hand (a phase entered
// directly, a reply put into the buffer) goes to the Engine itself, and is meant to move to a run
// through Run and the simulator.
//
//   EXPECT_EQ(Inspect(h.engine).Comm_phase(), kPhaseVersion);

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "update/Engine.h"

namespace verup {

class EngineTestView {
public:
    explicit EngineTestView(const Engine& engine) : e_(engine) {}

    // --- the run record (update/RunRecord.h) ---
    const Flag32& ConfRestor_flag() const { return e_.ConfRestor_flag; }
    const std::int32_t& Setuploop_cnt() const { return e_.Setuploop_cnt; }
    const std::int32_t& Setupwait_cnt() const { return e_.Setupwait_cnt; }
    const std::int32_t& Erase_cnt() const { return e_.Erase_cnt; }
    const ImagePayload& Bpg_file() const { return e_.Bpg_file; }
    const std::string& Bpg_filename() const { return e_.Bpg_filename; }
    const std::string& Bpg_ver() const { return e_.Bpg_ver; }
    const std::string& Bpg_id() const { return e_.Bpg_id; }
    const std::array<std::uint8_t, 4>& Bpg_sadr() const { return e_.Bpg_sadr; }
    const std::array<std::uint8_t, 4>& Bpg_filesize() const { return e_.Bpg_filesize; }
    const std::int32_t& Bpg_size() const { return e_.Bpg_size; }
    const std::string& Msg_timeout() const { return e_.Msg_timeout; }
    const std::string& Msg_timeout2() const { return e_.Msg_timeout2; }
    const std::int32_t& Comm_phase() const { return e_.Comm_phase; }
    const std::string& Ta_ver() const { return e_.Ta_ver; }
    const std::string& Ta_id() const { return e_.Ta_id; }
    const std::int32_t& Recv_cnt() const { return e_.Recv_cnt; }
    const std::int32_t& Send_cnt() const { return e_.Send_cnt; }
    const std::array<std::uint8_t, kBufLimit + 1>& Buf() const { return e_.Buf; }
    const std::int32_t& Rbuf_maxlen() const { return e_.Rbuf_maxlen; }
    const std::array<std::uint8_t, kSbufSize>& Sbuf() const { return e_.Sbuf; }
    const std::array<std::uint8_t, kValbufSize>& Valbuf() const { return e_.Valbuf; }
    const std::int32_t& Val_recvcnt() const { return e_.Val_recvcnt; }
    const std::int32_t& Val_sendcnt() const { return e_.Val_sendcnt; }
    const std::int32_t& Send_retrycnt() const { return e_.Send_retrycnt; }
    const std::string& Send_cmd() const { return e_.Send_cmd; }
    const Flag32& DoubleFW_flag() const { return e_.DoubleFW_flag; }
    const Flag32& Comm1_Open_flag() const { return e_.Comm1_Open_flag; }
    const Flag32& Comm1_TX_flag() const { return e_.Comm1_TX_flag; }
    const Flag32& Comm1_CTS_flag() const { return e_.Comm1_CTS_flag; }
    // The text held in the current receive buffer.
    std::string_view RecvText() const { return e_.RecvText(); }
    bool RecvContains(std::string_view s) const { return e_.RecvContains(s); }
    bool RbufIsValbuf() const { return e_.RbufIsValbuf(); }

    // --- the engine's own fields of the run (update/Engine.h) ---
    const std::string& Comm1_Port() const { return e_.Comm1_Port; }
    const int& Comm1_BaudRate() const { return e_.Comm1_BaudRate; }
    const std::string& Comm1_OpenError() const { return e_.Comm1_OpenError; }
    const PortError::Kind& Comm1_OpenErrorKind() const { return e_.Comm1_OpenErrorKind; }
    const RunOutcome& Run_outcome() const { return e_.Run_outcome; }
    const RunMode& Run_mode() const { return e_.Run_mode; }
    const Flag32& Erase_confirmed() const { return e_.Erase_confirmed; }
    const std::filesystem::path& Backup_file() const { return e_.Backup_file; }
    const std::int32_t& Ident_retrycnt() const { return e_.Ident_retrycnt; }
    const std::int32_t& Version_askcnt() const { return e_.Version_askcnt; }
    const std::int32_t& Settings_verified() const { return e_.Settings_verified; }
    const Flag32& Replay_draining() const { return e_.Replay_draining; }
    const std::int32_t& Sbuf_pending() const { return e_.Sbuf_pending; }
    const std::int32_t& Sbuf_pos() const { return e_.Sbuf_pos; }

private:
    const Engine& e_;
};

// The read-only view of `engine`'s run record.
inline EngineTestView Inspect(const Engine& engine) { return EngineTestView(engine); }

}  // namespace verup
