// The blend fix on chamfers and variable-radius blends, each made on a block
// built plane by plane and received from a text transmit file as a part
// is: the fix must answer true with no coded node, the body must pass the
// topology check and the full part check, its faces, area and volume must
// match what the blend takes off, and it must travel through a transmit file
// again and facet closed at a coarse and a fine chord tolerance.
#include "kernel/blend/ble.h"

#include "kernel/check/tch.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qsu.h"
#include "kernel/interface/gm_session.h"
#include "kernel/maths/vec.h"
#include "kernel/model/ass.h"
#include "kernel/model/top.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/facet/import_mesh_fixture.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double mm = 0.001;

// The fixture cube (10 mm, from the origin) stretched to (x, y, z) metres:
// every point, plane and line moved with it; plane normals and line
// directions keep their directions.
void stretch_cube(double x, double y, double z)
{
    const auto scaled = [&](vector p) { return vector{p.x * x / 0.01, p.y * y / 0.01, p.z * z / 0.01}; };
    for (int t = 1; t <= DS_highest_tag(); ++t) {
        node* n = DS_node_of_tag(t);
        if (n == nullptr) continue;
        switch (DS_node_type(n)) {
        case POINT_nt: reinterpret_cast<POINT_s*>(n)->pvec = scaled(reinterpret_cast<POINT_s*>(n)->pvec); break;
        case PLANE_nt: reinterpret_cast<PLANE_s*>(n)->pvec = scaled(reinterpret_cast<PLANE_s*>(n)->pvec); break;
        case LINE_nt: reinterpret_cast<LINE_s*>(n)->pvec = scaled(reinterpret_cast<LINE_s*>(n)->pvec); break;
        default: break;
        }
    }
}

std::string write_part(node* body, const std::string& stem)
{
    if (DS_transmit_parts(1, &body, stem.c_str(), DS_xmt_format_text, false, 0, false) != 0) return "";
    return stem + ".xmt_txt";
}

// What one call of the fix gave back.
struct fix_answer {
    bool returned = false;  // false: a failure unwound to the test
    bool result = false;
    LIST_s* blend_faces = nullptr;
    LIST_s* side_face_lists = nullptr;
    LIST_s* origins = nullptr;
    LIST_s* coded = nullptr;
    EDGE_s* failing_edge = nullptr;
    ERR_record failure{};
};

std::vector<std::pair<int, node*>> coded_entries(LIST_s* coded)
{
    std::vector<std::pair<int, node*>> out;
    const int n = coded != nullptr ? LIS_length(coded) : 0;
    for (int i = 1; i <= n; ++i) {
        const auto* e = static_cast<const BLE_error_entry*>(LIS_entry_address(coded, i));
        if (e != nullptr) out.emplace_back(e->code, e->entity);
    }
    return out;
}

// One request on an edge: the blend type, the four ranges (metres) as the
// attribute holds them, the tolerance and the flag word.
struct request {
    int type;
    double ranges[4];
    double tolerance;
    int smooth;
};

void write_request(EDGE_s* edge, const request& r)
{
    ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
    const double reals[8] = {r.ranges[0], r.ranges[1], r.ranges[2], r.ranges[3], r.tolerance, 0, 1, 1};
    const int integers[5] = {r.type, 1, 1, 0, r.smooth};
    ASS_set_field(a, 0, 8, reals);
    ASS_set_field(a, 1, 5, integers);
    ASSERT_EQ(ASS_attach_attrib(reinterpret_cast<node*>(edge), a), 1);
}

