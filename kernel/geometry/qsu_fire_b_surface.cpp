// Firing a ray at a B-surface on its control net.
//
// The net is projected onto the plane across the ray (origin O, axes a1,
// a2), so a hit is a parameter pair where the projected surface passes
// through the 2-D origin. `bspline_2d_rayfire` clips the patch's parameter
// range with lines through the origin (the convex hull of each column's or
// row's distance range against the band [-tolerance, tolerance]), splits
// the patch when a clip removes too little, and turns each converged patch
// into a hit: its side from the winding of the border about the origin, or
// from the surface normal at the hit polished onto the two planes through
// the ray.
//
// Invariants: a patch's knot records, storage block and child patches are
// workspace of the current frame owned by exactly one `QSU_ray_patch`, and
// every patch is freed by the scope that made it on every exit, an unwind
// of the hit callback included (`patch_owner`). Cuts write the other half
// of the patch's block and then switch halves, so one block serves a whole
// run of clips.
#include "kernel/geometry/qsu.h"

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_FIRE_B_SURFACE";
constexpr int current_frame = 2;
constexpr int depth_limit = 10;
constexpr int pass_limit = 20;
// Slightly below the cosine of 30 degrees: two clip lines closer than that
// are used as one.
constexpr double parallel_lines_cosine = 0.866025403;
constexpr int freed_count = -32764;

double* new_doubles(int n)
{
    return static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * std::max(n, 1), current_frame, nullptr));
}

// Doubles of a knot insertion: on the stack up to 48 (24 points), else a
// workspace block released on every exit.
class work_doubles {
public:
    explicit work_doubles(int n) : data_(n <= local_size ? local_ : new_doubles(n)) {}
    ~work_doubles()
    {
        if (data_ != local_) DS_free(data_);
    }
    work_doubles(const work_doubles&) = delete;
    work_doubles& operator=(const work_doubles&) = delete;
    double* get() { return data_; }

private:
    static constexpr int local_size = 48;
    double local_[local_size];
    double* data_;
};

int mult_sum_through(const BGE_knots& k, int index)
{
    int sum = 0;
    for (int i = 0; i <= index; ++i) sum += k.mults[i];
    return sum;
}

// Point e of line `line` along `direction` (a row for u, a column for v).
double* line_point(QSU_ray_patch* p, int direction, int line, int e)
{
    return direction == 0 ? p->points + 2 * (line * p->n[0] + e) : p->points + 2 * (e * p->n[0] + line);
}

// One Boehm insertion of t into the 2-D polygon L of `count` points on the
// expanded knots U (U[k] <= t < U[k + 1]); L and U grow by one. Of each
// pair of blending weights the larger is divided out, the other is one
// minus it.
void insert_once(double* L, int count, double* U, int p, double t, int k)
{
    for (int i = count; i >= k + 1; --i) {
        L[2 * i] = L[2 * (i - 1)];
        L[2 * i + 1] = L[2 * (i - 1) + 1];
    }
    for (int i = k; i >= k - p + 1 && i >= 1; --i) {
        const double span = U[i + p] - U[i];
        double alpha = 0.0;
        if (span > 0.0) {
            const double a = (t - U[i]) / span;
            const double b = (U[i + p] - t) / span;
            alpha = a >= b ? a : 1.0 - b;
        }
        // L[i] still holds the old point i and L[i - 1] the old point i - 1.
        L[2 * i] = alpha * L[2 * i] + (1.0 - alpha) * L[2 * (i - 1)];
        L[2 * i + 1] = alpha * L[2 * i + 1] + (1.0 - alpha) * L[2 * (i - 1) + 1];
    }
    const int n_knots = count + p + 1;
    for (int i = n_knots; i >= k + 2; --i) U[i] = U[i - 1];
    U[k + 1] = t;
}

// Frees a patch when the scope ends, an unwind included.
class patch_owner {
public:
    explicit patch_owner(QSU_ray_patch* p) : p_(p) {}
    ~patch_owner() { QSU__free_ray_patch(p_); }
    patch_owner(const patch_owner&) = delete;
    patch_owner& operator=(const patch_owner&) = delete;

private:
    QSU_ray_patch* p_;
};

bool cut_end(int code) { return code == BGE_end_clamped || code == BGE_end_split; }

