// BLE_X_FBB: whether a new boundary interval of a blend runs across the
// face boundary blocks (fbbs) of the other blends of its face, where it
// crosses them in order along it, and the single point at which two blend
// chains that run into each other are cut.
//
// Kept true:
// - no test changes the model; the crossing search changes only the type
//   and IFA interval of intervals it collapses to points;
// - crossing records live in temporary memory of the caller's frame; the
//   sort works in a frame of its own, cleared on every way out;
// - every walk (loops of a face, halfedges of a loop, segment chains,
//   interval chains, hit lists, charts) is bounded;
// - an interval without a curve is never handed to the curve intersector.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_X_FBB";
// Reaching this bound, 1048576 steps, ends a walk quietly as if the chain had run out, so a ring
// that never returns to its start still terminates.
constexpr int walk_limit = 1 << 20;

// A null member means the kernel routine is called. The table is shared by every call into this
// code, so a seam stays in force until it is set again.
BLE_x_fbb_seams seams{};

int he_fbb(BLE_boundary** fbb, node** failure, HALFEDGE_s* he, bool at_start)
{
    if (seams.he_fbb != nullptr) return seams.he_fbb(fbb, failure, he, at_start);
    return BLE_get_he_fbb(fbb, failure, he, at_start);
}

// Chooses between the exact and the tolerant intersector. A pair tolerance below RES_linear goes
// exact and a seam is then given NULL_DOUBLE; one equal to RES_linear or above goes tolerant. The
// result record is reset before either is called.
int intersect_pieces(ICC_result* hits, const BLE_interval* a, const BLE_interval* b, node* surface, double pair_tol)
{
    const bool exact = RES_linear() > pair_tol;
    ICC__reset_results(hits);
    const bounded_curve first{&a->start, &a->end};
    const bounded_curve second{&b->start, &b->end};
    if (seams.intersect != nullptr) return seams.intersect(hits, first, second, surface, exact ? NULL_DOUBLE : pair_tol);
    if (exact) return ICC_intersect_bcurves(hits, first, second, surface, null_box, nullptr);
    // The tolerant call takes pointers to these four locals, so they must stay in scope until it
    // returns.
    tol_cvec s1{}, e1{}, s2{}, e2{};
    QCU_set_tol_cvec(&s1, a->start.curve, a->start.pvec, a->start.t, pair_tol, a->start.pvec);
    QCU_set_tol_cvec(&e1, a->end.curve, a->end.pvec, a->end.t, pair_tol, a->end.pvec);
    QCU_set_tol_cvec(&s2, b->start.curve, b->start.pvec, b->start.t, pair_tol, b->start.pvec);
    QCU_set_tol_cvec(&e2, b->end.curve, b->end.pvec, b->end.t, pair_tol, b->end.pvec);
    return ICC_intersect_tol_bcurves(hits, {&s1, &e1, pair_tol}, {&s2, &e2, pair_tol}, surface, null_box, pair_tol);
}

int order_on_b_curve(int* out_count, int* order, cvec* start, cvec* end, cvec** cvecs, int count)
{
    if (seams.order != nullptr) return seams.order(out_count, order, start, end, cvecs, count);
    return QCU_cvecs_order_on_b_curve(out_count, order, start, end, cvecs, count);
}

// A tolerance that is null counts as 0; with `floor`, so does one below
// `RES_linear`.
double tolerance_or_zero(double t, bool floor)
{
    // The null test comes first so that the null value is neither compared with RES_linear nor
    // added into a sum of tolerances.
    if (t == NULL_DOUBLE) return 0.0;
    if (floor && t < RES_linear()) return 0.0;
    return t;
}

// This is the middle of the chord between the two ends, not a point of the curve, so it stands for
// the interval just where the ends nearly coincide. On a closed interval it is the common end
// itself.
vector midpoint(const BLE_interval* i) { return 0.5 * (i->start.pvec + i->end.pvec); }

bool has_curve(const BLE_interval* i) { return i->start.curve != nullptr && i->end.curve != nullptr; }

bool is_point_contact(const BLE_interval* i) { return i->imp != nullptr && i->imp->type == IFA_point; }

// The halfedges of the loops of F whose first halfedge has an edge, each
// loop from its halfedge forward once round.
template <class Visit>
void walk_face(FACE_s* F, Visit&& visit)
{
    // A visitor that returns false ends the walk of the whole face, not just of the current loop.
    // A null face visits nothing.
    int loops = 0;
    for (LOOP_s* loop = F != nullptr ? F->loop : nullptr; loop != nullptr && loops < walk_limit;
         loop = loop->next, ++loops) {
        HALFEDGE_s* first = loop->halfedge;
        if (first == nullptr || first->edge == nullptr) continue;
        int n = 0;
        HALFEDGE_s* P = first;
        do {
            if (!visit(P)) return;
            P = P->forward;
        } while (P != nullptr && P != first && ++n < walk_limit);
    }
}

