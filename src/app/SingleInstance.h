#pragma once
// One running copy per user and desktop. A lock file in the user's runtime directory decides
// who runs (created exclusively, so of two copies started together exactly one wins; a copy that
// died leaves a lock whose process is gone, which the next start takes over). A local socket
// next to it carries a second copy's request to bring the running copy's window forward.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace verup::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The guard's name, shared by every copy of the program.
    static constexpr const char* kName = "quillon_utility";

    enum class Outcome {
        First,      // no copy was running; this one holds the name until it ends
        Running,    // another copy holds the name
        Unguarded,  // the lock could not be made (no runtime directory, ...): run without guard
    };

    // runtimeDir: where the lock and the socket live; empty for the user's runtime directory.
    explicit SingleInstance(QString runtimeDir = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    Outcome Acquire();
    // First copy: accepts raise requests from later starts (emits raiseRequested).
    bool Listen();
    // Second copy: asks the running copy to bring its window forward. Bounded by timeoutMs;
    // returns whether the request was delivered.
    bool AskRunningCopyToRaise(int timeoutMs);

    QString LockPath() const { return lockPath_; }
    QString ServerName() const { return serverName_; }
    // "per desktop": the display this process talks to, made safe for a file name.
    static QString DesktopTag();

Q_SIGNALS:
    void raiseRequested();

private:
    QString lockPath_;
    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace verup::app
