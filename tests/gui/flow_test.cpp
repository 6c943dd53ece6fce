// The main window and the dialogs at work: the start confirmation, "実行" and its failure
// boxes, the file box rules, the cancel question, the version dialog's keys, the window's close,
// the exit request, the timers, the trace, and a whole update driven through the windows.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QScreen>
#include <cstring>
#include <fstream>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "GuiSupport.h"
#include "image/Sha256.h"
#include "support/ImageFile.h"
#include "app/MainForm.h"
#include "app/QtTimers.h"
#include "app/QtView.h"
#include "app/StartConfirm.h"
#include "dialogs/Gauge.h"
#include "dialogs/StatusDlg.h"
#include "dialogs/VerCheckDlg.h"
#include "SimPort.h"
#include "support/VirtualClock.h"
#include "update/Journal.h"
#include "platform/SystemError.h"
#include "serial/PortHints.h"
#include "serial/SystemPort.h"
#include "update/Texts.h"

namespace verup::test {
namespace {

using app::TMain_Form;

QString Q(const char* s) { return QString::fromUtf8(s); }
QString Shown(const char* s) { return app::ToDisplay(s); }
QString Shown(const std::string& s) { return app::ToDisplay(s); }

template <class PortT>
struct WindowsOn : ::testing::Test {
    QTemporaryDir tmp;
    VirtualClock clock;
    PortT port{[this] { return clock.Now(); }};
    TMain_Form form{port, [] { return std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}; }, &clock};
    ModalAnswerer answer;
    int exitRequests = 0;

    WindowsOn() {
        clock.SetHandler([this](TimerId id) {
            // The program's event loop runs between the timers' ticks: a question the run asked
            // gets its answer there, as it does on screen.
            if (QApplication::activeModalWidget() != nullptr) QCoreApplication::processEvents();
            form.run().OnTimer(id);
        });
        form.exitAction = [this] { ++exitRequests; };
        form.run().SetDataFolder(tmp.path().toStdString());
        form.FormCreate(QString());
        answer.mainWindow = &form;
        form.show();
    }
    template <class T = QWidget>
    T* Child(const char* name) {
        T* w = form.findChild<T*>(QString::fromLatin1(name));
        if (w == nullptr) w = form.statusDlg().findChild<T*>(QString::fromLatin1(name));
        return w;
    }
    std::string Dir() const { return tmp.path().toStdString(); }
    void Press(const char* button) { Child<QPushButton>(button)->click(); }
    void SetFileBox(const QString& t) { Child<QLineEdit>("Ed_filename")->setText(t); }
};

// The windows on a scripted fake port, and on the in-process adapter simulator.
struct Windows : WindowsOn<FakePort> {};
struct SimWindows : WindowsOn<tasim::SimPort> {};

// --- start confirmation -----------------------------------------------------------------------

TEST(StartConfirmation, BoxAndAnswers) {
    auto box = app::MakeStartConfirmation();
    EXPECT_EQ(box->text(), Shown(text::kStartConfirm));
    EXPECT_TRUE(box->text().contains(QLatin1String("\n\n")));
    EXPECT_FALSE(box->text().contains(QLatin1Char('\r')));
    EXPECT_EQ(box->windowTitle(), Q("ご確認下さい"));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);

    struct Case { const char* how; bool expected; };
    for (const Case c : {Case{"ok", true}, Case{"cancel", false}, Case{"escape", false}, Case{"close", false}}) {
        SCOPED_TRACE(c.how);
        ModalAnswerer a;
        const std::string how = c.how;
        a.onModal = [how](QWidget* w) {
            auto* b = qobject_cast<QMessageBox*>(w);
            if (b == nullptr) return false;
            if (how == "ok") b->button(QMessageBox::Ok)->click();
            else if (how == "cancel") b->button(QMessageBox::Cancel)->click();
            else if (how == "escape") QTest::keyClick(b, Qt::Key_Escape);
            else b->close();
            return true;
        };
        EXPECT_EQ(app::ConfirmStart(), c.expected);
        ASSERT_EQ(a.boxes.size(), 1u);
        EXPECT_EQ(a.boxes[0].caption, Q("ご確認下さい"));
        EXPECT_EQ(a.boxes[0].buttons, (QStringList{"OK", "キャンセル"}));
        EXPECT_EQ(a.stuck, 0);
    }
}

// --- defaults and the file box ------------------------------------------------------------------

TEST_F(Windows, DefaultsAndFirstShow) {
    EXPECT_EQ(Child<QComboBox>("CBox_com")->currentText(), Q("/dev/ttyUSB0"));
    EXPECT_EQ(Child<QComboBox>("CBox_bps")->currentText(), Q("115200"));
    EXPECT_EQ(Child<QLineEdit>("Ed_filename")->text(), QString());
    EXPECT_EQ(form.focusWidget(), Child("Bt_ref"));
    EXPECT_EQ(clock.Interval(TimerId::Timer2), 1000);  // ticks harmlessly from the start
    EXPECT_EQ(clock.Interval(TimerId::Timer1), 0);
    EXPECT_EQ(clock.Interval(TimerId::Tm_timeout), 0);
    // Centred on the screen, frame included.
    const QRect screen = form.screen()->geometry();
    EXPECT_EQ(form.frameGeometry().left(), (screen.width() - form.frameGeometry().width()) / 2);
    EXPECT_EQ(form.frameGeometry().top(), (screen.height() - form.frameGeometry().height()) / 2);
}

TEST_F(Windows, CommandLineFileShowsItsNamePart) {
    const std::string img = WriteImage(Dir(), "RV230_211.bin", "2.11", "RV230", std::string(100, 'x'));
    form.FormCreate(QString::fromStdString(img));
    EXPECT_EQ(Child<QLineEdit>("Ed_filename")->text(), Q("RV230_211.bin"));
    EXPECT_EQ(form.ImagePath(), img);
    // "実行" works on the full path: the header is read and the port asked for.
    port.refuseOpen = true;
    Press("Bt_jikkou");
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes[0].text, Q("指定されたポートは使用できません。\ncannot open /dev/ttyUSB0"));
    EXPECT_EQ(form.verCheckDlg().NewVersion(), Q("     "));  // nothing asked: the run never began
}

// An image that no digest list names: at 実行, before the port opens, a box shows its size and
// SHA-256 and asks, いいえ the default; いいえ opens nothing, はい starts the run with those bytes.
// An image whose SHA256SUMS names other bytes (a download cut short) is refused in a box captioned
// 選択確認 naming the list and both digests, the port never opened.
TEST_F(Windows, AnImageThatCannotBeCheckedIsAskedAboutAndAMismatchRefused) {
    const std::string payload(2976, 'p');
    const std::string image = WriteImageAt(std::filesystem::path(Dir()) / "RV230_211.bin", "2.11 RV230", "0000A000",
                                           payload, false);
    std::string bytes = "2.11 RV230";
    bytes.resize(16, '\0');
    bytes += "0000A000" + payload;
    const QString sha = QString::fromStdString(Sha256Hex(bytes));
    form.SetPortText(Q("/dev/ttyUSB0"));
    SetFileBox(QString::fromStdString(image));
    // A list that names other bytes (a download cut short): no question, refused before the port
    // opens.
    QPixmap shot;
    answer.onModal = [&](QWidget* w) {
        if (auto* b = qobject_cast<QMessageBox*>(w)) shot = b->grab();
        return false;
    };
    const auto sums = std::filesystem::path(Dir()) / "SHA256SUMS";
    std::ofstream(sums) << std::string(64, '0') << "  RV230_211.bin\n";
    Press("Bt_jikkou");
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes[0].caption, Q("選択確認"));
    EXPECT_TRUE(answer.boxes[0].text.startsWith(Shown(text::kImageDigestMismatch))) << answer.boxes[0].text.toStdString();
    EXPECT_TRUE(answer.boxes[0].text.contains(Q("000000000000")));
    EXPECT_TRUE(answer.boxes[0].text.contains(sha.left(12)));
    EXPECT_TRUE(port.opened.empty());
    if (qEnvironmentVariableIsSet("VERUP_SHOTS_DIR")) {
        EXPECT_TRUE(shot.save(qEnvironmentVariable("VERUP_SHOTS_DIR") + QStringLiteral("/image-mismatch.png")));
    }
    std::filesystem::remove(sums);
    answer.boxes.clear();

    // No list at all: asked.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "はい" : "いいえ");
        bool asked = false;
        answer.onModal = [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || box->objectName() != Q("UnverifiedImageBox")) return false;
            asked = true;
            EXPECT_EQ(box->windowTitle(), Q("ご確認下さい"));
            EXPECT_TRUE(box->text().contains(sha)) << box->text().toStdString();
            EXPECT_TRUE(box->text().contains(Q("3000 バイト"))) << box->text().toStdString();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            shot = box->grab();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            return true;
        };
        Press("Bt_jikkou");
        EXPECT_TRUE(asked);
        EXPECT_EQ(port.opened.empty(), !yes);
        EXPECT_EQ(form.run().Active(), yes);
        if (yes) {
            EXPECT_EQ(form.run().ImageSha256(), sha.toStdString());
        }
    }
    ASSERT_FALSE(shot.isNull());
    if (qEnvironmentVariableIsSet("VERUP_SHOTS_DIR")) {
        EXPECT_TRUE(shot.save(qEnvironmentVariable("VERUP_SHOTS_DIR") + QStringLiteral("/image-unverified.png")));
    }
}

