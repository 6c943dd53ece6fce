// Program entry: single-instance guard, start confirmation, the windows, the message loop.

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QTimer>

#include "app/MainForm.h"
#include "app/SingleInstance.h"
#include "app/StartConfirm.h"
#include "app/SystemPort.h"
#include "app/TestHooks.h"
#include "dialogs/UiFonts.h"
#include "serial/PortList.h"

using namespace verup;
using namespace verup::app;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The application title ("ISDN TA バージョンアップ ユーティリティ") captions the generic error
    // report; it is deliberately not made the display name, which Qt would append to every
    // window's caption on Linux and Windows.
    QCoreApplication::setApplicationName(QStringLiteral("ta-verup"));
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
    form.onRaiseRequested = [] { testhooks::Log(QStringLiteral("raise-request")); };
    mainForm = &form;
    // The first argument that is not an option names the image file. "--port DEVICE" fills in
    // the port box, so that the utility can be started against a simulator's pseudo-terminal.
    QString file;
    QString device;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--port") && i + 1 < args.size()) device = args.at(++i);
        else if (args.at(i).startsWith(QLatin1String("--port="))) device = args.at(i).mid(7);
        else if (file.isEmpty()) file = args.at(i);
    }
    form.FormCreate(file);
    form.SetPortText(device);
    form.show();
    if (raisePending) form.RaiseRequested();
    testhooks::Log(QStringLiteral("window shown"));
    if (const int ms = testhooks::QuitAfterMs()) QTimer::singleShot(ms, &form, &TMain_Form::Bt_endClick);

    app.exec();
    mainForm = nullptr;
    testhooks::Log(QStringLiteral("exit 0"));
    return 0;
}
