// The single-instance start with real copies of the program: a second start brings the first
// forward and ends quietly, two starts at once leave exactly one, a refused or killed copy
// leaves the name free, the guard is per desktop, and another local user cannot stop the
// program by putting a lock or a socket of the guard's name where it might look.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GuiSupport.h"
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifndef TA_VERUP_BINARY
#error "TA_VERUP_BINARY must name the program"
#endif

namespace verup::test {
namespace {

struct Instances : ::testing::Test {
    QTemporaryDir runtime;
    QString log;
    std::vector<std::unique_ptr<QProcess>> procs;
    std::map<const QProcess*, qint64> pids;
    // A test's own changes to the copies' environment, and what runs in each copy between fork
    // and exec (switching the user).
    std::function<void(QProcessEnvironment&)> editEnv;
    std::function<void()> inChild;
    QString binary = QStringLiteral(TA_VERUP_BINARY);

    Instances() {
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        log = runtime.path() + QStringLiteral("/events.log");
    }
    ~Instances() override {
        for (auto& p : procs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QProcess* Start(const QString& confirm, int quitAfterMs = 0, const QString& display = QStringLiteral(":77"),
                    const QStringList& args = {}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("VERUP_TEST_LOG"), log);
        if (!confirm.isEmpty()) env.insert(QStringLiteral("VERUP_TEST_AUTOCONFIRM"), confirm);
        if (quitAfterMs > 0) env.insert(QStringLiteral("VERUP_TEST_QUIT_AFTER_MS"), QString::number(quitAfterMs));
        if (editEnv) editEnv(env);
        p->setProcessEnvironment(env);
        if (inChild) p->setChildProcessModifier(inChild);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(binary, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        pids[p.get()] = p->processId();  // gone once the process has finished
        procs.push_back(std::move(p));
        return procs.back().get();
    }
    QStringList Events(qint64 pid) const {
        QFile f(log);
        QStringList out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        const QString prefix = QString::number(pid) + QLatin1Char(' ');
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QString l = QString::fromUtf8(line);
            if (l.startsWith(prefix)) out << l.mid(prefix.size());
        }
        return out;
    }
    int Count(const QString& event) const {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly)) return 0;
        int n = 0;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (QString::fromUtf8(line).section(QLatin1Char(' '), 1) == event) ++n;
        return n;
    }
    bool WaitFor(qint64 pid, const QString& event, int ms = 10000) const {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (Events(pid).contains(event)) return true;
            QTest::qWait(20);
        }
        return false;
    }
    static bool Finished(QProcess* p, int ms = 10000) {
        return p->waitForFinished(ms) && p->exitStatus() == QProcess::NormalExit;
    }
};

TEST_F(Instances, SecondStartRaisesTheFirstAndEndsQuietly) {
    QProcess* first = Start(QStringLiteral("ok"));
    ASSERT_TRUE(WaitFor(pids[first], QStringLiteral("window shown")));
    // The second copy would not be allowed to ask anything: no preset answer.
    QProcess* second = Start(QString(), 0, QStringLiteral(":77"), {QStringLiteral("/tmp/RV999.bin")});
    ASSERT_TRUE(Finished(second));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(Events(pids[second]), QStringList{QStringLiteral("second delivered")});
    EXPECT_TRUE(WaitFor(pids[first], QStringLiteral("raise-request")));
    EXPECT_EQ(first->state(), QProcess::Running);

    // Killed outright, the first copy leaves its lock behind; the next start takes it over.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(5000));
    EXPECT_TRUE(QFile::exists(runtime.path() + QStringLiteral("/quillon_utility-_77.lock")));
    QProcess* third = Start(QStringLiteral("ok"), 300);
    ASSERT_TRUE(Finished(third));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(Events(pids[third]),
              (QStringList{"first", "confirm ok", "window shown", "exit 0"}));
}

