// Whether a composite parametric curve (a CPC, or the PARACURVE that is one
// segment of it) is straight or planar, read from its control points: the
// Bezier vertices of every leaf of the segment trees it covers.
//
// The form is file data: the vertex dimension (3 or 4), the order, the
// segment index and each leaf's vertex count are checked before any vertex
// is read; a form that fails answers 3. Nothing is written to the curve
// beyond its Bezier form, made when the composite holds only its B-spline.
#include "kernel/geometry/qcu.h"

#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"

#include <cmath>
#include <vector>

namespace {

struct control_points {
    int order;
    int dimension;
    bool broken = false;
    std::vector<vector> points;
};

int collect_leaf(node* leaf, double, double, int, int, void* data)
{
    auto* c = static_cast<control_points*>(data);
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_SEGMENT_nt || DS_variable_length(leaf) < c->order * c->dimension) {
        c->broken = true;
        return 0;
    }
    const double* v = reinterpret_cast<const BASIC_SEGMENT_s*>(leaf)->bezier_vertices;
    for (int i = 0; i < c->order; ++i, v += c->dimension) {
        const double w = c->dimension == 4 ? v[3] : 1.0;
        if (!(std::fabs(w) > 0.0)) {
            c->broken = true;
            return 0;
        }
        c->points.push_back({v[0] / w, v[1] / w, v[2] / w});
    }
    return 1;
}

// 0 collinear (unit direction from the first point towards the points
// after it), 1 coplanar (unit normal), 2 neither or all points on the
// first.
int dimension_of(vector* out, const std::vector<vector>& points)
{
    const double tolerance = RES_linear();
    const double tolerance_squared = tolerance * tolerance;
    bool have_direction = false;
    bool planar = false;
    vector along{}, normal{};
    for (size_t i = 1; i < points.size(); ++i) {
        const vector r = MAT_snap_small_components(points[i] - points[0]);
        if (dot(r, r) <= tolerance_squared) continue;
        if (!have_direction) {
            along = MAT_normalise(r);
            have_direction = true;
        } else if (!planar) {
            const vector across = MAT_snap_small_components(MAT_remove_component(r, along));
            if (dot(across, across) > tolerance_squared) {
                normal = MAT_normalise(cross(r, along));
                planar = true;
            }
        } else if (std::fabs(dot(r, normal)) > tolerance) {
            return 2;
        }
    }
    if (!have_direction) return 2;
    *out = planar ? normal : along;
    return planar ? 1 : 0;
}

}  // namespace

int QCU_parametric_curve_plane(vector* direction, node* curve)
{
    const int type = curve == nullptr ? 0 : DS_node_type(curve);
    CPC_s* cpc = nullptr;
    char sense = '+';
    int first = 0, last = 0;
    if (type == PARACURVE_nt) {
        auto* para = reinterpret_cast<PARACURVE_s*>(curve);
        cpc = para->cpc;
        sense = para->sense;
        first = last = para->seg;
    } else if (type == CPC_nt) {
        cpc = reinterpret_cast<CPC_s*>(curve);
        sense = cpc->sense;
        first = 0;
        last = -1;  // every segment, once the count is known
    } else {
        return 3;
    }
    if (cpc == nullptr || DS_node_type(reinterpret_cast<node*>(cpc)) != CPC_nt) return 3;
    if (cpc->bezier == nullptr) SPL_cpc_ensure_bezier(cpc);
    const BEZIER_CURVE_s* bezier = cpc->bezier;
    if (bezier == nullptr || (bezier->vertex_dimension != 3 && bezier->vertex_dimension != 4) || bezier->order < 2 ||
        bezier->segment_count < 1 || bezier->segment_count > DS_variable_length(bezier))
        return 3;
    if (last < 0) last = bezier->segment_count - 1;
    if (first < 0 || last >= bezier->segment_count) return 3;
    control_points c{bezier->order, bezier->vertex_dimension, false, {}};
    for (int s = first; s <= last; ++s) {
        QCU_all_basic_segs_do(bezier->segment[s], 0, 0, 0.0, 1.0, collect_leaf, &c);
        if (c.broken) return 3;
    }
    vector found{};
    const int result = dimension_of(&found, c.points);
    if (result == 0 && sense != '+') found = -found;
    if (result == 0 || result == 1) *direction = found;
    return result;
}
