// CLO_PT_ENTITY_ALL_EXTS: the steps shared by the measuring routines of
// the closest-point search: the stop test, the recording of the distance
// module's solutions through the bounds, and the visitors of vertices and
// edges that a body or a face runs over its topology.
//
// Invariants: a solution is added only when its distance passed the
// bounds (answer 0), so that a nearest-only list never loses a nearer
// record to a farther one; a visitor stops its walk (2) only when
// something lies nearer than `lower_bound`; every distance list made here
// is freed before the visitor returns.
#include "kernel/check/clo.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/dis.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CLO";
constexpr const char* file_label = "CLO_PT_ENTITY_ALL_EXTS";

// The cast checks nothing and compiles for any pointer type, so a wrong argument shows up only
// when DS_node_type or a visitor reads the node.
template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

// Entities that are skipped return this as well, so the walk cannot tell a skip from a
// measurement; outcomes travel through `*state->answer`.
constexpr int visit_go_on = 0;
constexpr int visit_stop = 2;

// NULL_DOUBLE marks an entity without a tolerance of its own. Two such entities added together
// give 0.5 + 0.5, one full session linear resolution.
double or_half_session(double tolerance)
{
    return tolerance != NULL_DOUBLE ? tolerance : 0.5 * RES_session_linear();
}

void unexpected_owner(const char* routine)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
               "Unexpected node type supplied as owning topology");
}

// The vertex's solution for the owner in `*out` (kind in `*kind`); false
// for an owner of another type.
bool vertex_solution_for_owner(int* kind, cvec* c, svec* s, vector* p, VERTEX_s* vertex, node* owner)
{
    const vector at = vertex->point->pvec;
    // The owner's type picks the form of the solution, and only the output matching `*kind` is
    // filled: `p` for a body, `s` for a face, `c` for an edge.
    switch (DS_node_type(owner)) {
        case BODY_nt:
            *kind = CLO_point_kind;
            *p = at;
            return true;
        case FACE_nt: {
            node* surface = reinterpret_cast<FACE_s*>(owner)->surface;
            *kind = CLO_surface_kind;
            *s = {surface, at, NULL_DOUBLE, NULL_DOUBLE};
            // A vertex with a tolerance may lie off the surface, so its point is moved onto it,
            // within that tolerance plus half the linear resolution. If this fails the raw vertex
            // position stays in `*s` with null parameters, and the function still succeeds with a
            // warning.
            if (vertex->tolerance != NULL_DOUBLE && surface != nullptr) {
                svec relaxed{};
                if (COI_pvec_surface_apprx(&relaxed, at, surface, vertex->tolerance + 0.5 * RES_linear(), true))
                    *s = relaxed;
                else
                    ERR_report(module_name, file_label, "CLO__process_vertex_ext", ERR_warning, 0,
                               "Failed to relax $v to $=node", at, surface);
            }
            return true;
        }
        case EDGE_nt: {
            auto* edge = reinterpret_cast<EDGE_s*>(owner);
            bool sense = true;
            *kind = CLO_curve_kind;
            *c = {QTP_unbounded_curve_of_edge(&sense, edge), at, NULL_DOUBLE};
            // The edge's tolerance alone decides whether to relax; the vertex's tolerance only
            // widens the reach. With 0.01 on the edge and none on the vertex, `tol` is 0.01 plus
            // half the session resolution.
            if (edge->tolerance != NULL_DOUBLE) {
                cvec start{}, end{};
                const bounded_curve piece = QTP_bcurve_of_edge(&sense, &start, &end, edge, true);
                cvec relaxed{};
                const double tol = or_half_session(edge->tolerance) + or_half_session(vertex->tolerance);
                // The curve test must come first, since an edge may yield no curve and the ends
                // would then be unusable. On failure `*c` keeps the unbounded curve with the raw
                // vertex position.
                if (start.curve != nullptr && COI_pvec_cvecs_apprx(&relaxed, at, &start, &end, tol))
                    *c = relaxed;
                else
                    ERR_report(module_name, file_label, "CLO__process_vertex_ext", ERR_warning, 0,
                               "Failed to relax $=node to end of $bounded_curve", as_node(vertex), &piece);
            }
            return true;
        }
        // False tells the caller that no output was filled, so it must not write a solution.
        default: unexpected_owner("CLO__process_vertex_ext"); return false;
    }
}

