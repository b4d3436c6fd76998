// Blend records of halfedges: making and linking the record pairs of an
// edge, turning round a vertex, the segment-pair insertion with its
// invariants, copies of boundaries and segment pairs, and the vertex
// enquiries.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"

#include <set>

namespace {

// Checks the paired blend records of an edge's two halfedges, from making and linking them,
// through inserting and copying segments, to the enquiries made at a vertex. The two chains of a
// pair run in opposite directions, so the first segment of one has the last of the other as its
// partner; `pair_faults` tests this after operations that could upset it. A record and its partner
// are made together, which is why the expected record counts go up in twos. Tests that cut links,
// loops or surfaces of the cube keep the old pointers and put them back.
class BlendRecords : public BlendCube {
protected:
    // Checks the pair invariants of the two records; an empty string when
    // they hold.
    static std::string pair_faults(const BLE_he_data* r, const BLE_he_data* s)
    {
        std::string faults;
        if (r->other != s || s->other != r) faults += "records not paired; ";
        std::vector<const BLE_segment*> mine, theirs;
        // The cap ends the walk when a wrong link closes the chain, so the faults can still be
        // reported.
        for (const BLE_segment* g = r->first; g != nullptr && mine.size() < 100; g = g->next) mine.push_back(g);
        for (const BLE_segment* g = s->first; g != nullptr && theirs.size() < 100; g = g->next) theirs.push_back(g);
        // An early return, because the mirrored index below is valid only for chains of equal
        // length.
        if (mine.size() != theirs.size()) return faults + "chains of different lengths; ";
        if (!mine.empty() && (r->last != mine.back() || s->last != theirs.back())) faults += "last is not the end; ";
        if (mine.empty() && (r->last != nullptr || s->last != nullptr)) faults += "last of an empty chain; ";
        const std::size_t n = mine.size();
        for (std::size_t k = 0; k < n; ++k) {
            const BLE_segment* g = mine[k];
            if (g->eph != r || theirs[k]->eph != s) faults += "eph wrong; ";
            // With three segments, number 0 pairs with the partner chain's number 2, 1 with 1, and
            // 2 with 0.
            if (g->other != theirs[n - 1 - k]) faults += "partner not at the mirrored place; ";
            if (g->other->other != g) faults += "partner's partner is not the segment; ";
            if (k > 0 && g->previous != mine[k - 1]) faults += "previous wrong; ";
            if (k == 0 && g->previous != nullptr) faults += "first has a previous; ";
            if (k > 0 && theirs[k]->previous != theirs[k - 1]) faults += "partner chain previous wrong; ";
            // The same mirror rule told by links: a step back on one chain is a step forward on
            // the other.
            if (g->previous != nullptr && g->previous->other != g->other->next)
                faults += "partner of previous is not the partner's next; ";
        }
        return faults;
    }
};

TEST_F(BlendRecords, MakersFillTheirDefaults)
{
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    EXPECT_EQ(seg->convexity, BLE_convex);
    EXPECT_EQ(seg->type, BLE_unblended);
    // The vertex type -1 and the null doubles mark values not yet set. They differ from the end
    // record's tolerance, which starts at a real zero.
    EXPECT_EQ(seg->vxt, -1);
    EXPECT_EQ(seg->tolerance, NULL_DOUBLE);
    EXPECT_EQ(seg->range, NULL_DOUBLE);
    EXPECT_EQ(seg->vertex_blend, NULL_DOUBLE);
    ASSERT_NE(seg->start, nullptr);
    ASSERT_NE(seg->end, nullptr);
    // Each end has a record of its own, so that setting one end does not change the other.
    EXPECT_NE(seg->start, seg->end);
    EXPECT_EQ(seg->start->he, nullptr);
    EXPECT_TRUE(vector_is_null(seg->start->pvec));
    EXPECT_EQ(seg->start->tol, 0);
    EXPECT_EQ(seg->parameters, nullptr);
    EXPECT_EQ(seg->fbb, nullptr);

    BLE_interval* interval = BLE_create_interval();
    EXPECT_EQ(interval->type, BLE_in_face);
    EXPECT_EQ(interval->start.curve, nullptr);
    EXPECT_TRUE(vector_is_null(interval->end.pvec));
    EXPECT_EQ(interval->end.t, NULL_DOUBLE);
    EXPECT_EQ(interval->tolerance, 0);

    EXPECT_EQ(BLE_create_boundary()->type, BLE_no_bound);
    BLE_external_record* external = BLE_create_external_record(42);
    EXPECT_EQ(external->tag, 42);
    EXPECT_EQ(external->convexity, BLE_cvx_unknown);
    EXPECT_EQ(external->second_tag, -32764);
}

TEST_F(BlendRecords, GetHeDataMakesThePairOnceFromEitherHalfedge)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    BLE_he_data* r = BLE_get_he_data(he);
    BLE_he_data* s = record_of(he->other);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(r->he, he);
    EXPECT_EQ(s->he, he->other);
    // Which record is primary follows from the sense of its halfedge, not from the one that was
    // asked for first.
    EXPECT_EQ(r->primary, he->sense == '+');
    EXPECT_EQ(s->primary, he->other->sense == '+');
    EXPECT_EQ(pair_faults(r, s), "");
    // A new record has no segments; making the pair does not yet build the chains.
    EXPECT_EQ(r->first, nullptr);
    // No neighbour has a record yet: no links.
    EXPECT_EQ(r->forward, nullptr);
    EXPECT_EQ(r->backward, nullptr);
    // One halfedge was asked for, but two records exist, since its partner's was made along with
    // it.
    EXPECT_EQ(halfedges_with_records(), 2);

