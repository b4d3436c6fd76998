// Output of the approximation: each chain of segment pairs becomes one 2-D
// B-curve per surface, the B-curves become SP-curves, and the SP-curve
// pieces of the two surfaces are cut at the union of their breaks and
// paired off into the caller's result chain.
//
// Invariants: the surface-1 curves run from the chain's start to its end,
// the surface-2 curves the other way (built over the same knots, then
// reversed); the k-th result record pairs pieces that cover the same
// stretch; on failure every SP-curve and cvec made for the chain is freed
// and the caller's record is empty.
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/iss_approx.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_APPROX_OUTPUT";

// Caps the counted walks along a chain at 1048576 pairs, so that a chain linked into a ring by
// mistake ends the walk instead of hanging it.
constexpr long walk_limit = 1 << 20;

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// These cvecs can end up in the caller's result records, so they come from ISS__approx_alloc_kept
// and not from the allocator of the working arrays. The fields start out as null values, and
// free_pieces relies on a null curve to know there is nothing to delete.
cvec* new_cvec(const ISS_approx_control* c)
{
    auto* v = static_cast<cvec*>(ISS__approx_alloc_kept(sizeof(cvec), c));
    *v = cvec{nullptr, null_vector, NULL_DOUBLE};
    return v;
}

// Frees the cvecs and the array itself, and on request the curves they lie on. The count must
// belong to this very array: the number of pieces before cutting differs from the number after it.
// A null array is accepted, so a surface without pieces needs no test at the call.
void free_pieces(ISS_sp_piece* pieces, int count, bool delete_curves)
{
    if (pieces == nullptr) return;
    for (int i = 0; i < count; ++i) {
        // The curve is looked up through the start cvec alone, which works because a piece has
        // both its ends on one curve.
        node* curve = pieces[i].start != nullptr ? pieces[i].start->curve : nullptr;
        if (delete_curves && curve != nullptr && DS_validate(curve, 1001)) {
            // Pieces made by cutting one curve share it: delete it once.
            for (int j = i + 1; j < count; ++j)
                if (pieces[j].start != nullptr && pieces[j].start->curve == curve) pieces[j].start->curve = nullptr;
            GDS_delete_node(curve);
        }
        if (pieces[i].start != nullptr) DS_free(pieces[i].start);
        // Start and end may be one record; comparing the pointers keeps it from being freed twice.
        if (pieces[i].end != nullptr && pieces[i].end != pieces[i].start) DS_free(pieces[i].end);
    }
    DS_free(pieces);
}

// Common-direction interval of a piece of surface `side`.
interval common_interval(ISS_sp_piece piece, int side)
{
    // A piece whose interval can't be found gives a null interval, which makes the pairing fail
    // rather than sort on a meaningless value.
    const interval own = QCU_parameterise_b_curve(piece.start, piece.end);
    if (interval_is_null(own)) return own;
    // Reversal turned parameter t of the surface-2 curve into 1 - t. An own interval of 0.25 to 1
    // therefore becomes 0 to 0.75 in the common direction, and low and high change places so that
    // the interval stays ascending.
    return side == 0 ? own : interval{1.0 - own.high, 1.0 - own.low};
}
}  // namespace

// Gives the chain's 3-space vertices parameters from 0 to 1 in proportion to chord length, unless
// they have them already. Chords of length 1 and 3 give 0, 0.25 and 1. The start of a later pair
// is not written, because it is taken to be the same vertex as the end of the pair before it.
void ISS__chord_parametrise(ISS_sgmnt_pair* first)
{
    long n = 0;
    bool all = true;
    double total = 0.0;
    for (ISS_sgmnt_pair* q = first; q != nullptr && n < walk_limit; q = q->next, ++n) {
        if (q->start->curve_parm == NULL_DOUBLE || q->end->curve_parm == NULL_DOUBLE) all = false;
        total += distance(q->start->point, q->end->point);
    }
    // One missing parameter is enough to have the whole chain numbered afresh, as old and new
    // values need not ascend together. An empty chain also leaves here, before first is
    // dereferenced.
    if (all) return;
    first->start->curve_parm = 0.0;
    double run = 0.0;
    n = 0;
    for (ISS_sgmnt_pair* q = first; q != nullptr && n < walk_limit; q = q->next, ++n) {
        run += distance(q->start->point, q->end->point);
        // The last vertex gets exactly 1.0 instead of a rounded quotient. When the total length is
        // zero the division is avoided and the inner vertices get 0.
        q->end->curve_parm = q->next == nullptr ? 1.0 : total > 0.0 ? run / total : 0.0;
    }
}

