#include "app/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QAbstractItemView>
#include <algorithm>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <exception>
#include <vector>

#include "app/QtTimers.h"
#include "app/QtView.h"
#include "diagnose/Diagnose.h"
#include "dialogs/FormBuilder.h"
#include "dialogs/Placement.h"
#include "dialogs/StatusDlg.h"
#include "dialogs/UiFonts.h"
#include "dialogs/VerCheckDlg.h"
#include "layout/Layout.h"
#include "update/Texts.h"

namespace verup::app {

namespace {

// The port box's list: each device followed by what it is ("/dev/ttyUSB0 — FTDI FT232R USB UART
// (A1B2C3)"). Drawn by the list alone: the item's text, and so the edit field, stays the device.
class PortItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QString Shown(const QString& device, const QString& description) {
        return description.isEmpty() ? device : device + QStringLiteral(" — ") + description;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = Shown(option->text, index.data(TMain_Form::kPortDescriptionRole).toString());
    }
};

}  // namespace

QString TMain_Form::FileFilter() { return QStringLiteral("ﾌｧｰﾑｳｪｱﾌｧｲﾙ(RV*.*) (RV*.?\?\?)"); }

TMain_Form::TMain_Form(Port& port, PortLister listPorts, Timers* timers, QWidget* parent)
    : QWidget(parent), listPorts_(std::move(listPorts)) {
    // A fixed dialog border: no resizing, no minimise or maximise button, and no close button;
    // the program is left through "終了" or at the end of an update run.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    ui::ApplyWindow(this, layout::MainForm());
    BuildControls();

    exitAction = [] { QCoreApplication::exit(0); };
    pickFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), FileFilter());
    };

    verCheckDlg_ = std::make_unique<ui::TVerCheckDlg>();
    // Every answer the user gives goes to the run, under the run's net for failures.
    const auto answer = [this](QuestionKind kind, Answer a) { Guarded([this, kind, a] { run_->AnswerQuestion(kind, a); }); };
    statusDlg_ = std::make_unique<ui::TStatusDlg>([answer] { answer(QuestionKind::Cancel, Answer::Yes); });
    view_ = std::make_unique<QtView>(*this, *statusDlg_, *verCheckDlg_, answer);
    // A run that failed on the line before the erase (the model says which): the port's checks
    // run now, after the failure, and the hint line names what they found.
    view_->findingHint = [this] {
        return diagnose::FindingHint(cboxCom_->currentText().toStdString(), diagnose::Host::ForThisProgram());
    };
    Timers* t = timers;
    if (t == nullptr) {
        ownTimers_ = std::make_unique<QtTimers>();
        ownTimers_->SetHandler([this](TimerId id) { Guarded([this, id] { run_->OnTimer(id); }); });
        t = ownTimers_.get();
    }
    run_ = std::make_unique<Run>(port, *t, *view_);
    run_->SetKeepAwake(platform::SystemKeepAwake());
}

TMain_Form::~TMain_Form() {
    if (run_) run_->Shutdown();
}

