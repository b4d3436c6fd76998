// Tolerant edges on a geometric cube: the refusals that change nothing,
// an edge made tolerant (trimmed SP fin curves on both faces, vertices at
// least as tolerant), made tolerant again and cleared, what becomes of the
// edge's own curve, a refusal after the tolerance was stored that puts the
// model back, and the matching of the pieces of the two sides.
#include "tests/kernel/model/tolerant_cube_fixture.h"
#include "tests/kernel/model/tolerant_edge_checks.h"
#include "tests/kernel/maths/report_capture.h"

#include <string>

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/coi.h"
#include "kernel/model/mod_tolerant_curves.h"

namespace {

using namespace tolerant_edge_checks;
using EdgeTolerance = TolerantCube;

// "" when fn raised nothing; the routine's name for a not-available
// failure; "failure <code>" for any other kernel failure.
template <class Fn>
std::string raised_by(Fn&& fn)
{
    return ERR_protect(
        [&] {
            fn();
            return std::string();
        },
        [](const ERR_record& r) {
            if (r.code == ERR_code_not_available) return std::string(r.routine);
            return "failure " + std::to_string(r.code);
        });
}

// Runs fn; fails on any kernel failure.
#define RUN_OR_FAIL(fn)                  \
    do {                                 \
        ASSERT_EQ(raised_by(fn), "");    \
    } while (false)

int count_edges(const BODY_s* body)
{
    int n = 0;
    for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) ++n;
    return n;
}

int count_vertices(const BODY_s* body)
{
    int n = 0;
    for (const VERTEX_s* v = body->vertex; v != nullptr; v = v->next) ++n;
    return n;
}

void expect_sound(const BODY_s* body, const std::string& after)
{
    const std::vector<TOP_fault> faults = TOP_check_body(body);
    EXPECT_TRUE(faults.empty()) << "after " << after << ":\n" << TOP_describe(faults);
}

TEST_F(EdgeTolerance, refusals_before_anything_changes_keep_the_model)
{
    EDGE_s* e = edge_between(4, 5);
    FACE_s* top = e->halfedge->loop->face;
    FACE_s* side_face = e->halfedge->other->loop->face;
    struct refusal {
        const char* name;
        void (*set_up)(EDGE_s*, FACE_s*, FACE_s*, node**, node**);
        double tolerance;
        int result;
    };
    const refusal cases[] = {
        {"an edge shorter than twice the tolerance is too short (6)",
         [](EDGE_s*, FACE_s*, FACE_s*, node**, node**) {}, 0.02, 6},
        {"an edge none of whose faces has a surface (0)",
         [](EDGE_s*, FACE_s* a, FACE_s* b, node** sa, node** sb) {
             *sa = a->surface;
             *sb = b->surface;
             a->surface = nullptr;
             b->surface = nullptr;
         },
         1e-5, 0},
        {"an edge without a curve (1)",
         [](EDGE_s* edge, FACE_s*, FACE_s*, node**, node**) {
             MOD_unattach_geometry(reinterpret_cast<node*>(edge), false);
         },
         1e-5, 1},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        node* surface_a = nullptr;
        node* surface_b = nullptr;
        c.set_up(e, top, side_face, &surface_a, &surface_b);
        const snapshot before = snapshot_of(body);
        LIST_s* new_edges = reinterpret_cast<LIST_s*>(1);
        EXPECT_EQ(MOD_set_edge_tol(&new_edges, e, c.tolerance, true, true, true), c.result);
        EXPECT_EQ(new_edges, nullptr) << "no new edges, no list";
        EXPECT_EQ(e->tolerance, NULL_DOUBLE);
        EXPECT_TRUE(snapshot_of(body) == before);
        if (surface_a != nullptr) top->surface = surface_a;
        if (surface_b != nullptr) side_face->surface = surface_b;
    }
}