namespace {
// Closure narrowing of one surface (`ISS__seam_closure`).
void seam_closure(bool* closed, bool* tangent, const ISS_sgmnt* first, const ISS_sgmnt* last,
                  const CNS_sp_surface_info* info)
{
    // Closure is decided in 3-space first and can here only be withdrawn, not granted. Tangency
    // has no meaning on an open curve, so it falls together with closure.
    if (!*closed) {
        *tangent = false;
        return;
    }
    auto width = [](interval i) { return interval_is_null(i) ? NULL_DOUBLE : i.high - i.low; };
    // A curve that closes in 3-space can still end at another (u, v), as when it runs once round a
    // cylinder and arrives a full period away. Its B-curve in parameter space is then open. A null
    // width is passed on where the surface has no box in that direction.
    if (!ISS__parms_coincide({first->start->u, first->start->v}, {last->end->u, last->end->v}, width(info->uv_box.u),
                             width(info->uv_box.v))) {
        *closed = false;
        *tangent = false;
        return;
    }
    if (*tangent) {
        // The legs compared are the first one leaving the start and one arriving at the end; a
        // segment without interior vertices offers its own chord instead.
        const ISS_vrtx* a = ISS__has_interior(first) ? first->interior : first->end;
        const ISS_vrtx* b = ISS__has_interior(last) ? last->interior : last->start;
        const ISS_v2 leg_1{a->u - first->start->u, a->v - first->start->v};
        const ISS_v2 leg_2{last->end->u - b->u, last->end->v - b->v};
        // Parallel legs may still point opposite ways: (1, 0) against (-1, 0) has product -1,
        // which is a cusp and no smooth join.
        const bool same_way = leg_1.u * leg_2.u + leg_1.v * leg_2.v > 0.0;
        if (!ISS__parallel_2d(leg_1, leg_2) || !same_way) *tangent = false;
    }
}

// Interior vertices of a segment with its (u, v): a segment without one in
// a quadratic chain takes its chord midpoint (the same straight line).
int control_points_of(double* out, const ISS_sgmnt* s)
{
    // The quadratic form needs a control point between the ends of a segment. Returning 1 keeps
    // the vertex and knot counts in step, as if the segment had one interior vertex.
    if (!ISS__has_interior(s)) {
        out[0] = 0.5 * (s->start->u + s->end->u);
        out[1] = 0.5 * (s->start->v + s->end->v);
        return 1;
    }
    int k = 0;
    for (const ISS_vrtx* v = s->interior; v != nullptr; v = v->next, ++k) {
        out[2 * k] = v->u;
        out[2 * k + 1] = v->v;
    }
    return k;
}
}  // namespace

