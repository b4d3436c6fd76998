// Geometry of setback vertex blends: the setback distance of each set-back
// edge and the section there with the boundary curves between consecutive
// sections, parameters kept within a bounded piece of a closed curve, the
// section boundary polygons with their matching at the middle, and the
// curvature of the cubic that joins two corner points.
//
// Invariants:
//  - a section polygon is a cubic on the knots 0, 0.25, 0.75, 1 (multiplicities
//    4, 1, 1, 4) whose end derivatives are the given tangents;
//  - matching moves only the two middle points of the second polygon;
//  - nothing here changes the model: a blend's stored spine is read, never
//    reversed or moved;
//  - a section is placed only inside the segment's own stretch of blend;
//    a given distance that cannot be placed answers 19 with the segment's
//    face halfedge, a computed one drops the setback at that edge.
#include "kernel/blend/ble.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

vector unit(vector v)
{
    const double length = std::sqrt(dot(v, v));
    return length > 0.0 ? (1.0 / length) * v : v;
}

double magnitude(double value) { return value == NULL_DOUBLE ? 0.0 : std::fabs(value); }

bool own_mark(int status) { return status == 1 || status == 3; }
bool previous_mark(int status) { return status == 2 || status == 3; }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

node* face_surface(const BLE_segment* seg)
{
    const FACE_s* face = BLE_seg_face(seg);
    return face == nullptr ? nullptr : face->surface;
}

// The point relaxed onto the curve, with its parameter; false when it does
// not converge. Lines and conics are answered in closed form without a
// parameter, so it is found here.
bool onto_curve(cvec* out, node* curve, vector point)
{
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, point);
    int code = REL_cu_fail;
    if (!REL_to_curve(out, &code, 0, &estimate, 0)) return false;
    out->curve = curve;
    if (out->t == NULL_DOUBLE) QCU_parameterise_cvec(out, 0);
    return out->t != NULL_DOUBLE;
}

// Why a section could not be made: final failures fail the stage; others
// may be passed over when the distance was computed.
enum class section_failure { none, passable, final_failure };

// The curve along which the setback is measured: the middle parameter line
// of a B-surface blend, else the blend's spine. A B-surface blend runs
// across from one side (u = 0) to the other (u = 1) and along the blend in
// v, as its cross curves are read, so its middle line is u = 0.5.
node* reference_curve(node* blend)
{
    if (blend == nullptr) return nullptr;
    if (DS_node_type(blend) == B_SURFACE_nt) return CNS_extracted_curve(blend, 0, 0.5, false, false, DS_temporary);
    return CNS_spine(blend);
}

// The point on the B-surface blend, within the record's tolerance when that
// is looser than half the session precision, and parameterised; false when
// it lies off the blend.
bool on_b_surface_blend(svec* at, vector point, node* blend, double tolerance)
{
    const bool loose = tolerance != NULL_DOUBLE && tolerance > 0.5 * RES_session_linear();
    const bool on = loose ? COI_pvec_surface_apprx(at, point, blend, tolerance, false)
                          : COI_pvec_surface(at, point, blend);
    at->surface = blend;
    return on && (at->u != NULL_DOUBLE || QSU_parameterise_svec(at) == 0) && at->u != NULL_DOUBLE &&
           at->v != NULL_DOUBLE;
}

