#pragma once
// The fonts the windows name, and their stand-ins where the Windows fonts are missing.

#include <QFont>
#include <QString>

namespace verup::ui {

// Family names as the windows give them.
inline const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kUIGothic = QStringLiteral("MS UI Gothic");
inline const QString kTerminal = QStringLiteral("Terminal");

// Maps the Windows families onto fonts the system has (IPA Gothic on Debian). Call once after
// the application object exists and before any window is built.
void InstallFontSubstitutions();

// A font of the given family with its character height in pixels: the layout is in fixed
// pixels and must not grow with the screen's resolution.
QFont PixelFont(const QString& family, int pixels, bool bold = false);

}  // namespace verup::ui