TEST_F(EdgeTolerance, an_edge_made_tolerant_gets_fin_curves_and_tolerant_vertices)
{
    EDGE_s* e = edge_between(4, 5);
    int result = -1;
    RUN_OR_FAIL([&] { result = MOD_set_edge_tol(nullptr, e, 1e-5, true, true, true); });
    ASSERT_EQ(result, 7);
    EXPECT_EQ(e->tolerance, 1e-5);
    expect_fin_curves(e, 1e-5);
    for (int v : {4, 5}) {
        ASSERT_NE(vertex(v)->tolerance, NULL_DOUBLE);
        EXPECT_GE(vertex(v)->tolerance, 1e-5) << "vertex " << v;
    }
    EXPECT_EQ(count_edges(body), 12) << "one piece per side splits nothing";
    expect_sound(body, "made tolerant at 1e-5");

    // Raised again: the fin curves are kept, the edge stays whole and the
    // vertices follow.
    RUN_OR_FAIL([&] { result = MOD_set_edge_tol(nullptr, e, 2e-5, true, true, true); });
    ASSERT_EQ(result, 7);
    EXPECT_EQ(e->tolerance, 2e-5);
    EXPECT_EQ(count_edges(body), 12);
    for (int v : {4, 5}) EXPECT_GE(vertex(v)->tolerance, 2e-5) << "vertex " << v;
    expect_fin_curves(e, 2e-5);
    expect_sound(body, "made tolerant again at 2e-5");
}

// An edge whose own curve is an SP-curve on one of its faces: that fin's
// curve is a trimmed piece of the same SP-curve, the other fin's is made.
TEST_F(EdgeTolerance, an_edge_curve_lying_in_a_face_gives_that_fin_a_trimmed_piece_of_it)
{
    EDGE_s* e = edge_between(4, 5);
    HALFEDGE_s* on_face = e->halfedge;
    node* surface = on_face->loop->face->surface;
    // The edge's line made an SP-curve of that face's surface.
    cvec a{}, b{};
    ASSERT_TRUE(COI_pvec_curve(&a, vertex(4)->point->pvec, e->curve, NULL_DOUBLE));
    ASSERT_TRUE(COI_pvec_curve(&b, vertex(5)->point->pvec, e->curve, NULL_DOUBLE));
    if (a.t > b.t) std::swap(a, b);
    CNS_sp_surface_info info{};
    CNS_surface_info(&info, surface);
    CNS_sp_curve_data data{};
    CNS_init_sp_curve_data(&data, &a, &b, true, true, false, nullptr, nullptr, 0);
    CNS_sp_options options{};
    CNS_init_sp_options(&options, 1e-7, false, false, false, 1, true, CNS_uv{NULL_DOUBLE, NULL_DOUBLE}, {0, 0}, true,
                        {0, 1});
    CNS_sp_result made{};
    CNS_generate_sp_curve(&made, &data, &info, &options, DS_permanent);
    CNS_free_surface_info(&info);
    ASSERT_EQ(made.status, CNS_sp_made);
    ASSERT_EQ(made.count, 1);
    node* sp = reinterpret_cast<node*>(made.pieces[0]);
    made.count = 0;  // the SP-curve goes to the edge
    CNS_free_sp_result(&made);
    ASSERT_EQ(MOD_release_geometry(reinterpret_cast<node*>(e), false), 1);
    ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(e), sp, 0), 1);

    int result = -1;
    RUN_OR_FAIL([&] { result = MOD_set_edge_tol(nullptr, e, 1e-5, true, true, false); });
    ASSERT_EQ(result, 7);
    expect_fin_curves(e, 1e-5);
    const TRIMMED_CURVE_s* kept = fin_curve(on_face);
    ASSERT_NE(kept, nullptr);
    const auto* basis = reinterpret_cast<const SP_CURVE_s*>(kept->basis_curve);
    EXPECT_EQ(kept->basis_curve, sp) << "a piece of the edge's own SP-curve, no new one (surface " << basis->surface
                                     << ")";
    expect_sound(body, "an edge on an SP-curve made tolerant");
}