// One edge's section at the setback distance: its two ends, on the
// section arc, into the record's section; its end on the segment's face
// also into this record's boundary start and its end on the partner's face
// into the previous record's boundary end, both on the blend boundaries.
section_failure blend_setback_section(int* result, node** crossed, BLE_vertex_edge& r, BLE_vertex_edge& previous,
                                      double distance, bool given)
{
    vector centre[2], direction[2];
    if (!blend_end_sections(centre, direction, &r)) return section_failure::final_failure;
    BLE_segment* seg = r.segment;
    node* blend = seg->blend != nullptr ? seg->blend : seg->other->blend;
    node* reference = reference_curve(blend);
    if (reference == nullptr) return section_failure::passable;
    if (distance <= RES_linear()) return section_failure::passable;

    // The blend's end and the start of the segment's stretch on the curve.
    // On a B-surface blend both ends at the vertex, the segment's and the
    // partner's, lie on the blend; the segment's tells its side.
    const bool on_b_surface = DS_node_type(blend) == B_SURFACE_nt;
    cvec end_on{}, start_on{};
    bool low_side = true;
    if (on_b_surface) {
        svec at{}, partner_at{};
        if (!on_b_surface_blend(&at, seg->end->pvec, blend, r.tolerance) ||
            !on_b_surface_blend(&partner_at, seg->other->start->pvec, blend, r.tolerance))
            return section_failure::passable;
        low_side = at.u < 0.5;
        cvec partner_on{};
        if (QCU_cvec_at_parm(&end_on, nullptr, 0, at.v, reference) >= 3 ||
            QCU_cvec_at_parm(&partner_on, nullptr, 0, partner_at.v, reference) >= 3)
            return section_failure::passable;
    } else if (!COI_pvec_curve(&end_on, centre[0], reference, RES_linear()) ||
               !COI_pvec_curve(&start_on, centre[1], reference, RES_linear())) {
        return section_failure::passable;
    }
    if (seg->start == nullptr || !onto_curve(&start_on, reference, seg->start->pvec))
        return section_failure::passable;

    // The setback point, the distance back from the blend's end.
    cvec setback{};
    bool placed = onto_curve(&setback, reference, centre[0] - distance * direction[0]) &&
                  param_between(&setback, &start_on, &end_on);
    vector P{}, Q{};
    if (placed && on_b_surface) {
        svec at{};
        placed = QSU_svec_at_parms(&at, nullptr, 0, 0, low_side ? 0.0 : 1.0, setback.t, blend, false, false) == 0;
        P = at.pvec;
        bool moved = false;
        placed = placed && BLE_settle_end_point(&P, &moved, r.tolerance, face_surface(seg), blend, nullptr, false);
    } else if (placed) {
        cvec contact{};
        const BLE_interval* last = seg->fbb == nullptr ? nullptr : seg->fbb->last;
        placed = last != nullptr && last->start.curve != nullptr &&
                 onto_curve(&contact, last->start.curve, setback.pvec);
        P = contact.pvec;
    }
    if (placed) {
        placed = BLE_opposite_contact_point(&Q, r.halfedge, seg, P, r.parameters, true);
        bool moved = false;
        placed = placed &&
                 BLE_settle_end_point(&Q, &moved, r.tolerance, face_surface(seg->other), blend, nullptr, false);
    }
    cvec arc[2];
    if (placed) {
        const double radius = BLE_he_side_range(&r.parameters, r.halfedge, false, seg);
        const double other_radius = BLE_he_side_range(&r.parameters, r.halfedge->other, true, seg->other);
        placed = BLE_blend_section_at_point(arc, nullptr, BLE_seg_face(seg), BLE_seg_face(seg->other), P, radius,
                                            other_radius, nullptr, nullptr);
    }
    if (!placed) {
        if (!given) return section_failure::passable;
        *result = 19;
        if (*crossed == nullptr) *crossed = reinterpret_cast<node*>(seg->face_he);
        return section_failure::final_failure;
    }
    r.section[0] = cvec{arc[0].curve, P, NULL_DOUBLE};
    r.section[1] = cvec{arc[0].curve, Q, NULL_DOUBLE};
    // The boundary curves carry on the blend's boundaries: their ends are
    // read on the curve of the segment's last fbb interval and on that of
    // the partner's first, the ones that reach the vertex.
    const BLE_interval* own = seg->fbb == nullptr ? nullptr : seg->fbb->last;
    const BLE_interval* partner = seg->other->fbb == nullptr ? nullptr : seg->other->fbb->first;
    r.boundary.start = cvec{own == nullptr ? nullptr : own->start.curve, P, NULL_DOUBLE};
    previous.boundary.end = cvec{partner == nullptr ? nullptr : partner->start.curve, Q, NULL_DOUBLE};
    return section_failure::none;
}

// Drops the setback at edge i and mends the marks of its neighbours.
void drop_setback(BLE_vertex_edge* records, int count, int i)
{
    auto at = [&](int k) -> BLE_vertex_edge& { return records[((k % count) + count) % count]; };
    at(i - 1).status = at(i).status = at(i + 1).status = 0;
    if (own_mark(at(i - 2).status)) at(i - 1).status = 2;
    if (previous_mark(at(i + 2).status)) at(i + 1).status = 1;
}

