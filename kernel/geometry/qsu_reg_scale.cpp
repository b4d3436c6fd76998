// Regional scales of surfaces: over a parameter box a surface may bend far
// less than its global scale says, and callers that subdivide or box a
// region can then use a larger length.
//
// B-surfaces work from the control net: the curvature at the middle of the
// box, then chords between control points separated by enough turning of
// the control polygon. Swept and spun surfaces ask their regional radii;
// every other kind answers its global scale.
//
// Invariants:
// - the turning ("bend") arrays of a B-surface's control net are made once,
//   under lock 31, and kept as its ephemeral of kind 60, which a change of
//   the surface drops;
// - a bend exists for the inner vertices 1 to n - 2 of a row or column
//   only: a walk that reaches the last vertex ends its row;
// - the walk allocates nothing for nets up to 40 rows and 1600 vertices.
#include "kernel/geometry/qsu.h"

#include "kernel/base/pth.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>


namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_REG_SCALE";
constexpr int lock_scale = 31;
// Turning that a stretch of control polygon must gather before its chord is measured, in the units
// of bend_between. A single corner of about 37 degrees reaches it (1 - cos = 0.2); two corners of
// 30 degrees reach it together, at 0.134 + 0.134 = 0.268.
constexpr double bend_step = 0.2;

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// Borrows the NURBS data and owns nothing, so a view must not outlive the surface it was made
// from.
struct net_view {
    const NURBS_SURF_s* nurbs;
    int n_u, n_v, dim;
    bool rational;
    vector vertex(int iu, int iv) const
    {
        // Vertices lie row by row with v running fastest. A rational vertex stores its coordinates
        // already multiplied by the weight, which is its last real. With dim 4 and n_v 5, vertex
        // (2, 3) starts at real (2 * 5 + 3) * 4 = 52 and has its weight at 55.
        const double* p = nurbs->bspline_vertices->vertices + (static_cast<long>(iu) * n_v + iv) * dim;
        const double w = rational ? p[dim - 1] : 1.0;
        return {p[0] / w, p[1] / w, p[2] / w};
    }
};

net_view view_of(const NURBS_SURF_s* nurbs)
{
    return {nurbs, nurbs->n_u_vertices, nurbs->n_v_vertices, nurbs->vertex_dim, nurbs->rational != 0};
}

// One minus the cosine of the angle between two successive legs: 0 where the polygon runs straight
// on, 1 at a right angle, 2 where it doubles back. Leg lengths drop out, so the value measures
// turning alone.
double bend_between(vector before, vector at, vector after)
{
    const vector in = MAT_normalise_scaled(at - before);
    const vector out = MAT_normalise_scaled(after - at);
    return 1.0 - dot(in, out);
}

// A table of doubles on the stack up to N, else in work memory.
template <int N>
class table {
public:
    explicit table(int count)
    {
        if (count > N) {
            data_ = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * count, 2, nullptr));
            block_.reset(data_);
        }
    }
    double* get() { return data_; }

private:
    double local_[N];
    double* data_ = local_;
    DS_block_scope block_;
};


// The two arrays are laid out differently: the v bend of vertex (iu, m) is at iu * (n_v - 1) + m,
// its u bend at m * n_v + iv. The zero in slot 0 of a line is a filler that lets the inner
// vertices keep their net index. QSU__b_surf_reg_scale reads by the same formulas, so a change of
// layout must be made in both places.
void QSU__b_surf_control_bends(double* u_bends, double* v_bends, const NURBS_SURF_s* nurbs)
{
    const net_view net = view_of(nurbs);
    for (int iu = 0; iu < net.n_u; ++iu) {
        double* row = v_bends + static_cast<long>(iu) * (net.n_v - 1);
        if (net.n_v > 1) row[0] = 0.0;
        for (int m = 1; m <= net.n_v - 2; ++m)
            row[m] = bend_between(net.vertex(iu, m - 1), net.vertex(iu, m), net.vertex(iu, m + 1));
    }
    for (int iv = 0; iv < net.n_v; ++iv) {
        if (net.n_u > 1) u_bends[iv] = 0.0;
        for (int m = 1; m <= net.n_u - 2; ++m)
            u_bends[static_cast<long>(m) * net.n_v + iv] =
                bend_between(net.vertex(m - 1, iv), net.vertex(m, iv), net.vertex(m + 1, iv));
    }
}

