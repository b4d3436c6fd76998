// Placing kept loops on the hand-built cube, the face fitting stood in for
// by a recorder: which faces are tried, how loops are grouped into one
// fitting, how candidates are scored and sorted, what a split record
// keeps, and the merge into a fallback face of a loop that cannot be
// assessed.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "tests/kernel/intersect/imp_fixture.h"

#include <string>
#include <vector>

namespace {

// What the stand-in face fitting was asked to do, and what it answers.
struct transfer_fitting_call {
    // The three arguments the tests assert on; the loop array and the final double are left
    // unrecorded.
    FACE_s* face;
    int n_loops;
    bool mismatch;
};
// Calls are kept in the order they arrive, so the size shows how many fittings ran and index 0 is
// the first. The hook is a plain function without a context argument, which is why this state
// lives at namespace scope and SetUp has to reset it.
std::vector<transfer_fitting_call> transfer_fitting_calls;
bool transfer_fitting_succeeds = true;
std::vector<int> transfer_fitting_made;
unsigned char transfer_fitting_changed = 0;

// Records the request and answers from the variables above without touching the body. Topology or
// geometry changes seen after a run therefore come from the transfer code, not from the fitting.
bool record_transfer_fitting(unsigned char* changed, LIST_s** new_face_tags, FACE_s* face, int n_loops, LOOP_s**,
                             unsigned char mismatch, double)
{
    transfer_fitting_calls.push_back({face, n_loops, mismatch != 0});
    *changed = transfer_fitting_changed;
    // A new list is made on each call, so the caller receives an empty list rather than a null one
    // when no made faces are set up.
    LIST_s* tags = LIS_create(LIS_integer_type, LIS_temporary);
    for (int t : transfer_fitting_made) LIS_append_integer(tags, t);
    *new_face_tags = tags;
    return transfer_fitting_succeeds;
}

// Supplies the lists the transfer works on, three cube faces to aim at, and the recorder in place
// of the real fitting. Tests fill `transfers` through record_for, may change the records, and then
// call run or one of the single steps directly.
class TransferringLoops : public ImpCube {
protected:
    BLE_face_fitting previous_fitting = nullptr;
    LIST_s* blend_faces = nullptr;
    LIST_s* side_lists = nullptr;
    LIST_s* relinked = nullptr;
    LIST_s* touched_faces = nullptr;
    LIST_s* transfers = nullptr;

    void SetUp() override
    {
        ImpCube::SetUp();
        // The hook outlasts a single test, so the earlier function is kept here and TearDown puts
        // it back; otherwise later tests in the same process would still reach the recorder.
        previous_fitting = BLE_set_face_fitting(record_transfer_fitting);
        transfer_fitting_calls.clear();
        transfer_fitting_made.clear();
        transfer_fitting_succeeds = true;
        transfer_fitting_changed = 0;
        blend_faces = LIS_create(LIS_pointer_type, LIS_temporary);
        side_lists = LIS_create(LIS_pointer_type, LIS_temporary);
        relinked = LIS_create(LIS_pointer_type, LIS_temporary);
        touched_faces = LIS_create(LIS_pointer_type, LIS_temporary);
        transfers = LIS_create(LIS_pointer_type, LIS_temporary);
        // The lookups read the cube's vertices, so they have to follow ImpCube::SetUp. Tests then
        // use the stored pointers, even after faces have been added or removed.
        top_face = cube_face_where([](vector p) { return p.z == side; });
        left_face = cube_face_where([](vector p) { return p.x == 0.0; });
        right_face = cube_face_where([](vector p) { return p.x == side; });
        ASSERT_TRUE(top_face != nullptr && left_face != nullptr && right_face != nullptr);
    }
    void TearDown() override
    {
        BLE_set_face_fitting(previous_fitting);
        ImpCube::TearDown();
    }

