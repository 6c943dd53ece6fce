#pragma once
// Resource IDs of ta-verup.exe (shared by the resource script and the program).
#define IDI_TA_VERUP 1
