// B-curve data access: the accessors through which the kernel reads and
// writes the "NURBS_CURVE" of a B_CURVE, and the cached properties kept in
// its "CURVE_DATA" (speed bound, parameter interval, end letters and the
// polynomial segment cache).
//
// The cache node is made on first use with the curve's permanence and the
// curve as owner, under lock 26 in thread-safe mode. Every write to a
// permanent node is preceded by logging it for rollback; the accessors that
// hand out an array for change log the data on the caller's behalf.
// Nothing here invalidates a cached value.
#include "kernel/geometry/qcu.h"

#include "kernel/base/pth.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"

#include <cmath>

namespace {

// Held both while the cache node is made and while its polynomial segments are freed.
constexpr int lock_curve_data = 26;

const NURBS_CURVE_s& data(const B_CURVE_s* b) { return *b->nurbs; }

// Must run before the field is changed, not after, since rollback needs the old contents. It takes
// void* so that any of the node structures can be passed without a cast at the call.
void log_before_write(void* n) { DS_log_if_old(static_cast<node*>(n)); }

}  // namespace

int QCU_b_curve_degree(const B_CURVE_s* b) { return data(b).degree; }
int QCU_b_curve_n_vertices(const B_CURVE_s* b) { return data(b).n_vertices; }
int QCU_b_curve_vertex_dim(const B_CURVE_s* b) { return data(b).vertex_dim; }

// Logs the vertex node before handing out its array, so that the caller may write to it. Code that
// only reads should use QCU_b_curve_vertex_array, which logs nothing.
double* QCU_b_curve_vertices(B_CURVE_s* b)
{
    log_before_write(b->nurbs->bspline_vertices);
    return b->nurbs->bspline_vertices->vertices;
}

const double* QCU_b_curve_vertex_array(const B_CURVE_s* b) { return data(b).bspline_vertices->vertices; }
double QCU_b_curve_vertex(const B_CURVE_s* b, int k) { return data(b).bspline_vertices->vertices[k]; }

// Point i starts at i times vertex_dim in one flat array. A rational curve keeps its weight as the
// last number, with the coordinates already multiplied by it, so they are divided by the weight
// here, which must not be zero. A rational point stored as (2, 4, 2) comes back as (1, 2, 0).
vector QCU_b_curve_control_point(const B_CURVE_s* b, int i)
{
    const NURBS_CURVE_s& n = data(b);
    const int d = n.vertex_dim;
    const double* v = n.bspline_vertices->vertices + static_cast<std::ptrdiff_t>(i) * d;
    vector p{v[0], 0.0, 0.0};
    // A coordinate is read only if the dimension has it once the weight is discounted; otherwise
    // it stays 0. With dimension 3, v[2] is z on a polynomial curve but the weight on a rational
    // one.
    if (!(d < 2 || (d == 2 && n.rational))) p.y = v[1];
    if (!(d <= 2 || (d == 3 && n.rational))) p.z = v[2];
    if (n.rational) {
        const double w = v[d - 1];
        p = (1.0 / w) * p;
    }
    return p;
}

int QCU_b_curve_n_knots(const B_CURVE_s* b) { return data(b).n_knots; }
int QCU_b_curve_knot_type(const B_CURVE_s* b) { return data(b).knot_type; }
int QCU_b_curve_knot_mult(const B_CURVE_s* b, int i) { return data(b).knot_mult->mult[i]; }

double* QCU_b_curve_knots(B_CURVE_s* b)
{
    log_before_write(b->nurbs->knots);
    return b->nurbs->knots->knots;
}

const double* QCU_b_curve_knot_array(const B_CURVE_s* b) { return data(b).knots->knots; }
double QCU_b_curve_knot(const B_CURVE_s* b, int i) { return data(b).knots->knots[i]; }
bool QCU_b_curve_is_closed(const B_CURVE_s* b) { return data(b).closed; }
bool QCU_b_curve_is_periodic(const B_CURVE_s* b) { return data(b).periodic; }
bool QCU_b_curve_is_rational(const B_CURVE_s* b) { return data(b).rational; }

void QCU_b_curve_set_knot_type(B_CURVE_s* b, int code)
{
    log_before_write(b->nurbs);
    b->nurbs->knot_type = static_cast<decltype(b->nurbs->knot_type)>(code);
}