double middle(const interval& i) { return 0.5 * (i.low + i.high); }

// Brings x into [low, high] by whole periods.
double into_period(double x, const interval& range)
{
    const double period = range.high - range.low;
    if (!(period > 0.0)) return x;
    if (x < range.low || x > range.high) x -= std::floor((x - range.low) / period) * period;
    return x;
}

// Cuts the patch's direction so that x becomes its low (side 0) or high
// (side 1) end; nothing when x lies at an end.
void cut_patch_to(QSU_ray_patch* patch, int direction, double x, int side)
{
    int index = 0;
    double t = NULL_DOUBLE;
    BGE_knots_insertion_index(&index, &t, &patch->knots[direction], x, side);
    if (t == NULL_DOUBLE) return;
    const BGE_knots& k = patch->knots[direction];
    if (t != k.knots[index] && side == 1) --index;  // the span starting below t
    QSU__ray_patch_insert_knot(nullptr, patch, direction, t, index, side == 0 ? 0 : 1);
}

bool all_points_near_origin(const QSU_ray_patch* p, double within)
{
    for (int i = 0; i < p->n[0] * p->n[1]; ++i)
        if (std::fabs(p->points[2 * i]) > within || std::fabs(p->points[2 * i + 1]) > within) return false;
    return true;
}

int split_and_fire(const QSU_ray_hit_callback* callback, QSU_ray_patch* patch, node* surface,
                   const QSU_ray_frame* frame, const QSU_ray_options* options, int direction, int depth)
{
    QSU_ray_patch first{};
    QSU_ray_patch second{};
    patch_owner first_owner(&first);
    patch_owner second_owner(&second);
    int next_depth = depth;
    bool split = QSU__split_patch_at_knot(&first, &second, patch, direction) ||
                 QSU__split_patch_at_knot(&first, &second, patch, 1 - direction);
    if (!split) {
        int low = 0;
        int high = 0;
        if (!BGE_knots_inner_range(&low, &high, &patch->knots[direction])) {
            low = NULL_INT;
            high = BGE_knots_last_index(&patch->knots[direction]);
        }
        split = QSU__split_patch_at_parm(&first, &second, patch, direction, low, high);
        next_depth = depth + 1;
    }
    if (!split) return options->unsplittable_miss ? 1 : 3;
    interval fu = null_interval;
    interval fv = null_interval;
    const int a = bspline_2d_rayfire(callback, &first, surface, &fu, &fv, frame, options, direction, false, false,
                                     next_depth);
    // A stop asked by the callback (0 or 2) or a failure ends the firing.
    if (a != 1) return a;
    fu = fv = null_interval;
    return bspline_2d_rayfire(callback, &second, surface, &fu, &fv, frame, options, direction, false, false,
                              next_depth);
}

// The start of the hit's refinement in one direction: the interval's low
// end when the patch's low end is the surface's own, else its high end when
// that is, else its middle.
double refine_start(const QSU_ray_patch* p, int direction, const interval& found)
{
    const BGE_knots& k = p->knots[direction];
    double x = middle(found);
    if (!cut_end(k.start_code))
        x = found.low;
    else if (!cut_end(k.end_code))
        x = found.high;
    return p->periodic[direction] ? into_period(x, p->range[direction]) : x;
}

// The hits a firing under way on this thread has reported. Patches that
// meet at a split line through a crossing both converge on it, and a
// tangency spreads over a chain of tiny adjacent patches, each converging;
// a hit at one already reported is not reported again.
struct reported_hits {
    static constexpr int capacity = 64;
    struct entry {
        vector point;
        int side;
        interval box[2];
    };
    int count = 0;
    entry entries[capacity];
};

thread_local reported_hits* current_hits = nullptr;

// The list of one firing, for the firing's duration (nested firings, from
// a hit callback, keep their own).
class hits_scope {
public:
    hits_scope() : saved_(current_hits) { current_hits = &list_; }
    ~hits_scope() { current_hits = saved_; }
    hits_scope(const hits_scope&) = delete;
    hits_scope& operator=(const hits_scope&) = delete;

private:
    reported_hits list_;
    reported_hits* saved_;
};

bool touch(const interval& a, const interval& b)
{
    const double slack = RES_angular();
    return a.low <= b.high + slack && b.low <= a.high + slack;
}

