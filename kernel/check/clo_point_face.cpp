// CLO_POINT_FACE: the closest points of a face entry of a closest-point
// search: its vertices, the minima of its surface that lie on the face,
// and its edges; a face entry with a start estimate searches its surface
// from the estimate and its edges from the estimate point.
//
// Invariants: a surface minimum outside the face is never recorded; a
// recorded point on the face's boundary names the boundary vertex or edge
// as sub-topology; the bound lowering of the surface search from an
// estimate stays private to that search.
#include "kernel/check/clo.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/dis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CLO";
constexpr const char* file_label = "CLO_POINT_FACE";

constexpr int visit_go_on = 0;

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

// The class of a surface point against the face (1 inside, 2 outside, 3
// on the boundary with the entity in `*boundary`, others failure).
int classify_on_face(node** boundary, const svec* s, FACE_s* face)
{
    svec copy = *s;
    int result = 0;
    *boundary = nullptr;
    QTP_point_in_face(&result, boundary, &copy, 1, face, nullptr);
    return result;
}

// The sub-topology of a surface point on the face: the boundary entity,
// or the face itself when there is none and the owner is not the face.
node* sub_topology_on_face(node* boundary, FACE_s* face, node* owner)
{
    if (boundary != nullptr) return boundary;
    return DS_node_type(owner) != FACE_nt ? as_node(face) : nullptr;
}

struct on_face_search {
    FACE_s* face;
    node* boundary;  // of the record found
};

bool point_on_face_ext_fn(const dis_data* record, void* data)
{
    auto* search = static_cast<on_face_search*>(data);
    const svec* s = DIS_entity_data_side_svec(record, 1);
    if (s == nullptr) return false;
    node* boundary = nullptr;
    switch (classify_on_face(&boundary, s, search->face)) {
        case 1: search->boundary = nullptr; return true;
        case 3: search->boundary = boundary; return true;
        case 2: return false;
        default:
            ERR_report(module_name, file_label, "point_on_face_ext_fn", ERR_mild_internal, 0,
                       "Either face is rubber or QTP has failed");
            return false;
    }
}

// Measures the fin's edge from the face's estimate point: the edges
// nearest the estimate give the solutions.
int process_he_edge_with_est(node* fin_node, void* data)
{
    constexpr const char* routine = "process_he_edge_with_est";
    auto* state = static_cast<CLO_visit_state*>(data);
    auto* fin = reinterpret_cast<HALFEDGE_s*>(fin_node);
    EDGE_s* edge = fin->edge;
    if (edge == nullptr) return visit_go_on;
    const vector from = state->estimate->pvec;
    box edge_box = null_box;
    const bool boxed = BOX_topol_item(&edge_box, as_node(edge), 0) <= 2;
    if (boxed && state->estimate_distance != NULL_DOUBLE &&
        MAT_point_box_distance(from, edge_box) > state->estimate_distance)
        return visit_go_on;
    cvec* start = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    cvec* end = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    bool with_edge = true;
    QTP_bcurve_of_edge(&with_edge, start, end, edge, true);
    if (start->curve == nullptr) return visit_go_on;
    if (!with_edge) CLO__flip_bounded_curve(start, end);
    cvec* estimate = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    REL_cu_est_s record{};
    int code = REL_cu_fail;
    const bool relaxed = REL_est_parm_on_curve(&record, start->curve, from) != nullptr &&
                         REL_to_curve(estimate, &code, REL_orthogonal, &record, 0) && estimate->curve != nullptr;
    CLO_options* options = state->options;
    dis_curve_data piece{};
    DIS_init_curve_data(&piece, start, end, boxed ? &edge_box : nullptr, false,
                        relaxed ? DIS_local_mode : (options->all_solutions ? DIS_all_minima_mode : DIS_nearest_mode),
                        relaxed ? estimate : nullptr);
    dis_request request{};
    DIS_init_best(&request, options->tolerance, NULL_DOUBLE, 1);
    dis_list list{};
    DIS_clear_entity_data_list(&list);
    const int found = DIS_pvec_curve_distance(&list, CLO__solution_pvec(state->query), &piece, &request);
    if (found == DIS_found) {
        for (dis_data* r = DIS_first_entity_data(&list); r != nullptr; r = r->next) {
            const cvec* point = DIS_entity_data_side(r, 1);
            if (point == nullptr) continue;
            const vector diff = CLO__difference(point->pvec, from);
            const double d = std::sqrt(dot(diff, diff));
            if (state->estimate_distance != NULL_DOUBLE && !(d < state->estimate_distance)) continue;
            state->estimate_distance = d;
            if (CLO__record_edge_solution(state, point, edge, r->distance, file_label, routine) == CLO_measured)
                *state->answer = CLO_measured;
        }
    } else if (found != DIS_no_answer) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "DIS failed or no solutions found => CLO__internal_failure");
    }
    DIS_free_entity_data(&list);
    return visit_go_on;
}

}  // namespace