TEST_F(Instances, RefusedConfirmationEndsAndFreesTheName) {
    QProcess* p = Start(QStringLiteral("cancel"));
    ASSERT_TRUE(Finished(p));
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(Events(pids[p]), (QStringList{"first", "confirm cancel", "exit 0"}));
    QProcess* q = Start(QStringLiteral("ok"), 300);
    ASSERT_TRUE(Finished(q));
    EXPECT_EQ(q->exitCode(), 0);
    EXPECT_EQ(Events(pids[q]).value(0), QStringLiteral("first"));
}

TEST_F(Instances, TwoStartsAtOnceLeaveExactlyOne) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(log);
        QProcess* a = Start(QStringLiteral("ok"), 1500);
        QProcess* b = Start(QStringLiteral("ok"), 1500);
        ASSERT_TRUE(Finished(a));
        ASSERT_TRUE(Finished(b));
        EXPECT_EQ(a->exitCode(), 0);
        EXPECT_EQ(b->exitCode(), 0);
        EXPECT_EQ(Count(QStringLiteral("first")), 1);
        EXPECT_EQ(Count(QStringLiteral("window shown")), 1);
        EXPECT_EQ(Count(QStringLiteral("second delivered")) + Count(QStringLiteral("second undelivered")), 1);
    }
}

TEST_F(Instances, EachDesktopHasItsOwnCopy) {
    QProcess* a = Start(QStringLiteral("ok"), 1500, QStringLiteral(":77"));
    ASSERT_TRUE(WaitFor(pids[a], QStringLiteral("window shown")));
    QProcess* b = Start(QStringLiteral("ok"), 300, QStringLiteral(":78"));
    ASSERT_TRUE(Finished(b));
    EXPECT_EQ(Events(pids[b]).value(0), QStringLiteral("first"));
    ASSERT_TRUE(Finished(a));
}