    // The face whose four vertices satisfy the test.
    template <class Fn>
    FACE_s* cube_face_where(Fn&& all_vertices) const
    {
        // Relies on each cube face having one loop of four edges, as the walk looks at the first
        // loop and takes exactly four steps. Coordinates are compared by the caller's test, here
        // with exact equality: for z == side just the top has all four vertices passing, while a
        // side face has two.
        for (int f = 0; f < 6; ++f) {
            const HALFEDGE_s* h = face(f)->loop->halfedge;
            bool all = true;
            for (int k = 0; k < 4; ++k, h = h->forward) all = all && all_vertices(h->vertex->point->pvec);
            if (all) return face(f);
        }
        return nullptr;
    }
    // Found before any face dies (the cube's face array is not updated).
    FACE_s* top_face = nullptr;
    FACE_s* left_face = nullptr;
    FACE_s* right_face = nullptr;
    FACE_s* top() const { return top_face; }
    FACE_s* left() const { return left_face; }
    FACE_s* right() const { return right_face; }

    // A record for the loop of the face, with candidates for the faces.
    BLE_transfer_loop* record_for(FACE_s* holder, int kind, const std::vector<FACE_s*>& candidates)
    {
        // A loop is named by the tag of one of its halfedges, not by a LOOP_s pointer. Code
        // reading loop_tag back has to resolve it to a HALFEDGE_s and go through its loop, as the
        // failure test below does.
        BLE_transfer_loop* rec = BLE_create_transfer_loop(DS_tag_of_node(holder->loop->halfedge));
        rec->kind = kind;
        rec->first = LIS_create(LIS_pointer_type, LIS_temporary);
        rec->second = LIS_create(LIS_pointer_type, LIS_temporary);
        // Candidates enter the `first` list without a distance: NULL_DOUBLE marks them as not yet
        // scored. The `second` list starts empty, and it is where split_transfer_record puts its
        // copies.
        for (FACE_s* f : candidates) {
            BLE_transfer_face* c = add_transfer_face(rec->first, f, NULL_DOUBLE, kind);
            EXPECT_TRUE(c->valid);
        }
        // Appending here is what makes run and process_transfer_failure see the record. Records
        // keep the order of the record_for calls.
        LIS_append_pointer(transfers, rec);
        return rec;
    }
    // The position counts from 1, as in the LIS functions, so candidate(list, 1) is the best one
    // after sorting.
    static BLE_transfer_face* candidate(LIST_s* list, int i)
    {
        return reinterpret_cast<BLE_transfer_face*>(LIS_pointer_at(list, i));
    }