// True when the hit was reported already; else remembers it.
bool already_reported(const svec& hit, int side, const QSU_ray_patch* patch)
{
    reported_hits* list = current_hits;
    if (list == nullptr) return false;
    interval box[2];
    for (int d = 0; d < 2; ++d) BGE_knots_interval(&box[d], &patch->knots[d]);
    const double near = 10.0 * patch->tolerance;
    for (int i = 0; i < list->count; ++i) {
        reported_hits::entry& e = list->entries[i];
        // At one point, whatever the sides: at a tangency the normal of a
        // polished point may lean either way by more than the angular
        // precision.
        const vector gap = hit.pvec - e.point;
        if (dot(gap, gap) <= near * near) return true;
        if (side == 0 && e.side == 0 && touch(box[0], e.box[0]) && touch(box[1], e.box[1])) {
            // The tangency's chain goes on through this patch.
            for (int d = 0; d < 2; ++d)
                e.box[d] = {std::min(e.box[d].low, box[d].low), std::max(e.box[d].high, box[d].high)};
            return true;
        }
    }
    if (list->count < reported_hits::capacity) list->entries[list->count++] = {hit.pvec, side, {box[0], box[1]}};
    return false;
}

int report_hit(const QSU_ray_hit_callback* callback, QSU_ray_patch* patch, node* surface, const interval found[2],
               const QSU_ray_frame* frame, const QSU_ray_options* options)
{
    double parms[2];
    for (int d = 0; d < 2; ++d) {
        parms[d] = middle(found[d]);
        if (patch->periodic[d]) parms[d] = into_period(parms[d], patch->range[d]);
    }
    svec hit{};
    bool refined = false;
    int side = 0;
    if (QSU__rf_ends_settled(patch, 0) && QSU__rf_ends_settled(patch, 1)) {
        const int winding = QSU__rf_winding(patch);
        side = winding > 0 ? 2 : (winding < 0 ? 1 : 0);
    } else {
        if (!QSU__refine_ray_hit(&hit, surface, refine_start(patch, 0, found[0]), refine_start(patch, 1, found[1]),
                                 &frame->ray))
            return 3;
        vector normal{};
        if (QSU_normal(&normal, &hit, true) >= 2) return 3;
        double d = dot(normal, frame->ray.direction);
        if (std::fabs(d) < RES_small) d = 0.0;
        side = d * d <= RES_angular_squared() ? 0 : (d < 0.0 ? 1 : 2);
        refined = true;
    }
    // A hit that cannot be polished onto the ray fails the patch, so that
    // the caller falls back on its general method.
    if (!refined && !QSU__refine_ray_hit(&hit, surface, parms[0], parms[1], &frame->ray)) return 3;
    // An ignored touching hit is still remembered, so that no patch of the
    // same tangency reports it as a crossing.
    if (already_reported(hit, side, patch) || (side == 0 && options->ignore_touching)) return 1;
    const int answer = QSU_record_ray_hit(callback, side, side == 0 ? 2 : 1, 1, &hit, surface, options, &frame->ray);
    return answer == 0 ? 0 : (answer == 2 ? 2 : 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Patch storage
// ---------------------------------------------------------------------------

void QSU__ray_patch_arrays(QSU_ray_patch* patch, bool reuse, double** retired)
{
    if (retired != nullptr) *retired = nullptr;
    const int m = patch->n[0];
    const int n = patch->n[1];
    const int need = m + n + 2 * m * n + 2 * std::max(m, n);
    if (!reuse || patch->block == nullptr) {
        patch->block = new_doubles(2 * need);
        patch->block_size = 2 * need;
        patch->half = 0;
    } else if (patch->block_size < 2 * need) {
        if (retired != nullptr)
            *retired = patch->block;
        else
            DS_free(patch->block);
        patch->block = new_doubles(4 * need);
        patch->block_size = 4 * need;
        patch->half = 0;
    } else {
        patch->half = 1 - patch->half;
    }
    double* base = patch->block + patch->half * (patch->block_size / 2);
    patch->parms[0] = base;
    patch->parms[1] = base + m;
    patch->points = base + m + n;
    patch->lows = patch->points + 2 * m * n;
    patch->highs = patch->lows + std::max(m, n);
}

void QSU__ray_patch_greville(QSU_ray_patch* patch)
{
    for (int d = 0; d < 2; ++d) BGE_knots_greville(patch->parms[d], &patch->knots[d], patch->n[d]);
}

void QSU__free_ray_patch(QSU_ray_patch* patch)
{
    for (BGE_knots& k : patch->knots) {
        BGE_knots_free(&k);
        k = BGE_knots{};
    }
    if (patch->block != nullptr) DS_free(patch->block);
    patch->block = nullptr;
    patch->block_size = 0;
    patch->n[0] = patch->n[1] = freed_count;
    patch->parms[0] = patch->parms[1] = patch->points = patch->lows = patch->highs = nullptr;
    patch->tolerance = NULL_DOUBLE;
}

void QSU__copy_ray_patch(QSU_ray_patch* out, const QSU_ray_patch* patch)
{
    *out = *patch;
    out->block = nullptr;
    for (int d = 0; d < 2; ++d) BGE_knots_copy(&out->knots[d], &patch->knots[d]);
    QSU__ray_patch_arrays(out, false, nullptr);
    std::memcpy(out->parms[0], patch->parms[0], sizeof(double) * patch->n[0]);
    std::memcpy(out->parms[1], patch->parms[1], sizeof(double) * patch->n[1]);
    std::memcpy(out->points, patch->points, sizeof(double) * 2 * patch->n[0] * patch->n[1]);
}

// ---------------------------------------------------------------------------
// Making the patch
// ---------------------------------------------------------------------------

void QSU__ray_frame(QSU_ray_frame* out, const QSU_ray_record* ray)
{
    out->ray = *ray;
    out->a1 = MAT_perpendicular(ray->direction);
    out->a2 = cross(ray->direction, out->a1);
}

void QSU__make_ray_patch(QSU_ray_patch* patch, const QSU_ray_frame* frame, node* surface,
                         const QSU_ray_options* options)
{
    const auto* b = reinterpret_cast<const B_SURFACE_s*>(surface);
    const NURBS_SURF_s* data = b->nurbs;
    *patch = QSU_ray_patch{};
    patch->reversed = b->sense != '+';
    patch->rational = data->rational != 0;
    BGE_knots_init(&patch->knots[0], data->u_degree, data->n_u_knots, data->u_knots->knots, data->u_knot_mult->mult,
                   data->u_periodic != 0);
    BGE_knots_init(&patch->knots[1], data->v_degree, data->n_v_knots, data->v_knots->knots, data->v_knot_mult->mult,
                   data->v_periodic != 0);
    patch->periodic[0] = data->u_periodic != 0;
    patch->periodic[1] = data->v_periodic != 0;
    for (int d = 0; d < 2; ++d) BGE_knots_interval(&patch->range[d], &patch->knots[d]);
    const int m = data->n_u_vertices;
    const int n = data->n_v_vertices;
    patch->n[0] = m;
    patch->n[1] = n;
    QSU__ray_patch_arrays(patch, false, nullptr);
    QSU__ray_patch_greville(patch);

    // Projection: vertex (i, j) is stored at (i n + j) dim.
    const double* v = data->bspline_vertices->vertices;
    const int dim = data->vertex_dim;
    const vector O = frame->ray.origin;
    double largest_weight = NULL_DOUBLE;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            const double* P = v + (i * n + j) * dim;
            const double w = patch->rational ? P[3] : 1.0;
            const vector q{P[0] - w * O.x, P[1] - w * O.y, P[2] - w * O.z};
            double* out = patch->points + 2 * (j * m + i);
            out[0] = dot(q, frame->a1);
            out[1] = dot(q, frame->a2);
            if (largest_weight == NULL_DOUBLE || w > largest_weight) largest_weight = w;
        }
    patch->tolerance = patch->rational ? options->tolerance * largest_weight : options->tolerance;

    // Clamp both ends of each direction at its valid range, keeping their
    // codes (1 or 3).
    for (int d = 0; d < 2; ++d) {
        const int start_code = patch->knots[d].start_code;
        const int end_code = patch->knots[d].end_code;
        const int last = BGE_knots_last_index(&patch->knots[d]);
        if (patch->knots[d].mults[last] <= patch->knots[d].degree)
            QSU__ray_patch_insert_knot(nullptr, patch, d, NULL_DOUBLE, last, 1);
        const int first = BGE_knots_first_index(&patch->knots[d]);
        if (patch->knots[d].mults[first] <= patch->knots[d].degree)
            QSU__ray_patch_insert_knot(nullptr, patch, d, NULL_DOUBLE, first, 0);
        patch->knots[d].start_code = start_code;
        patch->knots[d].end_code = end_code;
    }
}

bool QSU__ray_patch_misses(const QSU_ray_patch* patch, int coordinate)
{
    const int m = patch->n[0];
    const int n = patch->n[1];
    const double e = patch->tolerance;
    bool above = false;
    bool below = false;
    const auto decides = [&](int i) {
        const double c = patch->points[2 * i + coordinate];
        if (c > e)
            above = true;
        else if (c < -e)
            below = true;
        else
            return true;
        return above && below;
    };
    const int corners[4] = {0, m - 1, (n - 1) * m, n * m - 1};
    for (const int i : corners)
        if (decides(i)) return false;
    for (int i = 0; i < m * n; ++i)
        if (decides(i)) return false;
    return true;
}

bool QSU__ray_patch_line(double* x, double* y, const QSU_ray_patch* patch, int direction)
{
    const int m = patch->n[0];
    const int n = patch->n[1];
    const double* P = patch->points;
    const auto at = [&](int i, int j) { return P + 2 * (j * m + i); };
    const double* p00 = at(0, 0);
    const double* p10 = at(m - 1, 0);
    const double* p01 = at(0, n - 1);
    const double* p11 = at(m - 1, n - 1);
    double sx = 0.0;
    double sy = 0.0;
    if (direction == 0) {
        sx = (p10[0] - p00[0]) + (p11[0] - p01[0]);
        sy = (p10[1] - p00[1]) + (p11[1] - p01[1]);
    } else {
        sx = (p01[0] - p00[0]) + (p11[0] - p10[0]);
        sy = (p01[1] - p00[1]) + (p11[1] - p10[1]);
    }
    const double length = std::hypot(sx, sy);
    if (!(length > patch->tolerance)) {
        *x = *y = NULL_DOUBLE;
        return false;
    }
    *x = sx / length;
    *y = sy / length;
    return true;
}

bool QSU__ray_patch_converged(int count, const double* lows, const double* highs, double tolerance)
{
    for (int i = 0; i < count; ++i)
        if (lows[i] < -10.0 * tolerance || highs[i] > 10.0 * tolerance) return false;
    return true;
}

int QSU__clip_ray_patch(interval* out, QSU_ray_patch* patch, int direction, int n_lines, const double* xs,
                        const double* ys, bool* converged)
{
    const BGE_knots& k = patch->knots[direction];
    interval whole{};
    BGE_knots_interval(&whole, &k);
    interval clipped = whole;
    const int count = patch->n[direction];
    *converged = n_lines > 0;
    for (int l = 0; l < n_lines; ++l) {
        // Distance across the line, which runs along (xs, ys).
        QSU__rf_projection_bounds(patch->lows, patch->highs, patch, direction == 1, -ys[l], xs[l]);
        if (!QSU__ray_patch_converged(count, patch->lows, patch->highs, patch->tolerance)) *converged = false;
        interval band{};
        if (BGE_clip_envelope_to_band(&band, k.degree, count, patch->parms[direction], patch->highs, patch->lows,
                                      -patch->tolerance, patch->tolerance) == BGE_clip_empty) {
            *out = null_interval;
            return BGE_clip_empty;
        }
        if (band.low != NULL_DOUBLE) clipped.low = std::max(clipped.low, band.low);
        if (band.high != NULL_DOUBLE) clipped.high = std::min(clipped.high, band.high);
    }
    if (clipped.high + RES_angular() < clipped.low) {
        *out = null_interval;
        return BGE_clip_empty;
    }
    if (clipped.high < clipped.low) clipped.low = clipped.high = middle(clipped);
    *out = clipped;
    return (clipped.low > whole.low ? BGE_clip_start : 0) | (clipped.high < whole.high ? BGE_clip_end : 0);
}

// ---------------------------------------------------------------------------
// Knot insertion, cuts and splits
// ---------------------------------------------------------------------------

void QSU__ray_patch_insert_knot(QSU_ray_patch* second, QSU_ray_patch* patch, int direction, double t, int index,
                                int side)
{
    BGE_knots& k = patch->knots[direction];
    const int p = k.degree;
    const bool at_knot = t == NULL_DOUBLE || t == k.knots[index];
    if (at_knot) t = k.knots[index];
    const int count = patch->n[direction];
    const int lines = patch->n[1 - direction];
    const int existing = at_knot ? std::min<int>(k.mults[index], p) : 0;
    const int insertions = p - existing;
    const int last_copy = mult_sum_through(k, index) - 1;  // U[last_copy] <= t < U[last_copy + 1]
    const int first_copy = last_copy + 1 - existing;         // first copy of t once inserted
    const int grown = count + insertions;
    const int below = first_copy;                            // points 0 ... first_copy - 1
    const int above = grown - (first_copy - 1);              // points first_copy - 1 ... grown - 1

    // The new polygon of every line, then the kept part (and the other).
    const int n_knots = count + p + 1;
    work_doubles knots0(n_knots);
    BGE_knots_expand(knots0.get(), &k, 0, n_knots);
    work_doubles all(2 * grown * lines);
    work_doubles knots(n_knots + insertions);
    for (int line = 0; line < lines; ++line) {
        double* L = all.get() + 2 * grown * line;
        for (int e = 0; e < count; ++e) {
            const double* P = line_point(patch, direction, line, e);
            L[2 * e] = P[0];
            L[2 * e + 1] = P[1];
        }
        std::memcpy(knots.get(), knots0.get(), sizeof(double) * n_knots);
        for (int r = 0; r < insertions; ++r) insert_once(L, count + r, knots.get(), p, t, last_copy + r);
    }

    const bool keep_below = side == 1;
    if (second != nullptr) {
        *second = *patch;
        second->block = nullptr;
        BGE_knots_copy(&second->knots[1 - direction], &patch->knots[1 - direction]);
        // The split leaves `patch` its part and gives `second` the other.
        BGE_knots_split(&second->knots[direction], &k, at_knot ? NULL_DOUBLE : t,
                        (!at_knot && keep_below) ? index + 1 : index, keep_below);
        second->n[direction] = keep_below ? above : below;
        QSU__ray_patch_arrays(second, false, nullptr);
        const int from = keep_below ? first_copy - 1 : 0;
        for (int line = 0; line < lines; ++line)
            for (int e = 0; e < second->n[direction]; ++e) {
                const double* L = all.get() + 2 * (grown * line + from + e);
                double* P = line_point(second, direction, line, e);
                P[0] = L[0];
                P[1] = L[1];
            }
        std::memcpy(second->parms[1 - direction], patch->parms[1 - direction], sizeof(double) * lines);
        QSU__ray_patch_greville(second);
    } else if (keep_below) {
        BGE_knots_clamp_at(&k, at_knot ? NULL_DOUBLE : t, at_knot ? index : index + 1, true);
    } else {
        BGE_knots_clamp_at(&k, at_knot ? NULL_DOUBLE : t, index, false);
    }

    double* retired = nullptr;
    patch->n[direction] = keep_below ? below : above;
    QSU__ray_patch_arrays(patch, true, &retired);
    const int from = keep_below ? 0 : first_copy - 1;
    for (int line = 0; line < lines; ++line)
        for (int e = 0; e < patch->n[direction]; ++e) {
            const double* L = all.get() + 2 * (grown * line + from + e);
            double* P = line_point(patch, direction, line, e);
            P[0] = L[0];
            P[1] = L[1];
        }
    if (retired != nullptr) DS_free(retired);
    QSU__ray_patch_greville(patch);
}

bool QSU__split_patch_at_knot(QSU_ray_patch* first, QSU_ray_patch* second, const QSU_ray_patch* patch, int direction)
{
    const BGE_knots& k = patch->knots[direction];
    if (k.n_knots < 3) return false;
    QSU__copy_ray_patch(first, patch);
    QSU__ray_patch_insert_knot(second, first, direction, NULL_DOUBLE, (k.n_knots - 1) / 2, 1);
    return true;
}

bool QSU__split_patch_at_parm(QSU_ray_patch* first, QSU_ray_patch* second, const QSU_ray_patch* patch, int direction,
                              int first_index, int last_index)
{
    const BGE_knots& k = patch->knots[direction];
    const double low = k.knots[first_index == NULL_INT ? 0 : first_index];
    const double high = k.knots[last_index];
    if (!(high - low > 2.0 * RES_angular())) return false;
    const double t = 0.5 * (low + high);
    int index = BGE_knots_locate_span(&k, false, t);
    QSU__copy_ray_patch(first, patch);
    QSU__ray_patch_insert_knot(second, first, direction, t, index, 1);
    return true;
}

// ---------------------------------------------------------------------------
// Hits
// ---------------------------------------------------------------------------

bool QSU__refine_ray_hit(svec* out, node* surface, double u, double v, const QSU_ray_record* ray)
{
    svec at{};
    if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false) != 0) return false;
    const vector a1 = MAT_perpendicular(ray->direction);
    const vector a2 = cross(ray->direction, a1);
    PLANE_s* first = GDS_create_plane(ray->origin, a1, DS_temporary, null_vector);
    CNS_temporary_geometry first_owner(first);
    PLANE_s* second = GDS_create_plane(ray->origin, a2, DS_temporary, null_vector);
    CNS_temporary_geometry second_owner(second);
    REL_su_est_s estimates[3]{};
    REL_est_parms_near_svec(&estimates[0], &at, vector{0.0, 0.0, 0.0});
    REL_est_parms_on_surface(&estimates[1], reinterpret_cast<node*>(first), at.pvec, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[2], reinterpret_cast<node*>(second), at.pvec, 0, NULL_DOUBLE);
    svec on_surface{};
    svec on_first{};
    svec on_second{};
    int status = 0;
    if (!REL_to_three_surfaces(&on_surface, &on_first, &on_second, &status, estimates, 0)) return false;
    *out = on_surface;
    return true;
}

