// BLE_INTERVAL_SPLIT: cutting blend-boundary intervals at points and at
// the pieces their face intersection gives.
//
// Kept true: a split leaves the boundary's chain consistent (each
// interval's `next` is the interval whose `previous` it is, the owner's
// `last` the interval without `next`) and changes nothing when the point
// does not settle onto the interval's curve. Walks over the intersector's
// results and over boundaries are bounded.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"

#include <algorithm>

namespace {

constexpr int walk_limit = 1 << 20;

// The point where an IFA interval's lower or upper end lies on the curve.
vector end_point(const IFA_i* r, bool upper)
{
    const IFA_e* e = upper ? r->upper : r->lower;
    return e == nullptr ? null_vector : e->curve_cvec.pvec;
}

// The edge at an ecvec end (null without halfedge).
node* edge_at(const IFA_i* r, bool upper)
{
    const IFA_e* e = upper ? r->upper : r->lower;
    return e != nullptr && e->halfedge != nullptr ? reinterpret_cast<node*>(e->halfedge->edge) : nullptr;
}

bool near(vector a, vector b, double d) { return !vector_is_null(a) && !vector_is_null(b) && BLE__coincide(a, b, d); }

}  // namespace

BLE_interval* BLE__split_interval(BLE_interval* interval, vector point, double tolerance)
{
    if (interval == nullptr) return nullptr;
    node* curve = interval->start.curve;
    bool moved = false;
    if (!BLE_settle_end_point(&point, &moved, tolerance, nullptr, nullptr, curve, true)) return nullptr;
    const BLE_cvec cut{curve, point, NULL_DOUBLE};
    BLE_interval* copy = BLE_create_interval();
    *copy = *interval;
    if (BLE__coincide(point, interval->start.pvec, RES_linear())) {
        if (interval->type == BLE_in_face) interval->type = BLE_pnt_face;
        else if (interval->type == BLE_in_face_ext) interval->type = BLE_pnt_face_ext;
    }
    copy->start = cut;
    interval->end = cut;
    copy->previous = interval;
    copy->next = interval->next;
    if (interval->next != nullptr) interval->next->previous = copy;
    else if (interval->owner != nullptr) interval->owner->last = copy;
    interval->next = copy;
    return copy;
}

