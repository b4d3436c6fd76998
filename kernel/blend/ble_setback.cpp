// Setback vertex blends: at a vertex whose edges are all blended, the
// blends can stop short of the vertex and the corner be filled with
// patches. This file holds the driver, the vertex edge records, the
// classification of which blends are set back, the direct connection of
// neighbouring blends on the face between them and the cubic curves that
// join them; the geometry stages live in ble_setback_geometry.cpp.
//
// Invariants:
//  - the construction is all-or-nothing: the model (segment splits,
//    segment fields, fbbs and xbbs) changes only after every geometry stage
//    succeeded;
//  - a vertex whose blends already carry a `BLE_setback` segment, or one
//    with an edge lacking blend record, last segment or fbb, is left alone;
//  - records, blocks and curves are work data of the current frame, the
//    record array freed on every exit;
//  - every walk round the vertex takes exactly the counted number of steps.
//
// Record statuses: bit 1 marks the setback between an edge and the next,
// bit 2 the one between the previous edge and this; the classification
// marks own setbacks (1) and then folds them round the vertex (2 and 3).
#include "kernel/blend/ble.h"

#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Of the four statuses only 1 and 3 hold bit 1; a 2 records just the setback that belongs to the
// previous edge.
bool own_mark(int status) { return status == 1 || status == 3; }

// A zero vector comes back unchanged, so nothing is divided by zero, but the result then has no
// unit length.
vector unit(vector v)
{
    const double length = std::sqrt(dot(v, v));
    return length > 0.0 ? (1.0 / length) * v : v;
}

// The parameter is the null double, not 0, because 0 is a valid place on a curve.
cvec empty_cvec() { return cvec{nullptr, null_vector, NULL_DOUBLE}; }

// The next halfedge round the vertex: the other halfedge of the next one.
HALFEDGE_s* round_vertex(HALFEDGE_s* he)
{
    // Null passes through, so a walk can go on stepping after a broken link and leave the test to
    // its own loop body.
    HALFEDGE_s* next = he == nullptr ? nullptr : BLE_next_he(he);
    return next == nullptr ? nullptr : next->other;
}

node* surface_of(const FACE_s* face) { return face == nullptr ? nullptr : face->surface; }

// A tolerance that is null or too small to count becomes the given default.
double usable_tolerance(double tolerance, double fallback)
{
    // The limit itself counts as too small: with a session precision of 1e-6, a tolerance of 5e-7
    // is replaced and 6e-7 is kept.
    return tolerance == NULL_DOUBLE || tolerance <= 0.5 * RES_session_linear() ? fallback : tolerance;
}

// A missing end or tolerance gives 0, which drops out when the caller takes a maximum.
double end_tolerance(const BLE_seg_end* end) { return end == nullptr || end->tol == NULL_DOUBLE ? 0.0 : end->tol; }

// The unit normal of the face at the point, turned for a reversed face.
bool face_normal(vector* normal, const FACE_s* face, vector point)
{
    // Fails, leaving `normal` untouched, when the face has no surface or no single gradient is
    // returned as status 1.
    BLE_distance_gradient g{null_vector, point, surface_of(face)};
    if (g.surface == nullptr || BLE_unit_distance_gradient(&g) != 1) return false;
    *normal = BLE_face_reversed(face) ? -1.0 * g.gradient : g.gradient;
    return true;
}

bool tangent_at(vector* tangent, cvec c) { return c.curve != nullptr && QCU_tangent(tangent, &c) == 0; }

// The larger of the two tolerances, a null one counting as none.
double larger_tolerance(double a, double b)
{
    // Two null tolerances give null again, so the result may still have to be tested.
    if (a == NULL_DOUBLE) return b;
    if (b == NULL_DOUBLE) return a;
    return std::max(a, b);
}