    EXPECT_EQ(BLE_get_he_data(he), r);
    EXPECT_EQ(BLE_get_he_data(he->other), s);
    EXPECT_EQ(halfedges_with_records(), 2) << "the second call makes nothing";
}

TEST_F(BlendRecords, ForwardNeighbourIsMadeAndLinkedBothWays)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    BLE_he_data* r = BLE_get_he_data(he);
    BLE_he_data* f = BLE_he_data_forward(r);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->he, BLE_next_he(he));
    EXPECT_EQ(f->he, he->forward) << "a halfedge of a loop continues along it";
    // One call sets the link in both directions, so the neighbour already leads back.
    EXPECT_EQ(r->forward, f);
    EXPECT_EQ(f->backward, r);
    EXPECT_NE(record_of(f->he->other), nullptr) << "the neighbour's pair is made together";
    // Two edges with two records each give 4.
    EXPECT_EQ(halfedges_with_records(), 4);

    // Going backward mirrors the forward step: the new neighbour's forward is the record the step
    // started from.
    BLE_he_data* b = BLE_he_data_backward(r);
    EXPECT_EQ(b->he, he->backward);
    EXPECT_EQ(b->forward, r);
    EXPECT_EQ(r->backward, b);
}

TEST_F(BlendRecords, CountRoundACubeCornerIsThreeAndMakesSixRecords)
{
    HALFEDGE_s* he = edges[5]->halfedge;
    BLE_he_data* r = BLE_get_he_data(he);
    // The switch chooses the vertex: true counts round the end of the halfedge, false round its
    // start. Going round makes the records that are still missing.
    EXPECT_EQ(BLE_count_he_data_round_vertex(r, true), 3);
    // The records of the three edges at the end vertex.
    std::set<EDGE_s*> at_vertex;
    for (HALFEDGE_s* h = he->vertex->halfedge; h != nullptr; h = h->next_at_vx) at_vertex.insert(h->edge);
    EXPECT_EQ(at_vertex.size(), 3u);
    for (EDGE_s* e : at_vertex) {
        EXPECT_NE(record_of(e->halfedge), nullptr);
        EXPECT_NE(record_of(e->halfedge->other), nullptr);
    }
    // Three edges with two halfedges each give 6. This has to come before the count at the start
    // vertex, which goes round another corner and may make more records.
    EXPECT_EQ(halfedges_with_records(), 6);
    EXPECT_EQ(BLE_count_he_data_round_vertex(r, false), 3) << "the start vertex is a corner too";
    EXPECT_EQ(BLE_n_edges_at_he_vertex(he), 3);
}

TEST_F(BlendRecords, NavigationTurnsRoundTheEndVertex)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    EXPECT_EQ(BLE_next_he(he), he->forward);
    EXPECT_EQ(BLE_previous_he(he), he->backward);
    // Along the loop to the next halfedge and over to its partner: the result ends at the same
    // vertex as the starting halfedge, so the step can be repeated to turn round that vertex.
    EXPECT_EQ(BLE_he_across_next(he), he->forward->other);
    EXPECT_EQ(BLE_he_across_next_twice(he), he->forward->other->forward->other);
    EXPECT_EQ(BLE_previous_he_of_other(he), he->other->backward);
    // Three turns round a corner come back to the start's edge.
    HALFEDGE_s* h = he;
    // A cube corner has three edges, so the third turn arrives at the start again.
    for (int i = 0; i < 3; ++i) h = BLE_he_across_next(h);
    EXPECT_EQ(h, he);
    // Without a forward the turn goes round the vertex to a halfedge
    // without backward.
    HALFEDGE_s* saved = he->forward;
    // Both links are saved before the first is cut, because the test needs the two missing
    // together.
    HALFEDGE_s* back_of_other = he->other->backward;
    he->forward = nullptr;
    he->other->backward = nullptr;
    // With both links cut, the halfedge without a backward at this vertex is the partner of the
    // starting one, so the turn ends on the same edge.
    EXPECT_EQ(BLE_next_he(he), he->other);
    he->forward = saved;
    he->other->backward = back_of_other;
}

// One place for an insertion. The two indices choose neighbours among the existing segments, and
// -1 for both is the insertion without any.
struct insert_case {
    const char* name;
    int existing;            // segments in the chain before the insertion
    int prev_index;          // -1: none
    int next_index;          // -1: none
};

