// The main window's file box (layout/ImageBox.h): what the box shows for a chosen file, and which
// path "実行" takes for the box's text, as a sequence of steps a user takes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/ImageBox.h"

using verup::layout::ImageBox;
using verup::layout::NamePart;

TEST(ImageBox, NamePartOfAPath) {
    EXPECT_EQ(NamePart("C:\\fw\\RV230_211.bin"), "RV230_211.bin");
    EXPECT_EQ(NamePart("C:RV230.bin"), "RV230.bin");
    EXPECT_EQ(NamePart("RV230.bin"), "RV230.bin");
    EXPECT_EQ(NamePart(""), "");
    EXPECT_EQ(NamePart("C:\\fw\\"), "");
#ifdef _WIN32
    EXPECT_EQ(NamePart("/home/u/RV230.bin"), "/home/u/RV230.bin");  // "/" is no separator here
#else
    EXPECT_EQ(NamePart("/home/u/RV230.bin"), "RV230.bin");
#endif
}

TEST(ImageBox, TextResolvedToThePathTheStartTakes) {
    // One step: a file chosen (dialog or command line) or "実行" with the box's text.
    struct Step {
        enum { Choose, Start } what;
        std::string text;      // the chosen path, or the box's text at "実行"
        std::string expected;  // the box's text after the choice, or the path "実行" takes
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::string full = "C:\\fw\\RVA.bin";
    const std::vector<Case> cases = {
        {"picked file, box unchanged", {{Step::Choose, full, "RVA.bin"}, {Step::Start, "RVA.bin", full}}},
        {"picked name typed back before any press keeps the full path",
         {{Step::Choose, full, "RVA.bin"}, {Step::Start, "RVA.bin", full}, {Step::Start, "RVA.bin", full}}},
        {"another name typed is taken as it stands",
         {{Step::Choose, full, "RVA.bin"}, {Step::Start, "RVB.bin", "RVB.bin"}}},
        {"the picked name typed back after that is a name of its own",
         {{Step::Choose, full, "RVA.bin"}, {Step::Start, "RVB.bin", "RVB.bin"}, {Step::Start, "RVA.bin", "RVA.bin"}}},
        {"empty box names nothing even after a pick", {{Step::Choose, full, "RVA.bin"}, {Step::Start, "", ""}}},
        {"nothing chosen, empty box", {{Step::Start, "", ""}}},
        {"no command-line file", {{Step::Choose, "", ""}, {Step::Start, "", ""}}},
        {"a new pick replaces a typed name",
         {{Step::Start, "RVB.bin", "RVB.bin"}, {Step::Choose, full, "RVA.bin"}, {Step::Start, "RVA.bin", full}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBox box;
        for (const auto& s : c.steps) {
            if (s.what == Step::Choose) {
                EXPECT_EQ(box.Choose(s.text), s.expected);
                EXPECT_EQ(box.Path(), s.text);
            } else {
                EXPECT_EQ(box.PathFor(s.text), s.expected);
            }
        }
    }
}
