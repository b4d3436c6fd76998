// Distances from the underlying surfaces of a rolling-ball blend.
//
// A blend side is the underlying surface offset by that side's range. The
// offset of a cylinder, torus or blend turns inside out when the range
// passes through its axis, centre circle or spine; the distance is then
// folded so that it stays the signed distance from the offset sheet the
// ball actually touches.
//
// Invariants: nothing is cached or allocated; a fold negates the gradient
// and second derivatives together with the distance, never one alone.
#include "kernel/geometry/qsu.h"

#include "kernel/maths/res.h"

#include <cmath>

namespace {

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

char sense_of(const node* surface)
{
    switch (type_of(surface)) {
    case CYLINDER_nt: return reinterpret_cast<const CYLINDER_s*>(surface)->sense;
    case TORUS_nt: return reinterpret_cast<const TORUS_s*>(surface)->sense;
    case BLENDED_EDGE_nt: return reinterpret_cast<const BLENDED_EDGE_s*>(surface)->sense;
    default: return '+';
    }
}

}  // namespace

void QSU_fold_offset_distance(double* distance, vector* gradient, double* second, node* surface, double offset,
                              double tolerance)
{
    double radius;
    switch (type_of(surface)) {
    case CYLINDER_nt: radius = reinterpret_cast<CYLINDER_s*>(surface)->radius; break;
    case TORUS_nt: radius = std::fabs(reinterpret_cast<TORUS_s*>(surface)->minor_radius); break;
    case BLENDED_EDGE_nt: radius = std::fabs(reinterpret_cast<BLENDED_EDGE_s*>(surface)->range[0]); break;
    default: return;
    }
    if (radius == NULL_DOUBLE || !(std::fabs(radius) > tolerance)) return;
    if (sense_of(surface) == '-') radius = -radius;
    const double k = offset / radius + 1.0;
    if (std::fabs(k) <= tolerance || k > 0.0) return;
    *distance = -2.0 * radius - *distance;
    if (gradient != nullptr && !vector_is_null(*gradient)) *gradient = -*gradient;
    if (second != nullptr)
        for (int i = 0; i < 9; ++i) second[i] = -second[i];
}

int QSU_blend_underlying_distance(char* exact, double* distance, vector* gradient, double* second, node* blend,
                                  int side, vector p, int order, double offset)
{
    if (type_of(blend) != BLENDED_EDGE_nt || side < 0 || side > 1) return 3;
    auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    const int result = QSU_distance(exact, distance, gradient, second, edge->surface[side], p, order, offset);
    if (result == 3) return result;
    QSU_fold_offset_distance(distance, result >= 1 ? gradient : nullptr, result == 2 ? second : nullptr,
                             edge->surface[side], edge->range[side], RES_linear());
    return result;
}
