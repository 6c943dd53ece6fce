#include "dialogs/StatusDlg.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "dialogs/Gauge.h"
#include "dialogs/Placement.h"
#include "dialogs/UiFonts.h"
#include "update/Texts.h"

namespace verup::ui {

TStatusDlg::TStatusDlg(std::function<void()> cancelConfirmed, QWidget* parent)
    : QDialog(parent), cancelConfirmed_(std::move(cancelConfirmed)) {
    setObjectName(QStringLiteral("StatusDlg"));
    // Title bar without a close button; the close request that may still arrive (Alt+F4, the
    // window manager) is answered with the cancel question in closeEvent.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);
    setWindowTitle(QString::fromUtf8(text::kCapUpdating));
    setFont(PixelFont(kPGothic, 12));
    setFixedSize(362, 132);

    bevel1_ = new QFrame(this);
    bevel1_->setObjectName(QStringLiteral("Bevel1"));
    bevel1_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel1_->setGeometry(6, 13, 350, 77);

    lbMsg_ = new QLabel(QString::fromUtf8(text::kMsgErasing), this);
    lbMsg_->setObjectName(QStringLiteral("Lb_msg"));
    lbMsg_->setFont(PixelFont(kPGothic, 15));
    lbMsg_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbMsg_->setGeometry(16, 26, 329, 23);

    gauge1_ = new Gauge(this);
    gauge1_->setObjectName(QStringLiteral("Gauge1"));
    gauge1_->setFont(PixelFont(kTerminal, 19));
    gauge1_->setGeometry(44, 58, 280, 24);

    lbMsg2_ = new QLabel(QString::fromUtf8(text::kMsgWait), this);
    lbMsg2_->setObjectName(QStringLiteral("Lb_msg_2"));
    lbMsg2_->setFont(PixelFont(kPGothic, 15));
    lbMsg2_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbMsg2_->setGeometry(16, 58, 329, 24);
    lbMsg2_->hide();

    cancelBtn_ = new QPushButton(QStringLiteral("中止"), this);
    cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
    cancelBtn_->setGeometry(144, 97, 76, 25);
    btYes_ = new QPushButton(QStringLiteral("はい"), this);
    btYes_->setObjectName(QStringLiteral("Bt_yes"));
    btYes_->setGeometry(40, 97, 76, 25);
    btYes_->hide();
    btNo_ = new QPushButton(QStringLiteral("いいえ"), this);
    btNo_->setObjectName(QStringLiteral("Bt_no"));
    btNo_->setGeometry(247, 97, 76, 25);
    btNo_->hide();
    setTabOrder(cancelBtn_, btYes_);
    setTabOrder(btYes_, btNo_);

    connect(cancelBtn_, &QPushButton::clicked, this, &TStatusDlg::CancelBtnClick);
    connect(btYes_, &QPushButton::clicked, this, &TStatusDlg::Bt_yesClick);
    connect(btNo_, &QPushButton::clicked, this, &TStatusDlg::Bt_noClick);

    cancelBtn_->setEnabled(true);
}

void TStatusDlg::SetMessage(const QString& text) {
    lbMsg_->setText(text);
    FitTextToWidth(lbMsg_, PixelFont(kPGothic, 15));
}
QString TStatusDlg::Message() const { return lbMsg_->text(); }
void TStatusDlg::SetMessage2Visible(bool visible) { lbMsg2_->setVisible(visible); }
void TStatusDlg::SetGaugeVisible(bool visible) { gauge1_->setVisible(visible); }
void TStatusDlg::SetGauge(int progress) { gauge1_->setProgress(progress); }
void TStatusDlg::SetCancelEnabled(bool enabled) { cancelBtn_->setEnabled(enabled); }

void TStatusDlg::DropQuestion() {
    cancelBtn_->show();
    btYes_->hide();
    btNo_->hide();
}

bool TStatusDlg::QuestionShown() const { return !btYes_->isHidden(); }

bool TStatusDlg::CanAskCancel() const {
    return isVisible() && !cancelBtn_->isHidden() && cancelBtn_->isEnabled();
}

void TStatusDlg::CancelBtnClick() {
    cancelBtn_->hide();
    btYes_->show();
    btNo_->show();
    Msg_str = lbMsg_->text();
    SetMessage(QString::fromUtf8(text::kCancelQuestion));
    // A stray Enter must not confirm the cancel: the focus rests on "いいえ".
    btNo_->setFocus(Qt::OtherFocusReason);
}

void TStatusDlg::Bt_yesClick() {
    DropQuestion();
    if (cancelConfirmed_) cancelConfirmed_();
    hide();
}

void TStatusDlg::Bt_noClick() {
    DropQuestion();
    SetMessage(Msg_str);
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
    if (CanAskCancel()) CancelBtnClick();
}

void TStatusDlg::reject() {
    if (CanAskCancel()) CancelBtnClick();
}

}  // namespace verup::ui
