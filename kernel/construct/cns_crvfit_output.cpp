// Curve-fit output: the C1 cubic B-spline form of a section list (every
// interior break a double knot, closed fits wrapped round), the section
// breaks with their points, and the B-curves of a whole fit.
//
// Invariants:
// - a form of r sections has 2r + 2 vertices per component and 2r + 6
//   expanded knots shared by every component;
// - the arrays handed back are blocks of the current frame; the fit's own
//   sections are freed by `CNS_crvfit_make_curves` before it returns.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

namespace {

// Turns a list of cubic Bezier sections, each holding one block of control points per fitted
// component, into B-spline arrays, break points or finished B-curves. The curve maker runs the
// fit, passes its sections to the B-spline conversion, compresses the expanded knots into distinct
// values with multiplicities and makes one curve per component from them. The break extraction is
// a separate route over the same kind of list. Both walks accept a list that ends in null or one
// that links back to its first section.
constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_CRVFIT_OUTPUT";

// A count of zero or less still asks for room for one element, so no request has size zero. The
// elements are raw storage; no constructor runs.
template <class T>
T* frame_array(int n)
{
    return static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * (n > 0 ? n : 1), 2, nullptr));
}

bool ends_meet(vector a, vector b)
{
    const auto snap = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    const vector d{snap(a.x - b.x), snap(a.y - b.y), snap(a.z - b.z)};
    return std::sqrt(dot(d, d)) <= RES_linear();
}

}  // namespace

// One knot vector serves every component, as all components share the section breaks. Two sections
// over [0, 1] and [1, 3] give n = 6 vertices and the 10 knots 0 0 0 0 1 1 3 3 3 3 when open. The
// closed flag is taken as given; the end points are not compared here.
void CNS_crvfit_bspline_form(int* n_vertices, vector*** vertices, int* n_knots, double** knots, int* n_sections,
                             CNS_crvfit_errors* errors, CNS_crvfit_section* first, bool closed, int count)
{
    int r = 0;
    double dist_sq = -1, angle = -1, callback = -1;
    CNS_crvfit_section* last = first;
    for (CNS_crvfit_section* s = first; s != nullptr;) {
        ++r;
        last = s;
        dist_sq = std::fmax(dist_sq, s->max_distance_sq);
        angle = std::fmax(angle, s->max_angle);
        callback = std::fmax(callback, s->max_callback_error);
        s = s->next;
        if (s == first) break;
    }
    // The maxima start at -1, so a measure that no section raises stays -1. The distance is kept
    // squared during the walk and its root is taken once, with the negative marker kept away from
    // the root.
    if (errors != nullptr) *errors = {dist_sq < 0 ? -1.0 : AGA_sqrt(dist_sq), angle, callback};
    const int n = 2 * r + 2;
    *n_sections = r;
    *n_vertices = n;
    *n_knots = n + 4;
    double* K = frame_array<double>(n + 4);
    vector** V = frame_array<vector*>(count);
    for (int i = 0; i < count; ++i) V[i] = frame_array<vector>(n);
    *knots = K;
    *vertices = V;
    // From here on the first and last sections are dereferenced, so an empty list has to leave
    // before this point.
    if (r == 0) return;

    int k = 0;
    for (int j = 0; j < 4; ++j) K[k++] = first->t_start;
    int v = 0;
    for (int i = 0; i < count; ++i) V[i][0] = first->blocks[i].control[0];
    v = 1;
    CNS_crvfit_section* s = first;
    for (int j = 0; j < r; ++j, s = s->next) {
        if (j > 0) {
            K[k++] = s->t_start;
            K[k++] = s->t_start;
        }
        // Only the two inner control points of a section are stored. The joint is implied by the
        // double knot, which relies on the sections meeting C1: between spans of length 1 and 2
        // with neighbouring arms a and b it lies at (2a + b) / 3.
        for (int i = 0; i < count; ++i) {
            V[i][v] = s->blocks[i].control[1];
            V[i][v + 1] = s->blocks[i].control[2];
        }
        v += 2;
    }
    for (int i = 0; i < count; ++i) V[i][v] = last->blocks[i].control[3];
    for (int j = 0; j < 4; ++j) K[k++] = last->t_end;

    if (closed) {
        // The periodic ends: the first vertex is the last section's inner
        // arm and the last vertex the first section's, so that the spans
        // at both ends run through the joint as the sections do.
        for (int i = 0; i < count; ++i) {
            V[i][0] = V[i][n - 2];
            V[i][n - 1] = V[i][1];
        }
        // The outer knots repeat the neighbouring span across the joint. In the example above,
        // K[1] = 0 - (3 - 1) = -2 and K[9] = 3 + 1 - 0 = 4, giving -2 -2 0 0 1 1 3 3 4 4. K[n + 3]
        // must still hold the end parameter when it is read here, so the upper end is changed
        // afterwards.
        K[1] = K[0] - (K[n + 3] - K[n - 1]);
        K[0] = K[1];
        K[n + 3] = K[n] + K[4] - K[3];
        K[n + 2] = K[n + 3];
    }
}

