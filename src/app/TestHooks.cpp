#include "app/TestHooks.h"

#include <QCoreApplication>
#include <QFile>

namespace verup::app::testhooks {

std::optional<bool> AutoConfirm() {
    const QString v = qEnvironmentVariable("VERUP_TEST_AUTOCONFIRM").trimmed().toLower();
    if (v == QLatin1String("ok")) return true;
    if (v == QLatin1String("cancel")) return false;
    return std::nullopt;
}

void Log(const QString& event) {
    const QString path = qEnvironmentVariable("VERUP_TEST_LOG");
    if (path.isEmpty()) return;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    // One write per line, so that lines of copies running at once do not mix.
    f.write(QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationPid()).arg(event).toUtf8());
}

int QuitAfterMs() {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue("VERUP_TEST_QUIT_AFTER_MS", &ok);
    return ok && v > 0 ? v : 0;
}

}  // namespace verup::app::testhooks
