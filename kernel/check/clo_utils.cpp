// CLO_UTILS: the bounds that prune a closest-point search, and the
// classification of a solution on a solid body (whether the other point
// of its result lies inside the solid).
//
// Invariants: `upper_bound` only falls, never below `lower_bound` nor
// below 0, and never in an all-solutions search; a solution within
// `RES_linear` of the other point is never classified inside; every
// undecided classification answers 3.
#include "kernel/check/clo.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CLO";
constexpr const char* file_label = "CLO_UTILS";

void report(const char* routine, const char* text)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, text);
}

// Lowers the upper bound to `far` unless that is negative or below the
// lower bound (reported, the bound kept).
void lower_upper_bound(CLO_options* options, double far, const char* routine)
{
    if (far < 0.0)
        report(routine, "Supplied with a negative bound!");
    else if (far < options->lower_bound)
        report(routine, "Supplied upper bound less than stored lower bound!");
    else
        options->upper_bound = far;
}

void box_test(CLO_options* options, int* status, double near, double far, const char* routine)
{
    if (near > options->upper_bound + RES_linear())
        *status = CLO_beyond_upper;
    else if (options->lower_bound - RES_linear() > far)
        *status = CLO_nearer_than_lower;
    else if (far < options->upper_bound)
        lower_upper_bound(options, far, routine);
}

// 1 when (S - P).n > 0 (P behind the boundary), else 3.
int side_of(vector s, vector p, vector n)
{
    return dot(CLO__difference(s, p), n) > 0.0 ? CLO_inside : CLO_not_inside;
}

// The pseudo normal of the face's surface at the point, reversed for a
// face of sense '-'.
bool face_pseudo_normal(vector* normal, vector point, FACE_s* face)
{
    *normal = null_vector;
    if (face->surface == nullptr) {
        report("face_pseudo_normal", "Supplied a rubber face");
        return false;
    }
    svec at{};
    QCU_set_svec(&at, face->surface, point, NULL_DOUBLE, NULL_DOUBLE);
    vector n{};
    if (!QSU_pseudo_normal(&n, &at)) return false;
    *normal = face->sense == '-' ? -n : n;
    return true;
}

bool face_normal_or_pseudo(vector* normal, vector point, FACE_s* face)
{
    if (face == nullptr) return false;
    if (QTP_face_normal_at_pvec(normal, point, reinterpret_cast<node*>(face)) == 1) return true;
    return face_pseudo_normal(normal, point, face);
}

FACE_s* face_of_fin(const HALFEDGE_s* fin)
{
    return fin != nullptr && fin->loop != nullptr ? fin->loop->face : nullptr;
}

int classify_dist_at_body_face(CLO_solution* solution, FACE_s* face, vector p)
{
    const vector s = CLO__solution_pvec(solution);
    vector n{};
    if (QTP_face_normal_at_pvec(&n, s, reinterpret_cast<node*>(face)) != 1) return CLO_not_inside;
    return side_of(s, p, n);
}

int classify_dist_at_body_edge(CLO_solution* solution, EDGE_s* edge, vector p)
{
    const vector s = CLO__solution_pvec(solution);
    HALFEDGE_s* first = edge->halfedge;
    HALFEDGE_s* partner = first != nullptr ? first->other : nullptr;
    vector a{}, b{};
    const bool have_a = first != nullptr && face_normal_or_pseudo(&a, s, face_of_fin(first));
    const bool have_b = partner != nullptr && partner != first && face_normal_or_pseudo(&b, s, face_of_fin(partner));
    vector n{};
    if (have_a && have_b)
        n = 0.5 * (a + b);  // not normalised: only its direction is read
    else if (have_a)
        n = a;
    else if (have_b)
        n = b;
    else {
        report("classify_dist_at_body_edge", "No face normals determined. Unable to classify distance");
        return CLO_not_inside;
    }
    return side_of(s, p, n);
}

