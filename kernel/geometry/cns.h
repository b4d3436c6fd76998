// CNS (boxes and subdivision trees): the cached subdivision trees of curves
// and surfaces, and the piece of a curve inside a box.
//
// The construction module itself is declared in kernel/construct/cns.h; draft
// surfaces in kernel/local_ops/cns.h. kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

// ---------------------------------------------------------------------------
// Subdivision trees (cns_tree.cpp)
// ---------------------------------------------------------------------------

// Tree control values: which split test builds the tree and whether the
// tree is cached on its geometry (1, 2, 5 surfaces cached; 3, 4 surfaces
// owned by the caller; 6, 7 curves, cached).
inline constexpr int CNS_tree_null = 0;
inline constexpr int CNS_tree_one_leaf = 1;
inline constexpr int CNS_tree_standard = 2;
inline constexpr int CNS_tree_marked = 3;
inline constexpr int CNS_tree_coarse = 4;
inline constexpr int CNS_tree_standard_alias = 5;
inline constexpr int CNS_tree_curve = 6;
inline constexpr int CNS_tree_curve_alias = 7;

// Ephemeral class of the per-thread table of tree handles on a geometry node.
inline constexpr int CNS_tree_ephemeral = 105;

// The deepest any tree is split: 2^14 = 16,384 leaves at most, well inside
// the 16-bit counts and references of the tree arrays.
inline constexpr int CNS_tree_depth_cap = 14;

// A subdivision tree. Branches and leaves are numbered apart, each in
// preorder from 0. A child reference c >= 0 is branch c, c < 0 leaf -1 - c;
// a parent reference is `NULL_INT` at the root, p >= 0 for the high child of
// branch p and p < 0 for the low child of branch -1 - p. Curve trees keep
// their t intervals in `leaf_u_lo`, `leaf_u_hi` and have no v arrays,
// `split_dirs` or split counts.
struct CNS_tree {
    int control;
    short n_branches;
    short n_leaves;
    double angular_error;   // radians: twice the widest half-angle accepted by the split tests
    double distance_error;  // metres
    REAL_VALUES_s* split_parms;
    SHORT_VALUES_s* branch_parents;
    SHORT_VALUES_s* branch_lo_children;
    SHORT_VALUES_s* branch_hi_children;
    SHORT_VALUES_s* leaf_parents;
    BOX_VALUES_s* leaf_boxes;
    POINT_VALUES_s* leaf_pvecs;
    CHAR_VALUES_s* leaf_marks;  // 'M' or '=' per leaf (control 3 only), else null
    REAL_VALUES_s* leaf_u_lo;
    REAL_VALUES_s* leaf_u_hi;
    REAL_VALUES_s* leaf_v_lo;
    REAL_VALUES_s* leaf_v_hi;
    CHAR_VALUES_s* split_dirs;      // 'U' or 'V' per branch
    SHORT_VALUES_s* leaf_u_splits;  // regular sub-divisions (0 to 10) per leaf, cached surface trees only
    SHORT_VALUES_s* leaf_v_splits;
    node* geometry;
};

// The handle callers hold: a one-word block with the address of the record.
using CNS_tree_t = CNS_tree**;

// The tree of a B_SURFACE or OFFSET_SURF (null for any other kind, an offset
// of a PE_SURF, or a parameter space with an unbounded end). Controls 1, 2
// and 5 return the calling thread's cached tree, made or rebuilt from the
// stored structure on first use; 3 and 4 subdivide afresh into the current
// temporary frame. A control outside 1 to 5 raises a severe error ("Control
// enum $s.").
CNS_tree_t CNS_build_surface_tree(node* surface, int control);

// Drops the calling thread's cached handle (or `handle`) and, unless
// `keep_stored` is set, the stored SU_TREE of a B_SURFACE, OFFSET_SURF or
// PE_SURF.
void CNS_delete_surface_tree(node* surface, CNS_tree_t handle, int keep_stored);

// The calling thread's tree of a B_CURVE (null for any other curve), made
// on first use or rebuilt from the stored CU_TREE. A control other than 6 or
// 7 raises a severe error ("Control enum $s.").
CNS_tree_t CNS_build_curve_tree(node* curve, int control);

// Makes sure a B_CURVE holds a stored CU_TREE, building it when missing.
void CNS_ensure_curve_tree(node* curve, int control);

