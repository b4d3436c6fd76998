// Approximate coincidence of tolerant bounded curves: whether a piece of a
// curve, with tolerances at its ends and along its middle, lies on a
// point's neighbourhood, a whole curve, another piece or a surface. A quick
// whole-geometry test comes first, then the ends and an inner point, and a
// piece that passes is confirmed by marching along it and relaxing every
// marched point onto the other entity.
//
// Invariants: the entries replace null tolerances and centres of the
// caller's records by their defaults (half of `RES_linear`, the end's own
// point) before testing, except after the null-pointer warnings; every
// change of the thread's `RES_linear` goes through `RES_linear_scope`, so
// the caller's value is back on every way out; a march that ends short of
// the far end ball (the marcher's step cap, or any stop but the end or the
// callbacks' own) answers not coincident.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_BOUNDED";

double half_linear() { return 0.5 * RES_linear(); }

// Differences below `RES_small` count as zero before they are squared, so rounding noise on one
// axis cannot push a borderline point outside.
double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

// The comparison includes the boundary and works on squares. `tol` has to be a real number: a null
// tolerance must already have been replaced, which is why the entries call `apply_defaults` before
// their first distance test.
bool within(vector p, vector q, double tol)
{
    const vector d{snapped(p.x - q.x), snapped(p.y - q.y), snapped(p.z - q.z)};
    return dot(d, d) <= tol * tol;
}

// The end's tolerance and centre are dropped here, so a routine that needs them has to be handed
// them separately, as `short_piece` does.
cvec cvec_of(const tol_cvec* t) { return {t->curve, t->pvec, t->t}; }

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

void warn(const char* routine, const char* message) { ERR_report(module_name, file_label, routine, ERR_warning, 0, message); }

// The piece is tested before its ends, so a null piece is never dereferenced.
bool null_ends(const tol_bounded_curve* piece)
{
    return piece == nullptr || piece->start == nullptr || piece->end == nullptr;
}

// The defaults of every entry, written into the caller's records.
void apply_defaults(tol_bounded_curve* piece)
{
    // The default is taken from the thread's `RES_linear` at this moment, so this has to run
    // before any scope widens it. Running it again on the same record changes nothing that is
    // already filled, and `COI_pvec_bcurve_apprx` relies on that when the two-piece test hands it
    // a piece already completed.
    const double h = half_linear();
    if (piece->mid_tol == NULL_DOUBLE) piece->mid_tol = h;
    for (tol_cvec* end : {piece->start, piece->end}) {
        if (end->tol == NULL_DOUBLE) end->tol = h;
        if (vector_is_null(end->cntr)) end->cntr = end->pvec;
    }
}

// Whether the piece's tolerances are all null or within half the session
// precision: its inner point is then its parametric middle.
bool take_middle(double start_tol, double mid_tol, double end_tol)
{
    // A null tolerance counts as small, so the test gives a usable answer for records whose
    // defaults have not been filled in yet.
    const auto small = [](double t) { return t == NULL_DOUBLE || RES_is_within_half_precision(t); };
    return small(start_tol) && small(mid_tol) && small(end_tol);
}

bool take_middle(const tol_bounded_curve* piece)
{
    return take_middle(piece->start->tol, piece->mid_tol, piece->end->tol);
}

// The unit tangent at the cvec; false when it cannot be had.
bool tangent_at(vector* t, cvec c) { return QCU_tangent(t, &c) == 0; }

}  // namespace

// ---------------------------------------------------------------- inner points

bool coi__bcurve_inner_cvec(cvec* out, const tol_cvec* start, const tol_cvec* end, double mid_tol, bool middle,
                            double h)
{
    // The result starts as the null record, so a false return does not leave an old point behind.
    // False means that no inner point could be had; callers then either decide from the ends and
    // their tangents or leave out the inner test.
    QCU_set_cvec(out, nullptr, null_vector, NULL_DOUBLE);
    cvec s = cvec_of(start);
    cvec e = cvec_of(end);
    if (middle) return QCU_mid_cvec(out, &s, &e, 0) != 4;
    // Nulls are replaced in locals and the records stay untouched, so ends without defaults are
    // accepted here.
    const double st = start->tol == NULL_DOUBLE ? h : start->tol;
    const double et = end->tol == NULL_DOUBLE ? h : end->tol;
    const double mt = mid_tol == NULL_DOUBLE ? h : mid_tol;
    const vector centres[2] = {vector_is_null(start->cntr) ? start->pvec : start->cntr,
                               vector_is_null(end->cntr) ? end->pvec : end->cntr};
    const double radii[2] = {st, et};
    // The inner point has to be clear of both end balls, because a point inside one would say
    // nothing about the middle of the piece. The length passed with the balls is the mean of the
    // three tolerances: 0.1, 0.2 and 0.3 give 0.2.
    return QCU_cvec_away_from_ends(out, &s, &e, mt, centres, radii, (st + mt + et) / 3.0, 2, false, false);
}