TEST_F(BlendRecords, InsertedPairsKeepThePairInvariants)
{
    const insert_case cases[] = {
        {"into empty records", 0, -1, -1},
        {"after the last", 1, 0, -1},
        {"before the first", 1, -1, 0},
        {"between two", 2, 0, 1},
    };
    for (const insert_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's position in the table picks the edge, so each case starts on records that no
        // earlier case has filled.
        EDGE_s* edge = edges[static_cast<std::size_t>(&c - cases)];
        BLE_he_data* r = BLE_get_he_data(edge->halfedge);
        BLE_he_data* s = r->other;
        std::vector<BLE_segment*> existing;
        for (int k = 0; k < c.existing; ++k) {
            BLE_segment* seg = BLE_create_segment(BLE_cvx_unknown, nullptr, nullptr);
            BLE_segment* partner = BLE_create_segment(BLE_cvx_unknown, nullptr, nullptr);
            // Giving the chain's last segment as the previous one appends. For an empty chain that
            // is null, and the pair becomes the first.
            BLE_insert_segment_pair(seg, partner, r, s, r->last, nullptr);
            existing.push_back(seg);
        }
        ASSERT_EQ(pair_faults(r, s), "");
        // Marks to see what the insertion takes over.
        for (std::size_t k = 0; k < existing.size(); ++k) {
            // The two sides get different types and vertex types, so a value found after the
            // insertion tells which side it was taken from.
            existing[k]->type = BLE_exact_rb;
            existing[k]->other->type = BLE_chamfer;
            existing[k]->vxt = 7;
            existing[k]->other->vxt = 9;
        }
        BLE_segment* prev = c.prev_index >= 0 ? existing[static_cast<std::size_t>(c.prev_index)] : nullptr;
        BLE_segment* next = c.next_index >= 0 ? existing[static_cast<std::size_t>(c.next_index)] : nullptr;
        BLE_segment* seg = BLE_create_segment(BLE_cvx_unknown, nullptr, nullptr);
        BLE_segment* partner = BLE_create_segment(BLE_cvx_unknown, nullptr, nullptr);
        BLE_insert_segment_pair(seg, partner, r, s, prev, next);
        EXPECT_EQ(pair_faults(r, s), "");
        EXPECT_EQ(chain_length(r), c.existing + 1);
        EXPECT_EQ(seg->previous, prev);
        EXPECT_EQ(seg->next, next);

        // An empty chain has nothing to take over, so the new pair keeps the defaults it was made
        // with.
        if (prev == nullptr && next == nullptr) {
            EXPECT_EQ(r->first, seg);
            EXPECT_EQ(r->last, seg);
            EXPECT_EQ(s->first, partner);
            EXPECT_EQ(seg->vxt, -1);
            EXPECT_EQ(partner->vxt, -1);
            EXPECT_EQ(seg->type, BLE_unblended);
            EXPECT_EQ(partner->type, BLE_unblended);
        }
        if (prev != nullptr) {
            // The new joint is the end of the previous segment on one chain and, as the other
            // chain runs the opposite way, the end of the new partner there. Both ends get 23,
            // which replaces the mark 7 on the previous segment.
            EXPECT_EQ(prev->vxt, 23);
            EXPECT_EQ(partner->vxt, 23);
            EXPECT_EQ(seg->type, BLE_exact_rb) << "the type of the previous segment";
            EXPECT_EQ(partner->type, BLE_chamfer) << "the type of the previous segment's partner";
        }
        if (next != nullptr) {
            // The joint with the next segment is marked in the same way: it is the end of the new
            // segment here and of the next one's partner on the other chain, whose 9 is replaced.
            EXPECT_EQ(next->other->vxt, 23);
            EXPECT_EQ(seg->vxt, 23);
            EXPECT_EQ(seg->type, BLE_exact_rb);
            EXPECT_EQ(partner->type, BLE_chamfer);
        }
        if (prev == nullptr && next != nullptr) {
            // The old first segment is joined at its start, so the vertex type at its far end has
            // no reason to change.
            EXPECT_EQ(next->vxt, 7) << "the old first segment keeps its type at its end";
        }
        if (prev != nullptr && next == nullptr) {
            EXPECT_EQ(r->last, seg);
        }
    }
}

TEST_F(BlendRecords, PartnerOfANewFirstTakesTheVertexTypeOfThePartnerChainsLast)
{
    BLE_he_data* r = BLE_get_he_data(edges[0]->halfedge);
    BLE_he_data* s = r->other;
    BLE_segment* a = BLE_create_segment(BLE_cvx_unknown, nullptr, nullptr);
    BLE_segment* pa = BLE_create_segment(BLE_cvx_unknown, nullptr, nullptr);
    BLE_insert_segment_pair(a, pa, r, s, nullptr, nullptr);
    // Two different values, so that the last lines can tell which chain's old last segment each
    // came from.
    pa->vxt = 13;
    a->vxt = 17;
    // A second pair in front of no one and behind no one: seg becomes the
    // first and last, its partner takes the partner chain's old last vxt and
    // seg the chain's old last vxt.
    BLE_segment* b = BLE_create_segment(BLE_cvx_unknown, nullptr, nullptr);
    BLE_segment* pb = BLE_create_segment(BLE_cvx_unknown, nullptr, nullptr);
    BLE_insert_segment_pair(b, pb, r, s, nullptr, nullptr);
    // Had the chains been empty, both values would have stayed at -1.
    EXPECT_EQ(pb->vxt, 13);
    EXPECT_EQ(b->vxt, 17);
}