void TMain_Form::BuildControls() {
    const ui::BuiltControls c = ui::BuildControls(this, layout::MainForm());
    // IPA Gothic runs a little wider than the Windows fonts: the title lines are narrowed just
    // enough to fit their fixed width.
    for (const char* name : {"Label5", "Label13"}) {
        auto* title = c.Get<QLabel>(name);
        ui::FitTextToWidth(title, title->font());
    }
    edFilename_ = c.Get<QLineEdit>("Ed_filename");
    btRef_ = c.Get<QPushButton>("Bt_ref");
    cboxCom_ = c.Get<QComboBox>("CBox_com");
    cboxBps_ = c.Get<QComboBox>("CBox_bps");
    btJikkou_ = c.Get<QPushButton>("Bt_jikkou");
    btEnd_ = c.Get<QPushButton>("Bt_end");
    memo2_ = c.Get<QPlainTextEdit>("Memo2");
    edit1_ = c.Get<QLineEdit>("Edit1");
    edit2_ = c.Get<QLineEdit>("Edit2");

    cboxCom_->setMaxVisibleItems(layout::kPortDropDownRows);
#ifdef _WIN32
    for (int i = 1; i <= layout::kWindowsComPorts; ++i) cboxCom_->addItem(QStringLiteral("COM%1").arg(i));
#else
    // The serial devices found on this machine; the box is editable so that any device path
    // (a USB adapter plugged in later, a simulator's pseudo-terminal) can be typed.
    cboxCom_->setEditable(true);
    cboxCom_->setInsertPolicy(QComboBox::NoInsert);
    if (listPorts_) {
        for (const std::string& n : listPorts_()) cboxCom_->addItem(QString::fromStdString(n));
    }
#endif
    for (std::string_view item : layout::kSpeedItems) cboxBps_->addItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));

    // Return and the keypad's Enter press the button that has the focus, as the space bar does
    // (and as the Windows dialog manager does with its push buttons). Qt gives buttons that only
    // in dialogs; this window is not one.
    for (QPushButton* b : {btRef_, btJikkou_, btEnd_}) b->setAutoDefault(true);

    connect(btRef_, &QPushButton::clicked, this, &TMain_Form::Bt_refClick);
    connect(btJikkou_, &QPushButton::clicked, this, &TMain_Form::Bt_jikkouClick);
    connect(btEnd_, &QPushButton::clicked, this, &TMain_Form::Bt_endClick);
}

void TMain_Form::FormCreate(const QString& commandLineFile) {
    Guarded([&] {
        run_->Open();
        edFilename_->setText(QString::fromStdString(imageBox_.Choose(commandLineFile.toStdString())));
        if (cboxCom_->count() > 0) cboxCom_->setCurrentIndex(0);
        cboxBps_->setCurrentIndex(layout::kSpeedDefaultIndex);
    });
}

void TMain_Form::SetPortText(const QString& device) {
    if (device.isEmpty()) return;
    const int i = cboxCom_->findText(device);
    if (i >= 0) cboxCom_->setCurrentIndex(i);
    else if (cboxCom_->isEditable()) cboxCom_->setEditText(device);
}

void TMain_Form::DescribePorts(const PortDescriber& describe) {
    if (!describe || cboxCom_->count() == 0) return;
    std::vector<std::string> devices;
    for (int i = 0; i < cboxCom_->count(); ++i) devices.push_back(cboxCom_->itemText(i).toStdString());
    // The items are as they were when listed; the descriptions are matched to them by name.
    for (const PortDescription& d : describe(devices)) {
        const int i = cboxCom_->findText(QString::fromStdString(d.name));
        const QString summary = QString::fromStdString(PortSummary(d));
        if (i < 0 || summary.isEmpty()) continue;
        cboxCom_->setItemData(i, summary, kPortDescriptionRole);
        cboxCom_->setItemData(i, summary, Qt::ToolTipRole);
    }
    if (dynamic_cast<PortItemDelegate*>(cboxCom_->itemDelegate()) == nullptr) {
        cboxCom_->setItemDelegate(new PortItemDelegate(cboxCom_));
        // The box keeps its place and width; its tooltip says what the device in it is.
        connect(cboxCom_, &QComboBox::currentTextChanged, this, [this](const QString& device) {
            const int i = cboxCom_->findText(device);
            cboxCom_->setToolTip(i >= 0 ? cboxCom_->itemData(i, kPortDescriptionRole).toString() : QString());
        });
    }
    const int current = cboxCom_->findText(cboxCom_->currentText());
    cboxCom_->setToolTip(current >= 0 ? cboxCom_->itemData(current, kPortDescriptionRole).toString() : QString());
    // The list opens as wide as its longest line needs, however narrow the box.
    QAbstractItemView* list = cboxCom_->view();
    const QFontMetrics fm(list->font());
    int widest = 0;
    for (int i = 0; i < cboxCom_->count(); ++i) {
        const QString line = PortItemDelegate::Shown(cboxCom_->itemText(i),
                                                     cboxCom_->itemData(i, kPortDescriptionRole).toString());
        widest = std::max(widest, fm.horizontalAdvance(line));
    }
    const int frame = 2 * list->frameWidth() + 16;  // the item's margins
    const int scroll = cboxCom_->count() > cboxCom_->maxVisibleItems() ? list->verticalScrollBar()->sizeHint().width() : 0;
    list->setMinimumWidth(std::max(cboxCom_->width(), widest + frame + scroll));
}

