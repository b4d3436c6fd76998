// The COM module: lock count and the class factory of `GravolithTranslator`.
#include "translator/module.h"

#include "translator/gravolith_translator.h"
#include "translator/ivistar_import.h"

#include <atomic>
#include <new>

namespace translator {

// Hands out the translator's class object, creates translators through it and tells the host when
// the library may be unloaded. A request goes through get_class_object to the one static factory,
// whose CreateInstance makes a new object per call. LockServer moves this counter, which
// can_unload_now reads; being atomic, it loses no update when threads lock and unlock at once.
static std::atomic<long> lock_count{0};

void module_lock() { ++lock_count; }
void module_unlock() { --lock_count; }
long module_lock_count() { return lock_count.load(); }

namespace {

// The one class object. It lives as long as the library; its reference count
// does not keep the library loaded, LockServer does.
class TranslatorClassFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The results are constants because no count governs this static object; Release must never
    // reach zero or delete it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        auto* translator = new (std::nothrow) GravolithTranslator();
        if (translator == nullptr)
            return E_OUTOFMEMORY;
        // Holds the object across QueryInterface. Release then gives this reference back, so a
        // successful caller is left with the one QueryInterface took.
        translator->AddRef();
        const HRESULT hr = translator->QueryInterface(iid, object);
        translator->Release();
        return hr;
    }

    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            module_lock();
        else
            module_unlock();
        return S_OK;
    }
};

TranslatorClassFactory class_factory;

} // namespace

HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (!(clsid == CLSID_GravolithTranslator))
        return CLASS_E_CLASSNOTAVAILABLE;
    return class_factory.QueryInterface(iid, object);
}

HRESULT can_unload_now()
{
    // S_FALSE is also a success code, so a caller has to compare with S_OK; SUCCEEDED would accept
    // both answers.
    return module_lock_count() == 0 ? S_OK : S_FALSE;
}

} // namespace translator
