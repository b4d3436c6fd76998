// Checks of blend requests at vertices on the imported cube's corners: the
// range and type matchers, a chamfer meeting rolling balls, a corner that
// takes the blend, and the caller's vertex-blend entries (values, missing
// halfedges, vertices whose edges cannot take a vertex blend).
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <vector>

namespace {

// The base fixture supplies the cube and the corner halfedges H, H1 and H2; this class adds only
// the means to put blend requests on their edges and to read back the recorded errors.
class VertexChecks : public BlendCubeCorner {
protected:
    static void write(EDGE_s* edge, int type, double range)
    {
        // A fatal failure here returns from this helper only, so a test that must stop wraps its
        // own call in ASSERT_NO_FATAL_FAILURE as well.
        ASSERT_NO_FATAL_FAILURE(write_blend_request(edge, type, range));
    }

    // All three edges get the same range, 0.001, and only the type on H2 varies, so a refusal at
    // this corner comes from the types and not from differing sizes.
    void write_corner(int type_H2)
    {
        write(H->edge, BLE_exact_rb, 0.001);
        write(H1->edge, BLE_exact_rb, 0.001);
        write(H2->edge, type_H2, 0.001);
    }

    static std::vector<BLE_error_entry> recorded() { return error_entries(); }
};

TEST_F(VertexChecks, RangesAndTypesMatch)
{
    // The edge's geometry plays no part here: it is the entity that errors are to be recorded
    // against, compared again below.
    node* n = reinterpret_cast<node*>(edges[3]);
    struct range_case {
        const char* name;
        double a, b;
        int mode;
        bool match;
    };
    // The pair 0.1 and -0.1 stays fixed while the mode changes: modes 0 and 1 accept it by size,
    // and mode 4 refuses it by sign. Likewise 0.1 and 0.2 fail in mode 0 but pass in mode 2.
    const range_case ranges[] = {
        {"equal sizes of opposite sign, mode 0", 0.1, -0.1, 0, true},
        {"equal sizes of opposite sign, mode 1", 0.1, -0.1, 1, true},
        {"opposite signs, mode 4 compares signed values", 0.1, -0.1, 4, false},
        {"different sizes", 0.1, 0.2, 0, false},
        {"any other mode matches", 0.1, 0.2, 2, true},
    };
    for (const range_case& c : ranges) {
        SCOPED_TRACE(c.name);
        // Without the reset, the entry left by the "different sizes" row would be counted in the
        // last row, which expects none.
        BLE_reset_error_list();
        EXPECT_EQ(check_ranges_match(c.a, c.b, c.mode, BLE_err_range, n), c.match);
        const std::vector<BLE_error_entry> codes = recorded();
        // This has to be fatal, because codes[0] is read below and must exist.
        ASSERT_EQ(codes.size(), c.match ? 0u : 1u);
        if (!c.match) {
            EXPECT_EQ(codes[0].code, BLE_err_range);
            EXPECT_EQ(codes[0].entity, n);
        }
    }
    struct type_case {
        const char* name;
        int a, b;
        bool match;
    };
    // Matching goes by kind rather than by equal type values: an exact and a variable rolling ball
    // agree although their types differ.
    const type_case types[] = {
        {"a chamfer and a rolling ball", BLE_chamfer, BLE_exact_rb, false},
        {"a rolling ball and a cliff-edge blend", BLE_exact_rb, BLE_cliff_edge, false},
        {"two chamfers", BLE_chamfer, BLE_chamfer, true},
        {"a rolling ball and a variable blend", BLE_exact_rb, BLE_var_rad, true},
    };
    for (const type_case& c : types) {
        SCOPED_TRACE(c.name);
        BLE_reset_error_list();
        EXPECT_EQ(check_types_match(c.a, c.b, 0, BLE_err_type, n), c.match);
        EXPECT_EQ(recorded().size(), c.match ? 0u : 1u);
    }
}

TEST_F(VertexChecks, AChamferMeetingTwoRollingBallsIsRefusedAgainstItsEdge)
{
    ASSERT_NO_FATAL_FAILURE(write_corner(BLE_chamfer));
    BLE_parameters p{};
    ASSERT_EQ(BLE_he_blend_parameters(&p, H), BLE_fp_ok);
    // The result is a status and not a truth value: 2 here for the refusal, 1 in the next test
    // where the blend is allowed, so a plain non-zero test could not tell them apart.
    EXPECT_EQ(check_blend_end_vertex(H, &p), 2);
    const std::vector<BLE_error_entry> codes = recorded();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].code, BLE_err_type);
    // The check is asked about H, yet the error names the edge whose type is the odd one out.
    EXPECT_EQ(codes[0].entity, reinterpret_cast<node*>(H2->edge));
}