TEST_F(BlendRecords, CopyBoundaryOfNullAndOfThreeIntervals)
{
    // A null source is allowed and gives null, so a caller can copy a boundary that may be
    // missing.
    EXPECT_EQ(BLE_copy_boundary(nullptr), nullptr);
    BLE_boundary* list = BLE_create_boundary();
    list->type = BLE_normal_bound;
    std::vector<BLE_interval*> made;
    for (int k = 0; k < 3; ++k) {
        BLE_interval* i = BLE_create_interval();
        // The type, the ends and the face follow k, so a copy that changes the order of the
        // intervals is noticed.
        i->type = BLE_in_3s + k;
        i->tolerance = 1e-5;
        i->start.pvec = {double(k), 0, 0};
        i->end.pvec = {double(k) + 0.5, 0, 0};
        i->face = faces[static_cast<std::size_t>(k)];
        i->owner = list;
        // The old last interval is read here before the end of this pass moves the list's last on.
        i->previous = list->last;
        if (list->last != nullptr)
            list->last->next = i;
        else
            list->first = i;
        list->last = i;
        made.push_back(i);
    }
    BLE_boundary* copy = BLE_copy_boundary(list);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, list);
    EXPECT_EQ(copy->type, BLE_normal_bound);
    int k = 0;
    const BLE_interval* previous = nullptr;
    for (const BLE_interval* i = copy->first; i != nullptr; i = i->next, ++k) {
        // Fatal, because k indexes the vector of originals below, and a copy with a fourth
        // interval would run past its end.
        ASSERT_LT(k, 3);
        EXPECT_NE(i, made[static_cast<std::size_t>(k)]) << "a new interval";
        // The copied interval must name the new list; an owner taken over from the source would
        // still lead to the old one.
        EXPECT_EQ(i->owner, copy);
        EXPECT_EQ(i->previous, previous);
        EXPECT_EQ(i->type, BLE_in_3s + k);
        EXPECT_EQ(i->tolerance, 1e-5) << "a copy carries the interval's tolerance";
        EXPECT_EQ(i->start.pvec.x, double(k));
        EXPECT_EQ(i->end.pvec.x, double(k) + 0.5);
        EXPECT_EQ(i->face, faces[static_cast<std::size_t>(k)]);
        previous = i;
    }
    // The loop by itself would accept a copy that is too short, even an empty one.
    EXPECT_EQ(k, 3);
    EXPECT_EQ(copy->last, previous);
}

TEST_F(BlendRecords, CopySegmentPairWithoutDestinationMakesANewPair)
{
    BLE_he_data* r = BLE_get_he_data(edges[0]->halfedge);
    cvec a{nullptr, {0, 0, 0}, 0}, b{nullptr, {1, 0, 0}, 1};
    BLE_segment* seg = BLE_create_segment(BLE_convex, QCU_new_cvec(nullptr, a.pvec, a.t), QCU_new_cvec(nullptr, b.pvec, b.t));
    // The partner runs the other way, so it gets the same two points with start and end exchanged.
    BLE_segment* partner = BLE_create_segment(BLE_convex, QCU_new_cvec(nullptr, b.pvec, b.t), QCU_new_cvec(nullptr, a.pvec, a.t));
    BLE_insert_segment_pair(seg, partner, r, r->other, nullptr, nullptr);
    seg->type = BLE_exact_rb;
    seg->fbb = BLE_create_boundary();
    seg->fbb->first = seg->fbb->last = BLE_create_interval();
    seg->sbb = BLE_create_boundary();
    // The closing true picks the start of the segment: the point 0.5 and the tolerance 1e-6 are
    // looked for in the copy's start record below.
    BLE_set_seg_end(seg, edges[0]->halfedge, {0.5, 0, 0}, 1e-6, true);

    BLE_segment* copy = BLE_copy_segment_pair(nullptr, seg);
    ASSERT_NE(copy, nullptr);
    // Without a destination both sides are made, and the new segments must be partners of each
    // other and not of the originals.
    EXPECT_EQ(copy->other->other, copy);
    EXPECT_NE(copy->bcurve.start, seg->bcurve.start) << "new cvecs";
    EXPECT_EQ(copy->bcurve.end->pvec.x, 1);
    EXPECT_EQ(copy->type, BLE_exact_rb);
    // The copy still names the record of its source.
    EXPECT_EQ(copy->eph, r);
    EXPECT_NE(copy->fbb, seg->fbb);
    ASSERT_NE(copy->fbb, nullptr);
    EXPECT_NE(copy->fbb->first, nullptr);
    EXPECT_EQ(copy->sbb, nullptr) << "sbb and ebb are not copied";
    EXPECT_NE(copy->start, seg->start);
    EXPECT_EQ(copy->start->pvec.x, 0.5);
    EXPECT_EQ(copy->start->tol, 1e-6);

    // Into an existing pair: the very same end records are shared.
    BLE_segment* dst = BLE_create_segment(BLE_concave, nullptr, nullptr);
    BLE_segment* dst_partner = BLE_create_segment(BLE_concave, nullptr, nullptr);
    // A destination has to be a joined pair, because the copy reaches the second side too, as the
    // partner's checks below show.
    dst->other = dst_partner;
    dst_partner->other = dst;
    EXPECT_EQ(BLE_copy_segment_pair(dst, seg), dst);
    EXPECT_EQ(dst->bcurve.start, seg->bcurve.start);
    EXPECT_EQ(dst_partner->bcurve.end, partner->bcurve.end);
    // The destination was made concave, so this value was overwritten by the copy.
    EXPECT_EQ(dst->convexity, BLE_convex);
}