// Closure is decided from the geometry, and the bool argument is ignored. The outputs are cleared
// first, so a refused list leaves a count of 0 and null arrays.
void CNS_crvfit_extract_sections(int* n_points, double** parms, vector** points, CNS_crvfit_section* first, bool,
                                 int count)
{
    *n_points = 0;
    *parms = nullptr;
    *points = nullptr;
    if (first == nullptr || count < 1 || vector_is_null(first->blocks[0].control[0])) {
        ERR_report(module_name, file_label, "CNS_crvfit_extract_sections", ERR_warning, 0,
                   "no bezier segs found at all!");
        return;
    }
    int r = 0;
    CNS_crvfit_section* last = first;
    for (CNS_crvfit_section* s = first; s != nullptr;) {
        ++r;
        last = s;
        s = s->next;
        if (s == first) break;
    }
    // One component whose ends do not meet makes the whole fit open, because all components share
    // a single parameter array.
    bool closed = true;
    for (int i = 0; i < count && closed; ++i)
        closed = ends_meet(last->blocks[i].control[3], first->blocks[i].control[0]);
    // A closed fit leaves out the final point, which would repeat the first; an open one needs an
    // extra entry for the end of the last section.
    const int n = closed ? r : r + 1;
    double* t = frame_array<double>(n);
    vector* p = frame_array<vector>(n * count);
    CNS_crvfit_section* s = first;
    for (int j = 0; j < r; ++j, s = s->next) {
        t[j] = s->t_start;
        // Points are grouped by break, then by component: with two components, the second break
        // fills entries 2 and 3.
        for (int i = 0; i < count; ++i) p[j * count + i] = s->blocks[i].control[0];
    }
    if (!closed) {
        t[r] = last->t_end;
        for (int i = 0; i < count; ++i) p[r * count + i] = last->blocks[i].control[3];
    }
    *n_points = n;
    *parms = t;
    *points = p;
}

// Two arguments work both ways: `max_sections` brings the limit and returns the number of sections
// used, while `derivative_lengths` brings a flag and returns whether the fit is closed, even when
// the fit fails.
int CNS_crvfit_make_curves(B_CURVE_s** curves, CNS_crvfit_errors* errors, CNS_crvfit_result* results,
                           int* max_sections, int count, CNS_crvfit_component* components, double t0, double t1,
                           int n_knots, const double* knots, const CNS_crvfit_tolerances* tolerances,
                           CNS_crvfit_error_callback error_callback, void* callback_data, bool use_tangents,
                           int perm, bool method_3, unsigned char* derivative_lengths, bool refine,
                           bool tolerate_failures)
{
    for (int i = 0; i < count; ++i) curves[i] = nullptr;
    CNS_crvfit_section* first = nullptr;
    unsigned char closed = 0;
    const int fitted = CNS_crvfit(&first, &closed, results, count, components, t0, t1, n_knots, knots, tolerances,
                                  error_callback, callback_data, use_tangents, 0, method_3,
                                  *derivative_lengths != 0, refine, *max_sections, tolerate_failures);
    *derivative_lengths = closed;
    if (fitted != 0) {
        ERR_report(module_name, file_label, "CNS_crvfit_make_curves", ERR_mild_internal, fitted,
                   "CNS_crvfit returns fail");
        CNS_crvfit_free_sections(first);
        return fitted;
    }
    int n = 0, n_expanded = 0, r = 0;
    vector** vertices = nullptr;
    double* expanded = nullptr;
    CNS_crvfit_bspline_form(&n, &vertices, &n_expanded, &expanded, &r, errors, first, closed != 0, count);
    *max_sections = r;

    std::vector<double> distinct;
    std::vector<int> multiplicity;
    for (int j = 0; j < n_expanded; ++j) {
        // Each knot is compared with the first value of its group, not with its predecessor, so a
        // run of tiny steps cannot drift into one group. The closed example becomes -2, 0, 1, 3,
        // 4, each with multiplicity 2.
        if (!distinct.empty() && std::fabs(expanded[j] - distinct.back()) <= RES_angular()) {
            ++multiplicity.back();
        } else {
            distinct.push_back(expanded[j]);
            multiplicity.push_back(1);
        }
    }
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const CNS_b_curve_result_t made =
            CNS_b_curve(&curves[i], 3, n, &vertices[i][0].x, static_cast<int>(distinct.size()), distinct.data(),
                        multiplicity.data(), true, 0, true, false, closed != 0, true, closed != 0, false, 3, false,
                        1, perm);
        // A failed check sets the result to 1 but does not stop the loop, so the remaining
        // components still get their curves.
        if (made != CNS_b_curve_made) result = 1;
    }
    // The component blocks go first, since their addresses are read from the pointer array freed
    // next.
    for (int i = 0; i < count; ++i) DS_free(vertices[i]);
    DS_free(vertices);
    DS_free(expanded);
    CNS_crvfit_free_sections(first);
    return result;
}
