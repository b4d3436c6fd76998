// Joining B-curves: whether a sequence of curves can be joined into one
// B-curve, the joined B-curve itself, and the join of their NURBS data
// (one degree, clamped ends, one orientation, one parametrisation,
// concatenated with each joint vertex stored once).
#include "kernel/construct/cns.h"

#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/bcu.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_B_CURVE";

// Counts a joined curve's data can hold.
constexpr long long largest_count = std::numeric_limits<std::int16_t>::max();

// ---------------------------------------------------------------- join check

char sense_of(const node* curve)
{
    const int offset = DS_field_offset(DS_node_type(curve), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(curve) + offset);
}

// The curve's point at t in `*point`; false, after the mild report, when it
// does not evaluate.
bool point_at(vector* point, node* curve, double t)
{
    cvec c{};
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, curve) < 3) {
        *point = c.pvec;
        return true;
    }
    ERR_report(module_name, file_label, "CNS_check_join_b_curves", ERR_mild_internal, 0,
               "QCU_cvec_at_parm failed");
    return false;
}

bool apart(vector end, vector start)
{
    double sq = 0.0;
    for (const double difference : {end.x - start.x, end.y - start.y, end.z - start.z})
        if (std::fabs(difference) >= 1e-18) sq += difference * difference;
    return sq > RES_linear_squared();
}

// ---------------------------------------------------------------- NURBS join

// The working copies: pointers on the stack up to ten curves, else in work
// memory; every copy held is freed when the set goes, an unwind included.
class copy_set {
public:
    explicit copy_set(int n) : n_(n)
    {
        if (n > stack_copies) {
            copies_ = static_cast<NURBS_CURVE_s**>(BGE_alloc(n * static_cast<int>(sizeof(NURBS_CURVE_s*))));
            array_.reset(copies_);
        }
    }
    ~copy_set()
    {
        for (int i = 0; i < n_; ++i)
            if (copies_[i] != nullptr) BGE_free_nurbs_curve(copies_[i]);
    }
    copy_set(const copy_set&) = delete;
    copy_set& operator=(const copy_set&) = delete;
    NURBS_CURVE_s* operator[](int i) const { return copies_[i]; }
    NURBS_CURVE_s* const* all() const { return copies_; }
    // Holds `copy` as copy i, freeing the one held before.
    void replace(int i, NURBS_CURVE_s* copy)
    {
        if (copies_[i] != nullptr && copies_[i] != copy) BGE_free_nurbs_curve(copies_[i]);
        copies_[i] = copy;
    }

private:
    static constexpr int stack_copies = 10;
    NURBS_CURVE_s* local_[stack_copies]{};
    NURBS_CURVE_s** copies_ = local_;
    DS_block_scope array_;
    int n_;
};

// Vertices the curve lacks for full multiplicity at the start (end) of its
// valid range: p less the multiplicity there when that is below p.
struct end_shortfall {
    int start;
    int end;
};

end_shortfall shortfall_of(const NURBS_CURVE_s* c)
{
    const int p = c->degree;
    const BGE_mult* m = c->knot_mult->mult;
    const int at_start = m[BGE_knot_index_from_start(p + 1, c->n_knots, m)];
    const int at_end = m[BGE_knot_index_from_end(p + 1, c->n_knots, m)];
    return {at_start < p ? p - at_start : 0, !c->periodic && at_end < p ? p - at_end : 0};
}

// Doubles of work the conversion of the curve to degree P needs (the needs
// of the end conditions and of the degree raising).
long long work_needed(const NURBS_CURVE_s* c, int P)
{
    const long long p = c->degree, d = c->vertex_dim, t = P - c->degree;
    const long long clamping = 2 * p + (p + 2) * (p + 1) / 2 * d;
    if (t == 0) return clamping;
    const end_shortfall e = shortfall_of(c);
    const long long most = (c->n_knots - 1) * t + e.start + e.end + c->n_vertices;
    const long long expanded = most + p + t + 2;
    return std::max(clamping, most * d + 2 * (p + t + 1) * d + 2 * (expanded + 1));
}