// The segments of P's blend from the first, bounded.
template <class Visit>
bool walk_segments(HALFEDGE_s* P, Visit&& visit)
{
    // Returns false if the visitor stopped the walk, so that an outer walk can stop too. A
    // halfedge without a blend record has nothing to visit and returns true.
    BLE_he_data* record = BLE_get_he_data(P);
    int n = 0;
    for (BLE_segment* T = record != nullptr ? record->first : nullptr; T != nullptr && n < walk_limit;
         T = T->next, ++n)
        if (!visit(T)) return false;
    return true;
}

// Walks the intervals of one boundary from its first. A missing or degenerate boundary counts as
// walked to the end and returns true, so the segments after it are still visited. False means that
// the visitor stopped it.
template <class Visit>
bool walk_intervals(BLE_boundary* fbb, Visit&& visit)
{
    if (fbb == nullptr || fbb->type == BLE_degen_bound) return true;
    int n = 0;
    for (BLE_interval* O = fbb->first; O != nullptr && n < walk_limit; O = O->next, ++n)
        if (!visit(O)) return false;
    return true;
}

node* edge_node(HALFEDGE_s* he) { return he != nullptr ? reinterpret_cast<node*>(he->edge) : nullptr; }

// Step 1 of the face walk: P's fbb must be found; 1, else 4 after the
// report naming P.
int find_fbb_of(node** crossed, HALFEDGE_s* P, const char* routine)
{
    BLE_boundary* fbb = nullptr;
    node* failure = nullptr;
    if (he_fbb(&fbb, &failure, P, false) == BLE_fbb_ok) return 1;
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "illegal blend on $=node", P);
    *crossed = edge_node(P);
    return 4;
}

BLE_interval* last_fbb_interval(BLE_segment* s) { return s != nullptr && s->fbb != nullptr ? s->fbb->last : nullptr; }
BLE_interval* first_fbb_interval(BLE_segment* s)
{
    return s != nullptr && s->fbb != nullptr ? s->fbb->first : nullptr;
}

}  // namespace

// The table is copied, so later changes to the given one have no effect here. Null clears every
// seam and brings the kernel routines back.
void BLE__set_x_fbb_seams(const BLE_x_fbb_seams* given) { seams = given != nullptr ? *given : BLE_x_fbb_seams{}; }

// Puts a record in front of next and returns it as the new head, so a list grows in reverse order
// of discovery until sort_x_list relinks it. The cvec pointer is stored as it is and must live as
// long as the record.
BLE_x_pnt* new_x_pnt(BLE_x_pnt* next, int type, cvec* at, HALFEDGE_s* he, BLE_interval* given, BLE_interval* other)
{
    auto* x = static_cast<BLE_x_pnt*>(DS_alloc(static_cast<int>(sizeof(BLE_x_pnt)), 2, nullptr));
    *x = {next, type, at, he, given, other};
    return x;
}

bool point_on_bcurve(const cvec* start, const cvec* end, vector point, double t)
{
    // A null tolerance, or one whose half is zero within half precision, is replaced by the
    // session linear tolerance. Null is tested first so that it is never halved.
    if (t == NULL_DOUBLE || RES_is_within_half_precision(t / 2.0)) t = RES_session_linear();
    cvec out{};
    return COI_pvec_cvecs_apprx(&out, point, start, end, t);
}

// ---------------------------------------------------------------------------
// An ebb or fxbb interval against the fbbs of its face
// ---------------------------------------------------------------------------