// Splits the record's segment at its setback point; the piece beyond it
// becomes the record's segment.
bool split_at_setback(node** crossed, BLE_vertex_edge& r)
{
    // Needs an fbb and an end on the segment. The new piece runs from the setback point to the old
    // end and is picked up as `seg->next`; redirecting `r.segment` to it makes the later passes of
    // `write_back` act on the corner piece, while the old segment keeps the ordinary blend.
    BLE_segment* seg = r.segment;
    if (seg->fbb == nullptr || seg->end == nullptr) return false;
    BLE_overlap_segment_args args{};
    args.error_entity = crossed;
    args.segment = seg;
    args.following = seg->next;
    args.he = r.halfedge;
    args.exit = seg->fbb->last;
    args.first = true;
    args.last = true;
    args.start_point = r.boundary.start.pvec;
    args.start_tol = r.tolerance;
    args.end_point = seg->end->pvec;
    args.end_tol = seg->end->tol;
    args.face_he = seg->face_he;
    if (!BLE__overlap_segment(&args) || seg->next == nullptr) return false;
    BLE_segment* piece = seg->next;
    // The piece lies on the same two faces as the segment it was cut from, so each side takes its
    // face halfedge from the matching side.
    piece->face_he = seg->face_he;
    if (piece->other != nullptr && seg->other != nullptr) piece->other->face_he = seg->other->face_he;
    r.segment = piece;
    return true;
}

// The crossing block on the face towards the next edge: the face curve,
// reversed, as one interval of a new xbb.
bool add_crossing_block(node** crossed, BLE_vertex_edge& r, double tolerance)
{
    // Local copies are flipped, so the record's own face curve keeps its direction from this blend
    // to the next. The two ends must be read back through `pair`, since the call may exchange the
    // pointers as well as turn the curve.
    cvec start = r.face_curve[0], end = r.face_curve[1];
    void* pair[2] = {&start, &end};
    GDS_flip_and_swap(pair);
    const cvec* first = static_cast<cvec*>(pair[0]);
    const cvec* second = static_cast<cvec*>(pair[1]);
    BLE_interval* interval = BLE_create_interval();
    interval->type = BLE_in_face_ext;
    QCU_set_cvec(&interval->start, first->curve, first->pvec, first->t);
    QCU_set_cvec(&interval->end, second->curve, second->pvec, second->t);
    BLE_boundary* xbb = BLE_create_boundary();
    r.segment->xbb = xbb;
    return BLE__add_face_interval(crossed, xbb, interval, BLE_seg_face(r.segment), tolerance, r.halfedge,
                                  BLE_normal_bound) == 1;
}

// The setback tolerances: four sample points across each blend's end.
void setback_tolerances(BLE_vertex_edge* records, int count)
{
    // The rows are stored four to a blend in record order, which is the order of the edges round
    // the vertex starting at the first record's halfedge.
    DS_scratch_array<vector, 32> rows(4 * count);
    DS_scratch_array<double, 8> computed(count);
    for (int i = 0; i < count; ++i) {
        const BLE_segment* seg = records[i].segment;
        const vector P0 = seg->end->pvec;
        const vector P3 = seg->other->start->pvec;
        rows.add(P0);
        rows.add(0.33 * P0 + 0.67 * P3);
        rows.add(0.67 * P0 + 0.33 * P3);
        rows.add(P3);
    }
    BLE_vertex_edge_tolerances(computed.data(), records[0].halfedge, 4, count, rows.data(), count);
    // A usable tolerance already on the segment wins over the computed one, which serves only as
    // the default.
    for (int i = 0; i < count; ++i)
        records[i].tolerance = usable_tolerance(records[i].segment->tolerance, computed.data()[i]);
}

// Every record has the segment ends the stages read.
bool ends_known(const BLE_vertex_edge* records, int count)
{
    // The classification, the neighbour connection and the tolerance stage follow these pointers
    // without testing them, so this check has to come before them.
    for (int i = 0; i < count; ++i) {
        const BLE_segment* seg = records[i].segment;
        if (seg == nullptr || seg->end == nullptr || seg->other == nullptr || seg->other->start == nullptr)
            return false;
    }
    return true;
}