    // The four face lists go in by address and may come back changed or replaced, so tests must
    // read the members again afterwards. `transfers` is passed by value; results for the loops are
    // read from the records themselves.
    bool run(unsigned char* redo)
    {
        return transfer_loops_to_faces(redo, &blend_faces, &side_lists, &relinked, &touched_faces, transfers);
    }
};

TEST_F(TransferringLoops, ASingleLoopWithOneCandidateIsPlacedByThatCandidateAlone)
{
    BLE_transfer_loop* rec = record_for(bottom, BLE_convex, {top()});
    // The fitting reports two faces: the target itself and one other. The target has to be
    // filtered out, which is why a single relinked face is expected below.
    transfer_fitting_made = {DS_tag_of_node(top()), DS_tag_of_node(left())};
    // A start value that is neither 0 nor 1 shows that the call writes the flag even when there is
    // nothing to redo.
    unsigned char redo = 9;

    EXPECT_TRUE(run(&redo));

    EXPECT_EQ(redo, 0);
    EXPECT_EQ(rec->status, BLE_transfer_placed);
    ASSERT_EQ(transfer_fitting_calls.size(), 1u);
    EXPECT_EQ(transfer_fitting_calls[0].face, top());
    EXPECT_EQ(transfer_fitting_calls[0].n_loops, 1);
    EXPECT_FALSE(transfer_fitting_calls[0].mismatch);
    EXPECT_EQ(rec->n_samples, 8) << "an end and a mid point of each of four edges";
    // The face the fitting made joins the relinked faces; the target does not.
    ASSERT_EQ(LIS_length(relinked), 1);
    EXPECT_EQ(LIS_pointer_at(relinked, 1), reinterpret_cast<node*>(left()));
    EXPECT_EQ(LIS_length(touched_faces), 0) << "no mismatch, nothing touched";
}

// Both records have the top as their sole candidate, so they form one group. Calling the fitting
// once per loop would give two calls with n_loops 1 instead of one call with 2.
TEST_F(TransferringLoops, TwoLoopsWhoseOnlyCandidateIsOneFaceAreFittedTogether)
{
    FACE_s* target = top();
    BLE_transfer_loop* a = record_for(bottom, BLE_convex, {target});
    BLE_transfer_loop* b = record_for(left(), BLE_convex, {target});
    unsigned char redo = 0;

    EXPECT_TRUE(run(&redo));

    ASSERT_EQ(transfer_fitting_calls.size(), 1u) << "one fitting for the group";
    EXPECT_EQ(transfer_fitting_calls[0].face, target);
    EXPECT_EQ(transfer_fitting_calls[0].n_loops, 2);
    EXPECT_EQ(a->status, BLE_transfer_placed);
    EXPECT_EQ(b->status, BLE_transfer_placed);
}

TEST_F(TransferringLoops, ACandidateWhoseProjectionFailsSortsLastAndIsNeverTried)
{
    FACE_s* bare = right();
    // Taking the surface away leaves the face alive, so record_for still accepts it as a valid
    // candidate. The failure appears later, when scoring tries to project onto the face.
    ASSERT_EQ(MOD_detach_keep_geometry(reinterpret_cast<node*>(bare), true), 1);
    BLE_transfer_loop* rec = record_for(bottom, BLE_convex, {bare, top()});
    unsigned char redo = 0;

    EXPECT_TRUE(run(&redo));

    ASSERT_EQ(LIS_length(rec->first), 2);
    // Distances are squared lengths. With a side of 1, the nearest bottom sample is an edge's mid
    // point such as (0.5, 0, 0), and the candidate's point is the top's centre (0.5, 0.5, 1),
    // which gives 0.25 + 1 = 1.25.
    BLE_transfer_face* first = candidate(rec->first, 1);
    BLE_transfer_face* last = candidate(rec->first, 2);
    EXPECT_EQ(first->face_tag, DS_tag_of_node(top()));
    EXPECT_TRUE(first->valid);
    // The bottom's nearest sample lies a side's height and half a side away.
    EXPECT_NEAR(first->distance, side * side + 0.25 * side * side, 1e-12);
    EXPECT_EQ(last->face_tag, DS_tag_of_node(bare));
    EXPECT_FALSE(last->valid);
    EXPECT_EQ(last->distance, RES_ten_size());
    // The fallback is chosen before the scoring, so it keeps the first listed face even though
    // that one later turns invalid and sorts last.
    EXPECT_EQ(rec->fallback, DS_tag_of_node(bare)) << "the first candidate valid before scoring";
    ASSERT_EQ(transfer_fitting_calls.size(), 1u);
    EXPECT_EQ(transfer_fitting_calls[0].face, top());
}

TEST_F(TransferringLoops, ALoopThatCannotBeAssessedSetsRedoAndMergesIntoItsFallback)
{
    // A ring in the top face round an island; the ring's loop in the top
    // moved into a face of its own, as erasing leaves a kept loop.
    FACE_s* target = top();
    const counts before = count();
    // The ring adds one face, one edge and two loops; moving its loop out below adds a second face
    // and leaves the loop count alone. The merge and the removal of the ring must undo all of
    // this, hence the equal counts at the end.
    HALFEDGE_s* ring = EUL_make_ring_face(target);
    // The ring edge has a halfedge on either side; the one whose loop lies in the target is
    // needed, as the other bounds the island.
    HALFEDGE_s* inner = ring->loop->face == target ? ring : ring->other;
    FACE_s* holder = EUL_add_face_kill_loop(inner->loop);
    ASSERT_EQ(inner->loop->face, holder);
    // The kind BLE_cvx_error is what makes the loop impossible to assess. The valid candidate
    // given with it must not lead to a fitting.
    BLE_transfer_loop* rec = record_for(holder, BLE_cvx_error, {target});
    rec->fallback = DS_tag_of_node(target);
    unsigned char redo = 0;

    EXPECT_TRUE(run(&redo));

    EXPECT_EQ(redo, 1);
    EXPECT_EQ(rec->status, BLE_transfer_not_assessable);
    EXPECT_TRUE(transfer_fitting_calls.empty()) << "a loop not assessed is not fitted";
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces) << "holder merged, island erased";
    EXPECT_EQ(after.edges, before.edges) << "the ring is removed";
    EXPECT_EQ(after.loops, before.loops);
    EXPECT_EQ(DS_traverse_depth(), -1);
    expect_sound();
}

