// IFA_OVERLAP: the common part of two intervals of one curve on two faces,
// as one or two segments each pairing a new interval on the first face
// with a new interval on the second over the same piece; and putting
// interval ends onto the halfedges they lie on.
//
// Invariants: the input intervals are never changed; every interval made
// here is fresh (copies of ends or new ends), so the segments own what they
// hold; a segment's first interval always belongs to the first input.
#include "kernel/intersect/ifa.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <utility>

namespace {

constexpr const char* module = "IFA";
constexpr const char* file = "IFA_OVERLAP";

// Half precision stands in when the halfedge, its edge or the edge's own tolerance is absent, so
// callers may pass null and still add the answer to another tolerance.
double edge_tolerance(const HALFEDGE_s* h)
{
    return h != nullptr && h->edge != nullptr ? IFA__tolerance_or(h->edge->tolerance, IFA__half_precision()) : IFA__half_precision();
}

// Each code tells where one end falls on the other interval: first_lower places the first
// interval's lower end against the second, second_lower the reverse. The at_ points are filled by
// the same classification. construct_end later reads a code to choose between keeping an
// interval's own end and taking over the partner's.
struct end_codes {
    IFA_cf_type first_lower, second_lower, first_upper, second_upper;
    cvec at_first_lower, at_second_lower, at_first_upper, at_second_upper;
};

// The four ends of a pair, each against the other interval.
void IFA__cf_ends_of_pair(end_codes* c, const IFA_i* a, const IFA_i* b)
{
    // Lower and upper ends are classified by different routines, the lower one with a fixed curve
    // tolerance of half the linear resolution. Both use the tolerances of the end itself and of
    // the other interval's two ends.
    const auto lower_against = [](cvec* out, const IFA_e* end, const IFA_i* other) {
        return IFA__cf_of_point(out, end->curve_cvec.pvec, IFA_tol_of_ecvec(end), &other->lower->curve_cvec,
                                &other->upper->curve_cvec, 0.5 * RES_linear(), IFA_tol_of_ecvec(other->lower),
                                IFA_tol_of_ecvec(other->upper));
    };
    const auto upper_against = [](cvec* out, const IFA_e* end, const IFA_i* other) {
        return IFA__cf_upper_end(out, end->curve_cvec.pvec, IFA_tol_of_ecvec(end), &other->lower->curve_cvec,
                                 &other->upper->curve_cvec, IFA_tol_of_ecvec(other->lower),
                                 IFA_tol_of_ecvec(other->upper));
    };
    c->first_lower = lower_against(&c->at_first_lower, a->lower, b);
    c->second_lower = lower_against(&c->at_second_lower, b->lower, a);
    c->first_upper = upper_against(&c->at_first_upper, a->upper, b);
    c->second_upper = upper_against(&c->at_second_upper, b->upper, a);
}

// Both intervals must be fresh, since their segment pointers are overwritten here. Passing an
// input interval would tie the caller's data to the new segment, which is why callers hand in
// copies or newly built intervals.
IFA_s* make_segment(IFA_i* first, IFA_i* second)
{
    IFA_s* s = IFA_new_segment();
    s->first = first;
    s->second = second;
    s->first_face = first->face;
    s->second_face = second->face;
    first->segment = second->segment = s;
    return s;
}

// Takes over both ends and points them back at the new interval, so an end must not already belong
// to another one. Only face, curve and curve tolerance come from the model interval; the type is
// the caller's, because a common piece can shrink to a point.
IFA_i* interval_of(const IFA_i* like, IFA_e* lower, IFA_e* upper, unsigned char type)
{
    IFA_i* i = IFA_new_interval();
    i->face = like->face;
    i->curve = like->curve;
    i->curve_tolerance = like->curve_tolerance;
    i->type = type;
    i->lower = lower;
    i->upper = upper;
    lower->interval = upper->interval = i;
    return i;
}

// A point interval of a contact pair at the end.
IFA_i* point_interval(const IFA_i* like, const IFA_e* at)
{
    IFA_e* lower = IFA_copy_ecvec(at);
    lower->type = IFA_contact_point;
    lower->interval_type = IFA_start_p;
    // The upper end is a second object at the same place, because each end carries its own
    // interval_type.
    IFA_e* upper = IFA_copy_ecvec(lower);
    upper->interval_type = IFA_end_p;
    return interval_of(like, lower, upper, IFA_point);
}

}  // namespace

