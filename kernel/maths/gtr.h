// GTR: "TRANSFORM" nodes and the transformation of points, boxes, hulls,
// curves and surfaces.
//
// A transform maps a point x to s (R x + t): rotate by R, translate by t,
// scale by s, each step taken only when its bit of `flag` is set (1
// translation, 2 rotation, 4 scale, 8 reflection, 16 general affine, which
// always comes with 2). A part whose bit is clear holds its exact identity
// value, so code tests bits instead of values. `max_scale` is null until
// `MAT_max_transform_scale` computes it; every operation here that changes
// R or s sets it back to null.
//
// The 4 by 4 homogeneous form of a transform is sixteen doubles row by row:
// rows 0 to 2 hold R with t in column 3; row 3 holds the perspective vector
// (zeros when null) and 1 / s (0 when s is null).
//
// A holder is a reference to the caller's pointer: operations that make a
// new node (a copy, a converted curve, a node made from a matrix) store it
// there.
#pragma once

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// Flag bits of a "TRANSFORM".
inline constexpr int GTR_translation_bit = 1;
inline constexpr int GTR_rotation_bit = 2;
inline constexpr int GTR_scale_bit = 4;
inline constexpr int GTR_reflection_bit = 8;
inline constexpr int GTR_general_bit = 16;

// ---------------------------------------------------------------------------
// Rotations and the application of transforms to small records
// (file "GTR_APPLY")
// ---------------------------------------------------------------------------

// R(a, sn, cs) = cs I + (1 - cs) a a^T + sn [a]x for the unit axis a and the
// sine and cosine of the angle, into nine doubles row by row.
void MAT_rotation_matrix(double* out, vector axis, double sn, double cs);

// (I - R) q: the translation that keeps the point q fixed under the rotation.
vector MAT_rotation_offset(vector q, vector axis, double sn, double cs);

// v := R v.
void MAT_rotate_vector(vector& v, vector axis, double sn, double cs);

// p := R p + (I - R) q: p rotated about the line through q along the axis.
void MAT_rotate_point_about_line(vector& p, vector q, vector axis, double sn, double cs);

// The box of R p over the box, shifted by (I - R) q.
void GTR_rotate_box(box& b, vector q, vector axis, double sn, double cs);

// p := s (R p + t), each step only when its bit is set.
void MAT_transform_point(vector& p, const TRANSFORM_s* transform);

// v := s R v (no translation).
void MAT_transform_vector(vector& v, const TRANSFORM_s* transform);

// d := R d, renormalised when the transform is general affine; no
// translation, no scale.
void MAT_transform_direction(vector& d, const TRANSFORM_s* transform);

// The inverse of the transform's R into `out`: its transpose, or for a
// general affine transform its true inverse. A singular general-affine R is
// a severe internal error reported from `routine`, which unwinds.
void GTR_inverse_rotation_matrix(double* out, const TRANSFORM_s* transform, const char* routine);

// p := R^-1 (p / s - t), each step only when its bit is set. R^-1 is the
// transpose of R, or its true inverse for a general affine transform.
void MAT_inverse_transform_point(vector& p, const TRANSFORM_s* transform);

// d := R^-1 d when the transform rotates, renormalised when general affine.
void MAT_inverse_transform_direction(vector& d, const TRANSFORM_s* transform);

// The box of the transformed box: R applied to the box, then t added, then
// each axis scaled with its bounds kept in order.
void GTR_transform_box(box& b, const TRANSFORM_s* transform);

// The inverse steps of `GTR_transform_box` in reverse order.
void GTR_inverse_transform_box(box& b, const TRANSFORM_s* transform);

// Maps a cached convex hull in place (logged first): plane points and
// corners are rotated, translated and scaled as the bits say; plane normals
// only rotated.
void GTR_transform_hull(HULL_s* hull, int flag, const double* r, vector t, double s);

// The largest factor by which the transform stretches a length, cached in
// `max_scale` (the node logged first). When no eigenvalue is found, the
// mild internal error "Can't find max_scale" is reported and the null double
// returned.
double MAT_max_transform_scale(TRANSFORM_s* transform);

