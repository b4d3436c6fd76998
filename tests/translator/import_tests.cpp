// `Import`: the root calls, the failure paths, and the per-part walk over
// the facet tables, with the host's builder recorded and the kernel played
// by a scripted double.
#include "platform/registry.h"
#include "platform/winsvc.h"
#include "recording_builder.h"
#include "test_support.h"
#include "translator/gravolith_translator.h"
#include "translator/import_reports.h"
#include "translator/parts_received.h"
#include "kernel/interface/gmu.h"
#include "translator/settings.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <cmath>
#include <limits>
#include <optional>
#include <map>
#include <set>

using namespace translator;

namespace {

// One part's facet tables, owned here and lent to Import as spans.
struct ScriptedPart {
    KernelTag tag = 0;
    int facet_code = 0;
    std::vector<FacetFin> facet_fin;
    std::vector<int> fin_data;
    std::vector<int> data_point;
    std::vector<int> data_normal;
    std::vector<KernelVector> point_vec;
    std::vector<KernelVector> normal_vec;
    std::vector<KernelTag> facet_face;
    std::vector<FacetNote> facet_notes;
    // The shares of the part's faceting the kernel tells, in order, before
    // its faces are done with; none: the kernel tells only faces.
    std::vector<double> work;

    // Adds one facet of face `face` with three corners (metres) and their
    // vertex normals; every corner gets its own fin, data, point and normal.
    void add_facet(KernelTag face, std::array<KernelVector, 3> corners, std::array<KernelVector, 3> normals)
    {
        const int facet = static_cast<int>(facet_face.size());
        for (int v = 0; v < 3; ++v) {
            const int index = static_cast<int>(fin_data.size());
            facet_fin.push_back({facet, index});
            fin_data.push_back(index);
            data_point.push_back(index);
            data_normal.push_back(index);
            point_vec.push_back(corners[v]);
            normal_vec.push_back(normals[v]);
        }
        facet_face.push_back(face);
    }
};

ScriptedPart part_tagged(KernelTag tag, int facet_code = 0)
{
    ScriptedPart part;
    part.tag = tag;
    part.facet_code = facet_code;
    return part;
}

constexpr KernelVector kUp{0, 0, 1};
// A small triangle in the plane z = 0, anticlockwise seen from +z.
constexpr std::array<KernelVector, 3> kTriangle{{{0, 0, 0}, {0.001, 0, 0}, {0, 0.002, 0}}};
constexpr std::array<KernelVector, 3> kUpNormals{{kUp, kUp, kUp}};

class ScriptedKernel final : public ImportKernel {
public:
    int start_session() override
    {
        log.push_back("start");
        return start_code;
    }
    int receive(const std::string& key, std::vector<KernelTag>& parts) override
    {
        log.push_back("receive " + key);
        parts.clear();
        if (read_progress != nullptr)
            for (const double share : read_shares)
                read_progress->read(share);
        if (receive_code == 0)
            for (const ScriptedPart& p : script)
                parts.push_back(p.tag);
        return receive_code;
    }
    int facet_part(KernelTag part, const FacetTolerances& t, PartFacetTables& tables) override
    {
        log.push_back("facet " + std::to_string(part));
        tolerances.push_back(t);
        for (const ScriptedPart& p : script) {
            if (p.tag != part)
                continue;
            if (p.facet_code != 0)
                return p.facet_code;
            tables.n_facets = static_cast<int>(p.facet_face.size()) + facet_count_skew;
            tables.facet_fin = p.facet_fin;
            tables.fin_data = p.fin_data;
            tables.data_point = p.data_point;
            tables.data_normal = p.data_normal;
            tables.point_vec = p.point_vec;
            tables.normal_vec = p.normal_vec;
            tables.facet_face = p.facet_face;
            tables.facet_notes = p.facet_notes;
            ++tables_out;
            // The faces of the part, each told done with as it is.
            if (progress != nullptr) {
                std::set<KernelTag> faces(p.facet_face.begin(), p.facet_face.end());
                for (const FacetNote& note : p.facet_notes)
                    if (note.code == 20700)
                        faces.insert(note.value);
                progress->faces_to_facet(static_cast<int>(faces.size()));
                for (const double share : p.work)
                    progress->work_done(share);
                for (std::size_t face = 0; face < faces.size(); ++face)
                    progress->face_done();
            }
            return 0;
        }
        return 1;
    }
    void release_tables(PartFacetTables& tables) override
    {
        log.push_back("release");
        --tables_out;
        tables = PartFacetTables{};
    }
    std::optional<FaceColour> face_colour(KernelTag face) override
    {
        const auto found = colours.find(face);
        if (found == colours.end())
            return std::nullopt;
        return found->second;
    }
    void delete_parts(std::span<const KernelTag> parts) override
    {
        log.push_back("delete " + std::to_string(parts.size()));
    }
    void stop_session() override { log.push_back("stop"); }
    bool is_assembly(KernelTag part) override { return assemblies.count(part) != 0; }
    void set_facet_progress(FacetProgress* p) override { progress = p; }
    void set_read_progress(ReadProgress* p) override { read_progress = p; }
    bool is_solid(KernelTag part) override { return solids.count(part) != 0; }
    std::string face_surface_kind(KernelTag face) override
    {
        const auto found = surface_kinds.find(face);
        return found != surface_kinds.end() ? found->second : std::string();
    }
    std::string face_cause(KernelTag face) override
    {
        const auto found = face_causes.find(face);
        return found != face_causes.end() ? found->second : std::string();
    }
    std::string failure_cause() override { return kernel_cause; }
    std::vector<std::pair<int, std::string>> receive_heals() override { return heals; }
    std::vector<int> refused_parts() override { return refused; }

    std::vector<std::pair<int, std::string>> heals; // told by each receive
    std::vector<int> refused;                       // by each receive's check, by number from 1
    FacetProgress* progress = nullptr;
    ReadProgress* read_progress = nullptr;
    std::vector<double> read_shares; // told by each receive, in order
    std::set<KernelTag> solids;
    std::map<KernelTag, std::string> surface_kinds;
    std::map<KernelTag, std::string> face_causes;
    std::string kernel_cause;