// The box test of a topological entity; 1 when nothing is decisive.
int topol_box_test(CLO_options* options, node* entity, vector point)
{
    int status = CLO_nothing_found;
    box b = null_box;
    // A box result above 2 counts as having no box: the status stays CLO_nothing_found and the
    // caller goes on to the full measurement.
    if (BOX_topol_item(&b, entity, 0) <= 2) CLO__consider_dist_to_box(options, &status, point, b);
    return status;
}

// Measures an edge (along its fin when one is given) for a body or face.
int process_edge_halfedge(EDGE_s* edge, HALFEDGE_s* fin, CLO_visit_state* state)
{
    constexpr const char* routine = "process_edge_halfedge";
    CLO_options* options = state->options;
    const vector P = CLO__solution_pvec(state->query);
    // The box is tested before any curve is built. An edge wholly beyond the upper bound is
    // skipped while the walk goes on; one nearer than the lower bound settles the search and ends
    // it.
    switch (topol_box_test(options, as_node(edge), P)) {
        case CLO_beyond_upper: return visit_go_on;
        case CLO_nearer_than_lower: *state->answer = CLO_nearer_than_lower; return visit_stop;
        default: break;
    }
    cvec* start = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    cvec* end = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    bool sense = true;
    bool with_edge = true;
    if (fin != nullptr) {
        QTP_bcurve_of_halfedge(&sense, start, end, fin, true);
        // The piece has to run with the edge, but here its sense is relative to the fin, so the
        // two flags are combined. For a '-' fin, `sense` true gives `with_edge` false and the
        // piece is flipped; `sense` false gives true and it is kept.
        with_edge = sense == (fin->sense != '-');
    } else {
        QTP_bcurve_of_edge(&sense, start, end, edge, true);
        with_edge = sense;
    }
    // An edge without a curve is not an error; it is passed over and the answer stays as it was.
    if (start->curve == nullptr) return visit_go_on;
    if (!with_edge) CLO__flip_bounded_curve(start, end);
    box edge_box = null_box;
    BOX_topol_item(&edge_box, as_node(edge), 0);
    dis_curve_data data{};
    // A null low x means no box was obtained, and a null pointer is then passed in place of an
    // unset box.
    DIS_init_curve_data(&data, start, end, edge_box.x.low != NULL_DOUBLE ? &edge_box : nullptr, false,
                        options->all_solutions ? DIS_all_minima_mode : DIS_nearest_mode, nullptr);
    dis_request request{};
    // The upper bound is read from the options for each edge, so a change made to it while earlier
    // entities were handled takes effect here.
    DIS_init_best(&request, options->tolerance, options->upper_bound, 1);
    dis_list list{};
    DIS_clear_entity_data_list(&list);
    const int found = DIS_pvec_curve_distance(&list, P, &data, &request);
    int result = visit_go_on;
    if (found == DIS_found) {
        int bound = CLO_nothing_found;
        for (dis_data* r = DIS_first_entity_data(&list); r != nullptr; r = r->next) {
            const int b = CLO__record_edge_solution(state, DIS_entity_data_side(r, 1), edge, r->distance,
                                                    file_label, routine);
            // A negative code means the record gave no solution, so the outcome of the earlier
            // records is kept.
            if (b >= 0) bound = b;
        }
        if (bound == CLO_nearer_than_lower) {
            *state->answer = CLO_nearer_than_lower;
            result = visit_stop;
        } else if (bound == CLO_measured) {
            *state->answer = CLO_measured;
        }
    } else if (found != DIS_none_within_bound && found != DIS_no_answer) {
        // DIS_none_within_bound and DIS_no_answer are ordinary outcomes for an edge that is too
        // far away or has no minimum, so only other codes are reported.
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "DIS failed => CLO__internal_failure");
    }
    DIS_free_entity_data(&list);
    return result;
}

}  // namespace

// A failure stops the search in both modes. The other answers stop only a nearest-only search,
// because a search for all solutions must still visit the remaining entities.
bool CLO__answer_stops(int answer, const CLO_options* options, const CLO_results* results)
{
    switch (answer) {
        case CLO_measure_failed: return true;
        case CLO_nearer_than_lower:
        case CLO_beyond_upper: return !options->all_solutions;
        // A best distance within linear resolution cannot be meaningfully improved: a best of 0
        // ends a nearest-only search at once, while a larger one lets it continue.
        case CLO_measured: return !options->all_solutions && results->best <= RES_linear();
        default: return false;
    }
}