// A port that another program holds (a pseudo-terminal that a process named minicom has open):
// after the port message's failure the port's checks run, and the message's hint line names the
// holder instead of the general hint; the fixed text and the system's words stay. The box's
// picture goes to VERUP_SHOTS_DIR for the guide (scripts/screenshots.sh).
TEST_F(Windows, PortHeldByAnotherProgramIsNamedInTheMessage) {
    const std::string image = WriteImage(Dir(), "RV230_211.bin", "2.11", "RV230", std::string(100, 'p'));
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(master);
        ::prctl(PR_SET_NAME, "minicom");
        if (::open(slave.c_str(), O_RDWR | O_NOCTTY) < 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // The lock refuses as the real one does with a program's UUCP lock.
    port.refuseLock = true;
    port.lockHint = hint::kPortBusy;
    form.SetPortText(QString::fromStdString(slave));
    QPixmap shot;
    answer.onModal = [&](QWidget* w) {
        if (auto* b = qobject_cast<QMessageBox*>(w)) shot = b->grab();
        return false;
    };
    SetFileBox(QString::fromStdString(image));
    Press("Bt_jikkou");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(master);
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes[0].text, Q("指定されたポートは使用できません。\nopen ") + QString::fromStdString(slave) +
                                        Q(": Device or resource busy\n使用中: minicom (PID ") + QString::number(holder) +
                                        Q(")。そのプログラムを終了してから、もう一度実行してください"));
    EXPECT_FALSE(answer.boxes[0].text.contains(Q(hint::kPortBusy)));
    EXPECT_TRUE(port.written.empty());  // nothing went to the line
    ASSERT_FALSE(shot.isNull());
    if (qEnvironmentVariableIsSet("VERUP_SHOTS_DIR")) {
        EXPECT_TRUE(shot.save(qEnvironmentVariable("VERUP_SHOTS_DIR") + QStringLiteral("/port-held.png")));
    }
    // Another message passes as it is.
    answer.boxes.clear();
    port.refuseLock = false;
    SetFileBox(Q("missing.bin"));
    Press("Bt_jikkou");
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes[0].text, Q("指定されたファイルが見つかりません。"));
}

TEST_F(Windows, FilterOfTheFileDialog) {
    EXPECT_EQ(TMain_Form::FileFilter(), Q("ﾌｧｰﾑｳｪｱﾌｧｲﾙ(RV*.*) (RV*.??" "?)"));
    // Qt reads the patterns from the last parentheses: RV*.??? only.
    QFileDialog d;
    d.setNameFilter(TMain_Form::FileFilter());
    EXPECT_EQ(d.nameFilters(), QStringList{TMain_Form::FileFilter()});
}

TEST_F(Windows, TypedNamesAgainstThePickedFile) {
    const std::string picked = WriteImage(Dir(), "RV230_211.bin", "2.11", "RV230", std::string(100, 'x'));
    port.refuseOpen = true;  // every press that gets as far as the port stops there
    QString pick;
    form.pickFile = [&] { return pick; };

    pick = QString::fromStdString(picked);
    Press("Bt_ref");
    EXPECT_EQ(Child<QLineEdit>("Ed_filename")->text(), Q("RV230_211.bin"));
    EXPECT_EQ(form.ImagePath(), picked);

    pick.clear();  // a cancelled dialog changes nothing
    Press("Bt_ref");
    EXPECT_EQ(form.ImagePath(), picked);

    // Typing another name and the picked name back before any press keeps the full path.
    SetFileBox(Q("other.bin"));
    SetFileBox(Q("RV230_211.bin"));
    Press("Bt_jikkou");
    EXPECT_EQ(form.ImagePath(), picked);
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes.back().text, Q("指定されたポートは使用できません。\ncannot open /dev/ttyUSB0"));

    // A typed name is used exactly as typed...
    SetFileBox(Q("other.bin"));
    Press("Bt_jikkou");
    EXPECT_EQ(form.ImagePath(), "other.bin");
    EXPECT_EQ(answer.boxes.back().text, Q("指定されたファイルが見つかりません。"));
    // ...and so is the picked name typed back after that press: relative, not the full path.
    SetFileBox(Q("RV230_211.bin"));
    Press("Bt_jikkou");
    EXPECT_EQ(form.ImagePath(), "RV230_211.bin");
    EXPECT_EQ(answer.boxes.back().text, Q("指定されたファイルが見つかりません。"));
    EXPECT_EQ(answer.boxes.size(), 3u);
    EXPECT_TRUE(port.opened.empty());
}

// --- "実行" and its failures ---------------------------------------------------------------------

// A port that is not there, as the system's backend refuses it: the box says so in Japanese with
// the port named, keeps the system's words in brackets and says where to look.
TEST_F(Windows, AMissingPortIsSaidInJapaneseWithWhereToLook) {
    const std::string image = WriteImage(Dir(), "RV230_300.bin", "3.00", "RV230", std::string(64, 'p'));
    const std::string missing = "/dev/ttyUSB9";
    try {
        MakeSystemPort()->Open(missing, 115200);
        FAIL() << missing << " opened";
    } catch (const PortError& e) {
        port.refuseWith = e;
    }
    // The windows' hint comes from the host's checks: an empty host, so that nothing on this
    // machine (a ModemManager, say) stands in for the port's own hint.
    const QTemporaryDir host;
    qputenv("VERUP_TEST_HOST_ROOT", host.path().toUtf8());
    QPixmap shot;
    answer.onModal = [&](QWidget* w) {
        if (auto* b = qobject_cast<QMessageBox*>(w)) shot = b->grab();
        return false;
    };
    SetFileBox(QString::fromStdString(image));
    form.SetPortText(QString::fromStdString(missing));
    Press("Bt_jikkou");
    qunsetenv("VERUP_TEST_HOST_ROOT");
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes[0].text, Shown(text::kPortUnusable) + Q("\nポート /dev/ttyUSB9 が見つかりません (open /dev/ttyUSB9: ") +
                                        QString::fromStdString(ErrnoText(ENOENT)) + Q(")\n") + Shown(hint::kPortNotFound));
    EXPECT_EQ(answer.boxes[0].caption, Q("エラー"));
    ASSERT_FALSE(shot.isNull());
    if (qEnvironmentVariableIsSet("VERUP_SHOTS_DIR")) {
        EXPECT_TRUE(shot.save(qEnvironmentVariable("VERUP_SHOTS_DIR") + QStringLiteral("/port-missing.png")));
    }
}

