#pragma once
// Builds a window's controls from its table (layout/Layout.h) as Qt widgets: each control gets
// its object name, place, size, text, font, visibility and tab order from the table, and the
// window code then finds its widgets by name.

#include <QHash>
#include <QString>
#include <QWidget>
#include <string_view>

#include "layout/Layout.h"

namespace verup::ui {

class BuiltControls {
public:
    // The widget of the named control; nullptr when the table has none of that name or it is
    // of another widget class.
    template <class T>
    T* Get(std::string_view name) const {
        return qobject_cast<T*>(
            widgets_.value(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), nullptr));
    }
    void Add(const QString& name, QWidget* w) { widgets_.insert(name, w); }

private:
    QHash<QString, QWidget*> widgets_;
};

// The window's own object name, caption, font and fixed client size from the table.
void ApplyWindow(QWidget* window, const layout::Window& table);

// Creates the table's controls in `window` (panels first hold their own children) and chains
// the Tab walk in the table's order. Labels sized to their text take their text's size;
// combo boxes are left empty for the window to fill.
BuiltControls BuildControls(QWidget* window, const layout::Window& table);

// The table's font as a pixel-sized QFont (the window's font for a control that names none).
QFont FontOf(const layout::Window& table, const layout::Font& f);

}  // namespace verup::ui