// Steps 5 to 7: the model update, once all geometry is made.
bool write_back(node** crossed, BLE_vertex_edge* records, int count)
{
    // Splitting comes first for all records, because it changes which segment a record refers to
    // and the passes below must see the final ones. A blend of status 0 is not split and still
    // reaches the vertex.
    for (int i = 0; i < count; ++i)
        if (records[i].status != 0 && !split_at_setback(crossed, records[i])) return false;
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& r = records[i];
        // The records form a ring: with four edges, the next of record 3 is record 0 and the
        // previous of record 0 is record 3.
        const BLE_vertex_edge& next = records[(i + 1) % count];
        const BLE_vertex_edge& previous = records[(i + count - 1) % count];
        BLE_segment* seg = r.segment;
        // A blend that is not set back only has its end tolerances widened to those of its
        // neighbours: the segment's end faces the next edge, the partner's start faces the
        // previous one. They are never reduced here.
        if (r.status == 0) {
            if (seg->end != nullptr) seg->end->tol = larger_tolerance(seg->end->tol, next.tolerance);
            if (seg->other != nullptr && seg->other->start != nullptr)
                seg->other->start->tol = larger_tolerance(seg->other->start->tol, previous.tolerance);
            continue;
        }
        // Both sides of the blend must carry the same type, tolerance and patch. The old bound is
        // dropped before the fbb is made below.
        for (BLE_segment* s : {seg, seg->other}) {
            if (s == nullptr) continue;
            s->type = BLE_setback;
            s->tolerance = r.tolerance;
            s->blend = r.patch_surface;
            s->bound = nullptr;
        }
        if (BLE__segment_fbb(crossed, r.halfedge, seg, 2) != 1) return false;
    }
    // Crossing blocks are added after the fbb pass, and only for pairs that
    // `connect_face_neighbours` joined by a curve. The block must cover both blends, hence the
    // larger of their tolerances.
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& r = records[i];
        if (!r.xbb) continue;
        const double tolerance = larger_tolerance(r.tolerance, records[(i + 1) % count].tolerance);
        if (!add_crossing_block(crossed, r, tolerance)) return false;
    }
    return true;
}

}  // namespace

// The return codes are those of `setback_vertex`: 1 when the vertex was set back or left alone, 9
// for a failure, or the code of the section stage.
int BLE__resolve_vertex_fbbs(node** failure, HALFEDGE_s* he) { return setback_vertex(failure, he); }

int setback_vertex(node** crossed, HALFEDGE_s* he)
{
    // A null halfedge counts as no edges, and a vertex without edges is a success with nothing
    // done.
    const int count = he == nullptr ? 0 : BLE_n_edges_at_he_vertex(he);
    if (count <= 0) return 1;
    HALFEDGE_s* h = he;
    // One unsuitable edge is enough to leave the whole vertex alone, since each corner patch
    // depends on the neighbours of its blend. This is reported as 1, not as an error.
    for (int i = 0; i < count; ++i) {
        const BLE_he_data* record = h == nullptr ? nullptr : BLE__he_record(h);
        if (record == nullptr || record->last == nullptr || record->last->fbb == nullptr ||
            record->last->type == BLE_setback)
            return 1;
        h = round_vertex(h);
    }
    // Mode 2 lets the classification decide which blends are set back; mode 3 would take all of
    // them.
    return setback_vertex_blend(crossed, he, count, 2);
}

// Runs the stages in a fixed order on one record array, each reading what the earlier ones left in
// the records. It returns 9 for a failure and 1 when no setback is called for.
int setback_vertex_blend(node** crossed, HALFEDGE_s* he, int n_edges, int mode)
{
    if (n_edges <= 0) return 9;
    DS_scratch_array<BLE_vertex_edge, 8> array(n_edges);
    BLE_vertex_edge* records = array.data();
    const bool filled = init_vertex_edges(records, he, n_edges, mode) && ends_known(records, n_edges);
    if (!filled) return 9;
    // In mode 3 `init_vertex_edges` has already given each record status 3, so classifying would
    // overwrite that choice.
    if (mode != 3) {
        bool marked = false;
        if (!classify_setbacks(&marked, records, n_edges)) return 9;
        if (!marked) return 1;
    }

    int result = 1;
    // The chain stops at the first stage that fails. Connecting neighbours must come first,
    // because it takes away setback marks and moves segment ends that the sections are then built
    // from.
    const bool made = connect_face_neighbours(records, n_edges) &&
                      setback_sections(&result, crossed, records, n_edges) && balance_corners(records, n_edges) &&
                      corner_frames(records, n_edges) && section_surfaces(records, n_edges);
    // Only the section stage can set `result`. If it is still 1 the failure came without a code
    // and becomes 9; otherwise the section stage's own code is handed on.
    if (!made) return result == 1 ? 9 : result;
    // The tolerances have to be in the records before `write_back`, which copies them to the split
    // points and segments.
    setback_tolerances(records, n_edges);
    if (!setback_patches(records, n_edges)) return 9;
    if (!write_back(crossed, records, n_edges)) return 9;
    return result;
}