TEST_F(EdgeTolerance, the_edge_curve_is_kept_trimmed_or_dropped_and_clearing_keeps_fin_curves)
{
    struct row {
        const char* name;
        bool drop;
        int nom_geom_state;
        int curve_type;  // of the edge's curve afterwards; 0 none
        int clear_result;
    };
    const row rows[] = {
        // The vertices became tolerant, which trims the line at them.
        {"without drop-edge-curve the edge keeps its line", false, 1, TRIMMED_CURVE_nt, 7},
        {"dropped on a body without nominal geometry: no edge curve, clearing refused", true, 1, 0, 1},
        {"dropped on a body keeping nominal geometry: kept, trimmed", true, 2, TRIMMED_CURVE_nt, 7},
    };
    const int edges[][2] = {{4, 5}, {0, 1}, {2, 3}};
    for (int r = 0; r < 3; ++r) {
        const row& c = rows[r];
        SCOPED_TRACE(c.name);
        body->nom_geom_state = c.nom_geom_state;
        EDGE_s* e = edge_between(edges[r][0], edges[r][1]);
        int result = -1;
        RUN_OR_FAIL([&] { result = MOD_set_edge_tol(nullptr, e, 1e-5, true, true, c.drop); });
        ASSERT_EQ(result, 7);
        EXPECT_EQ(curve_type(e), c.curve_type);
        if (c.curve_type == TRIMMED_CURVE_nt) {
            EXPECT_EQ(DS_node_type(reinterpret_cast<TRIMMED_CURVE_s*>(e->curve)->basis_curve), LINE_nt);
        }
        node* entry_curve = e->halfedge->curve;
        node* other_curve = e->halfedge->other->curve;
        ASSERT_NE(entry_curve, nullptr);
        ASSERT_NE(other_curve, nullptr);

        EXPECT_EQ(MOD_set_edge_tol(nullptr, e, NULL_DOUBLE, true, true, c.drop), c.clear_result);
        EXPECT_EQ(e->tolerance, c.clear_result == 7 ? NULL_DOUBLE : 1e-5);
        EXPECT_EQ(e->halfedge->curve, entry_curve) << "the fin curves stay";
        EXPECT_EQ(e->halfedge->other->curve, other_curve);
    }
}

// A tolerance that a vertex refuses after the fin curves were placed: the
// vertex at the edge's start has a more tolerant edge than itself (a model
// out of step), so raising it to the new edge tolerance answers 2.
TEST_F(EdgeTolerance, a_refusal_after_the_tolerance_was_stored_puts_the_model_back)
{
    EDGE_s* e = edge_between(4, 5);
    EDGE_s* neighbour = edge_between(4, 6);
    neighbour->tolerance = 5e-5;
    for (const bool drop : {true, false}) {
        SCOPED_TRACE(drop ? "edge curve dropped" : "edge curve kept");
        const snapshot before = snapshot_of(body);
        LIST_s* new_edges = nullptr;
        int result = -1;
        RUN_OR_FAIL([&] { result = MOD_set_edge_tol(&new_edges, e, 1e-5, true, true, drop); });
        EXPECT_EQ(result, 2);
        EXPECT_EQ(new_edges, nullptr);
        EXPECT_EQ(e->tolerance, NULL_DOUBLE);
        EXPECT_TRUE(snapshot_of(body) == before) << "fin curves, edge curve and tolerances as before";
        EXPECT_EQ(curve_type(e), LINE_nt);
    }
}

