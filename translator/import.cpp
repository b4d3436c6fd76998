// `Import`: one transmit file into the host's scene, in one kernel session.
//
// The road, in order: progress dialog (unless quiet), G_SCHEMA, session
// start, the host's scene builder, the scene root (methods 13, 7, 11, 52,
// 31), receive (with the check of every part: a part refused is named and
// left out, the others go on), the count of parts and assemblies to the
// host's sink when one is set (translator/parts_received.h), then per part
// that was not refused: its mesh and
// group, facets (the faceter's progress told to the host's report sink,
// translator/import_reports.h), faces walked in descending face-tag order
// with one colour each, group colour, the faces left out told to the sink,
// the tables released and the information text;
// finally the parts deleted and the session stopped. Every way out after
// a session started stops it again.
//
// Lengths: the kernel's tables are in metres; the builder gets millimetres.
#include "translator/gravolith_translator.h"
#include "translator/import_checks.h"
#include "translator/import_reports.h"
#include "translator/parts_received.h"

#include "kernel/interface/gmu.h"
#include "platform/dialogs.h"
#include "platform/winsvc.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <set>
#include <string_view>
#include <vector>

namespace translator {

namespace {

// The kernel's key holds at most this many characters.
constexpr std::size_t kKeyLimit = 1023;

constexpr double kMillimetresPerMetre = 1000.0;
constexpr double kDefaultFacetAngle = 0.27; // radians

// The facet call's code when the kernel ran out of memory.
constexpr int kMemoryFullCode = 901;

struct ReceiveFailure {
    int code;
    const char* text;
};

// Receive codes that end the import with a message, tested in this order.
constexpr ReceiveFailure kReceiveFailures[] = {
    {565, "GM_ERROR_bad_key"},
    {58, "Error! File not found."},
    {928, "Error! Cannot open file."},
    {973, "GM_ERROR_file_access_error"},
    {970, "Error! Schema access error."},
    {971, "Error! Schema corrupt."},
    {937, "Error! Wrong format."},
    {923, "Error! Wrong version."},
    {922, "Error! Corrupt file."},
    {1082, "GM_ERROR_file_read_corruption"},
    {1089, "GM_ERROR_applio_not_registered"},
    {533, "GM_ERROR_size_mismatch"},
    {555, "GM_ERROR_attr_defn_mismatch"},
    {936, "GM_ERROR_usfd_mismatch"},
    {995, "GM_ERROR_withdrawn_surface"},
    {1046, "GM_ERROR_FG_receive_failure"},
};

const char* receive_failure_text(int code)
{
    for (const ReceiveFailure& failure : kReceiveFailures)
        if (failure.code == code)
            return failure.text;
    return nullptr;
}

void show_import_message(std::string_view text)
{
    platform::message_box(text, "Vistar View", platform::MB_OK | platform::MB_ICONEXCLAMATION | platform::MB_TASKMODAL);
}

// 0.5 + rand / 65534: a component between 0.5 and 1.0.
float fallback_component()
{
    return static_cast<float>(0.5 + platform::platform_rand() / 65534.0);
}

// True when every index the walk follows lies inside its table, so that a
// malformed result of the faceter can never be read out of bounds.
bool tables_are_consistent(const PartFacetTables& t)
{
    const std::size_t n = static_cast<std::size_t>(t.n_facets);
    if (t.n_facets < 0 || t.facet_face.size() < n || t.facet_fin.size() < 3 * n)
        return false;
    for (std::size_t e = 0; e < 3 * n; ++e) {
        const int fin = t.facet_fin[e].fin;
        if (fin < 0 || static_cast<std::size_t>(fin) >= t.fin_data.size())
            return false;
        const int data = t.fin_data[fin];
        if (data < 0 || static_cast<std::size_t>(data) >= t.data_point.size() ||
            static_cast<std::size_t>(data) >= t.data_normal.size())
            return false;
        const int point = t.data_point[data];
        const int normal = t.data_normal[data];
        if (point < 0 || static_cast<std::size_t>(point) >= t.point_vec.size() || normal < 0 ||
            static_cast<std::size_t>(normal) >= t.normal_vec.size())
            return false;
    }
    return true;
}

// The nine positions (millimetres) and nine normals of one facet. Each
// vertex normal is turned to the side of the facet's own normal.
struct Triangle {
    float positions[9];
    float normals[9];
};

Triangle facet_triangle(const PartFacetTables& t, int facet)
{
    Triangle tri{};
    int data_of_vertex[3];
    for (int v = 0; v < 3; ++v) {
        const int fin = t.facet_fin[3 * static_cast<std::size_t>(facet) + v].fin;
        const int data = t.fin_data[fin];
        data_of_vertex[v] = data;
        const KernelVector& p = t.point_vec[t.data_point[data]];
        tri.positions[3 * v + 0] = static_cast<float>(p.x * kMillimetresPerMetre);
        tri.positions[3 * v + 1] = static_cast<float>(p.y * kMillimetresPerMetre);
        tri.positions[3 * v + 2] = static_cast<float>(p.z * kMillimetresPerMetre);
    }

    const float* p = tri.positions;
    const double ax = double(p[3]) - p[0], ay = double(p[4]) - p[1], az = double(p[5]) - p[2];
    const double bx = double(p[6]) - p[0], by = double(p[7]) - p[1], bz = double(p[8]) - p[2];
    double nx = ay * bz - az * by;
    double ny = az * bx - ax * bz;
    double nz = ax * by - ay * bx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length > 1e-7) {
        nx /= length;
        ny /= length;
        nz /= length;
    } else {
        nx = 0.0;
        ny = 0.0;
        nz = 1.0;
    }