// The two mapped answers act differently in CLO__answer_stops: CLO_beyond_upper ends a
// nearest-only search, CLO_nothing_found never does. The caller passes its own file and routine so
// that the report names the place of the failure.
int CLO__map_dis_failure(int dis_answer, const char* file, const char* routine)
{
    switch (dis_answer) {
        case DIS_none_within_bound: return CLO_beyond_upper;
        case DIS_no_answer: return CLO_nothing_found;
        default:
            ERR_report(module_name, file, routine, ERR_mild_internal, 0, "DIS failed => CLO__internal_failure");
            return CLO_measure_failed;
    }
}

int CLO__record_dis_solution(CLO_results* results, CLO_solution* query, const dis_data* record, node* owner,
                             node* sub_topology, CLO_options* options)
{
    // The bounds are asked before anything is built; any answer but CLO_measured goes back
    // unchanged and nothing is added to the results.
    const int bound = CLO__consider_dist_bounds(options, record->distance);
    if (bound != CLO_measured) return bound;
    CLO_solution found{};
    CLO_solution_from_dis_data(&found, record, 1, CLO__solution_pvec(query), owner, sub_topology);
    CLO_result result{};
    CLO_make_result(&result, record->distance, query, &found, options);
    CLO_add_result(results, &result, options);
    return CLO_measured;
}

int CLO__record_edge_solution(CLO_visit_state* state, const cvec* point, EDGE_s* edge, double distance,
                              const char* file, const char* routine)
{
    // The value -1 lies outside the bound answers, so callers can tell "not recorded" from a
    // distance that was judged against the bounds.
    if (point == nullptr) return -1;
    node* owner = state->owner;
    // The type is read only from a non-null owner; a null owner gets -1 and is refused like an
    // owner of the wrong type.
    const int owner_type = owner != nullptr ? DS_node_type(owner) : -1;
    if (owner_type != BODY_nt && owner_type != FACE_nt) {
        ERR_report(module_name, file, routine, ERR_mild_internal, 0, "Unexpected node type supplied as owning topology");
        return -1;
    }
    const int bound = CLO__consider_dist_bounds(state->options, distance);
    if (bound != CLO_measured) return bound;
    VERTEX_s* vertex = nullptr;
    // A result of 3 means the point falls at one of the edge's vertices, which then becomes the
    // sub-topology; otherwise it is the edge itself.
    node* sub = QTP_cvec_vertex_of_edge(&vertex, point, edge) == 3 ? as_node(vertex) : as_node(edge);
    // On a body the point at a vertex is the vertex's point; on a face the
    // cvec becomes an svec of its surface (both done by the writer).
    CLO_solution found{};
    CLO_write_solution(&found, CLO_curve_kind, point, true, CLO_not_inside, owner, sub);
    CLO_result result{};
    CLO_make_result(&result, distance, state->query, &found, state->options);
    CLO_add_result(state->results, &result, state->options);
    return CLO_measured;
}

void CLO__flip_bounded_curve(cvec* start, cvec* end)
{
    // The sense is flipped on a temporary copy, because flipping the curve in place would reverse
    // geometry that the edge still uses.
    node* copy = GDS_plagiarize(start->curve, DS_temporary);
    GDS_flip_sense(copy);
    cvec new_start = *end, new_end = *start;
    new_start.curve = new_end.curve = copy;
    // The old parameters belong to the unflipped curve, so they are cleared and computed again on
    // the copy. A piece from A to B comes out as B to A, both ends sharing the copied curve.
    new_start.t = new_end.t = NULL_DOUBLE;
    QCU_parameterise_cvec(&new_start, 1);
    QCU_parameterise_cvec(&new_end, 1);
    *start = new_start;
    *end = new_end;
}