int BLE__ifa_boundary(node** error_edge, BLE_boundary* boundary, HALFEDGE_s* he, BLE_segment* seg)
{
    *error_edge = nullptr;
    if (boundary == nullptr || seg == nullptr) return 8;
    double t = seg->tolerance == NULL_DOUBLE ? 0 : seg->tolerance;
    double d = 2 * t;
    if (RES_is_within_half_precision(t)) {
        t = 0;
        d = RES_linear();
    }
    int vertex_type = -1;
    if (he != nullptr && BLE__get_vx_type(&vertex_type, he, false) != 1) vertex_type = -1;
    const double split_tolerance = seg->tolerance == NULL_DOUBLE ? 0 : seg->tolerance;
    int status = 1;
    int steps = 0;
    for (BLE_interval* I = boundary->first; I != nullptr && status == 1 && steps < walk_limit; ++steps) {
        I->tolerance = t;
        if (I->type == BLE_in_face && I->imp == nullptr) {
            const bool closed = vertex_type != 22 && I->face == BLE_seg_face(seg) &&
                                near(I->start.pvec, I->end.pvec, d);
            // A closed piece is intersected from its start point: the
            // results are cut there rather than left as one ring.
            const double from[3] = {I->start.pvec.x, I->start.pvec.y, I->start.pvec.z};
            IFA_i* results = nullptr;
            const IFA_result_t kind =
                IFA_face_x_curve(&results, I->face, &I->start, &I->end, closed ? 1 : IFA_no_singular_points,
                                 closed ? from : nullptr, 2 * t, nullptr, nullptr, false, 0, 0);
            BLE_interval* piece = I;
            if (kind == IFA_no_intersection) {
                status = 5;
            } else if (kind == IFA_normal && results != nullptr) {
                const vector first_start = end_point(results, false);
                // A piece that comes onto the face after the interval's start
                // names the edge it crosses there; the walk still decides the
                // status from the gaps between the pieces and at the end.
                if (!closed && !near(first_start, I->start.pvec, d)) *error_edge = edge_at(results, false);
                const vector closing_end = closed ? first_start : I->end.pvec;
                int n = 0;
                for (IFA_i* r = results; r != nullptr && status == 1 && n < walk_limit; r = r->next, ++n) {
                    if (r->next == nullptr) {
                        if (near(end_point(r, true), closing_end, d)) {
                            piece->imp = r;
                        } else {
                            status = 6;
                            *error_edge = edge_at(r, true);
                        }
                        break;
                    }
                    if (!near(end_point(r, true), end_point(r->next, false), d)) {
                        status = 6;
                        *error_edge = edge_at(r, true);
                        break;
                    }
                    piece->imp = r;
                    BLE_interval* rest = BLE__split_interval(piece, end_point(r, true), split_tolerance);
                    if (rest == nullptr) {
                        status = 8;
                        break;
                    }
                    rest->imp = nullptr;
                    if (!closed) {
                        rest->start_vertex = nullptr;
                        piece->end_vertex = nullptr;
                    }
                    piece = rest;
                }
            } else if (kind == IFA_inside_face && results != nullptr) {
                int n = 0;
                for (IFA_i* r = results; r != nullptr && n < walk_limit; r = r->next, ++n) {
                    piece->imp = r;
                    if (r->next == nullptr) break;
                    BLE_interval* rest = BLE__split_interval(piece, end_point(r, true), split_tolerance);
                    if (rest == nullptr) {
                        status = 8;
                        break;
                    }
                    rest->imp = nullptr;
                    piece = rest;
                }
            } else {
                status = 8;
            }
            I = piece;
        }
        if (I->next == nullptr) boundary->last = I;
        I = I->next;
    }
    return status;
}

namespace {

// An ecvec tolerance, the session precision when within half of it.
double ecvec_tolerance(const IFA_e* e)
{
    const double t = e == nullptr || e->tolerance == NULL_DOUBLE ? 0 : e->tolerance;
    return RES_is_within_half_precision(t) ? RES_session_linear() : t;
}

// The edge at an ecvec, else at the fall-back ecvec.
node* edge_at_either(const IFA_e* first, const IFA_e* second)
{
    for (const IFA_e* e : {first, second})
        if (e != nullptr && e->halfedge != nullptr) return reinterpret_cast<node*>(e->halfedge->edge);
    return nullptr;
}

// Adds the halfedges of the face's loops whose partners lie on one of the
// two faces.
void collect_neighbours(LIST_s* list, FACE_s* face, const FACE_s* a, const FACE_s* b)
{
    if (face == nullptr) return;
    int steps = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && steps < walk_limit; loop = loop->next) {
        HALFEDGE_s* first = loop->halfedge;
        for (HALFEDGE_s* h = first; h != nullptr && steps++ < walk_limit;) {
            const HALFEDGE_s* o = h->other;
            const FACE_s* of = o != nullptr && o->loop != nullptr ? o->loop->face : nullptr;
            if (of != nullptr && (of == a || of == b)) LIS_add_unique(list, h);
            h = h->forward;
            if (h == first) break;
        }
    }
}

}  // namespace