TEST_F(VertexChecks, ACornerOfEqualRollingBallsAllowsTheBlend)
{
    ASSERT_NO_FATAL_FAILURE(write_corner(BLE_exact_rb));
    BLE_parameters p{};
    ASSERT_EQ(BLE_he_blend_parameters(&p, H), BLE_fp_ok);
    EXPECT_EQ(check_blend_end_vertex(H, &p), 1);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(VertexChecks, VertexBlendEntries)
{
    ASSERT_NO_FATAL_FAILURE(write_corner(BLE_exact_rb));
    // Called for its side effect, with the result dropped: it builds the segments of H's record,
    // which the checks through last read below.
    BLE_get_he_convexity(H, false);
    node* vertex = reinterpret_cast<node*>(H->vertex);
    struct entry_case {
        const char* name;
        bool with_halfedge;
        double value;
        bool honoured;
    };
    // Zero is the lowest accepted value, and NULL_DOUBLE, meaning no value given, is accepted too.
    const entry_case cases[] = {
        {"a negative value", true, -1e-6, false},
        {"zero", true, 0.0, true},
        {"a tiny value", true, 1e-9, true},
        {"no value", true, NULL_DOUBLE, true},
        {"no halfedge", false, 0.0, false},
    };
    for (const entry_case& c : cases) {
        SCOPED_TRACE(c.name);
        BLE_reset_error_list();
        BLE_vertex_blend_entry entry{c.with_halfedge ? H : nullptr, c.value};
        // The options hold a pointer to the local entry, so the entry must outlive the call.
        const BLE_fix_options options{1, &entry, nullptr, 0, 0};
        EXPECT_EQ(check_vertex_blend_entries(H, &options), c.honoured);
        const std::vector<BLE_error_entry> codes = recorded();
        ASSERT_EQ(codes.size(), c.honoured ? 0u : 1u);
        if (!c.honoured) {
            EXPECT_EQ(codes[0].code, 47);
            // Both refusals share one code and differ in the entity: the vertex for a bad value,
            // null when there is no halfedge to take a vertex from.
            EXPECT_EQ(codes[0].entity, c.with_halfedge ? vertex : nullptr);
        }
        // This also runs for the negative value: type and value are written to the record even
        // when the entry is refused. An entry without a halfedge has no record to look at.
        if (c.with_halfedge) {
            EXPECT_EQ(record_of(H)->last->vxt, 29);
            EXPECT_EQ(record_of(H)->last->vertex_blend, c.value);
        }
    }
    // Having no entries, or no options at all, counts as success, since nothing was asked for that
    // could be refused.
    const BLE_fix_options none{0, nullptr, nullptr, 0, 0};
    EXPECT_TRUE(check_vertex_blend_entries(H, &none));
    EXPECT_TRUE(check_vertex_blend_entries(H, nullptr));
}

TEST_F(VertexChecks, AVertexBlendEntryNeedsRollingBallsOnEveryEdge)
{
    ASSERT_NO_FATAL_FAILURE(write_corner(BLE_chamfer));
    BLE_get_he_convexity(H, false);
    // The value 0.0 is accepted at a corner of three rolling balls, so the refusal here comes from
    // the chamfer on H2.
    BLE_vertex_blend_entry entry{H, 0.0};
    const BLE_fix_options options{1, &entry, nullptr, 0, 0};
    EXPECT_FALSE(check_vertex_blend_entries(H, &options));
    const std::vector<BLE_error_entry> codes = recorded();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].code, 47);
    EXPECT_EQ(codes[0].entity, reinterpret_cast<node*>(H->vertex));
    EXPECT_EQ(record_of(H)->last->vxt, 29) << "written whether or not the vertex takes the blend";
}

}  // namespace