// With an empty candidate list there is nothing to derive a fallback from, so it stays NULL_INT
// and the whole call fails. The redo flag is set all the same, so it can be 1 on a false return.
TEST_F(TransferringLoops, ALoopWithNeitherCandidateNorFallbackFailsTheTransfer)
{
    BLE_transfer_loop* rec = record_for(bottom, BLE_cvx_variable, {});
    unsigned char redo = 0;

    EXPECT_FALSE(run(&redo));

    EXPECT_EQ(redo, 1);
    EXPECT_EQ(rec->fallback, NULL_INT);
}

TEST_F(TransferringLoops, DeadFacesDropOutOfTheRelinkedListButFailTheBlendFaces)
{
    for (bool blend : {false, true}) {
        SCOPED_TRACE(blend ? "a dead blend face" : "a dead relinked face");
        HALFEDGE_s* made = EUL_make_ring_face(bottom);
        FACE_s* ring_face = made->loop->face != bottom ? made->loop->face : made->other->loop->face;
        // Both passes share the fixture's lists, so entries from the first pass must go before the
        // second is set up.
        LIS_clear(blend_faces);
        LIS_clear(relinked);
        LIS_append_pointer(blend ? blend_faces : relinked, ring_face);
        LIS_append_pointer(relinked, top());
        // The face dies before the lists come back: the ring goes with it.
        HALFEDGE_s* r = nullptr;
        // The ring edge closes on itself, so its halfedge is its own `forward`. That tells its
        // loop from the bottom's outer loop, where `forward` leads on to the next of four edges.
        for (LOOP_s* l = bottom->loop; l != nullptr; l = l->next)
            if (l->halfedge->forward == l->halfedge) r = l->halfedge;
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->other->loop->face, ring_face);
        EUL_kill_ring_face(r);
        unsigned char redo = 0;

        EXPECT_EQ(run(&redo), !blend);

        EXPECT_EQ(LIS_length(relinked), 1) << "only the live relinked face comes back";
        EXPECT_EQ(LIS_pointer_at(relinked, 1), reinterpret_cast<node*>(top()));
        if (blend) {
            // A dead blend face becomes a null entry in its old position instead of being removed,
            // so positions in this list keep their meaning. The relinked list is compacted
            // instead.
            ASSERT_EQ(LIS_length(blend_faces), 1) << "blend faces stay aligned";
            EXPECT_EQ(LIS_pointer_at(blend_faces, 1), nullptr);
        }
    }
}