int BLE__ebb_intv_x_fbb(node** crossed, HALFEDGE_s* H, BLE_interval* I, FACE_s* F)
{
    // Returns 1 for no crossing, 2 when an fbb is crossed and 4 when the fbb of a blended halfedge
    // can't be found. The crossed edge is written just for 2 and 4, and the first crossing ends
    // the search.
    BLE_parameters own{};
    BLE_he_blend_parameters(&own, H);
    // Flooring is on here and for the other segment below, so two tolerances that are each under
    // RES_linear add up to 0 and the pair is intersected exactly.
    const double tH = tolerance_or_zero(own.tolerance, true);
    int vertex_type = BLE_vxt_unset;
    BLE__get_vx_type(&vertex_type, H, false);
    // At any other vertex type this is null, which no visited halfedge equals, so H's own fbb is
    // then tested along with the rest.
    HALFEDGE_s* excluded = vertex_type == 17 ? H : nullptr;
    BLE_interval* skip_before = nullptr;
    BLE_interval* skip_after = nullptr;
    // The first interval of the chain skips the last fbb interval of the previous halfedge, and
    // the last interval skips the first fbb interval of the next one. A chain of one interval
    // skips both.
    if (excluded != nullptr) {
        const bool first = I->previous == nullptr;
        const bool last = I->next == nullptr;
        if (first) {
            BLE_he_data* before = BLE__he_record(BLE_previous_he(H));
            skip_before = before != nullptr ? last_fbb_interval(before->last) : nullptr;
        }
        if (last) {
            BLE_he_data* after = BLE__he_record(BLE_next_he(H));
            skip_after = after != nullptr ? first_fbb_interval(after->first) : nullptr;
        }
    }
    // Leaves before the face is walked, so for an interval without a curve the face's blends are
    // not looked up and none can be reported as illegal.
    if (!has_curve(I)) return 1;

    int result = 1;
    // The visitors report through the captured result. Their own return value just says whether to
    // go on, so each level has to hand a false outwards to end the search.
    walk_face(F, [&](HALFEDGE_s* P) {
        if (P == excluded || !BLE_he_is_blended(P)) return true;
        result = find_fbb_of(crossed, P, "BLE__ebb_intv_x_fbb");
        if (result != 1) return false;
        BLE_parameters params{};
        BLE_he_blend_parameters(&params, P);
        walk_segments(P, [&](BLE_segment* T) {
            const double pair_tol = tH + tolerance_or_zero(T->tolerance, true);
            return walk_intervals(T->fbb, [&](BLE_interval* O) {
                if (O == I || O == skip_before || O == skip_after || !has_curve(O)) return true;
                ICC_result hits{};
                // Overlaps and every other status are passed over; just isolated points can count
                // as a crossing here, unlike in intv_x_intv, which also handles overlaps and fails
                // on an unknown status.
                if (intersect_pieces(&hits, I, O, F->surface, pair_tol) != ICC_isolated_points) return true;
                int n = 0;
                for (const ICC_result* h = &hits; h != nullptr && n < walk_limit; h = h->next, ++n) {
                    if (h->cvec_1 == nullptr) continue;
                    if (h->at_ends == 0 || h->at_ends == 2) {
                        *crossed = edge_node(P);
                        result = 2;
                        return false;
                    }
                }
                return true;
            });
        });
        return result == 1;
    });
    return result;
}

// ---------------------------------------------------------------------------
// An fbb interval against the other fbbs of its face
// ---------------------------------------------------------------------------

int hit_x_pnts(BLE_x_pnt** list, ICC_result* hits, HALFEDGE_s* P, BLE_interval* I, BLE_interval* O, bool reversed,
               double pair_tolerance)
{
    double ts = pair_tolerance, te = pair_tolerance;
    if (I->imp != nullptr) {
        ts = I->imp->lower != nullptr ? I->imp->lower->tolerance : NULL_DOUBLE;
        te = I->imp->upper != nullptr ? I->imp->upper->tolerance : NULL_DOUBLE;
    }
    if (pair_tolerance > 0) {
        ts = std::max(ts, pair_tolerance);
        te = std::max(te, pair_tolerance);
    }
    const double session = RES_session_linear();
    // A limit that is missing or has a smaller tolerance is lifted to the session tolerance, so
    // the end tests never work with less than that.
    if (ts <= session) ts = session;
    if (te <= session) te = session;

    int pushed = 0;
    int n = 0;
    for (ICC_result* h = hits; h != nullptr && n < walk_limit; ++n) {
        // The link is read first because the record may be freed at the bottom of the loop.
        ICC_result* next = h->next;
        if (h->cvec_1 != nullptr && !BLE__coincide(h->cvec_1->pvec, I->start.pvec, ts) &&
            !BLE__coincide(h->cvec_1->pvec, I->end.pvec, te)) {
            static constexpr int on_reversed[4] = {BLE_tan_in_ovlp, BLE_tan_out_ovlp, BLE_enter_ovlp, BLE_leave_ovlp};
            static constexpr int on_plain[4] = {BLE_tan_out_ovlp, BLE_tan_in_ovlp, BLE_leave_ovlp, BLE_enter_ovlp};
            const int c = h->crossing;
            // A reversed face swaps the two members of each pair: crossing 2 becomes
            // BLE_leave_ovlp on a plain face and BLE_enter_ovlp on a reversed one. A code outside
            // 0 to 3 must not index the tables and gives BLE_unclassified.
            const int type = c < 0 || c > 3 ? BLE_unclassified : reversed ? on_reversed[c] : on_plain[c];
            *list = new_x_pnt(*list, type, h->cvec_1, P, I, O);
            ++pushed;
        }
        // The second cvec is not used by the crossing record and is freed. The first one is handed
        // to the record by pointer, so it must not be freed here.
        if (h->cvec_2 != nullptr) DS_free(h->cvec_2);
        h->cvec_2 = nullptr;
        // The first result record is the caller's own variable and was not allocated; its
        // followers were.
        if (h != hits) DS_free(h);
        h = next;
    }
    // The followers are gone, so the caller's record must not go on pointing at them.
    hits->next = nullptr;
    return pushed;
}

