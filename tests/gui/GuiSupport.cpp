#include "GuiSupport.h"

#include "support/ImageFile.h"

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
    if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) {
        o->setProperty("answered", false);
        // A window shown without a nested loop of its own (the version question) is answered
        // from the program's loop as soon as that runs again.
        QTimer::singleShot(0, this, &ModalAnswerer::Poll);
    }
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
    std::string version = ver.substr(0, 4);
    version.resize(4, ' ');
    return WriteImageAt(std::filesystem::path(dir) / name, version + " " + id, "0000A000", payload);
}

}  // namespace verup::test