// Puts an end on a halfedge if its point lies on the edge's curve within tolerance. On false the
// end is unchanged, so callers can try one halfedge after another on the same end. On true
// halfedge and edge_cvec are set, and vertex too if one is near; otherwise an earlier vertex
// stays.
bool IFA__ecvec_he_coerce(IFA_e* ecvec, HALFEDGE_s* halfedge)
{
    if (halfedge == nullptr || halfedge->edge == nullptr) return false;
    EDGE_s* edge = halfedge->edge;
    cvec s{}, e{}, on{};
    bool sense = true;
    // Tested against the edge's own curve when the edge has one side or the
    // end no interval; otherwise against the curve of the edge's halfedge
    // in the interval's face (that of a tolerant edge is the face's own).
    const bool single_side = edge->halfedge == nullptr || edge->halfedge->other == nullptr ||
                             edge->halfedge->other == edge->halfedge;
    bounded_curve b{};
    if (single_side || ecvec->interval == nullptr) {
        b = QTP_bcurve_of_edge(&sense, &s, &e, edge, true);
    } else {
        HALFEDGE_s* in_face = nullptr;
        HALFEDGE_s* h = edge->halfedge;
        // Walks the edge's halfedges through other until one lies in the interval's face. The walk
        // ends at null or back at the start; the limit of 1048576 steps stops a chain that never
        // closes.
        for (int k = 0; h != nullptr && k < (1 << 20); ++k) {
            if (h->loop != nullptr && h->loop->face == ecvec->interval->face) {
                in_face = h;
                break;
            }
            h = h->other;
            if (h == edge->halfedge) break;
        }
        if (in_face == nullptr) {
            ERR_report(module, file, "IFA__ecvec_he_coerce", ERR_mild_internal, 0, "No he of $=node in $=node!", edge,
                       ecvec->interval->face);
            in_face = halfedge;
        }
        b = QTP_bcurve_of_halfedge(&sense, &s, &e, in_face, true);
    }
    if (b.start == nullptr || b.start->curve == nullptr) return false;
    const double tol = IFA_tol_of_ecvec(ecvec);
    if (!COI_pvec_cvecs_apprx(&on, ecvec->curve_cvec.pvec, b.start, b.end, tol + edge_tolerance(halfedge)))
        return false;
    // The halfedge recorded is the one passed in, even when in_face supplied the curve for the
    // test; the edge point lies on the tested curve.
    ecvec->halfedge = halfedge;
    ecvec->edge_cvec = on;
    for (HALFEDGE_s* h : {edge->halfedge, edge->halfedge != nullptr ? edge->halfedge->other : nullptr}) {
        if (h == nullptr || h->vertex == nullptr || h->vertex->point == nullptr) continue;
        const double vtol = IFA__tolerance_or(h->vertex->tolerance, IFA__half_precision());
        // Nearness is measured from the point found on the edge, not from the end's own curve
        // point. The separate zero test accepts a point exactly on the vertex whatever the
        // tolerance test says.
        if (IFA__closer_than(h->vertex->point->pvec, on.pvec, tol + vtol) ||
            IFA__squared_distance(h->vertex->point->pvec, on.pvec) == 0) {
            ecvec->vertex = h->vertex;
            break;
        }
    }
    return true;
}