// Fills the records in order round the vertex. A bad edge makes the result false but does not stop
// the loop, so all records are left in a defined state.
bool init_vertex_edges(BLE_vertex_edge* records, HALFEDGE_s* he, int count, int mode)
{
    bool filled = true;
    HALFEDGE_s* h = he;
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& r = records[i];
        r = BLE_vertex_edge{};
        r.halfedge = h;
        const BLE_he_data* data = h == nullptr ? nullptr : BLE__he_record(h);
        r.segment = data == nullptr ? nullptr : data->last;
        r.status = mode == 3 ? 3 : 0;
        r.radius = NULL_DOUBLE;
        if (h == nullptr || h->other == nullptr || r.segment == nullptr) {
            filled = false;
        } else {
            const int own = BLE_he_blend_parameters(&r.parameters, h);
            // Parameter codes 1 and 6 are the ones accepted, on both sides of the edge; any other
            // makes the record unusable.
            if (own == 1 || own == 6) {
                const double near_side = BLE_he_side_range(&r.parameters, h, false, r.segment);
                const double far_side = BLE_he_side_range(&r.parameters, h->other, true, r.segment->other);
                // The side ranges carry a sign, so their sizes are compared: ranges of -2 and 3
                // give a radius of 3.
                r.radius = std::max(std::fabs(near_side), std::fabs(far_side));
            } else {
                filled = false;
            }
            const int other = BLE_he_blend_parameters(&r.other_parameters, h->other);
            if (other != 1 && other != 6) filled = false;
        }
        // Each curve point starts out empty, so that one a later stage did not fill cannot pass
        // for a point at parameter 0.
        for (cvec* c : {&r.section[0], &r.section[1], &r.section_curve[0], &r.section_curve[1], &r.boundary.start,
                        &r.boundary.end, &r.boundary.curve_start, &r.boundary.curve_end, &r.face_curve[0],
                        &r.face_curve[1], &r.corner.point[0], &r.corner.point[1]})
            *c = empty_cvec();
        r.boundary.start_tangent = r.boundary.end_tangent = null_vector;
        r.tolerance = NULL_DOUBLE;
        r.xbb = false;
        h = round_vertex(h);
    }
    return filled;
}

// Lengths and codes are worked out for all edges first, because marking one edge looks at both of
// its neighbours. False means that the stated distances contradict each other, not that nothing
// was marked.
bool classify_setbacks(bool* marked, BLE_vertex_edge* records, int count)
{
    DS_scratch_array<double, 8> lengths(count);
    DS_scratch_array<int, 8> codes(count);
    for (int i = 0; i < count; ++i) setback_side(&lengths.data()[i], &codes.data()[i], &records[i]);
    return mark_setbacks(marked, records, count, lengths.data(), codes.data());
}