    for (int v = 0; v < 3; ++v) {
        const KernelVector& n = t.normal_vec[t.data_normal[data_of_vertex[v]]];
        const double dx = n.x - nx, dy = n.y - ny, dz = n.z - nz;
        // Within sqrt(2) of the facet normal: at most 90 degrees away.
        const double sign = std::sqrt(dx * dx + dy * dy + dz * dz) <= std::sqrt(2.0) ? 1.0 : -1.0;
        tri.normals[3 * v + 0] = static_cast<float>(sign * n.x);
        tri.normals[3 * v + 1] = static_cast<float>(sign * n.y);
        tri.normals[3 * v + 2] = static_cast<float>(sign * n.z);
    }
    return tri;
}

// Whether every position and normal of the triangle is a finite number: a
// point beyond the float range in millimetres, or a normal the faceter could
// not compute, is not.
bool is_finite(const Triangle& tri)
{
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(tri.positions[i]) || !std::isfinite(tri.normals[i]))
            return false;
    return true;
}

PartsReceivedSink parts_received_sink = nullptr;
void* parts_received_context = nullptr;
ImportReportSink report_sink;

// The note the faceter leaves for a face it could not facet; its value is
// the face's tag.
constexpr int kFaceNotFaceted = 20700;
// The receive's code for a schema archive it cannot open.
constexpr int kSchemaAccessError = 970;

// The steps in which progress is told to the host: a reading or a part is
// `kProgressSteps` steps whole.
constexpr int kProgressSteps = 10000;
// The share of a part's progress its faceting takes; the rest is its
// triangles handed to the builder.
constexpr double kFacetingShare = 0.9;

// Tells the host of the part's faceting and handing over as they run: by
// the work the kernel tells, or by faces where it tells none.
class PartProgress final : public FacetProgress {
public:
    explicit PartProgress(int part) : part_(part) {}