int QSU_record_ray_hit(const QSU_ray_hit_callback* callback, int side, int kind, int, const svec* hit, node*,
                       const QSU_ray_options* options, const QSU_ray_record* ray)
{
    if ((side == 1 && options->ignore_side_1) || (side == 2 && options->ignore_side_2)) return 1;
    const vector p = hit->pvec;
    if (!interval_is_null(options->region.x)) {
        const double g = options->box_tolerance == NULL_DOUBLE ? 0.0 : options->box_tolerance;
        const box& b = options->region;
        if (p.x < b.x.low - g || p.x > b.x.high + g || p.y < b.y.low - g || p.y > b.y.high + g || p.z < b.z.low - g ||
            p.z > b.z.high + g)
            return 1;
    }
    const double lambda = dot(p - ray->origin, ray->direction);
    int ray_class = 0;
    if (std::fabs(lambda - ray->start) <= options->start_tolerance)
        ray_class = 1;
    else if (std::fabs(lambda - ray->end) <= options->end_tolerance)
        ray_class = 3;
    else if (lambda > ray->start && lambda < ray->end)
        ray_class = 2;
    if (ray_class == 0 || (ray_class == 1 && options->ignore_at_start) || (ray_class == 3 && !options->allow_at_end))
        return 1;
    return callback->fn(callback->data, side, ray_class, kind, hit, lambda);
}