// Hands out pointers into the surface's own record: the caller must not free them, nor keep them
// past a change of the surface.
void b_surf_lazy_get(double** u_bends, double** v_bends, B_SURFACE_s* surface)
{
    // The search and the attachment share one hold of the lock. With the lock taken for less, two
    // threads could both find no record and each attach one.
    const PTH_lock_scope held(lock_scale, module_name, "b_surf_lazy_get");
    auto* record = static_cast<QSU_bend_record*>(DS_find_ephemeral(surface, QSU_bend_ephemeral));
    if (record == nullptr) {
        const NURBS_SURF_s* nurbs = surface->nurbs;
        const int n_u = nurbs->n_u_vertices, n_v = nurbs->n_v_vertices;
        record = static_cast<QSU_bend_record*>(DS_alloc(static_cast<int>(sizeof(QSU_bend_record)), 0, nullptr));
        // The max avoids a request for zero bytes: a net with a single column gives (1 - 1) * n_u
        // = 0.
        record->v_bends = static_cast<double*>(
            DS_alloc(static_cast<int>(sizeof(double)) * std::max(1, (n_v - 1) * n_u), 0, nullptr));
        record->u_bends = static_cast<double*>(
            DS_alloc(static_cast<int>(sizeof(double)) * std::max(1, (n_u - 1) * n_v), 0, nullptr));
        QSU__b_surf_control_bends(record->u_bends, record->v_bends, nurbs);
        DS_attach_ephemeral(surface, record, QSU_bend_ephemeral);
        DS_reincarnate(record->v_bends, 0, reinterpret_cast<node*>(record));
        DS_reincarnate(record->u_bends, 0, reinterpret_cast<node*>(record));
    }
    *u_bends = record->u_bends;
    *v_bends = record->v_bends;
}

// Finds the first and last control point that influence a parameter range, from running sums of
// the knot multiplicities. Take a cubic with knots 0, 1, 2, 3 of multiplicities 4, 1, 1, 4, so 6
// points. The range 1 to 2 gives i_lo = 1 and i_hi = 2, hence first = 5 - 4 = 1 and last = 5 - 1 =
// 4, the four points of that span.
void find_relevant_control_pts(int* first, int* last, const NURBS_SURF_s* nurbs, interval range, bool in_u)
{
    const int p = in_u ? nurbs->u_degree : nurbs->v_degree;
    const int n = in_u ? nurbs->n_u_vertices : nurbs->n_v_vertices;
    const KNOT_SET_s* set = in_u ? nurbs->u_knots : nurbs->v_knots;
    const KNOT_MULT_s* mult = in_u ? nurbs->u_knot_mult : nurbs->v_knot_mult;
    const int N = std::min({static_cast<int>(in_u ? nurbs->n_u_knots : nurbs->n_v_knots), DS_variable_length(set),
                            DS_variable_length(mult)});
    const double* k = set->knots;
    const double eps = RES_angular();
    // i_lo becomes the last knot at or below the low end. A low end less than eps short of a knot
    // counts as on it, so rounding does not drag in the span before. The loop stops at N - 2
    // because the last knot starts no span.
    int i_lo = 0;
    for (int i = 1; i <= N - 2; ++i) {
        if (k[i] - range.low > eps) break;
        ++i_lo;
    }
    int i_hi = 1;
    for (int i = N - 2; i >= 1; --i)
        if (range.high - k[i] > eps) {
            i_hi = i + 1;
            break;
        }
    // A range of no width on an inner knot gives i_lo = i_hi, which is no span at all. Stepping
    // back selects the span that ends at the knot: in the example above the range 1 to 1 uses
    // points 0 to 3.
    if (i_lo == i_hi && i_lo > 0) --i_lo;
    auto sum_to = [&](int last_knot) {
        int s = 0;
        for (int i = 0; i <= last_knot && i < N; ++i) s += mult->mult[i];
        return s;
    };
    *first = sum_to(i_lo) - (p + 1);
    *last = sum_to(i_hi - 1) - 1;
    if (*first < 0 || *first >= n || *last < 0 || *last >= n)
        ERR_report(module_name, file_label, "find_relevant_control_pts", ERR_severe, 0,
                   "Control point index out of range");
}


