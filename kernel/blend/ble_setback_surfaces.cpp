// Surfaces of setback vertex blends: the frames at the corners between
// consecutive set-back blends, the ruled section surface across each
// set-back blend and the four-sided patch that fills the set-back region.
//
// The set-back region of a record runs from its section (on the blend) to
// the corner region at the vertex. Its four sides, in loop order, are: the
// section from its end on the segment's face to its end on the partner's
// face; the curve on the partner's face from the section to the corner
// there; the closing curve across the corner region; the curve on the
// segment's face back to the section.
//
// Invariants:
//  - a corner is a point pair, the corner seen on the face before it and on
//    the face after it; for a corner between two set-back edges both are
//    one point on the boundary curve, for a corner closed by a direct face
//    curve they are that curve's ends;
//  - a closing side lies in one plane (its chord and both end derivatives,
//    each in its face's tangent plane, do), so the closing curves are made
//    as corner curves on those planes, with their end derivatives given;
//  - a corner block is shared: the record before the corner owns it and its
//    first derivative `direction[0]` leaves the corner along the closing
//    curve of that record's patch, `direction[1]` along the next record's;
//    both have the common length `length`;
//  - the section surface's first row is the section, its second row the
//    section moved a tenth of the radius along the blend towards the vertex;
//  - the patch leans on the section surface across the section, on the
//    faces along their curves and, across the corner region, on its closing
//    curve swept along the blend; the side opposite the loop's first (the
//    closing curve, or the section when the loop starts at the closing
//    curve) is fitted at its own knots without tolerances, the other three
//    with the record's;
//  - the side on the segment's face lies on the end of the patch's first
//    parameter that the set-back segment's boundary curve is read from;
//  - the loop's order gives the patch the outward normal of a convex
//    blend; round a concave blend's region the same order points it into
//    the material, so a concave segment's patch has its sense flipped;
//  - nothing here changes the model: every node made is temporary.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

bool own_mark(int status) { return status == 1 || status == 3; }
bool previous_mark(int status) { return status == 2 || status == 3; }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

vector unit(vector v)
{
    const double length = length_of(v);
    return length > 0.0 ? (1.0 / length) * v : v;
}

BLE_vertex_edge& record_at(BLE_vertex_edge* records, int count, int k) { return records[((k % count) + count) % count]; }

// The face surface as the face sees it: a reversed copy for a reversed face.
node* face_side_surface(const BLE_segment* seg)
{
    const FACE_s* face = BLE_seg_face(seg);
    if (face == nullptr || face->surface == nullptr) return nullptr;
    return face->sense == '-' ? GDS_reverse(face->surface, true, DS_temporary) : face->surface;
}

// How far p lies off the surface, to first order (the distance field over
// its gradient's length); null when it cannot be measured.
double off_surface(node* surface, vector p)
{
    char exact = 0;
    double distance = NULL_DOUBLE;
    vector gradient{};
    if (QSU_distance(&exact, &distance, &gradient, nullptr, surface, p, 1, NULL_DOUBLE) != 1 ||
        distance == NULL_DOUBLE || length_of(gradient) <= 0.0)
        return NULL_DOUBLE;
    return std::fabs(distance) / length_of(gradient);
}