    std::vector<ScriptedPart> script;
    std::set<KernelTag> assemblies;
    std::map<KernelTag, FaceColour> colours;
    int start_code = 0;
    int receive_code = 0;
    int facet_count_skew = 0; // added to n_facets, to hand out inconsistent tables
    std::vector<std::string> log;
    std::vector<FacetTolerances> tolerances;
    int tables_out = 0;
};

class ImportTest : public TranslatorTest {
protected:
    ~ImportTest() override
    {
        if (translator_ != nullptr)
            translator_->Release();
    }
    // A translator created now (reading the registry as it stands) that
    // imports through `kernel` (the library's own when null).
    GravolithTranslator& translator(ImportKernel* kernel = nullptr)
    {
        if (translator_ == nullptr) {
            translator_ = kernel ? new GravolithTranslator(*kernel) : new GravolithTranslator();
            translator_->AddRef();
        }
        return *translator_;
    }
    HRESULT import(std::string_view file, int* root = nullptr)
    {
        int local_root = -1;
        int err = 1234;
        BstrHolder name(bstr_from_utf8(file));
        const HRESULT hr = translator_->Import(name.get(), root ? root : &local_root, &err);
        EXPECT_EQ(err, 1234) << "Import never writes errCode";
        return hr;
    }
    static void set_option(std::string_view name, std::string_view data)
    {
        ASSERT_TRUE(platform::registry_transact([&](platform::RegistryTree& t) {
            t.set_value(kOptionKey, name, data);
            return true;
        }));
    }
    static std::vector<std::string> message_texts()
    {
        std::vector<std::string> out;
        for (const platform::MessageBoxRecord& r : platform::message_boxes_shown())
            out.push_back(r.text);
        return out;
    }
    // The builder calls of one slot, in order.
    static std::vector<BuilderCall> calls_of(const RecordingBuilder& b, int slot)
    {
        std::vector<BuilderCall> out;
        for (const BuilderCall& c : b.calls)
            if (c.slot == slot)
                out.push_back(c);
        return out;
    }

    std::optional<RecordingBuilderClass> builder_class_{std::in_place};
    RecordingBuilderClass& builders() { return *builder_class_; }
    ScriptedKernel kernel_;
    GravolithTranslator* translator_ = nullptr;
};

// --- The root, the builder and the session -------------------------------

TEST_F(ImportTest, TheRootIsMadeInOrderAndReturned)
{
    set_option("SchemaDir", "/opt/gravolith/schema");
    translator(&kernel_).SetPointTolerance(0.125f, nullptr);
    int root = -1;
    ASSERT_EQ(import("/models/Bracket.x_t", &root), S_OK);

    const RecordingBuilder& b = builders().last();
    ASSERT_EQ(b.slots(), (std::vector<int>{13, 7, 11, 52, 31}));
    const int scene = b.calls[0].handles[0];
    const int made_root = b.calls[1].handles[0];
    EXPECT_EQ(b.calls[2].handles, (std::vector<int>{made_root, scene}));
    EXPECT_EQ(b.calls[3].handles, (std::vector<int>{made_root}));
    EXPECT_EQ(b.calls[3].text, "Bracket.x_t");
    EXPECT_EQ(b.calls[4].handles, (std::vector<int>{0})); // the group-handle variable, not yet set
    EXPECT_EQ(b.calls[4].values, (std::vector<float>{0.125f}));
    EXPECT_EQ(root, made_root);

    EXPECT_EQ(platform::get_env("G_SCHEMA"), "/opt/gravolith/schema");
    EXPECT_EQ(translator().file_title(), "Bracket.x_t");
    EXPECT_TRUE(message_texts().empty());
    ASSERT_NE(translator().last_progress_dialog(), nullptr);
    EXPECT_TRUE(translator().last_progress_dialog()->window().closed());
    EXPECT_EQ(translator().last_progress_dialog()->status_text(), "Reading file...");
}

TEST_F(ImportTest, EachImportCreatesItsOwnBuilderAndReleasesTheOneBefore)
{
    translator(&kernel_);
    ASSERT_EQ(import("a.x_t"), S_OK);
    ASSERT_EQ(import("b.x_t"), S_OK);
    ASSERT_EQ(builders().builders.size(), 2u);
    EXPECT_EQ(builders().builders[1]->calls[3].text, "b.x_t");
    EXPECT_EQ(builders().builders[0]->references, 0u) << "the replaced builder is given back";
    EXPECT_EQ(builders().builders[1]->references, 1u);
}

TEST_F(ImportTest, TheHeldBuilderIsReleasedWithTheObject)
{
    translator(&kernel_);
    ASSERT_EQ(import("a.x_t"), S_OK);
    EXPECT_EQ(builders().last().references, 1u);
    translator_->Release();
    translator_ = nullptr;
    EXPECT_EQ(builders().last().references, 0u);
}

TEST_F(ImportTest, WithoutABuilderTheImportFailsSilently)
{
    builder_class_.reset();
    translator(&kernel_);
    int root = -1;
    EXPECT_EQ(import("a.x_t", &root), E_FAIL);
    EXPECT_EQ(root, -1);
    EXPECT_TRUE(message_texts().empty());
    EXPECT_EQ(kernel_.log, (std::vector<std::string>{"start", "stop"}));
    EXPECT_TRUE(translator().last_progress_dialog()->window().closed());
}

TEST_F(ImportTest, ThePathIsRefusedWholeWhenTheKeyCannotHoldIt)
{
    translator(&kernel_);
    const std::string longest = "/" + std::string(1018, 'd') + ".x_t"; // 1023 characters
    ASSERT_EQ(longest.size(), 1023u);
    EXPECT_EQ(import(longest), S_OK);
    EXPECT_EQ(kernel_.log.at(1), "receive " + std::string("/") + std::string(1018, 'D') + ".X_T");

    kernel_.log.clear();
    int root = -1;
    EXPECT_EQ(import(longest + "x", &root), E_FAIL);
    EXPECT_TRUE(kernel_.log.empty()) << "no session for a refused path";
    EXPECT_EQ(builders().builders.size(), 1u) << "no builder for a refused path";
    EXPECT_EQ(root, -1);
    ASSERT_EQ(platform::message_boxes_shown().size(), 1u);
    EXPECT_EQ(platform::message_boxes_shown()[0].caption, "Vistar View");
    EXPECT_NE(platform::message_boxes_shown()[0].text.find("too long"), std::string::npos);
}

TEST_F(ImportTest, TheKeyIsTheWholePathInUpperCase)
{
    translator(&kernel_);
    ASSERT_EQ(import("/home/u/Models/part.xmt_txt"), S_OK);
    ASSERT_EQ(import("/HOME/U/MODELS/PART.XMT_TXT"), S_OK);
    EXPECT_EQ(kernel_.log.at(1), "receive /HOME/U/MODELS/PART.XMT_TXT");
    EXPECT_EQ(kernel_.log.at(1), kernel_.log.at(5));
}

TEST_F(ImportTest, AFileWithNoPartsEndsAfterTheRoot)
{
    translator(&kernel_);
    ASSERT_EQ(import("empty.x_t"), S_OK);
    EXPECT_EQ(kernel_.log, (std::vector<std::string>{"start", "receive EMPTY.X_T", "delete 0", "stop"}));
    EXPECT_EQ(builders().last().slots(), (std::vector<int>{13, 7, 11, 52, 31}));
}

// --- Receive failures -----------------------------------------------------

TEST_F(ImportTest, EachTabledReceiveFailureShowsItsMessageAndFails)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {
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
    translator(&kernel_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        platform::clear_message_boxes();
        kernel_.log.clear();
        kernel_.receive_code = c.code;
        int root = -1;
        EXPECT_EQ(import("m.x_t", &root), E_FAIL);
        EXPECT_EQ(root, builders().last().calls[1].handles[0]) << "the root is already returned";
        ASSERT_EQ(platform::message_boxes_shown().size(), 1u);
        const platform::MessageBoxRecord box = platform::message_boxes_shown()[0];
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, "Vistar View");
        EXPECT_EQ(box.flags, platform::MB_OK | platform::MB_ICONEXCLAMATION | platform::MB_TASKMODAL);
        EXPECT_EQ(kernel_.log, (std::vector<std::string>{"start", "receive M.X_T", "stop"}));
        EXPECT_TRUE(translator().last_progress_dialog()->window().closed());
    }
}