// The tangents with which the boundary curves leave this section on the
// segment's face and arrive at it on the partner's face: those of the blend
// boundaries there, as their curves run.
bool section_tangents(BLE_vertex_edge& r, BLE_vertex_edge& previous)
{
    cvec start = r.boundary.start, end = previous.boundary.end;
    if (start.curve == nullptr || end.curve == nullptr) return false;
    QCU_parameterise_cvec(&start, 0);
    QCU_parameterise_cvec(&end, 0);
    vector leaving{}, arriving{};
    if (start.t == NULL_DOUBLE || end.t == NULL_DOUBLE || QCU_tangent(&leaving, &start) != 0 ||
        QCU_tangent(&arriving, &end) != 0 || length_of(leaving) <= 0.0 || length_of(arriving) <= 0.0)
        return false;
    r.boundary.start = start;
    previous.boundary.end = end;
    r.boundary.start_tangent = unit(leaving);
    previous.boundary.end_tangent = unit(arriving);
    return true;
}

}  // namespace

double setback_distance(bool* given, const BLE_vertex_edge* records, int count, int i)
{
    const BLE_vertex_edge& r = records[i];
    const double own = r.segment == nullptr ? NULL_DOUBLE : r.segment->vertex_blend;
    *given = own != NULL_DOUBLE && std::fabs(own) > RES_linear();
    if (*given) return std::fabs(own);
    const double previous = magnitude(records[(i + count - 1) % count].radius);
    const double next = magnitude(records[(i + 1) % count].radius);
    return 0.25 * (2.0 * magnitude(r.radius) + previous + next);
}

bool param_between(cvec* c, cvec* start, cvec* end)
{
    QCU_parameterise_cvec(c, 0);
    QCU_parameterise_cvec(start, 0);
    QCU_parameterise_cvec(end, 0);
    if (c->t == NULL_DOUBLE || start->t == NULL_DOUBLE || end->t == NULL_DOUBLE) return false;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, c->curve);
    if (space.start == QCU_periodic) {
        const double period = space.range.high - space.range.low;
        const double low = std::fmin(start->t, end->t) - RES_angular();
        const double high = std::fmax(start->t, end->t) + RES_angular();
        // Whole periods only, and never more of them than the gap asks.
        if (period > 0.0) {
            if (c->t < low) c->t += period * std::ceil((low - c->t) / period);
            if (c->t > high) c->t -= period * std::ceil((c->t - high) / period);
        }
    }
    // The piece between the two, whichever way the curve runs.
    if (start->t > end->t) return QCU_cvec_outside_bcurve(c, end, start) == 0;
    return QCU_cvec_outside_bcurve(c, start, end) == 0;
}

void section_polygon(vector out[6], vector P0, vector P5, vector T0, vector T1, vector A, vector B)
{
    out[0] = P0;
    out[1] = P0 + (1.0 / 12.0) * T0;
    out[2] = P0 + (1.0 / 3.0) * T0 + (1.0 / 32.0) * A;
    out[3] = P5 - (1.0 / 3.0) * T1 + (1.0 / 32.0) * B;
    out[4] = P5 - (1.0 / 12.0) * T1;
    out[5] = P5;
}

void match_mid_polygon(vector B[6], const vector A[6], vector X, vector Y)
{
    const vector S = (1.0 / 8.0) * (A[1] + 8.0 * A[2] + 8.0 * A[3] + A[4] + 18.0 * X - B[1] - B[4]);
    const vector D =
        (1.0 / 4.0) * (2.0 * B[1] - 2.0 * B[4] + 3.0 * Y + 2.0 * A[4] + 4.0 * A[3] - 2.0 * A[1] - 4.0 * A[2]);
    B[2] = 0.5 * (S - D);
    B[3] = 0.5 * (S + D);
}

bool corner_curvature(vector* T0, double* curvature, vector P0, vector N0, vector P3, vector N3)
{
    *T0 = vector{0, 0, 0};
    *curvature = 0.0;
    const vector chord = P3 - P0;
    const vector Z = unit(MAT_remove_component(cross(N0, N3), unit(chord)));
    vector t0 = unit(cross(Z, N0)), t3 = unit(cross(Z, N3));
    if (dot(t0, chord) < 0.0) t0 = -1.0 * t0;
    if (dot(t3, chord) < 0.0) t3 = -1.0 * t3;
    if (!bezier_tangents(&t0, &t3, P0, P3)) return false;
    const double length = std::sqrt(dot(t0, t0));
    if (length <= RES_linear()) return false;
    const vector P1 = P0 + (1.0 / 3.0) * t0, P2 = P3 - (1.0 / 3.0) * t3;
    const vector second = 6.0 * (P0 - 2.0 * P1 + P2);
    const vector turn = cross(t0, second);
    double k = std::sqrt(dot(turn, turn)) / (length * length * length);
    if (dot(P2 - P0, N0) < 0.0) k = -k;
    *T0 = t0;
    *curvature = k;
    return true;
}