// As `CNS_delete_surface_tree`, for the tree of a B_CURVE.
void CNS_delete_curve_tree(node* curve, CNS_tree_t handle, int keep_stored);

struct REL_estimate_ref;

// 0 when the svec's parameters (found first when missing) lie outside the
// leaf's parameter box, 1 strictly inside, 2 on its boundary within the
// angular precision; periodic directions are pulled into the leaf first.
int CNS_tree_leaf_contains_svec(svec* point, const REL_estimate_ref* leaf);

// Whether the parameter boxes of leaves a and b touch or overlap, across a
// period where the surface is periodic; a leaf is adjacent to itself.
bool CNS_tree_leaves_adjacent(int a, int b, CNS_tree_t tree, node* surface);

// The leaf's regular sub-division count in u (v): 0 to 10, `NULL_INT` for a
// tree without counts.
int CNS_tree_leaf_u_splits(const REL_estimate_ref* leaf);
int CNS_tree_leaf_v_splits(const REL_estimate_ref* leaf);

// ---------------------------------------------------------------------------
// Boxed curves (cns_boxed_curve.cpp)
// ---------------------------------------------------------------------------

// What `CNS_boxed_curve` answers.
inline constexpr int CNS_boxed_found = 0;              // the piece is in the two cvecs
inline constexpr int CNS_boxed_reference_outside = 1;  // the reference point is not in the box
inline constexpr int CNS_boxed_missed = 2;             // the line misses the box
inline constexpr int CNS_boxed_collapsed = 3;          // the piece is a single point
inline constexpr int CNS_boxed_failed = 4;             // kind not handled, or a march failed

// The arguments of `CNS_boxed_curve`, handed over by value. `reference` is a
// cvec of the curve inside the box, needed for every kind but LINE (null
// there); `extend` asks for an INTERSECTION curve to be extended to the box
// first.
struct CNS_boxed_curve_t {
    cvec* start;  // out
    cvec* end;    // out
    node* curve;
    box b;
    const cvec* reference;
    int extend;
};

// Cuts from the curve the piece inside the box around the reference cvec
// and fills `start` and `end` with it, in the curve's own direction (both
// first set null): lines, circles and ellipses in closed form, other kinds
// by marching out of the box from the reference. Answers one of the codes
// above; an unhandled kind is reported (class 2) and answers 4. The curve's
// sense, flipped for a march, is as before on every way out.
int CNS_boxed_curve(CNS_boxed_curve_t args);

// ---------------------------------------------------------------------------
// Clash tests of widened segments, hulls and Bezier nets (cns_clash.cpp).
// Clash codes: 0 the pieces come within reach of each other, 1 a clash is
// not excluded, 2 apart, 3 (patches only) they meet at one shared corner
// and lie on opposite sides of a plane through it. Tolerance `RES_linear`.
// ---------------------------------------------------------------------------

// The segments p1-p2 widened by w1 and q1-q2 widened by w2: 0, 1 or 2.
// Allocates nothing.
int CNS_segments_clash(vector p1, vector p2, double w1, vector q1, vector q2, double w2);

// The segment p1-p2 widened by w against a convex hull of any dimension:
// 0, 1 or 2 (1 for a dimension it does not know or counts its `vecs` do
// not hold).
int CNS_segment_hull_clash(vector p1, vector p2, double w, const HULL_s* hull);

// The hulls of two Bezier patches (orders and vertex dimensions given),
// refined by their corners: 0 also when two corners coincide, 3 when one
// does and the nets lie on opposite sides of a plane through it; otherwise
// the code of the hull test.
int CNS_patches_clash(BASIC_PATCH_s* first, int u_order1, int v_order1, int dim1, BASIC_PATCH_s* second,
                      int u_order2, int v_order2, int dim2);

// The hull test of two Bezier segments, their hulls made when missing.
int CNS_segments_hulls_clash(BASIC_SEGMENT_s* first, int order1, int dim1, BASIC_SEGMENT_s* second, int order2,
                             int dim2);

// ---------------------------------------------------------------------------
// Curve trees used by marching
// ---------------------------------------------------------------------------

// For a B-curve, makes sure its "CURVE_DATA" exists and builds its
// subdivision tree ("CU_TREE") when the `tree` field is null; other node
// types are left alone (cns_tree.cpp).
void CNS_ensure_curve_tree(node* curve, int flag);
