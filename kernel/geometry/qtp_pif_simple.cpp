// Point in face in closed form for ring loops: circles on planes and
// spheres, and bands of a cylinder between two rings. Any doubt answers
// false and leaves the points to the later methods.
//
// Invariants:
// - Only undecided points are touched; a point is decided here only when
//   its side is certain (an outside point, or every point once the whole
//   call answers true).
// - Loop letters set here (P, N on planes, U on spheres) are logged first
//   and stored only when they change.
#include "kernel/geometry/qtp.h"

#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Sorts points on a face into inside and outside by direct arithmetic, choosing the test from the
// surface type of the first point. Planes and spheres go ring by ring: each ring can rule a point
// outside, while an inside result stays provisional until every ring has been passed. A cylinder
// is handled in one step from the axial extents of its two ring boxes. All tests share the results
// and decided arrays, so a point settled by one ring is skipped by the next, and a false answer
// can still leave some points decided.
constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_PIF_SIMPLE";

node* as_node(void* p) { return static_cast<node*>(p); }
// Null reads as type 0, so callers can compare or switch on the type without a null test of their
// own.
int type_of(const void* n) { return n == nullptr ? 0 : DS_node_type(n); }

void store_letter(LOOP_s* loop, char letter)
{
    if (loop->type == letter) return;
    DS_log_if_old(as_node(loop));
    loop->type = letter;
}

// The circle's normal turned to run with the halfedge.
vector ring_direction(const CIRCLE_s* circle, const HALFEDGE_s* halfedge)
{
    // The two flips cancel: with both halfedge and circle sense '-', the result is the stored
    // normal again.
    vector c = circle->normal;
    if (halfedge->sense != '+') c = -c;
    if (circle->sense == '-') c = -c;
    return c;
}

// The circle of a ring loop on a plane or sphere; null when the loop is no
// ring on a circle. A ring halfedge without an edge is an exception.
CIRCLE_s* ring_circle(LOOP_s* loop)
{
    HALFEDGE_s* h = loop->halfedge;
    if (h == nullptr || h->vertex != nullptr) return nullptr;
    if (h->edge == nullptr)
        ERR_report(module_name, file_label, "QTP__pif_simple_cases", ERR_exception, 0,
                   "Loop $=node has Halfedge $=node with no vertex (implies ring) and no edge", loop, h);
    bool sense = true;
    node* curve = QTP_unbounded_curve_of_edge(&sense, h->edge);
    return type_of(curve) == CIRCLE_nt ? reinterpret_cast<CIRCLE_s*>(curve) : nullptr;
}

void QTP__svecs_vs_plane_circle(int* results, unsigned char* decided, svec* svecs, int n, LOOP_s* loop,
                                CIRCLE_s* circle, char face_sense)
{
    auto* plane = reinterpret_cast<PLANE_s*>(loop->face->surface);
    vector normal = plane->normal;
    if (plane->sense != '+') normal = -normal;
    if (face_sense != '+') normal = -normal;
    // A ring running counterclockwise about the face normal bounds the face from outside; one
    // running the other way bounds a hole. The plane and face senses must both be applied to the
    // normal first, or the two cases swap.
    const bool outer = dot(ring_direction(circle, loop->halfedge), normal) > 0;
    store_letter(loop, outer ? 'P' : 'N');
    for (int i = 0; i < n; ++i) {
        if (decided[i]) continue;
        const vector d = svecs[i].pvec - circle->centre;
        const bool beyond = std::sqrt(dot(d, d)) >= circle->radius;
        // With radius 5 and a point 3 from the centre, beyond is false: an outer ring gives
        // inside, a hole gives outside.
        if (beyond == outer) {
            results[i] = QTP_point_outside;
            decided[i] = 1;
        } else {
            // Left undecided because a later ring, such as a hole, may still put the point
            // outside.
            results[i] = QTP_point_inside;
        }
    }
}

bool QTP__svecs_vs_sphere_circle(int* results, unsigned char* decided, svec* svecs, int n, LOOP_s* loop,
                                 CIRCLE_s* circle, char face_sense)
{
    auto* sphere = reinterpret_cast<SPHERE_s*>(loop->face->surface);
    store_letter(loop, 'U');
    const vector c = ring_direction(circle, loop->halfedge);
    const bool s = face_sense == sphere->sense;
    bool settled = true;
    for (int i = 0; i < n; ++i) {
        if (decided[i]) continue;
        // Signed distance from the plane of the circle, positive on the side the ring direction
        // points to.
        const double m = dot(c, svecs[i].pvec - circle->centre);
        // Too close to the circle's plane to trust the sign, so the point gets no result here and
        // the whole call will answer false.
        if (std::fabs(m) <= RES_linear()) {
            settled = false;
            continue;
        }
        // With equal face and sphere senses, m = 2 is inside and m = -2 outside; with opposite
        // senses the two swap.
        const bool inside = (m > 0) == s;
        results[i] = inside ? QTP_point_inside : QTP_point_outside;
        if (!inside) decided[i] = 1;
    }
    return settled;
}