// Writes the vertices and knots of one surface's curve and returns its degree, 1 or 2. The sum of
// the multiplicities has to equal vertices + degree + 1. Two pairs with one interior vertex each
// give 5 vertices and multiplicities 3, 2, 3, which is 8 = 5 + 2 + 1. The caller provides arrays
// that are large enough and a chain that already has its parameters.
int ISS__SP_bspline_data(double* vertices, int* n_vertices, double* knots, int* multiplicities, int* n_knots,
                         const ISS_sgmnt_pair* first, int side, bool periodic)
{
    const ISS_sgmnt* s0 = first->sgmnt[side];
    int nv = 0, nk = 0;
    auto vertex = [&](double u, double v) {
        vertices[2 * nv] = u;
        vertices[2 * nv + 1] = v;
        ++nv;
    };
    auto knot = [&](double t, int m) {
        knots[nk] = t;
        multiplicities[nk] = m;
        ++nk;
    };
    // A single straight segment needs no quadratic: 2 vertices and two double knots satisfy 4 = 2
    // + 1 + 1.
    if (first->next == nullptr && !ISS__has_interior(s0)) {
        vertex(s0->start->u, s0->start->v);
        vertex(s0->end->u, s0->end->v);
        knot(first->start->curve_parm, 2);
        knot(first->end->curve_parm, 2);
        *n_vertices = nv;
        *n_knots = nk;
        return 1;
    }
    const ISS_sgmnt_pair* last = first;
    for (long n = 0; last->next != nullptr && n < walk_limit; ++n) last = last->next;
    const double T = last->end->curve_parm - first->start->curve_parm;
    // The periodic form carries one knot from beyond either end, shifted by the period T. With
    // parameters 0, 0.25 and 1 the knots are -0.75, 0, 0.25, 1 and 1.25 with multiplicities 1, 2,
    // 2, 2, 1. Their sum is again 8, so the vertex count is the same as in the clamped form.
    if (periodic) knot(last->start->curve_parm - T, 1);
    long n = 0;
    for (const ISS_sgmnt_pair* q = first; q != nullptr && n < walk_limit; q = q->next, ++n) {
        const ISS_sgmnt* s = q->sgmnt[side];
        const double t0 = q->start->curve_parm, t1 = q->end->curve_parm;
        vertex(s->start->u, s->start->v);
        // A double knot makes a quadratic pass through the vertex where two segments join. At the
        // very start the clamped form needs a triple knot, while the periodic form has its extra
        // knot outside the range.
        knot(t0, periodic ? 2 : q == first ? 3 : 2);
        // The control points go straight into the array behind the vertices written so far, so nv
        // must be advanced by hand afterwards.
        const int m = control_points_of(vertices + 2 * nv, s);
        nv += m;
        // A segment with m interior vertices needs m - 1 simple knots inside its range; with one
        // vertex there are none to add.
        if (m >= 2) {
            if (periodic) {
                // Evenly spaced: three interior vertices between 0 and 0.3 give knots at 0.1 and
                // 0.2.
                for (int j = 1; j < m; ++j) knot(t0 + (t1 - t0) * double(j) / double(m), 1);
            } else {
                // Knots by the length of the segment's 3-space polygon.
                vector poly[1024 + 2];
                int np = 0;
                poly[np++] = s->start->point;
                // Stopping at 1025 entries leaves the last of the 1026 places free for the end
                // point.
                for (const ISS_vrtx* v = s->interior; v != nullptr && np < 1025; v = v->next) poly[np++] = v->point;
                poly[np++] = s->end->point;
                bool complete = true;
                for (int i = 0; i < np; ++i) complete = complete && ISS__vector_complete(poly[i]);
                double C = 0.0;
                if (complete)
                    for (int i = 0; i + 1 < np; ++i) C += distance(poly[i], poly[i + 1]);
                for (int k = 1; k < m; ++k) {
                    // Even spacing is the fallback when a point is missing or the polygon has no
                    // length.
                    double f = double(k) / double(m);
                    if (complete && C > 0.0) {
                        double L = 0.0;
                        for (int i = 0; i < k; ++i) L += distance(poly[i], poly[i + 1]);
                        // The knot lies at the middle of leg k, measured along the polygon. Legs
                        // of 1, 2 and 1 give L = 1 + 1 = 2 out of C = 4 for k = 1, so the knot
                        // falls halfway through the segment.
                        L += 0.5 * distance(poly[k], poly[k + 1]);
                        f = L / C;
                    }
                    knot(t0 + (t1 - t0) * f, 1);
                }
            }
        }
    }
    const ISS_sgmnt* sl = last->sgmnt[side];
    vertex(sl->end->u, sl->end->v);
    if (periodic) {
        knot(last->end->curve_parm, 2);
        knot(first->end->curve_parm + T, 1);
    } else {
        knot(last->end->curve_parm, 3);
    }
    *n_vertices = nv;
    *n_knots = nk;
    return 2;
}