// ---------------------------------------------------------------------------
// TRANSFORM nodes (file "GTR_TRANSFORMS")
// ---------------------------------------------------------------------------

// A new transform with the given flag; the flagged parts are zero for the
// caller to fill, the others identity; `max_scale` and the perspective null.
// `perm` is 2 (permanent) or 3 (temporary).
TRANSFORM_s* GTR_create_transform(int flag, int perm);

// Sets R to the identity when bit 2 is clear, t to zero when bit 1 is clear
// and s to 1 when bit 4 is clear (logging the node first).
void GTR_reset_unflagged_parts(TRANSFORM_s* transform);

TRANSFORM_s* GTR_create_identity(int perm);

// Whether the transform is rigid: its classification has none of the bits
// 4 (scale), 8 (reflection) and 16 (general affine) and it has no
// perspective vector (null or zero).
bool GTR_transform_is_rigid(const TRANSFORM_s*);
TRANSFORM_s* GTR_create_translation(vector translation, int perm);

// Rotation about the unit axis through the point, flag 3 also for a zero
// angle.
TRANSFORM_s* GTR_create_rotation(vector point, vector axis, double sn, double cs, int perm);

// x' = factor x + (1 - factor) centre; flag 5.
TRANSFORM_s* GTR_create_scaling(double factor, vector centre, int perm);

// Mirror in the plane through the point with the unit normal; flag 11.
TRANSFORM_s* GTR_create_reflection(vector point, vector normal, int perm);

// The rigid motion turning the unit direction a into the unit direction b
// about p, then carrying p to q.
TRANSFORM_s* GTR_create_alignment(vector p, vector a, vector q, vector b, int perm);

// A transform of the given parts, its flag classified and every part
// classified as absent snapped to its identity value. A general-affine R
// whose |det| is not above `RES_linear` cannot be inverted and is refused:
// the result is null and nothing is made.
TRANSFORM_s* GTR_create_general(vector translation, const double* matrix, double scale, int perm,
                                vector perspective, double max_scale);

// The flag bits of the transform's R, t and s.
int GTR_classify_transform(const TRANSFORM_s* transform);

// transform := second after transform.
void GTR_compose_transforms(TRANSFORM_s* transform, const TRANSFORM_s* second);

// transform := inverse of second after transform.
void GTR_compose_inverse(TRANSFORM_s* transform, const TRANSFORM_s* second);

// transform := its inverse; the flag is kept.
void GTR_invert_transform(TRANSFORM_s* transform);

// transform := the rotation about the axis through the point after it.
void GTR_rotate_transform(TRANSFORM_s* transform, vector point, vector axis, double sn, double cs);

// transform := the translation by the vector after it.
void GTR_move_transform(TRANSFORM_s* transform, vector translation);

// The homogeneous form of the transform.
void GTR_transform_to_4x4(double* matrix, const TRANSFORM_s* transform);

// Results of `GTR_4x4_to_transform`.
inline constexpr int GTR_4x4_invalid = 0;
inline constexpr int GTR_4x4_made = 1;
inline constexpr int GTR_4x4_not_representable = 2;
inline constexpr int GTR_4x4_determinant_fault = 3;

// Makes a transform of a homogeneous matrix and leaves it in the holder: 1
// made (permanent), 0 an invalid transform, 2 not representable, 3 a
// determinant that disagrees with the flags. On 0 and 3 the holder keeps a
// temporary node that dies with its frame; on 2 it is left as it was.
int GTR_4x4_to_transform(TRANSFORM_s*& holder, const double* matrix);

// holder := second after holder through the homogeneous forms; the result
// of `GTR_4x4_to_transform`.
int GTR_compose_by_matrices(TRANSFORM_s*& holder, const TRANSFORM_s* second);

// The transform in the holder followed by second: in place, or with copy
// set a new node of permanence `perm` (null in the holder when a
// perspective composition is not valid).
void GTR_transform_transform(TRANSFORM_s*& holder, const TRANSFORM_s* second, int perm, bool copy);

// ---------------------------------------------------------------------------
// Curves (file "GTR_CURVES")
// ---------------------------------------------------------------------------

