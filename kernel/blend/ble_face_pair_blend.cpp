// BLE_FACE_PAIR_BLEND: the description of a face pair's blend before its
// points are sought: the box of model space the blend can reach and, for an
// exact rolling ball, the blend's boundary surface on each face. A cliff
// side (the blend following an edge of its face) rolls against a zero-range
// blended edge between the face and a surface cutting it along that edge;
// when such a side cannot be made, the pair is made a variable-radius pair
// of constant law instead (a tolerant cliff blend).
//
// Everything made here is temporary; a failed description leaves the pair
// as it was, except that the tolerant fall-back gives it its own law record.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FACE_PAIR_BLEND";

bool side_reversed(const BLE_face_pair* fp, int side)
{
    return (fp->sense[side] != 0) != BLE_face_reversed(fp->face[side]);
}

double edge_tolerance(const HALFEDGE_s* he)
{
    const double t = he != nullptr && he->edge != nullptr ? he->edge->tolerance : NULL_DOUBLE;
    return t != NULL_DOUBLE ? t : 0.5 * RES_session_linear();
}

// The surface a cliff side rolls against: a zero-range blended edge between
// a surface cutting the face along the side's halfedge and the face's own
// surface, spined on their intersection; null when it cannot be made.
node* cliff_side_surface(BLE_face_pair* fp, int side, const box& region)
{
    HALFEDGE_s* he = fp->halfedge[side];
    FACE_s* face = fp->face[side];
    if (he == nullptr || he->edge == nullptr || face == nullptr || face->surface == nullptr) return nullptr;
    bool with = true;
    cvec start{}, end{};
    QTP_bcurve_of_halfedge(&with, &start, &end, he, true);
    if (start.curve == nullptr) return nullptr;
    const int convexity = BLE_get_he_convexity(he, false);
    node* cut = nullptr;
    if (convexity == BLE_convex || convexity == BLE_concave) {
        FACE_s* across = he->other != nullptr && he->other->loop != nullptr ? he->other->loop->face : nullptr;
        cut = across != nullptr ? across->surface : nullptr;
    } else {
        cut = CNS_intersecting_surface(face->surface, &start, &end, false);
    }
    if (cut == nullptr) return nullptr;
    const double tolerance = edge_tolerance(he);
    cvec mid{};
    if (QCU_mid_cvec(&mid, &start, &end, 0) == 4) return nullptr;
    vector P = mid.pvec;
    bool moved = false;
    if (!BLE_settle_end_point(&P, &moved, tolerance, cut, face->surface, nullptr, false)) return nullptr;
    svec on_cut{}, on_face{};
    QCU_set_svec(&on_cut, cut, P, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&on_face, face->surface, P, NULL_DOUBLE, NULL_DOUBLE);
    ISS_segment pieces{};
    if (ISS_intersect_at_pvec(&pieces, nullptr, nullptr, &on_cut, &on_face, region, DS_temporary) != 0 ||
        pieces.start == nullptr || pieces.next != nullptr || pieces.start->curve == nullptr)
        return nullptr;
    const GDS_blend_side a{cut, 0.0, 1.0, 'R'};
    const GDS_blend_side b{face->surface, 0.0, 1.0, 'R'};
    return reinterpret_cast<node*>(
        GDS_create_blended_edge(a, b, pieces.start->curve, '_', nullptr, nullptr, '+', DS_temporary));
}

}  // namespace

bool tol_cliff_rb(BLE_fp_blend* blend, BLE_face_pair* fp, BLE_face_blend* fb)
{
    const char* routine = "tol_cliff_rb";
    double tolerance = NULL_DOUBLE;
    for (int k = 0; k < 2; ++k) {
        if (fp->special[k] != 1) continue;
        const double t = edge_tolerance(fp->halfedge[k]);
        if (t > RES_linear() && (tolerance == NULL_DOUBLE || t < tolerance)) tolerance = t;
    }
    if (tolerance == NULL_DOUBLE) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "dodgy convexity for cliff edge and unable to make a tolerant cliff edge blend.");
        return false;
    }
    HALFEDGE_s* he = fp->halfedge[fp->special[0] == 1 ? 0 : 1];
    if (he == nullptr || he->edge == nullptr) return false;
    bool with = true;
    cvec start{}, end{};
    QTP_bcurve_of_halfedge(&with, &start, &end, he, true);
    node* spine = start.curve;
    if (spine == nullptr) return false;
    QCU_parameterise_cvec(&start, 0);
    QCU_parameterise_cvec(&end, 0);
    double t0 = start.t, t1 = end.t;
    QCU_p_space_class space{};
    space.start = -1;
    QCU_classify_p_space(&space, spine);
    const vector gap = start.pvec - end.pvec;
    if (std::sqrt(dot(gap, gap)) <= RES_linear() && space.range.low != NULL_DOUBLE) {
        // A closed spine covers its natural interval, already in order: the
        // swap for a reversed curve belongs to the two end parameters only
        // (applied here it would turn the window inside out).
        t0 = space.range.low;
        t1 = space.range.high;
    } else if (vrb_sense_negative(spine)) {
        std::swap(t0, t1);
    }
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE) return false;
    const double d = t1 - t0;
    interval window{t0 - d, t1 + d};
    double period = -1.0;
    if (space.start == 0 && space.range.low != NULL_DOUBLE) {
        period = space.range.high - space.range.low;
        const double m = 0.5 * (t0 + t1);
        if (!(t0 - d > m - 0.5 * period)) window = {m - 0.5 * period, m + 0.5 * period};
    }
    const BLE_face_blend_data* data = fb->data;
    const double w = 1.0 / (1.0 + std::sqrt(2.0));
    const vector points[2] = {{data->range[0], data->range[1], w}, {data->range[0], data->range[1], w}};
    const double parms[2] = {window.low, window.high};
    node* law = BLE_curve_through_points(2, points, parms, false, false, false);
    auto* record = static_cast<BLE_vrb_face_data*>(DS_alloc(sizeof(BLE_vrb_face_data), 2, nullptr));
    *record = BLE_vrb_face_data{spine, law, window, period, tolerance};
    fp->vrb = record;
    if (law == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to create law curve");
        return false;
    }
    blend->type = BLE_var_rad;
    fp->type = BLE_var_rad;
    return true;
}