namespace {
// The SP-curve pieces of one surface (`ISS__make_SP_curves`): their count,
// or -1.
int make_SP_curves(ISS_sp_piece** out, const ISS_sgmnt_pair* first, int side, bool closed, bool periodic,
                   const CNS_sp_surface_info* info, const ISS_approx_control* c, int pairs, int interior)
{
    *out = nullptr;
    // Upper bounds for either surface, since interior counts the vertices of both. Three pairs
    // without interior vertices need 3 starts, 3 midpoints and 1 end, which is 7 of the 10 places.
    // These bounds must grow along with anything ISS__SP_bspline_data is made to write.
    const int max_vertices = 2 * pairs + interior + 4;
    const int max_knots = 2 * pairs + interior + 6;
    auto* vertices = static_cast<double*>(ISS__approx_alloc(int(sizeof(double)) * 2 * max_vertices));
    auto* knots = static_cast<double*>(ISS__approx_alloc(int(sizeof(double)) * max_knots));
    auto* mults = static_cast<int*>(ISS__approx_alloc(int(sizeof(int)) * max_knots));
    int nv = 0, nk = 0;
    const int degree =
        ISS__SP_bspline_data(vertices, &nv, knots, mults, &nk, first, side, periodic);
    B_CURVE_s* b = nullptr;
    const CNS_b_curve_result_t made = CNS_b_curve(&b, degree, nv, vertices, nk, knots, mults, false, 1, false, false,
                                                  periodic, false, closed, false, 2, false, 1, c->lifetime);
    // The working arrays go before the result is looked at, so the failure returns below have
    // nothing of them left to free.
    DS_free(vertices);
    DS_free(knots);
    DS_free(mults);
    if (made != CNS_b_curve_made || b == nullptr) return -1;
    // Reversing happens before the SP-curves are made, so that they inherit the direction. The 1 -
    // t in common_interval and in the pairing depends on this step.
    if (side == 1) BCU_reverse(b->nurbs);
    SP_CURVE_s** sps = nullptr;
    const int count = CNS_sp_from_b_curve(&sps, b, info, c->lifetime);
    // The B-curve stays ours: cut into pieces (each with a B-curve of its
    // own), or not made into any, it is deleted rather than left behind.
    bool held = false;
    // If an SP-curve still refers to b itself, deleting b would leave that SP-curve with a
    // dangling pointer.
    for (int i = 0; i < count && sps != nullptr && !held; ++i) held = sps[i] != nullptr && sps[i]->b_curve == b;
    if (!held) GDS_delete_node(reinterpret_cast<node*>(b));
    if (count <= 0 || sps == nullptr) {
        if (sps != nullptr) DS_free(sps);
        return -1;
    }
    auto* pieces = static_cast<ISS_sp_piece*>(ISS__approx_alloc(int(sizeof(ISS_sp_piece)) * count));
    for (int i = 0; i < count; ++i) {
        pieces[i].start = new_cvec(c);
        pieces[i].end = new_cvec(c);
        // At this stage a piece spans its whole SP-curve; cutting at the other surface's breaks
        // comes later.
        CNS_bound_whole_curve(pieces[i].start, pieces[i].end, reinterpret_cast<node*>(sps[i]));
    }
    // This frees the array of pointers; the SP-curves live on through the cvecs.
    DS_free(sps);
    *out = pieces;
    return count;
}
}  // namespace

