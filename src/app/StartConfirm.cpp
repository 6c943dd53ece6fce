#include "app/StartConfirm.h"

#include <QPushButton>

#include "app/QtView.h"
#include "app/TestHooks.h"
#include "update/Texts.h"

namespace verup::app {

std::unique_ptr<QMessageBox> MakeStartConfirmation() {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QString::fromUtf8(text::kCapConfirm),
                                             ToDisplay(text::kStartConfirm), QMessageBox::Ok | QMessageBox::Cancel);
    box->setObjectName(QStringLiteral("StartConfirmation"));
    box->setDefaultButton(QMessageBox::Ok);
    // The program carries no translations; the buttons say what a Japanese system says.
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
    return box;
}

bool ConfirmStart() {
    if (const auto preset = testhooks::AutoConfirm()) {
        testhooks::Log(*preset ? QStringLiteral("confirm ok") : QStringLiteral("confirm cancel"));
        return *preset;
    }
    auto box = MakeStartConfirmation();
    // Esc and the title bar's close give Cancel: anything but OK ends the program.
    return box->exec() == QMessageBox::Ok;
}

}  // namespace verup::app