// Another local user got to the shared temp folder first. The copies run as `nobody` with no
// XDG_RUNTIME_DIR; a squatter (a second unprivileged user) has made Qt's fallback runtime folder
// <tmp>/runtime-<user>, and put a lock naming a live process and a listening socket of the
// guard's names both there and in <tmp> itself. TMPDIR points the copies at a sticky,
// world-writable folder of the test's own that plays /tmp, so the real /tmp is left alone.
struct SquattedNames : Instances {
    static constexpr uid_t kSquatter = 4242;
    QTemporaryDir root;
    QString tmp;        // plays /tmp
    QString home;       // HOME of the copies
    QString cacheHome;  // XDG_CACHE_HOME of the copies; unset when empty
    QString contacted;  // made by the squatter when anything connects to its sockets
    uid_t userUid = 65534;
    gid_t userGid = 65534;
    QString userName = QStringLiteral("nobody");
    pid_t squatter = -1;

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program and the squatter as two other users";
        if (const passwd* pw = ::getpwnam("nobody")) {
            userUid = pw->pw_uid;
            userGid = pw->pw_gid;
        } else {
            userName = QString::number(userUid);  // Qt names the runtime folder by the uid then
        }
        ASSERT_TRUE(root.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        tmp = root.path() + QStringLiteral("/tmp");
        home = root.path() + QStringLiteral("/home");
        contacted = root.path() + QStringLiteral("/contacted");
        ASSERT_EQ(::mkdir(QFile::encodeName(tmp).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
        ASSERT_EQ(::mkdir(QFile::encodeName(home).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(home).constData(), userUid, userGid), 0);
        // A copy of the program that every user may run, wherever the build lies.
        binary = root.path() + QStringLiteral("/ta-verup");
        ASSERT_TRUE(QFile::copy(QStringLiteral(TA_VERUP_BINARY), binary));
        log = root.path() + QStringLiteral("/events.log");
        {
            QFile f(log);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        ASSERT_EQ(::chmod(QFile::encodeName(log).constData(), 0666), 0);

        editEnv = [this](QProcessEnvironment& env) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.remove(QStringLiteral("XDG_CACHE_HOME"));
            if (!cacheHome.isEmpty()) env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
            env.insert(QStringLiteral("TMPDIR"), tmp);
            env.insert(QStringLiteral("HOME"), home);
        };
        const uid_t uid = userUid;
        const gid_t gid = userGid;
        inChild = [uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
                ::_exit(126);
        };
    }
    void TearDown() override {
        if (squatter > 0) {
            ::kill(squatter, SIGKILL);
            ::waitpid(squatter, nullptr, 0);
        }
    }

    QString Runtime() const { return tmp + QStringLiteral("/runtime-") + userName; }
    static QString Lock(const QString& dir) { return dir + QStringLiteral("/quillon_utility-_77.lock"); }
    static QString Sock(const QString& dir) { return dir + QStringLiteral("/quillon_utility-_77.sock"); }

    // Starts the squatter: it makes the folders in `dirs` that do not exist yet, open to
    // everyone, puts a lock and a listening socket of the guard's names into each, and answers
    // any connection by making `contacted`. 'R' when it is in place, 'U' when it could not
    // become the other user, anything else when it failed.
    char Squat(const QStringList& dirs) {
        // Everything the child needs is made before the fork; the child only makes system calls.
        std::vector<std::string> folders, locks;
        std::vector<sockaddr_un> socks;
        for (const QString& d : dirs) {
            folders.push_back(QFile::encodeName(d).toStdString());
            locks.push_back(QFile::encodeName(Lock(d)).toStdString());
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(Sock(d));
            if (static_cast<std::size_t>(path.size()) >= sizeof a.sun_path) return 'E';
            std::memcpy(a.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
            socks.push_back(a);
        }
        std::vector<pollfd> fds(dirs.size());
        const std::string marker = QFile::encodeName(contacted).toStdString();
        // A lock as a running copy leaves it, naming a process that never ends.
        static const char kLock[] = "1\nta-verup\n\n";
        int ready[2];
        if (::pipe(ready) != 0) return 'E';
        squatter = ::fork();
        if (squatter < 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return 'E';
        }
        if (squatter == 0) {
            ::close(ready[0]);
            auto fail = [&](const char* why) {
                if (::write(ready[1], why, 1) != 1) ::_exit(2);
                ::_exit(1);
            };
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kSquatter, kSquatter, kSquatter) != 0 ||
                ::setresuid(kSquatter, kSquatter, kSquatter) != 0)
                fail("U");
            for (std::size_t i = 0; i < folders.size(); ++i) {
                if (::mkdir(folders[i].c_str(), 0777) == 0 && ::chmod(folders[i].c_str(), 0777) != 0) fail("E");
                const int lf = ::open(locks[i].c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (lf < 0 || ::write(lf, kLock, sizeof kLock - 1) != static_cast<ssize_t>(sizeof kLock - 1)) fail("E");
                ::close(lf);
                const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&socks[i]), sizeof socks[i]) != 0 ||
                    ::chmod(socks[i].sun_path, 0777) != 0 || ::listen(s, 8) != 0)
                    fail("E");
                fds[i] = pollfd{s, POLLIN, 0};
            }
            if (::write(ready[1], "R", 1) != 1) ::_exit(1);
            for (;;) {
                if (::poll(fds.data(), fds.size(), -1) <= 0) continue;
                for (const pollfd& p : fds) {
                    if (!(p.revents & POLLIN)) continue;
                    const int c = ::accept(p.fd, nullptr, nullptr);
                    if (c >= 0) ::close(c);
                    const int m = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0666);
                    if (m >= 0) ::close(m);
                }
            }
        }
        ::close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, 5000) != 1 || ::read(ready[0], &c, 1) != 1) c = 'E';
        ::close(ready[0]);
        return c;
    }

    static struct stat Stat(const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) st.st_mode = 0;
        return st;
    }

    // The squatter's lock and socket are still there and still its own: the copies neither used
    // nor replaced them, and nothing connected to its sockets.
    void ExpectSquatUntouched(const QStringList& dirs) const {
        for (const QString& d : dirs) {
            SCOPED_TRACE(d.toStdString());
            const struct stat lock = Stat(Lock(d));
            EXPECT_TRUE(S_ISREG(lock.st_mode));
            EXPECT_EQ(lock.st_uid, kSquatter);
            const struct stat sock = Stat(Sock(d));
            EXPECT_TRUE(S_ISSOCK(sock.st_mode));
            EXPECT_EQ(sock.st_uid, kSquatter);
        }
        EXPECT_FALSE(QFile::exists(contacted));
    }
};