// Transforms the curve in place, or with copy set puts a transformed copy of
// permanence `perm` in the holder. False, with nothing changed and no
// report, for a general affine transform of a curve other than "LINE",
// "PE_CURVE", "TRIMMED_CURVE" and "B_CURVE". An unknown kind is a mild
// interface error "GTR_transform_curve not given a valid curve".
bool GTR_transform_curve(node*& holder, TRANSFORM_s* transform, int perm, bool copy);

// Rotates the curve in place about the unit axis through the point.
void GTR_rotate_curve(node* curve, vector point, vector axis, double sn, double cs);

// Moves the curve in place by the vector.
void GTR_move_curve(node* curve, vector translation);

// Whether a point keeps its parameter on the curve under a transform with
// these flag bits.
bool GTR_invariant_parm_curve(node* curve, int flags);

// The parameters on the transformed curve of `count` parameters on the
// untransformed one; unmapped outputs are null. With fill set, the missing
// ones are found by evaluation and parameterisation. Returns how many were
// found.
int GTR_transform_curve_parms(double* out, node* curve, TRANSFORM_s* transform, bool fill, int count,
                              const double* in);

// A transform that may convert its curve or surface first.
struct GTR_conversion_request {
    node* geometry;             // the holder: the curve or surface, then the result
    TRANSFORM_s* transform;
    interval u;                 // curves: t0, t1; null bounds for the natural range
    interval v;                 // surfaces only
    double tolerance;
    int perm;
};

// Results of the conversion fallbacks.
inline constexpr int GTR_transformed_exactly = 0;
inline constexpr int GTR_converted_1 = 2;
inline constexpr int GTR_converted_2 = 3;
inline constexpr int GTR_conversion_failed = 4;

// Transforms the curve, converting it to a B-curve when the transform is
// refused: 0 exact, 2 or 3 converted and transformed, 4 failed.
int GTR_transform_curve_by_conversion(GTR_conversion_request& request);

// ---------------------------------------------------------------------------
// Surfaces and points (file "GTR_SURFACES")
// ---------------------------------------------------------------------------

// As `GTR_transform_curve` for surfaces; only "PLANE", "PE_SURF" and
// "B_SURFACE" accept a general affine transform. An unknown kind is a mild
// interface error "GTR_transform_surface not given a valid surface".
bool GTR_transform_surface(node*& holder, TRANSFORM_s* transform, int perm, bool copy);

void GTR_rotate_surface(node* surface, vector point, vector axis, double sn, double cs);
void GTR_move_surface(node* surface, vector translation);

// Whether a point keeps its (u, v) on the surface under these flag bits.
bool GTR_invariant_parm_surface(node* surface, int flags);

// The (u, v) pairs on the transformed surface of `count` pairs on the
// untransformed one; returns how many were found.
int GTR_transform_surface_parms(double* out_u, double* out_v, node* surface, TRANSFORM_s* transform,
                                bool fill, int count, const double* in_u, const double* in_v);

// Transforms the surface, converting it first when the transform is
// refused: 0 exact, 2 or 3 converted and transformed, 4 failed.
int GTR_transform_surface_by_conversion(GTR_conversion_request& request);

// Flips the surface's sense ("+" becomes "-", anything else "+"), logged;
// returns the new sense.
char GTR_flip_sense(node* surface);

// Point nodes: the `pvec` point-mapped in place; or with copy set a
// transformed copy in the holder; rotated about a line; moved.
void GTR_transform_point_node(POINT_s* point, const TRANSFORM_s* transform);
void GTR_transform_point(node*& holder, TRANSFORM_s* transform, int perm, bool copy);
void GTR_rotate_point(POINT_s* point, vector q, vector axis, double sn, double cs);
void GTR_move_point(POINT_s* point, vector translation);

// ---------------------------------------------------------------------------
// The identity test (file "GTR_IDENTITY")
// ---------------------------------------------------------------------------

// True when the transform moves nothing that matters: its translation is
// not longer than `RES_linear`, its scale and the rotation entries above the
// diagonal (unless general affine) are within the angular precision of the
// identity's, and each of the eight corners of the size box moves by at most
// `RES_linear`.
bool MAT_transform_is_identity(const TRANSFORM_s* transform);