// A new copy of the curve at degree P with full multiplicity at both ends;
// null when the conversion fails.
NURBS_CURVE_s* converted(const NURBS_CURVE_s* c, int P, double* work, int work_size)
{
    const int d = c->vertex_dim;
    const end_shortfall e = shortfall_of(c);
    if (c->degree == P) {
        BGE_nurbs_curve_owner copy(BGE_create_nurbs_curve(d * (c->n_vertices + e.start + e.end), c->n_knots));
        const NURBS_CURVE_s* clamped = nullptr;
        if (BCU_clamp_ends(&clamped, copy.get(), c, work, work_size) != 0) return nullptr;
        if (clamped == c) BCU_copy_data(copy.get(), c);
        return copy.release();
    }
    const int t = P - c->degree;
    BGE_nurbs_curve_owner copy(
        BGE_create_nurbs_curve(d * (c->n_vertices + e.start + e.end + (c->n_knots - 1) * t), c->n_knots));
    if (BCU_raise_degree(copy.get(), c, t, work, work_size) != 0) return nullptr;
    return copy.release();
}

// The thinner copy of the data when knots could be removed, else the data.
void remove_knots(copy_set& copies, int i, double tolerance)
{
    NURBS_CURVE_s* thin = nullptr;
    if (CNS_crvfit_remove_knots(&thin, copies[i], tolerance) == 0) copies.replace(i, thin);
}

double valid_start(const NURBS_CURVE_s* c)
{
    return c->knots->knots[BGE_knot_index_from_start(c->degree + 1, c->n_knots, c->knot_mult->mult)];
}

double valid_end(const NURBS_CURVE_s* c)
{
    return c->knots->knots[BGE_knot_index_from_end(c->degree + 1, c->n_knots, c->knot_mult->mult)];
}

// Each copy made to start where the previous one ends: a no-op after a
// chain parametrisation, and what keeps the joined knots increasing when
// the parametrisation gave up.
void line_up(const copy_set& copies, int n)
{
    for (int i = 1; i < n; ++i) {
        const double from = valid_end(copies[i - 1]);
        const double s = valid_start(copies[i]), e = valid_end(copies[i]);
        if (std::fabs(s - from) > RES_angular()) BCU_reparameterise(copies[i], from, from + (e - s));
    }
}

double first_weight(const NURBS_CURVE_s* c) { return c->bspline_vertices->vertices[c->vertex_dim - 1]; }

double last_weight(const NURBS_CURVE_s* c)
{
    return c->bspline_vertices->vertices[c->n_vertices * c->vertex_dim - 1];
}

// Makes every copy rational when one is, each starting with the weight the
// previous one ends with. False for a zero first weight.
bool match_weights(const copy_set& copies, int n)
{
    bool any = false;
    for (int i = 0; i < n; ++i) any = any || copies[i]->rational;
    if (!any) return true;
    for (int i = 0; i < n; ++i) {
        NURBS_CURVE_s* c = copies[i];
        if (!c->rational) {
            BCU_make_rational(c, i == 0 ? 1.0 : last_weight(copies[i - 1]));
        } else if (i > 0) {
            const double w = first_weight(c);
            if (w == 0.0) return false;
            BCU_scale_vertices(c, last_weight(copies[i - 1]) / w);
        }
    }
    return true;
}

// Whether every copy has degree P, dimension d and full multiplicity at
// both ends of its knots, so that its first and last vertices are its end
// points.
bool joinable(const copy_set& copies, int n, int P, int d)
{
    for (int i = 0; i < n; ++i) {
        const NURBS_CURVE_s* c = copies[i];
        const BGE_mult* m = c->knot_mult->mult;
        if (c->degree != P || c->vertex_dim != d || c->n_knots < 2 || c->n_vertices < P + 1 ||
            BGE_knot_index_from_start(P + 1, c->n_knots, m) != 0 ||
            BGE_knot_index_from_end(P + 1, c->n_knots, m) != c->n_knots - 1)
            return false;
    }
    return true;
}

