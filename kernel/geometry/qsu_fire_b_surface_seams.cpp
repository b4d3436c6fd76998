// Seams, bounds and winding of the 2-D patch of the B-surface ray firing.
//
// A periodic direction is fired at as an open one: the net is trimmed to
// its valid range, and when the iso-line at the seam may pass through the
// origin (the ray would cross the seam) the net is cut at an iso-line the
// ray keeps clear of, at a knot or else at a sampled fraction of a span,
// and the part below the cut is moved a period up behind the part above
// it, so the seam lies where no hit can be. The winding number of the
// net's border about the origin gives the side of a hit on a patch cut on
// every side.
//
// Invariants: every patch made here is owned by the caller's record it was
// written to, and freed on every exit by the scope that declared it; a join
// frees both of its inputs.
#include "kernel/geometry/qsu.h"

#include "kernel/intersect/icc.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int current_frame = 2;

// Doubles on the stack up to `local_size`, else a workspace block released
// on every exit.
class scratch_doubles {
public:
    explicit scratch_doubles(int n)
        : data_(n <= local_size ? local_
                                : static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * n, current_frame,
                                                                nullptr)))
    {
    }
    ~scratch_doubles()
    {
        if (data_ != local_) DS_free(data_);
    }
    scratch_doubles(const scratch_doubles&) = delete;
    scratch_doubles& operator=(const scratch_doubles&) = delete;
    double* get() { return data_; }

private:
    static constexpr int local_size = 256;  // 128 points
    double local_[local_size];
    double* data_;
};

class patch_owner {
public:
    explicit patch_owner(QSU_ray_patch* p) : p_(p) {}
    ~patch_owner() { QSU__free_ray_patch(p_); }
    patch_owner(const patch_owner&) = delete;
    patch_owner& operator=(const patch_owner&) = delete;

private:
    QSU_ray_patch* p_;
};

const double* point_of(const QSU_ray_patch* p, int i, int j) { return p->points + 2 * (j * p->n[0] + i); }

// Point e of the line of control points at `index` of `direction`: a column
// (fixed u index) for u, a row (fixed v index) for v.
const double* line_point(const QSU_ray_patch* p, int direction, int index, int e)
{
    return direction == 0 ? point_of(p, index, e) : point_of(p, e, index);
}

int accept_any(void*, int, int, const double*) { return 0; }

// Whether the 2-D B-spline polygon of `count` points on `knots` may pass
// through the origin within the patch tolerance.
bool polygon_may_reach_origin(double* values, int count, const BGE_knots& knots, double tolerance)
{
    const SOL_zero_handler handler{accept_any, nullptr};
    const SOL_zero_tolerance eps{tolerance, true};
    return SOL_bspline_zeros(&handler, values, false, 2, knots.degree, knots.n_knots, knots.knots, knots.mults, count,
                             false, &eps) != 2;
}

// The point at t of the B-spline along `direction` whose control points are
// the line at `line` of the other direction (de Boor).
void evaluate_along(double out[2], const QSU_ray_patch* p, int direction, int line, double t)
{
    const BGE_knots& k = p->knots[direction];
    const int deg = k.degree;
    const int count = p->n[direction];
    scratch_doubles U(count + deg + 1);
    BGE_knots_expand(U.get(), &k, 0, count + deg + 1);
    int span = deg;
    while (span < count - 1 && U.get()[span + 1] <= t) ++span;
    scratch_doubles d(2 * (deg + 1));
    for (int r = 0; r <= deg; ++r) {
        const double* P = direction == 0 ? point_of(p, span - deg + r, line) : point_of(p, line, span - deg + r);
        d.get()[2 * r] = P[0];
        d.get()[2 * r + 1] = P[1];
    }
    for (int r = 1; r <= deg; ++r)
        for (int j = deg; j >= r; --j) {
            const int i = span - deg + j;
            const double gap = U.get()[i + deg + 1 - r] - U.get()[i];
            const double alpha = gap > 0.0 ? (t - U.get()[i]) / gap : 0.0;
            for (int c = 0; c < 2; ++c) d.get()[2 * j + c] = (1.0 - alpha) * d.get()[2 * (j - 1) + c] + alpha * d.get()[2 * j + c];
        }
    out[0] = d.get()[2 * deg];
    out[1] = d.get()[2 * deg + 1];
}