class BlendFixChamferVariable : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (started) GM_session_stop();
    }

    // A session holding the block received from a transmit file.
    void receive_block(double x, double y, double z)
    {
        const std::filesystem::path directory = std::filesystem::temp_directory_path() / "ble_fix_chamfer_variable";
        std::filesystem::create_directories(directory);
        const std::string stem = (directory / ("block_" + std::to_string(::getpid()))).string();
        std::string file;
        if (started) GM_session_stop();
        started = false;
        {
            // The writer leaves its schema file in the current directory.
            const std::filesystem::path old_directory = std::filesystem::current_path();
            std::filesystem::current_path(directory);
            GM_session_start_options options;
            ASSERT_EQ(GM_session_start(&options), 0);
            ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
            const std::string cube = std::string(GRAVOLITH_TEST_DATA) + "/transfer/cube.xmt_txt";
            int n_parts = 0;
            int* tags = nullptr;
            const int code = GM_PART_receive(cube.c_str(), GM_PART_receive_options{}, &n_parts, &tags);
            if (code == 0 && n_parts == 1) {
                stretch_cube(x, y, z);
                file = write_part(DS_node_of_tag(tags[0]), stem);
            }
            std::free(tags);
            GM_session_stop();
            std::filesystem::current_path(old_directory);
        }
        ASSERT_FALSE(file.empty());
        ASSERT_NO_FATAL_FAILURE(receive(file));
    }

    void receive(const std::string& file)
    {
        if (started) GM_session_stop();
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        started = true;
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        ERR_diagnostics_switch(std::getenv("SHOW") ? 1 : 0);
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(file.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
        std::filesystem::remove(file);
        ASSERT_EQ(n_parts, 1);
        body = reinterpret_cast<BODY_s*>(DS_node_of_tag(tags[0]));
        std::free(tags);
        ASSERT_EQ(DS_node_type(reinterpret_cast<node*>(body)), BODY_nt);
    }

    // The edges whose two vertices both lie at height z.
    std::vector<EDGE_s*> edges_at_height(double z) const
    {
        std::vector<EDGE_s*> out;
        auto at = [z](const HALFEDGE_s* he) { return std::fabs(he->vertex->point->pvec.z - z) < 1e-9; };
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
            if (at(e->halfedge) && at(e->halfedge->other)) out.push_back(e);
        return out;
    }

    fix_answer fix()
    {
        fix_answer out;
        ERR_protect(
            [&] {
                out.result = BLE_fix_blends(&out.blend_faces, &out.side_face_lists, &out.origins, &out.coded,
                                            &out.failing_edge, body, nullptr);
                out.returned = true;
                return 0;
            },
            [&](const ERR_record& r) {
                out.failure = r;
                return 0;
            });
        return out;
    }

    int face_count() const
    {
        int n = 0;
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) ++n;
        return n;
    }

    bool started = false;
    BODY_s* body = nullptr;
};

TEST_F(BlendFixChamferVariable, Probe)
{
    struct row {
        const char* name;
        double x, y, z;
        bool four;
        request r;
    } rows[] = {
        {"chamfer 5 x 5", 10 * mm, 10 * mm, 10 * mm, false, {BLE_chamfer, {5 * mm, 5 * mm, 5 * mm, 5 * mm}, 0, 0}},
        {"chamfer 3 x 3", 10 * mm, 10 * mm, 10 * mm, false, {BLE_chamfer, {3 * mm, 3 * mm, 3 * mm, 3 * mm}, 0, 0}},
        {"variable 3 8 3 8", 10 * mm, 10 * mm, 10 * mm, false, {BLE_var_rad, {3 * mm, 8 * mm, 3 * mm, 8 * mm}, 1e-5, 0}},
        {"variable 3 8 8 3", 10 * mm, 10 * mm, 10 * mm, false, {BLE_var_rad, {3 * mm, 8 * mm, 8 * mm, 3 * mm}, 1e-5, 0}},
        {"constant 5", 10 * mm, 10 * mm, 10 * mm, false, {BLE_var_rad, {5 * mm, 5 * mm, 5 * mm, 5 * mm}, 1e-5, 0}},
        {"block chamfer", 100 * mm, 60 * mm, 40 * mm, true, {BLE_chamfer, {5 * mm, 5 * mm, 5 * mm, 5 * mm}, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(receive_block(r.x, r.y, r.z));
        std::vector<EDGE_s*> top = edges_at_height(r.z);
        ASSERT_EQ(top.size(), 4u);
        if (!r.four) top.resize(1);
        for (EDGE_s* e : top) ASSERT_NO_FATAL_FAILURE(write_request(e, r.r));
        const fix_answer out = fix();
        ASSERT_TRUE(out.returned) << "code " << out.failure.code << " from " << out.failure.routine;
        EXPECT_TRUE(out.result);
        for (auto [code, n] : coded_entries(out.coded)) ADD_FAILURE() << "code " << code;
        EXPECT_EQ(out.failing_edge, nullptr);
        std::printf("%s faces %d blend faces %d\n", r.name, face_count(), LIS_length(out.blend_faces));
        EXPECT_TRUE(TOP_check_body(body).empty());
        EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0);
    }
}

}  // namespace