int CLO__process_vertex_ext(node* entity, void* data)
{
    auto* state = static_cast<CLO_visit_state*>(data);
    auto* vertex = reinterpret_cast<VERTEX_s*>(entity);
    if (vertex == nullptr || vertex->point == nullptr) return visit_go_on;
    CLO_options* options = state->options;
    const vector P = CLO__solution_pvec(state->query);
    const vector at = vertex->point->pvec;
    const vector diff = CLO__difference(at, P);
    const double d = std::sqrt(dot(diff, diff));
    // The strict comparison also drops repeats: a vertex met through two fins at distance 5 fails
    // 5 < 5 the second time, once the best is 5. A search for all solutions skips this test.
    if (!options->all_solutions && !(d < state->results->best)) return visit_go_on;
    switch (CLO__consider_dist_bounds(options, d)) {
        case CLO_beyond_upper: return visit_go_on;
        case CLO_nearer_than_lower: *state->answer = CLO_nearer_than_lower; return visit_stop;
        default: break;
    }
    *state->answer = CLO_measured;
    int kind = CLO_point_kind;
    cvec c{};
    svec s{};
    vector p{};
    if (!vertex_solution_for_owner(&kind, &c, &s, &p, vertex, state->owner)) return visit_go_on;
    // The writer receives an untyped pointer and relies on `kind` to read it, so the two must
    // change together.
    const void* position = kind == CLO_point_kind ? static_cast<const void*>(&p)
                           : kind == CLO_curve_kind ? static_cast<const void*>(&c)
                                                    : static_cast<const void*>(&s);
    CLO_solution found{};
    CLO_write_solution(&found, kind, position, true, CLO_not_inside, state->owner, entity);
    CLO_result result{};
    CLO_make_result(&result, d, state->query, &found, options);
    CLO_add_result(state->results, &result, options);
    return visit_go_on;
}

int CLO__process_fin_vertex_ext(node* fin, void* state)
{
    // A fin may have no vertex; the null is passed on and CLO__process_vertex_ext returns before
    // using it.
    return CLO__process_vertex_ext(as_node(reinterpret_cast<HALFEDGE_s*>(fin)->vertex), state);
}

int CLO__process_fin_edge_ext(node* fin, void* state)
{
    auto* h = reinterpret_cast<HALFEDGE_s*>(fin);
    if (h->edge == nullptr) return visit_go_on;
    // Passing the fin makes the piece come from the fin's own bounded curve, turned to the edge's
    // direction before it is measured.
    return process_edge_halfedge(h->edge, h, static_cast<CLO_visit_state*>(state));
}

int CLO__process_edge_ext(node* edge, void* state)
{
    return process_edge_halfedge(reinterpret_cast<EDGE_s*>(edge), nullptr, static_cast<CLO_visit_state*>(state));
}

namespace {

struct vertex_collector {
    LIST_s* list;
};

int collect_vertex(node* vertex, void* data)
{
    LIS_append_pointer(static_cast<vertex_collector*>(data)->list, vertex);
    return visit_go_on;
}

int collect_fin_vertex(node* fin, void* data)
{
    VERTEX_s* v = reinterpret_cast<HALFEDGE_s*>(fin)->vertex;
    // Null vertices are left out here, so callers can use each entry of a face's or edge's array
    // without a check.
    if (v != nullptr) LIS_append_pointer(static_cast<vertex_collector*>(data)->list, v);
    return visit_go_on;
}

}  // namespace

// Returns the count and leaves `*out` null when it is zero, which is also the silent result for
// other entity types. Repeats are not removed: a face vertex shared by two fins is listed twice.
int CLO__collect_vertices(VERTEX_s*** out, node* entity)
{
    *out = nullptr;
    vertex_collector collector{LIS_create(4, 2)};
    switch (DS_node_type(entity)) {
        case BODY_nt: QTP_visit_body_vertices(reinterpret_cast<BODY_s*>(entity), collect_vertex, &collector); break;
        case FACE_nt: QTP_visit_face_halfedges(reinterpret_cast<FACE_s*>(entity), collect_fin_vertex, &collector); break;
        case EDGE_nt: {
            HALFEDGE_s* first = reinterpret_cast<EDGE_s*>(entity)->halfedge;
            if (first != nullptr) {
                collect_fin_vertex(as_node(first), &collector);
                // The partner fin supplies the edge's other vertex. When it is absent or is the
                // first fin itself, only one vertex is collected.
                if (first->other != nullptr && first->other != first) collect_fin_vertex(as_node(first->other), &collector);
            }
            break;
        }
        default: break;
    }
    const int n = collector.list->list_length;
    if (n > 0) {
        *out = static_cast<VERTEX_s**>(DS_alloc(static_cast<int>(sizeof(VERTEX_s*)) * n, 2, nullptr));
        // List entries are numbered from 1. The pointers are copied into a separate array, so it
        // outlives the list freed below; it is not freed here.
        LIS_read_entries(*out, collector.list, 1, n);
    }
    LIS_free(collector.list);
    return n;
}