int coincidence_x_pnts(BLE_x_pnt** list, BLE_x_pnt** opening, BLE_x_pnt** closing, HALFEDGE_s* P, BLE_interval* I,
                       BLE_interval* O, ICC_result* hits)
{
    const double linear = RES_linear();
    cvec at_start{}, at_end{};
    // Unless O is closed, it is taken to run against I, so its start matching I's end means that
    // the overlap reaches the end of I. That is not an inner point, and neither is O's end at I's
    // start.
    const bool start_in =
        COI_pvec_cvecs(&at_start, O->start.pvec, &I->start, &I->end, NULL_DOUBLE) &&
        !BLE__coincide(O->start.pvec, I->end.pvec, linear);
    const bool end_in = COI_pvec_cvecs(&at_end, O->end.pvec, &I->start, &I->end, NULL_DOUBLE) &&
                        !BLE__coincide(O->end.pvec, I->start.pvec, linear);
    auto marker = [&](int type) { return new_x_pnt(nullptr, type, nullptr, P, I, O); };
    // The cvec is made anew because at_start and at_end are locals of this call, while the records
    // outlive it.
    auto push = [&](int type, const cvec& c) {
        *list = new_x_pnt(*list, type, QCU_new_cvec(c.curve, c.pvec, c.t), P, I, O);
    };

    int pushed = 0;
    if (!start_in && end_in) {
        push(BLE_enter_coi, at_end);
        *closing = marker(BLE_leave_coi);
        pushed = 1;
    } else if (!start_in && !end_in) {
        *opening = marker(BLE_enter_coi);
        *closing = marker(BLE_leave_coi);
    } else if (start_in && !end_in) {
        *opening = marker(BLE_enter_coi);
        push(BLE_leave_coi, at_start);
        pushed = 1;
    } else {
        const bool o_closed = BLE__coincide(O->start.pvec, O->end.pvec, linear);
        cvec on_o{};
        const bool i_closed = BLE__coincide(I->start.pvec, I->end.pvec, linear) &&
                              COI_pvec_cvecs(&on_o, I->end.pvec, &O->start, &O->end, NULL_DOUBLE);
        if (o_closed || i_closed) {
            *opening = marker(BLE_enter_coi);
            *closing = marker(BLE_leave_coi);
        }
        if (o_closed) {
            push(BLE_enter_coi, at_start);
            push(BLE_leave_coi, at_end);
        } else {
            push(BLE_enter_coi, at_end);
            push(BLE_leave_coi, at_start);
        }
        pushed = 2;
    }
    if (hits != nullptr) {
        int n = 0;
        for (ICC_result* h = hits->next; h != nullptr && n < walk_limit; ++n) {
            ICC_result* next = h->next;
            DS_free(h);
            h = next;
        }
        hits->next = nullptr;
    }
    return pushed;
}

// Estimates how far the curve may stray from the chord between two chart points: the larger
// distance of either point from the tangent line at the other. For points (0,0) with tangent (1,0)
// and (10,1) with its tangent along the chord, the distances are 0 and 1, so the width is 1.
double chord_width(const hvec* a, const hvec* b)
{
    const vector foot_a = MAT_project_point_on_line(a->pvec, b->pvec, b->tangent);
    const vector foot_b = MAT_project_point_on_line(b->pvec, a->pvec, a->tangent);
    return std::max(BLE__snapped_length(a->pvec - foot_a), BLE__snapped_length(b->pvec - foot_b));
}

// Gives chord i of an intersection curve's chart with its width. With 4 points, chords 0 to 2 join
// neighbouring points, and chord 3 runs from the last point to the end limit if that has type 'T'.
// False means there is no such chord, and charts_clash goes on to the next.
bool chart_chord(vector* a, vector* b, double* width, node* curve, int i)
{
    if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) return false;
    auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve);
    CHART_s* chart = intersection->chart;
    const int n = chart != nullptr ? CNS__checked_chart_count(chart) : -1;
    if (n < 1 || i < 0 || i >= n) return false;
    const hvec* points = GDS_hvecs(chart->hvec);
    if (i < n - 1) {
        *a = points[i].pvec;
        *b = points[i + 1].pvec;
        *width = chord_width(&points[i], &points[i + 1]);
        return true;
    }
    // The last chord takes the chart's own chordal error as its width, since chord_width needs a
    // point and a tangent at both ends and just the position of the limit is read here.
    LIMIT_s* end = intersection->end;
    if (end == nullptr || end->type != 'T' || DS_variable_length(end) < 1) return false;
    *a = points[i].pvec;
    *b = GDS_hvecs(end->hvec)[0].pvec;
    *width = chart->chordal_error;
    return true;
}

