// Silhouette approximation control: the kernel-wide algorithm and its
// refusal of the retired method, which surfaces are approximated and with
// which tolerance, the side of a point by the colours of a facet net round
// it, and the freeing of approximation data.

#include "tests/kernel/facet/net_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/facet/sil.h"
#include "kernel/interface/init.h"

namespace {

using namespace net_test;

// Counts the chunks the session's allocator has in use and drops the other four figures. Tests
// take it before and after, so a leak or a missed free shows as a difference.
long long chunks_in_use()
{
    long long bytes, count, free_chunks, free_bytes, total;
    DS__SA_memory_usage(&bytes, &count, &free_chunks, &free_bytes, &total);
    return count;
}

// The algorithm as the module's start leaves it, for every test.
class Silhouette : public FacetNet {
protected:
    void SetUp() override
    {
        FacetNet::SetUp();
        // A failed ASSERT in the parent's SetUp returns from that function alone, so it must be
        // looked for here before going on.
        if (HasFatalFailure()) return;
        // SIL_control_algorithm changes a kernel-wide setting that outlives a test; stopping and
        // starting the module puts back the start value whatever the test before left.
        SIL_init(INIT_stop);
        ASSERT_EQ(SIL_init(INIT_start), INIT_started);
    }
};

// A closed net of four unit cells over [0, 2] x [0, 2] on the plane z = 0,
// whose parameters are its x and y; the cells are amber until coloured.
class Visibility : public Silhouette {
protected:
    fct_facet* cell[2][2] = {};  // [i][j]: the cell over [i, i + 1] x [j, j + 1]

    // Builds the cells row by row, each joined to the neighbours already made on its left and
    // below, and closes the net after the last.
    void SetUp() override
    {
        Silhouette::SetUp();
        if (HasFatalFailure()) return;
        net->surface = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, 0, {1, 0, 0}));
        net->uu = {0, 2};
        net->vv = {0, 2};
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                fct_halfedge* h[4] = {};
                // The cell below has its top where this one has its bottom, and the cell to the
                // left its right side at this one's left; entries left null are sides with no
                // neighbour yet.
                if (j > 0) h[0] = side(cell[i][j - 1], 2);
                if (i > 0) h[3] = side(cell[i - 1][j], 1);
                const fct_fvec corner[4] = {planar(i + 1, j), planar(i + 1, j + 1), planar(i, j + 1), planar(i, j)};
                // Corner k lies between side k and side k + 1, so it is new only when neither side
                // is shared. The cells bring 4, 2, 2 and 1 new corners, 9 in all, the 3 x 3 points
                // of the grid.
                std::vector<fct_fvec> fresh;
                for (int k = 0; k < 4; ++k)
                    if (h[k] == nullptr && h[(k + 1) % 4] == nullptr) fresh.push_back(corner[k]);
                cell[i][j] = FCT_make_polygon_facet(net, 4, h, fresh.data());
            }
        ASSERT_NE(FCT_close_net(net), nullptr);
        expect_net_invariants(net, true);
    }

    // Side k of a cell: 0 bottom, 1 right, 2 top, 3 left.
    static fct_halfedge* side(fct_facet* facet, int k)
    {
        // Relies on the loop starting at the bottom side and running anticlockwise, the order in
        // which the cell's sides were given.
        fct_halfedge* h = facet->loop->halfedge;
        for (int i = 0; i < k; ++i) h = h->forward;
        return h;
    }

    void colour(fct_colour c00, fct_colour c10, fct_colour c01, fct_colour c11)
    {
        cell[0][0]->colour = c00;
        cell[1][0]->colour = c10;
        cell[0][1]->colour = c01;
        cell[1][1]->colour = c11;
    }

    // Leaves u and v of the point as NULL_DOUBLE, so that the routine has to find them from the
    // position itself. The answers met in these tests are 1 for moonlight, 0 for sunlight and 5
    // for undecided.
    int visibility_at(double x, double y)
    {
        svec point{net->surface, {x, y, 0}, NULL_DOUBLE, NULL_DOUBLE};
        return SIL_approx_svec_visibility(&point, net);
    }
};

}  // namespace

TEST_F(Silhouette, the_retired_method_is_refused_and_the_facet_method_kept)
{
    node* b_surface = permanent(B_SURFACE_nt);
    ASSERT_EQ(SIL_approx_method_of_surface(b_surface), SIL_facet_algorithm) << "the start sets 2";
    report_capture reports;
    SIL_control_algorithm(SIL_retired_algorithm);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_interface);
    EXPECT_EQ(reports.all()[0].module, "SIL");
    EXPECT_EQ(reports.all()[0].format, "V6.0 approximate method no longer supported: try V6.0 or V6.1");
    EXPECT_EQ(SIL_approx_method_of_surface(b_surface), SIL_facet_algorithm);
    SIL_control_algorithm(0);
    EXPECT_EQ(SIL_approx_method_of_surface(b_surface), 0) << "any other value is stored";
    EXPECT_EQ(reports.all().size(), 1u);
}