// The corner of record r, between its face and the face of the next
// record's partner: the corner point settled onto both faces (when it lies
// off the second by more than the ends' tolerance), then brought back onto
// r's boundary curve where the plane across the curve there meets it. The
// pair is that point on each of the two faces, with each face's normal.
bool settle_corner(BLE_setback_corner& corner, const BLE_vertex_edge& r, const BLE_vertex_edge& next)
{
    cvec& at = corner.point[0];
    const BLE_segment* seg = r.segment;
    const BLE_segment* after = next.segment == nullptr ? nullptr : next.segment->other;
    const FACE_s* own_face = seg == nullptr ? nullptr : BLE_seg_face(seg);
    const FACE_s* next_face = after == nullptr ? nullptr : BLE_seg_face(after);
    if (at.curve == nullptr || own_face == nullptr || next_face == nullptr || own_face->surface == nullptr ||
        next_face->surface == nullptr)
        return false;
    if (at.t == NULL_DOUBLE) QCU_parameterise_cvec(&at, 0);
    vector tangent{};
    if (at.t == NULL_DOUBLE || QCU_tangent(&tangent, &at) != 0 || length_of(tangent) <= 0.0) return false;
    vector P = at.pvec;
    if (own_face->surface != next_face->surface) {
        double tolerance = RES_linear();
        if (seg->end != nullptr && seg->end->tol != NULL_DOUBLE) tolerance = std::fmax(tolerance, seg->end->tol);
        if (after->start != nullptr && after->start->tol != NULL_DOUBLE)
            tolerance = std::fmax(tolerance, after->start->tol);
        const double off = off_surface(next_face->surface, P);
        if (off == NULL_DOUBLE) return false;
        bool moved = false;
        if (off > tolerance &&
            !BLE_settle_end_point(&P, &moved, tolerance, own_face->surface, next_face->surface, nullptr, false))
            return false;
    }
    PLANE_s* plane = GDS_create_plane(P, unit(tangent), DS_temporary, null_vector);
    REL_cu_est_s on_curve{};
    REL_est_parm_on_curve(&on_curve, at.curve, P);
    REL_su_est_s on_plane{};
    on_plane.surface = reinterpret_cast<node*>(plane);
    on_plane.relax_pvec = P;
    on_plane.estimate_pvec = P;
    on_plane.parms[0] = on_plane.parms[1] = NULL_DOUBLE;
    on_plane.plane_normal = null_vector;
    cvec met{};
    svec met_on_plane{};
    int code = 0;
    if (REL_to_curve_and_surface(&met, &met_on_plane, &code, &on_curve, &on_plane, 0) && code == 0 &&
        met.t != NULL_DOUBLE)
        at = met;
    corner.point[1] = corner.point[0];
    return setback_face_normal(&corner.normal[0], seg, at.pvec) &&
           setback_face_normal(&corner.normal[1], after, at.pvec);
}

// The end of a closing curve at a point without corner block: the tangent
// of the joining cubic there, towards the other end.
bool free_end_tangent(vector* tangent, vector P0, vector N0, vector P3, vector N3)
{
    double curvature = 0.0;
    return corner_curvature(tangent, &curvature, P0, N0, P3, N3);
}

// The blend's own end point on the segment's face, settled onto the meeting
// of the face and the blend surface within the record's tolerance.
bool settled_blend_end(vector* point, const BLE_vertex_edge& r, const BLE_segment* seg)
{
    const FACE_s* face = BLE_seg_face(seg);
    node* blend = r.segment->blend != nullptr ? r.segment->blend : r.segment->other->blend;
    if (face == nullptr || face->surface == nullptr) return false;
    if (blend == nullptr) return true;
    bool moved = false;
    return BLE_settle_end_point(point, &moved, r.tolerance, face->surface, blend, nullptr, false);
}

// Both ends of the record's closing curve and the face normals there: a
// corner where the neighbouring edge is set back towards this one, else
// the blend's own end on that face.
bool closing_ends(vector ends[2], vector normals[2], BLE_vertex_edge* records, int count, int i)
{
    BLE_vertex_edge& r = records[i];
    const BLE_vertex_edge& previous = record_at(records, count, i - 1);
    const BLE_segment* seg = r.segment;
    if (seg == nullptr || seg->end == nullptr || seg->other == nullptr || seg->other->start == nullptr) return false;
    ends[0] = own_mark(r.status) ? r.corner.point[0].pvec : seg->end->pvec;
    ends[1] = previous_mark(r.status) ? previous.corner.point[1].pvec : seg->other->start->pvec;
    if (!own_mark(r.status) && !settled_blend_end(&ends[0], r, seg)) return false;
    if (!previous_mark(r.status) && !settled_blend_end(&ends[1], r, seg->other)) return false;
    return setback_face_normal(&normals[0], seg, ends[0]) && setback_face_normal(&normals[1], seg->other, ends[1]);
}

