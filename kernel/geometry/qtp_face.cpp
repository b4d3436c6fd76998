// Face parameter rectangles: whether a face's loops are made of lines of
// constant u and v of its surface that bound one rectangle in parameter
// space, what that rectangle is, and whether it is the surface's whole
// natural range.
//
// Invariants:
// - `FACE.type` moves from '?' to '=' or 'R', and from 'R' to 'W', only
//   through `MOD_mark_face` (which logs the face first); model changes put
//   it back to '?'.
// - A rectangle comes out low to high in each direction, its upper end
//   raised by one natural range when the lines give it back to front.
// - Work lists live only for one call.
// - Halfedge polylines are made under lock 35 (taken only when the kernel
//   runs thread-safe; re-entrant) in a temporary frame cleared on every way
//   out, and stored only through `MOD_set_halfedge_polyline`.
#include "kernel/geometry/qtp.h"

#include "kernel/base/pth.h"
#include "kernel/construct/cns.h"
#include "kernel/facet/mod.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"

#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_FACE";

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }
// Looks at the low end only. An interval open just at the top does not count as null, so code that
// needs both ends must test `high` as well.
bool is_null(interval i) { return i.low == NULL_DOUBLE; }

// Stays squared, to be compared with RES_linear_squared(). Differences below 1e-18 count as zero;
// (3, 4, 0) gives 25.
double snapped_distance_squared(vector a, vector b)
{
    double sum = 0.0;
    const double d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
    for (double c : d)
        if (std::fabs(c) >= 1e-18) sum += c * c;
    return sum;
}

QSU_p_space_class p_space_of(node* surface)
{
    // Starts as a surface without parameterisation, so whatever the classification leaves alone
    // reads that way.
    QSU_p_space_class space{QSU_no_parameterisation, QSU_no_parameterisation, null_interval, false,
                            QSU_no_parameterisation, QSU_no_parameterisation, null_interval, false};
    QSU_classify_p_space(&space, surface);
    return space;
}

// One line of constant parameter: its constant, sense letter and the
// interval of the running parameter.
struct iso_line {
    // Kept as it was found, not reduced to the base period. Comparisons have to go through
    // `reduced` first.
    double constant;
    char sense;
    interval running;
};

// What the rectangle tests need to know of u or v. `period` is the length of the natural range for
// bounded directions as well, not just periodic ones, and is null too when that range is null.
struct direction {
    int start_class, end_class;
    interval natural;
    double period;  // null when either end is unbounded
    bool closes;
};

double equality_tolerance(double period, double factor)
{
    // The tolerance grows with the range: a period of 6.283 and a factor of 60 give about 377
    // times RES_angular(). Without a period it is 1000 times, whatever the factor.
    return period == NULL_DOUBLE ? RES_angular() * 1000.0 : RES_angular() * factor * period;
}

bool equal_in(double a, double b, double period, double factor = 1.0)
{
    // A plain difference, without wrapping: 0 and one full period are unequal here, so values must
    // be brought into the same period beforehand.
    return std::fabs(a - b) <= equality_tolerance(period, factor);
}

}  // namespace

// A periodic direction closes by definition. Otherwise, if at least one end is bounded, the
// surface is evaluated at both ends of the range and closes when the two points coincide. This is
// sampled at a single value of the other parameter, and a failed evaluation counts as not closing.
bool QTP__direction_closes(node* surface, const QSU_p_space_class& space, bool in_u)
{
    const int start = in_u ? space.u_start : space.v_start;
    const int end = in_u ? space.u_end : space.v_end;
    if (start == QSU_periodic && end == QSU_periodic) return true;
    if (start != QSU_bounded && end != QSU_bounded) return false;
    const interval own = in_u ? space.u : space.v;
    const interval other = in_u ? space.v : space.u;
    if (own.low == NULL_DOUBLE || own.high == NULL_DOUBLE) return false;
    // Picks a value inside the other direction's range: the middle of 2 to 6 is 4, a range from 2
    // with no upper end gives 3, and one without ends gives 0.
    double middle = 0.0;
    if (other.low != NULL_DOUBLE && other.high != NULL_DOUBLE) middle = (other.low + other.high) / 2.0;
    else if (other.low != NULL_DOUBLE) middle = other.low + 1.0;
    else if (other.high != NULL_DOUBLE) middle = other.high - 1.0;
    svec low{}, high{};
    const bool ok_low = QSU_svec_at_parms(&low, nullptr, 0, 0, in_u ? own.low : middle, in_u ? middle : own.low,
                                          surface, false, false) == 0;
    const bool ok_high = QSU_svec_at_parms(&high, nullptr, 0, 0, in_u ? own.high : middle, in_u ? middle : own.high,
                                           surface, false, false) == 0;
    return ok_low && ok_high && snapped_distance_squared(low.pvec, high.pvec) <= RES_linear_squared();
}

