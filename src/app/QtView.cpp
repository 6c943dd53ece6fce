#include "app/QtView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "app/MainForm.h"
#include "dialogs/Placement.h"
#include "dialogs/StatusDlg.h"
#include "dialogs/VerCheckDlg.h"
#include "update/Texts.h"

namespace verup::app {

QString ToDisplay(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

void ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, Icon icon) {
    QWidget* parent = owner != nullptr && owner->isEnabled() ? owner : nullptr;
    QMessageBox box(icon == Icon::Information ? QMessageBox::Information : QMessageBox::Critical, caption, text,
                    QMessageBox::Ok, parent);
    if (parent == nullptr) ui::KeepAboveOwner(&box, owner);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.exec();
}

QtView::QtView(TMain_Form& main, ui::TStatusDlg& status, ui::TVerCheckDlg& ver, std::function<void(bool)> answer)
    : main_(main), status_(status), ver_(ver), answer_(std::move(answer)) {
    QObject::connect(&ver_, &QDialog::finished, &ver_, [this](int result) {
        if (answer_) answer_(result == QDialog::Accepted);
        // "いいえ" has ended the run and enabled the main window again. The dialog went while the
        // main window was still disabled, and where no window manager hands the keyboard back,
        // no window of the program has it: the main window takes it, with its focus where it
        // was, as a dialog box's owner does when the box closes. After "はい" the run goes on and
        // the main window stays disabled.
        if (main_.isVisible() && main_.isEnabled() && QApplication::activeWindow() == nullptr) main_.activateWindow();
    });
}

void QtView::StatusShow() {
    ui::KeepAboveOwner(&status_, &main_);
    status_.show();
    status_.raise();
}
void QtView::StatusHide() { status_.hide(); }
void QtView::StatusSetCaption(const std::string& text) { status_.setWindowTitle(ToDisplay(text)); }
void QtView::StatusSetMessage(const std::string& text) { status_.SetMessage(ToDisplay(text)); }
void QtView::StatusSetMessage2Visible(bool visible) { status_.SetMessage2Visible(visible); }
void QtView::StatusSetGaugeVisible(bool visible) { status_.SetGaugeVisible(visible); }
void QtView::StatusSetGauge(int progress) { status_.SetGauge(progress); }
void QtView::StatusSetCancelEnabled(bool enabled) { status_.SetCancelEnabled(enabled); }
void QtView::StatusDropQuestion() { status_.DropQuestion(); }

void QtView::VerSetCurrentVersion(const std::string& text) { ver_.SetCurrentVersion(ToDisplay(text)); }
void QtView::VerSetNewVersion(const std::string& text) { ver_.SetNewVersion(ToDisplay(text)); }
void QtView::VerAsk() {
    ui::KeepAboveOwner(&ver_, &main_);
    ver_.Ask();
}
void QtView::VerDismiss() {
    // The engine ignores the "no" this closing delivers: the run has already ended.
    if (ver_.isVisible()) ver_.reject();
}

std::unique_ptr<QMessageBox> MakePreviousRunBox(QWidget* owner, const QString& text, bool defaultYes) {
    QWidget* parent = owner != nullptr && owner->isEnabled() ? owner : nullptr;
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QString::fromUtf8(text::kCapConfirm), text,
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    if (parent == nullptr) ui::KeepAboveOwner(box.get(), owner);
    box->setObjectName(QStringLiteral("PreviousRunQuestion"));
    // "いいえ" is the default where the saved settings may be another adapter's.
    box->setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    // Esc and the close button are "キャンセル": not now, nothing changes.
    box->setEscapeButton(QMessageBox::Cancel);
    // Named here so that they read so also where Qt's Japanese translation is missing.
    box->button(QMessageBox::Yes)->setText(QStringLiteral("はい"));
    box->button(QMessageBox::No)->setText(QStringLiteral("いいえ"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

bool QtView::PreviousRunAsk(const PreviousRunQuestion& question) {
    previousBox_ = MakePreviousRunBox(&main_, ToDisplay(question.text), question.defaultYes);
    QMessageBox* box = previousBox_.get();
    // Asked without a nested event loop: the run's timers keep running while it is open.
    QObject::connect(box, &QDialog::finished, box, [this, box](int) {
        const QAbstractButton* clicked = box->clickedButton();
        const PreviousRunChoice choice = clicked == box->button(QMessageBox::Yes)  ? PreviousRunChoice::Saved
                                         : clicked == box->button(QMessageBox::No) ? PreviousRunChoice::Adapter
                                                                                   : PreviousRunChoice::NotNow;
        if (previousAnswer_) previousAnswer_(choice);
    });
    box->open();
    // The focus on the default button, so that Enter takes it as the box shows it.
    if (QPushButton* d = box->defaultButton()) d->setFocus();
    return true;
}

void QtView::PreviousRunDismiss() {
    if (!previousBox_ || !previousBox_->isVisible()) return;
    // The engine ignores the answer this closing delivers: the run has already ended.
    previousBox_->reject();
}

void QtView::MessageBox(const std::string& text, const std::string& caption, Icon icon) {
    ShowMessageBox(&main_, ToDisplay(messageHint ? messageHint(text) : text), ToDisplay(caption), icon);
}

void QtView::SetMainEnabled(bool enabled) { main_.SetTakesInput(enabled); }
void QtView::RequestExit() { main_.RequestExit(); }

void QtView::TraceAppend(const std::string& text) {
    QPlainTextEdit* memo = main_.Memo2();
    QTextCursor c(memo->document());
    c.movePosition(QTextCursor::End);
    c.insertText(QString::fromStdString(text));
    // Keep only the newest part; the trace must not grow for ever during a long transfer.
    const int excess = memo->document()->characterCount() - 1 - kTraceLimit;
    if (excess > 0) {
        QTextCursor front(memo->document());
        front.movePosition(QTextCursor::Start);
        front.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, excess);
        front.removeSelectedText();
    }
}

void QtView::TraceSetRecvCount(int n) { main_.Edit1()->setText(QString::number(n)); }
void QtView::TraceSetSendLength(int n) { main_.Edit2()->setText(QString::number(n)); }

}  // namespace verup::app