// The chord walk along one line of the sub-net: `vertex(k)` and `bend(k)`
// by index within the line, `count` vertices, `net_end` the index past
// which the net itself has no bends. False when a chord shorter than the
// limit is met.
template <class Vertex, class Bend>
bool walk_line(double* scale, int count, int last_bend, double limit, Vertex vertex, Bend bend)
{
    // From vertex j the bends are summed until they reach bend_step at idx, and the chord then
    // runs to idx + 1, one vertex past the corner that completed the turning. With bends of 0.15
    // at vertices 1 and 2 the first chord joins vertices 0 and 3.
    int j = 0;
    while (j < count - 1) {
        const vector P = vertex(j);
        double sum = 0.0;
        int idx = j + 1;
        bool reached = false;
        for (; idx < count - 1 && idx <= last_bend; ++idx) {
            sum += bend(idx);
            if (sum >= bend_step) {
                reached = true;
                break;
            }
        }
        // What is left of the line turns too little to bound the scale, so an almost straight line
        // leaves *scale untouched.
        if (!reached) return true;
        const int k = idx + 1;
        const vector Q = vertex(k);
        const double d = std::sqrt(dot(Q - P, Q - P));
        if (d < limit) return false;
        if (d < *scale) {
            *scale = d;
            // After a new smallest chord the turning is summed again from its far end. Going
            // backwards may gather it over fewer vertices and so find a shorter chord. The loop
            // stops short of a chord back to j, which has just been measured.
            double back = 0.0;
            for (int b = k - 1; b - 1 > j; --b) {
                back += bend(b);
                if (back >= bend_step) {
                    const int m = b - 1;
                    const vector R = vertex(m);
                    const double d2 = std::sqrt(dot(R - Q, R - Q));
                    if (d2 < limit) return false;
                    if (d2 < *scale) *scale = d2;
                    break;
                }
            }
        }
        j = k;
    }
    return true;
}


// *scale comes in as an estimate and acts as a ceiling, since the walks can do no more than lower
// it. True leaves a regional length there; false means that it was replaced by `global`.
bool QSU__b_surf_reg_scale(double* scale, const NURBS_SURF_s* nurbs, double u_low, double u_high, double v_low,
                           double v_high, double global, bool whole, const double* u_bends, const double* v_bends)
{
    const int p_u = nurbs->u_degree, p_v = nurbs->v_degree;
    const net_view net = view_of(nurbs);
    // A coarse net must pass a stricter test. With 5 by 8 vertices and degree 3, 5 < 9 gives F =
    // 4: chords must be at least 4 times the global scale, and the smallest is divided by 4 at the
    // end. The regional length therefore does not fall below the global one.
    const double F = net.n_u < 3 * p_u || net.n_v < 3 * p_v ? std::max(p_u + 1, p_v + 1) : 1.0;
    const double limit = F * global;
    if (limit > *scale) {
        *scale = global;
        return false;
    }
    int r0 = 0, r1 = net.n_u - 1, c0 = 0, c1 = net.n_v - 1;
    if (!whole && u_low != NULL_DOUBLE) find_relevant_control_pts(&r0, &r1, nurbs, {u_low, u_high}, true);
    if (!whole && v_low != NULL_DOUBLE) find_relevant_control_pts(&c0, &c1, nurbs, {v_low, v_high}, false);
    bool ok = true;
    // Rows are walked with the v bends and columns with the u bends. The walk counts from c0 or
    // r0, so the net's last inner vertex, n - 2, is passed shifted by the same amount.
    for (int row = r0; ok && row <= r1; ++row)
        ok = walk_line(
            scale, c1 - c0 + 1, net.n_v - 2 - c0, limit, [&](int k) { return net.vertex(row, c0 + k); },
            [&](int k) { return v_bends[static_cast<long>(row) * (net.n_v - 1) + c0 + k]; });
    for (int col = c0; ok && col <= c1; ++col)
        ok = walk_line(
            scale, r1 - r0 + 1, net.n_u - 2 - r0, limit, [&](int k) { return net.vertex(r0 + k, col); },
            [&](int k) { return u_bends[static_cast<long>(r0 + k) * net.n_v + col]; });
    if (!ok) {
        *scale = global;
        return false;
    }
    if (F != 1.0) *scale /= F;
    return true;
}

void QSU__clip_to_natural_range(bool* flag, interval* range, int start, int end, interval natural)
{
    const double lo = natural.low, hi = natural.high;
    if (range->low == NULL_DOUBLE || range->high == NULL_DOUBLE) {
        *range = natural;
        *flag = true;
        return;
    }
    if (start != QSU_unbounded && end != QSU_unbounded) {
        const double period = hi - lo;
        const double length = range->high - range->low;
        // A range as long as the natural one, or one that misses it entirely, is replaced by the
        // natural range and flagged as whole.
        if (length > period || std::fabs(length - period) <= RES_angular() || range->low > hi || range->high < lo) {
            *range = natural;
            *flag = true;
            return;
        }
        *flag = false;
        if (start == QSU_periodic) return;
        // One end at most sticks out here, because a range beyond both ends is longer than the
        // period and was taken as whole above.
        if (range->low >= lo) {
            if (range->high > hi) range->high = hi;
        } else {
            range->low = lo;
        }
        return;
    }
    *flag = false;
    if (start == QSU_unbounded && end != QSU_unbounded && range->high > hi) range->high = hi;
    if (start != QSU_unbounded && range->low < lo) range->low = lo;
}