namespace {

// Whether some chord of one chart comes within reach of some chord of the
// other.
bool charts_clash(node* curve_1, node* curve_2)
{
    auto* c1 = reinterpret_cast<INTERSECTION_s*>(curve_1);
    auto* c2 = reinterpret_cast<INTERSECTION_s*>(curve_2);
    const int n1 = c1->chart != nullptr ? CNS__checked_chart_count(c1->chart) : -1;
    const int n2 = c2->chart != nullptr ? CNS__checked_chart_count(c2->chart) : -1;
    // Without a usable chart nothing can be ruled out, so the answer is true and the caller goes
    // on to the real intersection.
    if (n1 < 1 || n2 < 1) return true;
    for (int i = 0; i < n1; ++i) {
        vector a1{}, a2{};
        double w1 = 0;
        if (!chart_chord(&a1, &a2, &w1, curve_1, i)) continue;
        for (int j = 0; j < n2; ++j) {
            vector b1{}, b2{};
            double w2 = 0;
            if (!chart_chord(&b1, &b2, &w2, curve_2, j)) continue;
            // One pair of chords that is not clearly apart settles it. True means no more than
            // that a crossing is possible; false lets intv_x_intv leave out the intersection.
            if (CNS_segments_clash(a1, a2, w1, b1, b2, w2) != 2) return true;
        }
    }
    return false;
}

bool is_intersection(const node* curve) { return curve != nullptr && DS_node_type(curve) == INTERSECTION_nt; }

}  // namespace

int intv_x_intv(BLE_x_pnt** list, BLE_x_pnt** opening, BLE_x_pnt** closing, int* count, HALFEDGE_s* P,
                BLE_interval* I, BLE_interval* O, FACE_s* F, double pair_tolerance)
{
    if (!has_curve(I) || !has_curve(O)) return 1;
    // A cheap rejection before the intersector runs. It compares the charts of the whole curves,
    // not just of the intervals, so charts that stay apart rule out a crossing of any pieces of
    // them.
    if (is_intersection(I->start.curve) && is_intersection(O->start.curve) &&
        !charts_clash(I->start.curve, O->start.curve))
        return 1;
    ICC_result hits{};
    switch (intersect_pieces(&hits, I, O, F->surface, pair_tolerance)) {
        case ICC_no_intersection:
            return 1;
        case ICC_isolated_points:
            *count += hit_x_pnts(list, &hits, P, I, O, BLE_face_reversed(F), pair_tolerance);
            return 1;
        case ICC_overlap:
            *count += coincidence_x_pnts(list, opening, closing, P, I, O, &hits);
            return 1;
        default:
            return 3;
    }
}

// Tells whether ib follows ia directly, along one halfedge's boundary or round a vertex. The order
// of the arguments matters, so the caller asks both ways round.
bool intervals_adjacent(HALFEDGE_s* ha, BLE_segment* sa, BLE_interval* ia, HALFEDGE_s* hb, BLE_segment* sb,
                        BLE_interval* ib)
{
    bool answer = false;
    if (sa == nullptr || sb == nullptr || ia == nullptr || ib == nullptr) return false;
    if (ha == hb) {
        if (sa == sb) answer = ia->next == ib;
        else
            answer = sb == sa->next && sa->fbb != nullptr && sb->fbb != nullptr && ia == sa->fbb->last &&
                     ib == sb->fbb->first;
    }
    VERTEX_s* va = ha != nullptr ? ha->vertex : nullptr;
    VERTEX_s* vb = hb != nullptr && hb->other != nullptr ? hb->other->vertex : nullptr;
    // Two missing vertices match just when both arguments are the same halfedge, as on a ring edge
    // that has no vertex. On different halfedges they prove nothing.
    const bool at_one_vertex = va == vb && (va != nullptr || ha == hb);
    if (!at_one_vertex) return answer;

    if (sa->next != nullptr || sb->previous != nullptr || sa->fbb == nullptr || sb->fbb == nullptr ||
        ia != sa->fbb->last || ib != sb->fbb->first)
        return false;
    int vertex_type = BLE_vxt_unset;
    BLE__get_vx_type(&vertex_type, ha, false);
    if (vertex_type != BLE_vxt_convexity_joint) return true;
    // At a joint between convexity pieces the two intervals meet end to
    // start on different curves; on one curve they are one boundary.
    if (ia->start.curve == nullptr || ib->start.curve == nullptr) return true;
    // Adds half of each interval's tolerance, leaving out null and near-zero ones: 0.02 and null
    // give 0.01. If neither counts, RES_linear is used. Doubling the half again gives back the
    // exact value for the null test.
    double t = 0;
    bool any = false;
    for (double half : {ia->tolerance / 2.0, ib->tolerance / 2.0}) {
        if (half * 2.0 == NULL_DOUBLE || RES_is_within_half_precision(half)) continue;
        t += half;
        any = true;
    }
    if (!any) t = RES_linear();
    return COI_curve_curve(ia->start.curve, ib->start.curve, t) == 3;
}