int BLE__ifa_sbb_interval(node** error_edge, HALFEDGE_s* he, BLE_segment* seg, BLE_interval* interval,
                          LIST_s* first_list, LIST_s* second_list)
{
    *error_edge = nullptr;
    if (seg == nullptr || interval == nullptr || interval->face == nullptr) return 10;
    BLE_segment* partner = seg->other;
    const bool cliff = seg->cliff != nullptr || (partner != nullptr && partner->cliff != nullptr);
    const bool chamfer = BLE_seg_blend_type(BLE_exact_rb, seg) == BLE_chamfer;
    if (second_list == nullptr) {
        if (!cliff && !chamfer) {
            second_list = LIS_create(LIS_pointer_type, LIS_temporary);
            HALFEDGE_s* current = he;
            for (BLE_segment* s : {seg, partner}) {
                if (s == nullptr) continue;
                const FACE_s* own = BLE_seg_face(s);
                const FACE_s* at = current != nullptr && current->loop != nullptr ? current->loop->face : nullptr;
                collect_neighbours(second_list, interval->face, own, at);
                current = current != nullptr ? current->other : nullptr;
            }
        }
    } else if (cliff || chamfer) {
        first_list = nullptr;
        second_list = nullptr;
    }

    IFA_i* results = nullptr;
    const IFA_result_t kind = IFA_face_x_curve_recover(&results, interval->face, &interval->start, &interval->end,
                                                       IFA_no_singular_points, nullptr, interval->tolerance,
                                                       first_list, second_list, nullptr, true, false, nullptr, 0, 0);
    if ((kind != IFA_normal && kind != IFA_inside_face) || results == nullptr) return 10;

    if (!near(end_point(results, false), interval->start.pvec, ecvec_tolerance(results->lower))) {
        *error_edge = edge_at_either(results->upper, results->lower);
        return 4;
    }
    BLE_interval* piece = interval;
    int n = 0;
    for (IFA_i* r = results; r != nullptr && n < walk_limit; r = r->next, ++n) {
        if (r->next == nullptr) {
            if (!near(end_point(r, true), interval->end.pvec, ecvec_tolerance(r->upper))) {
                *error_edge = edge_at_either(r->upper, nullptr);
                return 4;
            }
            piece->imp = r;
            if (piece->next == nullptr && piece->owner != nullptr) piece->owner->last = piece;
            return 1;
        }
        const double gap = std::max(ecvec_tolerance(r->upper), ecvec_tolerance(r->next->lower));
        if (!near(end_point(r, true), end_point(r->next, false), gap)) {
            *error_edge = edge_at_either(r->upper, r->next->lower);
            return 4;
        }
        piece->imp = r;
        BLE_interval* rest = BLE__split_interval(piece, end_point(r, true), interval->tolerance);
        if (rest == nullptr) return 4;
        rest->imp = nullptr;
        piece = rest;
    }
    return 4;
}

// ---------------------------------------------------------------------------
// Linking an end boundary into the side boundaries of the vertex work
// records met at a blend end.
//
// The end boundary is handed out in runs: each record of the list takes the
// intervals up to the next climb vertex (an interval's end vertex that the
// following interval shares as its start vertex); the last record takes the
// rest. A run goes into the record's side boundary straight after the
// record's interval. Every junction (the record's interval against its run,
// one run against the next) is settled onto both curves before the end
// boundary is cut back to the single interval it keeps as a cap.
// ---------------------------------------------------------------------------