    void faces_to_facet(int faces) override
    {
        faces_ = faces;
        done_ = 0;
        tell(0.0);
    }
    void face_done() override
    {
        // A road of the faceter may end a face twice; never past the whole.
        if (done_ < faces_)
            ++done_;
        if (work_ < 0.0 && faces_ > 0)
            tell(kFacetingShare * done_ / faces_);
    }
    void work_done(double fraction) override
    {
        work_ = std::max(work_, std::clamp(fraction, 0.0, 1.0));
        tell(kFacetingShare * work_);
    }
    // `handed` of the part's `triangles` are handed to the builder.
    void handed_over(int handed, int triangles)
    {
        tell(kFacetingShare + (1.0 - kFacetingShare) * (triangles > 0 ? static_cast<double>(handed) / triangles : 1.0));
    }

private:
    void tell(double fraction)
    {
        const int steps = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kProgressSteps);
        if (steps == told_ || report_sink.part_progress == nullptr)
            return;
        told_ = steps;
        report_sink.part_progress(part_, steps, kProgressSteps, report_sink.context);
    }

    int part_;
    int faces_ = 0;
    int done_ = 0;
    double work_ = -1.0; // none told
    int told_ = -1;
};

// Tells the host of the file's reading as it runs.
class ReadingProgress final : public ReadProgress {
public:
    void read(double fraction) override
    {
        const int steps = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kProgressSteps);
        if (steps <= told_ || report_sink.reading_progress == nullptr)
            return;
        told_ = steps;
        report_sink.reading_progress(steps, kProgressSteps, report_sink.context);
    }

private:
    int told_ = -1;
};

// The translator's words after the kernel's cause for a file whose schema
// archive could not be read: where the archive must be, and what stands in
// its way that the kernel's open error only numbers: a schema folder that
// does not exist or is no folder, a folder at a path the archive's open
// tried (`tried`, in order), which it opened and could not read as the
// archive's file, or a file there that is empty or could not be read.
std::string schema_archive_advice(const std::string& schema_dir, const std::vector<ArchiveFileTried>& tried)
{
    const std::string read_through =
        "the file was written under another schema than this kernel's own and is read through that schema's archive";
    std::error_code error;
    const std::filesystem::file_status folder = std::filesystem::status(schema_dir, error);
    if (!std::filesystem::exists(folder))
        return read_through + ", a file in the schema folder '" + schema_dir + "', which does not exist";
    if (!std::filesystem::is_directory(folder))
        return read_through + ", a file in the schema folder '" + schema_dir + "', which is not a folder";
    for (const ArchiveFileTried& file : tried) {
        std::error_code kind_error;
        if (std::filesystem::is_directory(file.path, kind_error))
            return read_through + ", but '" + file.path +
                   "' is a folder where that archive's file should be: the schema folder must hold the archive as "
                   "a file of that name";
    }
    // The frustrum's answers to an open of a file that is there.
    constexpr int kEndsInHeader = 4, kReadFailed = 13;
    for (const ArchiveFileTried& file : tried) {
        if (file.status == kEndsInHeader)
            return read_through + ", but '" + file.path + "' is empty or ends within its header";
        if (file.status == kReadFailed)
            return read_through + ", but '" + file.path + "' could not be read";
    }
    return read_through + ", the file named above (its name in upper or lower case), which the schema folder '" +
           schema_dir + "' must hold";
}

std::string information_text(const std::string& title)
{
    return "File Type = GRAVOLITH\r\n\r\nFile Name = " + title + "\r\n\r\n" + std::string(36, '=');
}

} // namespace

void GravolithTranslator::close_progress_dialog()
{
    if (progress_open_) {
        progress_->destroy();
        progress_open_ = false;
    }
}

void GravolithTranslator::show_progress_status(const char* text)
{
    progress_->set_status_text(text);
    progress_->update_status();
}

HRESULT GravolithTranslator::Import(BSTR fileName, int* rootNode, int* errCode)
{
    // The name's bytes as the host gave them, UTF-8 or not: the frustrum
    // must open the very file the host named.
    const std::string file_name = file_name_from_bstr(fileName);
    // The kernel's key cannot hold a longer name: refuse it whole rather than
    // import some other file by a cut name.
    if (file_name.size() > kKeyLimit) {
        show_import_message("Error! File name too long (more than 1023 characters).");
        return E_FAIL;
    }
    return import_parts(file_name, rootNode);
}

