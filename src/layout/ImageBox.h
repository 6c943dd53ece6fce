#pragma once
// The main window's file box, the same in the Qt and the Win32 program: the box shows a picked
// file's name part, and "実行" takes the full path behind it as long as the box still shows that
// name. A name typed into the box is taken as it stands (relative to the folder the program was
// started in); once a typed name has been taken, the picked file is forgotten, so the picked
// name typed back is a name of its own too.

#include <string>

namespace verup::layout {

// The last part of a path as the box shows it: after the last "\" or ":" (and "/" on Linux).
std::string NamePart(const std::string& path);

class ImageBox {
public:
    // A file named on the command line or picked in the file dialog: the text for the box.
    std::string Choose(const std::string& fullPath);
    // The image "実行" updates with for the box's text (empty text: none).
    std::string PathFor(const std::string& boxText);
    // The image the next "実行" takes while the box shows what it was last given.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace verup::layout