TEST_F(Windows, StartFailuresShowTheirBoxAndLeaveTheWindowUsable) {
    const std::string good = WriteImage(Dir(), "RV230_300.bin", "3.00", "RV230", std::string(64, 'p'));
    const std::string shortFile = (tmp.path() + QStringLiteral("/RV230_short.bin")).toStdString();
    {
        std::ofstream f(shortFile, std::ios::binary);
        f << std::string(23, 'h');
    }
    struct Case {
        const char* what;
        std::string box;
        bool refuse;
        QString text, caption;
        QMessageBox::Icon icon;
        bool headerRead;
    };
    const Case cases[] = {
        {"empty box", "", false, Q("ファイル名を選択して下さい。"), Q("選択確認"), QMessageBox::Critical, false},
        {"missing file", (tmp.path() + "/RV999.bin").toStdString(), false, Q("指定されたファイルが見つかりません。"),
         Q("選択確認"), QMessageBox::Critical, false},
        {"23-byte file", shortFile, false,
         Shown(text::kImageReadFailed) + "\n" + Shown(text::kImageShort), Shown(text::kAppTitle),
         QMessageBox::Critical, false},
        {"port refused", good, true, Q("指定されたポートは使用できません。\ncannot open /dev/ttyUSB0"), Q("エラー"),
         QMessageBox::Critical, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer.boxes.clear();
        port.refuseOpen = c.refuse;
        form.verCheckDlg().SetNewVersion(QStringLiteral("     "));
        SetFileBox(QString::fromStdString(c.box));
        Press("Bt_jikkou");
        ASSERT_EQ(answer.boxes.size(), 1u);
        EXPECT_EQ(answer.boxes[0].text, c.text);
        EXPECT_EQ(answer.boxes[0].caption, c.caption);
        EXPECT_EQ(answer.boxes[0].icon, c.icon);
        EXPECT_EQ(answer.boxes[0].buttons, QStringList{"OK"});
        EXPECT_TRUE(answer.boxes[0].parentedToMain);
        // The window is usable afterwards and no run is going on.
        EXPECT_TRUE(form.isEnabled());
        EXPECT_EQ(form.run().Snapshot().stage, Stage::Idle);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_TRUE(port.opened.empty());
        // The version dialog gets its versions only with its question, which none of these reach.
        EXPECT_EQ(form.verCheckDlg().NewVersion(), Q("     "));
        EXPECT_EQ(form.verCheckDlg().isVisible(), false);
        (void)c.headerRead;  // the port's message says it: the file was read and found good
        if (c.refuse) {
            // Comm_Terminate has run: every timer stopped.
            EXPECT_EQ(clock.Interval(TimerId::Timer2), 0);
            EXPECT_EQ(clock.Interval(TimerId::Timer1), 0);
        }
    }
    EXPECT_EQ(answer.stuck, 0);
}

// Runs the windows up to the erase: the version dialog is answered "はい" and the loader has
// started erasing (phase 9). The adapter then goes silent.
struct RunToErase : SimWindows {
    std::string image;
    void SetUp() override {
        image = WriteImage(Dir(), "RV230_211.bin", "2.11", "RV230", std::string(120, 'q'));
        port.sim.config().silenceFrom = tasim::Step::Erase;
        answer.onModal = [](QWidget* w) {
            if (auto* d = qobject_cast<ui::TVerCheckDlg*>(w)) {
                d->findChild<QPushButton*>("OKBtn")->click();
                return true;
            }
            return false;
        };
        SetFileBox(QString::fromStdString(image));
        Press("Bt_jikkou");
        ASSERT_FALSE(form.isEnabled());
        ASSERT_TRUE(clock.AdvanceUntil([this] { return form.run().Snapshot().stage == Stage::Erasing; }, 20000));
        ASSERT_TRUE(form.statusDlg().isVisible());
        answer.boxes.clear();
    }
    ui::TStatusDlg& dlg() { return form.statusDlg(); }
    // The one settings backup the run saved, in the windows' data folder.
    QString Backup() const {
        const QDir settings(tmp.path() + QStringLiteral("/settings"));
        const QStringList files = settings.entryList(QDir::Files);
        return files.size() == 1 ? settings.filePath(files[0]) : QString();
    }
    QString Msg() { return dlg().findChild<QLabel*>("Lb_msg")->text(); }
    bool Shows(const char* n) { return !dlg().findChild<QWidget*>(n)->isHidden(); }
};

TEST_F(RunToErase, CancelQuestionNoThenCloseRequestThenYes) {
    EXPECT_EQ(dlg().windowTitle(), Q("消去中"));
    EXPECT_EQ(Msg(), Q("機器のプログラムを消去中です。"));
    // Esc raises the question.
    QTest::keyClick(&dlg(), Qt::Key_Escape);
    EXPECT_TRUE(Shows("Bt_yes"));
    EXPECT_TRUE(Shows("Bt_no"));
    EXPECT_FALSE(Shows("CancelBtn"));
    EXPECT_EQ(Msg(), Q("バージョンアップを中止します。よろしいですか？"));
    EXPECT_EQ(dlg().focusWidget(), dlg().findChild<QWidget*>("Bt_no"));
    // Esc again while the question is up does nothing.
    QTest::keyClick(&dlg(), Qt::Key_Escape);
    EXPECT_TRUE(Shows("Bt_yes"));
    // The run goes on meanwhile; a stage with a message of its own keeps the question and its
    // buttons, and "いいえ" brings back the message of the stage the run is in by then.
    const ProgressReport erase = dlg().Model().Report();
    ProgressReport transfer = erase;
    transfer.stage = Stage::Transferring;
    form.view().ProgressChanged(transfer);
    EXPECT_TRUE(Shows("Bt_no"));
    EXPECT_EQ(Msg(), Q("バージョンアップを中止します。よろしいですか？"));
    EXPECT_EQ(dlg().windowTitle(), Q("バージョンアップ中"));
    dlg().findChild<QPushButton*>("Bt_no")->click();
    EXPECT_EQ(Msg(), Q("ファームウェアファイルを転送中です。"));
    form.view().ProgressChanged(erase);  // as the run stands
    EXPECT_EQ(Msg(), Q("機器のプログラムを消去中です。"));
    EXPECT_TRUE(Shows("CancelBtn"));
    EXPECT_FALSE(Shows("Bt_yes"));
    EXPECT_EQ(form.run().Snapshot().stage, Stage::Erasing);
    EXPECT_TRUE(port.IsOpen());

    // A close request is refused and raises the question.
    EXPECT_FALSE(dlg().close());
    EXPECT_TRUE(dlg().isVisible());
    EXPECT_TRUE(Shows("Bt_yes"));
    EXPECT_EQ(dlg().Model().StageMessage(), "機器のプログラムを消去中です。");

    // "はい": the run ends. The erase has begun, so one box says the update was stopped and
    // where the adapter's settings are kept.
    dlg().findChild<QPushButton*>("Bt_yes")->click();
    EXPECT_FALSE(dlg().isVisible());
    EXPECT_EQ(form.run().Snapshot().stage, Stage::Idle);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(clock.Interval(TimerId::Timer1), 0);
    EXPECT_EQ(clock.Interval(TimerId::Timer2), 0);
    EXPECT_EQ(clock.Interval(TimerId::Tm_timeout), 0);
    EXPECT_TRUE(Shows("CancelBtn"));
    EXPECT_FALSE(Shows("Bt_yes"));
    ASSERT_EQ(answer.boxes.size(), 1u);
    // The adapter has no working firmware until it is updated again: said under the cancel.
    EXPECT_EQ(answer.boxes[0].text, Shown(text::kCancelled) + "\n" + Shown(text::kCancelledNoFirmware) + "\n" +
                                        Shown(text::kBackupLine) + Backup() + "\n" + Shown(text::kJournalLeft));
    EXPECT_EQ(answer.boxes[0].caption, Q("エラー"));
    clock.Advance(60000);
    EXPECT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.stuck, 0);
}

// A failure after the erase: the message names the settings backup, which holds the adapter's
// listing as it sent it.
TEST_F(RunToErase, FailureAfterTheEraseNamesTheSettingsBackup) {
    ASSERT_TRUE(clock.AdvanceUntil([this] { return !answer.boxes.empty(); }, 20000));
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes[0].text,
              Shown(text::kUpdateFailed) + "\n" + Shown(text::kBackupLine) + Backup() + "\n" + Shown(text::kJournalLeft));
    EXPECT_EQ(answer.boxes[0].caption, Q("エラー"));
    EXPECT_EQ(answer.boxes[0].icon, QMessageBox::Critical);
    std::ifstream f(Backup().toStdString(), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, port.sim.ListingSent());
    EXPECT_EQ(saved, "ATE1M1Q1V0X4\r\nATS0=1\r\nAT&D2\r\n");
    EXPECT_TRUE(form.isEnabled());
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(RunToErase, DisabledCancelIgnoresEscAndCloseRequests) {
    ProgressReport restart = dlg().Model().Report();
    restart.cancellable = false;
    form.view().ProgressChanged(restart);
    QTest::keyClick(&dlg(), Qt::Key_Escape);
    EXPECT_FALSE(dlg().close());
    EXPECT_TRUE(dlg().isVisible());
    EXPECT_FALSE(Shows("Bt_yes"));
    EXPECT_EQ(Msg(), Q("機器のプログラムを消去中です。"));
    EXPECT_EQ(form.run().Snapshot().stage, Stage::Erasing);
}

// "中止" then "はい" during the transfer: the progress dialog (always on top) is gone before the
// box comes; the box belongs to the main window, has the focus, and Return answers it.
// "中止" pressed during the transfer and left unanswered: the transfer goes on under the
// question, and once the adapter restarts (it can no longer be stopped) the question goes, so that
// a late "はい" cannot cut the restart short. The update completes.
TEST_F(SimWindows, CancelQuestionLeftOpenGoesWhenTheRestartBegins) {
    const std::string image = WriteImage(Dir(), "RV230_211.bin", "2.11", "RV230", std::string(2000, 'q'));
    ui::TStatusDlg& dlg = form.statusDlg();
    answer.onModal = [&](QWidget* w) {
        if (auto* d = qobject_cast<ui::TVerCheckDlg*>(w)) {
            d->findChild<QPushButton*>("OKBtn")->click();
            return true;
        }
        return false;
    };
    auto shows = [&](const char* n) { return !dlg.findChild<QWidget*>(n)->isHidden(); };
    SetFileBox(QString::fromStdString(image));
    Press("Bt_jikkou");
    ASSERT_TRUE(clock.AdvanceUntil([&] { return form.run().Snapshot().stage == Stage::Transferring; }, 60000));
    dlg.findChild<QPushButton*>("CancelBtn")->click();
    ASSERT_TRUE(shows("Bt_yes"));
    ASSERT_TRUE(clock.AdvanceUntil([&] { return form.run().Snapshot().stage == Stage::RestartingAfterLoad; }, 60000));
    EXPECT_EQ(dlg.windowTitle(), Q("再起動中"));
    EXPECT_EQ(dlg.Message(), Q("再起動中です。"));
    EXPECT_FALSE(shows("Bt_yes"));
    EXPECT_FALSE(shows("Bt_no"));
    EXPECT_TRUE(shows("CancelBtn"));
    EXPECT_FALSE(dlg.findChild<QPushButton*>("CancelBtn")->isEnabled());
    dlg.Bt_yesClick();  // a click that was on its way: nothing to confirm any more
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(form.run().Active());
    answer.boxes.clear();
    ASSERT_TRUE(clock.AdvanceUntil([&] { return !answer.boxes.empty(); }, 120000));
    EXPECT_EQ(answer.boxes[0].text, Shown(text::kComplete));
    EXPECT_TRUE(port.sim.Updated());
}

