/*
 * Detects Wine by finding its version export in the loaded ntdll.
 */
#include "winetest.h"

#include <windows.h>

bool runsUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