// Works in three steps: marks from codes and stated distances, marks from uneven lengths, then the
// folding round the vertex. In a code, bit 1 asks for a setback towards the next edge and bit 2
// for one towards the previous.
bool mark_setbacks(bool* marked, BLE_vertex_edge* records, int count, double* lengths, int* codes)
{
    auto distance = [&](int k) {
        // Adding `count` before the remainder makes index -1 valid: with four edges it gives 3.
        const BLE_segment* seg = records[(k + count) % count].segment;
        return seg == nullptr ? NULL_DOUBLE : seg->vertex_blend;
    };
    auto zero = [](double d) { return d != NULL_DOUBLE && std::fabs(d) <= RES_linear(); };
    bool allowed = true;
    for (int i = 0; i < count; ++i) records[i].status = 0;
    for (int i = 0; i < count; ++i) {
        int F = codes[i];
        const double own = distance(i);
        // A distance stated on the segment overrides the computed code. Zero refuses a setback,
        // and its null length also keeps the edge out of the length comparison below; any other
        // value asks for a setback on both sides.
        if (own != NULL_DOUBLE) {
            if (zero(own)) {
                lengths[i] = NULL_DOUBLE;
                F = 0;
            } else {
                F = 3;
                // With both neighbours at zero there is no side left to set back: the code falls
                // from 3 to 1 and then to 0 below, so the request cannot be met.
                if (zero(distance(i + 1)) && zero(distance(i - 1))) allowed = false;
            }
        }
        // A neighbour with zero distance takes away the bit that points at it: bit 2 for the
        // previous edge here, bit 1 for the next edge below.
        if (zero(distance(i - 1))) {
            if (F == 3) F = 1;
            else if (F == 2) F = 0;
        }
        if (zero(distance(i + 1))) {
            if (F == 3) F = 2;
            else if (F == 1) F = 0;
        }
        if (F == 1 || F == 3) records[i].status = 1;
        // A setback towards the previous edge is stored as that edge's own mark, so each gap
        // between two edges has a single owner until the folding.
        if (F == 2 || F == 3) records[(i + count - 1) % count].status = 1;
    }
    for (int i = 0; i < count; ++i) {
        const double here = lengths[i], next = lengths[(i + 1) % count];
        if (here == NULL_DOUBLE || next == NULL_DOUBLE) continue;
        // Lengths that differ by more than a factor of three force a setback between the two
        // edges. Lengths 1 and 4 are marked, as 1 < 4/3; lengths 2 and 4 are not, and neither is a
        // ratio of exactly three.
        if (here < next / 3.0 || next < here / 3.0) records[i].status = 1;
    }
    *marked = false;
    for (int i = 0; i < count; ++i) *marked = *marked || records[i].status == 1;
    if (*marked) {
        // Folding in place is sound because it never changes bit 1, the only bit read from the
        // previous record. Marks 1, 1, 0 become 1, 3, 2: the second edge has setbacks on both
        // sides, the third only the one it shares with the second.
        for (int i = 0; i < count; ++i) {
            const int previous = records[(i + count - 1) % count].status;
            if (!own_mark(previous)) continue;
            records[i].status = records[i].status == 1 ? 3 : 2;
        }
    }
    return allowed;
}

// Measures how skewed the blend's end is. If the sections cannot be made, the length stays null
// and the code 0, which the marking reads as no opinion.
void setback_side(double* length, int* code, BLE_vertex_edge* record)
{
    *length = NULL_DOUBLE;
    *code = 0;
    vector c[2], d[2];
    if (!blend_end_sections(c, d, record)) return;
    const BLE_segment* seg = record->segment;
    const vector E1 = seg->end->pvec, E2 = seg->other->start->pvec;
    const double range = BLE_he_side_range(&record->parameters, record->halfedge, false, seg);
    // Arc length as angle times radius: directions from the centres that are a right angle apart,
    // with a range of 2, give about 3.14.
    const double L = AGA_acos(dot(unit(E1 - c[0]), unit(E2 - c[1]))) * std::fabs(range);
    *length = L;
    const vector b = unit(d[0] + d[1]);
    // The two section centres may be offset along the blend by up to the arc length before a
    // setback is called for.
    if (std::fabs(dot(c[1] - c[0], b)) <= L) return;
    // The sign tells which side of the end lies further along the blend, and it is turned for a
    // blend that is not convex. With L of 3.14, an offset of 5 gives code 1 on a convex blend and
    // code 2 otherwise; -5 gives the opposite.
    double s = dot(c[0] - c[1], b);
    if (seg->convexity != BLE_convex) s = -s;
    *code = s > RES_linear() ? 1 : 2;
}