TEST_F(SimWindows, CancelDuringTheTransferShowsTheBoxWithoutTheProgressDialog) {
    const std::string image = WriteImage(Dir(), "RV230_211.bin", "2.11", "RV230", std::string(20000, 'q'));
    ui::TStatusDlg& dlg = form.statusDlg();
    struct AtBox {
        bool seen = false;
        QStringList visibleWindows;  // top-level windows on screen, by class
        bool statusVisible = true;
        bool parentIsMain = false;
        bool active = false;         // the application's active window
        bool focusInBox = false;
        bool closedByReturn = false;
    } at;
    answer.onModal = [&](QWidget* w) {
        if (auto* d = qobject_cast<ui::TVerCheckDlg*>(w)) {
            d->findChild<QPushButton*>("OKBtn")->click();
            return true;
        }
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr) return false;
        at.seen = true;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible()) at.visibleWindows << QString::fromLatin1(top->metaObject()->className());
        }
        at.statusVisible = dlg.isVisible();
        at.parentIsMain = box->parentWidget() == &form;
        // The window system activates the box a moment after it appeared.
        at.active = QTest::qWaitFor([box] { return QApplication::activeWindow() == box; }, 2000);
        QWidget* focus = QApplication::focusWidget();
        at.focusInBox = focus != nullptr && focus->window() == box && QGuiApplication::focusWindow() == box->windowHandle();
        // A picture of the screen for a person to check, when asked for.
        if (qEnvironmentVariableIsSet("VERUP_SHOTS_DIR")) {
            QTest::qWait(300);  // the windows' last repaints reach the screen
            const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
            EXPECT_TRUE(screen.save(qEnvironmentVariable("VERUP_SHOTS_DIR") + QStringLiteral("/cancel_box.png")));
        }
        // Return, pressed on the window that has the keyboard: the box closes.
        if (QWindow* keys = QGuiApplication::focusWindow()) QTest::keyClick(keys, Qt::Key_Return);
        at.closedByReturn = !box->isVisible();
        return true;
    };
    SetFileBox(QString::fromStdString(image));
    Press("Bt_jikkou");
    auto* gauge = dlg.findChild<ui::Gauge*>("Gauge1");
    ASSERT_TRUE(clock.AdvanceUntil([&] { return form.run().Snapshot().stage == Stage::Transferring && gauge->progress() >= 10; }, 60000));
    ASSERT_TRUE(dlg.isVisible());
    ASSERT_LT(gauge->progress(), 100);
    answer.boxes.clear();

    dlg.findChild<QPushButton*>("CancelBtn")->click();
    ASSERT_FALSE(dlg.findChild<QPushButton*>("Bt_yes")->isHidden());
    dlg.findChild<QPushButton*>("Bt_yes")->click();  // returns once the box is answered

    ASSERT_TRUE(at.seen) << "no box";
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes[0].text.section(QLatin1Char('\n'), 0, 0), Shown(text::kCancelled));
    EXPECT_EQ(answer.boxes[0].caption, Q("エラー"));
    EXPECT_FALSE(at.statusVisible) << "the progress dialog is on screen behind the box";
    // On screen: the main window and the box, nothing else.
    at.visibleWindows.sort();
    EXPECT_EQ(at.visibleWindows, (QStringList{"QMessageBox", "verup::app::TMain_Form"}));
    EXPECT_TRUE(at.parentIsMain);
    EXPECT_TRUE(answer.boxes[0].parentedToMain);
    EXPECT_TRUE(at.active) << "the box is not the active window";
    EXPECT_TRUE(at.focusInBox) << "the keyboard's focus is not in the box";
    EXPECT_TRUE(at.closedByReturn) << "Return did not answer the box";
    EXPECT_EQ(answer.stuck, 0);
    // The run has ended; the window takes input again.
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(form.run().Snapshot().stage, Stage::Idle);
    EXPECT_EQ(form.run().Outcome(), RunOutcome::Cancelled);
    EXPECT_TRUE(form.isEnabled());
    EXPECT_FALSE(port.IsOpen());
}

// --- keys on the main window ---------------------------------------------------------------------

// Return, the keypad's Enter and the space bar, typed on the keyboard while a control of the main
// window has the focus: on a button they press it, in the file box they do nothing.
struct KeyCase {
    const char* id;  // the test's name
    const char* focus;  // the control that has the focus
    Qt::Key key;
    const char* pressed;  // the button whose action runs; nullptr: none
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.id; }

struct KeysOnTheMainWindow : WindowsOn<FakePort>, ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeysOnTheMainWindow, PressTheFocusedButton) {
    const KeyCase& c = GetParam();
    const std::string image = WriteImage(Dir(), "RV230_211.bin", "2.11", "RV230", std::string(100, 'p'));
    SetFileBox(QString::fromStdString(image));
    int picks = 0;
    form.pickFile = [&] {
        ++picks;
        return QString();
    };
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QWidget* target = Child(c.focus);
    target->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), target);

    // Typed on the keyboard: the key goes to the window that has it, and on to its focus.
    const Qt::KeyboardModifiers keypad = c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(QGuiApplication::focusWindow(), c.key, keypad);

    const std::string pressed = c.pressed != nullptr ? c.pressed : "";
    // "実行": the run has started, the first command is on the line and the window is disabled.
    const bool started = pressed == "Bt_jikkou";
    EXPECT_EQ(port.opened, started ? std::vector<std::string>{"/dev/ttyUSB0@115200"} : std::vector<std::string>{});
    EXPECT_EQ(port.AllWritten(), started ? "ATE0Q0V1\\Q3\r" : "");
    EXPECT_EQ(form.isEnabled(), !started);
    EXPECT_EQ(form.run().Snapshot().stage == Stage::Idle, !started);
    EXPECT_EQ(picks, pressed == "Bt_ref" ? 1 : 0);  // "参照": the file dialog
    EXPECT_EQ(exitRequests, pressed == "Bt_end" ? 1 : 0);  // "終了": the program ends
    EXPECT_TRUE(answer.boxes.empty());
    EXPECT_EQ(answer.stuck, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeysOnTheMainWindow,
    ::testing::Values(KeyCase{"ReturnOnRun", "Bt_jikkou", Qt::Key_Return, "Bt_jikkou"},
                      KeyCase{"KeypadEnterOnRun", "Bt_jikkou", Qt::Key_Enter, "Bt_jikkou"},
                      KeyCase{"SpaceOnRun", "Bt_jikkou", Qt::Key_Space, "Bt_jikkou"},
                      KeyCase{"ReturnOnBrowse", "Bt_ref", Qt::Key_Return, "Bt_ref"},
                      KeyCase{"KeypadEnterOnBrowse", "Bt_ref", Qt::Key_Enter, "Bt_ref"},
                      KeyCase{"SpaceOnBrowse", "Bt_ref", Qt::Key_Space, "Bt_ref"},
                      KeyCase{"ReturnOnEnd", "Bt_end", Qt::Key_Return, "Bt_end"},
                      KeyCase{"KeypadEnterOnEnd", "Bt_end", Qt::Key_Enter, "Bt_end"},
                      KeyCase{"SpaceOnEnd", "Bt_end", Qt::Key_Space, "Bt_end"},
                      KeyCase{"ReturnInTheFileBox", "Ed_filename", Qt::Key_Return, nullptr},
                      KeyCase{"KeypadEnterInTheFileBox", "Ed_filename", Qt::Key_Enter, nullptr}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.id); });

// --- version dialog -----------------------------------------------------------------------------

TEST_F(Windows, VersionDialogAnswers) {
    struct Case { const char* how; bool yes; };
    for (const Case c : {Case{"enter on focus", false}, Case{"enter on dialog", false}, Case{"space", false},
                         Case{"escape", false}, Case{"title bar close", false}, Case{"click はい", true},
                         Case{"click いいえ", false}}) {
        SCOPED_TRACE(c.how);
        ModalAnswerer& a = answer;
        a.modalCount = 0;
        QWidget* focusAtShow = nullptr;
        const std::string how = c.how;
        a.onModal = [&](QWidget* w) {
            auto* d = qobject_cast<ui::TVerCheckDlg*>(w);
            if (d == nullptr) return false;
            focusAtShow = d->focusWidget();
            // Keys go to the dialog's focus widget (the window may not be activated yet when the
            // answer comes; the keys a user presses reach the same widget).
            if (how == "enter on focus") QTest::keyClick(d->focusWidget(), Qt::Key_Return);
            else if (how == "enter on dialog") QTest::keyClick(d, Qt::Key_Enter);
            else if (how == "space") QTest::keyClick(d->focusWidget(), Qt::Key_Space);
            else if (how == "escape") QTest::keyClick(d, Qt::Key_Escape);
            else if (how == "title bar close") d->close();
            else if (how == "click はい") d->findChild<QPushButton*>("OKBtn")->click();
            else d->findChild<QPushButton*>("CancelBtn")->click();
            return true;
        };
        // Asked without a nested loop: the answer arrives with finished().
        std::optional<bool> answered;
        const auto conn = QObject::connect(&form.verCheckDlg(), &QDialog::finished,
                                           [&](int r) { answered = r == QDialog::Accepted; });
        form.verCheckDlg().Ask();
        for (int i = 0; i < 500 && !answered; ++i) QTest::qWait(10);
        QObject::disconnect(conn);
        ASSERT_TRUE(answered.has_value());
        EXPECT_EQ(*answered, c.yes);
        EXPECT_EQ(a.modalCount, 1);
        EXPECT_EQ(a.stuck, 0);
        EXPECT_EQ(focusAtShow, form.verCheckDlg().findChild<QWidget*>("CancelBtn"));
    }
}