// Cuts a copy of `patch` at t (null: at knot `index`) of `direction`:
// `second` keeps the part below, `first` receives the part above.
void cut_into_halves(QSU_ray_patch* first, QSU_ray_patch* second, const QSU_ray_patch* patch, int direction, double t,
                     int index)
{
    QSU__copy_ray_patch(second, patch);
    QSU__ray_patch_insert_knot(first, second, direction, t, index, 1);
}

// Opens `direction` of `patch` at a seam the ray keeps clear of, into
// `out`: false when no seam was found.
bool open_seam(QSU_ray_patch* out, QSU_ray_patch* patch, int direction)
{
    QSU_ray_patch first{};
    QSU_ray_patch second{};
    patch_owner first_owner(&first);
    patch_owner second_owner(&second);
    if (!QSU__rf_open_at_knot(&first, &second, patch, direction) &&
        !QSU__rf_open_at_sample(&first, &second, patch, direction, 0, patch->knots[direction].n_knots - 2))
        return false;
    QSU__rf_move_seam(out, &first, &second, direction);
    out->knots[direction].start_code = BGE_end_split;
    out->knots[direction].end_code = BGE_end_split;
    return true;
}

int fire(const QSU_ray_hit_callback* callback, QSU_ray_patch* patch, node* surface, const QSU_ray_frame* frame,
         const QSU_ray_options* options)
{
    interval fu = null_interval;
    interval fv = null_interval;
    return bspline_2d_rayfire(callback, patch, surface, &fu, &fv, frame, options, 0, false, false, 0);
}

}  // namespace

void QSU__rf_projection_bounds(double* lows, double* highs, const QSU_ray_patch* patch, bool row_wise, double a,
                               double b)
{
    const int m = patch->n[0];
    const int n = patch->n[1];
    const int outer = row_wise ? n : m;
    const int inner = row_wise ? m : n;
    for (int o = 0; o < outer; ++o) {
        double low = 0.0;
        double high = 0.0;
        for (int e = 0; e < inner; ++e) {
            const double* P = row_wise ? point_of(patch, e, o) : point_of(patch, o, e);
            const double s = a * P[0] + b * P[1];
            if (e == 0 || s < low) low = s;
            if (e == 0 || s > high) high = s;
        }
        lows[o] = low;
        highs[o] = high;
    }
}

bool QSU__rf_boundary_hits(const QSU_ray_patch* patch, int direction, int index)
{
    const int across = 1 - direction;
    const int count = patch->n[across];
    scratch_doubles values(2 * count);
    for (int e = 0; e < count; ++e) {
        const double* P = line_point(patch, direction, index, e);
        values.get()[2 * e] = P[0];
        values.get()[2 * e + 1] = P[1];
    }
    return polygon_may_reach_origin(values.get(), count, patch->knots[across], patch->tolerance);
}

bool QSU__rf_iso_line_hits(const QSU_ray_patch* patch, int direction, int span, double fraction)
{
    const BGE_knots& k = patch->knots[direction];
    const double t = (1.0 - fraction) * k.knots[span] + fraction * k.knots[span + 1];
    const int across = 1 - direction;
    const int count = patch->n[across];
    scratch_doubles values(2 * count);
    for (int e = 0; e < count; ++e) evaluate_along(values.get() + 2 * e, patch, direction, e, t);
    return polygon_may_reach_origin(values.get(), count, patch->knots[across], patch->tolerance);
}

bool QSU__rf_open_at_knot(QSU_ray_patch* first, QSU_ray_patch* second, QSU_ray_patch* patch, int direction)
{
    const BGE_knots& k = patch->knots[direction];
    if (k.n_knots < 3) {
        patch->seam_tried[direction] = true;
        return false;
    }
    // A break is tried first, from the middle out: its control row is the
    // iso-line there, and the net is cut without inserting knots. Only
    // then the other knots, whose iso-line is the boundary row the cut
    // would make.
    std::vector<int> breaks(static_cast<std::size_t>(k.n_knots));
    BGE_knots_breaks(breaks.data(), &k);
    const int candidates = k.n_knots - 2;
    for (const bool at_breaks : {true, false})
        for (int c = 0; c < candidates; ++c) {
            const int index = 1 + ICC_centre_out_index(candidates, c);
            const int row = breaks[static_cast<std::size_t>(index)];
            if ((row != NULL_INT) != at_breaks) continue;
            const bool hits = at_breaks ? QSU__rf_boundary_hits(patch, direction, row)
                                        : QSU__rf_iso_line_hits(patch, direction, index, 0.0);
            if (hits) continue;
            cut_into_halves(first, second, patch, direction, NULL_DOUBLE, index);
            return true;
        }
    patch->seam_tried[direction] = true;
    return false;
}

