#pragma once
// The Win32 control ID of each row of a window's table: the default button is IDOK (1), the
// button that Esc presses is IDCANCEL (2), every other control 1000 + its row. The test driver
// finds the controls of the running program by these IDs.

#include <string_view>

#include "layout/Layout.h"

namespace verup::win32 {

inline constexpr int kIdOk = 1;      // IDOK
inline constexpr int kIdCancel = 2;  // IDCANCEL
inline constexpr int kFirstRowId = 1000;

inline int ControlId(const layout::Window& w, std::string_view name) {
    int row = 0;
    for (const layout::Control& c : w.controls) {
        if (c.name == name) {
            if (c.Has(layout::kDefaultButton)) return kIdOk;
            if (c.Has(layout::kEscButton)) return kIdCancel;
            return kFirstRowId + row;
        }
        ++row;
    }
    return -1;
}

}  // namespace verup::win32