TEST_F(Windows, PortFailingWhileTheVersionDialogIsOpenClosesIt) {
    // A USB adapter pulled out while the user reads the versions: the dialog goes away, one
    // error box says why, and the window is usable again.
    const std::string image = WriteImage(Dir(), "RV230_211.bin", "2.11", "RV230", std::string(100, 'p'));
    port.onWrite = [this](const std::string& b) {
        const auto at = clock.Now() + 30;
        if (b == "ATE0Q0V1\\Q3\r") port.FeedAt(at, "\r\nOK\r\n");
        if (b == "ATI3\\I1\r") port.FeedAt(at, "\r\nTA\r\n\r\nModel RV230 x\r\n\r\nOK\r\n");
        if (b == "AT\\I\r") port.FeedAt(at, "\r\n2.10 2026/11/20 build 0042\r\n\r\nOK\r\n");
    };
    bool dialogShown = false;
    answer.onModal = [&](QWidget* w) {
        if (qobject_cast<ui::TVerCheckDlg*>(w) == nullptr) return false;
        dialogShown = true;
        // From the dialog's own event loop, as a timer tick would come: the next poll finds the
        // port gone.
        QTimer::singleShot(0, [this] {
            port.failing = true;
            clock.Advance(50);
        });
        return true;  // not answered by the user
    };
    SetFileBox(QString::fromStdString(image));
    Press("Bt_jikkou");
    ASSERT_TRUE(clock.AdvanceUntil([&] { return !answer.boxes.empty(); }, 5000));
    EXPECT_TRUE(dialogShown);
    EXPECT_FALSE(form.verCheckDlg().isVisible());
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes[0].text, Shown((std::string(text::kNoResponse) + "\r\n" + port.failReason).c_str()));
    EXPECT_EQ(answer.boxes[0].caption, Q("エラー"));
    EXPECT_EQ(answer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(form.run().Snapshot().stage, Stage::Idle);
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(port.AllWritten().find("AT&Vset"), std::string::npos);
    EXPECT_EQ(answer.stuck, 0);
}

// --- the main window's close and the end of the program ---------------------------------------

TEST_F(Windows, CloseRequestsDoNothingUntilTheProgramEnds) {
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    QCloseEvent e;
    QApplication::sendEvent(&form, &e);
    EXPECT_FALSE(e.isAccepted());
    EXPECT_EQ(exitRequests, 0);
    Press("Bt_end");
    EXPECT_EQ(exitRequests, 1);
    EXPECT_TRUE(form.Ending());
    EXPECT_TRUE(form.close());
}

TEST_F(Windows, ExitRequestedInsideAModalLoopEndsTheProgram) {
    form.exitAction = [] { QCoreApplication::exit(0); };  // the program's own
    bool afterBox = false;
    answer.onModal = [&](QWidget*) {
        // The box stays open; the exit request ends its loop and the application's.
        form.RequestExit();
        return true;
    };
    QTimer::singleShot(0, &form, [&] {
        form.view().RunEnded({RunOutcome::Done, "本機のバージョンアップが完了しました。", "完了", Icon::Information, false});
        afterBox = true;
    });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });  // bound
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(afterBox);
    EXPECT_TRUE(form.Ending());
}

// --- timers and trace ---------------------------------------------------------------------------

TEST(QtTimersSemantics, IntervalsPeriodsAndPrecision) {
    app::QtTimers t;
    std::vector<std::pair<TimerId, qint64>> fired;
    QElapsedTimer clock;
    t.SetHandler([&](TimerId id) { fired.push_back({id, clock.elapsed()}); });
    for (TimerId id : {TimerId::Timer1, TimerId::Timer2, TimerId::Tm_timeout})
        EXPECT_EQ(t.timer(id).timerType(), Qt::PreciseTimer);

    // Same value: the period runs on. Different value: a fresh period from now.
    clock.start();
    t.SetInterval(TimerId::Timer2, 300);
    t.SetInterval(TimerId::Tm_timeout, 300);
    QTest::qWait(150);
    t.SetInterval(TimerId::Timer2, 300);   // changes nothing
    t.SetInterval(TimerId::Tm_timeout, 301);  // restarts
    EXPECT_EQ(t.Interval(TimerId::Tm_timeout), 301);
    QElapsedTimer bound;
    bound.start();
    while (fired.size() < 2 && bound.elapsed() < 5000) QTest::qWait(5);
    t.SetInterval(TimerId::Timer2, 0);
    t.SetInterval(TimerId::Tm_timeout, 0);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, TimerId::Timer2);
    EXPECT_LT(fired[0].second, 400);
    EXPECT_EQ(fired[1].first, TimerId::Tm_timeout);
    EXPECT_GE(fired[1].second, 440);
    EXPECT_FALSE(t.timer(TimerId::Timer2).isActive());
    EXPECT_EQ(t.Interval(TimerId::Timer2), 0);

    // A 10 ms poll comes every 10 ms.
    fired.clear();
    clock.restart();
    t.SetInterval(TimerId::Timer1, 10);
    QTest::qWait(500);
    t.SetInterval(TimerId::Timer1, 0);
    EXPECT_GE(fired.size(), 35u);
    EXPECT_LE(fired.size(), 52u);
}

TEST_F(Windows, TraceKeepsTheNewestPart) {
    app::QtView& v = form.view();
    for (int i = 0; i < 2000; ++i)
        v.Trace({TraceEntry::Kind::Received, std::string(50, static_cast<char>('a' + i % 26)) + "\n", i});
    // A command sent gives its length (Edit2), a reply the bytes received so far (Edit1).
    v.Trace({TraceEntry::Kind::Sent, "ATI\n", 12});
    v.Trace({TraceEntry::Kind::Received, "LAST LINE\n", 17});
    const QString t = form.Memo2()->toPlainText();
    EXPECT_LE(t.size(), app::QtView::kTraceLimit);
    EXPECT_GE(t.size(), app::QtView::kTraceLimit - 1);
    EXPECT_TRUE(t.endsWith(QLatin1String("ATI\nLAST LINE\n")) || t.endsWith(QLatin1String("ATI\nLAST LINE")));
    EXPECT_EQ(form.Edit1()->text(), Q("17"));
    EXPECT_EQ(form.Edit2()->text(), Q("12"));
}

TEST_F(Windows, LongMessagesFitTheirLabels) {
    // Each stage's message, and the cancel question.
    ui::TStatusDlg& status = form.statusDlg();
    status.show();
    for (const Stage stage : {Stage::RestoringSettings, Stage::CheckingSettings, Stage::Transferring, Stage::Idle,
                              Stage::Erasing}) {
        ProgressReport r;
        r.stage = stage == Stage::Idle ? Stage::Transferring : stage;
        r.shown = true;
        r.cancellable = true;
        status.Apply(r);
        if (stage == Stage::Idle) status.CancelBtnClick();
        const std::string m = status.Model().Message();
        EXPECT_EQ(m, stage == Stage::Idle ? text::kCancelQuestion : TextsOf(stage).message);
        if (stage == Stage::Idle) status.Bt_noClick();
        auto* l = form.statusDlg().findChild<QLabel*>("Lb_msg");
        EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->width()) << m;
        EXPECT_EQ(l->font().pixelSize(), 15);
    }
    for (const char* n : {"Label5", "Label13"}) {
        auto* l = Child<QLabel>(n);
        EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->width()) << n;
    }
}

// --- a whole update through the windows ----------------------------------------------------------

// A settings line the adapter refuses during the replay: the box names it under the replay's
// failure, with the backup's line after it.
TEST_F(SimWindows, ALineRefusedDuringTheReplayIsNamedInTheBox) {
    const std::string payload(260, 'R');
    const std::string image = WriteImage(Dir(), "RV230_211.bin", "2.11", "RV230", payload);
    port.sim.config().expectedPayload = std::vector<std::uint8_t>(payload.begin(), payload.end());
    port.sim.config().replayErrorAt = {1};
    QPixmap shot;
    answer.onModal = [&](QWidget* w) {
        if (auto* d = qobject_cast<ui::TVerCheckDlg*>(w)) {
            d->findChild<QPushButton*>("OKBtn")->click();
            return true;
        }
        if (auto* b = qobject_cast<QMessageBox*>(w)) shot = b->grab();
        return false;
    };
    form.exitAction = [] { QCoreApplication::exit(0); };
    SetFileBox(QString::fromStdString(image));
    Child<QComboBox>("CBox_com")->setEditText(Q("/dev/pts/7"));
    bool done = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (done) return;
        clock.Advance(50);
        if (clock.Now() > 600000) done = true;  // bound on virtual time
    });
    QTimer::singleShot(0, &form, [&] {
        Press("Bt_jikkou");
        driver.start(0);
    });
    QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });  // bound on real time
    EXPECT_EQ(QApplication::exec(), 0);
    driver.stop();
    const auto& replayed = port.sim.Replayed();
    ASSERT_GE(replayed.size(), 2u);
    EXPECT_EQ(replayed[1].answer, tasim::Answer::Error);
    std::string refused = replayed[1].bytes;
    refused.erase(std::remove_if(refused.begin(), refused.end(), [](char c) { return c == '\r' || c == '\n'; }), refused.end());
    ASSERT_EQ(answer.boxes.size(), 1u);
    const QString box = answer.boxes[0].text;
    EXPECT_TRUE(box.startsWith(Shown(text::kReplayFailed) + Q("\n\n") + Shown(text::kSettingsRefused) + Q("\n") +
                               QString::fromStdString(refused) + Q("\n")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(Shown(text::kBackupLine))) << box.toStdString();
    EXPECT_EQ(answer.boxes[0].caption, Q("エラー"));
    ASSERT_FALSE(shot.isNull());
    if (qEnvironmentVariableIsSet("VERUP_SHOTS_DIR")) {
        EXPECT_TRUE(shot.save(qEnvironmentVariable("VERUP_SHOTS_DIR") + QStringLiteral("/replay-refused.png")));
    }
}