// Relinks the crossing records in their order along the curve from start to end. The records are
// moved, not copied, so the old head is no longer valid afterwards. An empty list gives null
// without a report; a failed ordering gives null with one.
BLE_x_pnt* sort_x_list(BLE_x_pnt* head, int count, cvec* start, cvec* end)
{
    if (count <= 0) return nullptr;
    BLE_x_pnt* sorted = nullptr;
    int status = 0;
    {
        DS_temp_scope frame;
        // These three arrays are scratch memory released with the inner frame. The records array
        // is needed because relinking overwrites the next pointers by which the old list could be
        // walked.
        auto** records = static_cast<BLE_x_pnt**>(DS_alloc(static_cast<int>(sizeof(BLE_x_pnt*)) * count, 2, nullptr));
        auto** cvecs = static_cast<cvec**>(DS_alloc(static_cast<int>(sizeof(cvec*)) * count, 2, nullptr));
        auto* order = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * count, 2, nullptr));
        int n = 0;
        for (BLE_x_pnt* x = head; x != nullptr && n < count; x = x->next, ++n) {
            records[n] = x;
            cvecs[n] = x->at;
        }
        int placed = 0;
        // A list shorter than count would leave array slots unfilled, so it fails with status 1
        // instead of being ordered.
        status = n == count ? order_on_b_curve(&placed, order, start, end, cvecs, count) : 1;
        if (status == 0) {
            BLE_x_pnt* tail = nullptr;
            // Each entry of order is an index into records. A record that the ordering did not
            // place is not linked and so drops out of the result.
            for (int k = 0; k < std::min(placed, count); ++k) {
                const int index = order[k];
                if (index < 0 || index >= count) continue;
                BLE_x_pnt* x = records[index];
                if (tail == nullptr) sorted = x;
                else tail->next = x;
                tail = x;
            }
            // The last record still has its old link. For a list A, B, C ordered as C, A, B, B
            // would still point to C and the list would run in a circle.
            if (tail != nullptr) tail->next = nullptr;
        }
    }
    if (status != 0) {
        ERR_report(module_name, file_label, "sort_x_list", ERR_mild_internal, 0, "failed to order cvecs $d", status);
        return nullptr;
    }
    return sorted;
}

int BLE__fbb_intv_x_fbb(BLE_x_pnt** list, BLE_x_pnt** opening, BLE_x_pnt** closing, node** crossed, HALFEDGE_s* H,
                        BLE_segment* S, BLE_interval* I, FACE_s* F)
{
    *list = nullptr;
    *opening = nullptr;
    *closing = nullptr;
    int count = 0;
    // Not floored, unlike in BLE__ebb_intv_x_fbb, because the collapse tests below compare the two
    // tolerances with each other.
    const double tS = tolerance_or_zero(S->tolerance, false);
    BLE_parameters own{};
    const int own_status = BLE_he_blend_parameters(&own, H);
    const bool S_variable =
        (own_status == BLE_fp_ok || own_status == BLE_fp_variable) && BLE_seg_blend_type(own.type, S) == BLE_var_rad;

    int result = 1;
    walk_face(F, [&](HALFEDGE_s* P) {
        if (!BLE_he_is_blended(P)) return true;
        result = find_fbb_of(crossed, P, "BLE__fbb_intv_x_fbb");
        if (result != 1) return false;
        BLE_parameters params{};
        const int status = BLE_he_blend_parameters(&params, P);
        if (status != BLE_fp_ok && status != BLE_fp_variable) {
            ERR_report(module_name, file_label, "BLE__fbb_intv_x_fbb", ERR_mild_internal, 0, "illegal blend on $=node",
                       P);
            *crossed = edge_node(P);
            result = 4;
            return false;
        }
        walk_segments(P, [&](BLE_segment* T) {
            if (I->type == BLE_pnt_face) return false;
            const double tT = tolerance_or_zero(T->tolerance, false);
            const bool T_variable = BLE_seg_blend_type(params.type, T) == BLE_var_rad;
            const double sum = tS + tT;
            return walk_intervals(T->fbb, [&](BLE_interval* O) {
                if (I->type == BLE_pnt_face) return false;
                if (O == I || O->face != I->face) return true;
                // The interval of the blend with the clearly smaller tolerance can collapse, if
                // its ends lie within the sum. With tS 0.1 and tT 0.01 the sum is 0.11, so an O
                // with its ends 0.05 apart qualifies. The two conditions exclude each other.
                const bool collapse_O =
                    tS > tT + RES_linear() && BLE__coincide(O->start.pvec, O->end.pvec, sum);
                const bool collapse_I =
                    tT > tS + RES_linear() && BLE__coincide(I->start.pvec, I->end.pvec, sum);
                // Intervals that follow one another share an end, which is no crossing. The pair
                // is still tested if either segment has a variable radius or one of the intervals
                // may collapse.
                if (!S_variable && !T_variable && !collapse_O && !collapse_I &&
                    (intervals_adjacent(P, T, O, H, S, I) || intervals_adjacent(H, S, I, P, T, O)))
                    return true;
                if (is_point_contact(O) || is_point_contact(I)) return true;
                if (collapse_O) {
                    if (has_curve(I) && point_on_bcurve(&I->start, &I->end, midpoint(O), sum)) {
                        O->type = BLE_pnt_face;
                        O->imp = nullptr;
                    }
                    return true;
                }
                if (collapse_I) {
                    if (has_curve(O) && point_on_bcurve(&O->start, &O->end, midpoint(I), sum)) {
                        // A point has no crossings along it, so those found so far are dropped.
                        // Count and list are cleared together because the sort needs them to
                        // agree.
                        I->type = BLE_pnt_face;
                        I->imp = nullptr;
                        count = 0;
                        *list = nullptr;
                    }
                    return true;
                }
                result = intv_x_intv(list, opening, closing, &count, P, I, O, F, sum);
                return result == 1;
            });
            return result == 1;
        });
        return result == 1;
    });
    if (result != 1) return result;
    if (count == 0) {
        *list = nullptr;
        return result;
    }
    *list = sort_x_list(*list, count, &I->start, &I->end);
    // The count is above zero here, so a null list can only mean that the sort failed.
    return *list != nullptr ? 1 : 3;
}