TEST_F(ImportTest, AnUntabledReceiveFailureEndsTheImportNamingItsCode)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {900, "Error! Cannot receive the file (GM_ERROR_system_error)."},
        {1091, "Error! Cannot receive the file (GM_ERROR_bad_field_conversion)."},
        {63, "Error! Cannot receive the file (GM_ERROR_receive_failed)."},
    };
    kernel_.script.push_back(part_tagged(11));
    translator(&kernel_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        platform::clear_message_boxes();
        kernel_.log.clear();
        kernel_.receive_code = c.code;
        EXPECT_EQ(import("m.x_t"), E_FAIL);
        EXPECT_EQ(message_texts(), (std::vector<std::string>{c.text}));
        EXPECT_EQ(kernel_.log, (std::vector<std::string>{"start", "receive M.X_T", "stop"}));
        EXPECT_TRUE(translator().last_progress_dialog()->window().closed());
    }
}

TEST_F(ImportTest, AFailedSessionStartEndsTheImportWithAMessage)
{
    kernel_.start_code = 931;
    kernel_.script.push_back(part_tagged(11));
    translator(&kernel_);
    int root = -1;
    EXPECT_EQ(import("m.x_t", &root), E_FAIL);
    EXPECT_EQ(message_texts(), (std::vector<std::string>{"Error! Cannot start the modeller (GM_ERROR_modeller_not_started)."}));
    EXPECT_EQ(kernel_.log, (std::vector<std::string>{"start"})) << "no session to stop, nothing received";
    EXPECT_TRUE(builders().builders.empty()) << "no builder without a session";
    EXPECT_EQ(root, -1);
    EXPECT_TRUE(translator().last_progress_dialog()->window().closed());
}

TEST_F(ImportTest, MessagesAppearInQuietModeWithoutAnyDialog)
{
    kernel_.receive_code = 58;
    translator(&kernel_).SetQuietMode(1, nullptr);
    EXPECT_EQ(import("m.x_t"), E_FAIL);
    EXPECT_EQ(message_texts(), (std::vector<std::string>{"Error! File not found."}));
    EXPECT_EQ(translator().last_progress_dialog(), nullptr);
}

// --- Parts ------------------------------------------------------------------