void QCU_b_curve_set_closed(B_CURVE_s* b, bool flag)
{
    log_before_write(b->nurbs);
    b->nurbs->closed = flag;
}

void QCU_b_curve_set_periodic(B_CURVE_s* b, bool flag)
{
    log_before_write(b->nurbs);
    b->nurbs->periodic = flag;
}

int QCU_b_curve_classify_knots(const B_CURVE_s* b, bool force)
{
    const NURBS_CURVE_s& n = data(b);
    // A stored type of 1 is worked out afresh from the knots, as is any type under force. The
    // answer is only returned; QCU_b_curve_set_knot_type is what stores one.
    if (n.knot_type != 1 && !force) return n.knot_type;
    return BGE_classify_knots(n.degree, n.n_knots, n.knots->knots, n.knot_mult->mult);
}

int QCU_b_curve_start_knot_index(const B_CURVE_s* b)
{
    const NURBS_CURVE_s& n = data(b);
    return BGE_knot_index_from_start(n.degree + 1, n.n_knots, n.knot_mult->mult);
}

int QCU_b_curve_end_knot_index(const B_CURVE_s* b)
{
    const NURBS_CURVE_s& n = data(b);
    return BGE_knot_index_from_end(n.degree + 1, n.n_knots, n.knot_mult->mult);
}

double QCU_b_curve_start_parm(const B_CURVE_s* b) { return QCU_b_curve_start(&data(b)); }

double QCU_b_curve_end_parm(const B_CURVE_s* b) { return QCU_b_curve_end(&data(b)); }

// ---------------------------------------------------------------------------
// Cache
// ---------------------------------------------------------------------------

CURVE_DATA_s* QCU_b_curve_init_data(B_CURVE_s* b)
{
    PTH_lock_scope held(lock_curve_data, "QCU", "QCU_b_curve_init_data");
    // The test for null is made under the lock, so two threads asking at once cannot both make a
    // node.
    if (b->data == nullptr) {
        const int permanence = DS_node_permanence(b);
        // The curve itself is logged, because it is its own data pointer that changes.
        log_before_write(b);
        b->data = reinterpret_cast<CURVE_DATA_s*>(
            DS_alloc_node(CURVE_DATA_nt, 0, permanence, reinterpret_cast<node*>(b)));
    }
    return b->data;
}

// Length of the first derivative at knot i, taken from one side: side true looks into the span
// after the knot, false into the one before.
double QCU__b_curve_speed_at_knot(B_CURVE_s* b, int i, bool side)
{
    // A knot the evaluator cannot reach (damaged data) adds nothing to the
    // bound rather than whatever the array held.
    vector d[2] = {{0, 0, 0}, {0, 0, 0}};
    // Starting at 4, the failure value, makes a status that the evaluator leaves untouched count
    // as a failure.
    int status = 4;
    double parameter = NULL_DOUBLE;
    QCU__deparm_nurb(d, 1, data(b).knots->knots[i], reinterpret_cast<node*>(b), &parameter, side, &status);
    if (status == 4) return 0.0;
    return std::sqrt(dot(d[1], d[1]));
}

// Upper bound on the speed, computed once and kept; NULL_DOUBLE marks it as not yet known. For a
// rational curve the bound is raised to the greatest speed found at the sampled knots if that is
// larger.
double QCU_b_curve_parameter_scale(B_CURVE_s* b)
{
    CURVE_DATA_s* cache = QCU_b_curve_init_data(b);
    if (cache->parameter_scale != NULL_DOUBLE) return cache->parameter_scale;
    double bound = 0.0;
    BCU_bound_derivs(nullptr, &bound, b->nurbs, 1, NULL_INT, NULL_INT);
    if (data(b).rational) {
        const int start = QCU_b_curve_start_knot_index(b);
        const int end = QCU_b_curve_end_knot_index(b);
        const int degree = data(b).degree;
        // The first knot has a span only after it and the last only before it, so each is
        // evaluated from that one side.
        double m = QCU__b_curve_speed_at_knot(b, start, true);
        for (int i = start + 1; i < end; ++i) {
            // Below a multiplicity equal to the degree the first derivative is continuous across
            // the knot, so there are no two differing speeds to compare. On a cubic, a knot of
            // multiplicity 1 is passed over and one of multiplicity 3 is evaluated from both
            // sides.
            if (data(b).knot_mult->mult[i] < degree) continue;
            m = std::fmax(m, QCU__b_curve_speed_at_knot(b, i, false));
            m = std::fmax(m, QCU__b_curve_speed_at_knot(b, i, true));
        }
        m = std::fmax(m, QCU__b_curve_speed_at_knot(b, end, false));
        if (m > bound) bound = m;
    }
    log_before_write(cache);
    cache->parameter_scale = bound;
    return bound;
}

