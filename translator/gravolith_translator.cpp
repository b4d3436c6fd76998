// `GravolithTranslator`: construction from the registry settings, IUnknown,
// and every `IVistarImport` method but `Import` (import.cpp).
#include "translator/gravolith_translator.h"

#include "translator/module.h"
#include "translator/settings.h"

namespace translator {

// Covers the COM object's lifetime, its import settings and the short answers it gives the host.
// Construction takes the module lock and reads the stored options; setters then change members
// that the next Import reads. The reference count starts at zero, so the creator must take the
// first reference, and the Release that brings it back to zero deletes the object.
GravolithTranslator::GravolithTranslator() : GravolithTranslator(default_import_kernel()) {}

GravolithTranslator::GravolithTranslator(ImportKernel& kernel) : kernel_(kernel)
{
    module_lock();
    read_settings();
}

GravolithTranslator::~GravolithTranslator()
{
    if (builder_ != nullptr)
        builder_->Release();
    module_unlock();
}

void GravolithTranslator::read_settings()
{
    const StoredOptions stored = read_stored_options();
    precision_ = precision_from_text(stored.precision);
    // With 1, Import facets by a fixed angle and ignores precision_; with 0, precision_ becomes
    // the distance in metres, so 1.0 mm gives 0.001.
    use_default_ = use_default_from_text(stored.use_default_prec) ? 1 : 0;
    schema_dir_ = stored.schema_dir;
}

HRESULT GravolithTranslator::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IVistarImport) {
        *object = static_cast<IVistarImport*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG GravolithTranslator::AddRef()
{
    return ++references_;
}

ULONG GravolithTranslator::Release()
{
    // Kept in a local because no member may be read after the delete.
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT GravolithTranslator::SetPointTolerance(float ptol, int* errCode)
{
    // Import passes this to the scene builder; the faceting tolerances do not use it.
    point_tolerance_ = ptol;
    if (errCode != nullptr)
        *errCode = 1;
    return S_OK;
}

HRESULT GravolithTranslator::SetPrecisionFactor(float factor, int* errCode)
{
    return S_OK;
}

HRESULT GravolithTranslator::GetVersion(int* version, int* errCode)
{
    if (version != nullptr)
        *version = 2;
    if (errCode != nullptr)
        *errCode = 1;
    return S_OK;
}

HRESULT GravolithTranslator::Setup(int* errCode)
{
    OptionsDialog dialog;
    dialog.run_modal();
    return S_OK;
}

HRESULT GravolithTranslator::GetDescription(BSTR* desc, int* errCode)
{
    if (desc != nullptr)
        *desc = bstr_from_utf8("Gravolith Files");
    if (errCode != nullptr)
        *errCode = 1;
    return S_OK;
}

HRESULT GravolithTranslator::SetQuietMode(int status, int* errCode)
{
    // Any nonzero status keeps the next Import from opening its progress dialog; its failure
    // message boxes still appear.
    quiet_ = status;
    if (errCode != nullptr)
        *errCode = 1;
    return S_OK;
}

HRESULT GravolithTranslator::SetLogDir(BSTR logDir, int* errCode)
{
    return S_OK;
}

} // namespace translator