#define SQUAT_OR_SKIP(dirs)                                                                          \
    do {                                                                                             \
        const char got = Squat(dirs);                                                                \
        if (got == 'U') GTEST_SKIP() << "cannot switch to another user here (no CAP_SETUID)";       \
        ASSERT_EQ(got, 'R') << "the squatter could not set up its lock and socket";                  \
    } while (0)

TEST_F(SquattedNames, CopiesOfTheUserStillFindEachOtherInTheirCacheFolder) {
    const QStringList squatted{tmp, Runtime()};
    SQUAT_OR_SKIP(squatted);

    QProcess* first = Start(QStringLiteral("ok"));
    ASSERT_TRUE(WaitFor(pids[first], QStringLiteral("window shown")));
    EXPECT_EQ(Events(pids[first]).value(0), QStringLiteral("first"));
    // The guard went to ~/.cache/ta-verup: made for the user, closed to everyone else.
    const QString own = home + QStringLiteral("/.cache/ta-verup");
    const struct stat st = Stat(own);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, userUid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(Stat(Lock(own)).st_uid, userUid);
    EXPECT_TRUE(S_ISSOCK(Stat(Sock(own)).st_mode));

    // A second start of the same user still brings the first forward and ends quietly.
    QProcess* second = Start(QString(), 0, QStringLiteral(":77"), {QStringLiteral("/tmp/RV999.bin")});
    ASSERT_TRUE(Finished(second));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(Events(pids[second]), QStringList{QStringLiteral("second delivered")});
    EXPECT_TRUE(WaitFor(pids[first], QStringLiteral("raise-request")));
    EXPECT_EQ(first->state(), QProcess::Running);
    ExpectSquatUntouched(squatted);
}

// Where no folder of the user's own can be had, the program runs without the guard: it shows
// its window as if it were alone, and leaves nothing in other users' folders.
TEST_F(SquattedNames, NoFolderOfTheUsersOwnMeansNoGuard) {
    const QString sharedCache = tmp + QStringLiteral("/cache");
    const QStringList squatted{tmp, Runtime(), sharedCache, sharedCache + QStringLiteral("/ta-verup")};
    SQUAT_OR_SKIP(squatted);
    const QString userHome = home;
    const QString ownCache = home + QStringLiteral("/.cache");

    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        // The cache folder is a shared one, and the squatter made ta-verup there first.
        {"cache folder taken", [&] { cacheHome = sharedCache; }},
        // No cache folder can be made: the home does not exist.
        {"no home", [&] {
             cacheHome.clear();
             home = root.path() + QStringLiteral("/nonexistent");
         }},
        // The user's own ta-verup folder, but writable by everyone.
        {"own folder open to all", [&] {
             cacheHome.clear();
             home = userHome;
             ASSERT_TRUE(QDir().mkpath(ownCache + QStringLiteral("/ta-verup")));
             for (const QString& d : {ownCache, ownCache + QStringLiteral("/ta-verup")})
                 ASSERT_EQ(::chown(QFile::encodeName(d).constData(), userUid, userGid), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(ownCache + QStringLiteral("/ta-verup")).constData(), 0777), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        QProcess* p = Start(QStringLiteral("ok"), 300);
        ASSERT_TRUE(Finished(p));
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_EQ(Events(pids[p]), (QStringList{"unguarded", "confirm ok", "window shown", "exit 0"}));
        ExpectSquatUntouched(squatted);
        EXPECT_EQ(QDir(sharedCache + QStringLiteral("/ta-verup")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"quillon_utility-_77.lock", "quillon_utility-_77.sock"}));
        EXPECT_TRUE(QDir(ownCache + QStringLiteral("/ta-verup")).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}

}  // namespace
}  // namespace verup::test
