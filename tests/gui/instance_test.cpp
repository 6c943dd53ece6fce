// The single-instance start with real copies of the program: a second start brings the first
// forward and ends quietly, two starts at once leave exactly one, a refused or killed copy
// leaves the name free, and the guard is per desktop.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "GuiSupport.h"
#include <map>
#include <memory>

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
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(TA_VERUP_BINARY), args);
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

}  // namespace
}  // namespace verup::test