void QSU__whole_range_flags(bool* u_flag, bool* v_flag, interval* u, interval* v, node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    QSU__clip_to_natural_range(u_flag, u, space.u_start, space.u_end, space.u);
    QSU__clip_to_natural_range(v_flag, v, space.v_start, space.v_end, space.v);
}

}  // namespace

// Changes the intervals as well as classing them: null ends become the natural range, and a
// periodic box is moved by whole periods with its width kept. Codes are -1 below the range, 0
// inside, 1 above. With a periodic range 0 to 10, the box 18 to 23 becomes 8 to 13 with codes 0
// and 1, which is how a box across the seam shows itself.
bool QSU_pbox_in_p_space(int u_codes[2], int v_codes[2], interval* u, interval* v, const QSU_p_space_class* space)
{
    const double eps = RES_angular();
    auto one = [eps](int codes[2], interval* range, int start, interval natural) {
        if (range->low == NULL_DOUBLE || range->high == NULL_DOUBLE) *range = natural;
        const double lo = natural.low, hi = natural.high;
        if (start == QSU_periodic && lo != NULL_DOUBLE && hi != NULL_DOUBLE) {
            const double length = range->high - range->low;
            RES_pull_parm_into_zeroth(range->low, lo, hi - lo);
            range->high = range->low + length;
        }
        // Ends within eps of a bound are put exactly on it before the codes are taken, so rounding
        // alone does not push a box outside.
        if (lo != NULL_DOUBLE && std::fabs(range->low - lo) <= eps) range->low = lo;
        if (hi != NULL_DOUBLE && std::fabs(range->high - hi) <= eps) range->high = hi;
        if (lo != NULL_DOUBLE && std::fabs(range->high - lo) <= eps) range->high = lo;
        if (hi != NULL_DOUBLE && std::fabs(range->low - hi) <= eps) range->low = hi;
        auto code = [&](double p) {
            if (lo != NULL_DOUBLE && p < lo) return -1;
            if (hi != NULL_DOUBLE && p > hi) return 1;
            return 0;
        };
        codes[0] = start == QSU_periodic ? 0 : code(range->low);
        codes[1] = code(range->high);
        if (start == QSU_periodic && codes[1] < 0) codes[1] = 0;
    };
    one(u_codes, u, space->u_start, space->u);
    one(v_codes, v, space->v_start, space->v);
    return u_codes[0] == 0 && u_codes[1] == 0 && v_codes[0] == 0 && v_codes[1] == 0;
}


