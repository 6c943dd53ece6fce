// The Linux program's windows on a real X server without a window manager (the run script's
// Xvfb), where only the program decides which window is on top and which has the keyboard.
//
// A second start while the program is busy: the running copy brings forward what it shows on
// top - the main window when idle, the progress dialog during the transfer, the version
// question, the question about an unfinished earlier update - above another program's window
// that had the front, and the top one takes the keyboard. The order is read back from the X
// server (xwininfo lists the root's children from the top down), and each dialog is a transient
// of the main window (xprop). The running copy is the windows of this process on the virtual
// clock with the in-process simulator; the second copy is the program itself.
//
// The keyboard alone through a refused run and into the next.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GuiSupport.h"
#include "SimPort.h"
#include "app/MainForm.h"
#include "app/QtView.h"
#include "app/SingleInstance.h"
#include "dialogs/Gauge.h"
#include "dialogs/StatusDlg.h"
#include "dialogs/VerCheckDlg.h"
#include "support/VirtualClock.h"
#include "update/Journal.h"

#ifndef TA_VERUP_BINARY
#error "TA_VERUP_BINARY must name the program"
#endif

namespace verup::test {
namespace {

using app::TMain_Form;

// The root window's children from the bottom up, with their names.
struct Stacked {
    WId id;
    QString name;
};
std::vector<Stacked> StackingOrder() {
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!p.waitForFinished(5000)) return {};
    std::vector<Stacked> top;
    static const QRegularExpression line(QStringLiteral("^\\s+(0x[0-9a-f]+) (\"([^\"]*)\"|\\(has no name\\))"));
    for (const QString& l : QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch()) top.push_back({static_cast<WId>(m.captured(1).toULongLong(nullptr, 16)), m.captured(3)});
    }
    return {top.rbegin(), top.rend()};
}

// The window that `id` is a transient of (WM_TRANSIENT_FOR, which a window manager keeps it
// above), 0 when none.
WId TransientFor(WId id) {
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id), QStringLiteral("WM_TRANSIENT_FOR")});
    if (!p.waitForFinished(5000)) return 0;
    static const QRegularExpression value(QStringLiteral("window id # (0x[0-9a-f]+)"));
    const QRegularExpressionMatch m = value.match(QString::fromLocal8Bit(p.readAllStandardOutput()));
    return m.hasMatch() ? static_cast<WId>(m.captured(1).toULongLong(nullptr, 16)) : 0;
}

constexpr const char* kOtherProgram = "verup-other-program";

struct SecondStartOnX11;
struct SecondStartCase {
    const char* id;
    // Brings the running copy into its state; returns the window expected on top.
    std::function<QWidget*(SecondStartOnX11&)> arrange;
    const char* shot;  // pictures before and after the second start (VERUP_SHOTS_DIR), or nullptr
    // What follows the second start, checked afterwards; may be empty.
    std::function<void(SecondStartOnX11&)> then;
};
void PrintTo(const SecondStartCase& c, std::ostream* os) { *os << c.id; }

struct SecondStartOnX11 : ::testing::TestWithParam<SecondStartCase> {
    QTemporaryDir tmp;
    VirtualClock clock;
    tasim::SimPort port{[this] { return clock.Now(); }};
    TMain_Form form{port, [] { return std::vector<std::string>{"/dev/ttyUSB0"}; }, &clock};
    app::SingleInstance guard;  // in XDG_RUNTIME_DIR, which gui_main made the suite's own
    int raises = 0;
    QProcess other;  // another program's window, which has the front when the second copy starts

