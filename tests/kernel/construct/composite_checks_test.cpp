// The checks of Bezier patches that the composite-surface sanitiser relies
// on: the patch check and its parts, the error checkers run on split pieces,
// and the twist test.
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <string>
#include <vector>

namespace {

using CompositeChecks = Evaluation;

node* as_node(void* p) { return static_cast<node*>(p); }

// A patch of u_order x v_order points (row by row, u fastest), 3-D.
node* patch_of(const std::vector<vector>& mesh, int u_order, int v_order)
{
    std::vector<double> values;
    for (const vector& p : mesh) values.insert(values.end(), {p.x, p.y, p.z});
    return as_node(GDS_create_basic_patch(3, u_order, v_order, values.data(), DS_temporary));
}

// A regular a x b grid of unit spacing in the z = 0 plane.
std::vector<vector> grid(int a, int b)
{
    std::vector<vector> mesh;
    for (int k = 0; k < b; ++k)
        for (int i = 0; i < a; ++i) mesh.push_back({double(i), double(k), 0.0});
    return mesh;
}

// A 3 x 3 fan: column 0 collapsed to the origin, the other columns fanning
// out along +x (side 0 degenerate).
std::vector<vector> fan()
{
    std::vector<vector> mesh;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) mesh.push_back(i == 0 ? vector{0, 0, 0} : vector{double(i), i * (k - 1.0), 0});
    return mesh;
}

struct fault_found {
    int fault;
    vector where;
};

template <class Check>
fault_found run(Check check)
{
    vector where = null_vector;
    const int fault = GCH_run_check("TEST", "test", check, &where);
    return {fault, where};
}

// The formats of the mild reports made while `fn` runs as an assertion.
std::vector<std::string>& formats()
{
    static std::vector<std::string> f;
    return f;
}

int note_format(int, int, const char*, const char*, const char*, const char* format, UTL_args)
{
    formats().push_back(format);
    return 1;
}

}  // namespace

TEST_F(CompositeChecks, PatchChecksFaultWhereTheMeshIsUnusable)
{
    // Column 0 and column 3 each one point: a lens between two apexes.
    std::vector<vector> lens;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            lens.push_back(i == 0 ? vector{0, 0, 0} : i == 3 ? vector{3, 0, 0} : vector{double(i), k - 1.5, 1.0});
    // The same with u_order 2: the apexes alone.
    std::vector<vector> thin;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 2; ++i) thin.push_back(i == 0 ? vector{0, 0, 0} : vector{3, 0, 0});
    // Row 0 and column 0 collapsed onto the origin.
    std::vector<vector> corner = grid(3, 3);
    for (vector& p : corner)
        if (p.x == 0.0 || p.y == 0.0) p = {0, 0, 0};
    // Every row one point.
    std::vector<vector> rows;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) rows.push_back({0.0, double(k), 0.0});
    // The first chord of the last row null, its side not degenerate.
    std::vector<vector> chord = grid(4, 4);
    chord[13] = chord[12];
    std::vector<vector> far = grid(3, 3);
    far[4] = {6000, 1, 0};

    struct check_case {
        const char* name;
        std::vector<vector> mesh;
        int u_order, v_order;
        bool sides_only;  // the tree's side test alone
        int fault;
        vector where;
    };
    const check_case cases[] = {
        {"rows each one point", rows, 3, 3, false, 134, null_vector},
        {"sides 0 and 1 degenerate", lens, 4, 4, false, 0, null_vector},
        {"sides 0 and 1 across u_order 2", thin, 2, 4, true, 147, {0, 0, 0}},
        {"two adjacent sides", corner, 3, 3, false, 147, {0, 0, 0}},
        {"null first chord on the last row", chord, 4, 4, false, 149, {0, 3, 0}},
        {"control point outside the safe box", far, 3, 3, false, 12, {6000, 1, 0}},
        {"a regular grid", grid(4, 3), 4, 3, false, 0, null_vector},
    };
    for (const check_case& c : cases) {
        node* patch = patch_of(c.mesh, c.u_order, c.v_order);
        const fault_found f = run([&](vector* where) {
            return c.sides_only ? CNS__patch_tree_sides_check(where, patch, c.u_order, c.v_order, 3)
                                : CNS__patch_check(where, patch, c.u_order, c.v_order, 3);
        });
        EXPECT_EQ(f.fault, c.fault) << c.name;
        if (vector_is_null(c.where)) continue;
        EXPECT_EQ(f.where.x, c.where.x) << c.name;
        EXPECT_EQ(f.where.y, c.where.y) << c.name;
        EXPECT_EQ(f.where.z, c.where.z) << c.name;
    }
}