TEST_F(Silhouette, blended_edge_offset_spun_pe_and_b_surfaces_are_approximated)
{
    // Method 2 is the facet algorithm set by the start; a 0 marks a surface type that is not
    // approximated even while that algorithm is in force.
    struct type_case {
        int type;
        int method;
    } cases[] = {
        {BLENDED_EDGE_nt, 2}, {OFFSET_SURF_nt, 2}, {SPUN_SURF_nt, 2}, {PE_SURF_nt, 2},  {B_SURFACE_nt, 2},
        {PLANE_nt, 0},        {CYLINDER_nt, 0},    {SWEPT_SURF_nt, 0}, {PARASURF_nt, 0}, {CPS_nt, 0},
        {SILH_SURF_nt, 0},    {BLEND_BOUND_nt, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SIL_approx_method_of_surface(permanent(c.type)), c.method) << c.type;
    EXPECT_EQ(SIL_approx_method_of_surface(nullptr), 0);
}

TEST_F(Silhouette, the_tolerance_follows_the_method_of_the_surface)
{
    node* b_surface = permanent(B_SURFACE_nt);
    node* plane = permanent(PLANE_nt);
    // 7 is a value that no call here writes, so it tells a tolerance that was set, even to 0, from
    // one left alone.
    double tolerance = 7;
    EXPECT_TRUE(SIL_approx_tolerance(b_surface, &tolerance));
    EXPECT_EQ(tolerance, 0.1);
    EXPECT_FALSE(SIL_approx_tolerance(plane, &tolerance));
    EXPECT_EQ(tolerance, 0.0);
    EXPECT_TRUE(SIL_approx_tolerance(b_surface, nullptr)) << "no tolerance asked for";

    SIL_control_algorithm(3);
    tolerance = 7;
    EXPECT_FALSE(SIL_approx_tolerance(b_surface, &tolerance));
    EXPECT_EQ(tolerance, 7.0) << "an unknown method leaves the tolerance alone";
    SIL_control_algorithm(0);
    EXPECT_FALSE(SIL_approx_tolerance(b_surface, &tolerance));
    EXPECT_EQ(tolerance, 0.0);
}

TEST_F(Visibility, a_point_takes_the_side_of_the_facets_it_lies_on)
{
    // At (1, 1) all four cells meet, while at (2, 0) only cell[1][0] has a corner. Points past u =
    // 2 are held there, on the right side of that same cell, so 2.5 reads its sunlight and gives
    // 0.
    struct point_case {
        const char* name;
        fct_colour c00, c10, c01, c11;
        double x, y;
        int expected;
    } cases[] = {
        {"inside a moonlight facet", FCT_moonlight, FCT_sunlight, FCT_amber, FCT_amber, 0.5, 0.5, 1},
        {"inside a sunlight facet", FCT_moonlight, FCT_sunlight, FCT_amber, FCT_amber, 1.5, 0.5, 0},
        {"inside a twilight facet", FCT_twilight, FCT_twilight, FCT_twilight, FCT_twilight, 0.5, 0.5, 5},
        {"inside a facet of another colour", FCT_green, FCT_green, FCT_green, FCT_green, 0.5, 0.5, 5},
        {"on the border beside the black exterior", FCT_moonlight, FCT_amber, FCT_amber, FCT_amber, 0, 0.5, 1},
        {"at a vertex: moonlight among others", FCT_amber, FCT_moonlight, FCT_green, FCT_amber, 1, 1, 1},
        {"at a vertex: twilight never replaces", FCT_twilight, FCT_sunlight, FCT_twilight, FCT_twilight, 1, 1, 0},
        {"at a vertex: twilight alone is undecided", FCT_twilight, FCT_amber, FCT_amber, FCT_amber, 1, 1, 5},
        {"at a corner of the net", FCT_amber, FCT_sunlight, FCT_amber, FCT_amber, 2, 0, 0},
        {"beyond the box, held at its end", FCT_amber, FCT_sunlight, FCT_amber, FCT_amber, 2.5, 0.5, 0},
        {"within precision beyond the box", FCT_amber, FCT_sunlight, FCT_amber, FCT_amber, 2 + 1e-12, 0.5, 0},
    };
    for (const auto& c : cases) {
        colour(c.c00, c.c10, c.c01, c.c11);
        report_capture reports;
        EXPECT_EQ(visibility_at(c.x, c.y), c.expected) << c.name;
        EXPECT_TRUE(reports.all().empty()) << c.name;
    }
}

TEST_F(Visibility, the_callers_svec_keeps_the_parameters_found)
{
    // Only the parameters found are brought into the box for the facets;
    // the caller's svec keeps them as found.
    colour(FCT_moonlight, FCT_sunlight, FCT_amber, FCT_amber);
    struct sil_kept_case {
        double x, y;
        int expected;
    } cases[] = {{0.5, 0.25, 1}, {1.5, 0.75, 0}, {2.5, 0.5, 0}};
    for (const auto& c : cases) {
        // Built here and not through visibility_at, whose svec is lost on return. For x = 2.5 the
        // facets are looked up at u = 2, giving 0, while point.u must still be 2.5.
        svec point{net->surface, {c.x, c.y, 0}, NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_EQ(SIL_approx_svec_visibility(&point, net), c.expected) << c.x;
        EXPECT_NEAR(point.u, c.x, 1e-12) << c.x;
        EXPECT_NEAR(point.v, c.y, 1e-12) << c.x;
        EXPECT_EQ(point.pvec.x, c.x) << c.x;
    }
}

TEST_F(Visibility, on_an_edge_between_moonlight_and_sunlight_the_last_facet_examined_decides)
{
    colour(FCT_moonlight, FCT_sunlight, FCT_amber, FCT_amber);
    void* what = nullptr;
    fct_fvec at = planar(1, 0.5);
    // Asks the net directly which halfedge it finds on the side shared by cell[0][0] and
    // cell[1][0], because the expected answer depends on which of the two cells that halfedge
    // belongs to.
    ASSERT_EQ(FCT__pspace_point_in_net(&what, &at, net, nullptr), FCT_on_edge);
    auto* h = static_cast<fct_halfedge*>(what);
    ASSERT_NE(h->other, nullptr);
    // The facet of the halfedge found is examined first, its twin's last.
    const int expected = h->other->loop->facet == cell[0][0] ? 1 : 0;
    EXPECT_EQ(visibility_at(1, 0.5), expected);
    // Swapping the two colours must swap the answer; a rule that preferred one colour would give
    // the same one twice.
    colour(FCT_sunlight, FCT_moonlight, FCT_amber, FCT_amber);
    EXPECT_EQ(visibility_at(1, 0.5), 1 - expected);
}

TEST_F(Visibility, a_periodic_direction_moves_the_point_by_whole_periods)
{
    // The net covers half a period; held at the box's ends instead, the
    // points would take the other cell's colour.
    net->u_period = 4;
    colour(FCT_moonlight, FCT_sunlight, FCT_amber, FCT_amber);
    // 4.5 - 4 = 0.5 falls in the moonlight cell; held at 2 it would give 0. Below, -6.5 + 8 = 1.5
    // falls in the sunlight cell, where holding at 0 would give 1.
    EXPECT_EQ(visibility_at(4.5, 0.5), 1) << "one period back";
    EXPECT_EQ(visibility_at(-6.5, 0.5), 0) << "two periods on";
}

TEST_F(Visibility, a_point_without_parameters_is_undecided_and_the_net_untouched)
{
    // No parameters can be found on a silhouette surface; the approximation
    // given is none at all, so reading it would fault.
    node* silhouette = permanent(SILH_SURF_nt);
    svec point{silhouette, {0.5, 0.5, 0}, NULL_DOUBLE, NULL_DOUBLE};
    report_capture reports;
    EXPECT_EQ(SIL_approx_svec_visibility(&point, nullptr), 5);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].error_class, ERR_warning);
    EXPECT_EQ(reports.all()[0].format, "Failed to parameterise svec on underlying surface");
}

