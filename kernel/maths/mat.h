// MAT: small dense linear algebra, boxes and parameter boxes, polynomial
// roots and dense linear solvers.
//
// Vectors are passed and returned by value. A 3x3 matrix is nine doubles row
// by row, passed as a pointer to its first element (a `matrix` record's `m`
// or a node's nine-double field); element (i, j) is m[3 * i + j]. An output
// matrix may share storage with an input only where a function says so. No
// function of the vector and matrix group tests its inputs for null: callers
// test first. Tolerances are read at the time of the call: `RES_linear()` of
// the calling thread, `RES_angular_squared()`, `RES_size()`.
#pragma once

#include "kernel/maths/vec.h"

// A node of the node store (kernel/data/ds.h); the mark of a temporary frame.
struct node;

// ---------------------------------------------------------------------------
// Vectors and lines (file "MAT_FUNCTIONS")
// ---------------------------------------------------------------------------

// The unit vector along v; a vector with all components exactly 0 is returned
// unchanged.
vector MAT_normalise(vector v);

// The unit vector along v, dividing by the largest component first so that
// the squares neither overflow nor underflow; a zero vector is returned
// unchanged.
vector MAT_normalise_scaled(vector v);

// A unit vector perpendicular to v (its smallest component zeroed, the other
// two swapped with one negated); (0, 0, 0) for a zero vector.
vector MAT_perpendicular(vector v);

// length = |u x v| and dot = u . v.
void MAT_cross_length_and_dot(double& length, double& dot, vector u, vector v);

// out(i, j) = u_i v_j.
void MAT_outer_product(double* out, vector u, vector v);
// out += k w w^T, on a 3 x 3 matrix held row by row.
void MAT_add_scaled_outer_product(double* out, double k, vector w);

// v with every component smaller in size than `RES_small` set to zero.
vector MAT_snap_small_components(vector v);

// (v . d) d and v - (v . d) d, for a unit vector d.
vector MAT_component_along(vector v, vector d);
vector MAT_remove_component(vector v, vector d);

// The foot of point p on the line through root r along unit d; the second
// takes the root first.
vector MAT_project_point_on_line(vector p, vector r, vector d);
vector MAT_line_foot_of_point(vector r, vector p, vector d);

// The closest points of two lines with unit directions. False when the
// lines are parallel within the angular precision: point1 is then root1 and
// point2 its foot on line 2.
bool MAT_closest_points_on_lines(vector& point1, vector& point2, vector root1, vector direction1,
                                 vector root2, vector direction2);

// Parameters s and t of the closest points r1 + s d1 and r2 - t d2 of two
// lines with directions of any length, w = r2 - r1. False, leaving s and t
// unwritten, when |d1|^2 |d2|^2 - (d1 . d2)^2 is within `RES_tiny` of 0.
bool MAT_closest_parms_on_lines(double& s, double& t, vector w, vector d1, vector d2);

// As `MAT_closest_parms_on_lines`, setting s and t to NULL_DOUBLE first.
bool MAT_closest_parms_on_lines_or_null(double& s, double& t, vector w, vector d1, vector d2);

// The point at p's height along the unit axis a through r and at p's
// distance from it, in the half-plane through the axis towards a x d.
vector MAT_rotate_into_half_plane(vector p, vector r, vector a, vector d);

// ---------------------------------------------------------------------------
// 3x3 matrices (file "MAT_FUNCTIONS")
// ---------------------------------------------------------------------------

// The eigenvalues of a 3x3 matrix: `count` (1 or 3) real values; the
// eigenvectors are not computed and are null.
struct MAT_eigen_record {
    int count;
    double values[3];
    vector vectors[3];
};

void MAT_add_matrices(double* out, const double* a, const double* b);
void MAT_subtract_matrices(double* out, const double* a, const double* b);
void MAT_scale_matrix(double* out, const double* a, double s);

// out = a b; out may be a or b.
void MAT_multiply_matrices(double* out, const double* a, const double* b);

// out = a b for 4x4 matrices (sixteen doubles row by row); out must differ
// from a and b.
void MAT_multiply_4x4(double* out, const double* a, const double* b);