// Tells whether the piece covers its entire curve. The surface test needs this to turn a negative
// answer about the whole curve into one about the piece.
bool coi__bcurve_is_whole(const tol_cvec* start, const tol_cvec* end)
{
    // Ends that meet count as one full turn. Once this has failed, a periodic or closed curve can
    // only be partly covered, hence the false below.
    if (within(start->pvec, end->pvec, RES_linear())) return true;
    node* curve = start->curve;
    const int cls = QCU_classify_curve(curve);
    if (cls == QCU_periodic || cls == QCU_closed) return false;
    QCU_p_space_class space{3, 3, null_interval, false};
    QCU_classify_p_space(&space, curve);
    if (space.start == 3 || space.end == 3) return false;
    cvec s = cvec_of(start);
    cvec e = cvec_of(end);
    // Missing parameters are worked out on local copies. If one still cannot be found the answer
    // is false, which merely costs the caller its shortcut.
    if (s.t == NULL_DOUBLE) QCU_parameterise_cvec(&s, 1);
    if (e.t == NULL_DOUBLE) QCU_parameterise_cvec(&e, 1);
    if (s.t == NULL_DOUBLE || e.t == NULL_DOUBLE) return false;
    // The start must sit at the low limit and the end at the high one. On a range of 0 to 1, a
    // piece from 0 to 1 is whole, while one from 0 to 0.5 or from 1 to 0 is not.
    return std::fabs(s.t - space.range.low) <= RES_angular() && std::fabs(e.t - space.range.high) <= RES_angular();
}

// Decides which piece is marched (the first) and which is relaxed onto (the second). It swaps the
// contents of the two records, so callers pass copies or local pieces to keep the caller's own
// piece as it was. The order of the tests matters: a silhouette already in first place stays
// there, even when both pieces lie on the same curve.
void coi__choose_master(tol_bounded_curve* first, tol_bounded_curve* second)
{
    node* c1 = first->start->curve;
    node* c2 = second->start->curve;
    const bool silh_1 = type_of(c1) == SILHOUETTE_nt;
    const bool silh_2 = type_of(c2) == SILHOUETTE_nt;
    if (silh_1) return;
    bool swap = c1 == c2 || silh_2;
    if (!swap) {
        const double g1 = QSU_curve_global_scale(c1);
        const double g2 = QSU_curve_global_scale(c2);
        // The curve with the smaller global scale becomes the master, but only when the gap is at
        // least `RES_linear`. Scales of 5 and 2 swap, 2 and 5 do not, and a null scale leaves the
        // order alone.
        swap = g1 != NULL_DOUBLE && g2 != NULL_DOUBLE && RES_linear() + g2 <= g1;
    }
    if (swap) std::swap(*first, *second);
}

// ---------------------------------------------------------------- point on a piece

