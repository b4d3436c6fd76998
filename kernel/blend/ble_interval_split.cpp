// BLE_INTERVAL_SPLIT: cutting blend-boundary intervals at points and at
// the pieces their face intersection gives.
//
// Kept true: a split leaves the boundary's chain consistent (each
// interval's `next` is the interval whose `previous` it is, the owner's
// `last` the interval without `next`) and changes nothing when the point
// does not settle onto the interval's curve. Walks over the intersector's
// results and over boundaries are bounded.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"

#include <algorithm>

namespace {

constexpr int walk_limit = 1 << 20;

// The point where an IFA interval's lower or upper end lies on the curve.
vector end_point(const IFA_i* r, bool upper)
{
    const IFA_e* e = upper ? r->upper : r->lower;
    return e == nullptr ? null_vector : e->curve_cvec.pvec;
}

// The edge at an ecvec end (null without halfedge).
node* edge_at(const IFA_i* r, bool upper)
{
    const IFA_e* e = upper ? r->upper : r->lower;
    return e != nullptr && e->halfedge != nullptr ? reinterpret_cast<node*>(e->halfedge->edge) : nullptr;
}

bool near(vector a, vector b, double d) { return !vector_is_null(a) && !vector_is_null(b) && BLE__coincide(a, b, d); }

}  // namespace

BLE_interval* BLE__split_interval(BLE_interval* interval, vector point, double tolerance)
{
    if (interval == nullptr) return nullptr;
    node* curve = interval->start.curve;
    bool moved = false;
    if (!BLE_settle_end_point(&point, &moved, tolerance, nullptr, nullptr, curve, true)) return nullptr;
    const BLE_cvec cut{curve, point, NULL_DOUBLE};
    BLE_interval* copy = BLE_create_interval();
    *copy = *interval;
    if (BLE__coincide(point, interval->start.pvec, RES_linear())) {
        if (interval->type == BLE_in_face) interval->type = BLE_pnt_face;
        else if (interval->type == BLE_in_face_ext) interval->type = BLE_pnt_face_ext;
    }
    copy->start = cut;
    interval->end = cut;
    copy->previous = interval;
    copy->next = interval->next;
    if (interval->next != nullptr) interval->next->previous = copy;
    else if (interval->owner != nullptr) interval->owner->last = copy;
    interval->next = copy;
    return copy;
}

int BLE__ifa_boundary(node** error_edge, BLE_boundary* boundary, HALFEDGE_s* he, BLE_segment* seg)
{
    *error_edge = nullptr;
    if (boundary == nullptr || seg == nullptr) return 8;
    double t = seg->tolerance == NULL_DOUBLE ? 0 : seg->tolerance;
    double d = 2 * t;
    if (RES_is_within_half_precision(t)) {
        t = 0;
        d = RES_linear();
    }
    int vertex_type = -1;
    if (he != nullptr && BLE__get_vx_type(&vertex_type, he, false) != 1) vertex_type = -1;
    const double split_tolerance = seg->tolerance == NULL_DOUBLE ? 0 : seg->tolerance;
    int status = 1;
    int steps = 0;
    for (BLE_interval* I = boundary->first; I != nullptr && status == 1 && steps < walk_limit; ++steps) {
        I->tolerance = t;
        if (I->type == BLE_in_face && I->imp == nullptr) {
            const bool closed = vertex_type != 22 && I->face == BLE_seg_face(seg) &&
                                near(I->start.pvec, I->end.pvec, d);
            IFA_i* results = nullptr;
            const IFA_result_t kind = IFA_face_x_curve(&results, I->face, &I->start, &I->end, IFA_no_singular_points,
                                                       nullptr, 2 * t, nullptr, nullptr, false, 0, 0);
            BLE_interval* piece = I;
            if (kind == IFA_no_intersection) {
                status = 5;
            } else if (kind == IFA_normal && results != nullptr) {
                const vector first_start = end_point(results, false);
                if (!closed && !near(first_start, I->start.pvec, d)) {
                    status = 6;
                    *error_edge = edge_at(results, false);
                }
                const vector closing_end = closed ? first_start : I->end.pvec;
                int n = 0;
                for (IFA_i* r = results; r != nullptr && status == 1 && n < walk_limit; r = r->next, ++n) {
                    if (r->next == nullptr) {
                        if (near(end_point(r, true), closing_end, d)) {
                            piece->imp = r;
                        } else {
                            status = 6;
                            *error_edge = edge_at(r, true);
                        }
                        break;
                    }
                    if (!near(end_point(r, true), end_point(r->next, false), d)) {
                        status = 6;
                        *error_edge = edge_at(r, true);
                        break;
                    }
                    piece->imp = r;
                    BLE_interval* rest = BLE__split_interval(piece, end_point(r, true), split_tolerance);
                    if (rest == nullptr) {
                        status = 8;
                        break;
                    }
                    rest->imp = nullptr;
                    if (!closed) {
                        rest->start_vertex = nullptr;
                        piece->end_vertex = nullptr;
                    }
                    piece = rest;
                }
            } else if (kind == IFA_inside_face && results != nullptr) {
                int n = 0;
                for (IFA_i* r = results; r != nullptr && n < walk_limit; r = r->next, ++n) {
                    piece->imp = r;
                    if (r->next == nullptr) break;
                    BLE_interval* rest = BLE__split_interval(piece, end_point(r, true), split_tolerance);
                    if (rest == nullptr) {
                        status = 8;
                        break;
                    }
                    rest->imp = nullptr;
                    piece = rest;
                }
            } else {
                status = 8;
            }
            I = piece;
        }
        if (I->next == nullptr) boundary->last = I;
        I = I->next;
    }
    return status;
}