TEST_F(TransferringLoops, ASplitLoopKeepsOnlyTheCandidatesWithinFourTimesTheDistance)
{
    BLE_transfer_loop* rec = record_for(bottom, BLE_convex, {top(), right()});
    rec->fallback = DS_tag_of_node(top());
    vector centre{};
    // The call fills the record's sample points; the centre it also returns is not used here. The
    // candidates' points and distances are then set by hand, so that the split is tested without
    // the scoring.
    ASSERT_TRUE(loop_sample_points(&centre, rec));
    // The top candidate's point is a sample of the left face's loop; the
    // right one's lies a whole side away from it.
    candidate(rec->first, 1)->point = {0, 0.5 * side, side};
    candidate(rec->first, 1)->distance = 1e-6;
    candidate(rec->first, 2)->point = {side, 0.5 * side, 0.5 * side};
    candidate(rec->first, 2)->distance = 1e-6;

    // The new record's samples come from the left face's loop. One of them is (0, side / 2, side),
    // exactly the first candidate's point, so that distance drops from 1e-6 to 0. The second
    // candidate's point is a full side off and is left out.
    BLE_transfer_loop* split = split_transfer_record(rec, left()->loop->halfedge);

    EXPECT_EQ(split->status, BLE_transfer_pending);
    EXPECT_EQ(split->kind, BLE_convex);
    EXPECT_EQ(split->fallback, DS_tag_of_node(top()));
    EXPECT_EQ(LIS_length(split->first), 0);
    ASSERT_EQ(LIS_length(split->second), 1);
    EXPECT_EQ(candidate(split->second, 1)->face_tag, DS_tag_of_node(top()));
    EXPECT_NEAR(candidate(split->second, 1)->distance, 0.0, 1e-20) << "the smaller of the two distances";

    // No copy near enough: the new loop is not placed.
    candidate(rec->first, 1)->distance = 1e-12;
    // The corner (side, side, side) is a whole side from the nearest left sample (0, side, side),
    // far more than the 1e-12 allows. With the right candidate out of reach as before, no copy
    // remains.
    candidate(rec->first, 1)->point = {side, side, side};
    BLE_transfer_loop* far = split_transfer_record(rec, left()->loop->halfedge);
    EXPECT_EQ(LIS_length(far->second), 0);
    EXPECT_EQ(far->status, BLE_transfer_not_placed);
}

TEST_F(TransferringLoops, SortingByDistanceNeverExchangesNearlyEqualDistances)
{
    struct sort_case {
        std::string name;
        std::vector<double> distances;
        // These are positions from 0, while the list counts from 1. In the last case the input
        // 0.25, at position 2, comes first, then 0.5, 0.75 and the failed one, giving {2, 1, 3,
        // 0}.
        std::vector<int> order;  // positions of the input, sorted
    };
    const std::vector<sort_case> cases = {
        {"three out of order", {3.0, 1.0, 2.0}, {1, 2, 0}},
        {"within 1.6e-14 the input order stands", {1.0 + 1e-14, 1.0}, {0, 1}},
        {"beyond it they are exchanged", {1.0 + 1e-13, 1.0}, {1, 0}},
        {"a failed projection goes last", {RES_ten_size(), 0.5, 0.25, 0.75}, {2, 1, 3, 0}},
    };
    for (const sort_case& c : cases) {
        SCOPED_TRACE(c.name);
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        std::vector<BLE_transfer_face*> made;
        for (double d : c.distances) {
            // The tags are just 1, 2, 3 and so on and need not name faces, because sorting looks
            // at the distance. The pointers in `made` identify the entries afterwards, even where
            // distances nearly agree.
            made.push_back(BLE_create_transfer_face(static_cast<int>(made.size()) + 1));
            made.back()->distance = d;
            LIS_append_pointer(list, made.back());
        }
        sort_candidates_by_distance(&list);
        ASSERT_EQ(LIS_length(list), static_cast<int>(c.order.size()));
        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(candidate(list, static_cast<int>(i) + 1), made[c.order[i]]) << "position " << i;
    }
}

TEST_F(TransferringLoops, TheNearestFacePointStaysInsideTheFace)
{
    struct point_case {
        std::string name;
        vector from;
        vector expected;
    };
    // In the second case the foot on the top's plane is (2 side, side / 2, side). Its x lies
    // outside the face and is pulled back to side, while y is within range and stays.
    const std::vector<point_case> cases = {
        {"above the face: its foot", {0.3 * side, 0.6 * side, 2 * side}, {0.3 * side, 0.6 * side, side}},
        {"beyond an edge: clamped to the box", {2 * side, 0.5 * side, 3 * side}, {side, 0.5 * side, side}},
    };
    for (const point_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector out{};
        ASSERT_TRUE(nearest_face_point(&out, top(), c.from));
        EXPECT_NEAR(out.x, c.expected.x, 1e-9);
        EXPECT_NEAR(out.y, c.expected.y, 1e-9);
        EXPECT_NEAR(out.z, c.expected.z, 1e-9);
    }
    FACE_s* bare = right();
    ASSERT_EQ(MOD_detach_keep_geometry(reinterpret_cast<node*>(bare), true), 1);
    vector out{};
    EXPECT_FALSE(nearest_face_point(&out, bare, {0, 0, 0})) << "a face without a surface";
}