vector MAT_matrix_times_vector(const double* m, vector v);

// out = a transposed; out may be a.
void MAT_transpose_matrix(double* out, const double* a);

double MAT_determinant(const double* a);

// The signed minor of element (i, j).
double MAT_cofactor(const double* a, int i, int j);

// out = the inverse of a. False, out unwritten, when |det a| is not above
// `RES_linear()`.
bool MAT_invert_matrix(double* out, const double* a);

void MAT_identity_matrix(double* out);
void MAT_zero_matrix(double* out);

// The real eigenvalues of a as roots of its characteristic cubic. Returns 0
// (3 only for a count of 0, which the cubic never gives).
int MAT_eigenvalues(MAT_eigen_record& out, const double* a);

// The principal directions dir1, dir2 (unit, in the plane of the unit
// normal n) and values lambda1, lambda2 of the form q restricted to that
// plane. A repeated value, and a form whose directions cannot be told apart,
// answer the plane's own axes.
void MAT_eigenvectors_in_plane(double& lambda1, vector& dir1, double& lambda2, vector& dir2,
                               const double* q, vector n);

// Not provided: reports the mild internal error "Function not implemented
// yet" and returns 0.
int MAT_eigenvectors();

// ---------------------------------------------------------------------------
// Boxes and parameter boxes (file "MAT_FUNCTIONS")
// ---------------------------------------------------------------------------

// Grows the box by a point; a null box (x high) becomes the degenerate box at
// the point. Returns true.
bool MAT_box_add_point(box& b, vector point);

// Grows the box by `count` points; a null box starts at the first. A null box
// stays null when the count is 0. Returns true.
bool MAT_box_add_points(box& b, const vector* points, int count);

// a becomes the union of a and b (null by x low): a null b leaves a, a null a
// takes b.
void MAT_box_unite(box& a, const box& b);

// The union of the non-null boxes (by x high) of the array; null when there
// are none.
void MAT_box_of_boxes(box& out, const box* boxes, int count);

// out = the intersection of a and b, bounds crossed by at most `RES_linear()`
// snapped together. A null input gives the other box and true; two null
// boxes, or an empty intersection, give a null out and false.
bool MAT_box_intersect(box& out, box a, box b);

// Whether the boxes lie within `RES_linear()` of each other on every axis.
// Exactly one null box clashes; two null boxes do not.
bool MAT_boxes_clash(const box& a, const box& b);

// Scales each axis about its centre by factor, the width capped at
// `RES_size()`; a negative factor turns the axis over. Returns true.
bool MAT_box_enlarge(box& b, double factor);

// The distance from the point to the box, 0 inside.
double MAT_point_box_distance(vector point, const box& b);

// Whether the point lies within tolerance (+ `RES_linear()`) of the box; a
// null tolerance accepts every point.
bool MAT_point_near_box(const box& b, double tolerance, vector point);

// out = a box holding v / |v| for every v of the box.
void MAT_normalise_box(box& out, box b);

// out = the box of m p for every p of the box.
void MAT_matrix_times_box(box& out, const double* m, box b);

// The eight corners, x varying fastest in the order (lll, hll, lhl, llh, hhl,
// hlh, lhh, hhh).
void MAT_box_corners(vector* corners, box b);

// Unites the parameter box (u, v) with (source_u, source_v) bound by bound:
// a null bound takes the source's, a null source bound changes nothing.
void MAT_uvbox_unite(interval& u, interval& v, interval source_u, interval source_v);

// (u_out, v_out) = the intersection of two parameter boxes (null by u high),
// bounds crossed by at most `RES_linear()` snapped together. False, outputs
// unwritten, when both are null; true, outputs unwritten, when one is; an
// empty intersection nulls both outputs and answers false.
bool MAT_uvbox_intersect(interval& u_out, interval& v_out, interval u_a, interval v_a, interval u_b,
                         interval v_b);

// Grows the parameter box by (pu, pv); a null bound takes the parameter, a
// null parameter never changes a non-null bound.
void MAT_uvbox_add_parms(interval& u, interval& v, double pu, double pv);

