// The COM module of the translator library: its lock count and the class
// object of `GravolithTranslator`.
//
// The lock count is the number of live translator objects plus the
// LockServer locks on the class object; the library may be unloaded only
// while it is 0. The class object itself is static and never counted.
#pragma once

#include "platform/com.h"

namespace translator {

void module_lock();
void module_unlock();
long module_lock_count();

// DllGetClassObject: the class object of `GravolithTranslator` for `iid`;
// CLASS_E_CLASSNOTAVAILABLE for any other class, E_POINTER for a null out.
HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** object);

// DllCanUnloadNow: S_OK while the lock count is 0, else S_FALSE.
HRESULT can_unload_now();

} // namespace translator
