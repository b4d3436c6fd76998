// The wrappers round tolerant edges: a refused edge tolerance retried once
// at twice the value only on an edge that was tolerant and keeps a curve,
// unslitting where only the surviving edge is tolerant keeping that edge's
// own curve, and a zip that leaves a sliver face unslitting it with the
// edge check's finding printed.
#include "tests/kernel/model/merge_cube_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using TolerantWrappers = MergeCube;

// The routines of SP-curve generation that making an edge tolerant may
// reach before they are built.
#define SP_GENERATION_ROUTINES                                                                          \
    "CNS__generate_sp_approx", "CNS__polygon_between_samples", "CNS__rel_unfit_at_fraction",            \
        "CNS__rel_to_surface_from", "CNS__rel_to_curve_between", "CNS__parm_into_interval",             \
        "CNS__seam_step_class", "CNS__seam_crossing", "CNS__nearest_degeneracy",                        \
        "CNS__degeneracy_inward_direction", "CNS__degen_irregularity", "CNS_uv_points_coincide"

TEST_F(TolerantWrappers, a_refused_tolerance_is_retried_at_twice_the_value_only_on_a_tolerant_edge)
{
    struct retry_case {
        const char* name;
        int from, to;
        double first;   // the tolerance the edge has before; NULL_DOUBLE: exact
        double result;  // its tolerance afterwards
    } cases[] = {
        {"an exact edge is not retried", 4, 5, NULL_DOUBLE, NULL_DOUBLE},
        {"a tolerant edge with a curve is retried", 6, 7, 1e-4, 4e-5},
    };
    for (const retry_case& c : cases) {
        SCOPED_TRACE(c.name);
        EDGE_s* e = edge_between(c.from, c.to);
        // The line 3e-5 off the top face: 2e-5 is too tight, 4e-5 fits.
        reinterpret_cast<LINE_s*>(e->curve)->pvec.z += 3e-5;
        // A tolerance stored by hand: the edge has no fin curves yet, so
        // the new tolerance must make them.
        if (c.first != NULL_DOUBLE) e->tolerance = c.first;
        RUN_FAILING_ON_RAISE([&] { set_edge_tol(e, 2e-5, true, true, true); }, SP_GENERATION_ROUTINES);
        EXPECT_EQ(e->tolerance, c.result);
        expect_sound("set_edge_tol");
    }
}

TEST_F(TolerantWrappers, unslitting_where_only_the_surviving_edge_is_tolerant_keeps_its_curve)
{
    EDGE_s* e = edge_between(4, 5);
    HALFEDGE_s* n = MOD_g_slit_edge(e->halfedge);
    ASSERT_NE(n, nullptr);
    expect_sound("slit");
    int made = -1;
    RUN_FAILING_ON_RAISE([&] { made = MOD_set_edge_tol(nullptr, e, 1e-5, true, true, false); }, SP_GENERATION_ROUTINES);
    ASSERT_EQ(made, 7);
    node* own = e->curve;
    ASSERT_NE(own, nullptr);
    // The fin of the new edge in the slit face (a loop of two fins), and
    // its loop mate on the tolerant edge.
    HALFEDGE_s* a = nullptr;
    for (HALFEDGE_s* h : EUL__ring_of(n->edge))
        if (h->loop != nullptr && h->forward->forward == h && h->forward->edge == e) a = h;
    ASSERT_NE(a, nullptr);
    HALFEDGE_s* b = a->forward;
    const counts before = count(body);
    RUN_FAILING_ON_RAISE([&] { MOD_g_unslit_edge(a, b); }, SP_GENERATION_ROUTINES);
    expect_sound("unslit");
    EXPECT_EQ(count(body).edges, before.edges - 1);
    EXPECT_EQ(e->curve, own) << "the surviving edge keeps its own curve";
    EXPECT_EQ(e->tolerance, 1e-5);
}