// Cuts the pieces of both surfaces at the union of their breaks, so that index k means the same
// stretch on either side. On failure the chain keeps its own arrays, which the caller then frees
// using the counts it passed in.
bool ISS__split_and_pair_off_SPs(ISS_SP_pair* chain, int count_1, int count_2, const ISS_approx_control* c)
{
    const int counts[2] = {count_1, count_2};
    // Two whole curves already match, so nothing has to be cut or sorted.
    if (count_1 == 1 && count_2 == 1) {
        chain->piece_count = 1;
        return true;
    }
    // Own pieces in the common direction: the surface-2 curve was reversed,
    // so its pieces are ordered by decreasing own parameter, whatever order
    // the SP-curve maker returned them in.
    interval common[2][64];
    // The test must stand before the intervals are filled, as the local arrays hold 64 pieces a
    // side.
    if (count_1 > 64 || count_2 > 64) return false;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < counts[side]; ++i) common[side][i] = common_interval(chain->pieces[side][i], side);
        for (int i = 0; i < counts[side]; ++i)
            if (interval_is_null(common[side][i])) return false;
        // Sort pieces and intervals together by their common start.
        for (int i = 1; i < counts[side]; ++i)
            for (int j = i; j > 0 && common[side][j].low < common[side][j - 1].low; --j) {
                // Interval and piece are swapped together, otherwise an index would pair one piece
                // with another's range.
                std::swap(common[side][j], common[side][j - 1]);
                std::swap(chain->pieces[side][j], chain->pieces[side][j - 1]);
            }
    }
    // Merged breaks: within the angular precision two breaks are one.
    double breaks[2 * 64 + 2];
    int nb = 0;
    const double a = RES_angular();
    // A side adds at most 64 + 1 breaks, so the 130 places suffice for both. The list is still
    // unsorted here, which is why the whole of it is searched for a near-equal value.
    auto add_break = [&](double t) {
        for (int i = 0; i < nb; ++i)
            if (std::fabs(breaks[i] - t) <= a) return;
        breaks[nb++] = t;
    };
    for (int side = 0; side < 2; ++side) {
        // Neighbouring pieces meet, so one low and the highs describe a side. Breaks 0, 0.5, 1 and
        // 0, 0.25, 1 merge into 0, 0.25, 0.5, 1, which makes three output pieces.
        add_break(common[side][0].low);
        for (int i = 0; i < counts[side]; ++i) add_break(common[side][i].high);
    }
    std::sort(breaks, breaks + nb);
    const int pieces = nb - 1;
    if (pieces < 1) return false;
    ISS_sp_piece* paired[2];
    for (int side = 0; side < 2; ++side) {
        paired[side] = static_cast<ISS_sp_piece*>(ISS__approx_alloc(int(sizeof(ISS_sp_piece)) * pieces));
        // Breaks and pieces both ascend, so own moves forward only and one pass is enough.
        int own = 0;
        for (int i = 0; i < pieces; ++i) {
            const double lo = breaks[i], hi = breaks[i + 1];
            while (own < counts[side] && common[side][own].high < lo + a) ++own;
            // No piece covers lo: either the pieces have run out or there is a gap before the next
            // one.
            if (own >= counts[side] || common[side][own].low > lo + a) {
                ERR_report(module_name, file_label, "ISS__split_and_pair_off_SPs", ERR_mild_internal, 0,
                           "Passed end of current curve without visiting boundary!");
                // When surface 1 fails, the array for surface 2 does not exist yet, hence the
                // bound at side.
                for (int k = 0; k <= side; ++k) DS_free(paired[k]);
                return false;
            }
            const ISS_sp_piece piece = chain->pieces[side][own];
            const interval cmn = common[side][own];
            // Own parameters of the output piece's start and end.
            const bool at_low = std::fabs(lo - cmn.low) <= a, at_high = std::fabs(hi - cmn.high) <= a;
            // Makes a cvec on the piece's own curve, so output pieces cut from one piece share
            // that curve.
            auto cvec_at = [&](double t) -> cvec* {
                cvec* v = new_cvec(c);
                if (QCU_cvec_at_parm(v, nullptr, 0, t, piece.start->curve) != 0) return nullptr;
                return v;
            };
            cvec *start = nullptr, *end = nullptr;
            if (side == 0) {
                start = at_low ? piece.start : cvec_at(lo);
                end = at_high ? piece.end : cvec_at(hi);
            } else {
                // On surface 2 the own start lies at the common high end. A piece with common
                // range 0 to 0.75, cut from 0 to 0.5, starts at own parameter 0.5 and keeps its
                // old end at own parameter 1. Where a cut falls on an existing end, the existing
                // cvec is reused.
                start = at_high ? piece.start : cvec_at(1.0 - hi);
                end = at_low ? piece.end : cvec_at(1.0 - lo);
            }
            if (start == nullptr || end == nullptr) {
                for (int k = 0; k <= side; ++k) DS_free(paired[k]);
                return false;
            }
            paired[side][i] = ISS_sp_piece{start, end};
        }
    }
    // The chain's arrays are replaced after both sides have succeeded, so a failure on surface 2
    // can't leave a half-converted chain.
    for (int side = 0; side < 2; ++side) {
        DS_free(chain->pieces[side]);
        chain->pieces[side] = paired[side];
    }
    chain->piece_count = pieces;
    return true;
}

