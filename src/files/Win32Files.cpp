// The program's files on Windows.

#include <algorithm>
#include <cstdlib>

#include "files/FileSystem.h"
#include "files/Files.h"
#include "platform/SystemError.h"
#include "platform/WindowsApi.h"

namespace fs = std::filesystem;

namespace verup {

namespace {

// handle_ keeps the HANDLE as an integer, cast in by CreateNew; Write and Close need this cast
// back.
HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

namespace fsys {

std::string LastReason() { return LastSystemErrorText(); }

// A name that already exists counts as success, so a repeated call does no harm. Only the last
// part of the path is created: a missing parent gives false and a reason.
bool MakeOneFolder(const fs::path& folder, std::string& reason) {
    if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    reason = About(folder, LastReason());
    return false;
}

// Returns the path of a file that is complete, flushed and closed, or an empty path with the
// reason set.
fs::path WriteTemporary(const fs::path& folder, const std::string& base, std::string_view bytes, std::string& reason) {
    // CREATE_NEW refuses a taken name, so a leftover file is stepped over, not overwritten: base
    // "a" in process 1234 tries ".tmp-a-1234-0", then ".tmp-a-1234-1".
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const fs::path tmp = folder / (".tmp-" + base + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                                       std::to_string(attempt));
        HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
            reason = About(folder, Win32SystemMessage(err));
            return {};
        }
        std::size_t done = 0;
        bool ok = true;
        while (done < bytes.size()) {
            DWORD n = 0;
            // WriteFile takes a 32-bit count; pieces of at most 1 MiB keep the cast from cutting a
            // larger size. 2.5 MiB goes out as 1, 1 and 0.5.
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            if (!WriteFile(h, bytes.data() + done, want, &n, nullptr) || n == 0) {
                ok = false;
                break;
            }
            done += n;
        }
        if (ok && !FlushFileBuffers(h)) ok = false;
        // Read before CloseHandle and DeleteFileW, either of which may overwrite the thread's last
        // error.
        const DWORD err = ok ? 0 : GetLastError();
        CloseHandle(h);
        if (!ok) {
            // Possible only after CloseHandle, since the file was opened without any sharing.
            DeleteFileW(tmp.c_str());
            reason = About(tmp, Win32SystemMessage(err));
            return {};
        }
        return tmp;
    }
    reason = About(folder, Win32SystemMessage(ERROR_FILE_EXISTS));
    return {};
}

// Without MOVEFILE_REPLACE_EXISTING the system itself refuses a taken target, so no separate check
// can be overtaken by another process. On Taken and Failed the temporary file stays where it was.
Move MoveNoReplace(const fs::path& tmp, const fs::path& target, std::string& reason) {
    if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return Move::Done;
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return Move::Taken;
    reason = About(target, Win32SystemMessage(err));
    return Move::Failed;
}

bool MoveReplace(const fs::path& tmp, const fs::path& target, std::string& reason) {
    if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    reason = About(target, LastReason());
    return false;
}

void SyncFolder(const fs::path&) {}  // MOVEFILE_WRITE_THROUGH has done it

BoundedRead ReadOpened(const fs::path& path, std::size_t limit) {
    BoundedRead r;
    // Sharing for writing lets the file be read while another program has it open to write. A
    // folder fails here, so it is refused as System, not NotRegular.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        r.refusal = BoundedRead::Refusal::System;
        r.reason = About(path, LastReason());
        return r;
    }
    // Asks the opened handle, not the name, so the answer holds for what is read below; a pipe or
    // console stops here.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        r.refusal = BoundedRead::Refusal::NotRegular;
        return r;
    }
    // One byte more than allowed: with a limit of 10, got reaches 11 only when the file is too
    // long.
    std::string bytes(limit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(h, bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr)) {
            r.refusal = BoundedRead::Refusal::System;
            r.reason = About(path, LastReason());
            CloseHandle(h);
            return r;
        }
        if (n == 0) break;
        got += n;
    }
    CloseHandle(h);
    return ReadDone(std::move(bytes), got, limit);
}

}  // namespace fsys

DataFolder DefaultDataFolder() {
    DataFolder d;
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    // An empty value is treated like an unset one, otherwise the path would become relative.
    if (local != nullptr && *local != L'\0') {
        d.path = fs::path(local) / "ta-verup";
    } else {
        d.error = "LOCALAPPDATA is not set";
    }
    return d;
}

// Closes any file still held first, so after Taken or Failed the object holds none. Others may
// read the file while it is open, but not write to it.
AppendFile::Open AppendFile::CreateNew(const fs::path& path, std::string& reason) {
    Close();
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return Open::Taken;
        reason = Win32SystemMessage(err);
        return Open::Failed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return Open::Done;
}

// Empty text means that all bytes were accepted. After an error the pieces already written stay in
// the file.
std::string AppendFile::Write(std::string_view bytes) {
    if (handle_ == kNone) return Win32SystemMessage(ERROR_INVALID_HANDLE);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(AsHandle(handle_), bytes.data() + done, want, &n, nullptr) || n == 0)
            return Win32SystemMessage(GetLastError());
        done += n;
    }
    return {};
}

// Resetting to kNone makes a second Close harmless and turns a later Write into an error.
void AppendFile::Close() {
    if (handle_ == kNone) return;
    CloseHandle(AsHandle(handle_));
    handle_ = kNone;
}

}  // namespace verup