namespace {

direction direction_of(node* surface, const QSU_p_space_class& space, bool in_u)
{
    direction d{};
    d.start_class = in_u ? space.u_start : space.v_start;
    d.end_class = in_u ? space.u_end : space.v_end;
    d.natural = in_u ? space.u : space.v;
    // Null periods switch `equality_tolerance` to its fixed value and keep `pulled` from shifting
    // anything.
    d.period = d.start_class == QSU_unbounded || d.end_class == QSU_unbounded || is_null(d.natural)
                   ? NULL_DOUBLE
                   : d.natural.high - d.natural.low;
    d.closes = QTP__direction_closes(surface, space, in_u);
    return d;
}

double pulled(double value, const direction& d)
{
    // The value is changed in place. In a direction starting at 0 with period 6.283, 7 becomes
    // about 0.717; directions that are not periodic keep their values.
    if (d.start_class == QSU_periodic && d.period != NULL_DOUBLE)
        RES_pull_parm_into_zeroth(value, d.natural.low, d.period);
    return value;
}

// A line's constant as the constants of its direction are counted: pulled
// into the base period, and the natural high end of a direction that
// closes taken as its low end. Lines are picked out by this value, so that
// a line found at the high end is one of the lines at the constant it
// became.
double reduced(double value, const direction& d)
{
    double c = pulled(value, d);
    // With a natural range of 0 to 6.283 that closes, lines at 0 and at 6.283 are the same curve
    // on the surface. Both become 0 here; otherwise they would count as two constants.
    if (d.closes && !is_null(d.natural) && equal_in(c, d.natural.high, d.period, 60.0)) c = d.natural.low;
    return c;
}

// Whether the halfedge's other halfedges include one in a loop of the
// same face (a seam).
bool is_seam(const HALFEDGE_s* h, const FACE_s* face)
{
    // Both sides of a seam belong to the one face, so it bounds nothing. The walk ends at null,
    // back at h or after 1000 steps.
    const HALFEDGE_s* other = h->other;
    for (int guard = 0; other != nullptr && other != h && guard < 1000; ++guard, other = other->other)
        if (other->loop != nullptr && other->loop->face == face) return true;
    return false;
}

// Two reversals cancel: a curve against the halfedge whose parameter also runs backwards gives
// '+', while either one alone gives '-'.
char sense_letter(bool along, int reversal) { return along != (reversal == 1) ? '+' : '-'; }

}  // namespace