HRESULT GravolithTranslator::import_parts(const std::string& file_name, int* rootNode)
{
    progress_.reset();
    if (!quiet_) {
        progress_ = std::make_unique<ProgressDialog>();
        progress_open_ = true;
        show_progress_status("Reading file...");
    }

    platform::set_env("G_SCHEMA", schema_dir_);
    if (const int started = kernel_.start_session(); started != 0) {
        // No session runs, so there is none to stop.
        show_import_message(std::string("Error! Cannot start the modeller (") + GMU_error_code_name(started) + ").");
        tell_failure_cause();
        close_progress_dialog();
        return E_FAIL;
    }

    // The host keeps the scene an earlier builder made through its own
    // references; this object gives back the one it held.
    if (builder_ != nullptr) {
        builder_->Release();
        builder_ = nullptr;
    }
    void* created = nullptr;
    const HRESULT created_status =
        CoCreateInstance(CLSID_HostSceneBuilder, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                         IID_IHostSceneBuilder, &created);
    builder_ = static_cast<IHostSceneBuilder*>(created);
    if (FAILED(created_status) || builder_ == nullptr) {
        close_progress_dialog();
        kernel_.stop_session();
        return E_FAIL;
    }

    file_title_ = platform::file_title(file_name);
    const BstrHolder title(bstr_from_utf8(file_title_));

    // The scene root. Method 31 is handed the group-handle variable, which
    // no part has set yet.
    int scene = 0;
    int group = 0;
    builder_->NewScene(&scene, &result_word_);
    builder_->NewRoot(&root_, &result_word_);
    builder_->AttachChild(root_, scene, &result_word_);
    builder_->SetName(root_, title.get(), &result_word_);
    builder_->SetPointTolerance(group, point_tolerance_, &result_word_);
    if (rootNode != nullptr)
        *rootNode = root_;

    std::string key = file_name;
    platform::upper_case_ascii(key);
    std::vector<KernelTag> parts;
    // The kernel opens the key; the file meant is the one named.
    const platform::KnownSpelling spelling(file_name);
    ReadingProgress reading;
    kernel_.set_read_progress(&reading);
    const int received = kernel_.receive(key, parts);
    kernel_.set_read_progress(nullptr);
    if (received == kInvalidGeometryCode) {
        // The check of the received parts has named each part and its fault.
        close_progress_dialog();
        kernel_.stop_session();
        return E_FAIL;
    }
    if (const char* text = receive_failure_text(received)) {
        show_import_message(text);
        // A file of an older schema is read through that schema's archive,
        // which must be in the schema folder; the kernel's words name the
        // archive's file and what stood in the way (no such file there, an
        // empty one, a read that failed).
        tell_failure_cause(0, received == kSchemaAccessError
                                  ? schema_archive_advice(schema_dir_, kernel_.schema_archive_files_tried())
                                  : std::string());
        close_progress_dialog();
        kernel_.stop_session();
        return E_FAIL;
    }
    // Any other failure received nothing either: it ends the import too,
    // naming the code.
    if (received != 0) {
        show_import_message(std::string("Error! Cannot receive the file (") + GMU_error_code_name(received) + ").");
        tell_failure_cause();
        close_progress_dialog();
        kernel_.stop_session();
        return E_FAIL;
    }

    if (report_sink.part_healed != nullptr)
        for (const auto& [part, heal] : kernel_.receive_heals())
            report_sink.part_healed(part, heal.c_str(), report_sink.context);
    // A part the check refused (its message shown) is left out; the others
    // keep their numbers in file order, as the messages name them.
    const std::vector<int> refused = kernel_.refused_parts();
    if (report_sink.part_refused != nullptr)
        for (const int part : refused)
            report_sink.part_refused(part, report_sink.context);

    if (parts_received_sink != nullptr) {
        int assemblies = 0;
        for (const KernelTag part : parts)
            assemblies += kernel_.is_assembly(part) ? 1 : 0;
        parts_received_sink(static_cast<int>(parts.size()), assemblies, parts_received_context);
    }

    FacetTolerances tolerances;
    tolerances.use_default = use_default_ != 0;
    if (tolerances.use_default)
        tolerances.angle = kDefaultFacetAngle;
    else
        tolerances.distance = precision_ * 0.001;

    FaceColour face_colour; // the last face's colour, carried into the next part
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (std::binary_search(refused.begin(), refused.end(), static_cast<int>(i) + 1))
            continue;
        const int fed = feed_part(static_cast<int>(i) + 1, parts[i], tolerances, face_colour);
        if (fed != 0) {
            show_import_message("Gravolith Tessellation Error!");
            if (fed == kMemoryFullCode)
                // The kernel's own record of it says no more than its code.
                report_failure_cause("part " + std::to_string(i + 1) +
                                     ": the faceter ran out of memory: a part this large for the faceting tolerance "
                                     "needs more facets than memory holds; a coarser tolerance may let it through");
            else
                tell_failure_cause(fed);
            close_progress_dialog();
            kernel_.stop_session();
            return E_FAIL;
        }
    }

    close_progress_dialog();
    kernel_.delete_parts(parts);
    kernel_.stop_session();
    return S_OK;
}