// The fields an interval carries besides its links, filled with values
// particular to the interval's place k in its list.
void records_fill_interval(BLE_interval* i, int k, const std::vector<FACE_s*>& faces, const std::vector<EDGE_s*>& edges,
                          BLE_boundary* meeting, cvec* xcurve)
{
    i->type = BLE_in_3s + k;
    i->tolerance = 1e-5 * (k + 1);
    i->face = faces[static_cast<std::size_t>(k)];
    i->start.pvec = {double(k), 0, 0};
    i->end.pvec = {double(k) + 0.5, 0, 0};
    i->other = reinterpret_cast<node*>(edges[static_cast<std::size_t>(k)]);
    // The indices k, k + 1, k + 2 and k + 3 keep like fields of one interval different, so a copy
    // that mixes up `sheet` and `sheet_o` shows. With k at most 1 this needs four faces and five
    // edges.
    i->sheet = reinterpret_cast<node*>(faces[static_cast<std::size_t>(k + 1)]);
    i->sheet_o = reinterpret_cast<node*>(faces[static_cast<std::size_t>(k + 2)]);
    i->imprint = reinterpret_cast<node*>(edges[static_cast<std::size_t>(k + 3)]);
    // Used as an address to compare and nothing more: it points at a cvec and must not be followed
    // as an IFA_i. The array handed in therefore needs at least three entries.
    i->imp = reinterpret_cast<IFA_i*>(xcurve + 2);
    i->start_vertex = reinterpret_cast<node*>(edges[static_cast<std::size_t>(k)]->halfedge->vertex);
    i->end_vertex = reinterpret_cast<node*>(edges[static_cast<std::size_t>(k + 1)]->halfedge->vertex);
    i->xcurve_start = xcurve;
    i->xcurve_end = xcurve + 1;
    i->meeting = meeting;
}

// The names of the fields in which two intervals differ, links aside.
std::string records_interval_differences(const BLE_interval* a, const BLE_interval* b)
{
    std::string out;
    // Collects every differing name instead of stopping at the first, so one failure lists all the
    // fields that were lost.
    const auto differ = [&out](bool d, const char* name) {
        if (d) out += std::string(name) + " ";
    };
    differ(a->type != b->type, "type");
    differ(a->tolerance != b->tolerance, "tolerance");
    differ(a->face != b->face, "face");
    // Comparing x is enough here, as the filling puts 0 into y and z of both points.
    differ(a->start.pvec.x != b->start.pvec.x, "start");
    differ(a->end.pvec.x != b->end.pvec.x, "end");
    differ(a->other != b->other, "other");
    differ(a->sheet != b->sheet, "sheet");
    differ(a->sheet_o != b->sheet_o, "sheet_o");
    differ(a->imprint != b->imprint, "imprint");
    differ(a->imp != b->imp, "imp");
    differ(a->start_vertex != b->start_vertex, "start_vertex");
    differ(a->end_vertex != b->end_vertex, "end_vertex");
    differ(a->xcurve_start != b->xcurve_start, "xcurve_start");
    differ(a->xcurve_end != b->xcurve_end, "xcurve_end");
    differ(a->meeting != b->meeting, "meeting");
    return out;
}

