// Starting points of law-radius sections: the offset from the spine point
// to the ball centre interpolated from the record's start, middle and end
// conditions (each carried into the current normal plane), and the one-time
// repair of offsets over blended edges whose spines run beyond their
// usable range.
//
// Invariants:
// - an estimate lies in the normal plane of the current spine point: a
//   component along the current tangent is never added;
// - `rebuild_blend_offsets` runs at most once per record (`offsets_adjusted`
//   is set on its first call whatever the outcome); the offset node is
//   logged before its base changes and every intermediate surface is deleted.
#include "kernel/construct/cns.h"

#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

vector snapped(vector v) { return MAT_snap_small_components(v); }

bool is_blend(const node* surface) { return surface != nullptr && DS_node_type(surface) == BLENDED_EDGE_nt; }

}  // namespace

void interp_weights(double* w_b, double* w_c, double a, double b, double c)
{
    const double span = c - b;
    if (span == 0.0) {
        *w_b = 1.0;
        *w_c = 0.0;
        return;
    }
    *w_b = (c - a) / span;
    *w_c = (a - b) / span;
}

vector combine_offset_estimates(vector V, vector P, vector D, vector S, vector T)
{
    D = snapped(D);
    T = snapped(T);
    const vector X = snapped(cross(D, T));
    if (dot(X, X) > dot(D, D) * dot(T, T) * RES_angular_squared()) {
        const vector N = MAT_normalise_scaled(X);
        const vector U = MAT_normalise_scaled(cross(D, N));
        const vector U_new = MAT_normalise_scaled(cross(T, N));
        return dot(V, N) * N + dot(V, U) * U_new;
    }
    if (dot(D, T) > 0.0) return V;
    // Opposite directions: a half turn about the normal of the chord and D.
    const vector c = MAT_normalise_scaled(S - P);
    const vector A = MAT_normalise_scaled(cross(D, c));
    if (vrb_short_vector(A)) return V;
    const vector U = MAT_normalise_scaled(cross(D, A));
    const vector A_new = MAT_normalise_scaled(cross(c, T));
    const vector U_new = MAT_normalise_scaled(cross(T, A_new));
    return dot(V, A) * A_new + dot(V, U) * U_new;
}

vector estimate_centre_offset(double t, const vector* spine, const CNS_vrb_data* data)
{
    const vector zero{0.0, 0.0, 0.0};
    if (!data->end_conditions) return zero;
    const vector S = spine[0], T = spine[1];
    const double start = data->start_parm, end = data->end_parm, mid = data->mid_parm;
    if (start == NULL_DOUBLE || end == NULL_DOUBLE) return zero;

    // The interval's two samples: start and end, or the half that holds t.
    int a = 0, b = 2;
    double low = start, high = end;
    if (mid != NULL_DOUBLE && !vrb_short_vector(data->centre_offset[1])) {
        if (t > mid + RES_angular()) {
            a = 1;
            low = mid;
        } else {
            b = 1;
            high = mid;
        }
    }
    double w_a = 0.0, w_b = 0.0;
    interp_weights(&w_a, &w_b, t, low, high);

    if (!data->mid_given) {
        const vector V = w_a * data->centre_offset[a] + w_b * data->centre_offset[b];
        return V - dot(V, T) * T;
    }
    const auto carried = [&](int i) {
        return combine_offset_estimates(data->centre_offset[i], data->spine_point[i], data->plane_normal[i], S, T);
    };
    return w_a * carried(a) + w_b * carried(b);
}

bool rebuild_blend_offsets(CNS_vrb_data* data, double radius_0, double radius_1, vector estimate)
{
    if (data->offsets_adjusted) return false;
    data->offsets_adjusted = true;
    const double radii[2] = {radius_0, radius_1};
    bool changed = false;
    for (int side = 0; side < 2; ++side) {
        node* surface = data->surface[side];
        node* offset = data->offset[side];
        if (!is_blend(surface) || offset == nullptr || DS_node_type(offset) != OFFSET_SURF_nt) continue;
        auto* offset_surf = reinterpret_cast<OFFSET_SURF_s*>(offset);
        if (!is_blend(offset_surf->surface)) continue;

        node* offset_blend = nullptr;
        if (CNS_offset_surface(&offset_blend, surface, radii[side], DS_temporary, 0, 1) != CNS_offset_done ||
            offset_blend == nullptr)
            continue;
        node* cut = nullptr;
        const bool cut_made = DS_node_type(offset_blend) == BLENDED_EDGE_nt &&
                              CNS_blend_spine_range(&cut, offset_blend, estimate, NULL_DOUBLE, NULL_DOUBLE,
                                                    DS_temporary) &&
                              cut != nullptr;
        if (offset_blend != surface) GDS_delete_node(offset_blend);
        if (!cut_made) continue;

        node* copy = GDS_plagiarize(offset_surf->surface, DS_temporary);
        reinterpret_cast<BLENDED_EDGE_s*>(copy)->spine = cut;
        DS_log_if_old(offset);
        offset_surf->surface = copy;
        changed = true;
    }
    return changed;
}
