#pragma once
// The progress dialog: what the update run is doing, a gauge, and "中止" with its yes/no
// question inside the same window. Modeless, always on top, hidden until a phase shows it.

#include <QDialog>
#include <QString>
#include <functional>

#include "update/ProgressDialog.h"

class QFrame;
class QLabel;
class QPushButton;

namespace verup::ui {

class Gauge;

// It draws its model (update/ProgressDialog.h): the caption, the message, the second line, the
// gauge and the buttons are what the model says, after each report of the run and each button.
class TStatusDlg : public QDialog {
    Q_OBJECT
public:
    // cancelConfirmed is called when "はい" answers the cancel question, once the dialog has
    // hidden itself; the main window passes the run's answer to it, which ends the update run.
    // It is the dialog's only call out.
    explicit TStatusDlg(std::function<void()> cancelConfirmed, QWidget* parent = nullptr);

    // The run's progress: the model takes it and the dialog draws the model. Shown or hidden as
    // the report says is the owner's to do (it keeps the dialog above its main window).
    void Apply(const ProgressReport& report);
    const ProgressDialog& Model() const { return model_; }
    QString Message() const;
    bool QuestionShown() const { return model_.QuestionShown(); }

    // Handlers of the buttons.
    void CancelBtnClick();
    void Bt_yesClick();
    void Bt_noClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Esc lands here: it presses "中止" when that button can be pressed, and nothing else.
    void reject() override;

private:
    void Draw();
    void SetMessage(const QString& text);

    std::function<void()> cancelConfirmed_;
    ProgressDialog model_;
    QFrame* bevel1_ = nullptr;
    QLabel* lbMsg_ = nullptr;
    Gauge* gauge1_ = nullptr;
    QLabel* lbMsg2_ = nullptr;
    QPushButton* cancelBtn_ = nullptr;
    QPushButton* btYes_ = nullptr;
    QPushButton* btNo_ = nullptr;
};

}  // namespace verup::ui