    SecondStartOnX11() {
        clock.SetHandler([this](TimerId id) {
            if (QApplication::activeModalWidget() != nullptr) QCoreApplication::processEvents();
            form.run().OnTimer(id);
        });
        form.exitAction = [] {};
        form.run().SetDataFolder(tmp.path().toStdString());
        form.onRaiseRequested = [this] { ++raises; };
        form.FormCreate(QString());
    }
    ~SecondStartOnX11() override {
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(5000);
        }
    }
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server (run_on_xvfb.sh)";
        ASSERT_EQ(guard.Acquire(), app::SingleInstance::Outcome::First);
        ASSERT_TRUE(guard.Listen());
        QObject::connect(&guard, &app::SingleInstance::raiseRequested, &form, &TMain_Form::RaiseRequested);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    std::string Dir() const { return tmp.path().toStdString(); }
    void Start(const std::string& image) {
        form.findChild<QLineEdit*>(QStringLiteral("Ed_filename"))->setText(QString::fromStdString(image));
        form.findChild<QPushButton*>(QStringLiteral("Bt_jikkou"))->click();
    }
    // A window of another program mapped over the program's windows: with no window manager,
    // the newest window is on top.
    bool OtherProgramOnTop() {
        const QRect r = form.frameGeometry().adjusted(-60, -60, 60, 60);
        other.start(QStringLiteral("xmessage"),
                    {QStringLiteral("-name"), QLatin1String(kOtherProgram), QStringLiteral("-geometry"),
                     QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()),
                     QStringLiteral("another program")});
        if (!other.waitForStarted(5000)) return false;
        return QTest::qWaitFor([] {
            const auto order = StackingOrder();
            return !order.empty() && order.back().name == QLatin1String(kOtherProgram);
        }, 5000);
    }
    // The program's windows that are on the screen and the other program's, from the bottom up,
    // as the X server stacks them.
    QStringList Order() {
        std::vector<std::pair<QString, QWidget*>> ours{{QStringLiteral("main window"), &form},
                                                       {QStringLiteral("progress dialog"), &form.statusDlg()},
                                                       {QStringLiteral("version question"), &form.verCheckDlg()}};
        if (QWidget* q = form.view().PreviousRunBox()) ours.push_back({QStringLiteral("unfinished-run question"), q});
        QStringList names;
        for (const Stacked& s : StackingOrder()) {
            if (s.name == QLatin1String(kOtherProgram)) names << QStringLiteral("other program");
            for (const auto& [name, w] : ours) {
                if (w->isVisible() && w->winId() == s.id) names << name;
            }
        }
        return names;
    }
    // The other program at the bottom, then the main window, then `top` when that is a dialog.
    QStringList Expected(QWidget* top) {
        QStringList want{QStringLiteral("other program"), QStringLiteral("main window")};
        if (top == &form.statusDlg()) want << QStringLiteral("progress dialog");
        if (top == &form.verCheckDlg()) want << QStringLiteral("version question");
        if (top != nullptr && top == form.view().PreviousRunBox()) want << QStringLiteral("unfinished-run question");
        return want;
    }
    void Picture(const char* name) {
        if (name == nullptr || !qEnvironmentVariableIsSet("VERUP_SHOTS_DIR")) return;
        QTest::qWait(300);  // the last repaints reach the screen
        const QString dir = qEnvironmentVariable("VERUP_SHOTS_DIR");
        QDir().mkpath(dir);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + QLatin1String(name) +
                                                                         QStringLiteral(".png")));
    }
};

