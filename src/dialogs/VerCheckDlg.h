#pragma once
// The version confirmation dialog: the adapter's current version next to the image's version,
// and the question whether to transfer the program. Shown modally; "はい" is the only yes.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace verup::ui {

class TVerCheckDlg : public QDialog {
    Q_OBJECT
public:
    explicit TVerCheckDlg(QWidget* parent = nullptr);

    void SetCurrentVersion(const QString& text);  // Lb_ver
    void SetNewVersion(const QString& text);      // Lb_upver
    QString CurrentVersion() const;
    QString NewVersion() const;

    // Shows the dialog modally and returns at once; the answer comes with finished(): Accepted
    // only for "はい"; "いいえ", Enter (the focus starts on "いいえ"), Esc and the title bar's
    // close button all answer no.
    void Ask();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLabel* lbVer_ = nullptr;
    QLabel* lbUpver_ = nullptr;
    QPushButton* okBtn_ = nullptr;
    QPushButton* cancelBtn_ = nullptr;
};

}  // namespace verup::ui