// ---------------------------------------------------------------------------
// The firing
// ---------------------------------------------------------------------------

int bspline_2d_rayfire(const QSU_ray_hit_callback* callback, QSU_ray_patch* patch, node* surface, interval* found_u,
                       interval* found_v, const QSU_ray_frame* frame, const QSU_ray_options* options, int direction,
                       bool u_converged, bool v_converged, int depth)
{
    if (depth >= depth_limit) {
        ERR_report(module_name, file_label, "bspline_2d_rayfire", ERR_mild_internal, 0,
                   "Maximum stack depth exceeded for recursive calls in B-surface rayfire.");
        return 3;
    }
    static constexpr double thresholds[4] = {0.95, 0.9, 0.85, 0.8};
    bool converged[2] = {u_converged, v_converged};
    interval* found[2] = {found_u, found_v};
    int dir = direction;
    for (int pass = 0; pass < pass_limit && !(converged[0] && converged[1]); ++pass) {
        const double threshold = thresholds[std::min(pass, 3)];
        double xs[2];
        double ys[2];
        int n_lines = 0;
        double ox = 0.0, oy = 0.0, cx = 0.0, cy = 0.0;
        const bool other = QSU__ray_patch_line(&ox, &oy, patch, 1 - dir);
        const bool current = QSU__ray_patch_line(&cx, &cy, patch, dir);
        if (other) {
            xs[n_lines] = ox;
            ys[n_lines++] = oy;
        }
        if (current && !(other && std::fabs(ox * cx + oy * cy) > parallel_lines_cosine)) {
            xs[n_lines] = cx;
            ys[n_lines++] = cy;
        }
        interval clipped{};
        bool within = false;
        const int moved = QSU__clip_ray_patch(&clipped, patch, dir, n_lines, xs, ys, &within);
        if (moved == BGE_clip_empty) return 1;
        interval whole{};
        BGE_knots_interval(&whole, &patch->knots[dir]);
        if (n_lines == 0 && all_points_near_origin(patch, 10.0 * patch->tolerance)) {
            // A patch shrunk below the tolerance has no lines left to clip by.
            *found[dir] = whole;
            converged[dir] = true;
        } else if (n_lines > 0 && within) {
            *found[dir] = clipped;
            converged[dir] = true;
        } else if (clipped.high - clipped.low > threshold * (whole.high - whole.low)) {
            return split_and_fire(callback, patch, surface, frame, options, dir, depth);
        } else {
            if ((moved & BGE_clip_start) != 0) cut_patch_to(patch, dir, clipped.low, 0);
            if ((moved & BGE_clip_end) != 0) cut_patch_to(patch, dir, clipped.high, 1);
        }
        dir = converged[0] ? 1 : (converged[1] ? 0 : 1 - dir);
    }
    if (!(converged[0] && converged[1])) return options->nonconverging_miss ? 1 : 3;
    const interval both[2] = {*found_u, *found_v};
    return report_hit(callback, patch, surface, both, frame, options);
}