bool QSU__rf_open_at_sample(QSU_ray_patch* first, QSU_ray_patch* second, QSU_ray_patch* patch, int direction,
                            int first_span, int last_span)
{
    const BGE_knots& k = patch->knots[direction];
    const int d = k.degree;
    const int spans = last_span - first_span + 1;
    for (int c = 0; c < 2 * d - 1; ++c) {
        const double fraction = (1 + ICC_centre_out_index(2 * d - 1, c)) / (2.0 * d);
        for (int s = 0; s < spans; ++s) {
            const int span = first_span + ICC_centre_out_index(spans, s);
            if (QSU__rf_iso_line_hits(patch, direction, span, fraction)) continue;
            const double t = (1.0 - fraction) * k.knots[span] + fraction * k.knots[span + 1];
            cut_into_halves(first, second, patch, direction, t, span);
            return true;
        }
    }
    patch->seam_tried[direction] = true;
    return false;
}

void QSU__rf_join(QSU_ray_patch* result, QSU_ray_patch* first, QSU_ray_patch* second, int direction)
{
    const int across = 1 - direction;
    QSU_ray_patch joined = *first;
    joined.block = nullptr;
    BGE_knots_copy(&joined.knots[across], &first->knots[across]);
    BGE_knots_join(&joined.knots[direction], &first->knots[direction], &second->knots[direction]);
    const int n1 = first->n[direction];
    const int n2 = second->n[direction];
    joined.n[direction] = n1 + n2 - 1;
    QSU__ray_patch_arrays(&joined, false, nullptr);
    for (int line = 0; line < joined.n[across]; ++line)
        for (int e = 0; e < joined.n[direction]; ++e) {
            const auto along = [&](const QSU_ray_patch* x, int f) {
                return direction == 0 ? point_of(x, f, line) : point_of(x, line, f);
            };
            const double* P = e < n1 ? along(first, e) : along(second, e - n1 + 1);
            double* Q = joined.points + 2 * (direction == 0 ? line * joined.n[0] + e : e * joined.n[0] + line);
            Q[0] = P[0];
            Q[1] = P[1];
        }
    QSU__ray_patch_greville(&joined);
    QSU__free_ray_patch(first);
    if (second != first) QSU__free_ray_patch(second);
    *result = joined;
}

void QSU__rf_move_seam(QSU_ray_patch* result, QSU_ray_patch* first, QSU_ray_patch* second, int direction)
{
    interval end_range{};
    interval start_range{};
    BGE_knots_interval(&end_range, &first->knots[direction]);
    BGE_knots_interval(&start_range, &second->knots[direction]);
    const double delta = end_range.high - start_range.low;
    BGE_knots_shift(&second->knots[direction], delta);
    for (int i = 0; i < second->n[direction]; ++i) second->parms[direction][i] += delta;
    QSU__rf_join(result, first, second, direction);
}

void QSU__rf_trim(QSU_ray_patch* patch, int direction)
{
    const BGE_knots& k = patch->knots[direction];
    const int last = BGE_knots_last_index(&k);
    if (k.mults[last] <= k.degree) QSU__ray_patch_insert_knot(nullptr, patch, direction, NULL_DOUBLE, last, 1);
    const int first = BGE_knots_first_index(&patch->knots[direction]);
    if (patch->knots[direction].mults[first] <= patch->knots[direction].degree)
        QSU__ray_patch_insert_knot(nullptr, patch, direction, NULL_DOUBLE, first, 0);
}