// An edge whose line lies in the top face's plane but 1e-3 off the other
// face's: no fin curve fits within 1e-5 there, and the model is left as it
// was. The line is no SP-curve, so the construction is tried three times:
// the first failure allows extension, and each of the two later ones is
// reported (class 2), the last one's report naming the result.
TEST_F(EdgeTolerance, an_edge_off_a_face_by_far_more_than_the_tolerance_is_refused_unchanged)
{
    EDGE_s* e = edge_between(4, 5);
    reinterpret_cast<LINE_s*>(e->curve)->pvec.y += 1e-3;
    const snapshot before = snapshot_of(body);
    int result = -1;
    report_capture edge_tol_off_face_reports;
    RUN_OR_FAIL([&] { result = MOD_set_edge_tol(nullptr, e, 1e-5, true, true, true); });
    EXPECT_TRUE(result == 4 || result == 5) << result;
    EXPECT_EQ(e->tolerance, NULL_DOUBLE);
    EXPECT_TRUE(snapshot_of(body) == before);
    int extension = 0, later = 0;
    std::string last;
    for (const captured_report& r : edge_tol_off_face_reports.all()) {
        if (r.routine != "create_trimmed_curves") continue;
        if (r.format == "Failed to create SP-curve strictly within surface boundary - allow extension") ++extension;
        if (r.format == "CNS failed to create SP-curve from $bounded_curve and $node" ||
            r.format == "Tolerances too tight to create SP-curve from $bounded_curve and $node") {
            EXPECT_EQ(r.error_class, ERR_mild_internal);
            ++later;
            last = r.format;
        }
    }
    EXPECT_EQ(extension, 1);
    EXPECT_EQ(later, 2) << "attempts 1 and 2 both report";
    EXPECT_EQ(last.rfind("CNS failed", 0) == 0 ? 4 : 5, result) << "the last report names the result";
}

