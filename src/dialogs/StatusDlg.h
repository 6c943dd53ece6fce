#pragma once
// The progress dialog: what the update run is doing, a gauge, and "中止" with its yes/no
// question inside the same window. Modeless, always on top, hidden until a phase shows it.

#include <QDialog>
#include <QString>
#include <functional>

#include "update/CancelQuestion.h"

class QFrame;
class QLabel;
class QPushButton;

namespace verup::ui {

class Gauge;

class TStatusDlg : public QDialog {
    Q_OBJECT
public:
    // cancelConfirmed is called when "はい" answers the cancel question, once the dialog has
    // hidden itself; the main window passes the engine's CancelConfirmed, which ends the update
    // run. It is the dialog's only call out.
    explicit TStatusDlg(std::function<void()> cancelConfirmed, QWidget* parent = nullptr);

    // What the phases do with the dialog.
    void SetMessage(const QString& text);
    QString Message() const;
    void SetMessage2Visible(bool visible);
    void SetGaugeVisible(bool visible);
    void SetGauge(int progress);
    void SetCancelEnabled(bool enabled);
    // Shows "中止" and hides "はい"/"いいえ": a pending question is dropped.
    void DropQuestion();
    bool QuestionShown() const;

    // Handlers of the buttons.
    void CancelBtnClick();
    void Bt_yesClick();
    void Bt_noClick();

    // The message that Lb_msg held when the question replaced it.
    QString Msg_str;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Esc lands here: it presses "中止" when that button can be pressed, and nothing else.
    void reject() override;

private:
    std::function<void()> cancelConfirmed_;
    CancelQuestion question_;
    QFrame* bevel1_ = nullptr;
    QLabel* lbMsg_ = nullptr;
    Gauge* gauge1_ = nullptr;
    QLabel* lbMsg2_ = nullptr;
    QPushButton* cancelBtn_ = nullptr;
    QPushButton* btYes_ = nullptr;
    QPushButton* btNo_ = nullptr;
};

}  // namespace verup::ui
