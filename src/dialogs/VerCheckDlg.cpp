#include "dialogs/VerCheckDlg.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "dialogs/Panels.h"
#include "dialogs/Pictures.h"
#include "dialogs/Placement.h"
#include "dialogs/UiFonts.h"

namespace verup::ui {

namespace {

QLabel* Label(QWidget* parent, const char* name, const QString& text, int px, const QRect& r) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(PixelFont(kPGothic, px));
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(r);
    return l;
}

// The version labels size themselves to their text, from their fixed top-left corner.
void SetAutoSized(QLabel* l, const QString& text) {
    l->setText(text);
    l->resize(l->sizeHint());
}

}  // namespace

TVerCheckDlg::TVerCheckDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("VerCheckDlg"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("バージョンの確認"));
    setFont(PixelFont(kPGothic, 12));
    setFixedSize(425, 308);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(8, 8, 409, 233);

    Label(this, "Label1", QStringLiteral("現在のバージョン"), 19, QRect(42, 32, 138, 19));
    Label(this, "Label2", QStringLiteral("新しいバージョン"), 19, QRect(266, 32, 133, 19));

    QFrame* panel2 = WhitePanel(this, "Panel2", QRect(48, 64, 100, 36));
    lbVer_ = Label(panel2, "Lb_ver", QStringLiteral("     "), 29, QRect(16, 2, 45, 29));
    PictureLabel(this, "Image1", ArrowPicture(), QPoint(184, 64));
    QFrame* panel3 = WhitePanel(this, "Panel3", QRect(272, 64, 100, 36));
    lbUpver_ = Label(panel3, "Lb_upver", QStringLiteral("     "), 29, QRect(16, 2, 45, 29));

    QLabel* label3 = Label(this, "Label3", QStringLiteral("プログラムを転送しますか？"), 19, QRect(109, 112, 225, 19));
    QPalette pal = label3->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    label3->setPalette(pal);

    QFrame* panel1 = WhitePanel(this, "Panel1", QRect(24, 144, 377, 73));
    PictureLabel(panel1, "Image2", InfoBubblePicture(), QPoint(8, 16));
    Label(panel1, "Label4", QStringLiteral("ホームページの注意をよくご覧になってから、バージョン"), 13,
          QRect(56, 16, 300, 13));
    Label(panel1, "Label5", QStringLiteral("アップを行ってください。"), 13, QRect(56, 32, 129, 13));

    okBtn_ = new QPushButton(QStringLiteral("はい"), this);
    okBtn_->setObjectName(QStringLiteral("OKBtn"));
    okBtn_->setFont(PixelFont(kPGothic, 16));
    okBtn_->setGeometry(62, 262, 80, 32);
    okBtn_->setDefault(true);
    cancelBtn_ = new QPushButton(QStringLiteral("いいえ"), this);
    cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
    cancelBtn_->setFont(PixelFont(kPGothic, 16));
    cancelBtn_->setGeometry(318, 262, 80, 32);
    // Both buttons are auto-default: Enter presses the one that has the focus, and the focus
    // starts on "いいえ" (showEvent), so Enter answers no unless the user moves it.
    okBtn_->setAutoDefault(true);
    cancelBtn_->setAutoDefault(true);
    setTabOrder(okBtn_, cancelBtn_);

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