TEST_P(SecondStartOnX11, BringsForwardWhatIsOnTop) {
    const SecondStartCase& c = GetParam();
    QWidget* top = c.arrange(*this);
    ASSERT_NE(top, nullptr);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(top->isVisible());
    ASSERT_TRUE(OtherProgramOnTop()) << "xmessage did not come up";
    if (c.shot != nullptr) Picture((std::string(c.shot) + "_before").c_str());

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));  // it shows nothing
    env.insert(QStringLiteral("VERUP_TEST_LOG"), tmp.path() + QStringLiteral("/events.log"));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral(TA_VERUP_BINARY), {QStringLiteral("/tmp/RV999.bin")});
    // This process's event loop runs meanwhile: it takes the second copy's request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return raises == 1; }, 5000)) << "the request did not arrive";
    QTest::qWait(300);  // the raises reach the X server

    // What the user sees: the program's windows in front of the other program, the one that was
    // on top still on top, and it has the keyboard.
    EXPECT_EQ(Order(), Expected(top));
    // Where a window manager stacks the windows, it keeps the dialog above the main window too.
    if (top != &form) {
        EXPECT_EQ(TransientFor(top->winId()), form.winId());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == top; }, 3000))
        << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
    EXPECT_EQ(QGuiApplication::focusWindow(), top->windowHandle());
    // The second copy's command line is not handed over.
    EXPECT_FALSE(form.findChild<QLineEdit*>(QStringLiteral("Ed_filename"))->text().contains(QLatin1String("RV999")));
    Picture(c.shot);
    if (c.then) c.then(*this);
}

// The run up to the transfer, the gauge moving.
QWidget* DuringTheTransfer(SecondStartOnX11& t) {
    const std::string image = WriteImage(t.Dir(), "RV230_211.bin", "2.11", "RV230", std::string(20000, 'q'));
    t.Start(image);
    auto* gauge = t.form.statusDlg().findChild<ui::Gauge*>(QStringLiteral("Gauge1"));
    bool asked = false;
    const bool there = t.clock.AdvanceUntil(
        [&] {
            if (!asked && t.form.verCheckDlg().isVisible()) {
                asked = true;
                t.form.verCheckDlg().findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
            }
            return t.form.run().Snapshot().stage == Stage::Transferring && gauge->progress() >= 10;
        },
        120000);
    EXPECT_TRUE(there) << "the transfer was not reached";
    EXPECT_FALSE(t.form.isEnabled());
    return there ? &t.form.statusDlg() : nullptr;
}

// The transfer goes on to its end and the restart wait, the progress dialog in front all along.
void TransferGoesOnInFront(SecondStartOnX11& t) {
    auto* gauge = t.form.statusDlg().findChild<ui::Gauge*>(QStringLiteral("Gauge1"));
    const int before = gauge->progress();
    EXPECT_TRUE(t.clock.AdvanceUntil([&] { return gauge->progress() >= before + 20; }, 120000));
    EXPECT_EQ(t.Order(), t.Expected(&t.form.statusDlg()));
    EXPECT_TRUE(t.clock.AdvanceUntil([&] { return t.form.run().Snapshot().stage == Stage::RestartingAfterLoad; }, 600000));
    EXPECT_TRUE(t.form.statusDlg().isVisible());
    EXPECT_EQ(t.Order(), t.Expected(&t.form.statusDlg()));
}

// The version question, asked and not yet answered.
QWidget* AtTheVersionQuestion(SecondStartOnX11& t) {
    t.Start(WriteImage(t.Dir(), "RV230_211.bin", "2.11", "RV230", std::string(100, 'q')));
    const bool there = t.clock.AdvanceUntil([&] { return t.form.verCheckDlg().isVisible(); }, 20000);
    EXPECT_TRUE(there) << "no version question";
    return there ? &t.form.verCheckDlg() : nullptr;
}