// Answers 1 with the line's data when the halfedge runs along constant u or v, and 0 otherwise. An
// answer already recorded in the halfedge's pbox is used as it is; a new one is recorded through
// MOD_mark_halfedge, so even this enquiry can change the model's records.
int QTP_halfedge_pbox(double* constant, unsigned char* is_u, char* sense, interval* running, HALFEDGE_s* h)
{
    *constant = NULL_DOUBLE;
    *is_u = 1;
    *sense = '?';
    *running = null_interval;
    const PBOX_s* pbox = h->pbox;
    // In a 'U' record the u interval is the single value {c, c}, so its low end is the constant
    // and the v interval is the running one. A 'V' record is the mirror image.
    const char type = pbox != nullptr ? pbox->type : '?';
    switch (type) {
    case 'U':
        *constant = pbox->u_int.low;
        *is_u = 1;
        *sense = pbox->sense;
        *running = pbox->v_int;
        return 1;
    case 'V':
        *constant = pbox->v_int.low;
        *is_u = 0;
        *sense = pbox->sense;
        *running = pbox->u_int;
        return 1;
    case '=': return 0;
    default: break;
    }
    if (h->edge == nullptr) {
        MOD_mark_halfedge(h, '=', '?', null_interval, null_interval);
        return 0;
    }
    bool along = true;
    cvec start{}, end{};
    const bounded_curve piece = QTP_bcurve_of_halfedge(&along, &start, &end, h, true);
    // Without a curve or surface the answer is 0 but nothing is recorded, so the question is asked
    // afresh once the geometry is there.
    if (piece.start == nullptr || piece.end == nullptr) return 0;
    node* surface = h->loop != nullptr && h->loop->face != nullptr ? h->loop->face->surface : nullptr;
    if (surface == nullptr) return 0;
    QCS_isoparm record{};
    bool found = false;
    {
        // The session's linear resolution applies to this search only; the braces end it before
        // anything is recorded.
        const RES_linear_scope session(RES_session_linear());
        cvec s = *piece.start, e = *piece.end;
        const QCS_isoparm_query query{&s, &e, surface, 1, 0, 1};
        found = session.accepted() && QCS_bcurve_isoparameter(&record, &query);
    }
    // A sense of 2 is treated like no line at all. Recording '=' lets the next call answer without
    // searching again.
    if (!found || record.sense == 2) {
        MOD_mark_halfedge(h, '=', '?', null_interval, null_interval);
        return 0;
    }
    const double c = record.value;
    *sense = sense_letter(along, record.sense);
    *constant = c;
    *running = record.span;
    if (record.u_or_v == 0) {
        *is_u = 1;
        MOD_mark_halfedge(h, 'U', *sense, {c, c}, record.span);
    } else {
        *is_u = 0;
        MOD_mark_halfedge(h, 'V', *sense, record.span, {c, c});
    }
    return 1;
}

namespace {

// A circle on a sphere through one or both poles, cut there into lines of
// constant u: false when it is not one, or a piece is not such a line.
bool polar_circle_pieces(std::vector<iso_line>* lines, bool* constant_u, HALFEDGE_s* h, node* surface)
{
    // On a sphere the longitude jumps by half a turn at a pole, so a circle through one has no
    // single constant u although each piece between poles has. The halfedge itself stays marked
    // '=', and these pieces are worked out anew on each call.
    if (h->edge == nullptr || type_of(surface) != SPHERE_nt) return false;
    bool along = true;
    cvec start{}, end{};
    const bounded_curve piece = QTP_bcurve_of_halfedge(&along, &start, &end, h, true);
    if (piece.start == nullptr || piece.end == nullptr || type_of(piece.start->curve) != CIRCLE_nt) return false;
    auto* sphere = reinterpret_cast<SPHERE_s*>(surface);
    const vector poles[2] = {sphere->centre + sphere->radius * sphere->axis,
                             sphere->centre - sphere->radius * sphere->axis};
    std::vector<cvec> cuts;
    for (const vector& pole : poles) {
        cvec on{};
        if (!COI_pvec_cvecs(&on, pole, piece.start, piece.end, NULL_DOUBLE)) continue;
        const double lin2 = RES_linear_squared();
        // A pole at an end of the piece needs no cut, which would only give a piece of no length.
        if (snapped_distance_squared(pole, piece.start->pvec) <= lin2 ||
            snapped_distance_squared(pole, piece.end->pvec) <= lin2)
            continue;
        cuts.push_back(on);
    }
    if (cuts.empty()) return false;
    cvec s = *piece.start, e = *piece.end;
    if (cuts.size() == 2) {
        cvec* list[2] = {&cuts[0], &cuts[1]};
        int order[2] = {0, 1}, count = 0;
        QCU_cvecs_order_on_b_curve(&count, order, &s, &e, list, 2);
        // The cuts were found in the order of the poles, but the pieces have to follow the curve.
        // An order beginning with 1 means the second pole comes first.
        if (count == 2 && order[0] == 1) std::swap(cuts[0], cuts[1]);
    }
    // One cut gives two pieces and two cuts give three. A full circle through both poles that
    // starts between them yields constants u, u plus half a turn, and u again: two distinct ones.
    std::vector<cvec> ends;
    ends.push_back(s);
    for (const cvec& c : cuts) ends.push_back(c);
    ends.push_back(e);
    int kind = -1;
    std::vector<iso_line> found;
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
        cvec a = ends[i], b = ends[i + 1];
        QCS_isoparm record{};
        const QCS_isoparm_query query{&a, &b, surface, 1, 0, 1};
        if (!QCS_bcurve_isoparameter(&record, &query) || record.sense == 2) return false;
        if (kind == -1) kind = record.u_or_v;
        if (record.u_or_v != kind) return false;
        found.push_back({record.value, sense_letter(along, record.sense), record.span});
    }
    *constant_u = kind == 0;
    // Appended only after every piece has passed, so a false answer leaves the caller's lines as
    // they were.
    for (const iso_line& l : found) lines->push_back(l);
    return true;
}