bool COI_pvec_bcurve_apprx(cvec* out, vector p, double e, tol_bounded_curve* piece)
{
    // Cleared before the null check, so every false return leaves the null record in `out`.
    QCU_set_cvec(out, nullptr, null_vector, NULL_DOUBLE);
    if (null_ends(piece)) {
        warn("COI_pvec_bcurve_apprx", "tol_bc is null");
        return false;
    }
    apply_defaults(piece);
    if (e == NULL_DOUBLE) e = half_linear();
    const tol_cvec* s = piece->start;
    const tol_cvec* t = piece->end;
    // The point's own tolerance and the end's are added, so the test asks whether two balls touch.
    // With `e` 0.01 and an end tolerance of 0.02, a point 0.025 from the centre is taken. The
    // answer is then the end itself, not the nearest point of the curve, and the start wins if
    // both ends qualify.
    if (within(p, s->cntr, e + s->tol)) {
        *out = cvec_of(s);
        return true;
    }
    if (within(p, t->cntr, e + t->tol)) {
        *out = cvec_of(t);
        return true;
    }
    const cvec start = cvec_of(s);
    const cvec end = cvec_of(t);
    // When both tolerances are within half precision the point found is good enough as it stands.
    // Otherwise it may lie visibly off the curve and is replaced by one on it, because callers
    // take tangents there and build new ends from it.
    const bool coerce = !(RES_is_within_half_precision(e) && RES_is_within_half_precision(piece->mid_tol));
    if (COI_pvec_curve_apprx(out, p, s->curve, e + piece->mid_tol, coerce) &&
        QCU_cvec_outside_bcurve(out, &start, &end) == 0)
        return true;
    // The curve test may have filled `out` with a foot beyond the ends of the piece, so it is
    // cleared again before the false answer.
    QCU_set_cvec(out, nullptr, null_vector, NULL_DOUBLE);
    return false;
}

// ---------------------------------------------------------------- piece against a curve

namespace {

// The whole-curve test of the two curves: 0 or 1 when they coincide.
int whole_curves(node* a, node* b)
{
    // Two intersection curves are compared by identity alone. The 2 returned for different ones is
    // no verdict: callers act on 0 and 1 and otherwise go on to the point tests.
    if (type_of(a) == INTERSECTION_nt && type_of(b) == INTERSECTION_nt) return a == b ? 0 : 2;
    return COI_curve_curve(a, b, NULL_DOUBLE);
}

// Whether the bounded curve passes the geometry checker, under its handler.
bool check_passes(const char* routine, const tol_cvec* start, const tol_cvec* end)
{
    const cvec s = cvec_of(start);
    const cvec e = cvec_of(end);
    return GCH_check_handler(module_name, routine, [&] { return GCH_check_bounded_curve(s, e); }) == 0;
}

bool short_piece(const tol_bounded_curve& piece)
{
    cvec s = cvec_of(piece.start);
    cvec e = cvec_of(piece.end);
    return QCU_short_curve(&s, &e, piece.start->tol, piece.mid_tol, piece.end->tol, &piece.start->cntr,
                           &piece.end->cntr, false);
}

}  // namespace

// Answers 0 when the piece lies on the curve in the same direction, 1 when it runs the opposite
// way, 3 when it is not coincident, and 4 when no answer can be had, because the piece is null or
// a tangent fails. Null tolerances and centres in the caller's piece are filled in as a side
// effect.
int COI_bcurve_curve_apprx(tol_bounded_curve* piece, node* c, double e)
{
    if (null_ends(piece)) {
        warn("COI_bcurve_curve_apprx", "tol_bcurve is null");
        return 4;
    }
    apply_defaults(piece);
    const double h = half_linear();
    if (e == NULL_DOUBLE) e = h;
    tol_cvec* s = piece->start;
    tol_cvec* t = piece->end;
    const int r = whole_curves(s->curve, c);
    if (r == 0 || r == 1) return r;
    // A piece whose ends meet goes round a loop, which an open or unbounded curve cannot follow.
    if (within(s->pvec, t->pvec, RES_linear())) {
        const int cls = QCU_classify_curve(c);
        if (cls == QCU_open || cls == QCU_unbounded) return 3;
    }
    cvec f{}, g{};
    // Coercion is skipped only when both tolerances equal the default exactly. The equality test
    // is reliable for defaulted values because `apply_defaults` wrote the same half of the same
    // `RES_linear`.
    if (!COI_pvec_curve_apprx(&f, s->cntr, c, e + s->tol, !(e == h && s->tol == h))) return 3;
    if (!COI_pvec_curve_apprx(&g, t->cntr, c, e + t->tol, !(e == h && t->tol == h))) return 3;
    cvec inner{};
    // With no point clear of the end balls there is nothing left to compare. Both ends have
    // passed, so the tangents at the start and at its foot settle the direction.
    if (!coi__bcurve_inner_cvec(&inner, s, t, piece->mid_tol, take_middle(piece), h)) {
        vector ta{}, tb{};
        if (!tangent_at(&ta, cvec_of(s)) || !tangent_at(&tb, f)) return 4;
        return dot(ta, tb) < 0.0 ? 1 : 0;
    }
    cvec j{};
    if (!COI_pvec_curve_apprx(&j, inner.pvec, c, piece->mid_tol + e, !(e == h && piece->mid_tol == h))) return 3;
    vector ti{}, tj{};
    if (!tangent_at(&ti, inner) || !tangent_at(&tj, j)) return 4;
    double sine = 0.0, cosine = 0.0;
    MAT_cross_length_and_dot(sine, cosine, ti, tj);
    const bool opposite = cosine < 0.0;
    // The feet become the ends of a new piece, and the point test can leave a foot without a
    // parameter, so both are given one first.
    QCU_parameterise_cvec(&f, 1);
    QCU_parameterise_cvec(&g, 1);
    tol_cvec fs{}, gs{};
    QCU_set_tol_cvec(&fs, f.curve, f.pvec, f.t, e, f.pvec);
    QCU_set_tol_cvec(&gs, g.curve, g.pvec, g.t, e, g.pvec);
    tol_bounded_curve slave{};
    // The slave is built to run along its own curve. If the start's foot is at parameter 5 and the
    // end's at 2, the directions are opposite and the slave goes from 2 to 5; `opposite` later
    // tells the march which ends belong together.
    CNS_tol_bcurve_of_tol_cvecs(&slave, opposite ? &gs : &fs, opposite ? &fs : &gs, e);
    // A short slave is not marched: the ends and the inner point have already passed, and they
    // decide.
    if (!short_piece(slave)) {
        if (!check_passes("COI_bcurve_curve_apprx", slave.start, slave.end)) return 3;
        // A copy, because `coi__choose_master` may exchange the two records. The pairing of ends
        // given by `opposite` holds either way round.
        tol_bounded_curve master = *piece;
        coi__choose_master(&master, &slave);
        if (!coi__march_compare(master.start, master.end, master.mid_tol, &slave, nullptr, e, false, opposite,
                                true))
            return 3;
    }
    return opposite ? 1 : 0;
}