bool setback_sections(int* result, node** crossed, BLE_vertex_edge* records, int count)
{
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& r = records[i];
        if (r.status == 0) continue;
        BLE_vertex_edge& previous = records[(i + count - 1) % count];
        bool given = false;
        const double distance = setback_distance(&given, records, count, i);
        r.section[0] = r.section[1] = cvec{nullptr, null_vector, NULL_DOUBLE};
        const section_failure failure = blend_setback_section(result, crossed, r, previous, distance, given);
        if (failure == section_failure::none) {
            if (!section_tangents(r, previous)) return false;
        } else if (failure == section_failure::passable && !given) {
            drop_setback(records, count, i);
        } else {
            return false;
        }
    }
    for (int i = 0; i < count; ++i) {
        BLE_setback_boundary& b = records[i].boundary;
        if (own_mark(records[i].status) &&
            !bezier_tangents(&b.start_tangent, &b.end_tangent, b.start.pvec, b.end.pvec))
            return false;
    }
    // Where two boundary curves meet at one section, each tangent takes the
    // mean of twice its own length and its neighbour's.
    DS_scratch_array<double, 8> start_lengths(count), end_lengths(count);
    for (int i = 0; i < count; ++i) {
        start_lengths.data()[i] = length_of(records[i].boundary.start_tangent);
        end_lengths.data()[i] = length_of(records[i].boundary.end_tangent);
    }
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& r = records[i];
        if (!own_mark(r.status)) continue;
        const int prev = (i + count - 1) % count, next = (i + 1) % count;
        auto rescale = [](vector* t, double own, double other) {
            if (own > 0.0) *t = ((2.0 * own + other) / (3.0 * own)) * *t;
        };
        if (r.status == 3) rescale(&r.boundary.start_tangent, start_lengths.data()[i], end_lengths.data()[prev]);
        if (records[next].status == 3)
            rescale(&r.boundary.end_tangent, end_lengths.data()[i], start_lengths.data()[next]);
        const BLE_segment* seg = r.segment;
        const BLE_segment* next_partner = records[next].segment->other;
        cvec curve[2];
        if (!sp_bezier_between(curve, face_surface(seg), r.boundary.start.pvec, r.boundary.start_tangent,
                               r.boundary.end.pvec, r.boundary.end_tangent, seg->end->tol,
                               next_partner->start->tol))
            return false;
        r.boundary.curve_start = curve[0];
        r.boundary.curve_end = curve[1];
    }
    return true;
}

// ---------------------------------------------------------------------------
// Corner balancing: each boundary curve carries one corner, between the
// ends of the two blends that reach its face, where the two ends are seen
// equally far across the curve.
// ---------------------------------------------------------------------------

namespace {

// The point relaxed onto the bounded boundary curve, kept within its ends;
// the curve's middle when the relaxation fails.
bool onto_boundary(cvec* out, const BLE_setback_boundary& b, vector point)
{
    node* curve = b.curve_start.curve;
    if (curve == nullptr || b.curve_start.t == NULL_DOUBLE || b.curve_end.t == NULL_DOUBLE) return false;
    const double low = std::fmin(b.curve_start.t, b.curve_end.t);
    const double high = std::fmax(b.curve_start.t, b.curve_end.t);
    double t = 0.5 * (low + high);
    cvec relaxed{};
    if (onto_curve(&relaxed, curve, point) && relaxed.t != NULL_DOUBLE) t = std::fmin(high, std::fmax(low, relaxed.t));
    return QCU_cvec_at_parm(out, nullptr, 0, t, curve) < 3;
}

}  // namespace