// A segment pair saved by copying and put back over the original after
// its boundary blocks were replaced (the way a trial on a segment is
// undone) gets back every interval as it was, tolerance, sheets, imprint
// and the vertices met at its ends included.
TEST_F(BlendRecords, SavedPairPutBackKeepsEveryFieldOfItsIntervals)
{
    BLE_he_data* r = BLE_get_he_data(edges[0]->halfedge);
    cvec a{nullptr, {0, 0, 0}, 0}, b{nullptr, {1, 0, 0}, 1};
    BLE_segment* seg = BLE_create_segment(BLE_convex, QCU_new_cvec(nullptr, a.pvec, a.t), QCU_new_cvec(nullptr, b.pvec, b.t));
    BLE_segment* partner = BLE_create_segment(BLE_convex, QCU_new_cvec(nullptr, b.pvec, b.t), QCU_new_cvec(nullptr, a.pvec, a.t));
    BLE_insert_segment_pair(seg, partner, r, r->other, nullptr, nullptr);
    BLE_boundary* meeting = BLE_create_boundary();
    // Two entries serve as the ends of the curve piece, the third just gives `imp` an address of
    // its own.
    cvec xcurve[3]{};
    std::vector<BLE_interval*> originals;
    // Addresses of the segments' members, not of the blocks, so the same list serves to fill, to
    // replace and to read back. One block of the partner is included because the copy has to cover
    // both sides.
    BLE_boundary** blocks[] = {&seg->fbb, &seg->febb, &seg->xbb, &partner->fbb};
    for (BLE_boundary** block : blocks) {
        *block = BLE_create_boundary();
        for (int k = 0; k < 2; ++k) {
            BLE_interval* i = BLE_create_interval();
            records_fill_interval(i, k, faces, edges, meeting, xcurve);
            i->owner = *block;
            i->previous = (*block)->last;
            if ((*block)->last != nullptr)
                (*block)->last->next = i;
            else
                (*block)->first = i;
            (*block)->last = i;
            originals.push_back(i);
        }
    }
    // Keep plain copies of the originals: putting the pair back frees the
    // segment's own fbb and febb.
    std::vector<BLE_interval> expected;
    // Copied by value in the order of filling: four blocks with two intervals each, eight in all.
    for (const BLE_interval* i : originals) expected.push_back(*i);

    BLE_segment* saved = BLE_copy_segment_pair(nullptr, seg);
    // The trial leaves empty blocks in every place, so any interval found afterwards came from the
    // saved pair.
    for (BLE_boundary** block : blocks) *block = BLE_create_boundary();
    BLE_copy_segment_pair(seg, saved);

    std::size_t n = 0;
    for (BLE_boundary** block : blocks) {
        ASSERT_NE(*block, nullptr);
        // Blocks and intervals are met in the order of filling, so n runs through the expected
        // copies; its bound keeps the index inside them.
        for (const BLE_interval* i = (*block)->first; i != nullptr && n < expected.size(); i = i->next, ++n) {
            EXPECT_EQ(records_interval_differences(i, &expected[n]), "") << "interval " << n;
            EXPECT_EQ(i->owner, *block);
        }
    }
    // A list that came back too short leaves n below 8 and is noticed here.
    EXPECT_EQ(n, expected.size());
}

// One segment pair with the type given to the segment and a cliff on either side, both or neither.
struct blend_type_case {
    const char* name;
    int type;
    bool own_cliff;
    bool partner_cliff;
    int expected;
};

TEST_F(BlendRecords, SegmentBlendTypeCountsCliffsOfExactRollingBalls)
{
    const blend_type_case cases[] = {
        {"plain exact rolling ball", BLE_exact_rb, false, false, BLE_exact_rb},
        {"exact rolling ball whose partner alone has a cliff", BLE_exact_rb, false, true, BLE_cliff_edge},
        {"exact rolling ball with its own cliff", BLE_exact_rb, true, false, BLE_cliff_edge},
        {"chamfer with a cliff stays a chamfer", BLE_chamfer, true, true, BLE_chamfer},
    };
    // The first argument is the answer when there is no segment to ask.
    EXPECT_EQ(BLE_seg_blend_type(BLE_var_rad, nullptr), BLE_var_rad) << "no segment: the default";
    for (const blend_type_case& c : cases) {
        BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
        BLE_segment* partner = BLE_create_segment(BLE_convex, nullptr, nullptr);
        // The pair is joined by hand and has no records: the partner link is enough for the
        // enquiry to see a cliff on the other side.
        seg->other = partner;
        partner->other = seg;
        seg->type = c.type;
        // A cliff is a halfedge stored on the segment, and the expected results depend on whether
        // one is there.
        seg->cliff = c.own_cliff ? edges[1]->halfedge : nullptr;
        partner->cliff = c.partner_cliff ? edges[1]->halfedge : nullptr;
        // Unblended is passed as the default, and no row expects it, so a right answer cannot come
        // from the default.
        EXPECT_EQ(BLE_seg_blend_type(BLE_unblended, seg), c.expected) << c.name;
    }
}

