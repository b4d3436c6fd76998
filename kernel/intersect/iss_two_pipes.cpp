// The two-pipes road of region requests: two pipe-like surfaces (one a
// blended edge) are intersected first through the polylines of their
// spines, widened by the tube radii; each place where those come together
// is solved exactly as a small sub-problem of the plain road, over the
// spine pieces near it and the box around it.
//
// Invariants: the crossing list and both approximations are freed on
// every way out, an unwinding failure included; the request's results and
// out-lists are either the merge of every sub-problem or, when the road
// gives up (6), empty. Until a sub-problem finds something (code still 5)
// sub-problems write straight into the request; later ones write into
// local lists merged with the duplicate check below.
//
// Crossing callbacks answer as the polyline intersection expects: 0 to go
// on, 1 to stop (the intersection then answers 7). Crossings carry no
// "already covered" byte here: the polyline intersection hands over each
// region once. A crossing's pieces count as chords (kind 4) when the
// region is a stretch rather than a crossing point.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/facet/pwl.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_TWO_PIPES";

constexpr cvec null_cvec{nullptr, null_vector, NULL_DOUBLE};

// Cosine above which a spine tangent runs with the other spine's chords.
constexpr double parallel_cosine = 0.9;

void clear_request(ISS_segment* results, ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points)
{
    results->start = nullptr;
    results->end = nullptr;
    results->next = nullptr;
    *isolated_points = nullptr;
    *terminator_points = nullptr;
}

bool piece_empty(const ISS_segment* p) { return p == nullptr || p->start == nullptr; }

// The region's ends on approximation 2 in its own chord order.
void second_ends(double* first, double* last, const pwl_ipp_result* hit)
{
    *first = hit->reversed ? hit->t2_end : hit->t2_start;
    *last = hit->reversed ? hit->t2_start : hit->t2_end;
}

// The spine pieces about one step beyond the region on each approximation.
bool step_both(ISS_spine_piece* piece_1, ISS_spine_piece* piece_2, const pwl_approximation* approximation_1,
               const pwl_approximation* approximation_2, const pwl_ipp_result* hit)
{
    if (!PWL_step_along_polyline(&piece_1->start, &piece_1->end, approximation_1, hit->t1_start, hit->t1_end,
                                 NULL_DOUBLE))
        return false;
    double first = 0, last = 0;
    second_ends(&first, &last, hit);
    return PWL_step_along_polyline(&piece_2->start, &piece_2->end, approximation_2, first, last, NULL_DOUBLE) != 0;
}

interval parameters_of(const ISS_spine_piece& piece)
{
    return {std::min(piece.start.t, piece.end.t), std::max(piece.start.t, piece.end.t)};
}

bool unit_tangent(vector* out, cvec* c)
{
    vector t{};
    if (QCU_tangent(&t, c) != 0 || vector_is_null(t)) return false;
    const double length = std::sqrt(dot(t, t));
    if (length <= 0) return false;
    *out = t * (1 / length);
    return true;
}

// A listed piece that the new one repeats: same curve type, ends within
// `RES_linear`, start tangents parallel within the angular precision.
bool repeats_listed_piece(const ISS_segment* listed, const ISS_segment* added)
{
    if (DS_node_type(listed->start->curve) != DS_node_type(added->start->curve)) return false;
    const double linear_squared = RES_linear_squared();
    const vector ds = listed->start->pvec - added->start->pvec;
    const vector de = listed->end->pvec - added->end->pvec;
    if (dot(ds, ds) > linear_squared || dot(de, de) > linear_squared) return false;
    vector t_listed{}, t_added{};
    if (!unit_tangent(&t_listed, listed->start) || !unit_tangent(&t_added, added->start)) return false;
    const vector c = cross(t_listed, t_added);
    return dot(c, c) <= RES_angular_squared();
}

// Moves a sub-problem's points into the request's list (duplicates of
// listed points are dropped).
void merge_points(ISS_svec_pair** head, ISS_svec_pair* found)
{
    while (found != nullptr) {
        ISS_svec_pair* const next = found->next;
        found->next = nullptr;
        ISS_add_pvec_to_list(head, found);
        found = next;
    }
}

