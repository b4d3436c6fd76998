// The host viewer's import interface and the identifiers of the translator's
// COM class, as the host and the translator both see them.
//
// Slot order after the three IUnknown slots: Import, SetPointTolerance,
// SetPrecisionFactor, GetVersion, Setup, GetDescription, SetQuietMode,
// SetLogDir. Every method returns an HRESULT and ends with the out-argument
// `errCode`.
#pragma once

#include "platform/com.h"

// Type library GravolithLib, version 1.0.
// {4C55B2B4-96CD-11D2-A418-006094EB8349}
inline constexpr GUID LIBID_GravolithLib = {0x4C55B2B4, 0x96CD, 0x11D2, {0xA4, 0x18, 0x00, 0x60, 0x94, 0xEB, 0x83, 0x49}};
// Class GravolithTranslator.
// {4C55B2C3-96CD-11D2-A418-006094EB8349}
inline constexpr CLSID CLSID_GravolithTranslator = {0x4C55B2C3, 0x96CD, 0x11D2, {0xA4, 0x18, 0x00, 0x60, 0x94, 0xEB, 0x83, 0x49}};
// Interface IVistarImport.
// {1C16A7BF-2906-11D2-8D30-10BA1D000000}
inline constexpr IID IID_IVistarImport = {0x1C16A7BF, 0x2906, 0x11D2, {0x8D, 0x30, 0x10, 0xBA, 0x1D, 0x00, 0x00, 0x00}};

struct IVistarImport : IUnknown {
    virtual HRESULT Import(BSTR fileName, int* rootNode, int* errCode) = 0;
    virtual HRESULT SetPointTolerance(float ptol, int* errCode) = 0;
    virtual HRESULT SetPrecisionFactor(float factor, int* errCode) = 0;
    virtual HRESULT GetVersion(int* version, int* errCode) = 0;
    virtual HRESULT Setup(int* errCode) = 0;
    virtual HRESULT GetDescription(BSTR* desc, int* errCode) = 0;
    virtual HRESULT SetQuietMode(int status, int* errCode) = 0;
    virtual HRESULT SetLogDir(BSTR logDir, int* errCode) = 0;

protected:
    ~IVistarImport() = default;
};

// Signatures of the translator library's exports, for hosts that load it.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using CoRegisterClassObjectFn = HRESULT (*)(REFCLSID, IClassFactory*, DWORD*);
using CoRevokeClassObjectFn = HRESULT (*)(DWORD);
