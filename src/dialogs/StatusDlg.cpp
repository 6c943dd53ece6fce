#include "dialogs/StatusDlg.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "dialogs/FormBuilder.h"
#include "dialogs/Gauge.h"
#include "dialogs/Placement.h"
#include "dialogs/UiFonts.h"

namespace verup::ui {

TStatusDlg::TStatusDlg(std::function<void()> cancelConfirmed, QWidget* parent)
    : QDialog(parent), cancelConfirmed_(std::move(cancelConfirmed)) {
    // Title bar without a close button; the close request that may still arrive (Alt+F4, the
    // window manager) is answered with the cancel question in closeEvent.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);
    ApplyWindow(this, layout::StatusDlg());
    const BuiltControls c = BuildControls(this, layout::StatusDlg());
    bevel1_ = c.Get<QFrame>("Bevel1");
    lbMsg_ = c.Get<QLabel>("Lb_msg");
    gauge1_ = c.Get<Gauge>("Gauge1");
    lbMsg2_ = c.Get<QLabel>("Lb_msg_2");
    cancelBtn_ = c.Get<QPushButton>("CancelBtn");
    btYes_ = c.Get<QPushButton>("Bt_yes");
    btNo_ = c.Get<QPushButton>("Bt_no");

    connect(cancelBtn_, &QPushButton::clicked, this, &TStatusDlg::CancelBtnClick);
    connect(btYes_, &QPushButton::clicked, this, &TStatusDlg::Bt_yesClick);
    connect(btNo_, &QPushButton::clicked, this, &TStatusDlg::Bt_noClick);

    cancelBtn_->setEnabled(true);
}

void TStatusDlg::Apply(const ProgressReport& report) {
    if (model_.Apply(report)) Draw();
}

void TStatusDlg::Draw() {
    setWindowTitle(QString::fromStdString(model_.Caption()));
    const QString message = QString::fromStdString(model_.Message());
    if (lbMsg_->text() != message) SetMessage(message);
    lbMsg2_->setVisible(model_.Message2Visible());
    gauge1_->setVisible(model_.GaugeVisible());
    gauge1_->setProgress(model_.Gauge());
    cancelBtn_->setEnabled(model_.CancelEnabled());
    const bool asked = model_.QuestionShown();
    cancelBtn_->setVisible(!asked);
    btYes_->setVisible(asked);
    btNo_->setVisible(asked);
}

void TStatusDlg::SetMessage(const QString& text) {
    lbMsg_->setText(text);
    FitTextToWidth(lbMsg_, FontOf(layout::StatusDlg(), layout::StatusDlg().Find("Lb_msg")->font));
}
QString TStatusDlg::Message() const { return lbMsg_->text(); }

void TStatusDlg::CancelBtnClick() {
    if (!model_.PressCancel()) return;
    Draw();
    // A stray Enter must not confirm the cancel: the focus rests on "いいえ".
    btNo_->setFocus(Qt::OtherFocusReason);
}

void TStatusDlg::Bt_yesClick() {
    if (!model_.AnswerYes()) return;
    Draw();
    // Off the screen before the callback: the run ends there and shows its box, a modal one,
    // which must not come up under this dialog (it stays on top) nor leave the focus here.
    hide();
    if (cancelConfirmed_) cancelConfirmed_();
}

void TStatusDlg::Bt_noClick() {
    if (!model_.AnswerNo()) return;
    Draw();
    cancelBtn_->setFocus(Qt::OtherFocusReason);
}

void TStatusDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    CentreOnScreen(this);
}


void TStatusDlg::closeEvent(QCloseEvent* e) {
    // The window never closes on request. While "中止" can be pressed the request asks the cancel
    // question, as "中止" would; while the adapter restarts ("中止" disabled) or the question is
    // already up, it is ignored, so that it can neither cut a restart short nor overwrite the
    // saved message with the question itself.
    e->ignore();
    if (model_.CanAsk()) CancelBtnClick();
}

void TStatusDlg::reject() {
    if (model_.CanAsk()) CancelBtnClick();
}

}  // namespace verup::ui