// The first and last vertices of the data as points (divided by their
// weights when rational) meet within `RES_linear`.
bool ends_meet(const NURBS_CURVE_s* c)
{
    const int d = c->vertex_dim;
    const int coordinates = c->rational ? d - 1 : d;
    const double* first = c->bspline_vertices->vertices;
    const double* last = first + (c->n_vertices - 1) * d;
    const double w0 = c->rational ? first[d - 1] : 1.0, w1 = c->rational ? last[d - 1] : 1.0;
    double sq = 0.0;
    for (int k = 0; k < coordinates; ++k) {
        const double difference = first[k] / w0 - last[k] / w1;
        sq += difference * difference;
    }
    return sq <= RES_linear_squared();
}

// The copies concatenated: every joint vertex once, every joint knot with
// multiplicity P. Null when the counts do not fit the data.
NURBS_CURVE_s* concatenated(const copy_set& copies, int n, int P, int d, bool rational)
{
    long long values = 0, knots = 1;
    for (int i = 0; i < n; ++i) {
        values += static_cast<long long>(d) * copies[i]->n_vertices;
        knots += copies[i]->n_knots - 1;
    }
    values -= static_cast<long long>(d) * (n - 1);
    if (values / d > largest_count || knots > largest_count) return nullptr;

    NURBS_CURVE_s* joined = BGE_create_nurbs_curve(static_cast<int>(values), static_cast<int>(knots));
    double* v = joined->bspline_vertices->vertices;
    double* u = joined->knots->knots;
    BGE_mult* m = joined->knot_mult->mult;
    for (int i = 0; i < n; ++i) {
        const NURBS_CURVE_s* c = copies[i];
        const bool last = i == n - 1;
        const int n_values = (last ? c->n_vertices : c->n_vertices - 1) * d;
        v = std::copy_n(c->bspline_vertices->vertices, n_values, v);
        const int up_to = last ? c->n_knots : c->n_knots - 1;
        for (int k = 0; k < up_to; ++k) {
            *u++ = c->knots->knots[k];
            *m++ = static_cast<BGE_mult>(c->knot_mult->mult[k] - (i > 0 && k == 0 ? 1 : 0));
        }
    }
    joined->degree = static_cast<decltype(joined->degree)>(P);
    joined->rational = rational;
    joined->vertex_dim = static_cast<decltype(joined->vertex_dim)>(d);
    joined->curve_form = 1;
    joined->n_knots = static_cast<decltype(joined->n_knots)>(knots);
    joined->n_vertices = static_cast<decltype(joined->n_vertices)>(values / d);
    joined->knot_type = static_cast<decltype(joined->knot_type)>(
        BGE_classify_knots(P, static_cast<int>(knots), joined->knots->knots, joined->knot_mult->mult));
    const bool closed = ends_meet(joined);
    joined->periodic = closed;
    joined->closed = closed;
    return joined;
}

}  // namespace

int CNS_check_join_b_curves(node* const* curves, int n)
{
    if (n <= 1) return CNS_join_nothing;
    int result = CNS_join_possible;

    for (int i = 0; i < n; ++i) {
        bool passed = false;
        const int fault = GCH_check_handler(module_name, "CNS_check_join_b_curves", [&] {
            vector where = null_vector;
            passed = GCH_check_curve(&where, curves[i], 0);
            return passed;
        });
        if (fault != 0 || !passed) result = CNS_join_bad_curve;
    }
    if (result != CNS_join_possible) return result;

    for (int i = 0; i < n; ++i) {
        const int kind = QCU_classify_curve(curves[i]);
        if (kind == QCU_periodic || kind == QCU_closed) result = CNS_join_bad_curve;
    }
    if (result != CNS_join_possible) return result;

    vector previous_end{};
    bool have_end = false;
    for (int i = 0; i < n; ++i) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curves[i]);
        if (space.start == 0 || space.end == 0) {
            result = CNS_join_bad_curve;
            have_end = false;
            continue;
        }
        const bool reversed = sense_of(curves[i]) == '-';
        const double t_start = reversed ? space.range.high : space.range.low;
        const double t_end = reversed ? space.range.low : space.range.high;
        vector start{};
        if (point_at(&start, curves[i], t_start)) {
            if (i > 0 && have_end && apart(previous_end, start)) result = CNS_join_gap;
        } else {
            result = CNS_join_bad_curve;
        }
        have_end = point_at(&previous_end, curves[i], t_end);
        if (!have_end) result = CNS_join_bad_curve;
    }
    return result;
}

