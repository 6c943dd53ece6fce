#!/usr/bin/env bash
# The Windows programs import known DLLs only:
#   check_imports.sh [--objdump PATH] PROGRAM.exe...
# Windows looks for an imported DLL in the program's own folder first, except for the system's
# known DLLs (always from the system folder) and for a side-by-side assembly that the program's
# manifest names. A program unpacked into the Downloads folder would load any other DLL from
# there, put there by whoever could drop a file (DLL search-order hijacking): such a DLL must be
# loaded at run time from the system folder (src/platform/SystemLibraries.h), not imported.
#
# The list: the KnownDLLs of Windows 10 (registry, HKLM\SYSTEM\CurrentControlSet\Control\Session
# Manager\KnownDLLs; Windows 11 has the same ones), which the programs support as their oldest
# system. COMCTL32 is allowed where the program's manifest names the common controls 6 (the
# side-by-side assembly is loaded in its place). Fails with the name of every other DLL, delay-loaded
# ones included (objdump lists both tables).
set -euo pipefail

objdump=x86_64-w64-mingw32-objdump
if [ "${1:-}" = "--objdump" ] && [ $# -ge 2 ]; then
  objdump=$2
  shift 2
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 [--objdump PATH] PROGRAM.exe..." >&2
  exit 2
fi

known="advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf
msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32
wldap32 ws2_32"

failed=0
for exe in "$@"; do
  name=$(basename "$exe")
  [ -f "$exe" ] || { echo "check_imports: FAIL: $exe does not exist" >&2; failed=1; continue; }
  allowed=" $(tr '\n' ' ' <<<"$known")"
  if grep -aq 'Microsoft.Windows.Common-Controls' "$exe"; then allowed+="comctl32 "; fi
  mapfile -t dlls < <("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p' | tr -d '\r')
  if [ "${#dlls[@]}" -eq 0 ]; then
    echo "check_imports: FAIL: $name: no import table read" >&2
    failed=1
    continue
  fi
  bad=()
  for dll in "${dlls[@]}"; do
    base=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
    base=${base%.dll}
    case "$allowed" in
      *" $base "*) ;;
      *) bad+=("$dll") ;;
    esac
  done
  if [ "${#bad[@]}" -gt 0 ]; then
    echo "check_imports: FAIL: $name imports ${bad[*]}, not a known DLL of Windows: it would be looked for" \
      "beside the program first. Load it at run time from the system folder (src/platform/SystemLibraries.h)." >&2
    failed=1
  else
    echo "check_imports: ok: $name imports ${dlls[*]}"
  fi
done
exit "$failed"
