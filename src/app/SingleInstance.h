#pragma once
// One running copy per user and desktop. A lock file decides who runs (created exclusively, so
// of two copies started together exactly one wins; a copy that died leaves a lock whose process
// is gone, which the next start takes over). A local socket next to it carries a second copy's
// request to bring the running copy's window forward. On Linux both live only in a folder of the
// user's own that no one else can write: the runtime folder, else ta-verup in the cache folder;
// without one the program runs unguarded rather than trust a folder another user could fill.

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
        Unguarded,  // no private folder, or the lock could not be made: run without guard
    };

    // runtimeDir: where the lock and the socket live; empty to choose the folder as above. On
    // Linux a folder that is not the user's own, or that others can write, is not used at all.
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
