#pragma once
// The fonts the windows name, and their stand-ins where the Windows fonts are missing.

#include <QFont>
#include <QString>

class QLabel;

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

// Keeps a fixed-size label's text within its width: IPA Gothic runs a little wider than the
// Windows fonts, so a line that would be cut off is narrowed (same height) just enough to fit.
void FitTextToWidth(QLabel* label, const QFont& base);

}  // namespace verup::ui
