// Registration of the translator's COM class and its option defaults.
//
// Registration writes, in one registry transaction:
// - "Vistar30.Translators" with ".X_T" and ".XMT_TXT" naming the class, and,
//   only when its subkey "GravolithOption" is missing, that subkey with the
//   four option defaults (so registering again keeps the user's settings);
// - the two ProgIDs, the class key under "CLSID" (removed and written anew),
//   and the type library's keys.
// Unregistration removes in one transaction what registration owns: the two
// extension values, the ProgIDs, the class key and the type library's keys.
// "Vistar30.Translators" with "GravolithOption", and the root "CLSID", stay.
#pragma once

#include "platform/com.h"

#include <string>

namespace translator {

inline constexpr const char* kProgId = "GravolithTranslator.GravolithTranslator.1";
inline constexpr const char* kVersionIndependentProgId = "GravolithTranslator.GravolithTranslator";
inline constexpr const char* kClassDescription = "GravolithTranslator Class";

// Registers the class with `module_path` as its "InprocServer32". S_OK, or
// SELFREG_E_CLASS when the registry could not be read or written (it then
// keeps its old contents).
HRESULT register_server(const std::string& module_path);

// S_OK; SELFREG_E_CLASS when the registry could not be read or written.
HRESULT unregister_server();

// The path of the file this code was loaded from (the shared library, or
// the program it is linked into); empty when it cannot be found.
std::string translator_module_path();

} // namespace translator
