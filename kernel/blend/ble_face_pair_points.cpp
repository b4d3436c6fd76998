// BLE_FACE_PAIR_POINTS: the section of a face pair's blend at a point: the
// contact point on each face and the centre. An exact rolling ball is
// found from the point's feet on the two faces (or on a cliff side's
// curve); the law-driven kinds evaluate a variable-radius record made for
// the pair at the spine parameter. The record is freed before the answer,
// also on failure.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr int unset_iso_direction = -32764;

// Whether the side's ball lies on the negative side of its face's surface:
// its sense byte differs from the face's reversal.
bool side_reversed(const BLE_face_pair* fp, int side)
{
    return (fp->sense[side] != 0) != BLE_face_reversed(fp->face[side]);
}



// Frees a variable-radius record when the scope ends.
class vrb_scope {
public:
    explicit vrb_scope(CNS_vrb_data* data) : data_(data) {}
    ~vrb_scope()
    {
        if (data_ != nullptr) CNS_free_vrb_data(data_);
    }
    vrb_scope(const vrb_scope&) = delete;
    vrb_scope& operator=(const vrb_scope&) = delete;

private:
    CNS_vrb_data* data_;
};

// The variable-radius record of a law-driven pair at no bounding side.
CNS_vrb_data* pair_vrb_data(BLE_face_pair* fp, const BLE_face_blend_data* d, int type)
{
    node* spine = fp->vrb != nullptr ? fp->vrb->spine : d->spine;
    node* law = fp->vrb != nullptr ? fp->vrb->law : d->law;
    node* surfaces[2] = {fp->face[0]->surface, fp->face[1]->surface};
    node* sides[2] = {nullptr, nullptr};
    int kinds[2] = {0, 0};
    const int thl = fp->special[0] == 3 ? 0 : fp->special[1] == 3 ? 1 : -1;
    if (thl >= 0) {
        node* curves[2] = {nullptr, nullptr};
        curves[thl] = BLE__halfedge_curve(fp->halfedge[thl]);
        sides[thl] = curves[thl];
        kinds[thl] = 3;
        if (fp->special[1 - thl] == 1) {
            sides[1 - thl] = BLE__halfedge_curve(fp->halfedge[1 - thl]);
            kinds[1 - thl] = 1;
        }
        return CNS_init_vrb_data(2, surfaces[0], surfaces[1], side_reversed(fp, 0), side_reversed(fp, 1), false,
                                 curves, 1, 0, nullptr, sides, kinds, 0, true, unset_iso_direction);
    }
    if (type == BLE_double_chl || type == BLE_curv_cts) {
        for (int k = 0; k < 2; ++k) {
            sides[k] = BLE__halfedge_curve(fp->halfedge[k]);
            kinds[k] = 2;
        }
        node* curves[2] = {spine, type == BLE_curv_cts ? law : nullptr};
        int option = d->project_normals ? 1 : 0;
        if (type == BLE_double_chl && !d->project_normals) curves[0] = sides[0];
        return CNS_init_vrb_data(3, surfaces[0], surfaces[1], side_reversed(fp, 0), side_reversed(fp, 1), false,
                                 curves, type == BLE_curv_cts ? 3 : 1, option, nullptr, sides, kinds, 0, true,
                                 unset_iso_direction);
    }
    for (int k = 0; k < 2; ++k)
        if (fp->special[k] != 0) {
            sides[k] = BLE__halfedge_curve(fp->halfedge[k]);
            kinds[k] = BLE__convert_special_type(fp->special[k]);
        }
    node* curves[2] = {spine, law};
    const int variant = type == BLE_isoparameter ? 2 : type == BLE_disc ? 1 : 0;
    int iso = unset_iso_direction;
    if (const auto* record = static_cast<const BLE_iso_record*>(fp->iso); record != nullptr) {
        if (record->status == 2) iso = 0;
        if (record->status == 3) iso = 1;
    }
    return CNS_init_vrb_data(1, surfaces[0], surfaces[1], side_reversed(fp, 0), side_reversed(fp, 1), false, curves,
                             d->vrb_mode_2 ? 2 : 1, variant, nullptr, sides, kinds, 0, true, iso);
}