// Distinct constants in first-seen order (at most three are kept: more
// than two already fail the rectangle).
std::vector<double> distinct_constants(const std::vector<iso_line>& lines, const direction& d)
{
    std::vector<double> out;
    for (const iso_line& l : lines) {
        const double c = reduced(l.constant, d);
        bool seen = false;
        // This is 60 times looser than the comparison that later picks lines by constant. Each
        // group is represented by the value seen first, without averaging.
        for (double o : out) seen = seen || equal_in(c, o, d.period, 60.0);
        if (!seen) out.push_back(c);
        if (out.size() > 2) break;
    }
    return out;
}

// Joins intervals end to end into one; false when a pass joins nothing.
bool chain_intervals(interval* out, std::vector<interval> pieces, double period)
{
    // Nothing to join counts as failure, so a constant without any line cannot pass for a chain.
    if (pieces.empty()) return false;
    interval current = pieces.front();
    pieces.erase(pieces.begin());
    while (!pieces.empty()) {
        bool joined = false;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (equal_in(pieces[i].low, current.high, period)) {
                current.high = pieces[i].high;
            } else if (equal_in(pieces[i].high, current.low, period)) {
                current.low = pieces[i].low;
            } else {
                continue;
            }
            // Removal shifts the remaining pieces, so the scan starts over. From [2,3], [0,1],
            // [1,2] the first pass joins [1,2] to give [1,3], and the second joins [0,1] to give
            // [0,3].
            pieces.erase(pieces.begin() + long(i));
            joined = true;
            break;
        }
        if (!joined) return false;
    }
    *out = current;
    return true;
}

// The lines of `lines` on constant c (compared in the constants'
// direction), chained end to end with the tolerance of `chain_period`.
// `pull` first pulls their running intervals into the base period when the
// running direction is periodic.
bool chained_on(interval* out, const std::vector<iso_line>& lines, double c, const direction& constant_dir,
                const direction& running_dir, bool pull, double chain_period)
{
    std::vector<interval> pieces;
    for (const iso_line& l : lines) {
        if (!equal_in(reduced(l.constant, constant_dir), c, constant_dir.period)) continue;
        interval r = l.running;
        if (pull && running_dir.start_class == QSU_periodic && running_dir.period != NULL_DOUBLE) {
            double low = r.low;
            RES_pull_parm_into_zeroth(low, running_dir.natural.low, running_dir.period);
            // Only the low end is pulled and the length is kept, so the high end may pass the
            // natural one. With period 6.283 from 0, [7, 8] becomes about [0.717, 1.717].
            r = {low, low + (r.high - r.low)};
        }
        pieces.push_back(r);
    }
    return chain_intervals(out, pieces, chain_period);
}

const iso_line* first_line_on(const std::vector<iso_line>& lines, double c, const direction& d)
{
    // The result points into `lines` and holds only while that vector is unchanged.
    for (const iso_line& l : lines)
        if (equal_in(reduced(l.constant, d), c, d.period)) return &l;
    return nullptr;
}