// Makes the blend's cross-section at each of its two end points and returns the centres and the
// unit normals of the section planes, both pointing along the blend towards the vertex.
bool blend_end_sections(vector centre[2], vector direction[2], BLE_vertex_edge* record)
{
    BLE_segment* seg = record->segment;
    if (seg == nullptr || seg->other == nullptr || seg->end == nullptr || seg->other->start == nullptr) return false;
    FACE_s* face = BLE_seg_face(seg);
    FACE_s* other_face = BLE_seg_face(seg->other);
    if (face == nullptr || other_face == nullptr) return false;
    const double radius = BLE_he_side_range(&record->parameters, record->halfedge, false, seg);
    const double other_radius = BLE_he_side_range(&record->parameters, record->halfedge->other, true, seg->other);
    // The section at the partner's start runs from the partner's face: its
    // plane normal is turned to agree with the one at the segment's end.
    const struct {
        // The second entry exchanges the faces and the radii together, so each radius stays with
        // its own face.
        FACE_s* from;
        FACE_s* to;
        vector point;
        double r_from, r_to;
        double turn;
    } ends[2] = {{face, other_face, seg->end->pvec, radius, other_radius, 1.0},
                 {other_face, face, seg->other->start->pvec, other_radius, radius, -1.0}};
    for (int k = 0; k < 2; ++k) {
        cvec section[2];
        if (!BLE_blend_section_at_point(section, &centre[k], ends[k].from, ends[k].to, ends[k].point, ends[k].r_from,
                                        ends[k].r_to, nullptr, nullptr))
            return false;
        const vector n = cross(section[0].pvec - centre[k], section[1].pvec - centre[k]);
        // The cross product has the size of an area, so its square is compared with the fourth
        // power of the linear tolerance. Section points in line with the centre, or too close to
        // it, define no plane.
        if (dot(n, n) <= RES_linear_squared() * RES_linear_squared()) return false;
        direction[k] = ends[k].turn * unit(n);
    }
    // Both along the blend towards its end at the vertex.
    const vector along = seg->end->pvec - (seg->start != nullptr ? seg->start->pvec : centre[0]);
    // Testing the first direction is enough: the two already agree in sense, so they are turned
    // together.
    if (dot(direction[0], along) < 0.0) {
        direction[0] = -1.0 * direction[0];
        direction[1] = -1.0 * direction[1];
    }
    return true;
}

