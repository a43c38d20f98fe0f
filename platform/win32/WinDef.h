// The plain types, handles and constants of the Windows calls. They have a header of their own,
// apart from the calls in Win32.h, because the units those calls are built on (the person, the
// window handles) and the registry need the types but not the calls.
#pragma once

#include <cstdint>

using UINT = unsigned int;
using BOOL = int;
using DWORD = std::uint32_t;
using HRESULT = long;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A window handle: every window of the program that other code may address.
struct HWND__ {
    virtual ~HWND__() = default;
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};
using HWND = HWND__*;

inline constexpr UINT MB_OK = 0x00;
inline constexpr UINT MB_YESNO = 0x04;
inline constexpr UINT MB_TYPEMASK = 0x0F;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFMASK = 0xF00;
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr int MAX_PATH = 260;
