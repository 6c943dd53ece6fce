#include "app/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <exception>

#include "app/QtTimers.h"
#include "app/QtView.h"
#include "dialogs/Panels.h"
#include "dialogs/Pictures.h"
#include "dialogs/Placement.h"
#include "dialogs/StatusDlg.h"
#include "dialogs/UiFonts.h"
#include "dialogs/VerCheckDlg.h"
#include "update/Texts.h"

namespace verup::app {

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QPoint& at, int px = 0) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    if (px > 0) l->setFont(ui::PixelFont(ui::kPGothic, px));
    l->move(at);
    l->resize(l->sizeHint());  // labels size themselves to their text
    return l;
}

QLabel* MakeFixedLabel(QWidget* parent, const char* name, const QString& text, const QRect& r, const QFont& f,
                       Qt::Alignment align) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(f);
    l->setAlignment(align);
    l->setGeometry(r);
    return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& r, int px = 0) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (px > 0) b->setFont(ui::PixelFont(ui::kPGothic, px));
    b->setGeometry(r);
    return b;
}

}  // namespace

QString TMain_Form::FileFilter() { return QStringLiteral("ﾌｧｰﾑｳｪｱﾌｧｲﾙ(RV*.*) (RV*.?\?\?)"); }

TMain_Form::TMain_Form(Port& port, PortLister listPorts, Timers* timers, QWidget* parent)
    : QWidget(parent), listPorts_(std::move(listPorts)) {
    setObjectName(QStringLiteral("Main_Form"));
    // A fixed dialog border: no resizing, no minimise or maximise button, and no close button;
    // the program is left through "終了" or at the end of an update run.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromUtf8(text::kMainCaption));
    setFont(ui::PixelFont(ui::kPGothic, 15));
    setFixedSize(418, 457);
    BuildControls();

    exitAction = [] { QCoreApplication::exit(0); };
    pickFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), FileFilter());
    };

    verCheckDlg_ = std::make_unique<ui::TVerCheckDlg>();
    statusDlg_ = std::make_unique<ui::TStatusDlg>([this] { engine_->CancelConfirmed(); });
    view_ = std::make_unique<QtView>(*this, *statusDlg_, *verCheckDlg_,
                                     [this](bool yes) { Guarded([this, yes] { engine_->VersionAnswered(yes); }); });
    Timers* t = timers;
    if (t == nullptr) {
        ownTimers_ = std::make_unique<QtTimers>();
        ownTimers_->SetHandler([this](TimerId id) { Guarded([this, id] { engine_->OnTimer(id); }); });
        t = ownTimers_.get();
    }
    engine_ = std::make_unique<Engine>(port, *t, *view_);
}

TMain_Form::~TMain_Form() {
    if (engine_) {
        engine_->timers().SetInterval(TimerId::Tm_timeout, 0);
        engine_->timers().SetInterval(TimerId::Timer1, 0);
        engine_->timers().SetInterval(TimerId::Timer2, 0);
        engine_->Comm1Close();
    }
}

