// ta-verup-path: puts a folder on the PATH of every user, or takes it off, for the installer's
// component "ta-verup-cli を PATH に追加" and its uninstaller:
//
//   ta-verup-path add FOLDER
//   ta-verup-path remove FOLDER
//
// The installer itself cannot do this safely: its strings hold 1,024 characters, and a longer
// PATH read into one would be cut and written back cut. Here the value is read whole, changed
// only by the one entry (PathList.h), written back with the type it had (REG_EXPAND_SZ keeps its
// %VARIABLES%), and the running programs are told that the environment changed. Nothing is
// written when nothing changes. Exit status 0 done, 1 the registry refused, 2 usage.

#include "platform/WindowsApi.h"

#include <cstdio>
#include <string>

#include "win-path/PathList.h"

namespace {

const wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

}  // namespace

int wmain(int argc, wchar_t** argv) {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (argc != 3 || (std::wstring(argv[1]) != L"add" && std::wstring(argv[1]) != L"remove") || argv[2][0] == L'\0') {
        fwprintf(stderr, L"usage: ta-verup-path add|remove FOLDER\n");
        return 2;
    }
    const bool add = std::wstring(argv[1]) == L"add";
    const std::wstring folder = argv[2];

    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        fwprintf(stderr, L"ta-verup-path: cannot open the environment's registry key\n");
        return 1;
    }
    DWORD type = REG_EXPAND_SZ, size = 0;
    std::wstring value;
    LONG rc = RegQueryValueExW(key, L"Path", nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            RegCloseKey(key);
            fwprintf(stderr, L"ta-verup-path: Path is not a text value; left alone\n");
            return 1;
        }
        std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        rc = RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &got);
        if (rc != ERROR_SUCCESS) {
            RegCloseKey(key);
            fwprintf(stderr, L"ta-verup-path: cannot read Path\n");
            return 1;
        }
        value.assign(buf.c_str());
    } else if (rc == ERROR_FILE_NOT_FOUND) {
        if (!add) {
            RegCloseKey(key);
            return 0;
        }
        type = REG_EXPAND_SZ;
    } else {
        RegCloseKey(key);
        fwprintf(stderr, L"ta-verup-path: cannot read Path\n");
        return 1;
    }

    const std::wstring changed = add ? verup::winpath::WithFolder(value, folder) : verup::winpath::WithoutFolder(value, folder);
    if (changed != value) {
        rc = RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(changed.c_str()),
                            static_cast<DWORD>((changed.size() + 1) * sizeof(wchar_t)));
        if (rc != ERROR_SUCCESS) {
            RegCloseKey(key);
            fwprintf(stderr, L"ta-verup-path: cannot write Path\n");
            return 1;
        }
    }
    RegCloseKey(key);
    if (changed != value) {
        // Explorer reads the environment again, so that new command prompts have the new PATH.
        DWORD_PTR result = 0;
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                            SMTO_ABORTIFHUNG, 5000, &result);
    }
    return 0;
}
