#pragma once
// The question asked before the main window appears: the devices on the adapter stop working
// during an update.

#include <QMessageBox>
#include <memory>

namespace verup::app {

// The box itself: the text, the caption "ご確認下さい", the information icon, OK and Cancel.
std::unique_ptr<QMessageBox> MakeStartConfirmation();
// Asks it (or takes the answer of VERUP_TEST_AUTOCONFIRM); true only for OK.
bool ConfirmStart();

}  // namespace verup::app