int GravolithTranslator::feed_part(int part_number, KernelTag part, const FacetTolerances& tolerances,
                                   FaceColour& face_colour)
{
    const BstrHolder name(bstr_from_utf8("Part-" + std::to_string(part_number)));
    int mesh = 0;
    int group = 0;
    builder_->NewMesh(&mesh, &result_word_);
    builder_->NewGroup(&group, &result_word_);
    builder_->AddMeshToGroup(group, mesh, &result_word_);
    builder_->AttachChild(group, root_, &result_word_);
    builder_->SetName(group, name.get(), &result_word_);
    builder_->SetName(mesh, name.get(), &result_word_);
    current_mesh_ = mesh;

    PartFacetTables tables;
    PartProgress progress(part_number);
    kernel_.set_facet_progress(&progress);
    const int faceted = kernel_.facet_part(part, tolerances, tables);
    kernel_.set_facet_progress(nullptr);
    if (faceted != 0)
        return faceted;
    if (!tables_are_consistent(tables)) {
        kernel_.release_tables(tables);
        part_fault_ = "the faceter's tables of part " + std::to_string(part_number) + " refer outside themselves";
        return -1;
    }
    const int n_facets = tables.n_facets;

    // Every triangle is checked before the first reaches the builder: a part
    // with a point or normal that is not a finite number fails whole, as a
    // failing facet call does, and hands the host nothing it cannot draw.
    // The triangles are made again as they are handed over rather than kept:
    // a part of a million facets would hold 72 MB more.
    for (int facet = 0; facet < n_facets; ++facet) {
        if (!is_finite(facet_triangle(tables, facet))) {
            kernel_.release_tables(tables);
            part_fault_ = "part " + std::to_string(part_number) +
                          " has a point or normal that is not a finite number in millimetres";
            return -1;
        }
    }

    if (progress_open_) {
        progress_->set_range(1, n_facets % 65536);
        progress_->set_position(1);
        show_progress_status("Creating part...");
    }

    // The facets of each face together, faces in descending tag order, the
    // table order kept within a face.
    std::vector<int> order(static_cast<std::size_t>(n_facets));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return tables.facet_face[a] > tables.facet_face[b]; });

    FaceColour fallback;
    fallback.red = fallback_component();
    fallback.green = fallback_component();
    fallback.blue = fallback_component();

    for (int k = 0; k < n_facets; ++k) {
        const int facet = order[k];
        const KernelTag face = tables.facet_face[facet];
        if (k == 0 || tables.facet_face[order[k - 1]] != face) {
            builder_->BeginFace(mesh, &result_word_);
            face_colour = kernel_.face_colour(face).value_or(fallback);
        }
        if (progress_open_)
            progress_->set_position(k);
        // The host hears of the handing over in a thousand steps at most.
        if (k % std::max(1, n_facets / 1000) == 0)
            progress.handed_over(k, n_facets);

        const Triangle triangle = facet_triangle(tables, facet);
        builder_->AddTriangle(mesh, triangle.positions, triangle.normals, &result_word_);

        if (k + 1 == n_facets || tables.facet_face[order[k + 1]] != face) {
            builder_->SetMeshColour(mesh, face_colour.red, face_colour.green, face_colour.blue, &result_word_);
            builder_->SetMeshColourAlt(mesh, face_colour.red, face_colour.green, face_colour.blue, &result_word_);
            builder_->EndFace(mesh, &result_word_);
        }
    }

    progress.handed_over(n_facets, n_facets);
    builder_->SetGroupColour(group, face_colour.red, face_colour.green, face_colour.blue, &result_word_);
    builder_->SetGroupColourAlt(group, face_colour.red, face_colour.green, face_colour.blue, &result_word_);

    // A face the faceter could not facet is left out (its note names it);
    // the part's other faces are handed over, as are the parts after it,
    // and the host is told of each face left out.
    const int left_out = tell_faces_left_out(part_number, tables.facet_notes);
    kernel_.release_tables(tables);
    if (report_sink.part_handed_over != nullptr)
        report_sink.part_handed_over(part_number, kernel_.is_solid(part) ? 1 : 0, left_out, report_sink.context);

    const BstrHolder info(bstr_from_utf8(information_text(file_title_)));
    int unused = 0;
    builder_->QueryValue(&unused, &result_word_);
    builder_->SetInfoText(group, info.get(), &result_word_);
    return 0;
}