bool ISS__output_SP_pair(ISS_SP_pair* chain, ISS_approx_problem* p, const ISS_surface_infos& info,
                         const ISS_approx_control* c)
{
    // A piece count of zero or more marks a finished chain, which makes a second call harmless; -1
    // marks one without output, and ISS__approx_results reads it as a failure.
    if (chain->piece_count >= 0) return true;
    int pairs = 0, interior = 0;
    for (ISS_sgmnt_pair* q = chain->first; q != nullptr && pairs < walk_limit; q = q->next, ++pairs)
        interior += ISS__interior_count(q->sgmnt[0]) + ISS__interior_count(q->sgmnt[1]);
    if (pairs == 0) {
        chain->piece_count = 0;
        return true;
    }
    chain->piece_count = 0;
    // The knots are taken from curve_parm, so the parameters must exist before any B-curve data is
    // built.
    ISS__chord_parametrise(chain->first);
    const ISS_sgmnt_pair* last = chain->first;
    while (last->next != nullptr) last = last->next;
    vector d = chain->first->start->point - last->end->point;
    auto snap = [](double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; };
    d = {snap(d.x), snap(d.y), snap(d.z)};
    bool closed = std::sqrt(dot(d, d)) <= RES_linear();
    bool tangent = false;
    if (closed) {
        const vector t0 = chain->first->start->tangent, t1 = last->end->tangent;
        if (ISS__vector_complete(t0) && ISS__vector_complete(t1)) {
            const vector x = cross(t0, t1);
            // Compares the squared sine of the angle with the squared angular precision, with both
            // lengths multiplied in, so the tangents need not be unit vectors. The positive dot
            // product excludes a chain that returns in the opposite direction.
            tangent = dot(x, x) <= dot(t0, t0) * dot(t1, t1) * RES_angular_squared() && dot(t0, t1) > 0.0;
        }
    }
    bool closed_s[2] = {closed, closed}, tangent_s[2] = {tangent, tangent};
    for (int k = 0; k < 2; ++k)
        seam_closure(&closed_s[k], &tangent_s[k], chain->first->sgmnt[k], last->sgmnt[k], &info[k]);
    // Both curves share their knots, so both must agree on the periodic form.
    const bool periodic = tangent_s[0] && tangent_s[1];
    int counts[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        counts[k] = make_SP_curves(&chain->pieces[k], chain->first, k, closed_s[k], periodic, &info[k], c, pairs,
                                   interior);
        if (counts[k] < 0) {
            // The surface that failed has left its own array null; when it is the second, the
            // finished pieces of the first must be given back here.
            if (k == 1) {
                free_pieces(chain->pieces[0], counts[0], true);
                chain->pieces[0] = nullptr;
            }
            chain->piece_count = -1;
            return false;
        }
    }
    if (!ISS__split_and_pair_off_SPs(chain, counts[0], counts[1], c)) {
        for (int k = 0; k < 2; ++k) {
            free_pieces(chain->pieces[k], counts[k], true);
            chain->pieces[k] = nullptr;
        }
        chain->piece_count = -1;
        return false;
    }
    if (c->lifetime == DS_temporary) {
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < chain->piece_count; ++i) {
                node* curve = chain->pieces[k][i].start->curve;
                if (curve == nullptr || !DS_validate(curve, 1001)) continue;
                bool moved = false;
                // After cutting, several pieces can lie on one curve. Looking back through the
                // earlier pieces makes sure the curve is moved once, at the first piece that
                // carries it.
                for (int j = 0; j < i && !moved; ++j) moved = chain->pieces[k][j].start->curve == curve;
                if (moved) continue;
                DS_reincarnate(curve, 1, c->opening_mark);
                GDS_reincarnate_dependents(curve);
            }
    }
    return true;
}