namespace {

// An ecvec tolerance, the session precision when within half of it.
double ecvec_tolerance(const IFA_e* e)
{
    const double t = e == nullptr || e->tolerance == NULL_DOUBLE ? 0 : e->tolerance;
    return RES_is_within_half_precision(t) ? RES_session_linear() : t;
}

// The edge at an ecvec, else at the fall-back ecvec.
node* edge_at_either(const IFA_e* first, const IFA_e* second)
{
    for (const IFA_e* e : {first, second})
        if (e != nullptr && e->halfedge != nullptr) return reinterpret_cast<node*>(e->halfedge->edge);
    return nullptr;
}

// Adds the halfedges of the face's loops whose partners lie on one of the
// two faces.
void collect_neighbours(LIST_s* list, FACE_s* face, const FACE_s* a, const FACE_s* b)
{
    if (face == nullptr) return;
    int steps = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && steps < walk_limit; loop = loop->next) {
        HALFEDGE_s* first = loop->halfedge;
        for (HALFEDGE_s* h = first; h != nullptr && steps++ < walk_limit;) {
            const HALFEDGE_s* o = h->other;
            const FACE_s* of = o != nullptr && o->loop != nullptr ? o->loop->face : nullptr;
            if (of != nullptr && (of == a || of == b)) LIS_add_unique(list, h);
            h = h->forward;
            if (h == first) break;
        }
    }
}

}  // namespace

int BLE__ifa_sbb_interval(node** error_edge, HALFEDGE_s* he, BLE_segment* seg, BLE_interval* interval,
                          LIST_s* first_list, LIST_s* second_list)
{
    *error_edge = nullptr;
    if (seg == nullptr || interval == nullptr || interval->face == nullptr) return 10;
    BLE_segment* partner = seg->other;
    const bool cliff = seg->cliff != nullptr || (partner != nullptr && partner->cliff != nullptr);
    const bool chamfer = BLE_seg_blend_type(BLE_exact_rb, seg) == BLE_chamfer;
    if (second_list == nullptr) {
        if (!cliff && !chamfer) {
            second_list = LIS_create(LIS_pointer_type, LIS_temporary);
            HALFEDGE_s* current = he;
            for (BLE_segment* s : {seg, partner}) {
                if (s == nullptr) continue;
                const FACE_s* own = BLE_seg_face(s);
                const FACE_s* at = current != nullptr && current->loop != nullptr ? current->loop->face : nullptr;
                collect_neighbours(second_list, interval->face, own, at);
                current = current != nullptr ? current->other : nullptr;
            }
        }
    } else if (cliff || chamfer) {
        first_list = nullptr;
        second_list = nullptr;
    }

    IFA_i* results = nullptr;
    const IFA_result_t kind = IFA_face_x_curve_recover(&results, interval->face, &interval->start, &interval->end,
                                                       IFA_no_singular_points, nullptr, interval->tolerance,
                                                       first_list, second_list, nullptr, true, false, nullptr, 0, 0);
    if ((kind != IFA_normal && kind != IFA_inside_face) || results == nullptr) return 10;

    if (!near(end_point(results, false), interval->start.pvec, ecvec_tolerance(results->lower))) {
        *error_edge = edge_at_either(results->upper, results->lower);
        return 4;
    }
    BLE_interval* piece = interval;
    int n = 0;
    for (IFA_i* r = results; r != nullptr && n < walk_limit; r = r->next, ++n) {
        if (r->next == nullptr) {
            if (!near(end_point(r, true), interval->end.pvec, ecvec_tolerance(r->upper))) {
                *error_edge = edge_at_either(r->upper, nullptr);
                return 4;
            }
            piece->imp = r;
            if (piece->next == nullptr && piece->owner != nullptr) piece->owner->last = piece;
            return 1;
        }
        const double gap = std::max(ecvec_tolerance(r->upper), ecvec_tolerance(r->next->lower));
        if (!near(end_point(r, true), end_point(r->next, false), gap)) {
            *error_edge = edge_at_either(r->upper, r->next->lower);
            return 4;
        }
        piece->imp = r;
        BLE_interval* rest = BLE__split_interval(piece, end_point(r, true), interval->tolerance);
        if (rest == nullptr) return 4;
        rest->imp = nullptr;
        piece = rest;
    }
    return 4;
}
