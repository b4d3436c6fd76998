// Tolerant edges, coincident edges and on-edge intervals on the cube's
// bottom face: the fall-back tolerances of an edge made tolerant (through
// the seam on the edge-tolerance setter), the search for an existing edge
// that an interval runs along, and the tolerance an on-edge interval takes
// from the only edge joining its ends; and the merge of two interval end
// vertices, of two loops or of one.
#include "tests/kernel/intersect/imp_fixture.h"

#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <cmath>
#include <vector>

namespace {

// The answers the seam gives, in turn, and the tolerances it was asked for.
std::vector<int> seam_answers;
std::vector<double> seam_asked;
// Whether the seam answers as if the edge had been split into pieces.
bool seam_splits = false;
int seam(LIST_s** new_edges, EDGE_s*, double tolerance, bool, bool, bool)
{
    seam_asked.push_back(tolerance);
    if (seam_splits && new_edges != nullptr) *new_edges = LIS_create(LIS_pointer_type, LIS_temporary);
    if (seam_answers.empty()) return MOD_tol_done;
    const int answer = seam_answers.front();
    seam_answers.erase(seam_answers.begin());
    return answer;
}

class ImpEdges : public ImpCube {
protected:
    void SetUp() override
    {
        ImpCube::SetUp();
        context.ok = 1;
        context.faces = LIS_create(LIS_pointer_type, LIS_temporary);
        context.edges = LIS_create(LIS_pointer_type, LIS_temporary);
        context.intervals = LIS_create(LIS_pointer_type, LIS_temporary);
        context.vertices = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_insert_entries(context.faces, &bottom, NULL_INT, 1, LIS_insert_mode);
        for (int v : {0, 1, 2, 3}) {
            VERTEX_s* w = vertex(v);
            LIS_insert_entries(context.vertices, &w, NULL_INT, 1, LIS_insert_mode);
        }
    }
    void TearDown() override
    {
        IMP__set_edge_tol_seam(nullptr);
        seam_splits = false;
        ImpCube::TearDown();
    }

    // An interval by hand along the line from a to b with the given ends'
    // vertices (or null) and type.
    static IFA_i* interval(vector a, vector b, VERTEX_s* va, VERTEX_s* vb, IFA_interval_type type)
    {
        piece p = segment(a, b);
        IFA_i* i = IFA_new_interval();
        i->type = type;
        i->curve = p.curve;
        i->lower = IFA_new_ecvec(nullptr, va, nullptr, &p.start, IFA_start_curve, IFA_unusable);
        i->upper = IFA_new_ecvec(nullptr, vb, nullptr, &p.end, IFA_end_curve, IFA_unusable);
        i->lower->interval = i->upper->interval = i;
        return i;
    }
};

TEST_F(ImpEdges, edge_tolerance_falls_back_to_one_micron_or_ten_microns)
{
    struct row {
        const char* what;
        double tolerance;
        std::vector<int> answers;
        std::vector<double> asked;
        unsigned char ok;
        bool split = false;
    };
    const row rows[] = {
        {"too short at 5e-6: retried at 1e-6", 5e-6, {6, 7}, {5e-6, 1e-6}, 1},
        {"too short at 5e-7: fails", 5e-7, {6}, {5e-7}, 0},
        {"too tight at 5e-6: retried at 1e-5", 5e-6, {5, 7}, {5e-6, 1e-5}, 1},
        {"too tight at 2e-5: fails", 2e-5, {5}, {2e-5}, 0},
        {"retry refused: fails", 5e-6, {6, 2}, {5e-6, 1e-6}, 0},
        {"set at once", 3e-6, {7}, {3e-6}, 1},
        {"set, but the edge was split into pieces: fails", 3e-6, {7}, {3e-6}, 0, true},
        {"set on retry, but split: fails", 5e-6, {6, 7}, {5e-6, 1e-6}, 0, true},
    };
    IMP__set_edge_tol_seam(&seam);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        seam_answers = r.answers;
        seam_asked.clear();
        seam_splits = r.split;
        context.ok = 1;
        IMP__make_edge_tolerant(&context, edge_between(0, 1), r.tolerance);
        EXPECT_EQ(seam_asked, r.asked);
        EXPECT_EQ(context.ok, r.ok);
    }
}

