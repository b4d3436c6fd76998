// The four exports of libGravolithTranslator.so, with their COM meanings.
// Loading the library creates no kernel state; the class object is static.
#include "platform/com.h"
#include "translator/module.h"
#include "translator/registration.h"

#define GRAVOLITH_EXPORT extern "C" __attribute__((visibility("default")))

// S_OK when no translator object and no server lock is alive, else S_FALSE.
GRAVOLITH_EXPORT HRESULT DllCanUnloadNow()
{
    return translator::can_unload_now();
}

// The class object of GravolithTranslator; CLASS_E_CLASSNOTAVAILABLE otherwise.
GRAVOLITH_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return translator::get_class_object(clsid, iid, object);
}

// Registers the class, this library as its server, and (first time only) the
// option defaults.
GRAVOLITH_EXPORT HRESULT DllRegisterServer()
{
    return translator::register_server(translator::translator_module_path());
}

// Removes the class's keys; the options stay.
GRAVOLITH_EXPORT HRESULT DllUnregisterServer()
{
    return translator::unregister_server();
}
