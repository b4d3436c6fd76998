// BLE_SEG_SERVICES: small services that the overlap and boundary-block code
// share: the vertex type seen from the other end of a halfedge, the face
// halfedge at an end of a face-intersection interval, and the section curve
// across a segment's face between two points.
//
// Kept true: nothing here changes the model or the blend records; every
// walk round a loop is bounded by the number of nodes in the store.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

// Swaps 19 and 21 and passes any other type through, so applying it twice gives back the type it
// was given.
int BLE__reverse_vx_type(int type)
{
    if (type == 19) return 21;
    if (type == 21) return 19;
    return type;
}

// A halfedge's `vertex` is where it ends and `other->vertex` where it starts. A lower end wants
// the halfedge that leaves the end's vertex, an upper end the one that arrives there, so a
// recorded halfedge lying on the far side of that vertex is exchanged for its neighbour. Null
// means that no such halfedge was found.
HALFEDGE_s* BLE__ifa_end_halfedge(IFA_i* interval, HALFEDGE_s* he, bool upper)
{
    const IFA_e* end = interval != nullptr ? (upper ? interval->upper : interval->lower) : nullptr;
    if (end == nullptr) return nullptr;
    HALFEDGE_s* H = end->halfedge;
    VERTEX_s* V = end->vertex;
    if (H != nullptr) {
        if (V == nullptr) return H;
        if (IFA__is_coincident(end)) return upper ? H->backward : H->forward;
        if (!upper && V == H->vertex) H = H->forward;
        if (upper && H != nullptr && H->other != nullptr && V == H->other->vertex) return H->backward;
        return H;
    }
    // With only a vertex recorded, the loops of the face are searched for the halfedge that ends
    // there. `n` counts loops and halfedges together, so one limit covers both walks.
    if (V == nullptr || he == nullptr || he->loop == nullptr || he->loop->face == nullptr) return nullptr;
    const int limit = DS_highest_tag() + 2;
    int n = 0;
    for (LOOP_s* loop = he->loop->face->loop; loop != nullptr && n < limit; loop = loop->next, ++n) {
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        do {
            if (h->vertex == V) return upper ? h : h->forward;
            h = h->forward;
        } while (h != nullptr && h != first && ++n < limit);
    }
    return nullptr;
}

// Cuts the face's surface with a plane through A, on the face halfedge, and B, on the interval.
// The outputs are written only on success.
bool BLE__face_section_curve(cvec* start, cvec* end, BLE_segment* seg, BLE_interval* interval,
                             bool from_interval_middle, bool from_boundary_middle)
{
    const FACE_s* face = BLE_seg_face(seg);
    node* surface = face != nullptr ? face->surface : nullptr;
    if (surface == nullptr || interval == nullptr) return false;

    BLE_cvec first{}, last{};
    if (!BLE_he_bcurve_ends(&first, &last, seg->face_he)) return false;
    vector A = first.pvec;
    if (from_boundary_middle) {
        cvec middle{};
        if (QCU_mid_cvec(&middle, &first, &last, 0) == 4) return false;
        A = middle.pvec;
    }
    vector B = interval->start.pvec;
    // A degenerate fbb keeps the interval's start even when the middle was asked for.
    if (from_interval_middle && (seg->fbb == nullptr || seg->fbb->type != BLE_degen_bound)) {
        cvec middle{};
        if (QCU_mid_cvec(&middle, &interval->start, &interval->end, 0) == 4) return false;
        B = middle.pvec;
    }

    char exact = 0;
    double distance = 0;
    vector gradient{};
    const int found = QSU_distance(&exact, &distance, &gradient, nullptr, surface, A, 1, NULL_DOUBLE);
    if (found == 0 || found == 3) return false;
    const vector n = MAT_normalise(gradient);
    const vector D = MAT_snap_small_components(A - B);
    const vector across = cross(D, n);
    const double angular = RES_angular();
    // Compares the squared sine of the angle between D and the surface normal with the angular
    // tolerance. It also catches D of zero length, where both sides are 0; in either case D and n
    // span no plane.
    if (dot(across, across) <= dot(n, n) * dot(D, D) * angular * angular) return false;

    // The plane's normal is perpendicular to both n and D, so the plane stands upright on the
    // surface at A and passes through B.
    node* plane = reinterpret_cast<node*>(GDS_create_plane(A, MAT_normalise(cross(n, D)), DS_temporary, null_vector));
    svec from[2]{}, to[2]{};
    QCU_set_svec(&from[0], surface, A, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&from[1], plane, A, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&to[0], surface, B, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&to[1], plane, B, NULL_DOUBLE, NULL_DOUBLE);
    ISS_segment piece{};
    if (ISS_intersect_between_pvecs(&piece, &from[0], &from[1], &to[0], &to[1], nullptr, nullptr, 3, DS_temporary) !=
            0 ||
        piece.start == nullptr || piece.end == nullptr)
        return false;
    *start = *piece.start;
    *end = *piece.end;
    return true;
}