// ---------------------------------------------------------------------------
// The meeting point of two blend chains
// ---------------------------------------------------------------------------

bool keep_nearest_point(bool* unique, vector* best, BLE_interval** best_a, BLE_interval** best_b, vector point,
                        BLE_interval* interval_a, BLE_interval* interval_b, double t, vector reference)
{
    // The first candidate is taken as it is. A later one within t of the best is the same point
    // and is ignored. With the reference at 0 and the best at 5, a point at -5 ties and clears
    // unique but still replaces the best, one at 2 replaces it, and one at 8 is refused.
    if (!vector_is_null(*best)) {
        if (BLE__coincide(point, *best, t)) return false;
        const double d_new = BLE__snapped_length(point - reference);
        const double d_best = BLE__snapped_length(*best - reference);
        if (std::fabs(d_new - d_best) <= t) *unique = false;
        else if (d_new >= d_best) return false;
    }
    *best = point;
    *best_a = interval_a;
    *best_b = interval_b;
    return true;
}

// Finds a point where the fbbs of two segments on one face meet. The first pair of intervals that
// meets ends the search, so the reference does not choose between pairs here;
// nearest_blend_meeting compares the points of different segment pairs.
bool fbbs_meeting_point(vector* point, double* tolerance, BLE_interval** interval_a, BLE_interval** interval_b,
                        bool* unique, BLE_segment* A, BLE_segment* B, vector reference)
{
    double t = tolerance_or_zero(A->tolerance, false) + tolerance_or_zero(B->tolerance, false);
    // Two exact segments add up to 0, within which nothing would coincide, so RES_linear takes
    // over. The tolerance is handed back even if no meeting is found.
    if (RES_is_within_half_precision(t)) t = RES_linear();
    *tolerance = t;
    *point = null_vector;
    *interval_a = nullptr;
    *interval_b = nullptr;
    if (A->fbb == nullptr || B->fbb == nullptr) return false;
    FACE_s* face = BLE_seg_face(A);
    node* surface = face != nullptr ? face->surface : nullptr;
    auto usable = [&](const BLE_interval* i) {
        return (i->type == BLE_pnt_face || i->type == BLE_in_face) && i->face == face;
    };
    auto on_piece = [&](vector p, const BLE_interval* piece) {
        cvec out{};
        return has_curve(piece) && COI_pvec_cvecs_apprx(&out, p, &piece->start, &piece->end, t);
    };

    int na = 0;
    // A is walked from its first interval and B from its last backwards. As the first meeting
    // wins, changing either direction can change the point returned.
    for (BLE_interval* IA = A->fbb->first; IA != nullptr && na < walk_limit; IA = IA->next, ++na) {
        int nb = 0;
        for (BLE_interval* IB = B->fbb->last; IB != nullptr && nb < walk_limit; IB = IB->previous, ++nb) {
            if (!usable(IA) || !usable(IB)) continue;
            const bool a_face = IA->type == BLE_in_face;
            const bool b_face = IB->type == BLE_in_face;
            bool found = false;
            vector candidate = null_vector;
            // Two point intervals meet if their midpoints coincide, and the result lies halfway
            // between them. If either is a real curve piece, the branch below intersects the
            // curves or tests the ends of one on the other.
            if (!a_face && !b_face) {
                if (BLE__coincide(midpoint(IA), midpoint(IB), t)) {
                    candidate = 0.5 * (midpoint(IA) + midpoint(IB));
                    found = true;
                }
            } else {
                if (a_face && b_face && has_curve(IA) && has_curve(IB)) {
                    bool single = false;
                    vector P = null_vector;
                    if (BLE_bcurve_meet_bcurve(&P, &single, &IA->start, &IA->end, &IB->start, &IB->end, surface, t,
                                               true, false, true, reference) == 1) {
                        candidate = P;
                        found = true;
                    }
                }
                // Used when the curves gave no meeting or one of the intervals is a point. The
                // ends of A are tried on B first, then the ends of B on A, and the first one that
                // lies on the other is taken.
                if (!found && b_face) {
                    for (vector p : {IA->start.pvec, IA->end.pvec})
                        if (!found && on_piece(p, IB)) {
                            candidate = p;
                            found = true;
                        }
                }
                if (!found && a_face) {
                    for (vector p : {IB->end.pvec, IB->start.pvec})
                        if (!found && on_piece(p, IA)) {
                            candidate = p;
                            found = true;
                        }
                }
            }
            if (found) {
                keep_nearest_point(unique, point, interval_a, interval_b, candidate, IA, IB, t, reference);
                return true;
            }
        }
    }
    return false;
}