// Matching the pieces of the two sides, with pieces made from the fin
// curves of an edge made tolerant and then cut at its middle.
TEST_F(EdgeTolerance, matching_splits_the_edge_where_pieces_meet_and_stops_when_stuck)
{
    using mod_tolerances::match_trimmed_curves;
    using mod_tolerances::split_trimmed_curve;
    constexpr double t = 1e-5;
    struct row {
        const char* name;
        int from, to;
        // Which pieces go in the lists: 'a' and 'b' the entry fin's curve cut
        // at the middle (start half, end half), 'A' the whole; 'c' and 'd'
        // the other fin's curve cut at the middle (its start half, at the
        // edge's end, and its end half), 'C' the whole.
        const char* l1;
        const char* l2;
        bool matched;
        int new_edges;
    };
    const row rows[] = {
        {"two pieces against one split the edge once", 4, 5, "ab", "C", true, 1},
        {"with one list empty the other side's pieces alone split the edge", 4, 6, "ab", "", true, 1},
        {"a last piece facing two more of the other side is stuck, not read past its list", 5, 7, "A", "dc", false, 0},
        {"a pass that would step before the first piece of the other side is stuck", 6, 7, "ab", "d", false, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        EDGE_s* e = edge_between(c.from, c.to);
        int result = -1;
        RUN_OR_FAIL([&] { result = MOD_set_edge_tol(nullptr, e, t, true, true, false); });
        ASSERT_EQ(result, 7);
        HALFEDGE_s* entry = e->halfedge;
        TRIMMED_CURVE_s* first = fin_curve(entry);
        TRIMMED_CURVE_s* second = fin_curve(entry->other);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(MOD_unattach_geometry(reinterpret_cast<node*>(entry), false), 1);
        ASSERT_EQ(MOD_unattach_geometry(reinterpret_cast<node*>(entry->other), false), 1);
        const vector middle = 0.5 * (corner(c.from) + corner(c.to));
        cvec at{};
        ASSERT_TRUE(mod_tolerances::pvec_on_trimmed_curve(&at, middle, first, t));
        // The whole curves are copied first, so that 'A' and 'C' stay whole.
        auto* whole_first = reinterpret_cast<TRIMMED_CURVE_s*>(GDS_plagiarize(reinterpret_cast<node*>(first), 2));
        auto* whole_second = reinterpret_cast<TRIMMED_CURVE_s*>(GDS_plagiarize(reinterpret_cast<node*>(second), 2));
        TRIMMED_CURVE_s* b = split_trimmed_curve(first, at, true);
        ASSERT_TRUE(mod_tolerances::pvec_on_trimmed_curve(&at, middle, second, t));
        TRIMMED_CURVE_s* d = split_trimmed_curve(second, at, true);
        const auto piece = [&](char k) -> TRIMMED_CURVE_s* {
            switch (k) {
            case 'a': return first;
            case 'b': return b;
            case 'A': return whole_first;
            case 'c': return second;
            case 'd': return d;
            default: return whole_second;
            }
        };
        LIST_s* l1 = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* l2 = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* made = LIS_create(LIS_pointer_type, LIS_temporary);
        for (const char* k = c.l1; *k != 0; ++k) LIS_append_pointer(l1, piece(*k));
        for (const char* k = c.l2; *k != 0; ++k) LIS_append_pointer(l2, piece(*k));
        const int edges_before = count_edges(body), vertices_before = count_vertices(body);
        bool matched = !c.matched;
        ASSERT_EQ(raised_by([&] { matched = match_trimmed_curves(made, l1, l2, e, t, nullptr); }), "");
        EXPECT_EQ(matched, c.matched);
        EXPECT_EQ(made->list_length, c.new_edges);
        EXPECT_EQ(count_edges(body), edges_before + c.new_edges);
        EXPECT_EQ(count_vertices(body), vertices_before + c.new_edges);
        if (!c.matched) {
            ERR_record last{};
            ERR_last_error(&last);
            EXPECT_STREQ(last.routine, "match_trimmed_curves") << "\"Jump out to avoid hanging\"";
        } else {
            for (EDGE_s* piece_edge : {e, reinterpret_cast<EDGE_s*>(LIS_pointer_at(made, 1))}) {
                const bool both_sides = *c.l2 != 0;
                EXPECT_NE(piece_edge->halfedge->curve, nullptr);
                EXPECT_EQ(piece_edge->halfedge->other->curve != nullptr, both_sides);
                if (both_sides) expect_fin_curves(piece_edge, 2 * t);
            }
            VERTEX_s* joint = e->halfedge->vertex;
            EXPECT_NE(joint->point, nullptr) << "the vertex of the split grows round its curve ends";
            if (joint->point != nullptr) {
                EXPECT_LE(distance(joint->point->pvec, middle), 2 * t);
            }
        }
        LIS_free(l1);
        LIS_free(l2);
        LIS_free(made);
    }
}

// The SP-curve construction extends a surface to an isoparametric curve's
// parameter box only where the extension reaches spline data: a B-surface,
// a swept or spun surface of a B-curve, or one offset of these; an offset of
// an offset, and analytic surfaces, are not extended.
TEST_F(EdgeTolerance, only_spline_surfaces_and_single_offsets_of_them_are_extended)
{
    DS_temp_scope edge_tol_ext_frame;
    const double polygon[] = {1, 0, 0, 1.5, 0, 0.5, 1.2, 0, 1.2, 2, 0, 2};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    auto* b_curve = reinterpret_cast<node*>(
        GDS_create_b_curve(3, 3, 4, polygon, 2, knots, mults, false, false, false, DS_temporary));
    auto* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    auto* swept = reinterpret_cast<node*>(GDS_create_swept_surf(b_curve, {0, 1, 0}, '+', DS_temporary));
    auto* swept_line = reinterpret_cast<node*>(GDS_create_swept_surf(line, {0, 1, 0}, '+', DS_temporary));
    auto* spun = reinterpret_cast<node*>(
        GDS_create_spun_surf(b_curve, {0, 0, 0}, {0, 0, 1}, NULL_DOUBLE, NULL_DOUBLE, {1, 0, 0}, '+', DS_temporary));
    auto* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    auto offset = [](node* base) {
        return reinterpret_cast<node*>(GDS_create_offset_surf(base, 0.1, '+', DS_temporary));
    };
    const struct {
        const char* what;
        node* surface;
        bool extended;
    } edge_tol_ext_cases[] = {
        {"swept B-curve", swept, true},
        {"spun B-curve", spun, true},
        {"offset of a swept B-curve", offset(swept), true},
        {"offset of an offset of a swept B-curve", offset(offset(swept)), false},
        {"swept line", swept_line, false},
        {"plane", plane, false},
        {"offset of a plane", offset(plane), false},
        {"no surface", nullptr, false},
    };
    for (const auto& c : edge_tol_ext_cases)
        EXPECT_EQ(mod_tolerances::extendable_surface(c.surface), c.extended) << c.what;
}

}  // namespace