TEST_F(SimWindows, WholeUpdateEndsWithCompletionAndTheProgramsEnd) {
    const std::string payload = [] {
        std::string p;
        for (int i = 0; i < 260; ++i) p.push_back(static_cast<char>('A' + i % 26));
        return p;
    }();
    const std::string image = WriteImage(Dir(), "RV230_211.bin", "2.11", "RV230", payload);
    port.sim.config().expectedPayload = std::vector<std::uint8_t>(payload.begin(), payload.end());
    QString seenOld, seenNew;
    std::vector<int> gauges;
    answer.onModal = [&](QWidget* w) {
        if (auto* d = qobject_cast<ui::TVerCheckDlg*>(w)) {
            seenOld = d->CurrentVersion();
            seenNew = d->NewVersion();
            d->findChild<QPushButton*>("OKBtn")->click();
            return true;
        }
        return false;
    };
    form.exitAction = [] { QCoreApplication::exit(0); };
    SetFileBox(QString::fromStdString(image));
    Child<QComboBox>("CBox_com")->setEditText(Q("/dev/pts/7"));
    Child<QComboBox>("CBox_bps")->setCurrentIndex(0);

    bool done = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (done) return;
        clock.Advance(50);
        gauges.push_back(form.statusDlg().findChild<ui::Gauge*>("Gauge1")->progress());
        if (clock.Now() > 400000) done = true;  // bound on virtual time
    });
    QTimer::singleShot(0, &form, [&] {
        Press("Bt_jikkou");
        driver.start(0);
    });
    QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });  // bound on real time
    const int rc = QApplication::exec();
    driver.stop();

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(form.Ending());
    EXPECT_EQ(seenOld, Q("2.10"));
    EXPECT_EQ(seenNew, Q("2.11"));
    ASSERT_FALSE(answer.boxes.empty());
    EXPECT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes.back().text, Shown(text::kComplete));
    EXPECT_EQ(answer.boxes.back().caption, Q("完了"));
    EXPECT_EQ(answer.boxes.back().icon, QMessageBox::Information);
    EXPECT_EQ(answer.stuck, 0);
    // What the adapter received, in order.
    EXPECT_EQ(port.opened.front(), "/dev/pts/7@38400");
    const std::string all = port.AllWritten();
    std::size_t at = 0;
    for (const char* step : {"ATE0Q0V1\\Q3\r", "ATI3\\I1\r", "AT\\I\r", "AT&Vset\r", "\rAT&Vlup\r", "Y", "Y", "A"}) {
        const std::size_t p = all.find(step, at);
        ASSERT_NE(p, std::string::npos) << step;
        at = p + std::strlen(step);
    }
    EXPECT_NE(all.find(payload), std::string::npos);
    // The adapter's verdict: the payload equals the image behind its header, and the kept
    // settings went back in order, first line edited, then the two closing commands.
    EXPECT_EQ(port.sim.Problems(), std::vector<std::string>{});
    EXPECT_TRUE(port.sim.Updated());
    std::vector<std::string> replayed;
    for (const auto& l : port.sim.Replayed()) replayed.push_back(l.bytes);
    // (Lines of the listing end in CR LF and are sent up to the CR, so a line may begin with LF.)
    EXPECT_EQ(replayed, (std::vector<std::string>{"ATE0M1Q0V1X4\r", "\nATS0=1\r", "\nAT&D2\r", "\nAT&W\r", "AT\\T99\r"}));
    EXPECT_EQ(port.sim.CurrentSettings(), (std::vector<std::string>{"ATE0M1Q0V1X4", "ATS0=1", "AT&D2"}));
    // The run is over: port closed, dialog hidden, window enabled, the gauge went up to 100.
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(form.statusDlg().isVisible());
    EXPECT_TRUE(form.isEnabled());
    EXPECT_NE(std::find(gauges.begin(), gauges.end(), 100), gauges.end());
    EXPECT_NE(form.Memo2()->toPlainText().indexOf(QLatin1String("AT&Vset")), -1);
    // The window's run is in the data folder's history as the command line's are: one record,
    // without an exit status (a window has none).
    std::ifstream historyFile(Dir() + "/history.jsonl", std::ios::binary);
    std::vector<std::string> history;
    for (std::string line; std::getline(historyFile, line);) history.push_back(line);
    ASSERT_EQ(history.size(), 1u);
    for (const char* field : {"\"mode\":\"update\"", "\"port\":\"/dev/pts/7\"", "\"product\":\"RV230\"",
                              "\"version_before\":\"2.10\"", "\"version_after\":\"2.11\"", "\"outcome\":\"done\"",
                              "\"exit_code\":null", "\"settings_checked\":true", "\"settings_confirmed\":3",
                              "\"settings_held\":true", "\"stage\":\"transfer\""})
        EXPECT_NE(history[0].find(field), std::string::npos) << field << "\n" << history[0];
}

// An update cut short on this port before: the window asks, in a box of the program's style that
// names the port, whether the settings saved then go back; the answer decides what the adapter
// ends with. Esc ("キャンセル") is "not now": nothing changes, and the next 実行 asks again.
struct EarlierRunWindows : SimWindows {
    const std::vector<std::string> user = {"ATE1M1Q1V0X4", "ATS0=2", "AT&D2"};
    const std::vector<std::string> factory = {"ATE1M1Q0V1X4", "ATS0=0", "AT&D0"};
    const std::vector<std::string> other = {"ATE1M1Q1V0X4", "ATS0=1", "AT&D1"};
    std::vector<SeenBox> questions;
    QString defaultButton;
    std::string image;
    std::string payload;
    std::filesystem::path journalFile;
    // Called once, during the transfer (with the progress dialog up, between 10 and 60 %).
    std::function<void()> duringTransfer;
    // The port the run is started on (the earlier run's is /dev/pts/7).
    QString portName = Q("/dev/pts/7");

    // The adapter on the port: A with its loader alone, or (swapped) another adapter B of the
    // product with its own settings on the version A had.
    void Prepare(bool swapped, std::size_t payloadSize = 260) {
        payload = std::string(payloadSize, 'P');
        image = WriteImage(Dir(), "RV230_211.bin", "2.11", "RV230", payload);
        port.sim.config().expectedPayload = std::vector<std::uint8_t>(payload.begin(), payload.end());
        port.sim.config().settings = swapped ? other : user;
        if (swapped) port.sim.PowerOn({tasim::Memory::Firmware::Present, "2.10", other});
        else port.sim.PowerOn({tasim::Memory::Firmware::Partial, "0.00", factory});
        journalFile = LeaveEarlierRun("/dev/pts/7").file;
    }
    // The journal and backup (the user's settings) that an update of `port`, cut short in the
    // transfer, left in the data folder.
    UnfinishedRun LeaveEarlierRun(const std::string& port) {
        UnfinishedRun earlier;
        earlier.product = "RV230";
        earlier.versionBefore = "2.10";
        earlier.imagePath = image;
        earlier.imageVersion = "2.11";
        earlier.started = "2026-12-15 14:25:30";
        earlier.stage = journal::kStageTransfer;
        earlier.port = port;
        std::filesystem::create_directories(std::filesystem::path(Dir()) / "settings");
        earlier.backup = std::filesystem::path(Dir()) / "settings" / "RV230_2.10_20261215-142530.txt";
        std::ofstream(earlier.backup, std::ios::binary) << "ATE1M1Q1V0X4\r\nATS0=2\r\nAT&D2\r\n";
        EXPECT_TRUE(journal::Create(Dir(), earlier).ok);
        return earlier;
    }
    // 実行, the question answered with `button` (Esc for Cancel), the version question with
    // `versionYes`.
    void Run(QMessageBox::StandardButton button, bool versionYes = true) {
        answer.onModal = [&, button, versionYes](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == "PreviousRunQuestion") {
                questions.push_back(answer.boxes.back());
                defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
                if (button == QMessageBox::Cancel) {
                    QTest::keyClick(box, Qt::Key_Escape);
                } else {
                    box->button(button)->click();
                }
                return true;
            }
            if (auto* d = qobject_cast<ui::TVerCheckDlg*>(w)) {
                d->findChild<QPushButton*>(versionYes ? "OKBtn" : "CancelBtn")->click();
                return true;
            }
            return false;
        };
        form.exitAction = [] { QCoreApplication::exit(0); };
        SetFileBox(QString::fromStdString(image));
        Child<QComboBox>("CBox_com")->setEditText(portName);
        bool done = false;
        QTimer driver;
        const std::size_t asked = questions.size();
        const std::int64_t from = clock.Now();
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (done) return;
            clock.Advance(50);
            if (clock.Now() - from > 400000) done = true;  // bound on virtual time
            if (duringTransfer && form.statusDlg().isVisible()) {
                const Progress now = form.run().Snapshot();
                if (now.stage == Stage::Transferring && now.percent >= 10 && now.percent <= 60) {
                    const auto act = std::move(duringTransfer);
                    duringTransfer = nullptr;
                    act();
                }
            }
            // A run that ends without the program ending (declined, not now) ends the loop too.
            if (questions.size() > asked && form.isEnabled() && !form.statusDlg().isVisible() &&
                clock.Now() - from > 5000) {
                done = true;
                QCoreApplication::exit(0);
            }
        });
        QTimer::singleShot(0, &form, [&] {
            Press("Bt_jikkou");
            driver.start(0);
        });
        QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });  // bound on real time
        EXPECT_EQ(QApplication::exec(), 0);
        driver.stop();
        EXPECT_EQ(answer.stuck, 0);
    }
    QString Opening() const {
        return Q("ポート /dev/pts/7 で前回のバージョンアップ（2026/12/15 14:25:30、RV230 2.10 → 2.11）が完了していません。\n");
    }
    void ExpectQuestion(const QString& defaultText, const QString& warning = {}) {
        ASSERT_FALSE(questions.empty());
        const SeenBox& q = questions.back();
        EXPECT_EQ(q.text, Opening() + Q("そのときに保存した設定値を、今回のバージョンアップの後に本機へ書き戻しますか？\n\n"
                                        "「いいえ」を選ぶと、本機が現在持っている設定値を書き戻します。") +
                              warning);
        EXPECT_EQ(q.caption, Q("ご確認下さい"));
        EXPECT_EQ(q.icon, QMessageBox::Information);
        // In the order of the desktop's style (Windows: はい いいえ キャンセル).
        QStringList buttons = q.buttons;
        buttons.sort();
        QStringList wanted{Q("はい"), Q("いいえ"), Q("キャンセル")};
        wanted.sort();
        EXPECT_EQ(buttons, wanted);
        EXPECT_EQ(defaultButton, defaultText);
    }
    static std::vector<std::string> Replayed(std::vector<std::string> lines) {
        lines[0] = "ATE0M1Q0V1X4";
        return lines;
    }
};