// The question about an update of this adapter that did not finish, as its journal records it.
QWidget* AtTheUnfinishedRunQuestion(SecondStartOnX11& t) {
    const std::string image = WriteImage(t.Dir(), "RV230_211.bin", "2.11", "RV230", std::string(100, 'q'));
    t.port.sim.PowerOn({tasim::Memory::Firmware::Partial, "0.00", {"ATE1M1Q0V1X4", "ATS0=0"}});
    UnfinishedRun earlier;
    earlier.product = "RV230";
    earlier.versionBefore = "2.10";
    earlier.imagePath = image;
    earlier.imageVersion = "2.11";
    earlier.started = "2026-12-15 14:25:30";
    earlier.stage = journal::kStageTransfer;
    // Of the port the window shows, its backup in the data folder's settings folder.
    earlier.port = t.form.findChild<QComboBox*>(QStringLiteral("CBox_com"))->currentText().toStdString();
    std::filesystem::create_directories(std::filesystem::path(t.Dir()) / "settings");
    earlier.backup = std::filesystem::path(t.Dir()) / "settings" / "RV230_2.10_20261215-142530.txt";
    std::ofstream(earlier.backup, std::ios::binary) << "ATE1M1Q1V0X4\r\nATS0=2\r\n";
    EXPECT_TRUE(journal::Create(t.Dir(), earlier).ok);
    t.Start(image);
    const bool there = t.clock.AdvanceUntil(
        [&] { return t.form.view().PreviousRunBox() != nullptr && t.form.view().PreviousRunBox()->isVisible(); }, 20000);
    EXPECT_TRUE(there) << "no question about the earlier run";
    if (!there) return nullptr;
    EXPECT_EQ(t.form.view().PreviousRunBox()->objectName(), QStringLiteral("PreviousRunQuestion"));
    return t.form.view().PreviousRunBox();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondStartOnX11,
    ::testing::Values(SecondStartCase{"Idle", [](SecondStartOnX11& t) -> QWidget* { return &t.form; }, "second_start_idle", nullptr},
                      SecondStartCase{"Transfer", DuringTheTransfer, "second_start_transfer", TransferGoesOnInFront},
                      SecondStartCase{"VersionQuestion", AtTheVersionQuestion, "second_start_version", nullptr},
                      SecondStartCase{"UnfinishedRunQuestion", AtTheUnfinishedRunQuestion, "second_start_unfinished", nullptr}),
    [](const ::testing::TestParamInfo<SecondStartCase>& i) { return std::string(i.param.id); });

// Keyboard only, as a user without a mouse: Return on the focused "実行" starts the run, Return
// answers the version question "いいえ" (its focus starts there), and the main window has the
// keyboard back with the focus on "実行", where Return starts the next run.
TEST(KeyboardOnX11, ReturnStartsTheRunAgainAfterTheVersionQuestion) {
    QTemporaryDir tmp;
    VirtualClock clock;
    tasim::SimPort port{[&] { return clock.Now(); }};
    TMain_Form form{port, [] { return std::vector<std::string>{"/dev/ttyUSB0"}; }, &clock};
    clock.SetHandler([&](TimerId id) {
        if (QApplication::activeModalWidget() != nullptr) QCoreApplication::processEvents();
        form.run().OnTimer(id);
    });
    form.exitAction = [] {};
    form.run().SetDataFolder(tmp.path().toStdString());
    form.FormCreate(QString());
    form.findChild<QLineEdit*>(QStringLiteral("Ed_filename"))
        ->setText(QString::fromStdString(WriteImage(tmp.path().toStdString(), "RV230_211.bin", "2.11", "RV230",
                                                    std::string(100, 'q'))));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();  // with no window manager, a window shown is not activated by itself
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* run = form.findChild<QPushButton*>(QStringLiteral("Bt_jikkou"));
    run->setFocus(Qt::TabFocusReason);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }, 3000))
            << "the main window does not have the keyboard";
        ASSERT_EQ(QApplication::focusWidget(), run) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
        EXPECT_FALSE(form.isEnabled());
        ASSERT_TRUE(clock.AdvanceUntil([&] { return form.verCheckDlg().isVisible(); }, 20000)) << "no version question";
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form.verCheckDlg(); }, 3000));
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
        EXPECT_FALSE(form.verCheckDlg().isVisible());
        EXPECT_TRUE(form.isEnabled());
        EXPECT_EQ(form.run().Snapshot().stage, Stage::Idle);
    }
    // Both runs asked the adapter for its version and went no further.
    const std::string sent = port.AllWritten();
    EXPECT_EQ(port.opened.size(), 2u);
    EXPECT_EQ(sent.find("AT&Vset"), std::string::npos);
}

}  // namespace
}  // namespace verup::test