// For each marked gap, looks at the two boundaries that meet on the face between edge i and the
// next. Where they do not meet cleanly, they are cut back and joined by a curve on that face,
// which takes the place of the setback there.
bool connect_face_neighbours(BLE_vertex_edge* records, int count)
{
    const double lin = RES_linear();
    for (int i = 0; i < count; ++i) {
        BLE_vertex_edge& ri = records[i];
        if (!own_mark(ri.status)) continue;
        BLE_vertex_edge& rj = records[(i + 1) % count];
        BLE_segment* si = ri.segment;
        BLE_segment* sj_partner = rj.segment->other;
        if (si->fbb == nullptr || si->fbb->last == nullptr || sj_partner->fbb == nullptr ||
            sj_partner->fbb->first == nullptr)
            return false;
        vector Ti{}, Tj{}, Ni{}, Nj{};
        if (!tangent_at(&Ti, si->fbb->last->end) || !tangent_at(&Tj, sj_partner->fbb->first->start) ||
            !face_normal(&Ni, BLE_seg_face(si), si->end->pvec) ||
            !face_normal(&Nj, BLE_seg_face(sj_partner), sj_partner->start->pvec))
            return false;
        const double tolerance = std::max({lin, end_tolerance(si->end), end_tolerance(sj_partner->start)});
        // A join is needed when the ends lie apart, the face normals disagree, the boundaries turn
        // the wrong way round the normal, or they run almost the same way: for unit tangents 0.87
        // is an angle of about 29.5 degrees.
        const bool needed = !BLE__coincide(si->end->pvec, sj_partner->start->pvec, tolerance) || dot(Ni, Nj) <= 0.0 ||
                            dot(unit(Ni + Nj), cross(Ti, Tj)) < 0.0 || dot(Ti, Tj) > 0.87;
        if (!needed) continue;

        // Both queries start from the side of the blend away from the shared face: the partner's
        // start for edge i, the segment's own end for the next edge. They yield the interval and
        // the point at which the shared boundary is to be cut.
        BLE_partner_at_end at_A{};
        at_A.he = ri.halfedge->other;
        at_A.seg = si->other;
        at_A.P = si->other->start->pvec;
        at_A.parameters = &ri.other_parameters;
        BLE_partner_at_end at_B{};
        at_B.he = rj.halfedge;
        at_B.seg = rj.segment;
        at_B.P = rj.segment->end->pvec;
        at_B.parameters = &rj.parameters;
        if (!BLE__partner_intervals_at_end(&at_A) || !BLE__partner_intervals_at_end(&at_B)) return false;
        // Cuts that fall on one point leave no gap to bridge, so the setback mark stays.
        if (BLE__coincide(at_A.point, at_B.point, lin)) continue;

        BLE_interval* iv_A = at_A.first;
        BLE_interval* iv_B = at_B.first;
        // The boundary of edge i now ends in this interval, and that of the next edge starts in
        // its counterpart below. The link past the cut, the parameter and the `imp` data belong to
        // the old extent and are cleared; the segment ends then move to the same points.
        iv_A->end = at_A.first_cvec;
        iv_A->end.t = NULL_DOUBLE;
        iv_A->next = nullptr;
        iv_A->imp = nullptr;
        si->fbb->last = iv_A;
        BLE_set_seg_end(si, si->end->he, at_A.point, si->end->tol, false);
        iv_B->start = at_B.first_cvec;
        iv_B->start.t = NULL_DOUBLE;
        iv_B->previous = nullptr;
        iv_B->imp = nullptr;
        sj_partner->fbb->first = iv_B;
        BLE_set_seg_end(sj_partner, sj_partner->start->he, at_B.point, sj_partner->start->tol, true);

        vector tA{}, tB{};
        if (!tangent_at(&tA, at_A.first_cvec) || !tangent_at(&tB, at_B.first_cvec) ||
            !bezier_tangents(&tA, &tB, at_A.point, at_B.point))
            return false;
        FACE_s* face = BLE_seg_face(si);
        node* surface = surface_of(face);
        if (surface == nullptr) return false;
        // On a reversed face the curve is made on a reversed temporary surface, so that surface
        // and face have the same sense.
        if (BLE_face_reversed(face)) surface = GDS_reverse(surface, true, DS_temporary);
        if (!sp_bezier_between(ri.face_curve, surface, at_A.point, tA, at_B.point, tB, si->end->tol,
                               sj_partner->start->tol))
            return false;
        // The gap is closed, so its bit goes on both sides: bit 1 here and bit 2 on the next
        // record. Their other bits stay, and the next turn of the loop still sees a setback beyond
        // the next edge.
        ri.status = ri.status == 3 ? 2 : 0;
        rj.status = rj.status == 3 ? 1 : 0;
        ri.xbb = true;
    }
    return true;
}