// The derivatives of the closing side of record i at both its ends, each
// in the face's tangent plane there and sized for the cubic between them,
// and the unit normal of the plane that holds the side (both derivatives
// and the chord lie in it).
bool closing_side(vector ends[2], vector tangents[2], vector* across, BLE_vertex_edge* records, int count, int i)
{
    vector normals[2];
    if (!closing_ends(ends, normals, records, count, i)) return false;
    vector back{};
    if (!free_end_tangent(&tangents[0], ends[0], normals[0], ends[1], normals[1]) ||
        !free_end_tangent(&back, ends[1], normals[1], ends[0], normals[0]))
        return false;
    tangents[1] = -1.0 * back;
    const vector chord = ends[1] - ends[0];
    *across = unit(MAT_remove_component(cross(normals[0], normals[1]), unit(chord)));
    return length_of(*across) > 0.5;
}

// The closing curves of every set-back record, made as corner curves: each
// runs in the plane that holds its side, from its end on the segment's face
// to its end on the partner's, and leaves and reaches the corners in the
// faces' tangent planes (the records carry those derivatives, so no corner
// is solved afresh: on the side's plane a solved corner takes the chords,
// which cut into each face at the corner). Records without setback get no
// curve.
bool closing_corner_curves(node** curves, BLE_vertex_edge* records, int count)
{
    DS_scratch_array<svec, 16> points(2 * count);
    DS_scratch_array<BLE_corner_curve_record, 8> sides(count);
    for (int i = 0; i < count; ++i) {
        points.add(svec{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE});
        points.add(svec{nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE});
        BLE_corner_curve_record side{};
        if (records[i].status != 0) {
            vector ends[2], tangents[2], across{};
            if (!closing_side(ends, tangents, &across, records, count, i)) return false;
            node* plane = reinterpret_cast<node*>(GDS_create_plane(ends[0], across, DS_temporary, null_vector));
            svec* first = &points.data()[2 * i];
            svec* second = &points.data()[2 * i + 1];
            *first = svec{plane, ends[0], NULL_DOUBLE, NULL_DOUBLE};
            *second = svec{plane, ends[1], NULL_DOUBLE, NULL_DOUBLE};
            side.first = first;
            side.second = second;
            side.first_reference = unit(tangents[0]);
            side.second_reference = unit(tangents[1]);
            side.first_tangent = tangents[0];
            side.second_tangent = tangents[1];
        }
        sides.add(side);
    }
    return BLE__corner_sp_curves(curves, count, sides.data());
}

// The curve's derivative at parameter t; false when it cannot be had.
bool derivative_at(vector* d, node* curve, double t)
{
    cvec at{};
    vector dd[2];
    if (curve == nullptr || t == NULL_DOUBLE || QCU_cvec_at_parm(&at, dd, 1, t, curve) >= 3) return false;
    *d = dd[1];
    return length_of(*d) > RES_linear();
}

// The second-order term of a curve on the face's surface running along t
// at p: its acceleration along the surface normal, -(t . H t) g / |g|^2 for
// the distance gradient g and second derivatives H there.
bool face_second_order(vector* term, const BLE_segment* seg, vector p, vector t)
{
    const FACE_s* face = seg == nullptr ? nullptr : BLE_seg_face(seg);
    if (face == nullptr || face->surface == nullptr) return false;
    char exact = 0;
    double distance = 0.0;
    vector gradient{};
    double hessian[9];
    if (QSU_distance(&exact, &distance, &gradient, hessian, face->surface, p, 2, NULL_DOUBLE) != 2) return false;
    const double g2 = dot(gradient, gradient);
    if (g2 <= RES_linear() * RES_linear()) return false;
    *term = (-dot(t, MAT_matrix_times_vector(hessian, t)) / g2) * gradient;
    return true;
}

