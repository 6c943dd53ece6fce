// Entry of the GUI suites: a QApplication on the offscreen platform (or, for the suite built with
// VERUP_GUI_ON_X11, on the X server its run script started), then GoogleTest.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "dialogs/UiFonts.h"

int main(int argc, char** argv) {
#ifdef VERUP_GUI_ON_X11
    qputenv("QT_QPA_PLATFORM", "xcb");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // A runtime directory of the suite's own, so that nothing here meets a copy of the program
    // that a user runs on this machine.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    verup::ui::InstallFontSubstitutions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