// Tries to lay a whole interval along an edge. Answers of 0 and 1 from the curve comparison change
// it: both ends become coincident with the halfedge in the interval's face and the type becomes
// IFA_on_edge. With -1 or another answer the interval is left as it was.
int IFA__intl_he_coerce(IFA_i* interval, HALFEDGE_s* halfedge)
{
    if (halfedge == nullptr || halfedge->edge == nullptr || interval->lower == nullptr || interval->upper == nullptr)
        return -1;
    // The halfedge of the edge that lies in the interval's face.
    HALFEDGE_s* in_face = nullptr;
    HALFEDGE_s* h = halfedge->edge->halfedge;
    for (int k = 0; h != nullptr && k < (1 << 20); ++k) {
        if (h->loop != nullptr && h->loop->face == interval->face) {
            in_face = h;
            break;
        }
        h = h->other;
        if (h == halfedge->edge->halfedge) break;
    }
    EDGE_s* edge = halfedge->edge;
    const bool single_side =
        edge->halfedge == nullptr || edge->halfedge->other == nullptr || edge->halfedge->other == edge->halfedge;
    if (in_face == nullptr && !single_side) {
        ERR_report(module, file, "IFA__intl_he_coerce", ERR_warning, 0, "No he of $=node in $=node!", halfedge->edge,
                   interval->face);
        return -1;
    }
    // Reached without a halfedge in the face only for an edge with one side, where the given
    // halfedge is all there is to use.
    if (in_face == nullptr) in_face = halfedge;
    IFA_e* lower = interval->lower;
    IFA_e* upper = interval->upper;
    tol_cvec a{lower->curve_cvec.curve, lower->curve_cvec.pvec, lower->curve_cvec.t, IFA_tol_of_ecvec(lower),
               lower->curve_cvec.pvec};
    tol_cvec b{upper->curve_cvec.curve, upper->curve_cvec.pvec, upper->curve_cvec.t, IFA_tol_of_ecvec(upper),
               upper->curve_cvec.pvec};
    tol_bounded_curve piece{};
    // The interval is compared as the piece of its curve between its two ends, each with its own
    // tolerance, so an interval that leaves the edge between them is not judged by its ends alone.
    CNS_tol_bcurve_of_tol_cvecs(&piece, &a, &b, IFA__tolerance_or(interval->curve_tolerance, 0.5 * RES_linear()));
    tol_bounded_curve edge_curve{};
    tol_cvec es{}, ee{};
    bool sense = true;
    // An edge with one side is compared as the edge runs; otherwise as its
    // halfedge in the interval's face runs.
    if (single_side ? QTP_tol_bcurve_of_edge(&edge_curve, &sense, &es, &ee, edge, true) == nullptr
                    : QTP_tol_bcurve_of_halfedge(&edge_curve, &sense, &es, &ee, in_face, true) == nullptr)
        return -1;
    const int answer = COI_bcurve_bcurve_apprx(&piece, &edge_curve);
    if (answer != 0 && answer != 1) return answer;
    // An edge without a curve of its own takes the curve that the bounded curve above starts on,
    // so the ends still get a curve to lie on.
    node* edge_curve_node = in_face->edge->curve != nullptr ? in_face->edge->curve : es.curve;
    for (IFA_e* e : {lower, upper}) {
        e->halfedge = in_face;
        e->type = IFA_coincident;
        // An edge point is renewed if it is missing, or if the end is at a vertex and its edge
        // point lies on another curve, as when the vertex was reached along a neighbouring edge.
        // An end away from a vertex keeps the edge point it has.
        const bool stale = e->edge_cvec.curve == nullptr || (e->vertex != nullptr && e->edge_cvec.curve != edge_curve_node);
        if (!stale || edge_curve_node == nullptr) continue;
        // The edge point is the end's point relaxed onto the edge's curve.
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, edge_curve_node, e->curve_cvec.pvec);
        cvec on{};
        int code = REL_cu_fail;
        // The old edge point stays if the solver does not converge.
        if (REL_to_curve(&on, &code, 0, &estimate, 0)) e->edge_cvec = on;
    }
    interval->type = IFA_on_edge;
    return answer;
}