// A corner block from the two curve ends that meet at the corner: its point
// the middle of the pair, its first derivatives both leaving the corner
// (`leaving` at the start of its curve, `arriving` at the end of its own,
// reversed) and the mean of the two faces' second-order terms along them.
bool corner_block(BLE_setback_corner& corner, const BLE_segment* before, const BLE_segment* after, node* leaving,
                  double leaving_t, node* arriving, double arriving_t)
{
    vector out{}, in{};
    if (!derivative_at(&out, leaving, leaving_t) || !derivative_at(&in, arriving, arriving_t)) return false;
    corner.middle = 0.5 * (corner.point[0].pvec + corner.point[1].pvec);
    corner.direction[0] = out;
    corner.direction[1] = -1.0 * in;
    vector own{}, next{};
    if (!face_second_order(&own, before, corner.middle, corner.direction[0]) ||
        !face_second_order(&next, after, corner.middle, corner.direction[1]))
        return false;
    corner.second_derivative = 0.5 * (own + next);
    corner.made = true;
    return true;
}

// The block of a corner closed by a direct curve on the face: the curve's
// ends are the point pair, its end tangents the block's directions.
bool face_curve_block(BLE_vertex_edge& r, const BLE_vertex_edge& next)
{
    BLE_setback_corner& corner = r.corner;
    const BLE_segment* after = next.segment == nullptr ? nullptr : next.segment->other;
    cvec ends[2] = {r.face_curve[0], r.face_curve[1]};
    for (cvec& c : ends) {
        if (c.curve == nullptr) return false;
        if (c.t == NULL_DOUBLE) QCU_parameterise_cvec(&c, 0);
        if (c.t == NULL_DOUBLE) return false;
    }
    corner.point[0] = ends[0];
    corner.point[1] = ends[1];
    if (!setback_face_normal(&corner.normal[0], r.segment, ends[0].pvec) ||
        !setback_face_normal(&corner.normal[1], after, ends[1].pvec))
        return false;
    corner.curves[0] = corner.curves[1] = ends[0].curve;
    return corner_block(corner, r.segment, after, ends[0].curve, ends[0].t, ends[1].curve, ends[1].t);
}

}  // namespace

bool corner_frames(BLE_vertex_edge* records, int count)
{
    // The frames where each boundary curve leaves its section and arrives
    // at the next one.
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& r = records[i];
        r.corner.made = false;
        r.corner.curves[0] = r.corner.curves[1] = nullptr;
        if (!own_mark(r.status)) continue;
        const FACE_s* face = r.segment == nullptr ? nullptr : BLE_seg_face(r.segment);
        if (face == nullptr) return false;
        const bool flip = face->sense == '-';
        BLE_vertex_edge& next = record_at(records, count, i + 1);
        if (!corner_normals(&r.start_frame, r.boundary.curve_start, face->surface, flip) ||
            !corner_normals(&next.end_frame, r.boundary.curve_end, face->surface, flip))
            return false;
    }
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& r = records[i];
        if (own_mark(r.status) && !settle_corner(r.corner, r, record_at(records, count, i + 1))) return false;
    }
    // The closing curves, and from them the block of each corner between
    // two set-back edges; a corner closed by a direct face curve takes its
    // block from that curve.
    DS_scratch_array<node*, 8> closing(count);
    for (int i = 0; i < count; ++i) closing.add(nullptr);
    if (!closing_corner_curves(closing.data(), records, count)) return false;
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& r = records[i];
        const BLE_vertex_edge& next = record_at(records, count, i + 1);
        if (own_mark(r.status)) {
            node* leaving = closing.data()[i];
            node* arriving = closing.data()[(i + 1) % count];
            if (leaving == nullptr || arriving == nullptr) return false;
            r.corner.curves[0] = leaving;
            r.corner.curves[1] = arriving;
            if (!corner_block(r.corner, r.segment, next.segment->other, leaving, 0.0, arriving, 1.0)) return false;
        } else if (r.xbb && !face_curve_block(r, next)) {
            return false;
        }
    }
    // The derivatives at each corner: the block's directions sized by the
    // closing cubics leaving it, weighted by how much of the boundary
    // curve's direction each carries.
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& r = records[i];
        if (!own_mark(r.status)) continue;
        BLE_vertex_edge& next = record_at(records, count, i + 1);
        vector own_ends[2], own_normals[2], next_ends[2], next_normals[2];
        if (!closing_ends(own_ends, own_normals, records, count, i) ||
            !closing_ends(next_ends, next_normals, records, count, (i + 1) % count))
            return false;
        BLE_setback_corner& corner = r.corner;
        const vector C = corner.point[0].pvec, N = corner.normal[0];
        vector T1{}, T2{}, along{};
        double k1 = 0.0, k2 = 0.0;
        if (!corner_curvature(&T1, &k1, C, N, own_ends[1], own_normals[1]) ||
            !corner_curvature(&T2, &k2, corner.point[1].pvec, corner.normal[1], next_ends[0], next_normals[0]) ||
            QCU_tangent(&along, &corner.point[0]) != 0)
            return false;
        double w1 = 0.0, w2 = 0.0;
        if (!MAT_closest_parms_on_lines(w1, w2, along, T1, T2)) return false;
        w1 = std::fabs(w1);
        w2 = std::fabs(w2);
        if (w1 + w2 <= RES_linear()) return false;
        const double L = (length_of(T1) * w1 + length_of(T2) * w2) / (w1 + w2);
        double k = (k1 * w1 + k2 * w2) / (w1 + w2);
        for (double radius : {r.radius, next.radius}) {
            const double bound = radius == NULL_DOUBLE || radius == 0.0 ? 0.0 : 1.0 / std::fabs(radius);
            if (bound > 0.0 && std::fabs(k) > bound) k = std::copysign(bound, k);
        }
        corner.direction[0] = L * unit(corner.direction[0]);
        corner.direction[1] = L * unit(corner.direction[1]);
        corner.second_derivative = (k * L * L) * N;
        corner.curvature = k;
        corner.length = L;
    }
    return true;
}