// The spine direction of a section: 3 against, 2 with, 0 when the turn
// from one contact point to the other is not definite along the tangent.
int section_spine_dir(vector T, vector P0, vector P1, vector C)
{
    if (!(std::fabs(T.x) >= 1e-18 || std::fabs(T.y) >= 1e-18 || std::fabs(T.z) >= 1e-18)) return BLE_sp_dir_unset;
    const vector e = C - P0, f = C - P1;
    if (!(dot(e, e) > 0.0) || !(dot(f, f) > 0.0)) return BLE_sp_dir_unset;
    const double D = dot(T, cross(MAT_normalise_scaled(e), MAT_normalise_scaled(f)));
    if (D > RES_linear()) return BLE_sp_dir_against;
    if (D < -RES_linear()) return BLE_sp_dir_with;
    return BLE_sp_dir_unset;
}

bool law_section(vector* points, int* spine_dir, BLE_face_pair* fp, BLE_face_blend* fb, double t, int type)
{
    const BLE_face_blend_data* d = fb->data;
    CNS_vrb_data* data = pair_vrb_data(fp, d, type);
    if (data == nullptr) return false;
    const vrb_scope freed(data);
    vector section[CNS_vrb_n_section_points];
    vector T = null_vector, n0 = null_vector, n1 = null_vector;
    if (CNS_eval_vrb_points(section, &T, &n0, &n1, nullptr, data, t, nullptr, NULL_DOUBLE, null_vector) != 0) {
        if (data->status == 8 || data->status == 9) fb->error = 16;
        if (data->status == 6) fb->error = 15;
        return false;
    }
    points[0] = section[0];
    points[1] = type == BLE_curv_cts ? section[7] : section[1];
    points[2] = type == BLE_curv_cts ? section[8] : section[2];
    if (type != BLE_curv_cts) {
        for (int k = 0; k < 2; ++k) {
            const vector P = points[k], Q = points[1 - k];
            if (fp->special[k] == 1 &&
                (!BLE__check_he_pair_side(P, Q, points[2], t, k, fp, fb, nullptr) ||
                 BLE__crossing_direction(P, Q, points[2], t, fp, k, fb, nullptr) != 1))
                return false;
            const bool must_check = (fp->special[k] == 2 && type == BLE_var_rad) || type == BLE_double_chl;
            if (must_check && !BLE__check_he_pair_side(P, Q, points[2], t, k, fp, fb, nullptr)) return false;
        }
    }
    if (!vector_is_null(T)) *spine_dir = section_spine_dir(T, points[0], points[1], points[2]);
    return true;
}

// The foot of X on a side: on its cliff curve when it has one, else on its
// face's surface.
bool foot_on_side(vector* foot, BLE_face_pair* fp, int side, node* curve, vector X)
{
    if (curve != nullptr) {
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, curve, X);
        cvec on{};
        int code = 0;
        if (!REL_to_curve(&on, &code, 0, &estimate, 0)) return false;
        *foot = on.pvec;
        return true;
    }
    node* surface = fp->face[side]->surface;
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, X, 0, NULL_DOUBLE);
    svec on{};
    int status = 0;
    if (!REL_to_surface(&on, &status, 0, &estimate) || QSU_parameterise_svec(&on) == 2) return false;
    *foot = on.pvec;
    return true;
}

}  // namespace

vector BLE__curve_tangent_near(node* curve, vector point)
{
    if (curve == nullptr || vector_is_null(point)) return null_vector;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, point);
    cvec on{};
    int code = 0;
    if (!REL_to_curve(&on, &code, 0, &estimate, 0)) return null_vector;
    if (on.t == NULL_DOUBLE) QCU_parameterise_cvec(&on, 0);
    vector tangent{};
    if (on.t == NULL_DOUBLE || QCU_tangent(&tangent, &on) != 0 || vector_is_null(tangent) ||
        !(dot(tangent, tangent) > 0.0))
        return null_vector;
    return MAT_normalise_scaled(tangent);
}

