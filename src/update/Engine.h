#pragma once
// The update engine: the run record and every handler of the update run. It talks to the world
// only through the port, the three timers and the view, never sleeps and starts no thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "serial/Port.h"
#include "update/RunRecord.h"
#include "update/Timers.h"
#include "update/View.h"

namespace verup {

class Engine : public RunRecord {
public:
    Engine(Port& port, Timers& timers, View& view);

    // --- main window -----------------------------------------------------------------------
    // Run-record defaults of the window's creation; the command-line argument (may be empty)
    // becomes Bpg_filename. Starts Timer2 at its design interval of 1000 ms. Returns the text
    // for the file box (the name part of the argument).
    std::string FormCreate(const std::string& commandLineFile);
    // A file picked in the file dialog; returns the text for the file box.
    std::string FilePicked(const std::string& fullPath);
    // "実行": fileBoxText is the file box's text, portName the port box's text, speedIndex the
    // speed box's index (0 = 38400, 1 = 115200). Returns true when a run has started.
    bool Bt_jikkouClick(const std::string& fileBoxText, const std::string& portName, int speedIndex);
    bool RunActive() const { return Comm_phase != 0 || Comm1_Open_flag; }

    // --- timers ------------------------------------------------------------------------------
    // Called by the owner of the Timers when a timer fires. A port failure inside a tick ends
    // the run once, with the stage's failure text and the system's reason.
    void OnTimer(TimerId id);

    // --- progress dialog ---------------------------------------------------------------------
    // "はい" to the cancel question.
    void CancelConfirmed();

    // --- serial link -------------------------------------------------------------------------
    void Comm1Open();
    void Comm1Close();
    void SendString(std::string_view str);
    void CommRbufClear();
    void Timer1Timer();
    void Comm1RxChar(int count);

    // --- phase driver and ends ---------------------------------------------------------------
    void Timer2Timer();
    void Tm_timeoutTimer();
    void Comm_Terminate();
    void Verup_complete();

    // --- phases ------------------------------------------------------------------------------
    void Comm1Rx_phase1();
    void Comm1Rx_phase2();
    void Comm1Rx_phase3();
    void Comm1Rx_phase4();
    void Comm1Rx_phase5();
    void Comm1Rx_phase6();
    void Comm1Rx_phase7();
    void Comm1Rx_phase8();
    void Comm1Rx_phase9();
    void Comm1Rx_phase10();
    void Comm1Rx_phase11();
    void Comm1Rx_phase12();
    void Comm1Rx_phase13();
    void Comm1Rx_phase14();
    void Comm1Rx_phase15();
    void Comm1TxEmpty();
    void ConfRestor();
    void ConfRestor_retry();

    // --- helpers shared by the phases --------------------------------------------------------
    // "AT&Vlup" CR when Ta_ver contains "0.0", else CR "AT&Vlup" CR.
    std::string LoaderEntryCommand() const;
    // Does the image (Bpg_id, Bpg_ver) fit the adapter (Ta_id, Ta_ver)?
    bool ImageFitsAdapter() const;

    // The main window's port and speed boxes, as they stood when "実行" was pressed (the window
    // is disabled during a run, so they cannot change); Comm1Open applies them at every open.
    std::string CBox_com_text;
    int CBox_bps_index = 1;
    // What Comm1Open applied last.
    std::string Comm1_Port;
    int Comm1_BaudRate = 115200;

    // Times the bare "OK" fallback of the identification was sent in this run.
    std::int32_t Ident_retrycnt = 0;

    // Counts the ends of runs; a handler that ran a modal window checks it to see whether the
    // run ended underneath it.
    std::uint64_t Run_generation = 0;

    Port& port() { return port_; }
    Timers& timers() { return timers_; }
    View& view() { return view_; }

private:
    void SetTimer(TimerId id, int ms) { timers_.SetInterval(id, ms); }
    // Stop, then arm: a fresh period in every case.
    void ArmTimer(TimerId id, int ms) { timers_.SetInterval(id, 0); timers_.SetInterval(id, ms); }
    bool ReadImageIntoRecord();
    void RestartWait(int limit, bool phase6);
    void EndRunWithMessage(const std::string& text);   // hide StatusDlg, Comm_Terminate, error box
    void EndProgramWithMessage(const std::string& text);
    void PortFailed(const PortError& e);
    void WritePort(const std::uint8_t* data, int count);
    void Trace(std::string_view bytes, bool newline);

    Port& port_;
    Timers& timers_;
    View& view_;
    bool handling_port_failure_ = false;
};

// The name part of a path: the text behind the last "\" or ":" (and "/" where that separates).
std::string NamePart(const std::string& path);
// Byte string from the adapter or the image header as display text (8-bit characters taken as
// Latin-1; in practice they are ASCII).
std::string BytesToDisplay(std::string_view bytes);

}  // namespace verup