bool section_mid_point(vector ends[2], vector end_derivatives[2], vector* mid, vector* mid_derivative, cvec start,
                       cvec end)
{
    node* arc = start.curve;
    if (arc == nullptr || end.curve != arc) return false;
    QCU_parameterise_cvec(&start, 0);
    QCU_parameterise_cvec(&end, 0);
    if (start.t == NULL_DOUBLE || end.t == NULL_DOUBLE) return false;
    // A section is less than half a turn: on a closed curve take the short way.
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, arc);
    double t0 = start.t, t1 = end.t;
    if (space.start == QCU_periodic) {
        const double period = space.range.high - space.range.low;
        if (period > 0.0) {
            while (t1 - t0 > 0.5 * period) t1 -= period;
            while (t0 - t1 > 0.5 * period) t1 += period;
        }
    }
    const double span = t1 - t0;
    if (std::fabs(span) <= RES_angular()) return false;
    const double at[3] = {t0, 0.5 * (t0 + t1), t1};
    vector points[3], derivatives[3];
    for (int k = 0; k < 3; ++k) {
        cvec c{};
        vector d[2];
        if (QCU_cvec_at_parm(&c, d, 1, at[k], arc) >= 3) return false;
        points[k] = c.pvec;
        derivatives[k] = span * d[1];
    }
    ends[0] = points[0];
    ends[1] = points[2];
    end_derivatives[0] = derivatives[0];
    end_derivatives[1] = derivatives[2];
    *mid = points[1];
    *mid_derivative = derivatives[1];
    return length_of(derivatives[0]) > RES_linear() && length_of(derivatives[2]) > RES_linear();
}

bool section_frame(vector* along, BLE_vertex_edge* record, vector T0, vector T1)
{
    const vector normal = cross(T0, T1);
    if (length_of(normal) <= RES_angular() * length_of(T0) * length_of(T1)) return false;
    vector w = unit(normal);
    const BLE_segment* seg = record->segment;
    if (seg == nullptr || seg->end == nullptr) return false;
    const vector towards_vertex = seg->end->pvec - record->section[0].pvec;
    if (dot(w, towards_vertex) < 0.0) w = -1.0 * w;
    *along = w;
    return true;
}