bool face_pair_blend(BLE_fp_blend* blend, BLE_face_pair* fp, BLE_face_blend* fb)
{
    *blend = BLE_fp_blend{fp->type, {nullptr, nullptr}, null_box};
    if (fp->face[0] == nullptr || fp->face[1] == nullptr || fb == nullptr || fb->data == nullptr) return false;
    const BLE_face_blend_data* data = fb->data;
    switch (fp->type) {
    case BLE_thl:
        if (fp->special[0] != 3 && fp->special[1] != 3) return false;
        blend->region = RES_size_box();
        return true;
    case BLE_double_chl:
    case BLE_curv_cts:
        if (fp->special[0] != 2 || fp->special[1] != 2) return false;
        blend->region = RES_size_box();
        return true;
    case BLE_isoparameter: {
        auto* iso = static_cast<BLE_iso_record*>(fp->iso);
        if (iso == nullptr || iso->status == 1) {
            iso = BLE__create_iso_record();
            fp->iso = iso;
            choose_isoparm(fp, fb);
        }
        if (iso->status == 1) return false;
        break;
    }
    default: break;
    }

    box boxes[2];
    bool all_radii = true;
    for (int k = 0; k < 2; ++k) {
        if (BOX_topol_item(&boxes[k], reinterpret_cast<node*>(fp->face[k]), 0) != 0) return false;
        const double r = BLE__max_side_radius(fb, k);
        if (r == NULL_DOUBLE) all_radii = false;
        else boxes[k] = BLE_box_grown(boxes[k], r);
    }
    if (!all_radii) {
        blend->region = RES_size_box();
    } else {
        box meet = null_box;
        if (MAT_box_intersect(meet, boxes[0], boxes[1])) {
            MAT_box_of_boxes(blend->region, boxes, 2);
        } else {
            if (fp->type >= BLE_thl && fp->type <= BLE_curv_cts) return false;
            bool open = false;
            for (int k = 0; k < 2; ++k)
                if ((fp->special[k] == 2 || fp->special[k] == 3) && fp->flip[k] != 0) open = true;
            if (!open) return false;
            blend->region = RES_size_box();
        }
    }
    if (fp->type != BLE_exact_rb) return true;

    node* surfaces[2] = {fp->face[0]->surface, fp->face[1]->surface};
    bool reversed[2] = {side_reversed(fp, 0), side_reversed(fp, 1)};
    for (int k = 0; k < 2; ++k) {
        if (fp->special[k] != 1) continue;
        node* cliff = cliff_side_surface(fp, k, blend->region);
        if (cliff == nullptr) return tol_cliff_rb(blend, fp, fb);
        surfaces[k] = cliff;
        reversed[k] = false;
    }
    if (surfaces[0] == nullptr || surfaces[1] == nullptr) return false;
    const GDS_blend_side a{surfaces[0], reversed[0] ? -data->range[0] : data->range[0], 1.0, 'R'};
    const GDS_blend_side b{surfaces[1], reversed[1] ? -data->range[1] : data->range[1], 1.0, 'R'};
    node* blended = reinterpret_cast<node*>(GDS_create_blended_edge(a, b, nullptr, '_', nullptr, nullptr, '+', DS_temporary));
    if (blended == nullptr) return false;
    int status = 0;
    blend->bound[0] = CNS_blend_bound(&status, blended, surfaces[1], surfaces[0], nullptr, DS_temporary);
    blend->bound[1] = CNS_blend_bound(&status, blended, surfaces[0], surfaces[1], nullptr, DS_temporary);
    return blend->bound[0] != nullptr && blend->bound[1] != nullptr;
}