// Stops at the first chain that fails. Chains finished before it keep their pieces, and
// ISS__approx_results releases them when it meets the failed one.
bool ISS__output_SP_pairs(ISS_SP_pair* chains, ISS_approx_problem* p, const ISS_surface_infos& info,
                          const ISS_approx_control* c)
{
    for (ISS_SP_pair* chain = chains; chain != nullptr; chain = chain->next)
        if (!ISS__output_SP_pair(chain, p, info, c)) return false;
    return true;
}

// The tolerance claimed for a chain is its largest deviation: 0.001, 0.004 and 0.002 give 0.004.
// An empty chain, or one with a pair that has not been measured, has no tolerance and returns
// NULL_DOUBLE.
double ISS__SP_pair_tolerance(const ISS_SP_pair* chain)
{
    double worst = NULL_DOUBLE;
    long n = 0;
    for (const ISS_sgmnt_pair* q = chain->first; q != nullptr && n < walk_limit; q = q->next, ++n) {
        if (q->status == ISS_pair_new || q->status == ISS_pair_shaped || q->deviation == NULL_DOUBLE)
            return NULL_DOUBLE;
        if (worst == NULL_DOUBLE || q->deviation > worst) worst = q->deviation;
    }
    return worst;
}

// Strings the pieces of the chains into one list of result records. The first record is the
// caller's own storage and the later ones are allocated. The outcome is all or nothing: one failed
// chain, or no piece at all, gives false and an empty record.
bool ISS__approx_results(ISS_approx_result* result, ISS_SP_pair* chains, const ISS_approx_control* c)
{
    *result = ISS_approx_result{nullptr, nullptr, nullptr, nullptr, NULL_DOUBLE, {0, 0, 0}, nullptr};
    bool failed = false;
    for (ISS_SP_pair* chain = chains; chain != nullptr; chain = chain->next)
        if (chain->piece_count < 0) failed = true;
    ISS_approx_result* current = nullptr;
    for (ISS_SP_pair* chain = chains; chain != nullptr && !failed; chain = chain->next) {
        // A chain without pairs has zero pieces and is passed over; it is not a failure.
        if (chain->piece_count <= 0) continue;
        const double tol = ISS__SP_pair_tolerance(chain);
        if (tol == NULL_DOUBLE) {
            failed = true;
            break;
        }
        for (int i = 0; i < chain->piece_count; ++i) {
            ISS_approx_result* r = result;
            if (current != nullptr) {
                r = static_cast<ISS_approx_result*>(ISS__approx_alloc_kept(sizeof(ISS_approx_result), c));
                current->next = r;
            }
            *r = ISS_approx_result{chain->pieces[0][i].start, chain->pieces[0][i].end, chain->pieces[1][i].start,
                                   chain->pieces[1][i].end, tol, {0, 0, 0}, nullptr};
            current = r;
        }
    }
    if (!failed && current != nullptr) return true;
    for (ISS_SP_pair* chain = chains; chain != nullptr; chain = chain->next) {
        if (chain->piece_count <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            // The records hold the same cvecs as the pieces, so the cvecs are freed here and the
            // records below are freed without touching them.
            free_pieces(chain->pieces[k], chain->piece_count, true);
            chain->pieces[k] = nullptr;
        }
        chain->piece_count = -1;
    }
    // Starts at the second record, because the first belongs to the caller and must not be freed.
    for (ISS_approx_result* r = result->next; r != nullptr;) {
        ISS_approx_result* next = r->next;
        DS_free(r);
        r = next;
    }
    *result = ISS_approx_result{nullptr, nullptr, nullptr, nullptr, NULL_DOUBLE, {0, 0, 0}, nullptr};
    return false;
}