TEST_F(BlendRecords, SegmentEndContinuesByNeighbourOrVertexType)
{
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    // These vertex types let the blend go on although the segment has no neighbour in its chain.
    for (int type : {1, 19, 21, 22, 23, 24, 28}) EXPECT_TRUE(BLE_seg_end_continues(seg, type, true, false)) << type;
    for (int type : {5, 13, 17}) {
        // For 5, 13 and 17 the answer hangs on the third argument: true stops the blend at the
        // vertex, false lets it go on.
        EXPECT_FALSE(BLE_seg_end_continues(seg, type, true, false)) << type;
        EXPECT_TRUE(BLE_seg_end_continues(seg, type, false, false)) << type;
    }
    // Vertex type 2 does not continue by itself. The same call answers true below once the segment
    // has a previous one, so a neighbour in the chain counts before the vertex type.
    EXPECT_FALSE(BLE_seg_end_continues(seg, 2, false, true));
    seg->previous = BLE_create_segment(BLE_convex, nullptr, nullptr);
    EXPECT_TRUE(BLE_seg_end_continues(seg, 2, false, true));
}

TEST_F(BlendRecords, VertexIsPlainUntilAWireEdgeOrThreeRubberHalfedges)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    EXPECT_TRUE(BLE_he_vertex_is_plain(he));

    // One edge at the vertex made a wire edge (neither halfedge in a loop).
    EDGE_s* wire = nullptr;
    for (HALFEDGE_s* h = he->vertex->halfedge; h != nullptr; h = h->next_at_vx)
        if (h->edge != edges[0]) wire = h->edge;
    // Fatal, since the loops of this edge are taken away below. Edge 0 was left out of the choice
    // because its own faces are needed later.
    ASSERT_NE(wire, nullptr);
    // Both loops are kept, as a wire edge is imitated by clearing the loop of each of its
    // halfedges.
    LOOP_s* loops[2] = {wire->halfedge->loop, wire->halfedge->other->loop};
    wire->halfedge->loop = wire->halfedge->other->loop = nullptr;
    EXPECT_FALSE(BLE_he_vertex_is_plain(he));
    wire->halfedge->loop = loops[0];
    wire->halfedge->other->loop = loops[1];

    // One face without surface puts two halfedges at the vertex on a rubber
    // face; two faces put four.
    FACE_s* f1 = he->loop->face;
    FACE_s* f2 = he->other->loop->face;
    // Both surfaces are saved before the first is cleared, and stay cleared until the last check
    // has been made.
    node* s1 = f1->surface;
    node* s2 = f2->surface;
    f1->surface = nullptr;
    EXPECT_TRUE(BLE_he_vertex_is_plain(he));
    // This enquiry looks at the halfedge's own face alone, so it already answers true while the
    // vertex still counts as plain.
    EXPECT_TRUE(BLE_he_face_has_no_surface(he));
    f2->surface = nullptr;
    EXPECT_FALSE(BLE_he_vertex_is_plain(he));
    f1->surface = s1;
    f2->surface = s2;
}

TEST_F(BlendRecords, VertexHalfedgeOnAFace)
{
    VERTEX_s* vertex = edges[0]->halfedge->vertex;
    const bool plus = vertex->halfedge->sense == '+';
    // The halfedges considered: those of the edges at the vertex that lie
    // in a loop and share the sense of the vertex's own halfedge.
    std::vector<HALFEDGE_s*> considered;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr; h = h->next_at_vx)
        for (HALFEDGE_s* c : {h->edge->halfedge, h->edge->halfedge->other})
            if (c->loop != nullptr && (c->sense == '+') == plus) considered.push_back(c);
    // With nothing collected the loop below would pass without a single lookup.
    ASSERT_FALSE(considered.empty());
    for (HALFEDGE_s* c : considered) {
        HALFEDGE_s* found = BLE_vertex_he_on_face(vertex, c->loop->face);
        // Fatal, because the next line reads the face of the halfedge found.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->loop->face, c->loop->face);
    }
    // A face not at the vertex: none.
    std::set<FACE_s*> at_vertex;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr; h = h->next_at_vx) {
        at_vertex.insert(h->loop->face);
        at_vertex.insert(h->other->loop->face);
    }
    for (FACE_s* f : faces) {
        // A face that touches the corner is passed over here; the others have no halfedge to find,
        // and the answer must be null.
        if (at_vertex.count(f) == 0) {
            EXPECT_EQ(BLE_vertex_he_on_face(vertex, f), nullptr);
        }
    }

    // Without a face: the other of a halfedge whose edge has one face only.
    EXPECT_EQ(BLE_vertex_he_on_face(vertex, nullptr), nullptr) << "every edge of a solid has two faces";
    HALFEDGE_s* c = considered.front();
    LOOP_s* saved = c->other->loop;
    // Taking the partner off its loop leaves the edge with one face, which is what a lookup with a
    // null face searches for. The loose halfedge itself is the answer.
    c->other->loop = nullptr;
    EXPECT_EQ(BLE_vertex_he_on_face(vertex, nullptr), c->other);
    c->other->loop = saved;
}

