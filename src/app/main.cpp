// Program entry: single-instance guard, start confirmation, the windows, the message loop.

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/SingleInstance.h"
#include "app/StartConfirm.h"
#include "serial/SystemPort.h"
#include "app/TestHooks.h"
#include "dialogs/UiFonts.h"
#include "layout/CommandLine.h"
#include "serial/PortList.h"

using namespace verup;
using namespace verup::app;

namespace {

layout::WindowCommandLine Parse(const QStringList& args) {
    std::vector<std::string> utf8;
    for (int i = 1; i < args.size(); ++i) utf8.push_back(args.at(i).toStdString());
    return layout::ParseWindowCommandLine(utf8);
}

// The help's language: Japanese when the user's is (the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty starts with "ja"), English otherwise.
bool JapaneseUser() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return std::strncmp(value, "ja", 2) == 0;
    }
    return false;
}

void PrintHelp() {
    std::fputs(JapaneseUser()
                   ? "使い方: ta-verup [--port デバイス] [ファームウェアファイル]\n"
                     "シリアル回線でつないだ ISDN ターミナルアダプタ (本機) のファームウェアを\n"
                     "バージョンアップし、設定値を保ちます。バージョンアップの画面を開きます。\n"
                     "バージョンアップは「実行」を押すと始まります。\n"
                     "\n"
                     "  ファームウェアファイル  画面のファームウェアファイルの欄に入れます\n"
                     "                          (オプションでない最初の引数)\n"
                     "  --port デバイス         画面のポートの欄に入れます (/dev/ttyUSB0 など)\n"
                     "  -h, --help              このヘルプを表示して終了します\n"
                     "  --version               バージョンを表示して終了します\n"
                     "\n"
                     "動くのはデスクトップごとに 1 つだけです。もう一度起動すると、動いている\n"
                     "画面が前に出ます。画面を使わないときは ta-verup-cli(1)。\n"
                     "詳しくは: man ta-verup\n"
                   : "Usage: ta-verup [--port DEVICE] [firmware-image]\n"
                     "Replaces the firmware of an ISDN terminal adapter on a serial line and keeps its\n"
                     "settings. Opens the update window; the update starts when \"実行\" is pressed.\n"
                     "\n"
                     "  firmware-image   fills in the firmware image file (the first argument that is\n"
                     "                   not an option)\n"
                     "  --port DEVICE    fills in the port, e.g. /dev/ttyUSB0\n"
                     "  -h, --help       shows this help and exits\n"
                     "  --version        shows the version and exits\n"
                     "\n"
                     "Only one copy runs per desktop: a second start brings the running window\n"
                     "forward.\n"
                     "Without a window: ta-verup-cli(1). Manual: man ta-verup\n",
               stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // "--help" and "--version" answer on stdout and end the program before anything needs a
    // display, the single-instance guard or the start confirmation.
    {
        const layout::WindowCommandLine early = layout::ParseWindowCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (early.help) {
            PrintHelp();
            return 0;
        }
        if (early.version) {
            std::printf("ta-verup %s\n", VERUP_VERSION);
            return 0;
        }
        for (const auto& o : early.ignored) std::fprintf(stderr, "ta-verup: %s is not an option of this program; ignored\n", o.c_str());
    }

    QApplication app(argc, argv);
    // The application title ("ISDN TA バージョンアップ ユーティリティ") captions the generic error
    // report; it is deliberately not made the display name, which Qt would append to every
    // window's caption on Linux and Windows.
    QCoreApplication::setApplicationName(QStringLiteral("ta-verup"));
    // Ties the windows to the installed ta-verup.desktop: its name is the Wayland app ID, and the
    // X11 window class Qt derives from the application name ("ta-verup") is the entry's
    // StartupWMClass.
    QGuiApplication::setDesktopFileName(QStringLiteral("ta-verup"));
    // The program ends only on request ("終了", the end of an update run), never because a
    // window was closed.
    app.setQuitOnLastWindowClosed(false);

    SingleInstance guard;
    const SingleInstance::Outcome outcome = guard.Acquire();
    if (outcome == SingleInstance::Outcome::Running) {
        // Bring the running copy forward and end quietly: no window, no question.
        const bool delivered = guard.AskRunningCopyToRaise(2000);
        testhooks::Log(delivered ? QStringLiteral("second delivered") : QStringLiteral("second undelivered"));
        return 0;
    }
    testhooks::Log(outcome == SingleInstance::Outcome::First ? QStringLiteral("first") : QStringLiteral("unguarded"));

    ui::InstallFontSubstitutions();
    // Qt's own texts (the file dialog, standard buttons) in Japanese like the rest of the
    // program, when the translation is installed; English otherwise.
    QTranslator qtJapanese;
    if (qtJapanese.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtJapanese);

    // Listening before the question, so that a start made meanwhile is already turned away.
    TMain_Form* mainForm = nullptr;
    bool raisePending = false;
    if (outcome == SingleInstance::Outcome::First) {
        guard.Listen();
        QObject::connect(&guard, &SingleInstance::raiseRequested, [&] {
            if (mainForm != nullptr) mainForm->RaiseRequested();
            else raisePending = true;
        });
    }

    if (!ConfirmStart()) {
        testhooks::Log(QStringLiteral("exit 0"));
        return 0;
    }

    std::unique_ptr<Port> port = MakeSystemPort();
    TMain_Form form(*port, [] { return ListSerialPorts(); });
    form.DescribePorts(DescribeSerialPorts);
    form.onRaiseRequested = [] { testhooks::Log(QStringLiteral("raise-request")); };
    mainForm = &form;
    // The image file and the port box (so that the utility can be started against a simulator's
    // pseudo-terminal), from the arguments as Qt decoded them.
    const layout::WindowCommandLine cl = Parse(QCoreApplication::arguments());
    form.FormCreate(QString::fromStdString(cl.file));
    form.SetPortText(QString::fromStdString(cl.port));
    form.show();
    if (raisePending) form.RaiseRequested();
    testhooks::Log(QStringLiteral("window shown"));
    if (const int ms = testhooks::QuitAfterMs()) QTimer::singleShot(ms, &form, &TMain_Form::Bt_endClick);

    app.exec();
    mainForm = nullptr;
    testhooks::Log(QStringLiteral("exit 0"));
    return 0;
}