// Searches each pair of segments of two chains for the meeting nearest the reference. A is
// followed backwards from first_a to last_a and B forwards from first_b to last_b, both included;
// a null last means to the end of the chain.
bool nearest_blend_meeting(vector* point, double* tolerance, HALFEDGE_s** he_a, HALFEDGE_s** he_b,
                           BLE_segment** seg_a, BLE_segment** seg_b, BLE_interval** interval_a,
                           BLE_interval** interval_b, BLE_segment* last_a, BLE_segment* first_a,
                           BLE_segment* first_b, BLE_segment* last_b, vector reference)
{
    *point = null_vector;
    *tolerance = 0;
    *he_a = *he_b = nullptr;
    *seg_a = *seg_b = nullptr;
    *interval_a = *interval_b = nullptr;
    bool unique = true;
    bool found_any = false;

    int na = 0;
    for (BLE_segment* A = first_a; A != nullptr && na < walk_limit; A = A == last_a ? nullptr : A->previous, ++na) {
        int nb = 0;
        for (BLE_segment* B = first_b; B != nullptr && nb < walk_limit; B = B == last_b ? nullptr : B->next, ++nb) {
            bool have = false;
            vector candidate = null_vector;
            double candidate_tol = 0;
            BLE_interval* ia = nullptr;
            BLE_interval* ib = nullptr;
            HALFEDGE_s* ha = nullptr;
            HALFEDGE_s* hb = nullptr;
            // Meetings at segment ends on a common edge are looked for before the fbbs are
            // compared, and the first one found settles the pair.
            const BLE_seg_end* ends_a[2] = {A->end, A->start};
            const BLE_seg_end* ends_b[2] = {B->end, B->start};
            for (int i = 0; i < 2 && !have; ++i)
                for (int j = 0; j < 2 && !have; ++j) {
                    const BLE_seg_end* ra = ends_a[i];
                    const BLE_seg_end* rb = ends_b[j];
                    if (ra == nullptr || rb == nullptr || ra->he == nullptr || rb->he == nullptr ||
                        ra->he->edge != rb->he->edge)
                        continue;
                    // Takes the larger of the two end tolerances but at least RES_linear. Null
                    // counts as 0, so 0.02 and null give 0.02 if RES_linear is smaller.
                    const double t = std::max({tolerance_or_zero(ra->tol, false), tolerance_or_zero(rb->tol, false),
                                               RES_linear()});
                    if (!BLE__coincide(ra->pvec, rb->pvec, t)) continue;
                    have = true;
                    candidate = 0.5 * (ra->pvec + rb->pvec);
                    candidate_tol = t;
                    // The start record pairs with the fbb's last interval,
                    // the end record with its first.
                    ia = i == 1 ? last_fbb_interval(A) : first_fbb_interval(A);
                    ib = j == 1 ? last_fbb_interval(B) : first_fbb_interval(B);
                    // Halfedges are set just for a meeting of end records. After a meeting of fbbs
                    // both stay null, which is how the caller can tell the two kinds apart.
                    ha = ra->he;
                    hb = rb->he;
                }
            if (!have && BLE_seg_face(A) != nullptr && BLE_seg_face(A) == BLE_seg_face(B))
                have = fbbs_meeting_point(&candidate, &candidate_tol, &ia, &ib, &unique, A, B, reference);
            if (!have) continue;
            BLE_interval* best_a = *interval_a;
            BLE_interval* best_b = *interval_b;
            // Candidates are compared within the sum of the new tolerance and that of the best so
            // far, which is 0 until a first point is kept.
            if (keep_nearest_point(&unique, point, &best_a, &best_b, candidate, ia, ib, candidate_tol + *tolerance,
                                   reference)) {
                *interval_a = best_a;
                *interval_b = best_b;
                *tolerance = candidate_tol;
                *seg_a = A;
                *seg_b = B;
                *he_a = ha;
                *he_b = hb;
                found_any = true;
            }
        }
    }
    // A tie clears unique, so the result can be false although the outputs hold a point. The
    // caller must go by the return value, not by whether the point is null.
    return found_any && unique;
}
