#include "layout/ImageBox.h"

namespace verup::layout {

std::string NamePart(const std::string& path) {
#ifdef _WIN32
    const auto pos = path.find_last_of("\\:");
#else
    // A Linux path separates with "/"; "\" and ":" are kept as on Windows.
    const auto pos = path.find_last_of("\\:/");
#endif
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string ImageBox::Choose(const std::string& fullPath) {
    path_ = fullPath;
    return NamePart(fullPath);
}

std::string ImageBox::PathFor(const std::string& boxText) {
    if (boxText != NamePart(path_)) path_ = boxText;
    // An empty box names no file, whatever was picked before.
    return boxText.empty() ? std::string() : path_;
}

}  // namespace verup::layout