NURBS_CURVE_s* join_nurbs_curves(const CNS_join_nurbs_input& in)
{
    const int n = in.n;
    if (n < 1 || in.curves == nullptr || in.senses == nullptr) return nullptr;
    int P = 0;
    long long need = 0;
    for (int i = 0; i < n; ++i) P = std::max<int>(P, in.curves[i]->degree);
    for (int i = 0; i < n; ++i) need = std::max(need, work_needed(in.curves[i], P));
    if (need > std::numeric_limits<int>::max() / static_cast<long long>(sizeof(double))) return nullptr;

    const int work_size = static_cast<int>(need);
    auto* work = static_cast<double*>(BGE_alloc(work_size * static_cast<int>(sizeof(double))));
    const DS_block_scope work_owner(work);
    copy_set copies(n);
    for (int i = 0; i < n; ++i) {
        copies.replace(i, converted(in.curves[i], P, work, work_size));
        if (copies[i] == nullptr) return nullptr;
        if (in.remove_knots) remove_knots(copies, i, in.tolerance);
    }
    for (int i = 0; i < n; ++i)
        if (in.senses[i] == '-') BCU_reverse(copies[i]);

    // A chain that cannot be parametrised is joined as it is.
    (void)CNS_parametrise_curve_chain(copies.all(), n, in.n_parms, in.parms, in.gap);
    line_up(copies, n);

    if (!match_weights(copies, n)) return nullptr;
    const int d = copies[0]->vertex_dim;
    if (!joinable(copies, n, P, d)) return nullptr;
    BGE_nurbs_curve_owner joined(concatenated(copies, n, P, d, copies[0]->rational));
    if (joined.get() == nullptr) return nullptr;

    if (in.remove_knots) {
        NURBS_CURVE_s* thin = nullptr;
        if (CNS_crvfit_remove_knots(&thin, joined.get(), in.tolerance) == 0) joined.reset(thin);
    }
    return joined.release();
}

B_CURVE_s* CNS_join_b_curves(B_CURVE_s* const* curves, int n, int n_parms, const double* parms, double gap,
                             bool remove_knots, double tolerance, int node_class)
{
    NURBS_CURVE_s* joined = nullptr;
    if (n >= 1 && curves != nullptr) {
        auto* data = static_cast<const NURBS_CURVE_s**>(BGE_alloc(n * static_cast<int>(sizeof(NURBS_CURVE_s*))));
        const DS_block_scope data_owner(data);
        auto* senses = static_cast<char*>(BGE_alloc(n));
        const DS_block_scope senses_owner(senses);
        for (int i = 0; i < n; ++i) {
            data[i] = curves[i]->nurbs;
            senses[i] = curves[i]->sense;
        }
        joined = join_nurbs_curves({data, senses, n, n_parms, parms, gap, remove_knots, tolerance});
    }

    CNS_b_curve_result_t made = CNS_b_curve_error;
    B_CURVE_s* curve = nullptr;
    if (joined != nullptr) {
        BGE_nurbs_curve_owner owner(joined);
        if (node_class == DS_permanent) BGE_make_nurbs_curve_permanent(joined);
        // The curve takes the data over.
        made = CNS_b_curve_from_nurbs(&curve, owner.release(), true, true, true, true,
                                      true);
    }
    if (made == CNS_b_curve_not_g1) {
        // Closed on itself with a corner: closed, not periodic, ends unknown.
        DS_log_if_old(reinterpret_cast<node*>(curve->nurbs));
        curve->nurbs->periodic = false;
        CURVE_DATA_s* data = QCU_b_curve_init_data(curve);
        DS_log_if_old(reinterpret_cast<node*>(data));
        data->t_start = '?';
        data->t_end = '?';
        return curve;
    }
    if (made != CNS_b_curve_made) {
        if (curve != nullptr) GDS_delete_node(reinterpret_cast<node*>(curve));
        ERR_report(module_name, file_label, "CNS_join_b_curves", ERR_severe, 0,
                   "Failed to construct a B curve using calculated NURBS data");
    }
    return curve;
}