// Needs exactly two loops, with boxes in the same order. The rings need not be circles, since only
// their extent along the axis is used.
bool QTP__svecs_vs_cylinder_rings(int* results, unsigned char* decided, CYLINDER_s* cylinder, const box* boxes,
                                  LOOP_s** loops, svec* svecs, int n)
{
    if (boxes[0].x.low == NULL_DOUBLE || boxes[1].x.low == NULL_DOUBLE) return false;
    for (int l = 0; l < 2; ++l)
        if (loops[l]->halfedge == nullptr || loops[l]->halfedge->vertex != nullptr) return false;
    const double res = RES_linear();
    interval a = QTP__box_axis_interval(boxes[0], cylinder->pvec, cylinder->axis);
    interval b = QTP__box_axis_interval(boxes[1], cylinder->pvec, cylinder->axis);
    // Widening by the tolerance shrinks the gap and grows the span, so points near a ring fall
    // into neither certain case.
    a.low -= res, a.high += res, b.low -= res, b.high += res;
    // Stays null when the two extents overlap; then no point can be called inside.
    interval gap = null_interval;
    if (a.high < b.low) gap = {a.high, b.low};
    else if (b.high < a.low) gap = {b.high, a.low};
    const interval span{std::min(a.low, b.low), std::max(a.high, b.high)};
    bool settled = true;
    for (int i = 0; i < n; ++i) {
        if (decided[i]) continue;
        const double z = dot(cylinder->axis, svecs[i].pvec - cylinder->pvec);
        // Tolerance aside, extents 0..1 and 5..6 give gap 1..5 and span 0..6: z = 3 is inside, z =
        // 7 outside, and z = 0.5 stays open.
        if (!interval_is_null(gap) && z > gap.low && z < gap.high) {
            results[i] = QTP_point_inside;
            decided[i] = 1;
        } else if (z < span.low || z > span.high) {
            results[i] = QTP_point_outside;
            decided[i] = 1;
        } else {
            settled = false;
        }
    }
    return settled;
}

}  // namespace

// Projects all eight corners on d, because a linear function over a box takes its extremes at
// corners. Values are measured from p and scale with the length of d.
interval QTP__box_axis_interval(const box& b, vector p, vector d)
{
    interval out{1e300, -1e300};
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the corner number picks high or low for one axis: corner 5 is x high, y low,
        // z high.
        const vector c{corner & 1 ? b.x.high : b.x.low, corner & 2 ? b.y.high : b.y.low,
                       corner & 4 ? b.z.high : b.z.low};
        const double x = dot(d, c - p);
        out.low = std::min(out.low, x);
        out.high = std::max(out.high, x);
    }
    return out;
}

bool QTP__pif_simple_cases(int* results, unsigned char* decided, LOOP_s** loops, int n_loops, svec* svecs, int n,
                           const box* loop_boxes, char face_sense)
{
    if (n == 0 || n_loops == 0) return false;
    bool answer = false;
    // The first point's surface stands for all of them, so the points must share one surface.
    switch (type_of(svecs[0].surface)) {
    case PLANE_nt: {
        answer = true;
        for (int l = 0; l < n_loops; ++l) {
            HALFEDGE_s* h = loops[l]->halfedge;
            if (h == nullptr || h->vertex != nullptr) {
                answer = false;
                // The remaining rings are still tested, since a point outside any one of them is
                // outside the face.
                continue;
            }
            CIRCLE_s* circle = ring_circle(loops[l]);
            if (circle == nullptr) {
                answer = false;
                continue;
            }
            QTP__svecs_vs_plane_circle(results, decided, svecs, n, loops[l], circle, face_sense);
        }
        break;
    }
    case CYLINDER_nt:
        if (n_loops == 2 && loop_boxes != nullptr)
            answer = QTP__svecs_vs_cylinder_rings(results, decided, reinterpret_cast<CYLINDER_s*>(svecs[0].surface),
                                             loop_boxes, loops, svecs, n);
        break;
    case SPHERE_nt:
        answer = true;
        // Stops at the first ring that is no circle or leaves a point open; points already found
        // outside stay decided.
        for (int l = 0; l < n_loops && answer; ++l) {
            CIRCLE_s* circle = ring_circle(loops[l]);
            answer = circle != nullptr &&
                     QTP__svecs_vs_sphere_circle(results, decided, svecs, n, loops[l], circle, face_sense);
        }
        break;
    default:
        break;
    }
    // Turns the provisional inside results of planes and spheres into final ones.
    if (answer)
        for (int i = 0; i < n; ++i) decided[i] = 1;
    return answer;
}