TEST_F(TransferringLoops, AFailedLoopStripsItsNeighbourhoodAndSplitsOffTheLoopsAlongItsBorder)
{
    // Only a mismatched candidate: it is dropped and nothing else happens.
    BLE_transfer_loop* mismatched = record_for(bottom, BLE_convex, {right()});
    // A mismatch alone is enough to rule the candidate out, and with no other one left the failure
    // must not strip surfaces or add records.
    candidate(mismatched->first, 1)->mismatch = true;
    process_transfer_failure(transfers, mismatched);
    EXPECT_EQ(mismatched->status, BLE_transfer_not_placed);
    EXPECT_FALSE(candidate(mismatched->first, 1)->valid);
    EXPECT_EQ(LIS_length(transfers), 1);
    for (int f = 0; f < 6; ++f) EXPECT_NE(face(f)->surface, nullptr);

    // A valid candidate: the bottom and the sides round its loop are
    // stripped, and the stripped region's loop along the top gets a record.
    BLE_transfer_loop* rec = record_for(bottom, BLE_convex, {top()});
    rec->fallback = DS_tag_of_node(top());
    vector centre{};
    ASSERT_TRUE(loop_sample_points(&centre, rec));
    BLE_transfer_face* c = candidate(rec->first, 1);
    c->point = {0.5 * side, 0.5 * side, side};
    // The values the scoring would give: the top's centre and the square of its distance from a
    // bottom edge's mid point. For the split loop the centre is nearer, at 0.25 side squared, and
    // the smaller value replaces this one.
    c->distance = 1.25 * side * side;

    process_transfer_failure(transfers, rec);

    EXPECT_EQ(rec->status, BLE_transfer_not_placed);
    int stripped = 0;
    // Five are the bottom and the four sides that share an edge with its loop. The top touches
    // none of the bottom's edges and keeps its surface.
    for (int f = 0; f < 6; ++f) stripped += face(f)->surface == nullptr ? 1 : 0;
    EXPECT_EQ(stripped, 5);
    EXPECT_NE(top()->surface, nullptr);
    // The stripped faces become one face; the loop to place is its loop
    // along the kept border with the top, and the top keeps its own loop.
    ASSERT_EQ(LIS_length(transfers), 3);
    // The first two entries are the records made above, which stay in the list with their new
    // status; the split loop is appended behind them.
    auto* split = reinterpret_cast<BLE_transfer_loop*>(LIS_pointer_at(transfers, 3));
    auto* he = reinterpret_cast<HALFEDGE_s*>(DS_node_of_tag(split->loop_tag));
    ASSERT_NE(he, nullptr);
    ASSERT_NE(he->loop, nullptr);
    EXPECT_NE(he->loop, top()->loop) << "a loop of the face beyond is never taken";
    EXPECT_EQ(he->loop->face->surface, nullptr) << "the loop lies in the stripped region";
    EXPECT_EQ(he->other->loop, top()->loop) << "the loop runs along the kept border";
    EXPECT_EQ(top()->loop->next, nullptr);
    EXPECT_EQ(split->status, BLE_transfer_pending);
    EXPECT_EQ(split->fallback, rec->fallback);
    ASSERT_EQ(LIS_length(split->second), 1);
    EXPECT_NEAR(candidate(split->second, 1)->distance, 0.25 * side * side, 1e-12)
        << "the top's point is half a side from the nearest sample of the border loop";
}