namespace {

bool rolling_ball_section(vector* points, BLE_face_pair* fp, BLE_face_blend* fb, vector X)
{
    const BLE_face_blend_data* d = fb->data;
    double range[2];
    node* curves[2];
    for (int k = 0; k < 2; ++k) {
        range[k] = side_reversed(fp, k) ? -d->range[k] : d->range[k];
        curves[k] = BLE__side_curve(fp, k, nullptr);
    }
    points[2] = X;
    for (int k = 0; k < 2; ++k) {
        vector foot{};
        if (!foot_on_side(&foot, fp, k, curves[k], X)) return false;
        points[k] = foot;
        if (fp->special[k] == 2) {
            // The section held on the cliff curve, from the centre X across
            // the curve at right angles to it.
            node* cliff = BLE__halfedge_curve(fp->halfedge[k]);
            const vector across = BLE__curve_tangent_near(cliff, X);
            vector point{}, centre{};
            if (vector_is_null(across) ||
                CNS_vrb_cliff_contact(&point, &centre, X, across, cliff, fp->face[k]->surface, range[k]) != 2)
                return false;
            points[k] = point;
            points[2] = centre;
        }
    }
    // The section is held at the point on the first side that has a cliff
    // curve: the section service solves the ball on its first side's curve,
    // but on the far side only takes the curve's point nearest the centre,
    // which lies off the ball unless the point was already a boundary point.
    for (int k = 0; k < 2; ++k) {
        if (curves[k] == nullptr) continue;
        cvec section[2];
        vector centre = null_vector;
        if (!BLE_blend_section_at_point(section, &centre, fp->face[k], fp->face[1 - k], points[k], range[k],
                                        range[1 - k], curves[k], curves[1 - k]))
            return false;
        points[k] = section[0].pvec;
        points[1 - k] = section[1].pvec;
        points[2] = centre;
        for (int j = 0; j < 2; ++j) {
            if (curves[j] == nullptr) continue;
            if (!BLE__check_he_pair_side(points[j], points[1 - j], points[2], NULL_DOUBLE, j, fp, fb, nullptr) ||
                BLE__crossing_direction(points[j], points[1 - j], points[2], NULL_DOUBLE, fp, j, fb, nullptr) != 1)
                return false;
        }
        break;
    }
    if (fp->special[0] == 2 && !BLE__check_he_pair_side(points[1], points[0], points[2], NULL_DOUBLE, 1, fp, fb, nullptr))
        return false;
    if (fp->special[1] == 2 && !BLE__check_he_pair_side(points[0], points[1], points[2], NULL_DOUBLE, 0, fp, fb, nullptr))
        return false;
    return true;
}

}  // namespace

bool contact_points(vector* points, int* spine_dir, BLE_face_pair* pair, BLE_face_blend* blend, vector point,
                    double parameter, int blend_type)
{
    *spine_dir = BLE_sp_dir_unset;
    points[0] = points[1] = points[2] = null_vector;
    if (pair == nullptr || blend == nullptr || blend->data == nullptr || pair->face[0] == nullptr ||
        pair->face[1] == nullptr || pair->face[0]->surface == nullptr || pair->face[1]->surface == nullptr)
        return false;
    if (blend_type < BLE_exact_rb || blend_type > BLE_isoparameter || blend_type == BLE_chamfer ||
        blend_type == BLE_cliff_edge)
        return false;
    if (blend_type == BLE_exact_rb) return rolling_ball_section(points, pair, blend, point);
    return law_section(points, spine_dir, pair, blend, parameter, blend_type);
}

node* BLE__halfedge_curve(HALFEDGE_s* he)
{
    if (he == nullptr || he->edge == nullptr) return nullptr;
    bool with = true;
    cvec start{}, end{};
    QTP_bcurve_of_halfedge(&with, &start, &end, he, true);
    return start.curve;
}