// The fins of the edge's ring from `fin` with the same sense ('+' or not),
// `fin` first; the ring walk is bounded.
template <class Fn>
void for_ring_fins_of_sense(HALFEDGE_s* fin, Fn&& fn)
{
    const bool plus = fin->sense == '+';
    HALFEDGE_s* h = fin;
    for (int guard = 0; h != nullptr && guard < CLO__ring_limit; ++guard) {
        if ((h->sense == '+') == plus) fn(h);
        h = h->other;
        if (h == fin) break;
    }
}

int classify_dist_at_body_vertex(CLO_solution* solution, VERTEX_s* vertex, vector p)
{
    constexpr const char* routine = "classify_dist_at_body_vertex";
    const vector s = CLO__solution_pvec(solution);
    HALFEDGE_s* head = vertex->halfedge;
    if (head == nullptr) return CLO_not_inside;
    if (head->edge == nullptr) {
        FACE_s* face = face_of_fin(head);
        if (face == nullptr) return CLO_not_inside;
        vector n{};
        if (face_normal_or_pseudo(&n, s, face)) return side_of(s, p, n);
        report(routine, "No face normal determined. Unable to classify distance");
        return CLO_not_inside;
    }

    vector sum{0, 0, 0}, last{};
    int n_normals = 0;
    auto add_face = [&](FACE_s* face) {
        vector n{};
        if (!face_normal_or_pseudo(&n, s, face)) {
            report(routine, "Failed to compute face normal");
            return;
        }
        sum = sum + n;
        last = n;
        ++n_normals;
    };
    int guard = 0;
    for (HALFEDGE_s* fin = head; fin != nullptr && guard < CLO__ring_limit; fin = fin->next_at_vx, ++guard) {
        if (fin->edge == nullptr)
            add_face(face_of_fin(fin));
        else
            for_ring_fins_of_sense(fin, [&](HALFEDGE_s* h) { add_face(face_of_fin(h)); });
    }
    if (n_normals == 0) {
        report(routine, "Failed to determine an avergae face normal");
        return CLO_not_inside;
    }
    const vector mean = CLO__zero_tiny(MAT_normalise(sum));
    last = CLO__zero_tiny(last);
    if (CLO__parallel(mean, last)) return side_of(s, p, last);

    // Not coplanar: the mean direction of the edges leaving the vertex tells
    // a spike's apex from an ordinary corner.
    vector tangents{0, 0, 0};
    int n_tangents = 0;
    auto add_tangent = [&](HALFEDGE_s* h) {
        // The edge's outward direction points past the vertex; the edge
        // itself leaves the vertex the other way.
        const vector t = CLO_edge_outward_at_vertex(h->edge, vertex);
        if (vector_is_null(t)) {
            report(routine, "Failed to determine a tangent");
            return;
        }
        tangents = tangents - t;
        ++n_tangents;
    };
    guard = 0;
    for (HALFEDGE_s* fin = head; fin != nullptr && guard < CLO__ring_limit; fin = fin->next_at_vx, ++guard) {
        if (fin->edge == nullptr) {
            // A fin alone at the vertex has no curve leaving it.
            report(routine, "Failed to determine a tangent");
            continue;
        }
        for_ring_fins_of_sense(fin, [&](HALFEDGE_s* h) {
            if (h->vertex == vertex) add_tangent(h);
        });
    }
    if (n_tangents == 0) {
        report(routine, "Failed to compute an average tangent");
        return CLO_not_inside;
    }
    const vector mean_tangent = CLO__zero_tiny(MAT_normalise(tangents));
    // At the apex of a spike the edges' mean direction is the axis: turned
    // to the side of the mean normal it is the outward direction there.
    // Which side of it the point lies on decides, as elsewhere: the apex's
    // convexity alone does not (a point outside a body that is not convex
    // can lie within its box and nearest to a convex corner).
    if (CLO__parallel(mean, mean_tangent))
        return side_of(s, p, dot(mean, mean_tangent) > 0.0 ? mean_tangent : -mean_tangent);
    return side_of(s, p, mean);
}

}  // namespace