namespace {

constexpr int record_limit = 256;  // records met at one blend end

// The tolerance of an IFA ecvec, half the session precision without one.
double junction_tolerance(const IFA_e* e)
{
    if (e == nullptr || e->tolerance == NULL_DOUBLE) return 0.5 * RES_session_linear();
    return e->tolerance;
}

// A tolerance raised to a record's tolerance when that is set.
double raised(double t, const BLE_vertex_work_record* r)
{
    return r != nullptr && r->tolerance != NULL_DOUBLE ? std::max(t, r->tolerance) : t;
}

// Where an interval's chain holds `wanted`, counting from the boundary's
// first interval.
bool holds_interval(const BLE_boundary* b, const BLE_interval* wanted)
{
    int n = 0;
    for (const BLE_interval* i = b != nullptr ? b->first : nullptr; i != nullptr && n < walk_limit; i = i->next, ++n)
        if (i == wanted) return true;
    return false;
}

// A new interval of the type standing at one point of a curve.
BLE_interval* point_interval(int type, FACE_s* face, const BLE_cvec& at, double tolerance)
{
    BLE_interval* p = BLE_create_interval();
    p->type = type;
    p->face = face;
    p->tolerance = tolerance;
    p->start = at;
    p->end = at;
    return p;
}

// Moves the point onto both cvecs' curves within t (the session precision
// when half of t is within half of it) and parameterises them there.
bool settle_junction(BLE_cvec* ending, BLE_cvec* starting, vector point, double t)
{
    if (RES_is_within_half_precision(0.5 * t)) t = RES_session_linear();
    cvec on_end{}, on_start{};
    if (ending->curve == nullptr || starting->curve == nullptr) return false;
    if (!COI_pvec_curve_apprx(&on_end, point, ending->curve, t, true)) return false;
    if (!COI_pvec_curve_apprx(&on_start, point, starting->curve, t, true)) return false;
    *ending = on_end;
    *starting = on_start;
    QCU_parameterise_cvec(ending, 0);
    QCU_parameterise_cvec(starting, 0);
    return true;
}

// A private copy of a curve or surface, or the node itself when null.
node* private_copy(node* g) { return g != nullptr ? GDS_plagiarize(g, DS_temporary) : nullptr; }

// The intersection curve refers to the new surfaces in place of the old.
node* curve_on_private_surfaces(node* curve, node* const old_surfaces[3], node* const new_surfaces[3])
{
    if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) return curve;
    auto* ic = reinterpret_cast<INTERSECTION_s*>(curve);
    bool refers = false;
    for (node* s : ic->surface)
        for (int k = 0; k < 3; ++k) refers = refers || (s != nullptr && s == old_surfaces[k]);
    if (!refers) return curve;
    auto* copy = reinterpret_cast<INTERSECTION_s*>(GDS_plagiarize(curve, DS_temporary));
    for (node*& s : copy->surface)
        for (int k = 0; k < 3; ++k)
            if (s != nullptr && s == old_surfaces[k]) {
                s = new_surfaces[k];
                break;
            }
    return reinterpret_cast<node*>(copy);
}

// A copy of a side boundary whose intervals are copies on the private
// surfaces.
BLE_boundary* copy_side_boundary(const BLE_boundary* b, node* const old_surfaces[3], node* const new_surfaces[3])
{
    if (b == nullptr) return nullptr;
    BLE_boundary* copy = BLE_create_boundary();
    *copy = *b;
    copy->first = copy->last = nullptr;
    int n = 0;
    for (const BLE_interval* i = b->first; i != nullptr && n < walk_limit; i = i->next, ++n) {
        BLE_interval* c = BLE_create_interval();
        *c = *i;
        c->owner = copy;
        c->next = nullptr;
        c->previous = copy->last;
        node* const old_curve = i->start.curve;
        node* const new_curve = curve_on_private_surfaces(old_curve, old_surfaces, new_surfaces);
        c->start.curve = new_curve;
        c->end.curve = i->end.curve == old_curve ? new_curve
                                                 : curve_on_private_surfaces(i->end.curve, old_surfaces, new_surfaces);
        if (copy->last != nullptr) copy->last->next = c;
        else copy->first = c;
        copy->last = c;
    }
    return copy;
}

// The copy of a record met a second time: its side boundaries, its blend
// surface with the spine and its bound surfaces private to it, linked into
// the records' chain after the original.
BLE_vertex_work_record* duplicate_record(BLE_vertex_work_record* r)
{
    auto* copy = reinterpret_cast<BLE_vertex_work_record*>(DS_copy_node(reinterpret_cast<node*>(r), DS_temporary));
    node* const old_surfaces[3] = {r->blend, r->bound[0], r->bound[1]};
    copy->blend = private_copy(r->blend);
    if (copy->blend != nullptr && DS_node_type(copy->blend) == BLENDED_EDGE_nt) {
        auto* be = reinterpret_cast<BLENDED_EDGE_s*>(copy->blend);
        be->spine = private_copy(be->spine);
    }
    for (int k = 0; k < 2; ++k) copy->bound[k] = private_copy(r->bound[k]);
    node* const new_surfaces[3] = {copy->blend, copy->bound[0], copy->bound[1]};
    for (int k = 0; k < 2; ++k) copy->side[k] = copy_side_boundary(r->side[k], old_surfaces, new_surfaces);
    copy->previous = r;
    copy->next = r->next;
    if (r->next != nullptr) r->next->previous = copy;
    r->next = copy;
    return copy;
}