bool setback_face_normal(vector* normal, const BLE_segment* seg, vector point)
{
    const FACE_s* face = BLE_seg_face(seg);
    if (face == nullptr || face->surface == nullptr) return false;
    BLE_distance_gradient g{null_vector, point, face->surface};
    if (BLE_unit_distance_gradient(&g) != 1) return false;
    *normal = face->sense == '-' ? -1.0 * g.gradient : g.gradient;
    return true;
}

bool balance_value(double* value, const BLE_setback_balance* data, double s)
{
    node* curve = data->start.curve;
    if (curve == nullptr || data->surface == nullptr) return false;
    const double t = data->start.t + s * (data->end.t - data->start.t);
    cvec at{};
    vector d[2];
    if (QCU_cvec_at_parm(&at, d, 1, t, curve) >= 3) return false;
    BLE_distance_gradient g{null_vector, at.pvec, data->surface};
    if (BLE_unit_distance_gradient(&g) != 1) return false;
    const vector normal = data->reversed ? -1.0 * g.gradient : g.gradient;
    const vector across = cross(normal, d[1]);
    if (length_of(d[1]) <= 0.0 || length_of(across) <= 0.0) return false;
    const vector w = unit(across);
    *value = dot(w, unit(data->before - at.pvec)) - dot(w, unit(data->after - at.pvec));
    return true;
}

int balance_root(double* value, double s, void* data)
{
    return balance_value(value, static_cast<const BLE_setback_balance*>(data), s) ? 0 : 1;
}

bool balance_point(cvec* corner, const BLE_setback_balance* data)
{
    constexpr double small = 0.001;
    double at_start = 0.0, at_end = 0.0;
    if (!balance_value(&at_start, data, 0.0) || !balance_value(&at_end, data, 1.0)) return false;
    double s = NULL_DOUBLE;
    if (std::fabs(at_start) < small) {
        s = 0.0;
    } else if (std::fabs(at_end) < small) {
        s = 1.0;
    } else if ((at_start < 0.0) != (at_end < 0.0)) {
        const double scale = std::fmax(length_of(data->end.pvec - data->start.pvec), RES_linear());
        double root = 0.5;
        if (REL_two_point(&root, 0.0, 1.0, scale, small, balance_root, &at_start, &at_end, true,
                          const_cast<BLE_setback_balance*>(data)) != 0)
            return false;
        s = root;
    } else {
        return false;
    }
    const double t = data->start.t + s * (data->end.t - data->start.t);
    return QCU_cvec_at_parm(corner, nullptr, 0, t, data->start.curve) < 3;
}

bool balance_corners(BLE_vertex_edge* records, int count)
{
    // The stretch of each own-marked record's boundary curve between the
    // feet of its own blend's end and of the next blend's start.
    DS_scratch_array<BLE_setback_balance, 8> stretches(count);
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& r = records[i];
        r.corner.point[0] = r.corner.point[1] = cvec{nullptr, null_vector, NULL_DOUBLE};
        if (!own_mark(r.status)) continue;
        const BLE_vertex_edge& next = records[(i + 1) % count];
        const BLE_segment* seg = r.segment;
        const BLE_segment* next_partner = next.segment == nullptr ? nullptr : next.segment->other;
        if (seg == nullptr || seg->end == nullptr || next_partner == nullptr || next_partner->start == nullptr)
            return false;
        const FACE_s* face = BLE_seg_face(seg);
        if (face == nullptr) return false;
        BLE_setback_balance& b = stretches.data()[i];
        b.surface = face->surface;
        b.reversed = face->sense == '-';
        b.before = seg->end->pvec;
        b.after = next_partner->start->pvec;
        if (!onto_boundary(&b.start, r.boundary, b.before)) return false;
        if (!previous_mark(next.status)) {
            b.end = r.boundary.curve_end;
        } else if (!onto_boundary(&b.end, r.boundary, b.after)) {
            return false;
        }
        // The corner starts as the pair of feet of the two blends' ends on
        // the curve, each with the normal of the face its blend leaves it on.
        r.corner.point[0] = b.start;
        if (!setback_face_normal(&r.corner.normal[0], seg, b.start.pvec)) return false;
        if (previous_mark(next.status)) {
            r.corner.point[1] = b.end;
            if (!setback_face_normal(&r.corner.normal[1], next_partner, b.end.pvec)) return false;
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            BLE_vertex_edge& r = records[i];
            if (!own_mark(r.status)) continue;
            cvec moved{};
            if (!balance_point(&moved, &stretches.data()[i])) continue;
            if (std::fabs(moved.t - r.corner.point[0].t) <= RES_angular()) continue;
            // Balanced, the two feet become one corner point.
            r.corner.point[0] = r.corner.point[1] = moved;
            if (!setback_face_normal(&r.corner.normal[0], r.segment, moved.pvec) ||
                !setback_face_normal(&r.corner.normal[1], records[(i + 1) % count].segment->other, moved.pvec))
                return false;
        }
    }
    return true;
}