// The sense of any kind of surface ('+' for a node without one).
char surface_sense(const node* surface)
{
    // The field is looked up by name because node types place it differently or lack it; a
    // negative offset means the type has none.
    const int offset = surface == nullptr ? -1 : DS_field_offset(DS_node_type(surface), "sense");
    return offset < 0 ? '+' : *(reinterpret_cast<const char*>(surface) + offset);
}

bool has_unbounded(const direction& d) { return d.start_class == QSU_unbounded || d.end_class == QSU_unbounded; }

// The interval of one direction from its constants; `is_u` tells the
// direction, `agree` the face's orientation against the surface.
bool interval_from_constants(interval* out, const std::vector<double>& constants, const std::vector<iso_line>& lines,
                             const std::vector<iso_line>& other_lines, const direction& d, const direction& other,
                             bool is_u, bool agree, bool other_has_constants)
{
    const double ang = RES_angular();
    // Without a constant the face must take the whole natural range of this direction, which is
    // possible only if that range has ends. On a cylinder cut by circles at v = 0 and v = 5, u has
    // no constant and runs the full turn.
    if (constants.empty()) {
        if (has_unbounded(d)) return false;
        *out = d.natural;
        if (!other_has_constants) return true;
        // The other direction's lines must each span this direction.
        const std::vector<double> other_constants = distinct_constants(other_lines, other);
        for (double c : other_constants) {
            interval chained{};
            // Two half circles [0, 3.142] and [3.142, 6.283] join into the full turn and pass; a
            // lone half circle is too short and fails.
            if (!chained_on(&chained, other_lines, c, other, d, false, d.period)) return false;
            if (chained.high - chained.low < d.natural.high - d.natural.low - ang) return false;
        }
        return true;
    }
    const iso_line* first = first_line_on(lines, constants[0], d);
    if (first == nullptr) return false;
    // The face lies to the left of its boundary as seen against its normal. For a line running
    // towards rising v on an agreeing face that is the side of lower u. For one running towards
    // rising u it is the side of higher v, which is why the v direction inverts this condition
    // below.
    const bool condition = (first->sense == '+' && agree) || (first->sense == '-' && !agree);
    if (constants.size() == 1) {
        // One line on a direction that closes cuts it open without removing anything, so the range
        // remains whole.
        if (d.closes) {
            *out = d.natural;
            return true;
        }
        // The single line is one side, and the natural end on the face's side is the other. On an
        // agreeing face a v line at 0.5 with sense '+' gives 0.5 up to the natural high end. A
        // side without a natural end fails, although `out` has been written by then.
        const bool low_side = is_u ? condition : !condition;
        *out = low_side ? interval{d.natural.low, constants[0]} : interval{constants[0], d.natural.high};
        return !(low_side ? d.start_class == QSU_unbounded || d.natural.low == NULL_DOUBLE
                          : d.end_class == QSU_unbounded || d.natural.high == NULL_DOUBLE);
    }
    // The sense of the first line tells whether its constant is the upper or the lower side. With
    // u constants 1 and 4 and an agreeing '+' on the first, the result is {4, 1}: the face crosses
    // the end of the period, and the caller raises the high end.
    const bool reversed = is_u ? condition : !condition;
    *out = reversed ? interval{constants[1], constants[0]} : interval{constants[0], constants[1]};
    return true;
}