// One junction to settle: where an interval ends and the next begins.
struct junction {
    BLE_interval* ending;
    BLE_interval* starting;
    vector point;
    double tolerance;
};

// Marks the pair nearest to the point used, keeps it in the record's slot
// and gives it the halfedge of its vertex on the record's face.
void store_nearest_pair(BLE_vertex_work_record* r, int slot, vector point, int side, double limit)
{
    if (r == nullptr || r->faces == nullptr) return;
    BLE_he_point_pair* pair = BLE__nearest_he_pair(r->faces->first_pair, point, side, limit);
    if (pair == nullptr) return;
    pair->used = true;
    r->pairs[slot] = pair;
    VERTEX_s* vx = pair->type[side] != nullptr ? pair->type[side]->vx : nullptr;
    if (vx == nullptr) return;
    HALFEDGE_s* h = BLE_vertex_open_halfedge(vx, r->faces->face[side]);
    if (h != nullptr) pair->he[side] = h;
}

}  // namespace

int BLE__relink_vertex_intervals(BLE_relink_request* request)
{
    if (request == nullptr) return 2;
    BLE_relink_request& R = *request;
    if (R.duplicate != nullptr) *R.duplicate = nullptr;
    const int side = R.side;
    BLE_boundary* E = R.end_boundary;
    if ((side != 0 && side != 1) || E == nullptr || E->first == nullptr || E->last == nullptr) return 2;

    // The records in order: the list, or the two of the blend end.
    BLE_vertex_work_record* records[record_limit];
    int n = 0;
    if (R.records != nullptr) {
        const int length = LIS_length(R.records);
        if (length > record_limit) return 2;
        for (int k = 1; k <= length; ++k)  // list entries count from 1
            records[n++] = reinterpret_cast<BLE_vertex_work_record*>(LIS_pointer_at(R.records, k));
    } else {
        for (BLE_vertex_work_record* r : R.record)
            if (r != nullptr) records[n++] = r;
    }
    if (n == 0) return 2;

    // The junction with the first record.
    const bool at_start = R.reversed == (side == 1);
    const vector J = at_start ? E->first->start.pvec : E->last->end.pvec;
    const IFA_i* end_imp = at_start ? E->first->imp : E->last->imp;
    double tolerance = junction_tolerance(end_imp == nullptr ? nullptr : at_start ? end_imp->lower : end_imp->upper);
    for (const BLE_vertex_work_record* r : R.record) tolerance = raised(tolerance, r);
    if (R.store_pairs) store_nearest_pair(records[0], side == 0 ? 0 : 3, J, side, tolerance);

    junction junctions[record_limit + 1];
    int junction_count = 0;
    BLE_interval* next_to_place = E->first;
    BLE_interval* last_placed = nullptr;
    BLE_vertex_work_record* last_record = nullptr;
    BLE_interval* first_placed = nullptr;
    junction pending{};
    int placed = 0;

    for (int k = 0; k < n; ++k) {
        BLE_vertex_work_record* r = records[k];
        if (r == nullptr) return 2;
        for (int j = 0; j < k; ++j) {
            if (records[j] != r) continue;
            BLE_vertex_work_record* copy = duplicate_record(r);
            if (R.duplicate != nullptr) *R.duplicate = copy;
            // A link held at both ends by this record takes the copy at its
            // second end, so that its two ends differ.
            if (R.link != nullptr && R.link->first == r && R.link->second == r) R.link->second = copy;
            return 3;
        }
        BLE_boundary* B = r->side[side];
        BLE_interval* given = r == R.record[0] ? R.interval[0] : r == R.record[1] ? R.interval[1] : nullptr;
        if (given == nullptr && B != nullptr) given = B->last;
        if (B == nullptr || given == nullptr || !holds_interval(B, given)) return 2;

        // The given interval goes straight on to the next interval that does
        // not run along a sheet edge; without one the boundary is cut there.
        BLE_interval* after = given->next;
        int steps = 0;
        while (after != nullptr && after->type == BLE_in_sheet_edge && steps++ < walk_limit) {
            BLE_interval* following = after->next;
            after->next = after->previous = nullptr;
            after = following;
        }
        if (after != nullptr) {
            given->next = after;
            after->previous = given;
        } else {
            BLE_boundary* cut = BLE_create_boundary();
            *cut = *B;
            cut->last = given;
            given->next = nullptr;
            for (BLE_interval* i = cut->first; i != nullptr && steps++ < walk_limit; i = i->next) i->owner = cut;
            r->side[side] = B = cut;
        }

        // This record's run of the end boundary, linked in after the given
        // interval.
        BLE_interval* at = given;
        BLE_interval* run_first = nullptr;
        while (next_to_place != nullptr && placed < walk_limit) {
            BLE_interval* i = next_to_place;
            next_to_place = i->next;
            const bool climb = k + 1 < n && next_to_place != nullptr && i->end_vertex != nullptr &&
                               i->end_vertex == next_to_place->start_vertex;
            i->previous = at;
            i->next = at->next;
            if (at->next != nullptr) at->next->previous = i;
            else B->last = i;
            at->next = i;
            i->owner = B;
            if (run_first == nullptr) run_first = i;
            at = i;
            last_placed = i;
            ++placed;
            if (climb) break;
        }
        if (run_first != nullptr) {
            if (k == 0) {
                first_placed = run_first;
                junctions[junction_count++] = {given, run_first, J, tolerance};
            } else if (pending.ending != nullptr) {
                pending.starting = run_first;
                junctions[junction_count++] = pending;
            }
            pending = {};
            if (k + 1 < n) {
                const IFA_e* e = at->imp != nullptr ? at->imp->upper : nullptr;
                pending = {at, nullptr, at->end.pvec, raised(raised(junction_tolerance(e), r), records[k + 1])};
            }
        }
        last_record = r;
    }
    if (next_to_place != nullptr) return 2;  // more runs than records

    // Every junction on both curves.
    for (int j = 0; j < junction_count; ++j) {
        junction& x = junctions[j];
        if (x.ending == nullptr || x.starting == nullptr) return 4;
        if (!settle_junction(&x.ending->end, &x.starting->start, x.point, x.tolerance)) return 4;
    }

    // The end boundary keeps one interval as its cap.
    BLE_interval* L = last_placed;
    if (L != nullptr && L->type == BLE_in_face_ext) {
        BLE_boundary* B = L->owner;
        if (L->previous != nullptr || L->next != nullptr) {
            if (L->previous != nullptr) L->previous->next = L->next;
            if (L->next != nullptr) L->next->previous = L->previous;
            if (B != nullptr && B->last == L) B->last = L->previous;
            if (B != nullptr && B->first == L) B->first = L->next;
        } else if (B != nullptr) {
            BLE_interval* p = point_interval(BLE_pnt_face_ext, L->face, L->end, L->tolerance);
            p->owner = B;
            B->first = B->last = p;
        }
        L->next = L->previous = nullptr;
        L->owner = E;
        E->first = E->last = L;
    } else {
        FACE_s* face = first_placed != nullptr ? first_placed->face : nullptr;
        const BLE_cvec at = first_placed != nullptr ? first_placed->start : BLE_cvec{nullptr, J, NULL_DOUBLE};
        BLE_interval* p = point_interval(BLE_pnt_face, face, at, tolerance);
        p->owner = E;
        E->first = E->last = p;
    }

    if (R.store_pairs && last_record != nullptr && L != nullptr) {
        const int slot = side == 0 ? 1 : 2;
        store_nearest_pair(last_record, slot, L->end.pvec, side, tolerance);
    }
    return 1;
}