void merge_pieces(ISS_segment* results, const ISS_segment* found)
{
    for (const ISS_segment* p = found; !piece_empty(p); p = p->next) {
        bool repeated = false;
        for (const ISS_segment* q = results; !piece_empty(q) && !repeated; q = q->next)
            repeated = repeats_listed_piece(q, p);
        if (repeated) {
            const bounded_curve piece{p->start, p->end};
            ERR_report(module_name, file_label, "two_pipes_writer", ERR_mild_internal, 0,
                       "PWL ISS split resulted in duplicated effort:\nFound $bounded_curve\nmore than once",
                       static_cast<const void*>(&piece));
            continue;
        }
        ISS_add_curve_segment(results, p->start, p->end, p->check_duplicates, p->start_at_terminator,
                              p->end_at_terminator, nullptr);
    }
}

int combined_code(int code, int sub_code)
{
    switch (sub_code) {
    case ISS_code_curves:
        return code == ISS_code_none || code == ISS_code_curves ? ISS_code_curves : ISS_code_curves_points;
    case ISS_code_points:
        return code == ISS_code_none || code == ISS_code_points ? ISS_code_points : ISS_code_curves_points;
    case ISS_code_curves_points: return ISS_code_curves_points;
    default: return code;
    }
}

bool settled(int sub_code)
{
    return sub_code == ISS_code_curves || sub_code == ISS_code_points || sub_code == ISS_code_curves_points ||
           sub_code == ISS_code_none;
}

bool torus_inside_out(node* s)
{
    if (DS_node_type(s) != TORUS_nt) return false;
    const auto* t = reinterpret_cast<const TORUS_s*>(s);
    return t->major_radius < t->minor_radius;
}
}  // namespace

int ISS__intersect_two_pipes(ISS_segment* results, ISS_svec_pair** isolated_points,
                             ISS_svec_pair** terminator_points, ISS_stack* stack, node* surface_1, node* surface_2,
                             uvbox ranges_1, uvbox ranges_2, box b, int storage)
{
    clear_request(results, isolated_points, terminator_points);
    PWL_ipp_scope scope;
    if (!PWL_approximate_pipe(&scope.approximation[0], surface_1, &ranges_1) ||
        !PWL_approximate_pipe(&scope.approximation[1], surface_2, &ranges_2))
        return ISS_code_failure;
    ISS_two_pipes_context context{ISS_code_none, results,   isolated_points, terminator_points,
                                  stack,         surface_1, surface_2,       ranges_1,
                                  ranges_2,      b,         storage,         &scope.approximation[0],
                                  &scope.approximation[1]};
    pwl_ipp_control control{};
    control.mode = PWL_ipp_plain;
    const int answer = PWL_ipp_intersect(&context, two_pipes_writer, scope.crossings(), &scope.approximation[0],
                                         &scope.approximation[1], &control, NULL_DOUBLE, NULL_DOUBLE, nullptr);
    switch (answer) {
    case PWL_ipp_none: return ISS_code_none;
    case PWL_ipp_points:
    case PWL_ipp_stretches:
    case PWL_ipp_points_and_stretches: return context.code;
    default: clear_request(results, isolated_points, terminator_points); return ISS_code_failure;
    }
}

int two_pipes_writer(void* data, pwl_ipp_result* hit)
{
    auto* c = static_cast<ISS_two_pipes_context*>(data);
    box sub_box = null_box;
    if (!MAT_box_intersect(sub_box, hit->box, c->b)) return 0;
    ISS_spine_piece piece_1{}, piece_2{};
    if (!step_both(&piece_1, &piece_2, c->pipe_1, c->pipe_2, hit)) return 1;
    if (!hit->is_point && ISS_pipes_parallel(&piece_1, &piece_2, c->surface_1, c->surface_2)) return 0;

    uvbox ranges_1 = c->ranges_1, ranges_2 = c->ranges_2;
    if (DS_node_type(c->surface_1) == BLENDED_EDGE_nt) ranges_1.u = parameters_of(piece_1);
    if (DS_node_type(c->surface_2) == BLENDED_EDGE_nt) ranges_2.u = parameters_of(piece_2);

    int sub_code = ISS_code_failure;
    if (c->code == ISS_code_none) {
        sub_code = ISS__intersect_plain(c->results, c->isolated_points, c->terminator_points, c->stack, c->surface_1,
                                        c->surface_2, ranges_1, ranges_2, sub_box, c->storage, nullptr, nullptr, 0);
    } else {
        ISS_segment found{};
        ISS_svec_pair* isolated = nullptr;
        ISS_svec_pair* terminators = nullptr;
        sub_code = ISS__intersect_plain(&found, &isolated, &terminators, c->stack, c->surface_1, c->surface_2,
                                        ranges_1, ranges_2, sub_box, c->storage, nullptr, nullptr, 0);
        if (sub_code == ISS_code_points || sub_code == ISS_code_curves_points) {
            merge_points(c->isolated_points, isolated);
            merge_points(c->terminator_points, terminators);
        }
        if (sub_code == ISS_code_curves || sub_code == ISS_code_curves_points) merge_pieces(c->results, &found);
    }
    if (!settled(sub_code)) return 1;
    c->code = combined_code(c->code, sub_code);
    return 0;
}