int QSU__rf_winding(const QSU_ray_patch* patch)
{
    const int m = patch->n[0];
    const int n = patch->n[1];
    const auto theta = [](double x, double y) {
        if (x > -y) return x > y ? y / x : 2.0 - x / y;
        return x < y ? y / x + 4.0 : 6.0 - x / y;
    };
    // The border from (0, 0): the first row, the last column, the last row
    // back, the first column back.
    const auto border = [&](int step) -> const double* {
        if (step < m - 1) return point_of(patch, step, 0);
        step -= m - 1;
        if (step < n - 1) return point_of(patch, m - 1, step);
        step -= n - 1;
        if (step < m - 1) return point_of(patch, m - 1 - step, n - 1);
        step -= m - 1;
        return point_of(patch, 0, n - 1 - step);
    };
    const int steps = 2 * (m + n - 2);
    double sum = 0.0;
    const double* p = border(0);
    if (p[0] == 0.0 && p[1] == 0.0) return 0;  // the border touches the origin
    double previous = theta(p[0], p[1]);
    for (int s = 1; s <= steps; ++s) {
        const double* q = border(s % steps);
        if (q[0] == 0.0 && q[1] == 0.0) return 0;
        const double now = theta(q[0], q[1]);
        double change = now - previous;
        if (change > 4.0) change -= 8.0;
        if (change <= -4.0) change += 8.0;
        sum += change;
        previous = now;
    }
    const int turns = sum > 4.0 ? 1 : (sum < -4.0 ? -1 : 0);
    return patch->reversed ? -turns : turns;
}

bool QSU__rf_ends_settled(const QSU_ray_patch* patch, int direction)
{
    const auto cut = [](int code) { return code == BGE_end_clamped || code == BGE_end_split; };
    return cut(patch->knots[direction].start_code) && cut(patch->knots[direction].end_code);
}

int QSU__rf_fire_one_periodic(const QSU_ray_hit_callback* callback, QSU_ray_patch* patch, node* surface,
                              const QSU_ray_frame* frame, const QSU_ray_options* options, int direction)
{
    // First clip the periodic range by the line of the other direction and
    // cut away what the ray cannot reach.
    double x = 0.0;
    double y = 0.0;
    if (QSU__ray_patch_line(&x, &y, patch, 1 - direction)) {
        interval range{};
        bool within = false;
        const int moved = QSU__clip_ray_patch(&range, patch, direction, 1, &x, &y, &within);
        if (moved == BGE_clip_empty) return 1;
        for (const int side : {0, 1}) {
            if ((moved & (side == 0 ? BGE_clip_start : BGE_clip_end)) == 0) continue;
            int index = 0;
            double t = NULL_DOUBLE;
            BGE_knots_insertion_index(&index, &t, &patch->knots[direction], side == 0 ? range.low : range.high, side);
            if (t == NULL_DOUBLE) continue;
            if (side == 1 && t != patch->knots[direction].knots[index]) --index;
            QSU__ray_patch_insert_knot(nullptr, patch, direction, t, index, side);
        }
    }
    QSU__rf_trim(patch, direction);
    // Only a direction still closed has a seam to move: a cut end is the
    // boundary of an open piece, where a hit is found once.
    const BGE_knots& k = patch->knots[direction];
    const bool closed = k.start_code == BGE_end_periodic && k.end_code == BGE_end_periodic;
    if (!closed || !QSU__rf_boundary_hits(patch, direction, 0)) return fire(callback, patch, surface, frame, options);
    QSU_ray_patch moved{};
    patch_owner moved_owner(&moved);
    if (!open_seam(&moved, patch, direction)) return 3;
    return fire(callback, &moved, surface, frame, options);
}

int QSU__rf_fire_both_periodic(const QSU_ray_hit_callback* callback, QSU_ray_patch* patch, node* surface,
                               const QSU_ray_frame* frame, const QSU_ray_options* options)
{
    QSU_ray_patch moved[2]{};
    patch_owner first_owner(&moved[0]);
    patch_owner second_owner(&moved[1]);
    QSU_ray_patch* current = patch;
    for (int d = 0; d < 2; ++d) {
        QSU__rf_trim(current, d);
        if (!QSU__rf_boundary_hits(current, d, 0)) continue;
        if (!open_seam(&moved[d], current, d)) return 3;
        current = &moved[d];
    }
    return fire(callback, current, surface, frame, options);
}