TEST_F(BlendRecords, EveryFaceAtEveryCornerHasItsHalfedgeEndingThere)
{
    // Each cube corner has three faces, and in each of them one halfedge
    // ending at the corner, whichever way the corner's edges run: the face
    // of a blended halfedge at its own vertex included.
    for (VERTEX_s* vertex : vertices) {
        // A set, so that a face met more than once counts once; the corner must give exactly
        // three.
        std::set<FACE_s*> around;
        for (HALFEDGE_s* h = vertex->halfedge; h != nullptr; h = h->next_at_vx)
            if (h->loop != nullptr) around.insert(h->loop->face);
        ASSERT_EQ(around.size(), 3u);
        for (FACE_s* f : around) {
            HALFEDGE_s* found = BLE_vertex_he_on_face(vertex, f);
            ASSERT_NE(found, nullptr) << "a face at the corner is missed";
            EXPECT_EQ(found->loop->face, f);
            // Lying in the right face is not enough: two halfedges of that face touch the corner,
            // one ending and one starting there, and the ending one is wanted.
            EXPECT_EQ(found->vertex, vertex) << "the halfedge found ends at the corner";
        }
    }
    for (EDGE_s* edge : edges)
        for (HALFEDGE_s* he : {edge->halfedge, edge->halfedge->other})
            EXPECT_EQ(BLE_vertex_open_halfedge(he->vertex, he->loop->face), he)
                << "a halfedge is found at its own vertex in its own face";
}

TEST_F(BlendRecords, AnOpenEdgeIsFoundFromBothItsEndsWhicheverFinIsOffTheLoop)
{
    for (EDGE_s* edge : edges) {
        // Each fin in turn is the loose one and is looked for from both ends of the edge, which
        // makes four lookups per edge. The loose fin is the answer even at the vertex where it
        // does not end.
        for (HALFEDGE_s* loose : {edge->halfedge, edge->halfedge->other}) {
            LOOP_s* saved = loose->loop;
            loose->loop = nullptr;
            for (VERTEX_s* end : {edge->halfedge->vertex, edge->halfedge->other->vertex})
                EXPECT_EQ(BLE_vertex_open_halfedge(end, nullptr), loose)
                    << "edge " << DS_tag_of_node(edge) << (loose == edge->halfedge ? ", its first" : ", its second")
                    << " fin off the loop, at " << (end == loose->vertex ? "that fin's" : "the other") << " vertex";
            // Put back before the next fin is loosened, so that one edge at a time is open.
            loose->loop = saved;
        }
    }
}

// Records of two edges joined: linked both ways, their partners linked
// both ways too, and every record keeps the partner of its own halfedge.
TEST_F(BlendRecords, JoinLinksRecordsAndTheirPartnersAndUnblends)
{
    BLE_he_data* a = BLE_get_he_data(edges[0]->halfedge);
    BLE_he_data* b = BLE_get_he_data(edges[1]->halfedge);
    // The partners are noted before the join, so the checks do not depend on a link that the join
    // might have changed.
    BLE_he_data* a_other = a->other;
    BLE_he_data* b_other = b->other;
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    BLE_segment* partner = BLE_create_segment(BLE_convex, nullptr, nullptr);
    BLE_insert_segment_pair(seg, partner, a, a_other, nullptr, nullptr);
    // Gives the join a blended segment to reset; a new one is unblended already.
    seg->type = BLE_exact_rb;
    BLE_join_he_data(a, b);
    // Forward and backward both lead to the other record, so the two form a ring of two, and their
    // partners form another.
    EXPECT_EQ(a->forward, b);
    EXPECT_EQ(a->backward, b);
    EXPECT_EQ(b->forward, a);
    EXPECT_EQ(b->backward, a);
    EXPECT_EQ(a_other->forward, b_other);
    EXPECT_EQ(a_other->backward, b_other);
    EXPECT_EQ(b_other->forward, a_other);
    EXPECT_EQ(b_other->backward, a_other);
    for (BLE_he_data* r : {a, b, a_other, b_other}) {
        // The join changes the neighbours and not the pairing: each record is compared with the
        // one found through its own halfedge.
        EXPECT_EQ(r->other, record_of(r->he->other)) << "the record of its halfedge's partner";
        EXPECT_EQ(r->other->other, r);
    }
    EXPECT_EQ(pair_faults(a, a_other), "");
    // The joined record's segment no longer counts as blended.
    EXPECT_EQ(seg->type, BLE_unblended);

    // The two records of one edge: linked both ways, still partners.
    BLE_he_data* c = BLE_get_he_data(edges[2]->halfedge);
    BLE_he_data* d = c->other;
    // Here the record joined is also the partner, so the same two records must end up as
    // neighbours and still be partners.
    BLE_join_he_data(c, d);
    EXPECT_EQ(c->forward, d);
    EXPECT_EQ(d->backward, c);
    EXPECT_EQ(c->other, d);
    EXPECT_EQ(d->other, c);
}

TEST_F(BlendRecords, ListAddUniqueAnswersThePosition)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(BLE_list_add_unique(list, edges[0]), 1);
    EXPECT_EQ(BLE_list_add_unique(list, edges[1]), 2);
    // Adding an edge again answers its old position, 1, and the list stays two long. Positions
    // count from 1.
    EXPECT_EQ(BLE_list_add_unique(list, edges[0]), 1);
    EXPECT_EQ(LIS_length(list), 2);
}

}  // namespace