// Builds a cubic in the surface's parameter space from A to B with the given end tangents, and
// returns the curve's two ends. It fails if either point is further from the surface than its
// tolerance.
bool sp_bezier_between(cvec out[2], node* surface, vector A, vector tA, vector B, vector tB, double tol_A,
                       double tol_B)
{
    const double precision = RES_session_linear();
    tol_A = usable_tolerance(tol_A, precision);
    tol_B = usable_tolerance(tol_B, precision);
    svec ends[2];
    const vector points[2] = {A, B};
    vector su[2], sv[2];
    for (int k = 0; k < 2; ++k) {
        if (!COI_pvec_surface_apprx(&ends[k], points[k], surface, tol_A, false)) return false;
        // The call above serves as the distance test. The given point is put back and the
        // parameters cleared, so that they are worked out afresh for that very point.
        ends[k].surface = surface;
        ends[k].pvec = points[k];
        ends[k].u = ends[k].v = NULL_DOUBLE;
        if (QSU_parameterise_svec(&ends[k]) != 0) return false;
        svec at{};
        vector d[3];
        if (QSU_svec_at_parms(&at, d, 1, 1, ends[k].u, ends[k].v, surface, true, false) != 0) return false;
        su[k] = d[1];
        sv[k] = d[2];
    }
    double du[2], dv[2];
    const vector tangents[2] = {tA, tB};
    // Splits each tangent into du times the u derivative plus dv times the v derivative, which
    // carries it into parameter space. It fails where the two derivatives do not span a tangent
    // plane.
    for (int k = 0; k < 2; ++k)
        if (!MAT_closest_parms_on_lines(du[k], dv[k], tangents[k], su[k], sv[k])) return false;

    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const double ang = RES_angular();
    auto take_the_tangent_way = [ang](double* end, double start, double step, double period) {
        const double chord = *end - start;
        // If the parameter step to the end runs against the end tangent, the curve would go the
        // long way round, so the end is shifted by one period. With period 6.28, start 6.0, end
        // 0.5 and a positive step, the end becomes 6.78.
        if (chord * step < -ang) *end += step > 0.0 ? period : -period;
    };
    if (space.u_start == QSU_periodic) take_the_tangent_way(&ends[1].u, ends[0].u, du[1], space.u.high - space.u.low);
    if (space.v_start == QSU_periodic) take_the_tangent_way(&ends[1].v, ends[0].v, dv[1], space.v.high - space.v.low);

    // A cubic's end derivative is three times the first leg of its control polygon, so the inner
    // points lie a third of a tangent from the ends. From u = 0 to 3 with du of 3 at both ends,
    // the u values are 0, 1, 2, 3.
    const double vertices[8] = {ends[0].u,
                                ends[0].v,
                                ends[0].u + du[0] / 3.0,
                                ends[0].v + dv[0] / 3.0,
                                ends[1].u - du[1] / 3.0,
                                ends[1].v - dv[1] / 3.0,
                                ends[1].u,
                                ends[1].v};
    node* curve = BLE__bezier_sp_curve(surface, vertices);
    if (curve == nullptr) return false;
    return QCU_cvec_at_parm(&out[0], nullptr, 0, 0.0, curve) < 3 &&
           QCU_cvec_at_parm(&out[1], nullptr, 0, 1.0, curve) < 3;
}

// Only the directions of the incoming tangents count; their lengths are replaced. It fails on a
// zero tangent or on end points within the linear tolerance of each other.
bool bezier_tangents(vector* t0, vector* t3, vector P0, vector P3)
{
    const vector chord = P3 - P0;
    const double chord_length = std::sqrt(dot(chord, chord));
    if (chord_length <= RES_linear()) return false;
    const double l0 = std::sqrt(dot(*t0, *t0)), l3 = std::sqrt(dot(*t3, *t3));
    if (l0 <= 0.0 || l3 <= 0.0) return false;
    const vector d0 = (1.0 / l0) * *t0, d3 = (1.0 / l3) * *t3;
    const vector c = cross(*t0, *t3);
    const double ang = RES_angular();
    // Tangents that are parallel within the angular tolerance have no usable meeting point. They,
    // and lines that meet behind an end, get half the chord length each: a chord of 4 gives two
    // tangents of length 2.
    if (dot(c, c) > dot(*t0, *t0) * dot(*t3, *t3) * ang * ang) {
        // The lines P0 + s d0 and P3 - u d3 meet (nearest) at C; with both s
        // and u ahead of their ends the cubic is the raised quadratic on
        // P0, C, P3, whose end tangents are 2 (C - P0) and 2 (P3 - C).
        double s = 0.0, u = 0.0;
        // For P0 = (0,0), P3 = (2,2), d0 = (1,0) and d3 = (0,1), the lines meet at (2,0) with s =
        // u = 2, so both tangents get length 4.
        if (MAT_closest_parms_on_lines(s, u, chord, d0, d3) && s > 0.0 && u > 0.0) {
            *t0 = (2.0 * s) * d0;
            *t3 = (2.0 * u) * d3;
            return true;
        }
    }
    *t0 = (0.5 * chord_length) * d0;
    *t3 = (0.5 * chord_length) * d3;
    return true;
}