interval QCU_b_curve_interval(B_CURVE_s* b)
{
    CURVE_DATA_s* cache = QCU_b_curve_init_data(b);
    // Both ends must be set for the cached interval to count; if either is null the pair is
    // computed again.
    if (cache->tint.low != NULL_DOUBLE && cache->tint.high != NULL_DOUBLE) return cache->tint;
    const interval range{QCU_b_curve_start_parm(b), QCU_b_curve_end_parm(b)};
    log_before_write(cache);
    cache->tint = range;
    return range;
}

namespace {

// The member pointer picks which end's letter to use, so both ends share this code. '?' means not
// yet worked out; the periodic flag is read only then, giving 'P' or 'B', and any letter but 'P'
// counts as bounded.
bool end_bounded(B_CURVE_s* b, char CURVE_DATA_s::*letter)
{
    CURVE_DATA_s* cache = QCU_b_curve_init_data(b);
    if (cache->*letter == '?') {
        log_before_write(cache);
        cache->*letter = data(b).periodic ? 'P' : 'B';
    }
    return cache->*letter != 'P';
}

}  // namespace

bool QCU_b_curve_start_bounded(B_CURVE_s* b) { return end_bounded(b, &CURVE_DATA_s::t_start); }
bool QCU_b_curve_end_bounded(B_CURVE_s* b) { return end_bounded(b, &CURVE_DATA_s::t_end); }

bool QCU_b_curve_make_poly_data(B_CURVE_s* b, int count, int derivatives)
{
    if (count < 1 || derivatives < 0) return false;
    POLYNOMIAL_SEGMENTS_s* segments = nullptr;
    // The new segments are made before the old ones are touched, so a failure here leaves the
    // existing cache as it was.
    if (BCU_create_polynomial_segments(&segments, count, derivatives, b->nurbs) != 0) return false;
    // A cache already held is freed first, not left behind.
    QCU_b_curve_free_poly_data(b);
    CURVE_DATA_s* cache = QCU_b_curve_init_data(b);
    log_before_write(cache);
    cache->polynomial_segments = segments;
    return true;
}

void QCU_b_curve_free_poly_data(B_CURVE_s* b)
{
    PTH_lock_scope held(lock_curve_data, "QCU", "QCU_b_curve_free_poly_data");
    // Read directly rather than through QCU_b_curve_init_data, so that a curve without a cache is
    // not given one merely to find nothing to free.
    CURVE_DATA_s* cache = b->data;
    if (cache == nullptr || cache->polynomial_segments == nullptr) return;
    BCU_free_polynomial_segments(cache->polynomial_segments);
    log_before_write(cache);
    cache->polynomial_segments = nullptr;
}

// Marks every segment as holding nothing while keeping the allocation for reuse. Returns null if
// there is no segment cache; it does not make one.
POLYNOMIAL_SEGMENTS_s* QCU_b_curve_reset_poly_data(B_CURVE_s* b)
{
    CURVE_DATA_s* cache = b->data;
    if (cache == nullptr || cache->polynomial_segments == nullptr) return nullptr;
    POLYNOMIAL_SEGMENTS_s* segments = cache->polynomial_segments;
    const int length = DS_variable_length(segments);
    // The smaller of the recorded count and the node's actual length is used, so the loop cannot
    // run past the end of the array.
    const int count = segments->n_segments < length ? segments->n_segments : length;
    for (int i = 0; i < count; ++i) {
        POLYNOMIAL_SEGMENT_s* s = segments->segment[i];
        if (s == nullptr) continue;
        // Each segment is a node of its own and has to be logged separately; logging the list
        // would not cover it.
        log_before_write(s);
        s->last_used = 1;
        s->knot_index = NULL_INT;
        s->tint = null_interval;
        s->scale = NULL_DOUBLE;
        s->on_right = false;
    }
    return segments;
}