int CLO__consider_dist_bounds(CLO_options* options, double distance)
{
    if (options->all_solutions) return CLO_measured;
    if (options->lower_bound > distance) return CLO_nearer_than_lower;
    if (distance > options->upper_bound) return CLO_beyond_upper;
    lower_upper_bound(options, distance, "CLO__consider_dist_bounds");
    return CLO_measured;
}

void CLO__consider_dist_to_box(CLO_options* options, int* status, vector point, const box& b)
{
    if (options->all_solutions || b.x.low == NULL_DOUBLE) return;
    const double near = MAT_point_box_distance(point, b);
    const box shifted{{b.x.low - point.x, b.x.high - point.x},
                      {b.y.low - point.y, b.y.high - point.y},
                      {b.z.low - point.z, b.z.high - point.z}};
    const double far = AGA_box_length(shifted).high;
    box_test(options, status, near, far, "CLO__consider_dist_to_box");
}

void CLO__consider_boxes(CLO_options* options, int* status, const box& a, const box& b)
{
    if (options->all_solutions || a.x.low == NULL_DOUBLE || b.x.low == NULL_DOUBLE) return;
    box_test(options, status, CLO_box_box_min_distance(a, b), CLO_box_box_max_distance(a, b), "CLO__consider_boxes");
}

vector CLO__solution_pvec(const CLO_solution* solution)
{
    switch (solution->kind) {
        case CLO_curve_kind: return solution->curve_point != nullptr ? solution->curve_point->pvec : null_vector;
        case CLO_surface_kind: return solution->surface_point != nullptr ? solution->surface_point->pvec : null_vector;
        default: return solution->point;
    }
}

void CLO_classify_solution(CLO_solution* solution, vector p)
{
    const vector s = CLO__solution_pvec(solution);
    if (CLO__points_coincide(s, p, RES_linear())) {
        solution->inside = CLO_not_inside;
        return;
    }
    node* owner = solution->owner;
    if (owner != nullptr && DS_node_type(owner) == BODY_nt) {
        const auto* body = reinterpret_cast<const BODY_s*>(owner);
        box body_box = null_box;
        if (BOX_topol_item(&body_box, owner, 0) > 2) body_box = null_box;
        if (body->body_type == 1 && (body_box.x.low == NULL_DOUBLE || COI_pvec_in_box(p, body_box, NULL_DOUBLE))) {
            node* sub = solution->sub_topology;
            if (sub == nullptr) return;
            switch (DS_node_type(sub)) {
                case FACE_nt:
                    solution->inside = classify_dist_at_body_face(solution, reinterpret_cast<FACE_s*>(sub), p);
                    return;
                case EDGE_nt:
                    solution->inside = classify_dist_at_body_edge(solution, reinterpret_cast<EDGE_s*>(sub), p);
                    return;
                case VERTEX_nt:
                    solution->inside = classify_dist_at_body_vertex(solution, reinterpret_cast<VERTEX_s*>(sub), p);
                    return;
                default: return;
            }
        }
    }
    solution->inside = CLO_not_inside;
}

vector CLO__zero_tiny(vector v)
{
    auto z = [](double c) { return std::fabs(c) < 1e-18 ? 0.0 : c; };
    return {z(v.x), z(v.y), z(v.z)};
}

vector CLO__difference(vector a, vector b)
{
    return CLO__zero_tiny(a - b);
}

bool CLO__points_coincide(vector a, vector b, double tolerance)
{
    const vector d = CLO__difference(a, b);
    return dot(d, d) <= tolerance * tolerance;
}

bool CLO__parallel(vector a, vector b)
{
    const vector c = cross(a, b);
    return dot(c, c) <= RES_angular_squared() * dot(a, a) * dot(b, b);
}