TEST_F(ImpEdges, interval_along_an_edge_of_the_imprint_takes_that_edge_with_its_sense)
{
    EDGE_s* e = edge_between(0, 1);
    LIS_insert_entries(context.edges, &e, NULL_INT, 1, LIS_insert_mode);
    const VERTEX_s* start = e->halfedge->other->vertex;
    for (bool along : {true, false}) {
        SCOPED_TRACE(along);
        const vector a = along ? start->point->pvec : e->halfedge->vertex->point->pvec;
        const vector b = along ? e->halfedge->vertex->point->pvec : start->point->pvec;
        IFA_i* i = interval(a, b, nullptr, nullptr, IFA_in_face);
        i->lower->tolerance = i->upper->tolerance = 1e-8;
        ASSERT_TRUE(IMP__find_coincident_edge(&context, i));
        EXPECT_EQ(i->result, N(e));
        EXPECT_EQ(i->result_sense, along ? '+' : '-');
    }
}

TEST_F(ImpEdges, interval_without_partner_finds_only_vertices_within_its_own_end_tolerance)
{
    EDGE_s* e = edge_between(0, 1);
    LIS_insert_entries(context.edges, &e, NULL_INT, 1, LIS_insert_mode);
    // Ends 3e-7 beyond the vertices: unset end tolerances (half the
    // resolution) reach no vertex; 1e-6 reaches both.
    for (double end_tolerance : {NULL_DOUBLE, 1e-6}) {
        SCOPED_TRACE(end_tolerance);
        IFA_i* i = interval({-3e-7, 0, 0}, {0.01 + 3e-7, 0, 0}, nullptr, nullptr, IFA_in_face);
        i->lower->tolerance = i->upper->tolerance = end_tolerance;
        const bool found = IMP__find_coincident_edge(&context, i);
        EXPECT_EQ(found, IFA__is_set(end_tolerance));
        EXPECT_EQ(i->lower->vertex, IFA__is_set(end_tolerance) ? vertex(0) : nullptr);
    }
}

TEST_F(ImpEdges, on_edge_interval_off_the_only_joining_edge_takes_a_clamped_tolerance_and_marks_it)
{
    struct row {
        double offset;
        double tolerance;
    };
    EDGE_s* e = edge_between(0, 1);
    for (const row r : {row{3e-6, 3e-6}, row{2e-7, 1e-6}, row{4e-5, 1e-5}}) {
        SCOPED_TRACE(r.offset);
        IFA_unmark_edge_for_tol(e);
        // A line parallel to the edge, offset in y; its ends at the edge's
        // vertices.
        IFA_i* i = interval({0, r.offset, 0}, {0.01, r.offset, 0}, vertex(0), vertex(1), IFA_on_edge);
        char sense = '?';
        HALFEDGE_s* h = IMP__edge_of_intl(&sense, &context, i);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->edge, e);
        EXPECT_NEAR(i->curve_tolerance, r.tolerance, r.tolerance * 1e-6);
        EXPECT_TRUE(IFA_edge_marked_for_tol(e));
        EXPECT_EQ(sense, e->halfedge->other->vertex == vertex(0) ? '+' : '-');
    }
}

