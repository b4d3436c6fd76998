// `GravolithTranslator`: the COM object that implements `IVistarImport`.
//
// Construction reads the settings ("Precision", "UseDefaultPrec",
// "SchemaDir") once; objects created after the options dialog changed them
// see the new values, earlier objects keep theirs. No kernel code runs at
// construction. Each live object holds one lock on the module.
//
// Between `Import` calls the object keeps the scene builder the last call
// created (released at destruction), the root and current mesh handles and
// the file title. The progress dialog exists only while a non-quiet `Import`
// runs.
#pragma once

#include "platform/scene_builder.h"
#include "translator/dialogs.h"
#include "translator/import_kernel.h"
#include "translator/ivistar_import.h"

#include <atomic>
#include <memory>
#include <span>
#include <string>

namespace translator {

class GravolithTranslator final : public IVistarImport {
public:
    // Imports through the modelling kernel.
    GravolithTranslator();
    // Imports through `kernel`, which must outlive the object.
    explicit GravolithTranslator(ImportKernel& kernel);
    GravolithTranslator(const GravolithTranslator&) = delete;
    GravolithTranslator& operator=(const GravolithTranslator&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Import(BSTR fileName, int* rootNode, int* errCode) override;
    HRESULT SetPointTolerance(float ptol, int* errCode) override;
    HRESULT SetPrecisionFactor(float factor, int* errCode) override;
    HRESULT GetVersion(int* version, int* errCode) override;
    HRESULT Setup(int* errCode) override;
    HRESULT GetDescription(BSTR* desc, int* errCode) override;
    HRESULT SetQuietMode(int status, int* errCode) override;
    HRESULT SetLogDir(BSTR logDir, int* errCode) override;

    // The settings as read at construction and set since.
    bool use_default() const { return use_default_ != 0; }
    float precision() const { return precision_; }
    float point_tolerance() const { return point_tolerance_; }
    bool quiet() const { return quiet_ != 0; }
    const std::string& schema_dir() const { return schema_dir_; }
    const std::string& file_title() const { return file_title_; }

    // The last progress dialog an `Import` drove (kept after it closed, for
    // inspection); null when none ran.
    const ProgressDialog* last_progress_dialog() const { return progress_.get(); }

private:
    ~GravolithTranslator();
    void read_settings();
    void close_progress_dialog();
    void show_progress_status(const char* text);
    HRESULT import_parts(const std::string& file_name, int* rootNode);
    int feed_part(int part_number, KernelTag part, const FacetTolerances& tolerances, FaceColour& face_colour);
    // Tells the host of each face the notes name as not faceted; the number
    // of such faces.
    int tell_faces_left_out(int part_number, std::span<const FacetNote> notes);
    // Tells the host the kernel's words for the failure just shown, with the
    // failing call's code when it is above 0 (below 0, the fault feed_part
    // found in the faceter's tables instead), and the translator's `advice`
    // after them.
    void tell_failure_cause(int code = 0, const std::string& advice = {});
    // Tells the host `cause` in the translator's own words.
    void report_failure_cause(const std::string& cause);

    std::atomic<ULONG> references_{0};
    ImportKernel& kernel_;

    IHostSceneBuilder* builder_ = nullptr;
    int use_default_ = 1;
    int quiet_ = 0;
    float precision_ = 1.0f;        // millimetres
    float point_tolerance_ = 0.001f;
    std::string file_title_;
    int current_mesh_ = 0;
    int root_ = 0;
    std::unique_ptr<ProgressDialog> progress_;
    bool progress_open_ = false;
    std::string schema_dir_;

    std::string part_fault_; // what feed_part found wrong when it answered -1
    int result_word_ = 0; // the builder's shared result word; never read
};

} // namespace translator