namespace {

// NURBS data the firing reads soundly: the checker's rules, and a degree of
// at least 1 (the Greville abscissae average over degree knots), interior
// multiplicities at most the degree (the insertion weights divide by knot
// differences) and three coordinates, plus a weight when rational.
bool fireable(const NURBS_SURF_s* data)
{
    if (data == nullptr || BGE_check_nurbs_surf(data) != BGE_nurbs_ok) return false;
    if (data->u_degree < 1 || data->v_degree < 1) return false;
    if (data->vertex_dim != (data->rational ? 4 : 3)) return false;
    const struct {
        int degree, count;
        const BGE_mult* mults;
    } directions[2] = {{data->u_degree, data->n_u_knots, data->u_knot_mult->mult},
                       {data->v_degree, data->n_v_knots, data->v_knot_mult->mult}};
    for (const auto& d : directions)
        for (int i = 1; i < d.count - 1; ++i)
            if (d.mults[i] > d.degree) return false;
    return true;
}

}  // namespace

int QSU_fire_b_surface(const QSU_ray_hit_callback* callback, const QSU_ray_record* ray, node* surface,
                       const QSU_ray_options* options)
{
    if (surface == nullptr || DS_node_type(surface) != B_SURFACE_nt) return 3;
    const NURBS_SURF_s* data = reinterpret_cast<const B_SURFACE_s*>(surface)->nurbs;
    if (!fireable(data)) return 3;
    QSU_ray_frame frame{};
    QSU__ray_frame(&frame, ray);
    hits_scope reported;
    QSU_ray_patch patch{};
    patch_owner owner(&patch);
    QSU__make_ray_patch(&patch, &frame, surface, options);
    if (QSU__ray_patch_misses(&patch, 1) || QSU__ray_patch_misses(&patch, 0)) return 1;
    if (patch.periodic[0] && patch.periodic[1]) return QSU__rf_fire_both_periodic(callback, &patch, surface, &frame, options);
    if (patch.periodic[0] || patch.periodic[1])
        return QSU__rf_fire_one_periodic(callback, &patch, surface, &frame, options, patch.periodic[0] ? 0 : 1);
    interval fu = null_interval;
    interval fv = null_interval;
    return bspline_2d_rayfire(callback, &patch, surface, &fu, &fv, &frame, options, 0, false, false, 0);
}
