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

QtView::QtView(TMain_Form& main, ui::TStatusDlg& status, ui::TVerCheckDlg& ver, AnswerFn answer)
    : main_(main), status_(status), ver_(ver), answer_(std::move(answer)) {
    noticeTimer_.setSingleShot(true);
    noticeTimer_.setInterval(0);
    QObject::connect(&noticeTimer_, &QTimer::timeout, [this] { ShowPending(); });
    QObject::connect(&ver_, &QDialog::finished, &ver_, [this](int result) {
        if (answer_) answer_(QuestionKind::Version, result == QDialog::Accepted ? Answer::Yes : Answer::No);
        // "いいえ" has ended the run and enabled the main window again. The dialog went while the
        // main window was still disabled, and where no window manager hands the keyboard back,
        // no window of the program has it: the main window takes it, with its focus where it
        // was, as a dialog box's owner does when the box closes. After "はい" the run goes on and
        // the main window stays disabled.
        if (main_.isVisible() && main_.isEnabled() && QApplication::activeWindow() == nullptr) main_.activateWindow();
    });
}

void QtView::ProgressChanged(const ProgressReport& report) {
    status_.Apply(report);
    if (report.shown && !status_.isVisible()) {
        ui::KeepAboveOwner(&status_, &main_);
        status_.show();
        status_.raise();
    } else if (!report.shown && status_.isVisible()) {
        status_.hide();
    }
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

std::unique_ptr<QMessageBox> MakeNoticeBox(QWidget* owner, const QString& text) {
    QWidget* parent = owner != nullptr && owner->isEnabled() ? owner : nullptr;
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QString::fromUtf8(text::kCapConfirm), text,
                                             QMessageBox::Ok, parent);
    if (parent == nullptr) ui::KeepAboveOwner(box.get(), owner);
    box->setObjectName(QStringLiteral("RunNotice"));
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

namespace {

// A box that has been answered goes once the signal that said so has returned.
void Dispose(std::unique_ptr<QMessageBox>& box) {
    if (box) box.release()->deleteLater();
}

}  // namespace

bool QtView::Ask(const Question& question) {
    if (!model_.Ask(question)) return false;
    ShowPending();
    return true;
}

void QtView::Notice(const std::string& text) {
    model_.Notice(text);
    noticeTimer_.start();
}

void QtView::ShowPending() {
    const std::optional<Box> box = model_.Next();
    if (!box) return;  // one is open (its answer shows the next one), or nothing waits
    switch (box->kind) {
        case BoxKind::Notice: OpenNoticeBox(box->text); break;
        case BoxKind::PreviousRun: OpenPreviousRunBox(box->question); break;
        case BoxKind::Version: ShowVersionQuestion(box->question); break;
    }
}

void QtView::OpenNoticeBox(const std::string& text) {
    noticeBox_ = MakeNoticeBox(&main_, ToDisplay(text));
    QMessageBox* box = noticeBox_.get();
    QObject::connect(box, &QDialog::finished, box, [this](int) {
        Dispose(noticeBox_);
        model_.Closed(Answer::Closed);
        ShowPending();
    });
    box->open();
}

void QtView::OpenPreviousRunBox(const Question& question) {
    previousBox_ = MakePreviousRunBox(&main_, ToDisplay(question.text), question.defaultYes);
    QMessageBox* box = previousBox_.get();
    // Asked without a nested event loop: the run's timers keep running while it is open.
    QObject::connect(box, &QDialog::finished, box, [this, box](int) {
        const QAbstractButton* clicked = box->clickedButton();
        const Answer a = clicked == box->button(QMessageBox::Yes)  ? Answer::Yes
                         : clicked == box->button(QMessageBox::No) ? Answer::No
                                                                   : Answer::Closed;
        // The answer may ask the next question at once: this box goes first.
        Dispose(previousBox_);
        // A question taken away while open (the run has ended) gets no answer.
        if (const std::optional<Answer> told = model_.Closed(a); told && answer_) answer_(QuestionKind::PreviousRun, *told);
        ShowPending();
    });
    box->open();
    // The focus on the default button, so that Enter takes it as the box shows it.
    if (QPushButton* d = box->defaultButton()) d->setFocus();
}

void QtView::ShowVersionQuestion(const Question& question) {
    ver_.SetCurrentVersion(ToDisplay(question.currentVersion));
    ver_.SetNewVersion(ToDisplay(question.newVersion));
    ui::KeepAboveOwner(&ver_, &main_);
    ver_.Ask();
}

void QtView::Withdraw(QuestionKind kind) {
    // The run ignores the answer this closing delivers: it has already ended.
    if (!model_.Withdraw(kind)) return;
    if (kind == QuestionKind::Version && ver_.isVisible()) ver_.reject();
    if (kind == QuestionKind::PreviousRun && previousBox_ && previousBox_->isVisible()) previousBox_->reject();
}

void QtView::RunStarted() {
    model_.RunStarted();
    main_.SetTakesInput(false);
}

void QtView::RunEnded(const RunEnd& end) {
    const EndShown& shown = model_.RunEnded(end, findingHint);
    main_.SetTakesInput(true);
    if (shown.box) ShowMessageBox(&main_, ToDisplay(shown.text), ToDisplay(shown.caption), shown.icon);
    if (shown.closeProgram) main_.RequestExit();
}

void QtView::Trace(const TraceEntry& entry) {
    const TraceStep step = model_.Trace(entry);
    if (entry.kind == TraceEntry::Kind::Received) main_.Edit1()->setText(QString::number(model_.Received()));
    QPlainTextEdit* memo = main_.Memo2();
    QTextCursor c(memo->document());
    c.movePosition(QTextCursor::End);
    c.insertText(QString::fromStdString(step.added));
    // The model keeps the newest part: what it dropped goes from the front here too.
    if (!step.dropped.empty()) {
        QTextCursor front(memo->document());
        front.movePosition(QTextCursor::Start);
        front.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor,
                           static_cast<int>(QString::fromStdString(step.dropped).size()));
        front.removeSelectedText();
    }
    if (entry.kind == TraceEntry::Kind::Sent) main_.Edit2()->setText(QString::number(model_.Sent()));
}

}  // namespace verup::app
