// COM stand-in: GUID comparison and text forms, the two base interface
// identifiers, and the process-wide class table behind CoCreateInstance.
//
// Invariants of the class table:
// - every factory in the table holds one reference that the table took in
//   CoRegisterClassObject and gives back in CoRevokeClassObject;
// - cookies are never 0 and never reused while their registration stands;
// - the table's mutex is never held while a factory runs (AddRef aside), so
//   a factory may itself create objects or register classes.
//
// CoRegisterClassObject and CoRevokeClassObject live in this file together
// with CoCreateInstance, so that a shared library that creates objects
// carries (and can export) the calls a host registers its classes with.
#include "platform/com.h"

#include <cstdio>
#include <mutex>
#include <vector>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

static int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at `text[pos]`; false on any other character.
static bool read_hex(std::string_view text, std::size_t pos, int digits, std::uint32_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hex_digit_value(text[pos + i]);
        if (d < 0)
            return false;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

bool guid_from_string(std::string_view text, GUID& out)
{
    if (!text.empty() && text.front() == '{') {
        if (text.size() < 2 || text.back() != '}')
            return false;
        text = text.substr(1, text.size() - 2);
    }
    // XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    GUID g{};
    std::uint32_t v = 0;
    if (!read_hex(text, 0, 8, v))
        return false;
    g.Data1 = v;
    if (!read_hex(text, 9, 4, v))
        return false;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!read_hex(text, 14, 4, v))
        return false;
    g.Data3 = static_cast<std::uint16_t>(v);
    static constexpr std::size_t data4_offsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!read_hex(text, data4_offsets[i], 2, v))
            return false;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    out = g;
    return true;
}

std::string guid_to_string(const GUID& g)
{
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3),
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

namespace {

struct ClassRegistration {
    DWORD cookie;
    CLSID clsid;
    IClassFactory* factory;
};

struct ClassTable {
    std::mutex mutex;
    std::vector<ClassRegistration> entries; // oldest first
    DWORD last_cookie = 0;
};

// Never destroyed: a factory revoked from a static destructor of another
// file must still find the table.
ClassTable& class_table()
{
    static ClassTable* table = new ClassTable;
    return *table;
}

} // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;

    IClassFactory* factory = nullptr;
    {
        ClassTable& table = class_table();
        std::lock_guard lock(table.mutex);
        for (auto it = table.entries.rbegin(); it != table.entries.rend(); ++it) {
            if (it->clsid == clsid) {
                factory = it->factory;
                // Keeps the factory alive while it runs outside the lock,
                // should another thread revoke it meanwhile.
                factory->AddRef();
                break;
            }
        }
    }
    if (factory == nullptr)
        return REGDB_E_CLASSNOTREG;

    const HRESULT hr = factory->CreateInstance(outer, iid, object);
    factory->Release();
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

extern "C" PLATFORM_EXPORT HRESULT CoRegisterClassObject(REFCLSID clsid, IClassFactory* factory, DWORD* cookie)
{
    if (factory == nullptr || cookie == nullptr)
        return E_POINTER;
    factory->AddRef();
    ClassTable& table = class_table();
    std::lock_guard lock(table.mutex);
    auto in_use = [&table](DWORD c) {
        for (const ClassRegistration& e : table.entries)
            if (e.cookie == c)
                return true;
        return false;
    };
    DWORD next = table.last_cookie;
    do {
        ++next; // wraps after 2^32 registrations
    } while (next == 0 || in_use(next));
    table.last_cookie = next;
    table.entries.push_back({next, clsid, factory});
    *cookie = next;
    return S_OK;
}

extern "C" PLATFORM_EXPORT HRESULT CoRevokeClassObject(DWORD cookie)
{
    IClassFactory* factory = nullptr;
    {
        ClassTable& table = class_table();
        std::lock_guard lock(table.mutex);
        for (auto it = table.entries.begin(); it != table.entries.end(); ++it) {
            if (it->cookie == cookie) {
                factory = it->factory;
                table.entries.erase(it);
                break;
            }
        }
    }
    if (factory == nullptr)
        return CO_E_OBJNOTREG;
    factory->Release();
    return S_OK;
}