// A spur inside the bottom face (its own loop), from (5, 5) to (6, 5) mm,
// and an interval from the face's corner vertex to the spur's far end:
// merging the two vertices joins the two loops into one, which leaves no
// loop to send to a new face.
TEST_F(ImpEdges, merging_end_vertices_of_two_loops_joins_them_and_splits_no_face)
{
    LOOP_s* inner = EUL_make_vertex_loop(bottom);
    VERTEX_s* near_end = inner->halfedge->vertex;
    MOD_attach_geometry(N(near_end), N(EUL_create_point({0.005, 0.005, 0}, DS_permanent)), 1);
    VERTEX_s* far_end = EUL_make_edge_vertex(inner->halfedge);
    ASSERT_NE(far_end, nullptr);
    MOD_attach_geometry(N(far_end), N(EUL_create_point({0.006, 0.005, 0}, DS_permanent)), 1);
    EDGE_s* spur = far_end->halfedge->edge;
    ASSERT_NE(spur, nullptr);
    const vector from = spur->halfedge->other->vertex->point->pvec;
    const vector to = spur->halfedge->vertex->point->pvec;
    MOD_affix_geometry(N(spur), N(GDS_create_line(from, (1.0 / std::sqrt(dot(to - from, to - from))) * (to - from),
                                                  DS_permanent)),
                       1);
    LIS_insert_entries(context.vertices, &near_end, NULL_INT, 1, LIS_insert_mode);
    LIS_insert_entries(context.vertices, &far_end, NULL_INT, 1, LIS_insert_mode);
    VERTEX_s* corner = nullptr;
    for (int v : {0, 1, 2, 3})
        if (vertex(v)->point->pvec.x == 0 && vertex(v)->point->pvec.y == 0) corner = vertex(v);
    ASSERT_NE(corner, nullptr);
    const int faces = count().faces;
    const int loops = count().loops;

    IFA_i* i = interval(corner->point->pvec, far_end->point->pvec, corner, far_end, IFA_in_face);
    ASSERT_TRUE(IMP__coalesce_intl_end_vrs(&context, i));
    EXPECT_EQ(context.ok, 1);
    EXPECT_EQ(i->upper->vertex, corner);
    EXPECT_EQ(count().faces, faces);
    EXPECT_EQ(count().loops, loops - 1) << "the spur's loop joined the boundary";
}

// A bent spur inside the bottom face, (5, 5) to (6, 5) to (6, 6) mm, and an
// interval joining its two free ends: merging them splits the spur's loop
// in two, and the loop that now separates goes to a new face.
TEST_F(ImpEdges, merging_end_vertices_of_one_loop_splits_it_and_sends_a_loop_to_a_new_face)
{
    LOOP_s* inner = EUL_make_vertex_loop(bottom);
    VERTEX_s* first = inner->halfedge->vertex;
    MOD_attach_geometry(N(first), N(EUL_create_point({0.005, 0.005, 0}, DS_permanent)), 1);
    const auto spur_to = [&](HALFEDGE_s* fin, vector p) {
        VERTEX_s* v = EUL_make_edge_vertex(fin);
        MOD_attach_geometry(N(v), N(EUL_create_point(p, DS_permanent)), 1);
        EDGE_s* e = v->halfedge->edge;
        const vector a = e->halfedge->other->vertex->point->pvec, b = e->halfedge->vertex->point->pvec;
        MOD_affix_geometry(N(e), N(GDS_create_line(a, (1.0 / std::sqrt(dot(b - a, b - a))) * (b - a), DS_permanent)), 1);
        return v;
    };
    VERTEX_s* bend = spur_to(inner->halfedge, {0.006, 0.005, 0});
    HALFEDGE_s* into_bend = bend->halfedge->vertex == bend ? bend->halfedge : bend->halfedge->other;
    VERTEX_s* last = spur_to(into_bend, {0.006, 0.006, 0});
    for (VERTEX_s* v : {first, bend, last}) LIS_insert_entries(context.vertices, &v, NULL_INT, 1, LIS_insert_mode);
    const int faces = count().faces;

    IFA_i* i = interval(first->point->pvec, last->point->pvec, first, last, IFA_in_face);
    ASSERT_TRUE(IMP__coalesce_intl_end_vrs(&context, i));
    EXPECT_EQ(context.ok, 1);
    EXPECT_EQ(count().faces, faces + 1);
    EXPECT_EQ(LIS_length(context.faces), 2);
}

}  // namespace