bool cross_check(const interval& u, const interval& v, const std::vector<double>& cu, const std::vector<double>& cv,
                 const std::vector<iso_line>& u_lines, const std::vector<iso_line>& v_lines, const direction& du,
                 const direction& dv)
{
    const double ang = RES_angular();
    auto check = [&](const std::vector<double>& constants, const std::vector<iso_line>& lines, const direction& cd,
                     const direction& rd, const interval& expected) {
        // The lines on each constant must join into one interval, the same for both constants, and
        // that interval must be the rectangle's range in the other direction. A direction without
        // constants passes with nothing to compare.
        interval previous = null_interval;
        for (double c : constants) {
            interval chained{};
            // Verifying the rectangle, the lines on a constant are chained
            // with the tolerance of the constants' own direction.
            if (!chained_on(&chained, lines, c, cd, rd, true, cd.period)) return false;
            if (!is_null(previous) &&
                (std::fabs(previous.low - chained.low) > ang || std::fabs(previous.high - chained.high) > ang))
                return false;
            previous = chained;
        }
        return is_null(previous) ||
               (std::fabs(previous.low - expected.low) <= ang && std::fabs(previous.high - expected.high) <= ang);
    };
    return check(cu, u_lines, du, dv, v) && check(cv, v_lines, dv, du, u);
}

}  // namespace

// Collects the boundary as lines of constant u or v, reduces them to at most two constants per
// direction, and derives each interval from them. Apart from the failed cross-check, which sets
// both to null, a false answer leaves u and v unwritten.
bool QTP__face_rectangle(interval* u, interval* v, FACE_s* face)
{
    node* surface = face->surface;
    const QSU_p_space_class space = p_space_of(surface);
    // A face without loops covers its surface, so the natural range is passed on as it stands,
    // null ends included.
    if (face->loop == nullptr) {
        *u = space.u;
        *v = space.v;
        return true;
    }
    int n_loops = 0;
    // The count stops at three, so a long loop list costs nothing extra.
    for (LOOP_s* l = face->loop; l != nullptr && n_loops <= 2; l = l->next) ++n_loops;
    if (n_loops > 2) return false;

    std::vector<iso_line> u_lines, v_lines;
    bool tolerant_vertex = false;
    int guard = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        while (h != nullptr) {
            // One count serves all loops together, so it also ends a loop ring that never returns
            // to its first halfedge.
            if (++guard > 1000000) return false;
            if (h->vertex != nullptr && h->vertex->tolerance != NULL_DOUBLE) tolerant_vertex = true;
            // Seams and halfedges without an edge contribute no line; a seam lies inside the
            // face's range rather than on its border.
            if (h->edge != nullptr && !is_seam(h, face)) {
                double c = NULL_DOUBLE;
                unsigned char is_u = 1;
                char sense = '?';
                interval running = null_interval;
                if (QTP_halfedge_pbox(&c, &is_u, &sense, &running, h) == 1) {
                    (is_u ? u_lines : v_lines).push_back({c, sense, running});
                } else {
                    std::vector<iso_line> pieces;
                    bool constant_u = true;
                    if (!polar_circle_pieces(&pieces, &constant_u, h, surface)) return false;
                    for (const iso_line& l : pieces) (constant_u ? u_lines : v_lines).push_back(l);
                }
            }
            h = h->forward;
            if (h == first) break;
        }
    }

    const direction du = direction_of(surface, space, true);
    const direction dv = direction_of(surface, space, false);
    const std::vector<double> cu = distinct_constants(u_lines, du);
    const std::vector<double> cv = distinct_constants(v_lines, dv);
    if (cu.size() > 2 || cv.size() > 2) return false;
    // A tolerant vertex is accepted only when all four sides come from lines, none being filled in
    // from the natural range.
    if (tolerant_vertex && (cu.size() < 2 || cv.size() < 2)) return false;

    const bool agree = face->sense == surface_sense(surface);

    interval ru = null_interval, rv = null_interval;
    // Every edge was a seam or there was none, so the face is whole in both directions, provided
    // each has ends.
    if (cu.empty() && cv.empty()) {
        if (has_unbounded(du) || has_unbounded(dv)) return false;
        ru = du.natural;
        rv = dv.natural;
    } else if (!interval_from_constants(&ru, cu, u_lines, v_lines, du, dv, true, agree, !cv.empty()) ||
               !interval_from_constants(&rv, cv, v_lines, u_lines, dv, du, false, agree, !cu.empty())) {
        return false;
    }

    const std::size_t nu = cu.size(), nv = cv.size();
    // Leaves out the cases where a direction has no constant, and the case of one constant in
    // each.
    const bool counted = (nu == 1 && nv == 2) || (nu == 2 && nv == 1) || (nu == 2 && nv == 2);
    const bool degenerate_u = space.u_start == QSU_degenerate || space.u_end == QSU_degenerate;
    const bool degenerate_v = space.v_start == QSU_degenerate || space.v_end == QSU_degenerate;
    // Where a direction closes and the other closes or is degenerate, the constants alone do not
    // settle the rectangle, so the lines themselves must confirm it.
    if (counted && ((du.closes && (dv.closes || degenerate_v)) || (dv.closes && degenerate_u))) {
        interval check_u = ru, check_v = rv;
        // The check works on copies already raised into order, since the chained lines come out
        // low to high: {4, 1} with period 6.283 becomes {4, 7.283}.
        for (auto [i, d] : {std::pair{&check_u, &du}, std::pair{&check_v, &dv}})
            if (i->high < i->low && d->period != NULL_DOUBLE) i->high += d->period;
        if (!cross_check(check_u, check_v, cu, cv, u_lines, v_lines, du, dv)) {
            *u = null_interval;
            *v = null_interval;
            return false;
        }
    }
    for (auto [i, d] : {std::pair{&ru, &du}, std::pair{&rv, &dv}})
        if (i->high < i->low && !is_null(d->natural)) i->high += d->natural.high - d->natural.low;
    *u = ru;
    *v = rv;
    return true;
}

