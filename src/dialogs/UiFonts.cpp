#include "dialogs/UiFonts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <algorithm>

namespace verup::ui {

void InstallFontSubstitutions() {
    // IPA P Gothic is metric-compatible with MS P Gothic; the fixed-pitch IPA Gothic follows as
    // a second choice. MS UI Gothic is the narrower proportional cut, so the proportional one
    // suits it best too.
    QFont::insertSubstitutions(kPGothic, QStringList{QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    QFont::insertSubstitutions(QStringLiteral("MS PGothic"), QStringList{QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    QFont::insertSubstitutions(kUIGothic, QStringList{QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    // The gauge's "Terminal" is a Windows bitmap font; any clear fixed-pitch font will do.
    QFont::insertSubstitutions(kTerminal, QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("IPAGothic")});
}

QFont PixelFont(const QString& family, int pixels, bool bold) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void FitTextToWidth(QLabel* label, const QFont& base) {
    QFont f = base;
    const int need = QFontMetrics(base).horizontalAdvance(label->text());
    const int room = label->width() - 2;
    if (need > room && need > 0) f.setStretch(std::max(60, room * 100 / need));
    label->setFont(f);
}

}  // namespace verup::ui