int CLO__point_surface_of_face(CLO_results* results, CLO_solution* query, CLO_face_data* data, CLO_options* options,
                               node* owner, int pass)
{
    constexpr const char* routine = "CLO__point_surface_of_face";
    if (pass != 1 && pass != -1) return CLO_nothing_found;
    FACE_s* face = data->face;
    if (face->surface == nullptr) return CLO_nothing_found;
    dis_surface_data* dis = CLO__face_data_dis_data(data, options);
    dis_request request{};
    DIS_init_best(&request, options->tolerance, options->upper_bound, 1);
    dis_list list{};
    DIS_clear_entity_data_list(&list);
    const int found = DIS_pvec_surface_distance(&list, CLO__solution_pvec(query), dis, &request);
    int answer = CLO_nothing_found;
    if (found != DIS_found) {
        answer = CLO__map_dis_failure(found, file_label, routine);
    } else if (options->all_solutions) {
        for (dis_data* r = DIS_first_entity_data(&list); r != nullptr; r = r->next) {
            const svec* s = DIS_entity_data_side_svec(r, 1);
            if (s == nullptr) continue;
            node* boundary = nullptr;
            const int where = classify_on_face(&boundary, s, face);
            if (where == 2) continue;
            if (where != 1 && where != 3) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "Either face is rubber or QTP has failed");
                answer = CLO_measure_failed;
                break;
            }
            answer = CLO__record_dis_solution(results, query, r, owner, sub_topology_on_face(boundary, face, owner),
                                              options);
        }
    } else {
        on_face_search search{face, nullptr};
        dis_data* first = DIS_find_entity_data(&list, point_on_face_ext_fn, &search);
        if (first != nullptr) {
            answer = CLO__record_dis_solution(results, query, first, owner,
                                              sub_topology_on_face(search.boundary, face, owner), options);
            if (answer == CLO_beyond_upper) answer = CLO_nothing_found;
        }
    }
    DIS_free_entity_data(&list);
    return answer;
}

int CLO__point_face_no_estimate(CLO_results* results, CLO_solution* query, CLO_face_data* data, CLO_options* options,
                                int pass)
{
    FACE_s* face = data->face;
    int answer = CLO_nothing_found;
    CLO_visit_state state{&answer, results, as_node(face), query, options, pass, nullptr, NULL_DOUBLE};
    if (pass == 0 || pass == -1) QTP_visit_face_halfedges(face, CLO__process_fin_vertex_ext, &state);
    if (CLO__answer_stops(answer, options, results) || pass >= 2) return answer;
    const int surface_answer = CLO__point_surface_of_face(results, query, data, options, as_node(face), pass);
    if (surface_answer != CLO_nothing_found) answer = surface_answer;
    if (!CLO__answer_stops(answer, options, results)) QTP_visit_face_halfedges(face, CLO__process_fin_edge_ext, &state);
    return answer;
}

int CLO__point_face_with_estimate(CLO_results* results, CLO_solution* query, CLO_face_data* data,
                                  CLO_options* options, int pass)
{
    CLO_options private_options = *options;
    const int surface_answer =
        CLO__point_surface_of_face(results, query, data, &private_options, as_node(data->face), pass);
    if (surface_answer != CLO_nothing_found) return surface_answer;
    svec* estimate = DIS_surface_data_estimate(CLO__face_data_dis_data(data, options));
    // Without an estimate svec (the grid found no point) there is nothing
    // to measure the edges from: search the face as one without estimate.
    if (estimate == nullptr) return CLO__point_face_no_estimate(results, query, data, options, pass);
    int answer = CLO_nothing_found;
    CLO_visit_state state{&answer, results, as_node(data->face), query, options, pass, estimate, NULL_DOUBLE};
    QTP_visit_face_halfedges(data->face, process_he_edge_with_est, &state);
    // Nothing recorded is no measurement, whatever the bounds would say.
    if (answer == CLO_nothing_found) return answer;
    return CLO__consider_dist_bounds(options, results->best);
}

int CLO__point_face(CLO_results* results, CLO_solution* query, CLO_face_data* data, CLO_options* options, int pass)
{
    int answer = CLO_nothing_found;
    box b = null_box;
    if (BOX_topol_item(&b, as_node(data->face), 0) <= 2)
        CLO__consider_dist_to_box(options, &answer, CLO__solution_pvec(query), b);
    if (CLO__answer_stops(answer, options, results)) return answer;
    if (vector_is_null(data->estimate_point) && data->estimate_u == NULL_DOUBLE)
        return CLO__point_face_no_estimate(results, query, data, options, pass);
    return CLO__point_face_with_estimate(results, query, data, options, pass);
}