// The face type serves as the stored answer: '=' gives 0, 'R' and 'W' give 1 with the stored
// intervals, and anything else is worked out and recorded. The outputs are filled first, so even
// with 0 they hold what the face has stored, except that a rectangle just found replaces them.
int QTP_face_uv_box(interval* u, interval* v, FACE_s* face)
{
    *u = face->u_int;
    *v = face->v_int;
    if (face->type == '=') return 0;
    if (face->type == 'R' || face->type == 'W') return 1;
    if (face->surface == nullptr) {
        MOD_mark_face(face, '=', null_interval, null_interval);
        return 0;
    }
    interval ru = null_interval, rv = null_interval;
    if (QTP__face_rectangle(&ru, &rv, face)) {
        MOD_mark_face(face, 'R', ru, rv);
        *u = ru;
        *v = rv;
        return 1;
    }
    MOD_mark_face(face, '=', face->u_int, face->v_int);
    return 0;
}

// The type is examined first because 'W' and '=' settle the question. 'R' still needs its
// rectangle compared with the natural range, and '?' needs the rectangle too.
int QTP_face_whole_surface(FACE_s* face)
{
    switch (face->type) {
    case '=': return 0;
    case 'W': return 1;
    case '?':
    case 'R': break;
    default:
        ERR_report(module_name, file_label, "QTP_face_whole_surface", ERR_mild_internal, 0, "Unknown face type");
        return 0;
    }
    node* surface = face->surface;
    if (surface == nullptr || type_of(surface) == BLENDED_EDGE_nt) return 0;
    interval u = null_interval, v = null_interval;
    // For a '?' face this call also moves the type on, so a later call finds '=' or 'R' already
    // there.
    if (!QTP_face_uv_box(&u, &v, face)) return 0;
    const QSU_p_space_class space = p_space_of(surface);
    const direction du = direction_of(surface, space, true);
    const direction dv = direction_of(surface, space, false);
    // A surface without an end in some direction has no complete range to compare with.
    if (is_null(space.u) || is_null(space.v) || space.u.high == NULL_DOUBLE || space.v.high == NULL_DOUBLE) return 0;
    // Ends are compared as they are, without wrapping: u from 1 to 7.283 spans a full turn of 0 to
    // 6.283 but does not match it.
    if (!equal_in(u.low, space.u.low, du.period) || !equal_in(u.high, space.u.high, du.period) ||
        !equal_in(v.low, space.v.low, dv.period) || !equal_in(v.high, space.v.high, dv.period))
        return 0;
    MOD_mark_face(face, 'W', u, v);
    return 1;
}

// ---------------------------------------------------------------------------
// Halfedge polylines
// ---------------------------------------------------------------------------