namespace {

// Measures a box that fits the parameter space; otherwise splits or clips one direction, u before
// v, and calls itself until the box fits. The answer is 0 for a regional length and 1 for the
// global scale; other values are failures.
int b_surface_reg_scale(double* scale, node* surface, interval u, interval v)
{
    auto* b = reinterpret_cast<B_SURFACE_s*>(surface);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double g = QSU_global_scale(surface);
    int u_codes[2], v_codes[2];
    if (QSU_pbox_in_p_space(u_codes, v_codes, &u, &v, &space)) {
        const double ten_size = RES_ten_size();
        const double um = 0.5 * (u.low + u.high), vm = 0.5 * (v.low + v.high);
        // Stays at ten_size when the middle is almost flat or could not be evaluated. Otherwise it
        // is the radius there: a curvature k2 of 0.5 gives 2. The chord walk then starts from this
        // ceiling.
        double estimate = ten_size;
        svec middle{};
        if (QSU_svec_at_parms(&middle, nullptr, 0, 0, um, vm, surface, false, false) != 0) {
            ERR_report(module_name, file_label, "QSU_reg_scale", ERR_mild_internal, 0, "failed to evaluate at $f,$f",
                       um, vm);
        } else {
            vector d1{}, d2{};
            double k1 = NULL_DOUBLE, k2 = NULL_DOUBLE;
            const int answer = QSU_curvatures(&d1, &d2, &k1, &k2, &middle, true);
            if (answer == 2 || answer == 3)
                ERR_report(module_name, file_label, "QSU_reg_scale", ERR_mild_internal, 0,
                           "failed to find curvature at $f,$f", um, vm);
            else if (k2 != NULL_DOUBLE && std::fabs(k2) > 1.0 / ten_size)
                estimate = std::fabs(1.0 / k2);
        }
        double* u_bends = nullptr;
        double* v_bends = nullptr;
        b_surf_lazy_get(&u_bends, &v_bends, b);
        *scale = estimate;
        return QSU__b_surf_reg_scale(scale, b->nurbs, u.low, u.high, v.low, v.high, g, false, u_bends, v_bends) ? 0 : 1;
    }
    // Equal non-zero codes put both ends on the same side of the range, so the box misses the
    // surface and has nothing regional to measure.
    if ((u_codes[0] == u_codes[1] && u_codes[0] != 0) || (v_codes[0] == v_codes[1] && v_codes[0] != 0)) {
        *scale = g;
        return 1;
    }
    // Split over a periodic seam, or clip to the range, in the direction
    // that leaves it.
    auto handle = [&](bool in_u) -> int {
        interval& range = in_u ? u : v;
        const int* codes = in_u ? u_codes : v_codes;
        const interval natural = in_u ? space.u : space.v;
        const bool periodic = (in_u ? space.u_start : space.v_start) == QSU_periodic;
        // With a range 0 to 10, the box 8 to 13 is measured as 8 to 10 and 0 to 3, and the smaller
        // length wins. If the box is longer than a period, the second piece still crosses the seam
        // and is split again by the recursion.
        if (periodic && codes[1] == 1) {
            const double period = natural.high - natural.low;
            const interval first{range.low, natural.high}, second{natural.low, range.high - period};
            double s1 = NULL_DOUBLE, s2 = NULL_DOUBLE;
            const int c1 = in_u ? b_surface_reg_scale(&s1, surface, first, v) : b_surface_reg_scale(&s1, surface, u, first);
            if (c1 != 0 && c1 != 1) {
                *scale = NULL_DOUBLE;
                return c1;
            }
            const int c2 = in_u ? b_surface_reg_scale(&s2, surface, second, v) : b_surface_reg_scale(&s2, surface, u, second);
            if (c2 != 0 && c2 != 1) {
                *scale = NULL_DOUBLE;
                return c2;
            }
            *scale = std::min(s1, s2);
            return c2;
        }
        if (codes[0] < 0) range.low = natural.low;
        if (codes[1] > 0) range.high = natural.high;
        return b_surface_reg_scale(scale, surface, u, v);
    };
    if (u_codes[0] == 0 && u_codes[1] == 0) {
        if (v_codes[0] == 0 && v_codes[1] == 0) {
            ERR_report(module_name, file_label, "QSU_reg_scale", ERR_mild_internal, 0, "Unexpected interval");
            return 2;
        }
        return handle(false);
    }
    return handle(true);
}


}  // namespace

int QSU_reg_scale(double* scale, QSU_region* region, node* surface, double u_low, double u_high, double v_low,
                  double v_high, bool flag)
{
    // The region record is accepted for the callers' sake; nothing here
    // reads or fills it.
    (void)region;
    *scale = NULL_DOUBLE;
    interval u{u_low, u_high}, v{v_low, v_high};
    switch (type_of(surface)) {
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt: {
        bool u_whole = false, v_whole = false;
        QSU__whole_range_flags(&u_whole, &v_whole, &u, &v, surface);
        if (u_whole || v_whole) {
            *scale = QSU_global_scale(surface);
            return 0;
        }
        // Both radii start at ten_size, so one that finds no bound below it does not decide the
        // minimum.
        double concave = RES_ten_size(), convex = RES_ten_size(), concave_parm = NULL_DOUBLE, convex_parm = NULL_DOUBLE;
        const int answer =
            type_of(surface) == SWEPT_SURF_nt
                ? QSU__swept_surf_reg_scales(&concave, &convex, &concave_parm, &convex_parm,
                                             reinterpret_cast<SWEPT_SURF_s*>(surface), u.low, u.high, flag)
                : QSU__spun_surf_reg_scales(&concave, &convex, &concave_parm, &convex_parm,
                                            reinterpret_cast<SPUN_SURF_s*>(surface), u.low, u.high, flag);
        *scale = std::min(concave, convex);
        return answer;
    }
    case B_SURFACE_nt: return b_surface_reg_scale(scale, surface, u, v);
    default: *scale = QSU_global_scale(surface); return 1;
    }
}