namespace {

// A temporary B-surface ruled between two rows of control points: in u
// the knots and multiplicities given, in v linear from row 0 to row 1.
node* ruled_b_surface(const vector* row0, const vector* row1, int n, int n_knots, const double* knots,
                      const int* multiplicities)
{
    DS_scratch_array<double, 36> vertices(n * 2 * 3);
    for (int u = 0; u < n; ++u)
        for (int v = 0; v < 2; ++v) {
            const vector& x = v == 0 ? row0[u] : row1[u];
            vertices.add(x.x);
            vertices.add(x.y);
            vertices.add(x.z);
        }
    const double v_knots[2] = {0.0, 1.0};
    const int v_multiplicities[2] = {2, 2};
    B_SURFACE_s* surface = nullptr;
    if (CNS_b_surface(&surface, 3, 1, n, 2, vertices.data(), n_knots, 2, knots, v_knots, multiplicities,
                      v_multiplicities, false, 1, 1, false, false, false, false, false, false, false, false, 3, false,
                      1, false, 0, '+', DS_temporary) != CNS_b_surface_made)
        return nullptr;
    return reinterpret_cast<node*>(surface);
}

}  // namespace

bool section_surfaces(BLE_vertex_edge* records, int count)
{
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& r = records[i];
        r.section_surface = nullptr;
        if (r.status == 0) continue;
        vector ends[2], tangents[2], mid{}, mid_derivative{}, along{};
        if (!section_mid_point(ends, tangents, &mid, &mid_derivative, r.section[0], r.section[1]) ||
            !section_frame(&along, &r, tangents[0], tangents[1]))
            return false;
        // The first row is the section, its middle matched to the section's
        // point and derivative; the second the same moved along the blend.
        const vector zero{0, 0, 0};
        const vector origin[6] = {zero, zero, zero, zero, zero, zero};
        vector rows[2][6];
        section_polygon(rows[0], ends[0], ends[1], tangents[0], tangents[1], zero, zero);
        match_mid_polygon(rows[0], origin, mid, mid_derivative);
        const double reach = 0.1 * std::fabs(r.radius == NULL_DOUBLE ? 0.0 : r.radius);
        if (reach <= RES_linear()) return false;
        const vector shift = reach * along;
        section_polygon(rows[1], ends[0] + shift, ends[1] + shift, tangents[0], tangents[1], zero, zero);
        match_mid_polygon(rows[1], rows[0], shift, zero);

        const double u_knots[4] = {0.0, 0.25, 0.75, 1.0};
        const int u_multiplicities[4] = {4, 1, 1, 4};
        node* as_node = ruled_b_surface(rows[0], rows[1], 6, 4, u_knots, u_multiplicities);
        if (as_node == nullptr) return false;
        GTR_flip_sense(as_node);
        node* curve = CNS_extracted_curve(as_node, 1, 0.0, false, false, DS_temporary);
        if (curve == nullptr) return false;
        r.section_surface = as_node;
        r.section_curve[0] = *QCU_new_cvec(curve, ends[0], NULL_DOUBLE);
        r.section_curve[1] = *QCU_new_cvec(curve, ends[1], NULL_DOUBLE);
        QCU_parameterise_cvec(&r.section_curve[0], 0);
        QCU_parameterise_cvec(&r.section_curve[1], 0);
        if (r.section_curve[0].t == NULL_DOUBLE || r.section_curve[1].t == NULL_DOUBLE) return false;
    }
    return true;
}

namespace {

void closing_polygon(vector points[4], vector P0, vector d0, vector P3, vector d3)
{
    points[0] = P0;
    points[1] = P0 + (1.0 / 3.0) * d0;
    points[2] = P3 - (1.0 / 3.0) * d3;
    points[3] = P3;
}

// The surface the patch leans on along its closing curve: the curve swept
// along the blend. Its tangent plane at each end holds the curve's end
// derivative and the blend's direction, both in the face there. The blend
// surface itself will not do: the closing curve runs between corners on
// the faces, off the blend, and the hole patch cannot be fitted to lean on
// the blend along it.
node* closing_clamp(vector P0, vector d0, vector P3, vector d3, vector along)
{
    vector rows[2][4];
    closing_polygon(rows[0], P0, d0, P3, d3);
    for (int k = 0; k < 4; ++k) rows[1][k] = rows[0][k] + along;
    const double knots[2] = {0.0, 1.0};
    const int multiplicities[2] = {4, 4};
    return ruled_b_surface(rows[0], rows[1], 4, 2, knots, multiplicities);
}

}  // namespace