int GravolithTranslator::tell_faces_left_out(int part_number, std::span<const FacetNote> notes)
{
    // Each face once, in the order first noted.
    std::vector<KernelTag> faces;
    std::set<KernelTag> seen;
    for (const FacetNote& note : notes)
        if (note.code == kFaceNotFaceted && seen.insert(note.value).second)
            faces.push_back(note.value);
    if (report_sink.face_left_out != nullptr)
        for (const KernelTag face : faces)
            report_sink.face_left_out(part_number, face, kernel_.face_surface_kind(face).c_str(),
                                      kernel_.face_cause(face).c_str(), report_sink.context);
    return static_cast<int>(faces.size());
}

void GravolithTranslator::report_failure_cause(const std::string& cause)
{
    if (report_sink.failure_cause != nullptr)
        report_sink.failure_cause(cause.c_str(), report_sink.context);
}

void GravolithTranslator::tell_failure_cause(int code, const std::string& advice)
{
    if (report_sink.failure_cause == nullptr)
        return;
    std::string cause = code < 0 ? part_fault_ : kernel_.failure_cause();
    // A failing facet call names its code too: the kernel may have said
    // nothing more.
    if (code > 0)
        cause = std::string(GMU_error_code_name(code)) + (cause.empty() ? "" : ": " + cause);
    if (!advice.empty())
        cause += (cause.empty() ? "" : "; ") + advice;
    if (!cause.empty())
        report_sink.failure_cause(cause.c_str(), report_sink.context);
}

} // namespace translator

extern "C" void translator_set_import_report_sink(const translator::ImportReportSink* sink)
{
    translator::report_sink = sink != nullptr ? *sink : translator::ImportReportSink{};
}

extern "C" void translator_set_parts_received_sink(translator::PartsReceivedSink sink, void* context)
{
    translator::parts_received_sink = sink;
    translator::parts_received_context = context;
}