// ---------------------------------------------------------------- two pieces

namespace {

// The second piece re-bounded between the feet A and B of the first
// piece's ends (reversed when opposite), in the caller's records: false
// when the geometry checker faulted it.
bool rebound(tol_bounded_curve* out, tol_cvec* a_end, tol_cvec* b_end, const cvec& a, const cvec& b, double tol,
             const tol_cvec* start_2, const tol_cvec* end_2, bool opposite)
{
    // The feet start with the middle tolerance of the second piece, since in general they fall
    // inside it.
    QCU_set_tol_cvec(a_end, a.curve, a.pvec, a.t, tol, a.pvec);
    QCU_set_tol_cvec(b_end, b.curve, b.pvec, b.t, tol, b.pvec);
    CNS_tol_bcurve_of_tol_cvecs(out, opposite ? b_end : a_end, opposite ? a_end : b_end, tol);
    if (!check_passes("rebound", out->start, out->end)) return false;
    for (tol_cvec* end : {a_end, b_end}) {
        for (const tol_cvec* old : {start_2, end_2}) {
            // A foot that lands on an original end takes over that end's tolerance and centre,
            // which may be much looser than the middle. Without this the march would use too small
            // an end ball there.
            if (within(end->pvec, old->pvec, RES_linear())) {
                end->tol = old->tol;
                end->cntr = old->cntr;
                break;
            }
        }
    }
    return true;
}

}  // namespace

