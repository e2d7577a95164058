// Basic types of the platform layer: integer widths, handles, status codes, GUIDs and
// the reference-counted object base that every device object derives from.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int32_t HRESULT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef char* LPSTR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Opaque handles. Each is a distinct pointer type so they cannot be mixed up.
#define QUARBO_DECLARE_HANDLE(name) \
  struct name##__;                  \
  typedef name##__* name
QUARBO_DECLARE_HANDLE(HWND);
QUARBO_DECLARE_HANDLE(HINSTANCE);
QUARBO_DECLARE_HANDLE(HICON);
QUARBO_DECLARE_HANDLE(HCURSOR);
QUARBO_DECLARE_HANDLE(HBRUSH);
QUARBO_DECLARE_HANDLE(HMENU);
QUARBO_DECLARE_HANDLE(HRSRC);
QUARBO_DECLARE_HANDLE(HDC);
QUARBO_DECLARE_HANDLE(HKEY);
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef void* HGDIOBJ;
typedef HINSTANCE HMODULE;

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)(((WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))

struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};

// 16 bytes in memory order: Data1 and Data2/Data3 little-endian, then Data4.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef const GUID& REFGUID;
typedef const GUID& REFIID;
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// The common base of every platform object: reference counted, asked for other
// interfaces by id. Release returns the new count.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
  virtual DWORD AddRef() = 0;
  virtual DWORD Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
