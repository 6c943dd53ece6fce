#include "GuiSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <filesystem>
#include <fstream>

namespace verup::test {

ModalAnswerer::ModalAnswerer(int limitMs) : limitMs_(limitMs) {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
    timer_.start();
    qApp->installEventFilter(this);
}

bool ModalAnswerer::eventFilter(QObject* o, QEvent* e) {
    // The dialogs live as long as the program: every showing is a new question.
    if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
        o->setProperty("answered", false);
    return false;
}

ModalAnswerer::~ModalAnswerer() {
    timer_.stop();
    qApp->removeEventFilter(this);
}

void ModalAnswerer::Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr) {
        current_ = nullptr;
        return;
    }
    if (w->property("answered").toBool()) {
        // Answered but still open (the test let it be): reject it once it has been open too long.
        if (w != current_) {
            current_ = w;
            since_ = QDateTime::currentMSecsSinceEpoch();
        } else if (QDateTime::currentMSecsSinceEpoch() - since_ > limitMs_) {
            ++stuck;
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            else w->close();
        }
        return;
    }
    w->setProperty("answered", true);
    current_ = w;
    since_ = QDateTime::currentMSecsSinceEpoch();
    ++modalCount;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        SeenBox seen{box->text(), box->windowTitle(), box->icon(), {}, box->parentWidget() == mainWindow && mainWindow};
        for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
        boxes.push_back(seen);
    }
    if (onModal && onModal(w)) return;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
            return;
        }
    }
    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
}

std::string WriteImage(const std::string& dir, const std::string& name, const std::string& ver,
                       const std::string& id, const std::string& payload) {
    const auto path = std::filesystem::path(dir) / name;
    std::string h = ver.substr(0, 4);
    h.resize(4, ' ');
    h += ' ';
    h += id;
    h.resize(16, '\0');
    h += "0000A000";
    std::ofstream f(path, std::ios::binary);
    f << h << payload;
    return path.string();
}

void AdapterScript::Attach(FakePort& port, std::function<std::int64_t()> now, std::int64_t payloadSize) {
    port_ = &port;
    now_ = std::move(now);
    payloadSize_ = payloadSize;
    port.onWrite = [this](const std::string& b) { OnWrite(b); };
}

void AdapterScript::OnWrite(const std::string& bytes) {
    const auto later = [&](const std::string& reply, int extra = 0) {
        port_->FeedAt(now_() + replyDelayMs + extra, reply);
    };
    if (inLoaderTransfer_) {
        if (!startRecordSeen_) {
            startRecordSeen_ = true;  // the 10-byte start record
            return;
        }
        payloadBytes += static_cast<std::int64_t>(bytes.size());
        if (payloadBytes >= payloadSize_) {
            inLoaderTransfer_ = false;
            updated = true;
            later("\r\nLOADCOMP\r\n");
        }
        return;
    }
    const std::string ver = updated ? newVer : oldVer;
    if (replaying_) {
        replayed.push_back(bytes);
        later("\r\nOK\r\n");
        return;
    }
    if (bytes == "ATE0Q0V1\\Q3\r" || bytes == "ATE0Q0V1\r") {
        later("\r\nOK\r\n");
    } else if (bytes == "ATI3\\I1\r" || bytes == "AT\\I1\r") {
        later("\r\n\r\nTA " + id + "\r\n\r\nOK\r\n");
    } else if (bytes == "AT\\I\r") {
        later("\r\n" + ver + "  " + id + " firmware\r\n\r\nOK\r\n");
        // After the version check of the new firmware, every line is a settings line.
        if (updated) replaying_ = true;
    } else if (bytes == "AT&Vset\r") {
        later(listing + "\r\nOK\r\n");
    } else if (bytes == "AT&Vlup\r" || bytes == "\rAT&Vlup\r") {
        later("\r\nVersion up? Y/N");
    } else if (bytes == "Y") {
        ++yesCount;
        if (yesCount == 1) {
            later("\r\n" + id + " loader. OK? Y/N");
        } else if (eraseAndTransfer) {
            later("*");
            later("*", 200);
            later("*", 400);
            later("\r\nCOM\r\n", 600);
            inLoaderTransfer_ = true;
            startRecordSeen_ = false;
        }
    }
}

}  // namespace verup::test