TEST_F(TolerantWrappers, zipping_where_only_the_surviving_edge_is_tolerant_keeps_its_curve)
{
    // A spur from corner 4 into the top face to m, and a second spur from m
    // back to a vertex v2 at corner 4's point: closing the zip folds the
    // two spur edges into one and merges v2 into corner 4.
    FACE_s* top = top_face();
    HALFEDGE_s* at_corner = fin_ending_at(top, vertex(4));
    ASSERT_NE(at_corner, nullptr);
    const vector mid{side / 2, side / 2, side};
    VERTEX_s* m = EUL_make_edge_vertex(at_corner);
    ASSERT_EQ(MOD_attach_geometry(as_node(m), as_node(EUL_create_point(mid, DS_permanent)), 0), MOD_done);
    HALFEDGE_s* out_fin = m->halfedge;  // corner 4 -> m
    VERTEX_s* v2 = EUL_make_edge_vertex(out_fin);
    ASSERT_EQ(MOD_attach_geometry(as_node(v2), as_node(EUL_create_point(corner(4), DS_permanent)), 0), MOD_done);
    EDGE_s* first = out_fin->edge;
    EDGE_s* second = v2->halfedge->edge;
    const vector d = mid - corner(4);
    const double l = std::sqrt(dot(d, d));
    for (auto [edge_, from] : {std::pair{first, corner(4)}, std::pair{second, mid}}) {
        const vector dir = (from.x == mid.x ? -1.0 / l : 1.0 / l) * d;
        ASSERT_EQ(MOD_attach_geometry(as_node(edge_), as_node(GDS_create_line(from, dir, DS_permanent)), 0),
                  MOD_done);
    }
    expect_sound("two spurs");
    // Only the surviving (second) edge is tolerant.
    second->tolerance = 1e-6;
    node* own = second->curve;
    HALFEDGE_s* f = out_fin->edge == first && out_fin->forward->edge == second ? out_fin : nullptr;
    ASSERT_NE(f, nullptr);
    const counts before = count(body);
    RUN_FAILING_ON_RAISE([&] { MOD_close_zip(f, true); }, SP_GENERATION_ROUTINES);
    expect_sound("close zip");
    EXPECT_EQ(count(body).edges, before.edges - 1);
    EXPECT_EQ(count(body).vertices, before.vertices - 1);
    ASSERT_NE(second->curve, nullptr);
    node* kept = DS_node_type(second->curve) == TRIMMED_CURVE_nt
                     ? reinterpret_cast<TRIMMED_CURVE_s*>(second->curve)->basis_curve
                     : second->curve;
    EXPECT_EQ(kept, own) << "the surviving edge keeps its own curve";
}

// Reports seen while a zip runs: their formats, in order.
std::vector<std::string>& zip_reports()
{
    static std::vector<std::string> seen;
    return seen;
}
int record_zip_report(int, int, const char*, const char*, const char*, const char* format, UTL_args)
{
    zip_reports().push_back(format == nullptr ? "" : format);
    return 1;
}

TEST_F(TolerantWrappers, a_zip_that_leaves_a_sliver_face_unslits_it_and_prints_why)
{
    // Edge 4-5 slit open: a face of two fins (given the top plane) between
    // the edge and its copy. A spur from the top face's fin on that edge
    // runs back along it to a vertex at the fin's start; closing the zip
    // folds the spur onto the edge, which then bounds the sliver face with
    // its copy, the two meeting all along.
    EDGE_s* e = edge_between(4, 5);
    HALFEDGE_s* n = MOD_g_slit_edge(e->halfedge);
    ASSERT_NE(n, nullptr);
    FACE_s* top = top_face();
    HALFEDGE_s* t = nullptr;
    FACE_s* sliver = nullptr;
    for (EDGE_s* x : {e, n->edge})
        for (HALFEDGE_s* h : EUL__ring_of(x)) {
            if (h->loop != nullptr && h->loop->face == top) t = h;
            if (h->loop != nullptr && h->forward->forward == h) sliver = h->loop->face;
        }
    ASSERT_NE(t, nullptr);
    ASSERT_NE(sliver, nullptr);
    ASSERT_EQ(MOD_attach_geometry(as_node(sliver), GDS_plagiarize(top->surface, DS_permanent), 0), MOD_done);
    const vector from = t->other->vertex->point->pvec;
    const vector to = t->vertex->point->pvec;
    VERTEX_s* m = EUL_make_edge_vertex(t);
    ASSERT_EQ(MOD_attach_geometry(as_node(m), as_node(EUL_create_point(from, DS_permanent)), 0), MOD_done);
    ASSERT_EQ(t->forward->vertex, m);
    const vector d = from - to;
    const double l = std::sqrt(dot(d, d));
    ASSERT_EQ(MOD_attach_geometry(as_node(m->halfedge->edge),
                                  as_node(GDS_create_line(to, (1.0 / l) * d, DS_permanent)), 0),
              MOD_done);
    expect_sound("slit and spur");
    EDGE_s* kept = t->edge;
    kept->tolerance = 1e-6;
    const counts before = count(body);
    zip_reports().clear();
    ERR_set_report_filter(&record_zip_report);
    const std::string raised = raised_by([&] { MOD_close_zip(t, false); });
    ERR_set_report_filter(nullptr);
    ASSERT_EQ(raised, "");
    expect_sound("close zip");
    auto seen = [](const std::string& format) {
        return std::find(zip_reports().begin(), zip_reports().end(), format) != zip_reports().end();
    };
    EXPECT_TRUE(seen("** sliver face - unslit **"));
    EXPECT_TRUE(seen("Midpoint of $=node lies on $=node")) << "the edge check says why";
    // The spur folded away, and the sliver face with the edge's copy.
    EXPECT_EQ(count(body).edges, before.edges - 2);
    EXPECT_EQ(count(body).faces, before.faces - 1);
}

}  // namespace