namespace {

constexpr int polyline_lock = 35;

// A vertex point where the halfedge ends, and a curve on its edge (on the
// halfedge itself for a tolerant edge).
bool has_geometry(const HALFEDGE_s* h)
{
    const EDGE_s* edge = h->edge;
    if (edge == nullptr) return false;
    // A halfedge without a vertex is acceptable; one whose vertex lacks a point is not.
    if (h->vertex != nullptr && h->vertex->point == nullptr) return false;
    return edge->tolerance != NULL_DOUBLE ? h->curve != nullptr : edge->curve != nullptr;
}

// Computes and stores the polylines of one loop's halfedges, taken as one
// chain; a chain with a halfedge lacking geometry is left alone.
void store_chain_polylines(LOOP_s* loop, bool force)
{
    // The loop is handled as a whole, and its `face` must not be null because the surface is read
    // from it below. Both ways into this routine see to that.
    const std::vector<HALFEDGE_s*> chain = QTP__loop_ring(loop);
    if (chain.empty()) return;
    for (const HALFEDGE_s* h : chain)
        if (!has_geometry(h)) return;
    const int n = static_cast<int>(chain.size());
    std::vector<bounded_curve> curves(n);
    // Bytes rather than bool, because a vector of bool has no plain array to pass on.
    std::vector<unsigned char> isoparameter(n, 0);
    for (int i = 0; i < n; ++i) {
        double constant = NULL_DOUBLE;
        unsigned char is_u = 1;
        char sense = '?';
        interval running = null_interval;
        // Doubles as preparation: a halfedge not yet classified gets its pbox recorded here.
        isoparameter[i] = QTP_halfedge_pbox(&constant, &is_u, &sense, &running, chain[i]) == 1;
        bool along = true;
        curves[i] = QTP_bcurve_of_halfedge(&along, nullptr, nullptr, chain[i], true);
    }
    MOD_pspace_polyline* polylines = MOD_halfedge_pspace_polylines(curves.data(), n, nullptr, isoparameter.data(),
                                                                   loop->face->surface, force ? 1 : 0);
    if (polylines == nullptr) return;
    for (int i = 0; i < n; ++i) {
        // A halfedge for which no polyline came back keeps what it has; the others are still
        // stored.
        if (polylines[i].reals == nullptr || polylines[i].count <= 0) continue;
        MOD_set_halfedge_polyline(chain[i], polylines[i].reals, polylines[i].count, force);
        DS_free(polylines[i].reals);
        polylines[i].reals = nullptr;
    }
    DS_free(polylines);
}

void make_polylines(const std::vector<LOOP_s*>& loops, bool force, const char* routine)
{
    // The frame is opened before the lock is taken, so on leaving, the lock is released first and
    // the frame is cleared after it.
    const DS_temp_scope frame;
    const PTH_lock_scope lock(polyline_lock, module_name, routine);
    for (LOOP_s* loop : loops) store_chain_polylines(loop, force);
}

}  // namespace

void create_polylines(FACE_s* face, int n_loops)
{
    std::vector<LOOP_s*> loops = QTP__face_loops(face);
    // Only the first `n_loops` loops are kept, and a negative number counts as none. A number
    // above the actual count changes nothing.
    if (static_cast<int>(loops.size()) > n_loops) loops.resize(n_loops < 0 ? 0 : n_loops);
    make_polylines(loops, false, "create_polylines");
}

void QTP_face_polylines(FACE_s* face)
{
    // The count covers all loops of the face, so nothing is cut off in the call below; a face
    // without loops is left before any lock or frame is set up.
    const int n_loops = static_cast<int>(QTP__face_loops(face).size());
    if (n_loops > 0) create_polylines(face, n_loops);
}

void QTP_loop_polyline(LOOP_s* loop)
{
    // The face is needed for its surface, so a loop outside a face is passed over quietly.
    if (loop == nullptr || loop->face == nullptr) return;
    // Unlike the face routines, this one forces the polylines, both when they are computed and
    // when they are stored.
    make_polylines({loop}, true, "QTP_loop_polyline");
}