TEST_F(Visibility, only_the_facet_method_has_a_visibility)
{
    colour(FCT_moonlight, FCT_sunlight, FCT_amber, FCT_amber);
    // The point lies in moonlight and would give 1 under the facet method, so the 5 comes from the
    // algorithm alone.
    SIL_control_algorithm(0);
    report_capture reports;
    EXPECT_EQ(visibility_at(0.5, 0.5), 5);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    EXPECT_EQ(reports.all()[0].format, "Shouldn't be in here with current algorithm selection");
}

TEST_F(Silhouette, deleting_approximation_data_frees_the_net_and_the_block)
{
    const long long before = chunks_in_use();
    auto* data = static_cast<SIL_approx_surf_data*>(DS_alloc(sizeof(SIL_approx_surf_data), 2, nullptr));
    data->surface = nullptr;
    // The two marks bracket the net: this one is taken before the net exists, the other after its
    // last facet, and the net carries both until it is deleted.
    node* start = DS_temp_mark();
    data->net = FCT_new_net();
    data->net->net_start_mark = start;
    square(data->net, 0, 0, 1, 1);
    square(data->net, 1, 0, 2, 1);
    data->net->net_end_mark = DS_temp_mark();
    // Without this the equality after the deletion could hold with nothing ever allocated.
    ASSERT_GT(chunks_in_use(), before);
    SIL_delete_approx_surf_data(data);
    EXPECT_EQ(chunks_in_use(), before) << "the net, its marks and the block are freed";
    SIL_delete_approx_surf_data(nullptr);
    EXPECT_EQ(chunks_in_use(), before);
}

TEST_F(Silhouette, without_an_approximating_method_only_the_block_is_freed)
{
    const long long before = chunks_in_use();
    auto* data = static_cast<SIL_approx_surf_data*>(DS_alloc(sizeof(SIL_approx_surf_data), 2, nullptr));
    data->surface = nullptr;
    // With no net, the block is the one allocation to account for, so a count back at its first
    // value shows it was freed despite the report.
    data->net = nullptr;
    SIL_control_algorithm(0);
    report_capture reports;
    SIL_delete_approx_surf_data(data);
    EXPECT_EQ(chunks_in_use(), before);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    EXPECT_EQ(reports.all()[0].format, "Shouldn't be in here with current algorithm selection");
}