TEST_F(EarlierRunWindows, YesPutsBackTheSettingsSavedThen) {
    Prepare(false);
    Run(QMessageBox::Yes);
    ExpectQuestion(Q("はい"));
    EXPECT_EQ(port.sim.CurrentSettings(), Replayed(user));
    EXPECT_EQ(answer.boxes.back().text,
              Shown(std::string(text::kComplete) + "\r\n" + text::kSettingsFromLine + Dir() +
                    "/settings/RV230_2.10_20261215-142530.txt\r\n" + text::kAdapterSettingsSavedLine +
                    verup::PathText(form.run().Snapshot().backupFile)));
    EXPECT_TRUE(ListUnfinishedRuns(Dir()).empty());
}

// The same adapter, back with its loader alone on another port (the COM number changed): the
// window offers the other port's journal, naming both ports and the date; はい puts its settings
// back.
TEST_F(EarlierRunWindows, AnAdapterAtTheLoaderOnANewPortIsOfferedTheOtherPortsJournal) {
    Prepare(false);
    portName = Q("/dev/pts/8");
    Run(QMessageBox::Yes);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].text.contains(Q("/dev/pts/7"))) << questions[0].text.toStdString();
    EXPECT_TRUE(questions[0].text.contains(Q("/dev/pts/8"))) << questions[0].text.toStdString();
    EXPECT_TRUE(questions[0].text.contains(Q("2026/12/15 14:25:30"))) << questions[0].text.toStdString();
    EXPECT_EQ(defaultButton, Q("はい")) << "one candidate: はい is the default";
    EXPECT_EQ(port.sim.CurrentSettings(), Replayed(user));
    EXPECT_TRUE(ListUnfinishedRuns(Dir()).empty());
}

TEST_F(EarlierRunWindows, NoPutsBackTheAdaptersOwn) {
    Prepare(false);
    Run(QMessageBox::No);
    ExpectQuestion(Q("はい"));
    EXPECT_EQ(port.sim.CurrentSettings(), Replayed(factory));
    EXPECT_EQ(answer.boxes.back().text, Shown(text::kComplete));
    EXPECT_TRUE(ListUnfinishedRuns(Dir()).empty());
}

// Another adapter on the port: the question warns that the settings may be another adapter's
// and has いいえ as its default; taking it keeps the adapter's own settings.
TEST_F(EarlierRunWindows, AnotherAdapterOnThePortHasNoAsTheDefault) {
    Prepare(true);
    Run(QMessageBox::No);
    ExpectQuestion(Q("いいえ"), Shown(std::string(text::kPreviousOtherAdapter1) + "2.10" + text::kPreviousOtherAdapter2));
    EXPECT_EQ(port.sim.CurrentSettings(), Replayed(other));
}

// Esc, then the version question's いいえ: nothing changed, the journal is still there, and the
// next 実行 asks again. いいえ then いいえ leaves it too.
TEST_F(EarlierRunWindows, EscOrNoThenNoLeaveTheJournalAndTheNextRunAsksAgain) {
    Prepare(false);
    Run(QMessageBox::Cancel, false);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(ListUnfinishedRuns(Dir()).size(), 1u);
    EXPECT_EQ(port.sim.CurrentSettings(), factory);
    Run(QMessageBox::No, false);
    EXPECT_EQ(questions.size(), 2u);  // asked again
    const auto left = ListUnfinishedRuns(Dir());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].file, journalFile);
    EXPECT_EQ(port.sim.CurrentSettings(), factory);
}

// A run that resumes the unfinished update (its question answered はい or いいえ, then the version
// question) takes no input from the main window until its end: during the transfer the window is
// disabled, and "終了" and "実行" (clicked, and their handlers called as a stray event would),
// "参照" and a close request do nothing. The transfer goes on and the update completes: the
// adapter got the start command once, the whole payload and the settings the answer chose.
struct ResumedRunWindows : EarlierRunWindows, ::testing::WithParamInterface<QMessageBox::StandardButton> {};

TEST_P(ResumedRunWindows, TakeNoInputFromTheMainWindowUntilTheRunsEnd) {
    const QMessageBox::StandardButton button = GetParam();
    Prepare(false, 20000);
    bool tried = false;
    int picks = 0;
    form.pickFile = [&] {
        ++picks;
        return QString();
    };
    duringTransfer = [&] {
        tried = true;
        EXPECT_FALSE(form.isEnabled()) << "during the transfer";
        const std::int64_t sent = form.run().Snapshot().payloadSent;
        for (const char* name : {"Bt_end", "Bt_jikkou", "Bt_ref"}) {
            QTest::mouseClick(Child<QPushButton>(name), Qt::LeftButton);
            Press(name);
        }
        form.Bt_endClick();
        form.Bt_jikkouClick();
        form.Bt_refClick();
        EXPECT_FALSE(form.close()) << "the window closed";
        EXPECT_FALSE(form.Ending());
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.isEnabled());
        EXPECT_EQ(form.run().Snapshot().stage, Stage::Transferring);
        EXPECT_GE(form.run().Snapshot().payloadSent, sent);
    };
    Run(button);
    EXPECT_TRUE(tried) << "the transfer was not seen";
    EXPECT_EQ(picks, 0) << "the file dialog opened during the run";
    ExpectQuestion(Q("はい"));
    EXPECT_EQ(form.run().Outcome(), RunOutcome::Done);
    ASSERT_FALSE(answer.boxes.empty());
    EXPECT_EQ(answer.boxes.back().caption, Q("完了"));
    EXPECT_TRUE(answer.boxes.back().text.startsWith(Shown(text::kComplete))) << answer.boxes.back().text.toStdString();
    // What the adapter received: one start, the whole payload, LOADCOMP, the chosen settings.
    const auto commands = port.sim.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), std::string("ATE0Q0V1\\Q3\r")), 1);
    EXPECT_EQ(port.sim.Payload(), std::vector<std::uint8_t>(payload.begin(), payload.end()));
    EXPECT_TRUE(port.sim.LoadCompSent());
    EXPECT_FALSE(port.sim.LoadErrSent());
    EXPECT_TRUE(port.sim.Updated());
    EXPECT_EQ(port.sim.CurrentSettings(), Replayed(button == QMessageBox::Yes ? user : factory));
    EXPECT_TRUE(form.isEnabled());
    EXPECT_TRUE(ListUnfinishedRuns(Dir()).empty());
}

// はい and いいえ to the unfinished-run question.
INSTANTIATE_TEST_SUITE_P(Answers, ResumedRunWindows, ::testing::Values(QMessageBox::Yes, QMessageBox::No),
                         [](const auto& info) { return info.param == QMessageBox::Yes ? "Yes" : "No"; });