void TMain_Form::BuildControls() {
    ui::PictureLabel(this, "Image2", ui::HeadingPicture(), QPoint(6, 8));
    QLabel* label10 = MakeLabel(this, "Label10", QStringLiteral("Ver 3.10"), QPoint(344, 23));
    label10->setFont(ui::PixelFont(ui::kPGothic, 16, true));
    label10->resize(label10->sizeHint());
    const QFont title = ui::PixelFont(ui::kUIGothic, 32);
    ui::FitTextToWidth(MakeFixedLabel(this, "Label5", QStringLiteral("ISDN ターミナルアダプタ"), QRect(8, 47, 402, 33),
                                      title, Qt::AlignHCenter | Qt::AlignTop),
                       title);
    ui::FitTextToWidth(MakeFixedLabel(this, "Label13", QStringLiteral("バージョンアップ ユーティリティ"),
                                      QRect(8, 79, 402, 33), title, Qt::AlignHCenter | Qt::AlignTop),
                       title);

    auto* panel1 = new QFrame(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel1->setGeometry(8, 120, 401, 145);
    MakeLabel(panel1, "Label3", QStringLiteral("ファイル名"), QPoint(24, 24));
    edFilename_ = new QLineEdit(panel1);
    edFilename_->setObjectName(QStringLiteral("Ed_filename"));
    edFilename_->setGeometry(117, 18, 201, 23);
    btRef_ = MakeButton(panel1, "Bt_ref", QStringLiteral("参照"), QRect(336, 18, 49, 25));
    MakeLabel(panel1, "Label4", QStringLiteral("接続ポート"), QPoint(24, 68));
    cboxCom_ = new QComboBox(panel1);
    cboxCom_->setObjectName(QStringLiteral("CBox_com"));
    cboxCom_->setGeometry(117, 62, 145, 23);
    cboxCom_->setMaxVisibleItems(9);
#ifdef _WIN32
    for (int i = 1; i <= 20; ++i) cboxCom_->addItem(QStringLiteral("COM%1").arg(i));
#else
    // The serial devices found on this machine; the box is editable so that any device path
    // (a USB adapter plugged in later, a simulator's pseudo-terminal) can be typed.
    cboxCom_->setEditable(true);
    cboxCom_->setInsertPolicy(QComboBox::NoInsert);
    if (listPorts_) {
        for (const std::string& n : listPorts_()) cboxCom_->addItem(QString::fromStdString(n));
    }
#endif
    MakeLabel(panel1, "Label1", QStringLiteral("ボーレート"), QPoint(24, 108));
    cboxBps_ = new QComboBox(panel1);
    cboxBps_->setObjectName(QStringLiteral("CBox_bps"));
    cboxBps_->setGeometry(117, 102, 145, 23);
    cboxBps_->addItems({QStringLiteral("38400"), QStringLiteral("115200")});

    QFrame* panel2 = ui::WhitePanel(this, "Panel2", QRect(8, 280, 401, 113));
    MakeLabel(panel2, "Label2", QStringLiteral("本機にプログラムを転送する場合は，接続ポートと、接続方式、"), QPoint(16, 8), 13);
    MakeLabel(panel2, "Label6", QStringLiteral("ファームウェアファイルを選択し、実行ボタンをクリックしてください。"), QPoint(16, 28), 13);
    ui::PictureLabel(panel2, "Image3", ui::NoticeIcon(), QPoint(24, 52));
    MakeLabel(panel2, "Label7", QStringLiteral("バージョンアップ中は、他のプログラムを起動していますと"), QPoint(72, 52), 13);
    MakeLabel(panel2, "Label8", QStringLiteral("バージョンアップを失敗することがあります。他のプログラ"), QPoint(72, 70), 13);
    MakeLabel(panel2, "Label9", QStringLiteral("ムを終了させてからご利用ください。"), QPoint(72, 88), 13);

    btJikkou_ = MakeButton(this, "Bt_jikkou", QStringLiteral("実行"), QRect(40, 408, 150, 41), 20);
    btEnd_ = MakeButton(this, "Bt_end", QStringLiteral("終了"), QRect(224, 408, 150, 41), 20);

    // The trace lies to the right of the client area and is never seen; it takes no focus so
    // that Tab never walks into it.
    memo2_ = new QPlainTextEdit(this);
    memo2_->setObjectName(QStringLiteral("Memo2"));
    memo2_->setGeometry(448, 8, 265, 305);
    memo2_->setReadOnly(true);
    memo2_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo2_->setFocusPolicy(Qt::NoFocus);
    MakeLabel(this, "Label11", QStringLiteral("send"), QPoint(456, 344));
    edit2_ = new QLineEdit(QStringLiteral("0"), this);
    edit2_->setObjectName(QStringLiteral("Edit2"));
    edit2_->setGeometry(504, 336, 121, 23);
    edit2_->setFocusPolicy(Qt::NoFocus);
    MakeLabel(this, "Label12", QStringLiteral("recive"), QPoint(456, 384));
    edit1_ = new QLineEdit(QStringLiteral("0"), this);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    edit1_->setGeometry(504, 376, 121, 23);
    edit1_->setFocusPolicy(Qt::NoFocus);

    setTabOrder(edFilename_, btRef_);
    setTabOrder(btRef_, cboxCom_);
    setTabOrder(cboxCom_, cboxBps_);
    setTabOrder(cboxBps_, btJikkou_);
    setTabOrder(btJikkou_, btEnd_);

    connect(btRef_, &QPushButton::clicked, this, &TMain_Form::Bt_refClick);
    connect(btJikkou_, &QPushButton::clicked, this, &TMain_Form::Bt_jikkouClick);
    connect(btEnd_, &QPushButton::clicked, this, &TMain_Form::Bt_endClick);
}

void TMain_Form::FormCreate(const QString& commandLineFile) {
    Guarded([&] {
        const std::string box = engine_->FormCreate(commandLineFile.toStdString());
        edFilename_->setText(QString::fromStdString(box));
        if (cboxCom_->count() > 0) cboxCom_->setCurrentIndex(0);
        cboxBps_->setCurrentIndex(1);
    });
}

void TMain_Form::SetPortText(const QString& device) {
    if (device.isEmpty()) return;
    const int i = cboxCom_->findText(device);
    if (i >= 0) cboxCom_->setCurrentIndex(i);
    else if (cboxCom_->isEditable()) cboxCom_->setEditText(device);
}

void TMain_Form::Bt_refClick() {
    Guarded([&] {
        const QString path = pickFile ? pickFile() : QString();
        if (path.isEmpty()) return;  // cancelled: nothing changes
        edFilename_->setText(QString::fromStdString(engine_->FilePicked(path.toStdString())));
    });
}

void TMain_Form::Bt_jikkouClick() {
    Guarded([&] {
        engine_->Bt_jikkouClick(edFilename_->text().toStdString(), cboxCom_->currentText().toStdString(),
                                cboxBps_->currentIndex());
    });
}

void TMain_Form::Bt_endClick() { RequestExit(); }

void TMain_Form::RequestExit() {
    ending_ = true;
    if (exitAction) exitAction();
}

void TMain_Form::RaiseRequested() {
    if (onRaiseRequested) onRaiseRequested();
    if (!isVisible()) {
        // Still asking the start confirmation: bring that forward instead.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
        }
        return;
    }
    if (isMinimized()) {
        // A minimised window stays minimised; the taskbar entry asks for attention instead.
        QApplication::alert(this);
        return;
    }
    raise();
    activateWindow();
}

void TMain_Form::Guarded(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        // A failure no handler expected. End a run that may be going on, so that the same
        // failure cannot repeat on every tick, then report it under the application's title.
        if (engine_ && engine_->RunActive()) {
            statusDlg_->hide();
            engine_->Comm_Terminate();
        }
        ShowMessageBox(this, QString::fromUtf8(e.what()), QString::fromUtf8(text::kAppTitle), Icon::Error);
    }
}

void TMain_Form::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!shownOnce_) {
        shownOnce_ = true;
        ui::CentreOnScreen(this);
        btRef_->setFocus(Qt::OtherFocusReason);  // FormShow
    }
}

void TMain_Form::closeEvent(QCloseEvent* e) {
    // The title bar's close, Alt+F4 and the window manager's close do nothing.
    if (ending_) e->accept();
    else e->ignore();
}

}  // namespace verup::app
