// COM stand-in: the identifiers, status codes, base interfaces, the class
// table behind CoCreateInstance, and BSTR strings.
//
// Interfaces are plain C++ abstract classes whose virtual functions stand in
// the slot order of the real interface; they declare no virtual destructor,
// because that would take a slot. Objects release themselves through Release.
//
// The class table is process-wide within one copy of this library. The
// translator's shared library carries its own copy and exports
// CoRegisterClassObject and CoRevokeClassObject, so that a host can put its
// own classes (the scene builder) into the table the translator creates from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Marks a function that a shared library may export: the build hides every
// symbol by default, and a version script can only export visible ones.
#define PLATFORM_EXPORT __attribute__((visibility("default")))

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

bool operator==(const GUID& a, const GUID& b);

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, either
// case). Returns false and leaves `out` untouched on any malformed text.
bool guid_from_string(std::string_view text, GUID& out);

// The registry form: upper-case hex in braces.
std::string guid_to_string(const GUID& g);

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FBu);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr DWORD CLSCTX_INPROC_SERVER = 1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 4;

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

extern const IID IID_IUnknown;      // {00000000-0000-0000-C000-000000000046}
extern const IID IID_IClassFactory; // {00000001-0000-0000-C000-000000000046}

// Creates an object of a class registered in this process's class table.
// E_POINTER when `object` is null; REGDB_E_CLASSNOTREG when the class is not
// there; otherwise the factory's result (an `outer` is passed on to it, and
// the context is not looked at). `*object` is null on failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Puts a class factory into the class table (it is AddRef'd) and returns a
// cookie for CoRevokeClassObject. A class registered twice keeps the newest:
// CoCreateInstance uses the latest registration still in the table, so that
// revoking it makes the earlier one current again. E_POINTER when `factory`
// or `cookie` is null. Thread-safe.
extern "C" PLATFORM_EXPORT HRESULT CoRegisterClassObject(REFCLSID clsid, IClassFactory* factory, DWORD* cookie);

// Takes a class out of the table and releases its factory. CO_E_OBJNOTREG
// when no registration has that cookie. Thread-safe.
extern "C" PLATFORM_EXPORT HRESULT CoRevokeClassObject(DWORD cookie);

// BSTR: a length-prefixed, null-terminated UTF-16 string. The pointer is to
// the text; the four bytes before it hold the text's length in bytes, and a
// null character follows it. SysAllocString(null) gives null;
// SysAllocStringLen(null, n) gives n null characters; SysFreeString(null)
// does nothing; SysStringLen(null) is 0. Null when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length);
void SysFreeString(BSTR text);
std::uint32_t SysStringLen(BSTR text);

// Conversions between UTF-8 and BSTR (our own helpers). Invalid UTF-8 bytes
// become U+FFFD (one for each maximal ill-formed part, as Unicode recommends);
// unpaired surrogates become U+FFFD. bstr_from_utf8 gives an empty BSTR, not
// null, for empty text. utf8_from_bstr reads up to the first null character,
// so that it takes plain OLECHAR text as well; null gives "".
BSTR bstr_from_utf8(std::string_view text);
std::string utf8_from_bstr(const OLECHAR* text);
std::u16string utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::u16string_view text);

// Conversions of a file name, whose bytes need not be UTF-8, that keep every
// byte: file_name_from_bstr(bstr_from_file_name(name)) == name for any name
// without a null byte. Well-formed UTF-8 converts as above; any other byte b
// travels as the lone surrogate U+DC00 + b. Other lone surrogates read back
// as U+FFFD; null gives "".
BSTR bstr_from_file_name(std::string_view name);
std::string file_name_from_bstr(const OLECHAR* text);

// Owns one BSTR and frees it on scope exit.
class BstrHolder {
public:
    BstrHolder() = default;
    explicit BstrHolder(BSTR s) : s_(s) {}
    BstrHolder(const BstrHolder&) = delete;
    BstrHolder& operator=(const BstrHolder&) = delete;
    ~BstrHolder() { SysFreeString(s_); }
    BSTR get() const { return s_; }
    BSTR* out() { SysFreeString(s_); s_ = nullptr; return &s_; }

private:
    BSTR s_ = nullptr;
};