TEST_F(CompositeChecks, ErrorCheckerAcceptsDegenerateSidesOnlyOnTheTopLevelBoundary)
{
    auto* patch = reinterpret_cast<BASIC_PATCH_s*>(patch_of(fan(), 3, 3));
    const auto raised = [&](double u_low) {
        vector where = null_vector;
        const ERR_record r = ERR_protect(
            [&] {
                CNS__cps_error_checker(&where, patch, 3, 3, 3, u_low, 1.0, 0.0, 1.0);
                return ERR_record{};
            },
            [](const ERR_record& failure) { return failure; });
        return std::pair<ERR_record, vector>{r, where};
    };
    const auto [on_boundary, unused] = raised(0.0);
    EXPECT_EQ(on_boundary.code, 0) << "side 0 at u = 0 lies on the boundary";
    const auto [inside, where] = raised(0.5);
    EXPECT_EQ(inside.error_class, ERR_exception);
    EXPECT_EQ(inside.code, CNS_code_bad_patch);
    EXPECT_STREQ(inside.module, "CNS");
    EXPECT_EQ(where.x, 0.0) << "the first control point";

    // A segment with a null end chord raises 181 with the chord's point.
    const double values[] = {0, 0, 0, 1, 0, 0, 2, 1, 0, 2, 1, 0};
    BASIC_SEGMENT_s* segment = GDS_create_basic_segment(3, 4, values, DS_temporary);
    vector at = null_vector;
    const ERR_record r = ERR_protect(
        [&] {
            CNS__cpc_error_checker(&at, segment, 4, 3);
            return ERR_record{};
        },
        [](const ERR_record& failure) { return failure; });
    EXPECT_EQ(r.code, CNS_code_bad_segment);
    EXPECT_EQ(at.x, 2.0);
    EXPECT_EQ(at.y, 1.0);
}

TEST_F(CompositeChecks, TwistTestFindsFoldsAndTwists)
{
    const std::vector<vector> flat = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // P11 pulled across the edge P00-P10: the cell's normals flip.
    const std::vector<vector> folded = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, -1, 0}};
    // At P11 both legs run the same way.
    const std::vector<vector> one_way = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, -1, 0}};
    // All four points on one line: every point fails, the last judged is
    // the place reported.
    const std::vector<vector> along_a_line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    // Row 0 collapsed to a point, the rest a regular fan.
    std::vector<vector> pole;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) pole.push_back({k * (i - 1.0), double(k), 0.0});

    struct twist_case {
        const char* name;
        std::vector<vector> mesh;
        int order;
        int fault;
        vector where;
    };
    const twist_case cases[] = {
        {"planar quadrilateral", flat, 2, 0, null_vector},
        {"corner pulled across the opposite edge", folded, 2, 150, {0, 0, 0}},
        {"degenerate row 0, regular rest", pole, 3, 0, null_vector},
        {"legs running one way at a point", one_way, 2, 150, {2, -1, 0}},
        {"legs running one way at every point", along_a_line, 2, 150, {3, 0, 0}},
    };
    for (const twist_case& c : cases) {
        node* patch = patch_of(c.mesh, c.order, c.order);
        const fault_found f =
            run([&](vector* where) { return CNS__patch_twist_check(where, patch, c.order, c.order, 3); });
        EXPECT_EQ(f.fault, c.fault) << c.name;
        if (!vector_is_null(c.where)) {
            EXPECT_EQ(f.where.x, c.where.x) << c.name;
            EXPECT_EQ(f.where.y, c.where.y) << c.name;
        }
        if (c.fault == 0) continue;
        // As an assertion the test names its finding first.
        formats().clear();
        ERR_set_report_filter(&note_format);
        vector where = null_vector;
        const bool passed = GCH_run_assert(
            "TEST", "test", [&](vector* w) { return CNS__patch_twist_check(w, patch, c.order, c.order, 3); }, &where);
        ERR_set_report_filter(nullptr);
        EXPECT_FALSE(passed) << c.name;
        ASSERT_FALSE(formats().empty()) << c.name;
        EXPECT_EQ(formats()[0], "Too much twist") << c.name;
    }
}
