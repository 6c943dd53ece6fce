#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace verup::app {

namespace {
const QByteArray kRaise = QByteArrayLiteral("raise\n");

#ifndef _WIN32
// A folder fit for the lock and the socket: a real folder (not a link) of this user that no one
// else can write, so that no other user can put a lock or a socket of the guard's name there.
bool IsPrivateFolder(const QString& dir) {
    struct stat st {};
    if (dir.isEmpty() || ::lstat(QFile::encodeName(dir).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The user's runtime folder ($XDG_RUNTIME_DIR, else Qt's /tmp/runtime-<user>) when it is private;
// else ta-verup in the user's cache folder ($XDG_CACHE_HOME or ~/.cache), made with mode 0700
// and checked after it was made, since someone else may have made it first. Empty if neither
// will do: the program then runs without the guard.
QString GuardFolder(const QString& given) {
    if (!given.isEmpty()) {
        QDir().mkpath(given);
        return IsPrivateFolder(given) ? given : QString();
    }
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (IsPrivateFolder(runtime)) return runtime;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return QString();
    QDir().mkpath(cache);
    const QString own = QDir(cache).filePath(QStringLiteral("ta-verup"));
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) return QString();
    return IsPrivateFolder(own) ? own : QString();
}
#endif
}  // namespace

QString SingleInstance::DesktopTag() {
    QString d = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (d.isEmpty()) d = qEnvironmentVariable("DISPLAY");
    QString tag;
    for (QChar c : d) tag += (c.isLetterOrNumber() || c == QLatin1Char('-')) ? c : QLatin1Char('_');
    return tag;
}

SingleInstance::SingleInstance(QString runtimeDir, QObject* parent) : QObject(parent) {
    const QString tag = DesktopTag();
    const QString base = QString::fromLatin1(kName) + (tag.isEmpty() ? QString() : QLatin1Char('-') + tag);
#ifdef _WIN32
    if (runtimeDir.isEmpty()) runtimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeDir.isEmpty()) runtimeDir = QDir::tempPath();
    QDir().mkpath(runtimeDir);
    lockPath_ = QDir(runtimeDir).filePath(base + QStringLiteral(".lock"));
    // Pipe names are machine-wide: the user's name keeps the guard per user.
    serverName_ = base + QLatin1Char('-') + qEnvironmentVariable("USERNAME");
#else
    const QString dir = GuardFolder(runtimeDir);
    if (dir.isEmpty()) return;  // no private folder: Acquire answers Unguarded
    lockPath_ = QDir(dir).filePath(base + QStringLiteral(".lock"));
    // A socket inside the user's own private folder: per user by its place.
    serverName_ = QDir(dir).filePath(base + QStringLiteral(".sock"));
#endif
}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) server_->close();
    if (lock_) lock_->unlock();
}

SingleInstance::Outcome SingleInstance::Acquire() {
    if (lockPath_.isEmpty()) return Outcome::Unguarded;
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // Never by age: a copy may run for hours. A lock whose process has gone (ended, killed) is
    // still recognised as stale by its process ID and taken over.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return Outcome::First;
    if (lock_->error() == QLockFile::LockFailedError) {
        // tryLock has already taken over a lock whose owner's process has gone. What is left is
        // one of a crashed copy whose process ID was reused since: removeStaleLockFile takes it
        // when no process holds the file's own lock. Only a file some seconds old, though: a
        // copy starting at this very moment has made its file but may not hold that lock yet,
        // and removing its file would let both copies run.
        const QFileInfo info(lockPath_);
        const bool settled = info.exists() && info.lastModified().msecsTo(QDateTime::currentDateTime()) > 2000;
        if (settled && lock_->removeStaleLockFile() && lock_->tryLock(0)) return Outcome::First;
        return Outcome::Running;
    }
    lock_.reset();
    return Outcome::Unguarded;
}

bool SingleInstance::Listen() {
    if (server_ == nullptr) server_ = new QLocalServer(this);
    // We hold the lock, so a socket file left by a copy that was killed is ours to replace.
    QLocalServer::removeServer(serverName_);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName_)) return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            auto handle = [this, s] {
                const QByteArray buf = s->property("buf").toByteArray() + s->readAll();
                s->setProperty("buf", buf);
                if (s->property("handled").toBool() || !buf.contains(kRaise)) return;
                s->setProperty("handled", true);
                Q_EMIT raiseRequested();
            };
            connect(s, &QLocalSocket::readyRead, this, handle);
            connect(s, &QLocalSocket::disconnected, this, [s, handle] {
                handle();
                s->deleteLater();
            });
            if (s->bytesAvailable() > 0) handle();
        }
    });
    return true;
}

bool SingleInstance::AskRunningCopyToRaise(int timeoutMs) {
    QLocalSocket s;
    s.connectToServer(serverName_);
    if (!s.waitForConnected(timeoutMs)) return false;
    s.write(kRaise);
    const bool ok = s.waitForBytesWritten(timeoutMs);
    s.disconnectFromServer();
    if (s.state() != QLocalSocket::UnconnectedState) s.waitForDisconnected(timeoutMs);
    return ok;
}

}  // namespace verup::app
