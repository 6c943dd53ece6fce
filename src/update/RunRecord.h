#pragma once
// The run record: the state of one update run, one set per process. Fields keep the names the
// protocol code has always used; zero-initialised, then given the creation defaults.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/FirmwareImage.h"
#include "settings/Listing.h"

namespace verup {

// Booleans of the run record are 32-bit values, non-zero meaning true.
using Flag32 = std::int32_t;

constexpr int kBufLimit = 256;
constexpr int kValbufLimit = settings::kListingLimit;
constexpr std::size_t kValbufSize = settings::kListingBufferSize;
constexpr int kSbufSize = 1025;

struct RunRecord {
    Flag32 ConfRestor_flag = 0;
    std::int32_t Setuploop_cnt = 0;
    std::int32_t Setupwait_cnt = 0;
    std::int32_t Erase_cnt = 0;
    ImagePayload Bpg_file;                       // payload read with the header, "opened" by the transfer
    std::string Bpg_filename;                    // UTF-8 path
    std::string Bpg_ver;                         // byte string
    std::string Bpg_id;                          // byte string
    std::array<std::uint8_t, 4> Bpg_sadr{};
    std::array<std::uint8_t, 4> Bpg_filesize{};
    std::int32_t Bpg_size = 0;
    std::string Msg_timeout;                     // display text
    std::string Msg_timeout2;                    // display text
    std::int32_t Comm_phase = 0;
    std::string Ta_ver;                          // byte string
    std::string Ta_id;                           // byte string
    std::int32_t Recv_cnt = 0;
    std::int32_t Send_cnt = 0;
    std::array<std::uint8_t, kBufLimit + 1> Buf{};
    std::uint8_t* Rbuf = nullptr;
    std::int32_t Rbuf_maxlen = 0;
    std::array<std::uint8_t, kSbufSize> Sbuf{};
    std::array<std::uint8_t, kValbufSize> Valbuf{};
    std::int32_t Val_recvcnt = 0;
    std::int32_t Val_sendcnt = 0;
    std::int32_t Send_retrycnt = 0;
    std::string Send_cmd;                        // byte string
    Flag32 DoubleFW_flag = 0;
    Flag32 Comm1_Open_flag = 0;
    Flag32 Comm1_TX_flag = 0;
    Flag32 Comm1_CTS_flag = 0;

    RunRecord() : Rbuf(Buf.data()), Rbuf_maxlen(kBufLimit) {}
    RunRecord(const RunRecord&) = delete;             // Rbuf points into this object
    RunRecord& operator=(const RunRecord&) = delete;

    // The text held in the current receive buffer.
    std::string_view RecvText() const {
        return {reinterpret_cast<const char*>(Rbuf), static_cast<std::size_t>(Recv_cnt)};
    }
    bool RecvContains(std::string_view s) const { return RecvText().find(s) != std::string_view::npos; }
    bool RbufIsValbuf() const { return Rbuf == Valbuf.data(); }
};

}  // namespace verup