bool ISS_pipes_parallel(const ISS_spine_piece* piece_1, const ISS_spine_piece* piece_2, node* surface_1,
                        node* surface_2)
{
    if (torus_inside_out(surface_1) || torus_inside_out(surface_2)) return false;
    const double r1 = CNS_pipe_radius(surface_1), r2 = CNS_pipe_radius(surface_2);
    if (r1 == NULL_DOUBLE || r2 == NULL_DOUBLE) return false;
    const double d = std::fabs(r1 - r2);
    if (d <= 5 * RES_linear()) return false;
    PWL_ipp_scope scope;
    if (PWL_approximate_curve(&scope.approximation[0], nullptr, nullptr, &piece_1->start, &piece_1->end, -d / 3,
                              NULL_DOUBLE, NULL_DOUBLE, 0) != PWL_curve_made ||
        PWL_approximate_curve(&scope.approximation[1], nullptr, nullptr, &piece_2->start, &piece_2->end, -d / 3,
                              NULL_DOUBLE, NULL_DOUBLE, 0) != PWL_curve_made)
        return false;
    pwl_ipp_control control{};
    control.mode = PWL_ipp_plain;
    control.want_cones = 1;
    const int answer = PWL_ipp_intersect(scope.approximation, ISS_parallel_chords, scope.crossings(),
                                         &scope.approximation[0], &scope.approximation[1], &control, NULL_DOUBLE,
                                         NULL_DOUBLE, nullptr);
    return answer == PWL_ipp_points || answer == PWL_ipp_stretches || answer == PWL_ipp_points_and_stretches;
}

int ISS_parallel_chords(void* data, pwl_ipp_result* hit)
{
    const auto* approximations = static_cast<const pwl_approximation*>(data);
    if (hit->is_point) return 1;
    ISS_spine_piece piece_1{}, piece_2{};
    if (!step_both(&piece_1, &piece_2, &approximations[0], &approximations[1], hit)) return 1;
    // The spines' tangents at the middle of the stretch.
    double first = 0, last = 0;
    second_ends(&first, &last, hit);
    cvec at_1 = null_cvec, at_2 = null_cvec;
    if (!PWL_cvec_at_poly_parm(&at_1, &approximations[0], (hit->t1_start + hit->t1_end) / 2, nullptr) ||
        !PWL_cvec_at_poly_parm(&at_2, &approximations[1], (first + last) / 2, nullptr))
        return 1;
    vector tangent_1{}, tangent_2{};
    if (!unit_tangent(&tangent_1, &at_1) || !unit_tangent(&tangent_2, &at_2)) return 1;
    // Each spine against the other's chords: the cone axis, or the stepped
    // piece's chord when the crossing carries no cone.
    const auto chord_direction = [](vector cone_axis, const ISS_spine_piece& piece) {
        return vector_is_null(cone_axis) ? MAT_normalise(piece.end.pvec - piece.start.pvec)
                                         : MAT_normalise(cone_axis);
    };
    const vector direction_1 = chord_direction(hit->direction1, piece_1);
    const vector direction_2 = chord_direction(hit->direction2, piece_2);
    const bool parallel = std::fabs(dot(tangent_1, direction_2)) > parallel_cosine &&
                          std::fabs(dot(tangent_2, direction_1)) > parallel_cosine;
    return parallel ? 0 : 1;
}