// What the run says that needs no answer (another port's unfinished update, a journal not
// offered and why) comes in a box "ご確認下さい" with OK before the question that follows it,
// each notice as the command line prints it; the version question comes once it is answered.
// The picture goes to VERUP_SHOTS_DIR.
TEST_F(EarlierRunWindows, NoticesOfTheRunComeInABoxBeforeTheQuestion) {
    std::string payload(260, 'P');
    image = WriteImage(Dir(), "RV230_211.bin", "2.11", "RV230", payload);
    port.sim.config().settings = user;
    // An update of another port cut short, and one of this port whose backup has gone.
    const UnfinishedRun earlier = LeaveEarlierRun("/dev/pts/5");
    UnfinishedRun gone = earlier;
    gone.port = "/dev/pts/7";
    gone.started = "2026-12-16 09:15:00";
    gone.backup = std::filesystem::path(Dir()) / "settings" / "RV230_2.10_20261216-091500.txt";
    std::ofstream(gone.backup, std::ios::binary) << "ATE1M1Q1V0X4\r\nATS0=1\r\n";
    ASSERT_TRUE(journal::Create(Dir(), gone).ok);
    std::filesystem::remove(gone.backup);

    std::vector<QString> seen;  // the modal windows, in order
    QPixmap shot, screen;
    answer.onModal = [&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == "RunNotice") {
            seen.push_back(QStringLiteral("notice"));
            EXPECT_FALSE(form.verCheckDlg().isVisible()) << "the version question came over the notices";
            EXPECT_FALSE(form.isEnabled());
            shot = box->grab();
            QTest::qWait(100);  // drawn on the screen, over the main window
            screen = QGuiApplication::primaryScreen()->grabWindow(0);
            box->button(QMessageBox::Ok)->click();
            return true;
        }
        if (auto* d = qobject_cast<ui::TVerCheckDlg*>(w)) {
            seen.push_back(QStringLiteral("version"));
            d->findChild<QPushButton*>("CancelBtn")->click();
            return true;
        }
        seen.push_back(w->objectName());
        return false;
    };
    SetFileBox(QString::fromStdString(image));
    Child<QComboBox>("CBox_com")->setEditText(Q("/dev/pts/7"));
    Press("Bt_jikkou");
    // The program's event loop runs between the timers' ticks (the notices' box comes from it).
    ASSERT_TRUE(clock.AdvanceUntil(
        [&] {
            QCoreApplication::processEvents();
            return seen.size() >= 2 || form.isEnabled();
        },
        60000));
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("notice"), QStringLiteral("version")}));
    ASSERT_FALSE(answer.boxes.empty());
    const SeenBox& box = answer.boxes.front();
    EXPECT_EQ(box.caption, Q("ご確認下さい"));
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.buttons, QStringList{"OK"});
    const QStringList parts = box.text.split(QStringLiteral("\n\n"));
    EXPECT_TRUE(parts.contains(Shown(std::string(text::kPreviousOtherPort) + "/dev/pts/5（2026/12/15 14:25:30）")))
        << box.text.toStdString();
    EXPECT_TRUE(parts.contains(Shown(std::string(text::kPreviousNotOffered) + verup::PathText(gone.file) + "\n" +
                                     text::kJournalBackupMissing)))
        << box.text.toStdString();
    // The version question's いいえ: the run ended, nothing changed.
    ASSERT_TRUE(clock.AdvanceUntil([&] { return form.isEnabled(); }, 10000));
    EXPECT_EQ(form.run().Outcome(), RunOutcome::Declined);
    EXPECT_EQ(ListUnfinishedRuns(Dir()).size(), 2u);
    EXPECT_EQ(answer.stuck, 0);
    ASSERT_FALSE(shot.isNull());
    if (qEnvironmentVariableIsSet("VERUP_SHOTS_DIR")) {
        EXPECT_TRUE(shot.save(qEnvironmentVariable("VERUP_SHOTS_DIR") + QStringLiteral("/notice-other-port.png")));
        EXPECT_TRUE(screen.save(qEnvironmentVariable("VERUP_SHOTS_DIR") + QStringLiteral("/notice-other-port-screen.png")));
    }
}

// The view shows one box at a time, each once the one before is answered: the notices (those
// told together in one box), then the unfinished-run question, then the next one that its answer
// asks (the engine asks one per journal it offers), then the version question that the last
// answer asks. The main window stays disabled throughout.
TEST_F(Windows, ViewShowsNoticesAndSeveralUnfinishedRunQuestionsOneAfterTheOther) {
    std::vector<std::pair<QuestionKind, Answer>> answers;
    std::unique_ptr<app::QtView> view;
    Question first;
    first.kind = QuestionKind::PreviousRun;
    first.text = "first question";
    Question second = first;
    second.text = "second question";
    second.defaultYes = false;
    Question version;
    version.kind = QuestionKind::Version;
    version.currentVersion = "0.00";
    version.newVersion = "2.11";
    view = std::make_unique<app::QtView>(form, form.statusDlg(), form.verCheckDlg(), [&](QuestionKind k, Answer a) {
        answers.emplace_back(k, a);
        if (answers.size() == 1) {
            EXPECT_TRUE(view->Ask(second));
        }
        if (answers.size() == 2) {
            EXPECT_TRUE(view->Ask(version));
        }
    });
    std::vector<QString> order;
    answer.onModal = [&](QWidget* w) {
        EXPECT_FALSE(form.isEnabled());
        if (auto* d = qobject_cast<ui::TVerCheckDlg*>(w)) {
            order.push_back(QStringLiteral("version ") + d->CurrentVersion() + QStringLiteral(" ") + d->NewVersion());
            d->findChild<QPushButton*>("OKBtn")->click();
            return true;
        }
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr) return false;
        order.push_back(box->text());
        if (box->objectName() == "PreviousRunQuestion") {
            EXPECT_EQ(view->PreviousRunBox(), box);
            box->button(box->text() == "first question" ? QMessageBox::Yes : QMessageBox::No)->click();
            return true;
        }
        EXPECT_EQ(view->NoticeBox(), box);
        EXPECT_EQ(view->PreviousRunBox(), nullptr) << "a question over the notices";
        return false;  // OK
    };
    view->RunStarted();
    view->Notice("one\r\nits second line");
    view->Notice("two");
    EXPECT_TRUE(view->Ask(first));
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, 5000));
    EXPECT_EQ(order, (std::vector<QString>{Q("one\nits second line\n\ntwo"), Q("first question"), Q("second question"),
                                           Q("version 0.00 2.11")}));
    EXPECT_EQ(answers, (std::vector<std::pair<QuestionKind, Answer>>{{QuestionKind::PreviousRun, Answer::Yes},
                                                                     {QuestionKind::PreviousRun, Answer::No},
                                                                     {QuestionKind::Version, Answer::Yes}}));
    EXPECT_FALSE(form.isEnabled());
    view->RunEnded({});
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(answer.stuck, 0);
}

// A run that ends while its unfinished-run question is open takes the question away: its box
// closes without an answer to the run before the end's box shows (the finding of the port's
// checks after its message), over a main window that takes input again.
TEST_F(Windows, AQuestionTakenAwayAtTheRunsEndClosesItsBoxBeforeTheEndsBox) {
    std::vector<std::pair<QuestionKind, Answer>> answers;
    app::QtView view(form, form.statusDlg(), form.verCheckDlg(),
                     [&](QuestionKind k, Answer a) { answers.emplace_back(k, a); });
    int checks = 0;
    view.findingHint = [&] {
        ++checks;
        return std::string("使用中: minicom (PID 1234)");
    };
    Question q;
    q.kind = QuestionKind::PreviousRun;
    q.text = "question";
    bool questionGoneAtTheEnd = false;
    bool mainTookInput = false;
    answer.onModal = [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box != nullptr && box->objectName() == QStringLiteral("PreviousRunQuestion")) return true;  // left open
        questionGoneAtTheEnd = view.PreviousRunBox() == nullptr && view.Model().OpenBox() == std::nullopt;
        mainTookInput = form.isEnabled();
        return false;  // OK
    };
    view.RunStarted();
    EXPECT_TRUE(view.Ask(q));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.boxes.size() == 1; }, 5000)) << "the question was not seen";
    ASSERT_TRUE(view.PreviousRunBox() != nullptr && view.PreviousRunBox()->isVisible());
    QPointer<QMessageBox> question = view.PreviousRunBox();
    view.Withdraw(QuestionKind::PreviousRun);
    view.RunEnded({RunOutcome::PortUnusable, std::string(text::kNoResponse) + "\r\nInput/output error", text::kCapError,
                   Icon::Error, false, LineFailure::PortFailed});
    QTest::qWait(50);  // the closed box goes once its signal has returned
    EXPECT_TRUE(question.isNull() || !question->isVisible());
    EXPECT_TRUE(questionGoneAtTheEnd) << "the question's box was still up under the end's";
    EXPECT_TRUE(mainTookInput);
    ASSERT_EQ(answer.boxes.size(), 2u);
    EXPECT_EQ(answer.boxes[0].text, QStringLiteral("question"));
    EXPECT_EQ(answer.boxes[1].text, Shown(std::string(text::kNoResponse) + "\r\nInput/output error\r\n使用中: minicom (PID 1234)"));
    EXPECT_EQ(answer.boxes[1].caption, Q(text::kCapError));
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(answers.empty()) << "the withdrawn question got an answer";
    EXPECT_EQ(answer.stuck, 0);
}

}  // namespace
}  // namespace verup::test