// Asks whether the first piece lies on the second, with the same answer codes as
// `COI_bcurve_curve_apprx`. The second may extend further: once the feet of the first piece's ends
// are known, only the stretch between them is compared. Both records get their defaults filled in.
int COI_bcurve_bcurve_apprx(tol_bounded_curve* first, tol_bounded_curve* second)
{
    if (null_ends(first)) {
        warn("COI_bcurve_bcurve_apprx", "tol_bcurve1 is null");
        return 4;
    }
    if (null_ends(second)) {
        warn("COI_bcurve_bcurve_apprx", "tol_bcurve2 is null");
        return 4;
    }
    apply_defaults(first);
    apply_defaults(second);
    const double h = half_linear();
    tol_cvec* s1 = first->start;
    tol_cvec* e1 = first->end;
    tol_cvec* s2 = second->start;
    tol_cvec* e2 = second->end;
    cvec a{}, b{};
    if (!COI_pvec_bcurve_apprx(&a, s1->cntr, s1->tol, second)) return 3;
    if (!COI_pvec_bcurve_apprx(&b, e1->cntr, e1->tol, second)) return 3;
    // Closure is judged by the session's precision, not by the thread's current `RES_linear`.
    const double session = RES_session_linear();
    const bool closed_2 = within(s2->pvec, e2->pvec, session);
    const bool closed_1 = within(s1->pvec, e1->pvec, session);
    const bool periodic_1 = QCU_classify_curve(s1->curve) == QCU_periodic;
    const bool periodic_2 = QCU_classify_curve(s2->curve) == QCU_periodic;
    // On a periodic curve, equal curves and matching ends do not prove coincidence. On one circle,
    // an arc from 0 to 270 degrees and one from 270 round to 360 share both ends and nothing else.
    // The shortcut is therefore kept for curves that are not periodic, or for a second piece that
    // closes on itself.
    if ((!periodic_1 && !periodic_2) || closed_2) {
        const int r = whole_curves(s1->curve, s2->curve);
        if (r == 0 || r == 1) return r;
    }
    cvec inner{};
    bool opposite = false;
    if (!coi__bcurve_inner_cvec(&inner, s1, e1, first->mid_tol, take_middle(first), h)) {
        vector ta{}, tb{};
        if (!tangent_at(&ta, cvec_of(s1)) || !tangent_at(&tb, a)) return 4;
        return dot(ta, tb) < 0.0 ? 1 : 0;
    }
    cvec foot{};
    if (!COI_pvec_bcurve_apprx(&foot, inner.pvec, first->mid_tol, second)) return 3;
    {
        vector ti{}, tf{};
        if (!tangent_at(&ti, inner) || !tangent_at(&tf, foot)) return 4;
        double sine = 0.0, cosine = 0.0;
        MAT_cross_length_and_dot(sine, cosine, ti, tf);
        opposite = cosine < 0.0;
    }
    // Finds a first piece that also covers the gap the second leaves open. Let the second run from
    // 0 to 270 degrees and the first from 20 to 375: its ends (20 and 15) and its middle (197.5)
    // all lie on the second. The middle of the gap, 315, lies on the first as well, so the two are
    // not coincident.
    if (periodic_2 && !closed_2) {
        // The rest of the periodic curve 2, from its end round to its start.
        cvec beyond{};
        if (coi__bcurve_inner_cvec(&beyond, e2, s2, second->mid_tol, take_middle(second), h)) {
            cvec on{};
            if (COI_pvec_bcurve_apprx(&on, beyond.pvec, second->mid_tol, first)) return 3;
        }
    }
    // The ends of a closed first piece can share one foot, which could not bound a stretch of the
    // second. The second is therefore used as it is, and the end balls are not merged because its
    // ends need not match those of the first.
    if (closed_1) {
        if (!coi__march_compare(s1, e1, first->mid_tol, second, nullptr, NULL_DOUBLE, false, opposite, false))
            return 3;
        return opposite ? 1 : 0;
    }
    tol_cvec na{}, nb{};
    tol_bounded_curve rebounded{};
    // Stays at -1 while a march is still needed. Otherwise it holds the answer to give without
    // one, but the inner point test below still runs first and can turn it into 3.
    int known = -1;
    if (!rebound(&rebounded, &na, &nb, a, b, second->mid_tol, s2, e2, opposite) || short_piece(rebounded))
        known = opposite ? 1 : 0;
    cvec inner_2{};
    // The same question from the other side: the first piece's inner point was tried on the
    // second, now that of the re-bounded stretch is tried on the first.
    if (coi__bcurve_inner_cvec(&inner_2, rebounded.start, rebounded.end, rebounded.mid_tol, take_middle(&rebounded),
                               h)) {
        cvec on{};
        if (!COI_pvec_bcurve_apprx(&on, inner_2.pvec, rebounded.mid_tol, first)) return 3;
    }
    if (known >= 0) return known;
    tol_bounded_curve master = *first;
    coi__choose_master(&master, &rebounded);
    if (!coi__march_compare(master.start, master.end, master.mid_tol, &rebounded, nullptr, NULL_DOUBLE, false,
                            opposite, true))
        return 3;
    return opposite ? 1 : 0;
}

// ---------------------------------------------------------------- piece against a surface

