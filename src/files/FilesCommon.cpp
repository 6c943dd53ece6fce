// What the program's files do the same way on both systems.

#include <cstdio>
#include <system_error>
#include <vector>

#include "files/FileSystem.h"
#include "files/Files.h"

namespace fs = std::filesystem;

namespace verup {

std::string PathText(const fs::path& p) {
    // u8string() gives UTF-8 whatever the system's native path encoding; in C++20 its characters
    // are char8_t, hence the copy into a plain string.
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

namespace fsys {

std::string About(const fs::path& p, const std::string& reason) { return PathText(p) + ": " + reason; }

// The one byte beyond the limit is the test: with limit 100, got 101 means too large and the bytes
// are dropped, while got 100 is a complete file. An empty file is a success with empty bytes.
BoundedRead ReadDone(std::string bytes, std::size_t got, std::size_t limit) {
    BoundedRead r;
    if (got > limit) {
        r.tooLarge = true;
        return r;
    }
    bytes.resize(got);
    r.bytes = std::move(bytes);
    r.ok = true;
    return r;
}

}  // namespace fsys

namespace {

// The error_code overload does not throw on a system error, and the result is ignored so that the
// caller's earlier reason stands.
void RemoveQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// A bare name such as "a.txt" has no parent path; "." stands for the current folder, since an
// empty path would fail the folder check.
fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// The bytes in a temporary file beside `path`, whose folder must exist; its path, or an empty
// path with r.reason.
fs::path TemporaryBeside(const fs::path& path, std::string_view bytes, SavedFile& r) {
    const fs::path folder = FolderOf(path);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        r.reason = fsys::About(folder, std::make_error_code(std::errc::no_such_file_or_directory).message());
        return {};
    }
    return fsys::WriteTemporary(folder, path.filename().string(), bytes, r.reason);
}

}  // namespace

// Walks up to the nearest existing ancestor, collecting what is missing, then makes the folders in
// reverse. For /a/b/c where only /a exists, the list is c, b and the order of making is b, c.
std::string MakeFolder(const fs::path& folder) {
    if (folder.empty()) return "no folder";
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        if (fs::exists(p, ec)) break;
        missing.push_back(p);
        // The root is its own parent, so without this break the loop would not end there; a
        // relative path ends at the empty path instead.
        if (p == p.parent_path()) break;
    }
    std::string reason;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (!fsys::MakeOneFolder(*it, reason)) return reason;
    // Catches a name that exists but is no folder: the walk stops at it at once, with nothing
    // missing to make.
    if (!fs::is_directory(folder, ec)) return fsys::About(folder, std::make_error_code(std::errc::not_a_directory).message());
    return {};
}

SavedFile SaveNewFile(const fs::path& folder, const std::string& base, const std::string& ext, std::string_view bytes) {
    SavedFile r;
    if (std::string why = MakeFolder(folder); !why.empty()) {
        r.reason = why;
        return r;
    }
    const fs::path tmp = fsys::WriteTemporary(folder, base, bytes, r.reason);
    if (tmp.empty()) return r;
    // The bytes are written once and only the name changes: "x.log", then "x-2.log", up to
    // "x-999.log". The move itself finds out whether a name is taken, so no other program can slip
    // in between a check and the move.
    for (int n = 1; n <= 999; ++n) {
        const fs::path target = folder / (n == 1 ? base + ext : base + "-" + std::to_string(n) + ext);
        switch (fsys::MoveNoReplace(tmp, target, r.reason)) {
            case fsys::Move::Done:
                // The sync follows the move because it is the move that changes the folder's
                // entries.
                fsys::SyncFolder(folder);
                r.ok = true;
                r.path = target;
                return r;
            case fsys::Move::Taken: continue;
            case fsys::Move::Failed: RemoveQuietly(tmp); return r;
        }
    }
    // Reached only when all 999 names were taken; the temporary file still exists and has to go.
    RemoveQuietly(tmp);
    r.reason = fsys::About(folder / (base + ext), "too many files of this name");
    return r;
}

// Unlike SaveNewFile, this neither makes the folder nor tries another name: a taken name ends in
// failure, with the reason set here.
SavedFile SaveFileAs(const fs::path& path, std::string_view bytes) {
    SavedFile r;
    const fs::path tmp = TemporaryBeside(path, bytes, r);
    if (tmp.empty()) return r;
    switch (fsys::MoveNoReplace(tmp, path, r.reason)) {
        case fsys::Move::Done:
            fsys::SyncFolder(FolderOf(path));
            r.ok = true;
            r.path = path;
            return r;
        case fsys::Move::Taken:
            r.reason = fsys::About(path, std::make_error_code(std::errc::file_exists).message());
            break;
        case fsys::Move::Failed: break;
    }
    RemoveQuietly(tmp);
    return r;
}

SavedFile ReplaceFile(const fs::path& path, std::string_view bytes) {
    SavedFile r;
    const fs::path tmp = TemporaryBeside(path, bytes, r);
    if (tmp.empty()) return r;
    // The new bytes are already complete in the temporary file, so a failed move costs only that
    // file and the target is left alone.
    if (!fsys::MoveReplace(tmp, path, r.reason)) {
        RemoveQuietly(tmp);
        return r;
    }
    fsys::SyncFolder(FolderOf(path));
    r.ok = true;
    r.path = path;
    return r;
}

// The type is checked before anything is opened, as opening a FIFO could already block. Refusals
// by type leave the reason empty; the caller tells them apart by `refusal`.
BoundedRead ReadRegularFile(const fs::path& path, std::size_t limit) {
    BoundedRead r;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);  // through links: what the name leads to
    if (ec) {
        r.refusal = ec == std::errc::no_such_file_or_directory ? BoundedRead::Refusal::NotFound
                                                               : BoundedRead::Refusal::System;
        r.reason = fsys::About(path, ec.message());
        return r;
    }
    switch (st.type()) {
        case fs::file_type::regular: return fsys::ReadOpened(path, limit);
        case fs::file_type::directory: r.refusal = BoundedRead::Refusal::Folder; break;
        case fs::file_type::fifo: r.refusal = BoundedRead::Refusal::Fifo; break;
        case fs::file_type::character:
        case fs::file_type::block: r.refusal = BoundedRead::Refusal::Device; break;
        case fs::file_type::socket: r.refusal = BoundedRead::Refusal::Socket; break;
        default: r.refusal = BoundedRead::Refusal::NotRegular; break;
    }
    return r;
}

// Both calls fill the caller's own struct, where std::localtime would share a static one; their
// arguments come in opposite order.
std::tm LocalTime(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &tt);
#else
    localtime_r(&tt, &local);
#endif
    return local;
}

// tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 202612. Zero padding makes
// the names sort by time, and there is no colon, which Windows refuses in file names.
std::string FileTimeStamp(const std::tm& local) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

std::string LogTimeStamp(std::chrono::system_clock::time_point t) {
    const std::tm local = LocalTime(t);
    // std::tm stops at whole seconds, so the milliseconds come from the time point itself:
    // 1700000000007 % 1000 is 7, printed as "007".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
    return buf;
}

}  // namespace verup
