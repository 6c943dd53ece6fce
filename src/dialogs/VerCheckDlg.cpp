#include "dialogs/VerCheckDlg.h"

#include <QLabel>
#include <QPushButton>

#include "dialogs/FormBuilder.h"
#include "dialogs/Placement.h"

namespace verup::ui {

namespace {

// The version labels size themselves to their text, from their fixed top-left corner.
void SetAutoSized(QLabel* l, const QString& text) {
    l->setText(text);
    l->resize(l->sizeHint());
}

}  // namespace

TVerCheckDlg::TVerCheckDlg(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    ApplyWindow(this, layout::VerCheckDlg());
    const BuiltControls c = BuildControls(this, layout::VerCheckDlg());
    lbVer_ = c.Get<QLabel>("Lb_ver");
    lbUpver_ = c.Get<QLabel>("Lb_upver");
    okBtn_ = c.Get<QPushButton>("OKBtn");
    cancelBtn_ = c.Get<QPushButton>("CancelBtn");
    // Both buttons are auto-default: Enter presses the one that has the focus, and the focus
    // starts on "いいえ" (showEvent), so Enter answers no unless the user moves it.
    okBtn_->setAutoDefault(true);
    cancelBtn_->setAutoDefault(true);

    connect(okBtn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
}

void TVerCheckDlg::SetCurrentVersion(const QString& text) { SetAutoSized(lbVer_, text); }
void TVerCheckDlg::SetNewVersion(const QString& text) { SetAutoSized(lbUpver_, text); }
QString TVerCheckDlg::CurrentVersion() const { return lbVer_->text(); }
QString TVerCheckDlg::NewVersion() const { return lbUpver_->text(); }

void TVerCheckDlg::Ask() {
    // Modal to the whole program, as the question always was, but without a nested event loop:
    // the update run's timers go on in the program's own loop.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void TVerCheckDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    CentreOnScreen(this);
    cancelBtn_->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace verup::ui
