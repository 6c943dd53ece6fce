// Port binding, receive accumulation, the 10 ms line poll and the writes of the run.

#include "update/Engine.h"
#include "update/Texts.h"

namespace verup {

bool Engine::Comm1Lock() {
    Comm1_OpenError.clear();
    Comm1_OpenErrorKind = PortError::Kind::Other;
    try {
        port_.Lock(Comm1_Port);
        return true;
    } catch (const PortError& e) {
        Comm1_OpenError = e.Shown();  // the user's words, the system's in brackets, the hint
        Comm1_OpenErrorKind = e.kind();
    } catch (const std::exception& e) {
        Comm1_OpenError = e.what();
    }
    run_log_.Note("port " + Comm1_Port + " cannot be opened: " + RunLog::OneLine(Comm1_OpenError));
    return false;
}

void Engine::Comm1Open() {
    if (Comm1_Open_flag) return;
    Comm1_OpenError.clear();
    Comm1_OpenErrorKind = PortError::Kind::Other;
    try {
        port_.Open(Comm1_Port, Comm1_BaudRate);
        Comm1_Open_flag = 1;
        run_log_.Note("port " + Comm1_Port + " opened at " + std::to_string(Comm1_BaudRate) + " bit/s");
    } catch (const PortError& e) {
        // Kept so that the message can say why: the system's words, then what to do about it.
        Comm1_Open_flag = 0;
        Comm1_OpenError = e.Shown();  // the user's words, the system's in brackets, the hint
        Comm1_OpenErrorKind = e.kind();
    } catch (const std::exception& e) {
        Comm1_Open_flag = 0;
        Comm1_OpenError = e.what();
    }
    if (!Comm1_Open_flag) run_log_.Note("port " + Comm1_Port + " cannot be opened: " + RunLog::OneLine(Comm1_OpenError));
}

void Engine::Comm1Close() {
    if (!Comm1_Open_flag) return;
    try {
        CommRbufClear();
        port_.ClearBuffer(true, true);
        port_.Close();
    } catch (...) {
        try {
            port_.Close();
        } catch (...) {
        }
    }
    Comm1_Open_flag = 0;
    run_log_.Note("port closed");
}

void Engine::SendString(std::string_view str) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(str.data());
    const int count = static_cast<int>(str.size());
    // Commands are short and the driver's queue is empty when they are sent; one the line does
    // not take whole cannot be sent later in pieces (the adapter would read two commands), so
    // the run ends with the stage's message.
    int sent = 0;
    while (sent < count) {
        const int n = WritePort(data + sent, count - sent);
        if (n <= 0) throw PortError(text::kCommandNotTaken);
        sent += n;
    }
    Comm1_TX_flag = 1;
    run_log_.Sent(str);
    Trace(TraceEntry::Kind::Sent, str, count);
}

void Engine::CommRbufClear() {
    SetTimer(TimerId::Tm_timeout, 0);
    Recv_cnt = 0;
    Rbuf[0] = 0;
}

void Engine::Timer1Timer() {
    if (!Comm1_Open_flag) return;
    const int n = port_.InputCount();
    if (n > 0) Comm1RxChar(n);
    const int s = port_.Signals();
    if (s == kLinesCtsOn || s == kLinesCtsOnCarrier) {
        if (!Comm1_CTS_flag) {
            Comm1_TX_flag = 1;
            run_log_.Note("CTS on");
        }
        Comm1_CTS_flag = 1;
    } else if (s == kLinesCtsOff || s == kLinesCtsOffCarrier) {
        if (Comm1_CTS_flag) run_log_.Note("CTS off");
        Comm1_CTS_flag = 0;
    }
    if (Comm1_TX_flag && port_.OutputCount() == 0) {
        Comm1_TX_flag = 0;
        Comm1TxEmpty();
    }
}

void Engine::Comm1RxChar(int count) {
    rx_chunk_.resize(static_cast<std::size_t>(count));
    const int got = port_.Read(rx_chunk_.data(), count);
    if (got > 0) run_log_.Received({reinterpret_cast<const char*>(rx_chunk_.data()), static_cast<std::size_t>(got)});
    for (int i = 0; i < got; ++i) {
        // Once full, each further byte lands on the terminator slot and is overwritten below.
        Rbuf[Recv_cnt] = rx_chunk_[static_cast<std::size_t>(i)];
        ++Recv_cnt;
        if (Recv_cnt > Rbuf_maxlen) Recv_cnt = Rbuf_maxlen;
    }
    Rbuf[Recv_cnt] = 0;
    Trace(TraceEntry::Kind::Received, RecvText(), Recv_cnt);
}

int Engine::WritePort(const std::uint8_t* data, int count) {
    if (count <= 0) return 0;
    const int n = port_.Write(data, count);
    return n < 0 ? 0 : (n > count ? count : n);
}

void Engine::Trace(TraceEntry::Kind kind, std::string_view bytes, int count) {
    std::string t = BytesToDisplay(bytes);
    if (kind == TraceEntry::Kind::Sent) t.push_back('\n');  // a command ends its line
    view_.Trace({kind, std::move(t), count});
}

std::string BytesToDisplay(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace verup
