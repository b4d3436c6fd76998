// The pieces of a map that the curve and surface transformers share
// (internal to kernel/maths): the tests of a transform's bits, the images
// of points, directions and lengths, of vertex arrays, of cached boxes and
// of the hulls of PE approximations.
#pragma once

#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"

#include <cstddef>

namespace gtr_map {

inline bool has(const TRANSFORM_s* t, int bit) { return (t->flag & bit) != 0; }

template <class T>
inline void log_node(T* n)
{
    DS_log_if_old(reinterpret_cast<node*>(n));
}

inline vector rotated(vector v, const TRANSFORM_s* t)
{
    return has(t, GTR_rotation_bit) ? MAT_matrix_times_vector(t->rotation_matrix, v) : v;
}

inline double scaled(double x, const TRANSFORM_s* t) { return has(t, GTR_scale_bit) ? x * t->scale : x; }

inline vector point_mapped(vector p, const TRANSFORM_s* t)
{
    MAT_transform_point(p, t);
    return p;
}

// Rotates, translates and scales the first three coordinates of `count`
// vertices of `dimension` doubles each; the translation is multiplied by
// the coordinate at `weight_index` (the weight), or by 1 where it is -1.
inline void transform_vertices(double* v, int count, int dimension, int weight_index, const TRANSFORM_s* t)
{
    for (int i = 0; i < count; ++i) {
        double* x = v + static_cast<std::ptrdiff_t>(i) * dimension;
        vector p{x[0], x[1], x[2]};
        p = rotated(p, t);
        if (has(t, GTR_translation_bit)) p = p + (weight_index >= 0 ? x[weight_index] : 1.0) * t->translation_vector;
        if (has(t, GTR_scale_bit)) p = t->scale * p;
        x[0] = p.x;
        x[1] = p.y;
        x[2] = p.z;
    }
}

inline void scale_bounds(interval& i, double s)
{
    const double low = i.low * s;
    const double high = i.high * s;
    i = high <= low ? interval{high, low} : interval{low, high};
}

inline void shift_and_scale_box(box& b, const TRANSFORM_s* t)
{
    if (has(t, GTR_translation_bit)) {
        const vector d = t->translation_vector;
        b.x = {b.x.low + d.x, b.x.high + d.x};
        b.y = {b.y.low + d.y, b.y.high + d.y};
        b.z = {b.z.low + d.z, b.z.high + d.z};
    }
    if (has(t, GTR_scale_bit)) {
        scale_bounds(b.x, t->scale);
        scale_bounds(b.y, t->scale);
        scale_bounds(b.z, t->scale);
    }
}

// A cached segment or patch box, unless null: the box of the rotated box,
// shifted and scaled.
inline void transform_cached_box(box& b, const TRANSFORM_s* t)
{
    if (b.x.high == NULL_DOUBLE) return;
    box out = b;
    if (has(t, GTR_rotation_bit)) MAT_matrix_times_box(out, t->rotation_matrix, b);
    shift_and_scale_box(out, t);
    b = out;
}

// The hull of a PE curve's or PE surface's approximation. Under a general
// affine map a plane normal is rebuilt from the images of two directions
// spanning the plane.
inline void transform_pe_hull(HULL_s* hull, const TRANSFORM_s* t)
{
    log_node(hull);
    for (int i = 0; i < hull->plane_count; ++i) {
        vector& point = hull->vecs[2 * i];
        vector& normal = hull->vecs[2 * i + 1];
        if (has(t, GTR_general_bit)) {
            const vector a = MAT_perpendicular(normal);
            const vector b = cross(normal, a);
            normal = MAT_normalise(cross(rotated(a, t), rotated(b, t)));
        } else {
            normal = rotated(normal, t);
        }
        point = point_mapped(point, t);
    }
    for (int j = 0; j < hull->corner_count; ++j) {
        vector& corner = hull->vecs[2 * hull->plane_count + j];
        corner = point_mapped(corner, t);
    }
}

// A temporary transform of the rotation by (sn, cs) about the line through
// `point` along `axis`.
inline TRANSFORM_s* temporary_rotation(vector point, vector axis, double sn, double cs)
{
    double r[9];
    MAT_rotation_matrix(r, axis, sn, cs);
    return GTR_create_general(MAT_rotation_offset(point, axis, sn, cs), r, 1.0, DS_temporary, null_vector,
                              NULL_DOUBLE);
}

}  // namespace gtr_map