bool corner_normals(BLE_corner_normals* block, cvec at, node* surface, bool flip)
{
    if (at.curve == nullptr || at.t == NULL_DOUBLE || surface == nullptr) return false;
    char exact = 0;
    double distance = 0.0;
    vector gradient{};
    double hessian[9];
    if (QSU_distance(&exact, &distance, &gradient, hessian, surface, at.pvec, 2, NULL_DOUBLE) != 2) return false;
    cvec on{};
    vector d[3];
    if (QCU_cvec_at_parm(&on, d, 2, at.t, at.curve) >= 3) return false;
    const vector T = d[1];
    const double gradient_length = length_of(gradient);
    if (length_of(T) <= RES_linear() || gradient_length <= RES_linear()) return false;
    // The unit normal turns along the curve by the distance's second
    // derivatives applied to the tangent.
    const vector n = (1.0 / gradient_length) * gradient;
    const vector turn = (1.0 / gradient_length) * MAT_matrix_times_vector(hessian, T);
    const vector direction = cross(n, T);
    vector derivative = cross(turn, T) + cross(n, d[2]);
    if (length_of(direction) > 0.0) derivative = MAT_remove_component(derivative, unit(direction));
    const double sign = flip ? -1.0 : 1.0;
    block->tangent = T;
    block->second_derivative = d[2];
    block->direction = sign * direction;
    block->direction_derivative = sign * derivative;
    block->normal = sign * n;
    return true;
}

bool section_mid_tangent(vector* chord, vector* derivative, cvec start, cvec end, bool negative, node* second,
                         double L)
{
    *chord = *derivative = vector{0, 0, 0};
    if (start.curve == nullptr || second == nullptr || start.t == NULL_DOUBLE || end.t == NULL_DOUBLE) return false;
    const double length = end.t - start.t;
    if (length == 0.0) return false;
    cvec first_at{}, second_at{};
    vector d1[2], d2[2];
    if (QCU_cvec_at_parm(&first_at, d1, 1, 0.5 * (start.t + end.t), start.curve) >= 3 ||
        QCU_cvec_at_parm(&second_at, d2, 1, 0.5, second) >= 3)
        return false;
    vector along = (-1.0 / length) * d1[1];
    if (negative) along = -1.0 * along;
    const vector D = second_at.pvec - first_at.pvec;
    const double gap = length_of(D);
    if (gap <= RES_linear()) return false;
    *chord = (L / gap) * D;
    vector turn = (L / gap) * (d2[1] - along);
    const double turn_length = length_of(turn);
    if (turn_length > 0.5 * L) turn = (0.5 * L / turn_length) * turn;
    *derivative = turn;
    return true;
}

bool section_directions(vector* second_order, vector* mixed, node* surface, double u, double v, vector t, vector w)
{
    svec at{};
    vector d[9];
    if (surface == nullptr || QSU_svec_at_parms(&at, d, 2, 2, u, v, surface, false, false) != 0) return false;
    const vector Su = d[1], Sv = d[3], Suu = d[2], Suv = d[4], Svv = d[6];
    double du = 0.0, dv = 0.0, eu = 0.0, ev = 0.0;
    if (!MAT_closest_parms_on_lines(du, dv, t, Su, Sv) || !MAT_closest_parms_on_lines(eu, ev, w, Su, Sv))
        return false;
    const vector term = du * du * Suu + 2.0 * du * dv * Suv + dv * dv * Svv;
    *second_order = term - (dot(term, Su) / dot(Su, Su)) * Su - (dot(term, Sv) / dot(Sv, Sv)) * Sv;
    vector cross_term = du * eu * Suu + (du * ev + dv * eu) * Suv + dv * ev * Svv;
    cross_term = MAT_remove_component(cross_term, unit(t));
    *mixed = MAT_remove_component(cross_term, unit(w));
    return true;
}