// A failed fitting that left the body alone is recoverable: the loop goes back into a face of its
// own and the status is pending, so another candidate can follow. Once the fitting reports a
// change, the status is fatal and the test asks nothing about where the loop ends up.
TEST_F(TransferringLoops, AFailedFittingMovesTheLoopsBackOutUnlessTheBodyChanged)
{
    struct fitting_case {
        std::string name;
        unsigned char changed;
        int status;
    };
    for (const fitting_case& c : std::vector<fitting_case>{{"unchanged: not placed", 0, BLE_transfer_pending},
                                                          {"changed: fatal", 1, BLE_transfer_fatal}}) {
        SCOPED_TRACE(c.name);
        transfer_fitting_succeeds = false;
        transfer_fitting_changed = c.changed;
        transfer_fitting_calls.clear();
        // The loop of a fresh ring face in the bottom, to be fitted into the top.
        HALFEDGE_s* made = EUL_make_ring_face(bottom);
        // Picks the side of the ring that belongs to the bottom. Moving that loop into its own
        // face gives the state a kept loop has before its transfer.
        HALFEDGE_s* inner = made->loop->face == bottom ? made : made->other;
        FACE_s* holder = EUL_add_face_kill_loop(inner->loop);
        BLE_transfer_loop* rec = record_for(holder, BLE_convex, {top()});
        LIST_s* relinked_tags = LIS_create(LIS_integer_type, LIS_temporary);
        LIST_s* touched_tags = LIS_create(LIS_integer_type, LIS_temporary);

        EXPECT_EQ(transfer_loop_to_face(relinked_tags, touched_tags, {rec}, top(), false, NULL_DOUBLE), c.status);

        ASSERT_EQ(transfer_fitting_calls.size(), 1u);
        EXPECT_EQ(transfer_fitting_calls[0].face, top());
        if (c.changed == 0) {
            EXPECT_NE(inner->loop->face, top()) << "the loop is back in a face of its own";
            EXPECT_EQ(inner->loop->face->loop, inner->loop);
            EXPECT_EQ(inner->loop->next, nullptr);
        }
        EXPECT_EQ(LIS_length(relinked_tags), 0);
    }
}

TEST_F(TransferringLoops, TolerantLoopEdgesBecomeExactWithACurve)
{
    struct tolerant_case {
        std::string name;
        bool drop_edge_curve;
    };
    for (const tolerant_case& c : std::vector<tolerant_case>{{"the partner's curve goes to the edge", true},
                                                            {"an edge curve kept stays", false}}) {
        SCOPED_TRACE(c.name);
        // The loop of a face of its own whose four edges are made tolerant
        // with curves on their fins, with or without keeping their own.
        FACE_s* holder = c.drop_edge_curve ? bottom : left();
        std::vector<EDGE_s*> edges;
        // The edges are gathered before the transfer, since the loop may lie in another face
        // afterwards. The size test ends the walk after one round of the four-sided loop.
        for (HALFEDGE_s* h = holder->loop->halfedge; edges.size() < 4; h = h->forward) edges.push_back(h->edge);
        for (EDGE_s* e : edges) {
            ASSERT_EQ(MOD_set_edge_tol(nullptr, e, 10 * RES_linear(), true, true, c.drop_edge_curve), 7);
            // NULL_DOUBLE in `tolerance` marks an exact edge; any other value is the edge's own
            // tolerance. This confirms the set-up before the transfer is expected to clear it.
            ASSERT_NE(e->tolerance, NULL_DOUBLE);
        }
        BLE_transfer_loop* rec = record_for(holder, BLE_convex, {top()});
        LIST_s* relinked_tags = LIS_create(LIS_integer_type, LIS_temporary);
        LIST_s* touched_tags = LIS_create(LIS_integer_type, LIS_temporary);

        // The recorder does nothing to the edges, so making them exact is the work of
        // transfer_loop_to_face itself. With the edge curve dropped, the curve it ends up with has
        // to come from a fin.
        EXPECT_EQ(transfer_loop_to_face(relinked_tags, touched_tags, {rec}, top(), false, NULL_DOUBLE),
                  BLE_transfer_placed);

        for (EDGE_s* e : edges) {
            EXPECT_EQ(e->tolerance, NULL_DOUBLE) << "the edge is exact again";
            EXPECT_NE(e->curve, nullptr);
        }
    }
}

}  // namespace
