#pragma once
// Helpers of the GUI suites: answering modal windows, image files.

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



}  // namespace verup::test
