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
    // Qt's translation (qtbase_ja, installed by main() when present) names the standard buttons
    // in Japanese; Cancel is named here too, so that it reads "キャンセル" also where that
    // translation is missing. "OK" reads the same in both.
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