bool COI_bcurve_surface_apprx(tol_bounded_curve* piece, node* surface, double e, int fall_back)
{
    if (null_ends(piece)) {
        warn("COI_bcurve_surface_apprx", "tol_bcurve is null");
        return false;
    }
    apply_defaults(piece);
    if (e == NULL_DOUBLE) e = half_linear();
    tol_cvec* s = piece->start;
    tol_cvec* t = piece->end;
    node* curve = s->curve;
    // If the scope refuses the tolerance this value stands. It triggers neither shortcut, so the
    // piece is judged by its points and the march.
    int r = 2;
    unsigned char partial = 0;
    {
        // `RES_linear` is widened for this one call and is back at the end of the block. `e` had
        // to get its default earlier, and `half_linear()` further down again reads the caller's
        // value.
        const RES_linear_scope scope(e + piece->mid_tol);
        if (scope.accepted()) r = COI_curve_surface(&partial, curve, surface, true);
    }
    // A negative answer for the whole curve says nothing about a part of it, so it is final only
    // for a piece that covers the curve.
    if (r == 3 && coi__bcurve_is_whole(s, t)) return false;
    if (r == 0 && !partial) return true;
    svec on{};
    if (!COI_pvec_surface_apprx(&on, s->cntr, surface, e + s->tol, false)) return false;
    if (!COI_pvec_surface_apprx(&on, t->cntr, surface, e + t->tol, false)) return false;
    if (r == 0 && type_of(surface) == CONE_nt && type_of(curve) == LINE_nt) return true;
    cvec inner{};
    // A piece with no inner point skips this test rather than failing it.
    if (coi__bcurve_inner_cvec(&inner, s, t, piece->mid_tol, take_middle(piece), half_linear()) &&
        !COI_pvec_surface_apprx(&on, inner.pvec, surface, piece->mid_tol + e, false))
        return false;
    if (!coi__march_compare(s, t, piece->mid_tol, nullptr, surface, e, fall_back != 0, false, false)) return false;
    // Intersection curves are sampled once more after the march. The piece is rejected only if the
    // check reached a decision and that decision is negative; an undecided check leaves the
    // march's answer standing.
    if (type_of(curve) == INTERSECTION_nt) {
        bool verdict = false;
        const coi_entity entity{2, nullptr, nullptr, surface, e};
        if (check_separation(&verdict, s, t, piece->mid_tol, entity) && !verdict) {
            warn("COI_bcurve_surface_apprx", "Not coi after all");
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- pieces given as cvecs

namespace {

// Wraps two plain cvecs as a tolerant piece. Tolerances and centres are left null, for the entries
// to fill with their defaults; they write to this temporary, and the caller's const cvecs stay
// unchanged.
struct cvec_piece {
    tol_cvec start;
    tol_cvec end;
    tol_bounded_curve piece;
    cvec_piece(const cvec* s, const cvec* e)
    {
        QCU_set_tol_cvec(&start, s->curve, s->pvec, s->t, NULL_DOUBLE, null_vector);
        QCU_set_tol_cvec(&end, e->curve, e->pvec, e->t, NULL_DOUBLE, null_vector);
        CNS_tol_bcurve_of_tol_cvecs(&piece, &start, &end, NULL_DOUBLE);
    }
    // The piece is built from the addresses of this object's own ends, so a copy could be left
    // pointing into the object it came from.
    cvec_piece(const cvec_piece&) = delete;
    cvec_piece& operator=(const cvec_piece&) = delete;
};

}  // namespace

int COI_cvecs_cvecs_apprx(const cvec* start_1, const cvec* end_1, const cvec* start_2, const cvec* end_2)
{
    cvec_piece first(start_1, end_1);
    cvec_piece second(start_2, end_2);
    return COI_bcurve_bcurve_apprx(&first.piece, &second.piece);
}

bool COI_cvecs_surface_apprx(const cvec* start, const cvec* end, node* surface)
{
    // The null tolerance becomes half of `RES_linear` in the entry, and the 0 turns off the
    // surface fall-backs of the march.
    cvec_piece piece(start, end);
    return COI_bcurve_surface_apprx(&piece.piece, surface, NULL_DOUBLE, 0);
}

int COI_cvecs_curve_apprx(const cvec* start, const cvec* end, node* curve)
{
    cvec_piece piece(start, end);
    return COI_bcurve_curve_apprx(&piece.piece, curve, NULL_DOUBLE);
}