TEST_F(ImportTest, EachPartIsFedFaceByFaceInDescendingFaceOrder)
{
    ScriptedPart part = part_tagged(101);
    part.add_facet(5, kTriangle, kUpNormals); // facet 0
    part.add_facet(9, kTriangle, kUpNormals); // facet 1
    part.add_facet(5, kTriangle, kUpNormals); // facet 2
    kernel_.script.push_back(part);
    kernel_.colours[9] = {0.25f, 0.5f, 0.75f};
    translator(&kernel_);

    platform::platform_srand(7);
    const float r = 0.5f + platform::platform_rand() / 65534.0f;
    const float g = 0.5f + platform::platform_rand() / 65534.0f;
    const float bl = 0.5f + platform::platform_rand() / 65534.0f;
    platform::platform_srand(7);
    ASSERT_EQ(import("/data/Widget.x_t"), S_OK);

    const RecordingBuilder& b = builders().last();
    const std::vector<int> expected{13, 7, 11, 52, 31,           // root
                                    8, 9, 10, 11, 52, 52,        // the part's mesh and group
                                    17, 21, 79, 80, 19,          // face 9
                                    17, 21, 21, 79, 80, 19,      // face 5, facets 0 and 2
                                    29, 30, 120, 133};
    ASSERT_EQ(b.slots(), expected);
    const int root = b.calls[1].handles[0];
    const int mesh = b.calls[5].handles[0];
    const int group = b.calls[6].handles[0];
    EXPECT_EQ(b.calls[7].handles, (std::vector<int>{group, mesh}));
    EXPECT_EQ(b.calls[8].handles, (std::vector<int>{group, root}));
    EXPECT_EQ(b.calls[9].handles[0], group);
    EXPECT_EQ(b.calls[9].text, "Part-1");
    EXPECT_EQ(b.calls[10].handles[0], mesh);
    EXPECT_EQ(b.calls[10].text, "Part-1");
    for (int i : {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21})
        EXPECT_EQ(b.calls[i].handles[0], mesh) << "call " << i;

    // Face 9 carries its attribute colour; face 5 the part's fallback.
    EXPECT_EQ(b.calls[13].values, (std::vector<float>{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(b.calls[14].values, (std::vector<float>{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(b.calls[19].values, (std::vector<float>{r, g, bl}));
    EXPECT_EQ(b.calls[20].values, (std::vector<float>{r, g, bl}));
    // The group takes the last face's colour.
    EXPECT_EQ(b.calls[22].handles[0], group);
    EXPECT_EQ(b.calls[22].values, (std::vector<float>{r, g, bl}));
    EXPECT_EQ(b.calls[23].values, (std::vector<float>{r, g, bl}));

    // Millimetres, corner by corner.
    const std::vector<float> positions(b.calls[12].values.begin(), b.calls[12].values.begin() + 9);
    EXPECT_EQ(positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 2, 0}));

    EXPECT_EQ(b.calls[25].handles[0], group);
    EXPECT_EQ(b.calls[25].text, "File Type = GRAVOLITH\r\n\r\nFile Name = Widget.x_t\r\n\r\n" + std::string(36, '='));

    EXPECT_EQ(kernel_.log, (std::vector<std::string>{"start", "receive /DATA/WIDGET.X_T", "facet 101", "release", "delete 1", "stop"}));
    EXPECT_EQ(kernel_.tables_out, 0);
    EXPECT_EQ(translator().last_progress_dialog()->status_text(), "Creating part...");
}

TEST_F(ImportTest, EveryPartDrawsItsOwnFallbackColour)
{
    for (KernelTag tag : {1, 2}) {
        ScriptedPart part = part_tagged(tag);
        part.add_facet(10 * tag, kTriangle, kUpNormals);
        part.add_facet(10 * tag + 1, kTriangle, kUpNormals);
        kernel_.script.push_back(part);
    }
    kernel_.script.push_back(part_tagged(3)); // no facets
    translator(&kernel_);
    ASSERT_EQ(import("m.x_t"), S_OK);

    const std::vector<BuilderCall> faces = calls_of(builders().last(), 79);
    ASSERT_EQ(faces.size(), 4u);
    EXPECT_EQ(faces[0].values, faces[1].values) << "faces of one part share the fallback";
    EXPECT_EQ(faces[2].values, faces[3].values);
    EXPECT_NE(faces[0].values, faces[2].values) << "each part draws anew";
    for (float v : faces[0].values) {
        EXPECT_GE(v, 0.5f);
        EXPECT_LE(v, 1.0f);
    }

    const std::vector<BuilderCall> groups = calls_of(builders().last(), 29);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[2].values, faces[3].values) << "a part without facets repeats the last face colour";
    std::vector<std::string> names;
    for (const BuilderCall& c : calls_of(builders().last(), 52))
        names.push_back(c.text);
    EXPECT_EQ(names, (std::vector<std::string>{"m.x_t", "Part-1", "Part-1", "Part-2", "Part-2", "Part-3", "Part-3"}));
    EXPECT_EQ(calls_of(builders().last(), 133).size(), 3u);
}

TEST_F(ImportTest, VertexNormalsAreTurnedToTheFacetsSide)
{
    const double s = std::sqrt(0.5);
    const struct {
        const char* name;
        std::array<KernelVector, 3> corners;
        KernelVector normal;
        KernelVector expected;
    } cases[] = {
        {"same side is kept", kTriangle, {0, 0, 1}, {0, 0, 1}},
        {"exactly 90 degrees is kept", kTriangle, {1, 0, 0}, {1, 0, 0}},
        {"just past 90 degrees is reversed", kTriangle, {0.9999, 0, -0.01}, {-0.9999, 0, 0.01}},
        {"opposite is reversed", kTriangle, {0, 0, -1}, {0, 0, 1}},
        {"clockwise facet faces -z", {{kTriangle[0], kTriangle[2], kTriangle[1]}}, {0, s, s}, {0, -s, -s}},
        {"degenerate facet takes +z", {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}, {0, 0, -1}, {0, 0, 1}},
        {"degenerate facet keeps sideways", {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}, {0, 1, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kernel_.script.clear();
        ScriptedPart part = part_tagged(1);
        part.add_facet(1, c.corners, {c.normal, c.normal, c.normal});
        kernel_.script.push_back(part);
        if (translator_ == nullptr)
            translator(&kernel_);
        ASSERT_EQ(import("m.x_t"), S_OK);
        const std::vector<BuilderCall> triangles = calls_of(builders().last(), 21);
        ASSERT_EQ(triangles.size(), 1u);
        for (int v = 0; v < 3; ++v) {
            EXPECT_FLOAT_EQ(triangles[0].values[9 + 3 * v + 0], static_cast<float>(c.expected.x));
            EXPECT_FLOAT_EQ(triangles[0].values[9 + 3 * v + 1], static_cast<float>(c.expected.y));
            EXPECT_FLOAT_EQ(triangles[0].values[9 + 3 * v + 2], static_cast<float>(c.expected.z));
        }
    }
}

TEST_F(ImportTest, TheToleranceFollowsTheUseDefaultSetting)
{
    kernel_.script.push_back(part_tagged(1));
    translator(&kernel_);
    ASSERT_EQ(import("m.x_t"), S_OK);
    translator_->Release();
    translator_ = nullptr;

    set_option("UseDefaultPrec", "0");
    set_option("Precision", "0.5");
    translator(&kernel_);
    ASSERT_EQ(import("m.x_t"), S_OK);

    ASSERT_EQ(kernel_.tolerances.size(), 2u);
    EXPECT_TRUE(kernel_.tolerances[0].use_default);
    EXPECT_DOUBLE_EQ(kernel_.tolerances[0].angle, 0.27);
    EXPECT_FALSE(kernel_.tolerances[1].use_default);
    EXPECT_NEAR(kernel_.tolerances[1].distance, 0.0005, 1e-12);
}

// Once the file is received, and before any part is faceted, the sink a
// host set hears how many parts the file holds and how many are
// assemblies; a receive that fails reports nothing, and without a sink the
// import runs as before.
TEST_F(ImportTest, TheHostsSinkHearsThePartsAndAssembliesReceived)
{
    struct Heard {
        std::vector<std::array<int, 3>> reports; // parts, assemblies, kernel calls made before
        const ScriptedKernel* kernel;
    } heard{{}, &kernel_};
    translator_set_parts_received_sink(
        [](int parts, int assemblies, void* context) {
            auto& h = *static_cast<Heard*>(context);
            h.reports.push_back({parts, assemblies, static_cast<int>(h.kernel->log.size())});
        },
        &heard);
    for (KernelTag tag : {1, 2, 3}) {
        ScriptedPart part = part_tagged(tag);
        if (tag != 2)
            part.add_facet(tag, kTriangle, kUpNormals);
        kernel_.script.push_back(part);
    }
    kernel_.assemblies = {2};
    translator(&kernel_);
    EXPECT_EQ(import("m.x_t"), S_OK);
    EXPECT_EQ(heard.reports, (std::vector<std::array<int, 3>>{{3, 1, 2}})) << "after start and receive";

    kernel_.receive_code = 922;
    EXPECT_EQ(import("m.x_t"), E_FAIL);
    EXPECT_EQ(heard.reports.size(), 1u) << "a failed receive reports nothing";

    translator_set_parts_received_sink(nullptr, nullptr);
    kernel_.receive_code = 0;
    EXPECT_EQ(import("m.x_t"), S_OK);
    EXPECT_EQ(heard.reports.size(), 1u);
}

TEST_F(ImportTest, AFacetFailureEndsTheImportAndKeepsThePartsFedSoFar)
{
    ScriptedPart first = part_tagged(1);
    first.add_facet(1, kTriangle, kUpNormals);
    kernel_.script.push_back(first);
    kernel_.script.push_back(part_tagged(2, 1043));
    kernel_.script.push_back(first);
    kernel_.script.back().tag = 3;
    translator(&kernel_);
    EXPECT_EQ(import("m.x_t"), E_FAIL);
    EXPECT_EQ(message_texts(), (std::vector<std::string>{"Gravolith Tessellation Error!"}));
    EXPECT_EQ(kernel_.log, (std::vector<std::string>{"start", "receive M.X_T", "facet 1", "release", "facet 2", "stop"}));
    EXPECT_EQ(calls_of(builders().last(), 21).size(), 1u);
    EXPECT_TRUE(translator().last_progress_dialog()->window().closed());
}

// A face the faceter could not facet comes back as the note (20700, its
// tag) with the other faces' facets: they are handed over and the import
// goes on, as it does past zeros written for a null normal (20703) or null
// parameters (20704).
TEST_F(ImportTest, NotesOfFacesNotFacetedOrNullDataDoNotFailTheImport)
{
    const struct {
        const char* name;
        std::vector<FacetNote> notes;
    } cases[] = {
        {"no notes", {}},
        {"a null normal and null parameters", {{20703, 0}, {20704, 2}}},
        {"a face not faceted", {{20703, 1}, {20700, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kernel_ = ScriptedKernel{};
        platform::clear_message_boxes();
        if (translator_ != nullptr)
            translator_->Release();
        translator_ = nullptr;
        ScriptedPart first = part_tagged(1);
        first.add_facet(5, kTriangle, kUpNormals);
        ScriptedPart second = part_tagged(2);
        second.add_facet(6, kTriangle, kUpNormals);
        second.facet_notes = c.notes;
        ScriptedPart third = part_tagged(3);
        third.add_facet(8, kTriangle, kUpNormals);
        kernel_.script = {first, second, third};
        translator(&kernel_);
        EXPECT_EQ(import("m.x_t"), S_OK);
        EXPECT_EQ(kernel_.tables_out, 0) << "every part's tables are released";
        EXPECT_TRUE(message_texts().empty());
        EXPECT_EQ(calls_of(builders().last(), 21).size(), 3u) << "every part's faceted faces reach the builder";
    }
}

// What a host's report sink hears of an import.
struct HeardReports {
    std::vector<std::array<int, 2>> reading;          // done, whole
    std::vector<std::array<int, 3>> progress;         // part, done, whole
    std::vector<std::string> faces_left_out;          // "part face kind: cause"
    std::vector<std::array<int, 3>> parts_handed_over; // part, solid, faces left out
    std::vector<std::string> causes;
    std::size_t messages_before_cause = 0;            // message boxes shown when the first cause came
    std::vector<std::string> heals;                   // "part: heal", each with the parts handed over by then
    std::vector<std::string> refused;                 // "part (parts handed over by then)"

    // Sets itself as the translator's sink for its lifetime.
    HeardReports()
    {
        translator::ImportReportSink sink;
        sink.reading_progress = [](int done, int whole, void* context) {
            static_cast<HeardReports*>(context)->reading.push_back({done, whole});
        };
        sink.part_progress = [](int part, int done, int whole, void* context) {
            static_cast<HeardReports*>(context)->progress.push_back({part, done, whole});
        };
        sink.face_left_out = [](int part, int face, const char* kind, const char* cause, void* context) {
            static_cast<HeardReports*>(context)->faces_left_out.push_back(
                std::to_string(part) + " " + std::to_string(face) + " " + kind + ": " + cause);
        };
        sink.part_handed_over = [](int part, int solid, int left_out, void* context) {
            static_cast<HeardReports*>(context)->parts_handed_over.push_back({part, solid, left_out});
        };
        sink.failure_cause = [](const char* cause, void* context) {
            auto& heard = *static_cast<HeardReports*>(context);
            if (heard.causes.empty())
                heard.messages_before_cause = platform::message_boxes_shown().size();
            heard.causes.push_back(cause);
        };
        sink.part_healed = [](int part, const char* heal, void* context) {
            auto& heard = *static_cast<HeardReports*>(context);
            heard.heals.push_back(std::to_string(part) + ": " + heal + " (" +
                                  std::to_string(heard.parts_handed_over.size()) + " handed over)");
        };
        sink.part_refused = [](int part, void* context) {
            auto& heard = *static_cast<HeardReports*>(context);
            heard.refused.push_back(std::to_string(part) + " (" + std::to_string(heard.parts_handed_over.size()) +
                                    " handed over)");
        };
        sink.context = this;
        translator_set_import_report_sink(&sink);
    }
    ~HeardReports() { translator_set_import_report_sink(nullptr); }
    HeardReports(const HeardReports&) = delete;
    HeardReports& operator=(const HeardReports&) = delete;
};

// The faces a part's notes name as not faceted (20700, each once however
// often noted) are told to the host with their surface's kind and the
// kernel's cause; the part's other faces, and the parts after it, are
// handed over all the same, and each part's handing over is told with
// whether it is a solid and how many faces it lost.
TEST_F(ImportTest, EachFaceLeftOutIsToldWithItsSurfaceAndCause)
{
    HeardReports heard;
    ScriptedPart first = part_tagged(1);
    first.add_facet(5, kTriangle, kUpNormals);
    ScriptedPart second = part_tagged(2);
    second.add_facet(6, kTriangle, kUpNormals);
    second.facet_notes = {{20703, 1}, {20700, 7}, {20704, 2}, {20700, 9}, {20700, 7}};
    ScriptedPart third = part_tagged(3);
    third.add_facet(8, kTriangle, kUpNormals);
    kernel_.script = {first, second, third};
    kernel_.solids = {2, 3};
    kernel_.surface_kinds = {{7, "offset surface"}, {9, "blended edge"}};
    kernel_.face_causes = {{7, "offset collapses"}};
    translator(&kernel_);
    EXPECT_EQ(import("m.x_t"), S_OK);
    EXPECT_TRUE(message_texts().empty());
    EXPECT_EQ(heard.faces_left_out,
              (std::vector<std::string>{"2 7 offset surface: offset collapses", "2 9 blended edge: "}));
    EXPECT_EQ(heard.parts_handed_over, (std::vector<std::array<int, 3>>{{1, 0, 0}, {2, 1, 2}, {3, 1, 0}}));
    EXPECT_EQ(calls_of(builders().last(), 21).size(), 3u) << "every part's faceted faces reach the builder";
    EXPECT_TRUE(heard.causes.empty());
}

// Each gap the receive healed in a part is told to the host with the part's
// number, before any part is faceted.
TEST_F(ImportTest, EachGapTheReceiveHealedIsToldBeforeAnyPartIsFaceted)
{
    HeardReports heard;
    ScriptedPart first = part_tagged(1);
    first.add_facet(5, kTriangle, kUpNormals);
    ScriptedPart second = part_tagged(2);
    second.add_facet(6, kTriangle, kUpNormals);
    kernel_.script = {first, second};
    kernel_.heals = {{2, "edge 35 lay 1.2e-05 mm off face 32: made tolerant to 0.0001 mm"},
                     {2, "edge 37 lay 1.2e-05 mm off face 32: made tolerant to 0.0001 mm"}};
    translator(&kernel_);
    EXPECT_EQ(import("m.x_t"), S_OK);
    EXPECT_EQ(heard.heals, (std::vector<std::string>{
                               "2: edge 35 lay 1.2e-05 mm off face 32: made tolerant to 0.0001 mm (0 handed over)",
                               "2: edge 37 lay 1.2e-05 mm off face 32: made tolerant to 0.0001 mm (0 handed over)"}));
    EXPECT_EQ(heard.parts_handed_over.size(), 2u);
}

// A part the receive's check refused (its message shown by the check) is
// told to the host before any part is faceted and is not faceted; the
// other parts are faceted and handed over under their numbers in file
// order, the import succeeds, and every part is deleted at its end.
TEST_F(ImportTest, APartTheCheckRefusedIsLeftOutAndTheOthersKeepTheirNumbers)
{
    HeardReports heard;
    ScriptedPart first = part_tagged(11);
    first.add_facet(5, kTriangle, kUpNormals);
    ScriptedPart second = part_tagged(12);
    second.add_facet(6, kTriangle, kUpNormals);
    ScriptedPart third = part_tagged(13);
    third.add_facet(8, kTriangle, kUpNormals);
    ScriptedPart fourth = part_tagged(14);
    fourth.add_facet(9, kTriangle, kUpNormals);
    kernel_.script = {first, second, third, fourth};
    kernel_.refused = {2, 4};
    translator(&kernel_);
    EXPECT_EQ(import("m.x_t"), S_OK);
    EXPECT_EQ(heard.refused, (std::vector<std::string>{"2 (0 handed over)", "4 (0 handed over)"}));
    EXPECT_EQ(kernel_.log,
              (std::vector<std::string>{"start", "receive M.X_T", "facet 11", "release", "facet 13", "release",
                                        "delete 4", "stop"}));
    std::vector<std::string> names;
    for (const BuilderCall& c : calls_of(builders().last(), 52))
        names.push_back(c.text);
    EXPECT_EQ(names, (std::vector<std::string>{"m.x_t", "Part-1", "Part-1", "Part-3", "Part-3"}));
    EXPECT_EQ(heard.parts_handed_over, (std::vector<std::array<int, 3>>{{1, 0, 0}, {3, 0, 0}}));
    EXPECT_EQ(calls_of(builders().last(), 21).size(), 2u);
}

// The progress of each part reaches the host in ten-thousandths: nine
// tenths for its faceting, by the shares of the work the kernel tells or,
// from a kernel that tells none, face by face; the last tenth as its
// triangles are handed to the builder. The reading is told as the kernel
// tells it, never going back. The listeners are only lent for their calls.
TEST_F(ImportTest, TheHostHearsTheReadingAndEachPartsWorkAsItGoes)
{
    HeardReports heard;
    ScriptedPart first = part_tagged(1);
    first.add_facet(5, kTriangle, kUpNormals);
    first.add_facet(5, kTriangle, kUpNormals);
    first.add_facet(6, kTriangle, kUpNormals);
    first.facet_notes = {{20700, 4}};
    ScriptedPart second = part_tagged(2);
    second.add_facet(8, kTriangle, kUpNormals);
    second.work = {0.25, 0.5, 0.5, 1.0};
    kernel_.script = {first, second};
    kernel_.read_shares = {0.0, 0.5, 0.25, 1.0};
    translator(&kernel_);
    EXPECT_EQ(import("m.x_t"), S_OK);
    EXPECT_EQ(heard.reading, (std::vector<std::array<int, 2>>{{0, 10000}, {5000, 10000}, {10000, 10000}}));
    EXPECT_EQ(heard.progress, (std::vector<std::array<int, 3>>{{1, 0, 10000},
                                                               {1, 3000, 10000},
                                                               {1, 6000, 10000},
                                                               {1, 9000, 10000},
                                                               {1, 9333, 10000},
                                                               {1, 9666, 10000},
                                                               {1, 10000, 10000},
                                                               {2, 0, 10000},
                                                               {2, 2250, 10000},
                                                               {2, 4500, 10000},
                                                               {2, 9000, 10000},
                                                               {2, 10000, 10000}}));
    EXPECT_EQ(kernel_.progress, nullptr) << "the progress is only lent for the facet call";
    EXPECT_EQ(kernel_.read_progress, nullptr) << "and the reading's for the receive";
}

// After a failure's message box, the host hears the kernel's words for it
// on one line: the receive's, and a failing facet call's with its code;
// a failure the kernel says nothing of adds nothing.
TEST_F(ImportTest, TheKernelsCauseFollowsTheFailuresMessage)
{
    const struct {
        const char* name;
        int receive_code;
        int facet_code;
        std::string kernel_cause;
        std::vector<std::string> causes;
    } cases[] = {
        {"a receive refused", 922, 0, "received EDGE #45: tolerant edge without a curve on the fin of a face",
         {"received EDGE #45: tolerant edge without a curve on the fin of a face"}},
        {"a receive refused without words", 922, 0, "", {}},
        {"a facet call failing", 0, 1009, "a sphere too large to facet",
         {std::string(GMU_error_code_name(1009)) + ": a sphere too large to facet"}},
        {"a facet call failing without words", 0, 1009, "", {GMU_error_code_name(1009)}},
        // Before, the interface's raw record of the error followed, with no
        // word of what to do.
        {"a facet call out of memory", 0, 901, "Handling error: GM_TOPOL_facet: GM_ERROR_memory_full (901)",
         {"part 1: the faceter ran out of memory: a part this large for the faceting tolerance needs more facets "
          "than memory holds; a coarser tolerance may let it through"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kernel_ = ScriptedKernel{};
        platform::clear_message_boxes();
        if (translator_ != nullptr)
            translator_->Release();
        translator_ = nullptr;
        HeardReports heard;
        ScriptedPart part = part_tagged(1, c.facet_code);
        part.add_facet(5, kTriangle, kUpNormals);
        kernel_.script = {part};
        kernel_.receive_code = c.receive_code;
        kernel_.kernel_cause = c.kernel_cause;
        translator(&kernel_);
        EXPECT_EQ(import("m.x_t"), E_FAIL);
        ASSERT_EQ(message_texts().size(), 1u);
        EXPECT_EQ(heard.causes, c.causes);
        if (!c.causes.empty()) {
            EXPECT_EQ(heard.messages_before_cause, 1u) << "the cause follows the message it explains";
        }
    }
}

TEST_F(ImportTest, InconsistentTablesAreATessellationError)
{
    ScriptedPart part = part_tagged(1);
    part.add_facet(1, kTriangle, kUpNormals);
    kernel_.script.push_back(part);
    kernel_.facet_count_skew = 1; // one facet more than the tables hold
    translator(&kernel_);
    EXPECT_EQ(import("m.x_t"), E_FAIL);
    EXPECT_EQ(message_texts(), (std::vector<std::string>{"Gravolith Tessellation Error!"}));
    EXPECT_EQ(kernel_.tables_out, 0);
    EXPECT_TRUE(calls_of(builders().last(), 21).empty());
}

// A part whose points or normals are not finite numbers once in the
// builder's single precision (a point of 1e308 m is infinite in
// millimetres, one of 1e36 m beyond the float range, a normal the faceter
// could not compute is NaN) fails as a failing facet call does: nothing of
// it reaches the builder, and the part before it stays.
TEST_F(ImportTest, APartWithPointsOrNormalsThatAreNotFiniteIsATessellationError)
{
    const double nan = std::nan("");
    const struct {
        const char* name;
        std::array<KernelVector, 3> corners;
        std::array<KernelVector, 3> normals;
        HRESULT result;
    } cases[] = {
        {"a sound facet", kTriangle, kUpNormals, S_OK},
        {"points a float holds", {{{0, 0, 0}, {3e35, 0, 0}, {0, 3e35, 0}}}, kUpNormals, S_OK},
        {"a point of 1e308 m", {{{0, 0, 0}, {1e308, 0, 0}, {0, 0.002, 0}}}, kUpNormals, E_FAIL},
        {"a point of 1e36 m", {{{0, 0, 0}, {0.001, 0, 0}, {0, -1e36, 0}}}, kUpNormals, E_FAIL},
        {"a point that is not a number", {{{0, 0, 0}, {0.001, nan, 0}, {0, 0.002, 0}}}, kUpNormals, E_FAIL},
        {"a normal that is not a number", kTriangle, {{kUp, {nan, nan, nan}, kUp}}, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kernel_ = ScriptedKernel{};
        platform::clear_message_boxes();
        if (translator_ != nullptr)
            translator_->Release();
        translator_ = nullptr;
        ScriptedPart first = part_tagged(1);
        first.add_facet(5, kTriangle, kUpNormals);
        ScriptedPart second = part_tagged(2);
        second.add_facet(6, kTriangle, kUpNormals);
        second.add_facet(7, c.corners, c.normals);
        kernel_.script = {first, second};
        translator(&kernel_);
        EXPECT_EQ(import("m.x_t"), c.result);
        EXPECT_EQ(kernel_.tables_out, 0) << "every part's tables are released";
        const std::vector<BuilderCall> triangles = calls_of(builders().last(), 21);
        for (const BuilderCall& call : triangles)
            for (float v : call.values)
                EXPECT_TRUE(std::isfinite(v)) << "only finite values reach the builder";
        if (c.result == S_OK) {
            EXPECT_TRUE(message_texts().empty());
            EXPECT_EQ(triangles.size(), 3u);
            continue;
        }
        EXPECT_EQ(message_texts(), (std::vector<std::string>{"Gravolith Tessellation Error!"}));
        EXPECT_EQ(triangles.size(), 1u) << "only the first part's triangle";
        EXPECT_TRUE(calls_of(builders().last(), 17).size() == 1u) << "no face of the failed part begins";
    }
}

TEST_F(ImportTest, TheProgressRangeWrapsAt65536WhileThePositionCounts)
{
    ScriptedPart part = part_tagged(1);
    for (int f = 0; f < 65538; ++f)
        part.add_facet(70000 - f, kTriangle, kUpNormals); // one face per facet, already descending
    kernel_.script.push_back(part);
    translator(&kernel_);
    ASSERT_EQ(import("big.x_t"), S_OK);
    const platform::ProgressWindow& window = translator().last_progress_dialog()->window();
    EXPECT_EQ(window.low(), 1);
    EXPECT_EQ(window.high(), 2);
    EXPECT_EQ(window.position(), 65537);
}

TEST_F(ImportTest, QuietModeFeedsThePartsWithoutADialog)
{
    ScriptedPart part = part_tagged(1);
    part.add_facet(1, kTriangle, kUpNormals);
    kernel_.script.push_back(part);
    translator(&kernel_).SetQuietMode(1, nullptr);
    ASSERT_EQ(import("m.x_t"), S_OK);
    EXPECT_EQ(translator().last_progress_dialog(), nullptr);
    EXPECT_EQ(calls_of(builders().last(), 21).size(), 1u);
}

} // namespace

namespace {

// --- The library's own kernel, on real files --------------------------------

class KernelImportTest : public ImportTest {
protected:
    static std::string data(const char* relative) { return std::string(GRAVOLITH_TEST_DATA) + "/" + relative; }
};

// The receive failures of real files through the library's kernel: each
// message once, E_FAIL, the root already made and returned.
TEST_F(KernelImportTest, RealFilesThatCannotBeReceivedGiveTheirMessages)
{
    const struct {
        const char* name;
        std::string file;
        const char* text;
    } cases[] = {
        {"58: no such file", data("transfer/no_such_file.xmt_txt"), "Error! File not found."},
        {"922: the stream ends early", data("transfer/damaged/truncated.xmt_txt"), "Error! Corrupt file."},
        {"922: an unknown node type", data("transfer/damaged/unknown_node_type.xmt_txt"), "Error! Corrupt file."},
        {"937: a binary file read as text", data("transfer/damaged/truncated.xmt_bin"), "Error! Wrong format."},
        {"970: a schema key with no archive", data("transfer/damaged/wrong_schema_key.xmt_txt"),
         "Error! Schema access error."},
    };
    set_option("SchemaDir", GRAVOLITH_TEST_DATA);
    for (bool quiet : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (quiet ? ", quiet" : ""));
            if (translator_ != nullptr)
                translator_->Release();
            translator_ = nullptr;
            translator().SetQuietMode(quiet ? 1 : 0, nullptr);
            platform::clear_message_boxes();
            int root = -1;
            EXPECT_EQ(import(c.file, &root), E_FAIL);
            EXPECT_EQ(message_texts(), (std::vector<std::string>{c.text}));
            EXPECT_EQ(root, builders().last().calls[1].handles[0]);
            EXPECT_EQ(builders().last().slots(), (std::vector<int>{13, 7, 11, 52, 31}));
            if (quiet) {
                EXPECT_EQ(translator().last_progress_dialog(), nullptr);
            } else {
                EXPECT_TRUE(translator().last_progress_dialog()->window().closed());
            }
        }
    }
}

// The faceter is not part of the kernel yet: a file with parts is received,
// named and then refused at its first part.
TEST_F(KernelImportTest, AReceivedPartIsFacetedAndFedToTheBuilder)
{
    translator().SetQuietMode(1, nullptr);
    EXPECT_EQ(import(data("transfer/cube.xmt_txt")), 0);
    EXPECT_TRUE(message_texts().empty());
    std::vector<std::string> names;
    for (const BuilderCall& c : calls_of(builders().last(), 52))
        names.push_back(c.text);
    EXPECT_EQ(names, (std::vector<std::string>{"cube.xmt_txt", "Part-1", "Part-1"}));

    // The session of the import was stopped: the next one starts.
    platform::clear_message_boxes();
    EXPECT_EQ(import(data("transfer/no_such_file.xmt_txt")), E_FAIL);
    EXPECT_EQ(message_texts(), (std::vector<std::string>{"Error! File not found."}));
}

// The library's own kernel tells the reading and the faceting as they go:
// the example cube's reading ends whole, and its part's progress rises from
// nothing to the whole in more steps than it has faces.
TEST_F(KernelImportTest, TheKernelTellsTheReadingAndTheFacetingAsTheyGo)
{
    HeardReports heard;
    translator().SetQuietMode(1, nullptr);
    ASSERT_EQ(import(data("transfer/cube.xmt_txt")), S_OK);
    ASSERT_GT(heard.progress.size(), 6u);
    EXPECT_EQ(heard.progress.front(), (std::array<int, 3>{1, 0, 10000}));
    EXPECT_EQ(heard.progress.back(), (std::array<int, 3>{1, 10000, 10000}));
    EXPECT_TRUE(std::is_sorted(heard.progress.begin(), heard.progress.end())) << "never back";
    ASSERT_FALSE(heard.reading.empty());
    EXPECT_EQ(heard.reading.back(), (std::array<int, 2>{10000, 10000})) << "the file read and its part checked";
    EXPECT_TRUE(std::is_sorted(heard.reading.begin(), heard.reading.end()));
    EXPECT_TRUE(heard.faces_left_out.empty());
    EXPECT_EQ(heard.parts_handed_over, (std::vector<std::array<int, 3>>{{1, 1, 0}})) << "a solid, whole";
}

// A cylinder of radius 400 m at a precision of 0.05 mm, a sound part whose
// curved face the faceter cannot lay its net over: that face is told left
// out, a cylinder with the kernel's cause, and the caps alone are handed
// over.
TEST_F(KernelImportTest, AFaceTheFaceterCannotFacetIsToldWithItsCause)
{
    HeardReports heard;
    set_option("UseDefaultPrec", "0");
    set_option("Precision", "0.05");
    translator().SetQuietMode(1, nullptr);
    EXPECT_EQ(import(GRAVOLITH_TEST_DATA "/host/cylinder_r400m.x_t"), S_OK);
    EXPECT_TRUE(message_texts().empty());
    ASSERT_EQ(heard.faces_left_out.size(), 1u);
    for (const std::string& face : heard.faces_left_out) {
        EXPECT_EQ(face.rfind("1 ", 0), 0u) << face;
        EXPECT_NE(face.find(" cylinder: "), std::string::npos) << face;
        EXPECT_GT(face.size(), face.find(": ") + 2) << "the kernel's cause: " << face;
    }
    ASSERT_EQ(heard.parts_handed_over.size(), 1u);
    EXPECT_EQ(heard.parts_handed_over[0][2], 1);
    const std::vector<BuilderCall> triangles = calls_of(builders().last(), 21);
    EXPECT_FALSE(triangles.empty()) << "the caps are handed over";
    for (const BuilderCall& t : triangles) {
        ASSERT_EQ(t.values.size(), 18u);
        for (int v = 0; v < 3; ++v)
            EXPECT_NEAR(std::abs(t.values[9 + 3 * v + 2]), 1.0f, 1e-5f) << "the caps alone, not the curved face";
    }
    EXPECT_TRUE(heard.causes.empty());
}

// Two sound cubes and a third whose lines lie 0.1 mm beside its vertices:
// the check names the third in its message and the two sound ones are
// faceted and handed over; a file of such cubes alone fails whole.
TEST_F(KernelImportTest, TheSoundPartsBesideARefusedOneAreHandedOver)
{
    translator().SetQuietMode(1, nullptr);
    EXPECT_EQ(import(data("host/damaged/three_cubes_one_off.x_t")), S_OK);
    EXPECT_EQ(message_texts(), (std::vector<std::string>{"Error! Invalid geometry in Part-3: edge 24 (LINE): a vertex "
                                                         "does not lie at its curve's end: 0.1 mm from it."}));
    std::vector<std::string> names;
    for (const BuilderCall& c : calls_of(builders().last(), 52))
        names.push_back(c.text);
    EXPECT_EQ(names, (std::vector<std::string>{"three_cubes_one_off.x_t", "Part-1", "Part-1", "Part-2", "Part-2"}));
    EXPECT_EQ(calls_of(builders().last(), 21).size(), 24u);

    platform::clear_message_boxes();
    EXPECT_EQ(import(data("host/damaged/three_cubes_all_off.x_t")), E_FAIL);
    EXPECT_EQ(message_texts().size(), 3u) << "each part named";
    EXPECT_TRUE(calls_of(builders().last(), 21).empty());
}

// A file the kernel refuses on receive: the message, then the kernel's own
// words for it.
TEST_F(KernelImportTest, AReceiveRefusalCarriesTheKernelsWords)
{
    HeardReports heard;
    set_option("SchemaDir", GRAVOLITH_TEST_DATA);
    translator().SetQuietMode(1, nullptr);
    EXPECT_EQ(import(data("transfer/damaged/unknown_node_type.xmt_txt")), E_FAIL);
    EXPECT_EQ(message_texts(), (std::vector<std::string>{"Error! Corrupt file."}));
    ASSERT_EQ(heard.causes.size(), 1u);
    EXPECT_FALSE(heard.causes[0].empty());
    EXPECT_EQ(heard.causes[0].find('\n'), std::string::npos) << "one line";
}

// A file name is bytes: folders named with accents and paths up to the
// key's 1,023 characters are received and faceted; a longer path is refused
// by its length.
TEST_F(KernelImportTest, PathsWithAccentsOrUpTo1023CharactersAreReceived)
{
    const std::filesystem::path base = std::filesystem::temp_directory_path() / ("import_paths_" + std::to_string(getpid()));
    const struct {
        const char* name;
        std::filesystem::path folder;
        const char* text;
    } cases[] = {
        {"a folder with accents", base / "Données clés" / "pièces", nullptr},
        {"a 600-character path", base / std::string(200, 'p') / std::string(200, 'q') / std::string(165, 'r'),
         nullptr},
        {"a 1,100-character path",
         base / std::string(215, 'p') / std::string(215, 'q') / std::string(215, 'r') / std::string(215, 's') /
             std::string(215, 't'),
         "Error! File name too long (more than 1023 characters)."},
    };
    translator().SetQuietMode(1, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(c.folder);
        const std::filesystem::path file = c.folder / "cube.xmt_txt";
        std::filesystem::copy_file(data("transfer/cube.xmt_txt"), file, std::filesystem::copy_options::overwrite_existing);
        platform::clear_message_boxes();
        if (c.text == nullptr) {
            EXPECT_EQ(import(file.string()), 0) << file.string().size() << " characters";
            EXPECT_TRUE(message_texts().empty());
            continue;
        }
        EXPECT_EQ(import(file.string()), E_FAIL);
        EXPECT_EQ(message_texts(), (std::vector<std::string>{c.text})) << file.string().size() << " characters";
    }
    std::filesystem::remove_all(base);
}

// A name whose bytes are not UTF-8 (Latin-1 "café") reaches the frustrum
// byte for byte, so the very file is received.
TEST_F(KernelImportTest, AFileNameThatIsNotUtf8IsReceived)
{
    const std::filesystem::path base = std::filesystem::temp_directory_path() / ("import_latin1_" + std::to_string(getpid()));
    std::filesystem::create_directories(base / "dossier \xe9t\xe9");
    const std::filesystem::path file = base / "dossier \xe9t\xe9" / "caf\xe9.xmt_txt";
    std::filesystem::copy_file(data("transfer/cube.xmt_txt"), file);
    translator().SetQuietMode(1, nullptr);
    BstrHolder name(bstr_from_file_name(file.string()));
    int root = 0;
    int err = 0;
    EXPECT_EQ(translator().Import(name.get(), &root, &err), S_OK);
    EXPECT_TRUE(message_texts().empty()) << (message_texts().empty() ? "" : message_texts()[0]);
    EXPECT_EQ(calls_of(builders().last(), 21).size(), 12u);
    std::filesystem::remove_all(base);
}

// A face colour attribute of (-1e308, 1e308, 2) reaches the builder as
// numbers, never as infinities: the largest floats of their signs, and 2.
TEST_F(KernelImportTest, AColourBeyondTheFloatRangeReachesTheBuilderFinite)
{
    translator().SetQuietMode(1, nullptr);
    ASSERT_EQ(import(data("host/cube_colour_out_of_range.x_t")), S_OK);
    const float largest = std::numeric_limits<float>::max();
    int found = 0;
    for (int slot : {79, 80, 29, 30})
        for (const BuilderCall& c : calls_of(builders().last(), slot)) {
            for (float v : c.values)
                EXPECT_TRUE(std::isfinite(v)) << "slot " << slot;
            found += c.values == std::vector<float>{-largest, largest, 2.0f};
        }
    EXPECT_GE(found, 2) << "the face's colour, by methods 79 and 80";
}

} // namespace
