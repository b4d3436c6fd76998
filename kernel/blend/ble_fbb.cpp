// The face boundary blocks of a blended edge and the extent of its blend:
// how far a segment's blend reaches on each side, and whether a blend that
// failed is wider than a face can take.
//
// Kept true: everything here edits only the temporary blend records of
// the current frame, never the model.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"

#include <cmath>
#include <vector>

namespace {

// The vectors of field 3 of the edge's blend request (the radii of a
// variable-radius blend); empty without any.
std::vector<vector> radius_vectors(EDGE_s* edge)
{
    std::vector<vector> out;
    const ATTRIB_DEF_s* definition = ASS_find_attdef_by_type(BLE_blend_attrib_type);
    if (edge == nullptr || definition == nullptr) return out;
    const ATTRIBUTE_s* attribute = ASS_find_attrib(reinterpret_cast<node*>(edge), definition);
    if (attribute == nullptr) return out;
    const int n = ASS_field_length(attribute, 3);
    if (n <= 0) return out;
    std::vector<double> values(static_cast<std::size_t>(3 * n));
    int count = 0;
    ASS_read_field(&count, attribute, 3, values.data());
    if (count > n) count = n;
    for (int i = 0; i < count; ++i) out.push_back({values[3 * i], values[3 * i + 1], values[3 * i + 2]});
    return out;
}

// The first (concave side) and second (convex side) minimum radius of the
// face's surface; a radius the surface does not report counts as ten times
// the modelling size.
void min_radii(double* first, double* second, const FACE_s* face)
{
    const double none = 10 * RES_size();
    *first = *second = none;
    if (face == nullptr || face->surface == nullptr) return;
    const QSU_min_radii_t radii = QSU_min_radii(face->surface, 0, nullptr, 0);
    if (radii.concave_radius != NULL_DOUBLE) *first = radii.concave_radius;
    if (radii.convex_radius != NULL_DOUBLE) *second = radii.convex_radius;
}

// Whether a blend reaching `range` (signed) turns a face of these radii
// inside out.
bool turns_inside_out(double range, double first, double second)
{
    if (range < 0) return second - std::fabs(range) < RES_linear();
    if (range > 0) return first - range < RES_linear();
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Blend extent
// ---------------------------------------------------------------------------

void BLE__seg_side_ranges(double* r, double* d, HALFEDGE_s* he, BLE_segment* seg, const BLE_parameters* parameters)
{
    const double r0 = BLE_he_side_range(parameters, he, false, nullptr);
    const double r1 = BLE_he_side_range(parameters, he, true, nullptr);
    *r = std::fabs(r1) > std::fabs(r0) ? r1 : r0;
    const double d1 = BLE_he_side_range(parameters, he->other, true, nullptr);
    const double d0 = BLE_he_side_range(parameters, he->other, false, nullptr);
    *d = std::fabs(d0) > std::fabs(d1) ? d0 : d1;
    if (parameters->type != BLE_var_rad || seg == nullptr) return;

    double q = std::fabs(*r), p = std::fabs(*d);
    for (const vector& v : radius_vectors(he->edge)) {
        q = std::fmax(q, std::fabs(v.x));
        p = std::fmax(p, std::fabs(v.y));
    }
    const bool convex = seg->convexity == BLE_convex;
    const FACE_s* face = BLE_seg_face(seg);
    const FACE_s* partner_face = seg->other != nullptr ? BLE_seg_face(seg->other) : nullptr;
    if (convex != (face != nullptr && BLE_face_reversed(face))) q = -q;
    if (convex != (partner_face != nullptr && BLE_face_reversed(partner_face))) p = -p;
    if (!(q * *r < -RES_linear()) && !(p * *d < -RES_linear())) {
        *r = q;
        *d = p;
    }
}

int BLE__fbb_inside_out(node** face, HALFEDGE_s* he, BLE_segment* seg, BLE_parameters parameters)
{
    *face = nullptr;
    if (he == nullptr || seg == nullptr) return BLE_fbb_failure;
    double r = 0, d = 0;
    BLE__seg_side_ranges(&r, &d, he, seg, &parameters);
    FACE_s* own = BLE_seg_face(seg);
    FACE_s* partner = seg->other != nullptr ? BLE_seg_face(seg->other) : nullptr;
    double first = 0, second = 0;
    min_radii(&first, &second, own);
    if (own != nullptr && turns_inside_out(r, first, second)) {
        *face = reinterpret_cast<node*>(own);
        return BLE_fbb_inside_out;
    }
    min_radii(&first, &second, partner);
    if (partner != nullptr && turns_inside_out(d, first, second)) {
        *face = reinterpret_cast<node*>(partner);
        return BLE_fbb_inside_out;
    }
    return BLE_fbb_failure;
}