bool TMain_Form::RunGoingOn() const { return view_ && view_->RunGoingOn(); }

void TMain_Form::Bt_refClick() {
    if (RunGoingOn()) return;
    Guarded([&] {
        const QString path = pickFile ? pickFile() : QString();
        if (path.isEmpty()) return;  // cancelled: nothing changes
        edFilename_->setText(QString::fromStdString(imageBox_.Choose(path.toStdString())));
    });
}

void TMain_Form::Bt_jikkouClick() {
    // A second run would go to the port the run has open, into the middle of its exchange.
    if (RunGoingOn()) return;
    Guarded([&] {
        const std::string image = imageBox_.PathFor(edFilename_->text().toStdString());
        // Before the port opens: an image that no digest list names goes to the adapter only on
        // the user's yes to these very bytes (the run refuses a list that does not match).
        ImageTrust trust;
        if (const auto unverified = ImageWithoutReference(image)) {
            if (!AskUnverifiedImage(QString::fromStdString(unverified->question))) return;
            trust.acceptedSha256 = unverified->sha256;
        }
        run_->SetImageTrust(trust);
        run_->StartUpdate(image, cboxCom_->currentText().toStdString(), layout::BaudRateAt(cboxBps_->currentIndex()));
    });
}

bool TMain_Form::AskUnverifiedImage(const QString& text) {
    if (askUnverified) return askUnverified(text);
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(text::kCapConfirm), QString(text).replace("\r\n", "\n"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("はい"));
    box.button(QMessageBox::No)->setText(QStringLiteral("いいえ"));
    box.setDefaultButton(QMessageBox::No);  // a damaged image would leave the adapter without firmware
    box.setEscapeButton(QMessageBox::No);
    box.setObjectName(QStringLiteral("UnverifiedImageBox"));
    return box.exec() == QMessageBox::Yes;
}

void TMain_Form::Bt_endClick() {
    // The program never ends in the middle of a run: the adapter would be left half-written.
    if (RunGoingOn()) return;
    RequestExit();
}

void TMain_Form::SetTakesInput(bool yes) {
    // Disabling the window takes the focus from its control, and Qt would give it to the first
    // control of the Tab walk (the file box) when the window takes input again. It goes back to
    // the control that had it, as on Windows: after a run started from the keyboard that is
    // "実行", where Return starts the next one.
    if (!yes && isEnabled()) focusWhileDisabled_ = focusWidget();
    setEnabled(yes);
    if (yes && focusWhileDisabled_ != nullptr && focusWhileDisabled_->isVisibleTo(this) && focusWhileDisabled_->isEnabled())
        focusWhileDisabled_->setFocus(Qt::OtherFocusReason);
}

void TMain_Form::RequestExit() {
    ending_ = true;
    if (exitAction) exitAction();
}

void TMain_Form::RaiseRequested() {
    if (onRaiseRequested) onRaiseRequested();
    QWidget* modal = QApplication::activeModalWidget();
    if (!isVisible()) {
        // Still asking the start confirmation: bring that forward instead.
        if (modal != nullptr) {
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
    // Everything the program shows comes forward in the order it is stacked: this window, the
    // progress dialog during an update run, then a question or message box open above them,
    // the one that takes input last. Raised one after the other, so that the order holds also
    // where no window manager keeps the dialogs above this window, which is disabled during a
    // run: raising it alone would bury the gauge and "中止" under it.
    std::vector<QWidget*> order{this};
    if (statusDlg_->isVisible()) order.push_back(statusDlg_.get());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != modal && w->isVisible() && qobject_cast<QDialog*>(w) != nullptr &&
            std::find(order.begin(), order.end(), w) == order.end())
            order.push_back(w);
    }
    if (modal != nullptr && modal->isVisible() && std::find(order.begin(), order.end(), modal) == order.end())
        order.push_back(modal);
    for (QWidget* w : order) w->raise();
    order.back()->activateWindow();
}

void TMain_Form::Guarded(const std::function<void()>& f) {
    if (run_) run_->Guard(f);
    else f();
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
