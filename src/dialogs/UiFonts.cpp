#include "dialogs/UiFonts.h"

#include <QStringList>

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

}  // namespace verup::ui