node* closing_cubic(cvec ends[2], vector P0, vector d0, vector P3, vector d3)
{
    vector points[4];
    closing_polygon(points, P0, d0, P3, d3);
    double vertices[12];
    for (int k = 0; k < 4; ++k) {
        vertices[3 * k] = points[k].x;
        vertices[3 * k + 1] = points[k].y;
        vertices[3 * k + 2] = points[k].z;
    }
    const double knots[2] = {0.0, 1.0};
    const int multiplicities[2] = {4, 4};
    B_CURVE_s* curve = nullptr;
    if (CNS_b_curve(&curve, 3, 4, vertices, 2, knots, multiplicities, false, 1, false, false, false, false, false,
                    false, 3, false, 0, DS_temporary) != CNS_b_curve_made ||
        curve == nullptr)
        return nullptr;
    node* as_node = reinterpret_cast<node*>(curve);
    QCU_set_cvec(&ends[0], as_node, P0, 0.0);
    QCU_set_cvec(&ends[1], as_node, P3, 1.0);
    return as_node;
}

namespace {

// The side on a face between a section point and a closing end where no
// boundary curve runs: a cubic on the face along the blend.
bool side_along_blend(cvec out[2], const BLE_segment* seg, vector from, vector to, double tolerance)
{
    node* surface = face_side_surface(seg);
    if (surface == nullptr) return false;
    const vector chord = to - from;
    if (length_of(chord) <= RES_linear()) return false;
    vector t0 = chord, t1 = chord;
    return sp_bezier_between(out, surface, from, t0, to, t1, tolerance, tolerance);
}

// A face side taken on a copy of its curve that runs round the region:
// the side's ends stay in loop order, and when the curve runs against the
// loop the copy is flipped, so that the parameter rises from the first end
// to the second. The ends are left to be parameterised on the copy.
bool oriented_face_side(cvec side[2])
{
    node* curve = side[0].curve;
    if (curve == nullptr || side[1].curve != curve) return false;
    QCU_parameterise_cvec(&side[0], 0);
    QCU_parameterise_cvec(&side[1], 0);
    if (side[0].t == NULL_DOUBLE || side[1].t == NULL_DOUBLE) return false;
    node* copy = GDS_plagiarize(curve, DS_temporary);
    if (copy == nullptr) return false;
    side[0].curve = side[1].curve = copy;
    if (side[0].t > side[1].t) {
        // The ends in the copy's order, flipped and swapped into the loop's.
        void* pair[2] = {&side[1], &side[0]};
        GDS_flip_and_swap(pair);
    }
    side[0].t = side[1].t = NULL_DOUBLE;
    return true;
}

// Whether the patch's loop starts at the closing curve rather than the
// section: the blend's boundary curve on a set-back segment is the
// constant-parameter curve at the high end of the patch's first parameter
// when the curve of the edge's blend boundary has negative sense, the test
// inverted for the halfedge the edge does not name.
bool patch_starts_at_closing(HALFEDGE_s* he)
{
    HALFEDGE_s* named = he->edge != nullptr ? he->edge->halfedge : he;
    BLE_cvec start{}, end{};
    bool second = BLE_he_bcurve_ends(&start, &end, named) && start.curve != nullptr && vrb_sense_negative(start.curve);
    if (he != named) second = !second;
    return second;
}

}  // namespace