namespace {

// An in-face interval of a new segment: ends within tolerance of a vertex
// of their edge move onto it, ends are put on the halfedges they lie on,
// and an interval whose ends share an edge is tried along it.
void IFA__settle_in_face_interval(IFA_i* interval)
{
    // This pass must come first: it leaves an end near a vertex with the vertex but no halfedge,
    // which is just the state the second pass looks for. Without it the end could stay on an edge
    // of another face.
    for (IFA_e* e : {interval->lower, interval->upper}) {
        if (e->halfedge == nullptr || e->vertex != nullptr || e->halfedge->edge == nullptr) continue;
        EDGE_s* edge = e->halfedge->edge;
        for (HALFEDGE_s* h : {edge->halfedge, edge->halfedge != nullptr ? edge->halfedge->other : nullptr}) {
            if (h == nullptr || h->vertex == nullptr || h->vertex->point == nullptr) continue;
            const double reach = IFA_tol_of_ecvec(e) + IFA__tolerance_or(h->vertex->tolerance, IFA__half_precision());
            // Squares are compared, limit included. With an end tolerance of 2e-6 and a vertex
            // tolerance of 1e-6 the reach is 3e-6, so a distance of 2.5e-6 passes as 6.25e-12
            // against 9e-12.
            if (IFA__squared_distance(e->curve_cvec.pvec, h->vertex->point->pvec) <= reach * reach) {
                e->vertex = h->vertex;
                e->halfedge = nullptr;
                e->edge_cvec = {nullptr, {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE}, NULL_DOUBLE};
                break;
            }
        }
    }
    // Looks through the loops of the interval's own face for a halfedge that touches the vertex
    // and takes the end; the first one wins. If none does, the end keeps its vertex and has no
    // halfedge.
    for (IFA_e* e : {interval->lower, interval->upper}) {
        if (e->vertex == nullptr || e->halfedge != nullptr || interval->face == nullptr) continue;
        LOOP_s* loop = interval->face->loop;
        for (int n = 0; loop != nullptr && e->halfedge == nullptr && n < (1 << 20); loop = loop->next, ++n) {
            HALFEDGE_s* h = loop->halfedge;
            for (int k = 0; h != nullptr && k < (1 << 22); ++k) {
                // A halfedge touches the vertex at either end: its own vertex, or that of its
                // other side.
                const bool at = h->vertex == e->vertex || (h->other != nullptr && h->other->vertex == e->vertex);
                if (at && IFA__ecvec_he_coerce(e, h)) break;
                h = h->forward;
                if (h == loop->halfedge) break;
            }
        }
    }
    HALFEDGE_s* a = interval->lower->halfedge;
    HALFEDGE_s* b = interval->upper->halfedge;
    // Sharing an edge at both ends does not prove that the interval runs along it, so the curves
    // are compared. The answer is not needed: an interval that does not follow the edge simply
    // stays in the face.
    if (a != nullptr && b != nullptr && a->edge != nullptr && a->edge == b->edge) IFA__intl_he_coerce(interval, a);
}

// One end of the common piece; null on failure.
IFA_e* construct_end(unsigned char* type, IFA_cf_type code, IFA_i* self, IFA_i* partner, bool upper)
{
    IFA_e* own = upper ? self->upper : self->lower;
    IFA_e* opposite = upper ? self->lower : self->upper;
    // An own end that lies on the partner bounds the common piece, so it is copied; an end off the
    // partner is replaced by the partner's end on the same side.
    if (code != IFA_cf_off_intl) {
        // Here the intervals only touch. With self 5 to 8 and partner 2 to 5, the lower end is at
        // the partner's end and the type becomes a point. The upper end 8 is off, the partner's 5
        // meets the opposite end 5, and the copy of that end closes the point.
        if ((!upper && code == IFA_cf_at_end) || (upper && code == IFA_cf_at_start)) *type = IFA_point;
        return IFA_copy_ecvec(own);
    }
    IFA_e* partner_end = upper ? partner->upper : partner->lower;
    const double reach = IFA_tol_of_ecvec(partner_end) + IFA_tol_of_ecvec(opposite);
    // Rings are left out because a ring's end is only where it closes: a partner's end may fall
    // there while the common piece goes on around.
    if (!partner_end->ring && !opposite->ring && IFA__closer_than(partner_end->curve_cvec.pvec, opposite->curve_cvec.pvec, reach)) {
        *type = IFA_point;
        return IFA_copy_ecvec(opposite);
    }
    // The new end lies on this interval's own curve node, which may be
    // another node than the partner's (a ring covering an interval of
    // another node).
    cvec at = partner_end->curve_cvec;
    node* own_curve = own->curve_cvec.curve;
    if (own_curve != nullptr && at.curve != own_curve &&
        !COI_pvec_curve_apprx(&at, partner_end->curve_cvec.pvec, own_curve, reach + 0.5 * RES_linear(), true))
        return nullptr;
    // The new end takes its place, curve position and tolerance from the partner, but its edge
    // data must come from this interval, whose face and edges may differ.
    IFA_e* made = IFA_new_ecvec(nullptr, nullptr, nullptr, &at, partner_end->curve_position, IFA_unusable);
    made->interval_type = upper ? IFA_end : IFA_start;
    made->tolerance = IFA_tol_of_ecvec(partner_end);
    // Off an edge, a halfedge is welcome but not required: both sides of the own end's edge are
    // tried, and the end is returned even if neither takes it. A coincident end is stricter and
    // must get a point on its edge's curve.
    if (!IFA__is_coincident(own)) {
        if (!IFA__ecvec_he_coerce(made, own->halfedge) && own->halfedge != nullptr)
            IFA__ecvec_he_coerce(made, own->halfedge->other);
        return made;
    }
    HALFEDGE_s* h = own->halfedge;
    if (h == nullptr || h->edge == nullptr || h->edge->curve == nullptr) return nullptr;
    made->halfedge = h;
    made->type = IFA_coincident;
    const double base = 0.5 * RES_linear() + edge_tolerance(h);
    cvec on{};
    if (COI_pvec_curve_apprx(&on, made->curve_cvec.pvec, h->edge->curve, base, true)) {
        made->edge_cvec = on;
        return made;
    }
    // Second try with at least double the tolerance and never under 1e-6: a base of 4e-7 widens to
    // 1e-6, a base of 3e-6 to 6e-6.
    const double widened = std::max(2 * base, 1e-6);
    if (!COI_pvec_curve_apprx(&on, made->curve_cvec.pvec, h->edge->curve, widened, true)) return nullptr;
    made->edge_cvec = on;
    IFA_mark_edge_for_tol(h->edge);
    // The wider value is also stored on self and both its ends. Lower ends are built before upper
    // ones and interval_of reads the curve tolerance afterwards, so the new interval and any end
    // copied later carry it.
    self->curve_tolerance = std::max(IFA__tolerance_or(self->curve_tolerance, 0.0), widened);
    own->tolerance = std::max(IFA__tolerance_or(own->tolerance, 0.0), widened);
    made->tolerance = widened;
    opposite->tolerance = std::max(IFA__tolerance_or(opposite->tolerance, 0.0), widened);
    ERR_report(module, file, "construct_end", ERR_warning, 0, "Point on $=node to larger tol", h->edge);
    return made;
}

// Builds the common piece once for each interval and pairs the two. The type starts as the
// interval's own and is shared by its two construct_end calls, so either end can turn it into a
// point. Answers 1, or 3 without touching the result if any end fails.
int IFA__overlap_segment(IFA_overlap_t* result, const end_codes& c, IFA_i* a, IFA_i* b, bool second_slot)
{
    unsigned char type_a = a->type, type_b = b->type;
    IFA_e* al = construct_end(&type_a, c.first_lower, a, b, false);
    IFA_e* au = construct_end(&type_a, c.first_upper, a, b, true);
    IFA_e* bl = construct_end(&type_b, c.second_lower, b, a, false);
    IFA_e* bu = construct_end(&type_b, c.second_upper, b, a, true);
    if (al == nullptr || au == nullptr || bl == nullptr || bu == nullptr) return 3;
    IFA_s* s = make_segment(interval_of(a, al, au, type_a), interval_of(b, bl, bu, type_b));
    (second_slot ? result->second : result->first) = s;
    return 1;
}

// Picks one of two common pieces by rewriting the codes: true runs from the first's lower end to
// the second's upper, false from the second's lower to the first's upper. On a circle, 0 to 300
// degrees and 200 to 460 share 0 to 100 by the first choice and 200 to 300 by the second.
end_codes codes_between_and_off(const end_codes& c, bool first_lower_and_second_upper)
{
    end_codes out = c;
    if (first_lower_and_second_upper) {
        out.first_lower = IFA_cf_between;
        out.second_upper = IFA_cf_between;
        out.second_lower = IFA_cf_off_intl;
        out.first_upper = IFA_cf_off_intl;
    } else {
        out.second_lower = IFA_cf_between;
        out.first_upper = IFA_cf_between;
        out.first_lower = IFA_cf_off_intl;
        out.second_upper = IFA_cf_off_intl;
    }
    return out;
}

int IFA__overlap_two(IFA_overlap_t* result, const end_codes& c, IFA_i* a, IFA_i* b)
{
    // A failure in the second call leaves the first slot filled; IFA__overlap clears both slots on
    // 3.
    if (IFA__overlap_segment(result, codes_between_and_off(c, true), a, b, false) == 3) return 3;
    if (IFA__overlap_segment(result, codes_between_and_off(c, false), a, b, true) == 3) return 3;
    return 2;
}

int IFA__overlap_closed(IFA_overlap_t* result, const end_codes& c, IFA_i* a, IFA_i* b)
{
    // A lower end off the other interval rules out a second piece. For 0 to 5 and 3 to 8 the
    // first's lower end is off, so 3 replaces it, and 5 replaces the second's upper end: one
    // segment, 3 to 5.
    if (c.first_lower == IFA_cf_off_intl || c.second_lower == IFA_cf_off_intl) return IFA__overlap_segment(result, c, a, b, false);
    if (c.first_lower == c.second_lower) {
        if (c.first_lower == IFA_cf_between) return IFA__overlap_two(result, c, a, b);
        // Each interval starts where the other ends, as with arcs 0 to 180 and 180 to 360 degrees.
        // They share no length, only the two meeting points, so each becomes a point segment.
        if (c.first_lower == IFA_cf_at_end) {
            result->first = make_segment(point_interval(a, a->lower), point_interval(b, b->upper));
            result->second = make_segment(point_interval(a, a->upper), point_interval(b, b->lower));
            return 2;
        }
        return IFA__overlap_segment(result, c, a, b, false);
    }
    if (c.first_lower == IFA_cf_at_end)
        result->first = make_segment(point_interval(a, a->lower), point_interval(b, b->upper));
    else
        result->first = make_segment(point_interval(a, a->upper), point_interval(b, b->lower));
    return IFA__overlap_segment(result, c, a, b, true) == 3 ? 3 : 2;
}

// Expects the point interval last and pairs it with a point interval made on the other. Answers 0
// if the point is off the other, 1 with one segment, or 3 if an on-edge interval yields no edge
// point.
int IFA__overlap_with_point(IFA_overlap_t* result, IFA_i* other, IFA_i* point)
{
    cvec at{};
    const IFA_cf_type where =
        IFA__cf_of_point(&at, point->lower->curve_cvec.pvec, IFA_tol_of_ecvec(point->lower), &other->lower->curve_cvec,
                         &other->upper->curve_cvec, IFA__tolerance_or(other->curve_tolerance, 0.5 * RES_linear()),
                         IFA_tol_of_ecvec(other->lower), IFA_tol_of_ecvec(other->upper));
    if (where == IFA_cf_off_intl) return 0;
    const bool ring = other->lower->ring;
    IFA_e* end = nullptr;
    // At a true end the copy keeps the end's vertex and edge data. A ring has no true ends, so a
    // point at its closing place is handled like one in the middle.
    if (!ring && where == IFA_cf_at_start) {
        end = IFA_copy_ecvec(other->lower);
    } else if (!ring && where == IFA_cf_at_end) {
        end = IFA_copy_ecvec(other->upper);
    } else {
        end = IFA_new_ecvec(nullptr, nullptr, nullptr, &at, IFA_middle_curve, IFA_unset_ecvec);
        end->tolerance = IFA_tol_of_ecvec(other->lower);
        if (other->type == IFA_on_edge) {
            HALFEDGE_s* h = other->lower->halfedge;
            cvec on{};
            if (h == nullptr || h->edge == nullptr || h->edge->curve == nullptr ||
                !COI_pvec_curve_apprx(&on, at.pvec, h->edge->curve, 0.5 * RES_linear() + edge_tolerance(h), true))
                return 3;
            end->halfedge = h;
            end->edge_cvec = on;
        } else {
            // The halfedges of the other's ends, then the edges beside them
            // in their loops: the first that the point lies on.
            HALFEDGE_s* low = other->lower->halfedge;
            HALFEDGE_s* high = other->upper->halfedge;
            HALFEDGE_s* const candidates[] = {low,
                                              high,
                                              low != nullptr ? low->backward : nullptr,
                                              low != nullptr ? low->forward : nullptr,
                                              high != nullptr ? high->backward : nullptr,
                                              high != nullptr ? high->forward : nullptr};
            // No match is no failure: the point may lie inside the face, and the end then has no
            // halfedge.
            for (HALFEDGE_s* h : candidates)
                if (h != nullptr && IFA__ecvec_he_coerce(end, h)) break;
        }
    }
    end->type = IFA_contact_point;
    end->interval_type = IFA_start_p;
    IFA_e* upper = IFA_copy_ecvec(end);
    upper->interval_type = IFA_end_p;
    IFA_i* made = interval_of(other, end, upper, IFA_point);
    // The new interval goes first because it lies on the other interval; the caller swaps the pair
    // if its inputs came in the opposite order.
    result->first = make_segment(made, IFA_copy_interval(point));
    return 1;
}

// Faces are swapped with the intervals so that first_face remains the face of first. The
// intervals' segment pointers need no change, as both name this segment.
void swap_segment(IFA_s* s)
{
    if (s == nullptr) return;
    std::swap(s->first, s->second);
    std::swap(s->first_face, s->second_face);
}

// Sorts the pair by form and hands it to the matching case. Points are dealt with first, then
// rings, full circles and ordinary intervals, and later branches rely on the earlier ones having
// been ruled out. Answers the number of segments, or 3 on failure.
int IFA__overlap(IFA_overlap_t* result, IFA_i* a, IFA_i* b)
{
    // Cleared before anything else, so an answer of 0 leaves both slots null and the final loop
    // can skip unused ones.
    result->first = result->second = nullptr;
    IFA_form fa = IFA_form_of_interval(a), fb = IFA_form_of_interval(b);
    const bool same_curve = a->curve == b->curve;
    if (fa == IFA_point_intl && fb == IFA_point_intl) {
        const double reach = IFA_tol_of_ecvec(a->lower) + IFA_tol_of_ecvec(b->lower);
        if (!IFA__closer_than(a->lower->curve_cvec.pvec, b->lower->curve_cvec.pvec, reach)) return 0;
        result->first = make_segment(IFA_copy_interval(a), IFA_copy_interval(b));
        return 1;
    }
    bool swapped = false;
    int answer = 0;
    if (fa == IFA_point_intl || fb == IFA_point_intl) {
        // The point interval goes second; the pair is swapped back below.
        if (fa == IFA_point_intl) {
            std::swap(a, b);
            swapped = true;
        }
        answer = IFA__overlap_with_point(result, a, b);
    } else {
        if (fa != IFA_ring_intl && fb == IFA_ring_intl) {
            std::swap(a, b);
            std::swap(fa, fb);
            swapped = true;
        }
        // The ends of a ring are not placed against an interval of another
        // curve node: the ring covers that interval whole.
        end_codes c{};
        // When unclassified the codes hold no real answer, so all_off must not read them; the ring
        // branches below either ignore or overwrite them.
        const bool classified = fa != IFA_ring_intl || same_curve;
        if (classified) IFA__cf_ends_of_pair(&c, a, b);
        const bool all_off = classified && c.first_lower == IFA_cf_off_intl && c.second_lower == IFA_cf_off_intl &&
                             c.first_upper == IFA_cf_off_intl && c.second_upper == IFA_cf_off_intl;
        if (all_off) {
            answer = 0;
        } else if (fa == IFA_ring_intl && fb == IFA_ring_intl) {
            result->first = make_segment(IFA_copy_interval(a), IFA_copy_interval(b));
            answer = 1;
        } else if (fa == IFA_ring_intl) {
            // The whole of the second: the ring's ends off it, its ends on the ring.
            c.first_lower = c.first_upper = IFA_cf_off_intl;
            // With these codes construct_end copies the second interval's own ends and builds
            // matching new ends on the ring, so the segment spans the second interval from end to
            // end.
            c.second_lower = c.second_upper = IFA_cf_between;
            answer = IFA__overlap_segment(result, c, a, b, false);
        } else if (fa == IFA_normal_intl && !same_curve) {
            // On different curve nodes only one common piece is built; construct_end moves the
            // partner's ends onto this interval's curve.
            answer = IFA__overlap_segment(result, c, a, b, false);
        } else if (fb == IFA_c360_intl && fa != IFA_c360_intl) {
            if (c.second_lower == IFA_cf_between) {
                // The circle's closing place lies inside the other interval and cuts the common
                // part in two: 300 to 420 degrees against 0 to 360 gives 300 to 360 and 0 to 60.
                answer = IFA__overlap_two(result, c, a, b);
            } else {
                // The full circle goes first, as in the case below: its lower
                // end at the other's end, or its upper end at the other's
                // start, bounds nothing. Swapped back at the end.
                end_codes d = c;
                // For an arc from 90 to 360 degrees the circle's lower end 0 lies at the arc's
                // end. Left as it is, that code would make the piece a point; as off, it brings in
                // the arc's start, and the piece is 90 to 360.
                d.first_lower = c.second_lower == IFA_cf_at_end ? IFA_cf_off_intl : c.second_lower;
                d.first_upper = c.second_upper == IFA_cf_at_start ? IFA_cf_off_intl : c.second_upper;
                d.second_lower = c.first_lower;
                d.second_upper = c.first_upper;
                d.at_first_lower = c.at_second_lower;
                d.at_second_lower = c.at_first_lower;
                d.at_first_upper = c.at_second_upper;
                d.at_second_upper = c.at_first_upper;
                std::swap(a, b);
                swapped = true;
                answer = IFA__overlap_segment(result, d, a, b, false);
            }
        } else if (fa == IFA_c360_intl && fb == IFA_c360_intl) {
            // Two full circles with the same start coincide whole. Otherwise the two starts divide
            // the circle: with starts at 0 and 90 degrees the pieces are 0 to 90 and 90 to 360.
            answer = c.first_lower == IFA_cf_at_start ? (result->first = make_segment(IFA_copy_interval(a),
                                                                                      IFA_copy_interval(b)),
                                                         1)
                                                      : IFA__overlap_two(result, c, a, b);
        } else if (fa == IFA_c360_intl) {
            if (c.first_lower == IFA_cf_between) {
                answer = IFA__overlap_two(result, c, a, b);
            } else {
                if (c.first_lower == IFA_cf_at_end) c.first_lower = IFA_cf_off_intl;
                if (c.first_upper == IFA_cf_at_start) c.first_upper = IFA_cf_off_intl;
                answer = IFA__overlap_segment(result, c, a, b, false);
            }
        } else {
            answer = IFA__overlap_closed(result, c, a, b);
        }
    }
    if (answer == 3) {
        // One segment may already be stored when the other fails, and callers must not see half an
        // answer.
        result->first = result->second = nullptr;
        return 3;
    }
    const double ctol = std::max(IFA__tolerance_or(a->curve_tolerance, 0), IFA__tolerance_or(b->curve_tolerance, 0));
    for (IFA_s* s : {result->first, result->second}) {
        if (s == nullptr) continue;
        for (IFA_i* i : {s->first, s->second}) {
            // Every new interval gets the larger of the two curve tolerances, so both sides of a
            // segment agree: 2e-6 and unset give 2e-6 on both. If neither is set, the intervals
            // keep their unset value.
            if (IFA__is_set(a->curve_tolerance) || IFA__is_set(b->curve_tolerance)) i->curve_tolerance = ctol;
            // Settling waits until the tolerances are final, since the comparison along an edge
            // uses the curve tolerance. It can turn the interval into one on an edge.
            if (i->type == IFA_in_face) IFA__settle_in_face_interval(i);
        }
        // Undoes the exchange of inputs made above, so that the first interval of each segment
        // again belongs to the caller's first input.
        if (swapped) swap_segment(s);
    }
    return answer;
}

}  // namespace

// Answers 0 for no common part, 1 or 2 for the number of segments, and 3 on failure or a null
// argument. The two cvec arguments are not read. With a null interval the result is left
// untouched; otherwise it is cleared first.
int IFA_overlap(IFA_overlap_t* result, const cvec*, const cvec*, IFA_i* first, IFA_i* second)
{
    if (result == nullptr || first == nullptr || second == nullptr) return 3;
    return IFA__overlap(result, first, second);
}
