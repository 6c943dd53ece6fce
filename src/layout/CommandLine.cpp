/*
 * Sorts the arguments in one pass from left to right; the order of the tests decides what each one
 * counts as.
 */
#include "layout/CommandLine.h"

namespace verup::layout {

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args) {
    WindowCommandLine cl;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--port") {
            // Stepping over the value keeps it from being sorted itself: "--port --help" sets the
            // port to "--help".
            if (i + 1 < args.size()) cl.port = args[++i];  // a device name, whatever it looks like
            else cl.ignored.push_back(a);
        } else if (options && a.rfind("--port=", 0) == 0) {
            cl.port = a.substr(7);
        } else if (options && (a == "--help" || a == "-h")) {
            cl.help = true;
        } else if (options && a == "--version") {
            cl.version = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            // A lone "-" is too short for this and becomes the file name.
            cl.ignored.push_back(a);
        } else if (cl.file.empty()) {
            cl.file = a;
        }
    }
    return cl;
}

}  // namespace verup::layout
