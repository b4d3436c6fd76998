// Where a B-spline piece meets a plane, as parameter intervals: the height
// of the curve above the plane is a B-spline whose control values are the
// heights of the control vertices. The piece is clipped to where the hull of
// (vertex parameter, height) can reach a band of plus or minus `RES_linear`
// and halved when clipping stalls, to a depth of 10 levels; pieces whose
// polygon, or whose curve at a few samples, lies within `RES_linear` of the
// plane become roots, and overlapping roots merge.
//
// Invariants:
// - each level owns one copy of its problem and frees it before returning;
//   the caller's problem is never changed;
// - the heights of a rational piece are clipped on their numerators (as the
//   strip intersector does), never as weighted values against an
//   unweighted band;
// - clipping loops and the recursion are bounded (level 10, the shortest
//   splittable piece, a pass limit).
#include "kernel/intersect/sol.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "SOL";
constexpr const char* file_label = "SOL_B_CURVE_PLANE";

constexpr int level_limit = 10;
constexpr int clip_pass_limit = 200;

// Outcomes of the clip steps.
constexpr int outcome_no_root = 0;
constexpr int outcome_split = 1;
constexpr int outcome_root = 2;

struct plane_frame {
    vector origin;
    vector normal;
};

plane_frame frame_of(node* plane)
{
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    return {p->pvec, p->normal};
}

interval valid_interval(const SOL_bspline_piece& piece)
{
    interval out;
    BGE_knots_interval(&out, &piece.knots);
    return out;
}

// The heights of the control vertices into `heights`; the largest absolute
// height and the parameter of the first vertex that has it; the smallest
// absolute height when all lie strictly on one side, else null.
double plane_distances(const SOL_bspline_piece& piece, const plane_frame& plane, double* largest, double* at,
                       double* heights)
{
    *largest = 0.0;
    *at = NULL_DOUBLE;
    if (piece.vertex_count <= 0) return NULL_DOUBLE;
    bool one_side = true;
    bool positive = false;
    double smallest = 0.0;
    for (int i = 0; i < piece.vertex_count; ++i) {
        const double h = dot(SOL__vertex_point(piece, i) - plane.origin, plane.normal);
        heights[i] = h;
        if (i == 0 || std::fabs(h) > *largest) {
            *largest = std::fabs(h);
            *at = piece.vertex_parameters[i];
        }
        if (i == 0) {
            positive = h > 0.0;
            one_side = h != 0.0;
            smallest = std::fabs(h);
        } else {
            one_side = one_side && (positive ? h > 0.0 : h < 0.0);
            smallest = std::min(smallest, std::fabs(h));
        }
    }
    return one_side ? smallest : NULL_DOUBLE;
}

// The curve's height at t: false when it cannot be evaluated.
bool height_at(double* h, node* curve, double t, const plane_frame& plane)
{
    cvec c{};
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, curve) == 4) return false;
    *h = dot(c.pvec - plane.origin, plane.normal);
    return true;
}

bool piece_on_plane(const SOL_strip& problem, double* heights, const plane_frame& plane)
{
    const interval range = valid_interval(*problem.piece);
    const double tol = RES_linear();
    const double eps = RES_angular();
    double largest = 0.0;
    double at = NULL_DOUBLE;
    const double smallest = plane_distances(*problem.piece, plane, &largest, &at, heights);
    if (largest < tol) return true;
    if (smallest != NULL_DOUBLE && smallest > tol) return false;
    double h = 0.0;
    if (at != NULL_DOUBLE && range.low - eps <= at && at <= range.high + eps) {
        const double t = std::clamp(at, range.low, range.high);
        if (height_at(&h, problem.curve, t, plane) && std::fabs(h) > tol) return false;
    }
    const double step = 0.5 * (range.high - range.low);
    double t = range.low;
    for (int sample = 0; sample < 3; ++sample) {
        if (!height_at(&h, problem.curve, t, plane)) continue;
        if (std::fabs(h) > tol) return false;
        t += step;
    }
    return true;
}

// One clip of the piece towards the plane: true when it cut (clip again);
// otherwise `outcome` says what the piece holds.
bool clip_step(int* outcome, const plane_frame& plane, SOL_strip* problem, double* heights, double* work)
{
    SOL_bspline_piece& piece = *problem->piece;
    const double tol = RES_linear();
    double largest = 0.0;
    double at = NULL_DOUBLE;
    const double smallest = plane_distances(piece, plane, &largest, &at, heights);
    interval band{-tol, tol};
    if (smallest != NULL_DOUBLE) band = {-tol - smallest, tol + smallest};
    interval range;
    bool ok = true;
    const int code = SOL__clip_distances(&range, &ok, piece, heights, work, band);
    if (ok && (code == BGE_clip_start || code == BGE_clip_end || code == BGE_clip_both)) {
        problem->cached = false;
        if (SOL_bspline_piece_restrict(&piece, code, range)) {
            *outcome = outcome_split;
            return true;
        }
    }
    *outcome = outcome_split;
    if (largest <= tol + RES_relative)
        *outcome = outcome_root;
    else if (smallest != NULL_DOUBLE && smallest > tol)
        *outcome = outcome_no_root;
    return false;
}

void add_root(SOL_strip_result* roots, const SOL_strip& problem)
{
    SOL__add_result(roots, valid_interval(*problem.piece), null_interval);
}

// The copy of one level (its piece record on the stack), freed on every way
// out.
class problem_copy {
public:
    explicit problem_copy(const SOL_strip& from) : strip(from)
    {
        SOL_bspline_piece_copy(&own, from.piece);
        strip.piece = &own;
    }
    ~problem_copy() { SOL_bspline_piece_free(&own); }
    problem_copy(const problem_copy&) = delete;
    problem_copy& operator=(const problem_copy&) = delete;
    SOL_strip strip;
    SOL_bspline_piece own{};
};

// The earlier part of a split, freed on every way out.
class split_part {
public:
    split_part() = default;
    ~split_part() { SOL__free_problem(&strip); }
    split_part(const split_part&) = delete;
    split_part& operator=(const split_part&) = delete;
    SOL_strip strip{};
};

}  // namespace

void SOL_b_curve_plane(SOL_strip_result* roots, const SOL_strip* problem, node* plane)
{
    const plane_frame frame = frame_of(plane);
    const int level = problem->level;
    int outcome = outcome_split;
    problem_copy copy(*problem);
    const int n = std::max(copy.strip.piece->vertex_count, 1);
    // The heights, then the clip polygons of a rational piece.
    SOL_work_array<2 * SOL_local_vertices> work(2 * n);
    double* heights = work.get();

    if (level > 1 && piece_on_plane(copy.strip, heights, frame)) {
        add_root(roots, copy.strip);
        return;
    }
    if (level >= level_limit) return;
    for (int pass = 0; pass < clip_pass_limit; ++pass)
        if (!clip_step(&outcome, frame, &copy.strip, heights, heights + n)) break;
    switch (outcome) {
    case outcome_no_root: break;
    case outcome_split: {
        split_part second;
        if (SOL__split_problem(&second.strip, &copy.strip)) {
            SOL_b_curve_plane(roots, &copy.strip, plane);
            SOL_b_curve_plane(roots, &second.strip, plane);
        } else {
            add_root(roots, copy.strip);
        }
        break;
    }
    case outcome_root: add_root(roots, copy.strip); break;
    default:
        ERR_report(module_name, file_label, "SOL_b_curve_plane", ERR_warning, 0, "Unrecognised return");
        break;
    }
}