// ---------------------------------------------------------------------------
// Polynomial roots (file "MAT_ROOTS")
// ---------------------------------------------------------------------------

// Results of `MAT_quadratic_roots`.
inline constexpr int MAT_two_roots = 0;
inline constexpr int MAT_no_real_root = 1;
inline constexpr int MAT_linear_root = 2;
inline constexpr int MAT_no_root = 3;
inline constexpr int MAT_every_root = 4;

// The real roots of a x^2 + b x + c, unsorted: `MAT_two_roots` (equal for a
// double root), `MAT_no_real_root`, `MAT_linear_root` (a negligible against
// b and c: one root, second null), `MAT_no_root` (c = 0 with c not 0) or
// `MAT_every_root` (all taken as 0). Entries without a root are null.
int MAT_quadratic_roots(double* roots, double a, double b, double c);

// The real roots of x^3 + a x^2 + b x + c: 3 (repeated roots repeated) or 1
// (the other two entries null).
int MAT_cubic_roots(double* roots, double a, double b, double c);

// At most three Newton steps on x^3 + a x^2 + b x + c from x, each kept only
// when it lowers |f|.
double MAT_cubic_polish(double x, double a, double b, double c);

// The real roots of x^4 + a x^3 + b x^2 + c x + d: the count (0, 2 or 4)
// written to the first entries; the others are null.
int MAT_quartic_roots(double* roots, double a, double b, double c, double d);

// ---------------------------------------------------------------------------
// Dense linear solvers (file "MAT_SOLVE")
// ---------------------------------------------------------------------------
//
// Matrices are row-major: A is n x n, the right-hand sides B and the solution
// X are n x m (row i holds the m values of variable i). A scaled pivot, or
// one minus a ratio of two products, at or below `RES_relative` counts as 0.

// The largest n of `MAT_least_squares`.
inline constexpr int MAT_least_squares_max = 6;

// Solves A X = B by elimination with scaled partial pivoting (a 2x2 system
// with one right-hand side by Cramer's rule). A and B are not changed; X is
// written only when solved. False for a singular system or n, m below 1.
bool MAT_solve_linear_system(double* x, const double* a, const double* b, int n, int m);

// Reduces A to upper-triangular form in place, B alongside. False at the
// first negligible pivot.
bool MAT_eliminate(double* a, double* b, int n, int m);

// X from the upper triangle of A and the reduced B.
void MAT_back_substitute(double* x, const double* a, const double* b, int n, int m);

// The least-squares solution x (n values) of A x = b with A rows x n, through
// the normal equations. False when n is outside 1 to 6 or the normal matrix
// is not positive definite; x is then unwritten.
bool MAT_least_squares(double* x, const double* a, const double* b, int rows, int n);

// out (n x n2) = A^T B for A rows x n and B rows x n2.
void MAT_normal_matrix(double* out, const double* a, const double* b, int rows, int n, int n2);

// out (n) = A^T b.
void MAT_normal_rhs(double* out, const double* a, const double* b, int rows, int n);

// Cholesky factorisation of the symmetric n x n matrix in place: both
// triangles hold the factor. False at a pivot that is not positive or is
// negligible against the sum it is reduced by.
bool MAT_cholesky(double* n_matrix, int n);

// y from the lower triangle L y = c.
void MAT_forward_substitute(double* y, const double* l, const double* c, int n);

// Work memory of `needed` doubles: the stack buffer when its capacity holds
// them, else a block of the node store's work memory in a temporary frame
// opened on first need (`mark`, the frame's mark from `DS_temp_mark`, and
// `mark_taken`), which the caller clears with `DS_temp_clear (mark)` before
// returning. Null when the store found no memory (it has reported), and,
// with no report, when `needed` doubles pass what one block may hold.
double* MAT_work_array(node*& mark, bool& mark_taken, double* stack_buffer, int capacity, int needed);

void MAT_copy_reals(double* to, const double* from, int count);
void MAT_swap_reals(double& a, double& b);
