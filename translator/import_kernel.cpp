// The import's way into the modelling kernel: each step is one interface
// call (or a few) with the options the import always uses. Tables and
// arrays the kernel hands out are interface-owned memory; the attribute
// array is released with the standard library's free, the kernel's default
// freer, and the part array as soon as its tags are copied.
#include "translator/import_kernel.h"
#include "translator/import_checks.h"

#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "kernel/interface/gmu_words.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace translator {

namespace {

constexpr double kDefaultFacetAngle = 0.27; // radians
// The class token of an assembly.
constexpr GM_CLASS_t kAssemblyClass = 5008;

GM_facet_options facet_options(const FacetTolerances& tolerances)
{
    GM_facet_options options{};
    options.o_t_version = 1;
    options.shape = 20502;
    options.match = 20522;
    options.view_dependence = 20540;
    options.view_test = 20560;
    options.n_loops = 0;
    options.loops = nullptr;
    options.max_facet_sides = 3;
    if (tolerances.use_default) {
        options.use_tol1_angle = options.use_tol2_angle = options.use_tol3_angle = 1;
        options.tol1_angle = options.tol2_angle = options.tol3_angle = kDefaultFacetAngle;
    } else {
        options.use_tol1_dist = options.use_tol2_dist = options.use_tol3_dist = 1;
        options.tol1_dist = options.tol2_dist = options.tol3_dist = tolerances.distance;
    }
    options.choice.o_t_version = 1;
    // facet_fin, fin_data, data_point, data_normal, point_vec, normal_vec,
    // facet_face, and facet_notes (which tells a face that was not faceted).
    for (int table : {0, 2, 3, 4, 6, 7, 11, 15})
        options.choice.tables[table] = 1;
    return options;
}

template <class T, class From>
std::span<const T> table_span(const From* data, int length)
{
    if (data == nullptr || length <= 0)
        return {};
    return {reinterpret_cast<const T*>(data), static_cast<std::size_t>(length)};
}

// The float nearest to a real that is a number: beyond the float range it is
// the largest float of its sign, never an infinity.
float nearest_float(double value)
{
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

void free_table(const void* data)
{
    if (data != nullptr)
        GM_MEMORY_free(const_cast<void*>(data));
}

// The kernel's report that best says why a call failed, among `texts`: the
// first report that is not a warning (the first is the cause, the later ones
// its consequences), else the last warning (a refusal of the file is a
// warning naming what is wrong with it); empty when there is neither.
// `skip` leaves out reports that only repeat what the caller knows. The
// interface's echo of the error it raises ("Handling error: ...") names
// only the call and its code: it is the cause only when nothing else was
// heard (the receive's checks name what they refuse in a warning before it).
template <class Skip>
std::string cause_among(const std::vector<GMU_report_text>& texts, Skip skip)
{
    const GMU_report_text* warning = nullptr;
    const GMU_report_text* raised = nullptr;
    for (const GMU_report_text& report : texts) {
        if (report.text.empty() || skip(report))
            continue;
        if (report.module == "GMU" && report.routine == "GMU_raise_error_fn") {
            if (raised == nullptr)
                raised = &report;
            continue;
        }
        if (report.error_class != ERR_warning)
            return report.text;
        warning = &report;
    }
    return warning != nullptr ? warning->text : raised != nullptr ? raised->text : std::string();
}

// What the translator says after the receive's cause where the kernel's
// words are terse: a file that is no transmit file at all, and a field of an
// older schema the kernel cannot convert to its own. Null for any other.
const char* receive_cause_advice(const std::string& cause)
{
    if (cause == "corrupt file (no Binary/Text marker)")
        return "the file does not start with a transmit header";
    if (cause.rfind("Unknown savfmt format ", 0) == 0 || cause.rfind("Unknown curfmt format ", 0) == 0)
        return "a field of the schema archive the file is read through is of a type that cannot be read as this "
               "kernel's field of that name";
    return nullptr;
}

// Keeps the kernel's reports in words while it lives.
struct ReportTexts {
    ReportTexts() { GMU_keep_report_texts(true); }
    ~ReportTexts() { GMU_keep_report_texts(false); }
    ReportTexts(const ReportTexts&) = delete;
    ReportTexts& operator=(const ReportTexts&) = delete;
};

// The kernel's words for each face of one faceting call: the reports heard
// while the face was faceted, from the one after the previous face ended up
// to its own end.
class FaceReports final : public GMU_facet_listener {
public:
    explicit FaceReports(FacetProgress* progress) : progress_(progress) {}

    void faces_to_facet(int faces) override
    {
        if (progress_ != nullptr)
            progress_->faces_to_facet(faces);
    }
    void face_done(int face) override
    {
        ends_.push_back({face, GMU_report_texts_heard()});
        if (progress_ != nullptr)
            progress_->face_done();
    }
    void work_done(double fraction) override
    {
        if (progress_ != nullptr)
            progress_->work_done(fraction);
    }

    // Reads what was heard, once the call is over.
    void keep(std::vector<GMU_report_text> texts) { texts_ = std::move(texts); }

    // The cause among the reports heard while the face was faceted; when
    // there is none, the cause last heard for an earlier face: a face fails
    // for want of an edge a neighbour faceted before it failed to make.
    std::string cause(KernelTag face) const
    {
        int after = 0;
        std::string earlier;
        for (const auto& [tag, heard] : ends_) {
            std::vector<GMU_report_text> own;
            for (const GMU_report_text& report : texts_)
                if (report.sequence > after && report.sequence <= heard)
                    own.push_back(report);
            // The faceter's own note that it is writing the face's error
            // entry says nothing the note itself does not.
            std::string found = cause_among(own, [](const GMU_report_text& report) {
                return report.module == "FCT" && report.routine == "FCT__output_facets";
            });
            if (tag == face)
                return found.empty() ? earlier : found;
            if (!found.empty())
                earlier = std::move(found);
            after = heard;
        }
        return {};
    }

private:
    struct FaceEnd {
        KernelTag face;
        int heard;
    };
    FacetProgress* progress_;
    std::vector<FaceEnd> ends_;
    std::vector<GMU_report_text> texts_;
};

// A receive's progress: the first half of it the file's bytes read, the
// second its parts checked, each part an equal share.
class ReceiveReports final : public GMU_receive_listener {
public:
    explicit ReceiveReports(ReadProgress* progress) : progress_(progress) {}

    void bytes_read(long long read, long long size) override
    {
        if (size > 0)
            tell(0.5 * static_cast<double>(read) / static_cast<double>(size));
    }
    void part_checked(double fraction) override
    {
        if (parts_ > 0)
            tell(0.5 + 0.5 * (static_cast<double>(part_) + std::clamp(fraction, 0.0, 1.0)) / parts_);
    }
    void checking(std::size_t part, std::size_t parts)
    {
        part_ = part;
        parts_ = parts;
        tell(0.5 + 0.5 * static_cast<double>(part) / static_cast<double>(parts));
    }

private:
    void tell(double fraction)
    {
        if (progress_ != nullptr)
            progress_->read(std::clamp(fraction, 0.0, 1.0));
    }

    ReadProgress* progress_;
    std::size_t part_ = 0;
    std::size_t parts_ = 0;
};

// Listens to the receive while it lives.
struct ReceiveListening {
    explicit ReceiveListening(GMU_receive_listener* listener) { GMU_set_receive_listener(listener); }
    ~ReceiveListening() { GMU_set_receive_listener(nullptr); }
    ReceiveListening(const ReceiveListening&) = delete;
    ReceiveListening& operator=(const ReceiveListening&) = delete;
};

class SessionKernel final : public ImportKernel {
public:
    int start_session() override
    {
        failure_cause_.clear();
        GM_session_start_options options;
        options.o_t_version = 1;
        options.journal_file = nullptr;
        options.user_field_size = 0;
        options.unused = 1;
        return GM_session_start(&options);
    }

    int receive(const std::string& key, std::vector<KernelTag>& parts) override
    {
        parts.clear();
        heals_.clear();
        archive_files_tried_.clear();
        GM_PART_receive_options options;
        options.o_t_version = 1;
        options.transmit_format = GM_transmit_format_text;
        options.receive_user_field = 0;
        int n_parts = 0;
        int* tags = nullptr;
        int code = 0;
        ReceiveReports reports(read_progress_);
        const ReceiveListening listening(&reports);
        {
            const ReportTexts kept;
            code = GM_PART_receive(key.c_str(), options, &n_parts, &tags);
            if (code != 0) {
                std::vector<GMU_report_text> texts = GMU_kept_report_texts();
                // A file the earlier modeller's reader took as its own is
                // refused for what that reader found: the current reader's
                // refusal before it says only that the layout is not its own.
                const auto opened = std::find_if(texts.rbegin(), texts.rend(), GMU_report_opens_earlier_reading);
                if (opened != texts.rend())
                    texts.erase(texts.begin(), opened.base());
                failure_cause_ = cause_among(texts, [](const GMU_report_text&) { return false; });
                if (const char* advice = receive_cause_advice(failure_cause_))
                    failure_cause_ += std::string("; ") + advice;
                for (const GMU_archive_file_tried& tried : GMU_schema_archive_files_tried())
                    archive_files_tried_.push_back({tried.path, tried.status});
            }
        }
        if (code != 0)
            return code;
        if (tags != nullptr) {
            parts.assign(tags, tags + n_parts);
            GM_MEMORY_free(tags);
        }
        return refuse_unsound_parts(
            parts, refused_, [&](std::size_t part, std::size_t count) { reports.checking(part, count); },
            [&](std::size_t part, const std::string& heal) { heals_.emplace_back(static_cast<int>(part) + 1, heal); });
    }

    bool is_assembly(KernelTag part) override
    {
        GM_CLASS_t class_token = 0;
        return GM_ENTITY_ask_class(part, &class_token) == 0 && class_token == kAssemblyClass;
    }

    int facet_part(KernelTag part, const FacetTolerances& tolerances, PartFacetTables& tables) override
    {
        tables = PartFacetTables{};
        const GM_facet_options options = facet_options(tolerances);
        GM_facet_tables out{};
        face_reports_ = std::make_unique<FaceReports>(progress_);
        int code = 0;
        {
            const ReportTexts kept;
            GMU_set_facet_listener(face_reports_.get());
            code = GM_TOPOL_facet(1, &part, nullptr, 0, &options, &out);
            GMU_set_facet_listener(nullptr);
            std::vector<GMU_report_text> texts = GMU_kept_report_texts();
            if (code != 0)
                failure_cause_ = cause_among(texts, [](const GMU_report_text&) { return false; });
            face_reports_->keep(std::move(texts));
        }
        if (code != 0)
            return code;
        tables.n_facets = out.n_facets;
        tables.facet_fin = table_span<FacetFin>(out.facet_fin.array, out.facet_fin.length);
        tables.fin_data = table_span<int>(out.fin_data.array, out.fin_data.length);
        tables.data_point = table_span<int>(out.data_point.array, out.data_point.length);
        tables.data_normal = table_span<int>(out.data_normal.array, out.data_normal.length);
        tables.point_vec = table_span<KernelVector>(out.point_vec.array, out.point_vec.length);
        tables.normal_vec = table_span<KernelVector>(out.normal_vec.array, out.normal_vec.length);
        tables.facet_face = table_span<KernelTag>(out.facet_face.array, out.facet_face.length);
        tables.facet_notes = table_span<FacetNote>(out.facet_notes.array, out.facet_notes.length / 2);
        return 0;
    }

    void set_facet_progress(FacetProgress* progress) override { progress_ = progress; }
    void set_read_progress(ReadProgress* progress) override { read_progress_ = progress; }

    bool is_solid(KernelTag part) override { return GMU_part_is_solid(part); }

    std::string face_surface_kind(KernelTag face) override { return GMU_face_surface_kind(face); }

    std::string face_cause(KernelTag face) override
    {
        return face_reports_ != nullptr ? face_reports_->cause(face) : std::string();
    }

    std::string failure_cause() override { return failure_cause_; }
    std::vector<ArchiveFileTried> schema_archive_files_tried() override { return archive_files_tried_; }

    std::vector<std::pair<int, std::string>> receive_heals() override { return heals_; }

    std::vector<int> refused_parts() override { return refused_; }

    void release_tables(PartFacetTables& tables) override
    {
        free_table(tables.facet_fin.data());
        free_table(tables.fin_data.data());
        free_table(tables.data_point.data());
        free_table(tables.data_normal.data());
        free_table(tables.point_vec.data());
        free_table(tables.normal_vec.data());
        free_table(tables.facet_face.data());
        free_table(tables.facet_notes.data());
        tables = PartFacetTables{};
    }

    std::optional<FaceColour> face_colour(KernelTag face) override
    {
        int colour_definition = 0;
        GM_ATTDEF_find("ZEL/RADA_COLOUR", &colour_definition);
        int n_attribs = 0;
        int* attribs = nullptr;
        if (GM_ENTITY_ask_attribs(face, colour_definition, &n_attribs, &attribs) != 0)
            return std::nullopt;
        if (n_attribs != 1 || attribs == nullptr) {
            std::free(attribs);
            return std::nullopt;
        }
        double rgb[3] = {};
        bool read = true;
        for (int i = 0; i < 3 && read; ++i)
            read = GM_ATTRIB_ask_nth_double(attribs[0], 0, i, &rgb[i]) == 0;
        std::free(attribs);
        if (!read || std::isnan(rgb[0]) || std::isnan(rgb[1]) || std::isnan(rgb[2]))
            return std::nullopt;
        return FaceColour{nearest_float(rgb[0]), nearest_float(rgb[1]), nearest_float(rgb[2])};
    }

    void delete_parts(std::span<const KernelTag> parts) override
    {
        // With no parts there is nothing to delete; the interface refuses an
        // empty array while it checks its arguments.
        if (!parts.empty())
            GM_ENTITY_delete(static_cast<int>(parts.size()), parts.data());
    }

    void stop_session() override
    {
        GM_session_stop();
        face_reports_.reset();
        failure_cause_.clear();
    }

private:
    FacetProgress* progress_ = nullptr;
    ReadProgress* read_progress_ = nullptr;
    std::unique_ptr<FaceReports> face_reports_; // of the last facet_part
    std::string failure_cause_;                 // of the last failing call
    std::vector<ArchiveFileTried> archive_files_tried_; // by the last failing receive
    std::vector<std::pair<int, std::string>> heals_;  // of the last receive
    std::vector<int> refused_;                        // of the same, by number from 1
};

} // namespace

ImportKernel& default_import_kernel()
{
    static SessionKernel kernel;
    return kernel;
}

} // namespace translator