bool setback_patches(BLE_vertex_edge* records, int count)
{
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& r = records[i];
        r.patch_surface = nullptr;
        if (r.status == 0) continue;
        BLE_vertex_edge& previous = record_at(records, count, i - 1);
        BLE_segment* seg = r.segment;
        // Only a blend with a surface is set back.
        const node* blend = seg->blend != nullptr ? seg->blend : seg->other->blend;
        if (blend == nullptr || r.section_surface == nullptr) return false;
        const double tolerance = r.tolerance;

        // The closing curve across the corner region, from the end on the
        // segment's face to the end on the partner's.
        vector ends[2], normals[2];
        if (!closing_ends(ends, normals, records, count, i)) return false;
        vector d0{}, d3{};
        if (own_mark(r.status) && r.corner.made) {
            d0 = r.corner.direction[0];
        } else if (!free_end_tangent(&d0, ends[0], normals[0], ends[1], normals[1])) {
            return false;
        }
        if (previous_mark(r.status) && previous.corner.made) {
            d3 = -1.0 * previous.corner.direction[1];
        } else {
            vector back{};
            if (!free_end_tangent(&back, ends[1], normals[1], ends[0], normals[0])) return false;
            d3 = -1.0 * back;
        }
        if (closing_cubic(r.closing, ends[0], d0, ends[1], d3) == nullptr) return false;
        vector section_ends[2], section_tangents[2], mid{}, mid_derivative{}, along{};
        if (!section_mid_point(section_ends, section_tangents, &mid, &mid_derivative, r.section[0], r.section[1]) ||
            !section_frame(&along, &r, section_tangents[0], section_tangents[1]))
            return false;
        node* closing_surface = closing_clamp(ends[0], d0, ends[1], d3, std::fabs(r.radius) * along);
        if (closing_surface == nullptr) return false;

        // The sides on the two faces, from the section to the closing curve.
        cvec on_partner[2], on_own[2];
        if (previous_mark(r.status)) {
            on_partner[0] = previous.boundary.curve_end;
            on_partner[1] = previous.corner.point[0];
        } else if (!side_along_blend(on_partner, seg->other, r.section_curve[1].pvec, ends[1], tolerance)) {
            return false;
        }
        if (own_mark(r.status)) {
            on_own[0] = r.corner.point[0];
            on_own[1] = r.boundary.curve_start;
        } else {
            cvec forward[2];
            if (!side_along_blend(forward, seg, r.section_curve[0].pvec, ends[0], tolerance)) return false;
            on_own[0] = forward[1];
            on_own[1] = forward[0];
        }

        // Loop order: section (0), partner's face (3), closing (2), own face (1).
        cvec side_ends[4][2] = {{r.section_curve[0], r.section_curve[1]},
                                {on_own[0], on_own[1]},
                                {r.closing[1], r.closing[0]},
                                {on_partner[0], on_partner[1]}};
        if (!oriented_face_side(side_ends[1]) || !oriented_face_side(side_ends[3])) return false;
        for (auto& side : side_ends)
            for (cvec& c : side) {
                QCU_parameterise_cvec(&c, 0);
                if (c.curve == nullptr || c.t == NULL_DOUBLE) return false;
            }
        node* side_clamps[4] = {r.section_surface, face_side_surface(seg), closing_surface,
                                face_side_surface(seg->other)};
        if (side_clamps[1] == nullptr || side_clamps[3] == nullptr) return false;
        const double loose = tolerance == NULL_DOUBLE ? NULL_DOUBLE : 10.0 * tolerance;
        // The loop starts at the section or at the closing curve, so that the
        // side on the segment's face lands on the end of the patch's first
        // parameter that the blend's boundary curve is taken from.
        const int first_side = patch_starts_at_closing(r.halfedge) ? 2 : 0;
        CNS_clamp_piece pieces[4];
        node* clamps[4];
        double distance_tolerances[4], side_tolerances[4];
        for (int k = 0; k < 4; ++k) {
            const int side = (first_side + k) % 4;
            pieces[k] = {&side_ends[side][0], &side_ends[side][1]};
            clamps[k] = side_clamps[side];
            // The side opposite the loop's first is fitted at its own knots,
            // without tolerances: the closing curve, or the section when the
            // loop starts at the closing curve.
            distance_tolerances[k] = k == 2 ? NULL_DOUBLE : tolerance;
            side_tolerances[k] = k == 2 ? NULL_DOUBLE : loose;
        }
        CNS_patch_result made{};
        const int result = CNS_patch_hole(&made, distance_tolerances, side_tolerances, clamps, pieces,
                                          std::fabs(r.radius), NULL_INT, false, DS_temporary);
        if ((result != 2 && result != 3) || made.count < 1 || made.surfaces == nullptr ||
            made.surfaces[0] == nullptr)
            return false;
        node* patch = reinterpret_cast<node*>(made.surfaces[0]);
        if (seg->convexity == BLE_concave) GTR_flip_sense(patch);
        r.patch_surface = patch;
    }
    return true;
}
