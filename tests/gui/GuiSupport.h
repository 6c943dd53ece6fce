#pragma once
// Helpers of the GUI suites: answering modal windows, an adapter that answers the utility's
// commands on a fake port, image files.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/FakePort.h"

#include <ostream>

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace verup::test {

// A message box as the user saw it.
struct SeenBox {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool parentedToMain = false;
};

// Watches for modal windows (message boxes, the version dialog) and answers each one once.
// The default answer presses OK on a message box and rejects anything else. A modal window
// still open after limitMs is rejected and counted in `stuck`, so no test can hang on one.
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(int limitMs = 5000);
    ~ModalAnswerer() override;

    // Decides the answer; returning false leaves the window to the default answer.
    std::function<bool(QWidget*)> onModal;
    std::vector<SeenBox> boxes;   // every QMessageBox seen, in order
    int modalCount = 0;
    int stuck = 0;
    QWidget* mainWindow = nullptr;  // for SeenBox::parentedToMain

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Poll();
    QTimer timer_;
    int limitMs_;
    QPointer<QWidget> current_;
    qint64 since_ = 0;
};

// Writes an image file: 4-byte version, separator, product ID (NUL-filled to offset 16), start
// address in 8 hex characters, then the payload. Returns its path.
std::string WriteImage(const std::string& dir, const std::string& name, const std::string& ver,
                       const std::string& id, const std::string& payload);

// An adapter in its command mode and loader, answering on a FakePort whose clock is `now`.
struct AdapterScript {
    std::string id = "RV230";
    std::string oldVer = "2.10";
    std::string newVer = "2.11";
    std::string listing = "ATE1Q0V1X4\r\nATS0=0\r\n";
    bool eraseAndTransfer = true;   // false: the loader goes silent after the erase starts
    int replyDelayMs = 30;

    // What it saw.
    int yesCount = 0;
    std::int64_t payloadBytes = 0;
    bool updated = false;
    std::vector<std::string> replayed;  // settings lines received after the update

    void Attach(FakePort& port, std::function<std::int64_t()> now, std::int64_t payloadSize);

private:
    void OnWrite(const std::string& bytes);
    FakePort* port_ = nullptr;
    std::function<std::int64_t()> now_;
    std::int64_t payloadSize_ = 0;
    bool inLoaderTransfer_ = false;
    bool startRecordSeen_ = false;
    bool replaying_ = false;
};

}  // namespace verup::test
