// Relinking on hand-built solids: a second cube stands in for the sheet,
// its bottom loop twinned by hand with the top loop of the fixture cube, so
// that relinking merges it into the body and zips the two loops; rings, a
// short body edge left by the zip, and loops that cannot be zipped.
#include "kernel/blend/ble.h"

#include "kernel/data/ds_traverse.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "tests/kernel/intersect/imp_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Fixture with two cubes that touch at z = side. The usual order is add_sheet_cube, then any
// splitting of edges, then twin_top_with_sheet_bottom, then relink: twins are found by comparing
// end points, so both loops must have their final vertices before they are twinned.
class RelinkingSheets : public ImpCube {
protected:
    cube_nodes sheet_cube{};
    // Null until add_sheet_cube has run; the ring tests do without it and twin two loops of the
    // body itself.
    BODY_s* sheet = nullptr;

    // A second cube standing on the fixture cube's top face.
    void add_sheet_cube()
    {
        sheet_cube = build_cube(false, {0, 0, side});
        sheet = reinterpret_cast<BODY_s*>(sheet_cube.body);
        // The sheet joins the fixture's partition before it is checked. A failed ASSERT leaves
        // just this method, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE and stop
        // there.
        ASSERT_EQ(MOD_attach_to_partition(sheet_cube.body, partition), 1);
        ASSERT_TRUE(TOP_check_body(sheet).empty());
    }

    // The face of the body whose vertices all lie at height z.
    static FACE_s* relink_face_at(BODY_s* b, double z)
    {
        for (REGION_s* r = b->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                    // A face without a loop has no halfedge to start from.
                    if (f->loop == nullptr) continue;
                    // Just the face's first loop is looked at, so tests look up the top face
                    // before they put rings on it.
                    const HALFEDGE_s* h = f->loop->halfedge;
                    bool all = true;
                    int k = 0;
                    do {
                        // A ring halfedge has no vertex and so rules its face out. Heights are
                        // compared within 1e-12, not exactly.
                        all = all && h->vertex != nullptr && std::fabs(h->vertex->point->pvec.z - z) < 1e-12;
                        h = h->forward;
                    } while (h != f->loop->halfedge && ++k < 100);
                    // For the fixture cube z = side picks the top face, for the sheet cube the
                    // bottom one, since the sheet stands on that height.
                    if (all) return f;
                }
        return nullptr;
    }

    // Copies the loop in forward order, so that a caller can go through the halfedges without
    // following links meanwhile. The cap of 100 ends the walk even if the links never lead back to
    // the start.
    static std::vector<HALFEDGE_s*> relink_loop_halfedges(LOOP_s* l)
    {
        std::vector<HALFEDGE_s*> out;
        HALFEDGE_s* h = l->halfedge;
        do {
            out.push_back(h);
            h = h->forward;
        } while (h != l->halfedge && out.size() < 100);
        return out;
    }

    // Compares positions, not nodes: before the zip each cube has its own vertex at a shared
    // corner. A missing vertex or point matches nothing, not even another missing one.
    static bool same_point(const VERTEX_s* a, const VERTEX_s* b)
    {
        if (a == nullptr || b == nullptr || a->point == nullptr || b->point == nullptr) return false;
        return distance(a->point->pvec, b->point->pvec) < 1e-12;
    }

    // The sheet halfedge running over H, from H's start to H's end.
    static HALFEDGE_s* relink_partner_of(HALFEDGE_s* H, LOOP_s* sheet_loop)
    {
        // Both ends must agree in the same direction, a halfedge's own vertex being its end and
        // its other's vertex its start. A sheet halfedge running the opposite way is therefore not
        // a partner.
        for (HALFEDGE_s* T : relink_loop_halfedges(sheet_loop))
            if (same_point(T->vertex, H->vertex) && same_point(T->other->vertex, H->other->vertex)) return T;
        return nullptr;
    }

    static void twin(HALFEDGE_s* H, HALFEDGE_s* T)
    {
        // The link goes one way: the interval hung on H names T, and T gets nothing. BLE__relink
        // is handed the H halfedges alone and has to find T through this ephemeral.
        BLE_interval* I = BLE_create_interval();
        I->sheet = N(T);
        DS_attach_ephemeral(H, I, BLE_twin_ephemeral);
    }

    // Twins each body halfedge beside the top loop with the sheet halfedge
    // over it; the twinned list.
    LIST_s* twin_top_with_sheet_bottom()
    {
        FACE_s* top = relink_face_at(body, side);
        FACE_s* under = relink_face_at(sheet, side);
        EXPECT_NE(top, nullptr);
        EXPECT_NE(under, nullptr);
        std::vector<void*> twinned;
        for (HALFEDGE_s* X : relink_loop_halfedges(top->loop)) {
            // X lies in the top face's loop, H across the edge in a side face. The top of one cube
            // and the bottom of the other are traversed in opposite senses, so it is H, not X,
            // that runs the same way as its sheet partner.
            HALFEDGE_s* H = X->other;
            HALFEDGE_s* T = relink_partner_of(H, under->loop);
            EXPECT_NE(T, nullptr) << "no sheet halfedge over a body halfedge";
            // A missing partner is reported and skipped, which leaves the list shorter than the
            // loop; the tests' length checks then stop them.
            if (T == nullptr) continue;
            twin(H, T);
            twinned.push_back(H);
        }
        return pointer_list(twinned);
    }

    // Splits the edge between the two corners (given as points) of `b` at `at`.
    static void split_edge_of(BODY_s* b, vector from, vector to, vector at)
    {
        // The edge may run either way between the two corners, so both orders are tried. The ends
        // are read unchecked: every edge visited must have two vertices, so this is not for a body
        // with ring edges.
        for (EDGE_s* e = b->edge; e != nullptr; e = e->next) {
            const vector p = e->halfedge->other->vertex->point->pvec, q = e->halfedge->vertex->point->pvec;
            if ((distance(p, from) < 1e-12 && distance(q, to) < 1e-12) ||
                (distance(p, to) < 1e-12 && distance(q, from) < 1e-12)) {
                EDGE_s* made = nullptr;
                VERTEX_s* split = nullptr;
                ASSERT_EQ(MOD_split_edge_at_point(&made, &split, e, true, cvec{e->curve, at, NULL_DOUBLE}), 7);
                // One split is wanted, and the walk must not go on over an edge list that has just
                // changed.
                return;
            }
        }
        ADD_FAILURE() << "no such edge";
    }

    // Relinks; the failure it raised (class 3 when none).
    ERR_record relink(LIST_s** relinked, LIST_s* twinned, bool flag = true)
    {
        // Stays as initialised if nothing is raised; the tests recognise that by the class
        // ERR_recovery_attempted.
        ERR_record failure{};
        ERR_protect(
            [&] {
                // A raised failure jumps past this expectation to the handler, so tests that
                // expect a failure see the record alone. The null argument is the list of shell
                // entries; tests that need one call BLE__relink themselves.
                EXPECT_TRUE(BLE__relink(relinked, body, nullptr, twinned, flag));
                return 0;
            },
            [&](const ERR_record& r) {
                failure = r;
                return 0;
            });
        return failure;
    }

    // Tries bits 0 to 7 in turn, because a test is not told which bit the relinking claimed.
    static bool any_mark(const void* n)
    {
        for (int bit = 0; bit < 8; ++bit)
            if (DS_traverse_is_set(static_cast<const node*>(n), bit)) return true;
        return false;
    }
};

// Two cubes have 12 faces, 24 edges and 16 vertices. Zipping four pairs takes away the two
// touching faces, four edges and four vertices, which gives the expected 10, 20 and 12.
TEST_F(RelinkingSheets, TwoTwinnedLoopsOfFourEdgesZipIntoOneValidBody)
{
    ASSERT_NO_FATAL_FAILURE(add_sheet_cube());
    LIST_s* twinned = twin_top_with_sheet_bottom();
    ASSERT_EQ(LIS_length(twinned), 4);
    // The halfedges are copied out first, so the checks after the call do not depend on what
    // became of the list.
    const std::vector<void*> twins = entries(twinned);

    LIST_s* relinked = nullptr;
    const ERR_record failure = relink(&relinked, twinned);
    ASSERT_EQ(failure.error_class, ERR_recovery_attempted) << failure.routine << " code " << failure.code;

    EXPECT_EQ(DS_traverse_depth(), -1) << "the traversal bit is given back";
    for (void* h : twins) EXPECT_FALSE(any_mark(h)) << "no twinned halfedge keeps a mark";
    const counts c = count();
    EXPECT_EQ(c.faces, 10) << "the two faces between the cubes are gone";
    EXPECT_EQ(c.edges, 20) << "each twinned pair became one edge";
    EXPECT_EQ(c.vertices, 12) << "no vertex was split";
    ASSERT_NE(relinked, nullptr);
    EXPECT_EQ(LIS_length(relinked), 4) << "the four surfaced faces beside the twinned halfedges";
    for (void* h : twins) {
        auto* H = static_cast<HALFEDGE_s*>(h);
        // Before the zip H->other lay in the body's top face; now it must lie in a side face of
        // the sheet, which has a surface.
        EXPECT_NE(H->other->loop->face->surface, nullptr) << "a body halfedge now meets a face of the sheet";
        EXPECT_GT(H->other->vertex->point->pvec.z, 0.0);
    }
    expect_sound();
}

TEST_F(RelinkingSheets, TheRelinkedFaceListIsLeftEmptyWithoutTheFlag)
{
    ASSERT_NO_FATAL_FAILURE(add_sheet_cube());
    LIST_s* twinned = twin_top_with_sheet_bottom();
    LIST_s* relinked = nullptr;
    // The zip itself is the same as with the flag; the list is still created, but no face is
    // entered in it.
    const ERR_record failure = relink(&relinked, twinned, false);
    ASSERT_EQ(failure.error_class, ERR_recovery_attempted) << failure.routine << " code " << failure.code;
    ASSERT_NE(relinked, nullptr);
    EXPECT_EQ(LIS_length(relinked), 0);
    expect_sound();
}

// No sheet is added and nothing is twinned: the call must still create its result list and leave
// the body's counts as they were.
TEST_F(RelinkingSheets, AnEmptyTwinnedListRelinksNothing)
{
    const counts before = count();
    LIST_s* relinked = nullptr;
    LIST_s* twinned = LIS_create(LIS_pointer_type, LIS_temporary);
    const ERR_record failure = relink(&relinked, twinned);
    EXPECT_EQ(failure.error_class, ERR_recovery_attempted);
    ASSERT_NE(relinked, nullptr);
    EXPECT_EQ(LIS_length(relinked), 0);
    EXPECT_EQ(DS_traverse_depth(), -1) << "no traversal bit was claimed";
    const counts after = count();
    EXPECT_EQ(after.edges, before.edges);
    EXPECT_EQ(after.faces, before.faces);
}

// A ring edge closes on itself and has no vertex, so there are no ends to match up. One ring on
// the bottom face and one on the top stand in for the two loops, both within the one body.
TEST_F(RelinkingSheets, ATwinnedPairOfRingEdgesIsUnslitAtOnce)
{
    FACE_s* top = relink_face_at(body, side);
    ASSERT_NE(top, nullptr);
    HALFEDGE_s* H = EUL_make_ring_face(bottom);
    HALFEDGE_s* T = EUL_make_ring_face(top)->other;
    FACE_s* inner = H->other->loop->face;
    twin(H, T);
    // Counted after both rings are made. They raise the cube's 6 faces and 12 edges to 8 and 14,
    // and relinking must leave 7 and 13.
    const counts before = count();

    LIST_s* relinked = nullptr;
    const ERR_record failure = relink(&relinked, pointer_list({H}), false);
    ASSERT_EQ(failure.error_class, ERR_recovery_attempted) << failure.routine << " code " << failure.code;

    const counts after = count();
    EXPECT_EQ(after.edges, before.edges - 1) << "the two ring edges became one";
    EXPECT_EQ(after.faces, before.faces - 1) << "the face between them is gone";
    EXPECT_EQ(after.vertices, before.vertices) << "no vertex was put on a ring";
    EXPECT_EQ(H->vertex, nullptr);
    // In a loop of a single halfedge, forward leads back to the halfedge itself.
    EXPECT_EQ(H->other->forward, H->other) << "the survivor is still a ring";
    EXPECT_EQ(H->other->loop->face, top);
    EXPECT_EQ(inner->loop, nullptr) << "the body loop left its face";
    expect_sound();
}

TEST_F(RelinkingSheets, AThirdLoopOfTheWorkingFaceMovesToAFaceWithoutSurface)
{
    FACE_s* top = relink_face_at(body, side);
    ASSERT_NE(top, nullptr);
    HALFEDGE_s* H = EUL_make_ring_face(bottom);
    HALFEDGE_s* T = EUL_make_ring_face(top)->other;
    FACE_s* working = T->loop->face;
    // The face that holds T's loop gets a further ring, which is not twinned. It must survive the
    // joining of the twinned pair, in some other face of the same shell.
    HALFEDGE_s* third = EUL_make_ring_face(working);
    ASSERT_EQ(third->loop->face, working);
    twin(H, T);

    LIST_s* relinked = nullptr;
    const ERR_record failure = relink(&relinked, pointer_list({H}), false);
    ASSERT_EQ(failure.error_class, ERR_recovery_attempted) << failure.routine << " code " << failure.code;

    ASSERT_NE(third->loop, nullptr);
    FACE_s* holder = third->loop->face;
    EXPECT_NE(holder, working);
    EXPECT_EQ(holder->surface, nullptr) << "the loop went to a face without surface";
    EXPECT_EQ(holder->shell, top->shell);
    EXPECT_EQ(H->other->loop->face, top) << "the ring pair was unslit";
    expect_sound();
}

TEST_F(RelinkingSheets, AShortBodyEdgeLeftByTheZipIsRemoved)
{
    ASSERT_NO_FATAL_FAILURE(add_sheet_cube());
    // Both loops get one more edge, a hair's breadth long, next to corner 4
    // (0, 0, side), along x.
    const vector c4 = corner(4);
    const vector c5 = corner(5);
    // A fifth of the linear resolution away from the corner, so the new edge is shorter than the
    // resolution.
    const vector near = c4 + vector{0.2 * RES_linear(), 0, 0};
    ASSERT_NO_FATAL_FAILURE(split_edge_of(body, c4, c5, near));
    ASSERT_NO_FATAL_FAILURE(split_edge_of(sheet, c4, c5, near));
    LIST_s* twinned = twin_top_with_sheet_bottom();
    // Each loop now has five edges, so each cube has 13 edges and 9 vertices. The zip turns 26
    // edges into 21 and 18 vertices into 13; removing the short edge leaves 20 and 12.
    ASSERT_EQ(LIS_length(twinned), 5);

    LIST_s* relinked = nullptr;
    const ERR_record failure = relink(&relinked, twinned);
    ASSERT_EQ(failure.error_class, ERR_recovery_attempted) << failure.routine << " code " << failure.code;

    const counts c = count();
    EXPECT_EQ(c.edges, 20) << "the five zipped pairs less the short edge";
    EXPECT_EQ(c.vertices, 12);
    // Five twinned halfedges lie beside just four side faces, as the split side holds two of them.
    EXPECT_EQ(LIS_length(relinked), 4) << "the short edge's face is not listed for it";
    EXPECT_EQ(DS_traverse_depth(), -1);
    expect_sound();
}

// Each case sets one of the two flags, so that it breaks one condition of the zip at a time.
struct relink_mismatch {
    const char* name;
    bool split_body_edge;   // five body halfedges against four sheet ones
    bool twin_within_loop;  // the sheet halfedge named lies in the body loop itself
};

class RelinkingMismatchedLoops : public RelinkingSheets, public ::testing::WithParamInterface<relink_mismatch> {};

TEST_P(RelinkingMismatchedLoops, RaiseTheRelinkingFailureInsteadOfZipping)
{
    const relink_mismatch& m = GetParam();
    ASSERT_NO_FATAL_FAILURE(add_sheet_cube());
    FACE_s* top = relink_face_at(body, side);
    ASSERT_NE(top, nullptr);
    if (m.split_body_edge) {
        // At 0.005 from the corner this is an ordinary edge, unlike the hair's breadth one of the
        // test above. It makes the body loop five long while the sheet loop stays at four.
        ASSERT_NO_FATAL_FAILURE(split_edge_of(body, corner(4), corner(5), corner(4) + vector{0.005, 0, 0}));
    }
    // A body halfedge with a sheet halfedge over it (the split edge has none).
    HALFEDGE_s* X = top->loop->halfedge;
    LOOP_s* under = relink_face_at(sheet, side)->loop;
    // After the split, two of the five top halfedges have no sheet partner, as one of their ends
    // is the new vertex. The walk steps past them; without the split it stops at once.
    for (int k = 0; k < 5 && relink_partner_of(X->other, under) == nullptr; ++k) X = X->forward;
    HALFEDGE_s* H = X->other;
    // Two steps on in a loop of four is the opposite side, so the named halfedge is in the body's
    // own loop and does not run over H.
    HALFEDGE_s* T = m.twin_within_loop ? X->forward->forward : relink_partner_of(H, under);
    ASSERT_NE(T, nullptr);
    twin(H, T);

    LIST_s* relinked = nullptr;
    const ERR_record failure = relink(&relinked, pointer_list({H}));
    // The loop is refused while a traversal bit is claimed, so the checks also cover clean-up: the
    // depth is back at -1 and H carries no mark.
    EXPECT_EQ(failure.error_class, ERR_severe);
    EXPECT_EQ(failure.code, BLE_relink_failure_code);
    EXPECT_STREQ(failure.routine, "relink_loop");
    EXPECT_EQ(DS_traverse_depth(), -1) << "the traversal bit is given back on the unwind";
    EXPECT_FALSE(any_mark(H));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelinkingMismatchedLoops,
    ::testing::Values(relink_mismatch{"lengths_5_and_4_with_no_sheet_boundary_vertex_to_split", true, false},
                      relink_mismatch{"equal_lengths_the_twin_two_halfedges_on_in_the_body_loop", false, true}),
    [](const ::testing::TestParamInfo<relink_mismatch>& info) { return std::string(info.param.name); });

TEST_F(RelinkingSheets, AShortBodyEdgeWhoseCurveRunsTheLongWayRoundStays)
{
    ASSERT_NO_FATAL_FAILURE(add_sheet_cube());
    const vector c4 = corner(4);
    const vector near = c4 + vector{0.2 * RES_linear(), 0, 0};
    ASSERT_NO_FATAL_FAILURE(split_edge_of(body, c4, corner(5), near));
    ASSERT_NO_FATAL_FAILURE(split_edge_of(sheet, c4, corner(5), near));
    EDGE_s* tiny = nullptr;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next)
        if (distance(e->halfedge->vertex->point->pvec, e->halfedge->other->vertex->point->pvec) < RES_linear())
            tiny = e;
    ASSERT_NE(tiny, nullptr);
    // A circle through both ends, turned so that the edge runs from one end
    // to the other the long way round.
    const vector centre = 0.5 * (c4 + near) + vector{0, 0.001, 0};
    const double radius = distance(centre, c4);
    // Reversing the circle's axis swaps which of its two arcs the edge covers: one is about as
    // short as the gap, the other almost the full turn of some 0.006. Both are tried until the
    // check reports the long one.
    for (double turn : {1.0, -1.0}) {
        node* circle = N(GDS_create_circle(centre, {0, 0, turn}, radius, DS_permanent, {1, 0, 0}));
        // The edge's present curve, the straight one or the circle of the first turn, has to come
        // off before the next is attached.
        ASSERT_EQ(MOD_unattach_geometry(N(tiny), false), 1);
        ASSERT_EQ(MOD_affix_geometry(N(tiny), circle, 0), 1);
        if (MOD_check_edge_ends(tiny, 0.0, false) == 7) break;
    }
    ASSERT_EQ(MOD_check_edge_ends(tiny, 0.0, false), 7) << "the curve is long";
    // The tag lets the test ask later whether the node still exists without reading through a
    // pointer that may be stale.
    const int tiny_tag = DS_tag_of_node(tiny);
    LIST_s* twinned = twin_top_with_sheet_bottom();
    ASSERT_EQ(LIS_length(twinned), 5);

    LIST_s* relinked = nullptr;
    const ERR_record failure = relink(&relinked, twinned);
    ASSERT_EQ(failure.error_class, ERR_recovery_attempted) << failure.routine << " code " << failure.code;

    ASSERT_EQ(DS_node_of_tag(tiny_tag), N(tiny)) << "the edge with the long curve stays";
    EXPECT_EQ(curve_type(tiny), CIRCLE_nt) << "with its curve";
    EXPECT_EQ(LIS_length(relinked), 4) << "the face beside two twinned halfedges is listed once";
    const counts c = count();
    // Two cubes with 13 edges and 9 vertices each, less five zipped pairs, make 21 and 13. This is
    // one more of each than when the short edge is removed.
    EXPECT_EQ(c.edges, 21);
    EXPECT_EQ(c.vertices, 13);
    expect_sound();
}

TEST_F(RelinkingSheets, ASpurOnTheSheetLoopIsCutOffBeforeTheZip)
{
    ASSERT_NO_FATAL_FAILURE(add_sheet_cube());
    // Twinned while both loops still have four halfedges; the spur comes afterwards and gets no
    // twin.
    LIST_s* twinned = twin_top_with_sheet_bottom();
    ASSERT_EQ(LIS_length(twinned), 4);
    // The sheet's face along the loop has no surface, and a spur into it
    // makes the loop pass one vertex twice.
    FACE_s* under = relink_face_at(sheet, side);
    MOD_release_geometry(N(under), true);
    ASSERT_EQ(under->surface, nullptr);
    HALFEDGE_s* at = under->loop->halfedge;
    VERTEX_s* tip = EUL_make_edge_vertex(at);
    const vector inside = at->vertex->point->pvec + vector{0.001, 0.001, 0};
    ASSERT_EQ(MOD_attach_geometry(N(tip), N(EUL_create_point(inside, DS_permanent)), 1), 1);
    // The spur is a single edge passed on the way in and on the way out, so it adds two halfedges
    // to the four.
    ASSERT_EQ(loop_length(under->loop), 6);
    const int tip_tag = DS_tag_of_node(tip);
    // Starts empty, but must be there for this test; the relink helper passes null instead, so the
    // protected call is written out here.
    LIST_s* shells = LIS_create_entry_list(sizeof(BLE_shell_list));

    LIST_s* relinked = nullptr;
    ERR_record failure{};
    ERR_protect(
        [&] {
            EXPECT_TRUE(BLE__relink(&relinked, body, shells, twinned, true));
            return 0;
        },
        [&](const ERR_record& r) {
            failure = r;
            return 0;
        });
    ASSERT_EQ(failure.error_class, ERR_recovery_attempted) << failure.routine << " code " << failure.code;
    EXPECT_EQ(DS_node_of_tag(tip_tag), nullptr) << "the spur went with the sheet body cut off round it";
    EXPECT_EQ(LIS_length(shells), 0) << "the entries are used up";
    const counts c = count();
    EXPECT_EQ(c.edges, 20) << "the loops, equal once the spur is cut off, are zipped";
    EXPECT_EQ(c.vertices, 12);
    expect_sound();
}

TEST_F(RelinkingSheets, AMissingSheetHalfedgeIsRefused)
{
    FACE_s* top = relink_face_at(body, side);
    HALFEDGE_s* H = top->loop->halfedge->other;
    // The twin helper is not used because it would fill in the sheet halfedge; here the interval
    // is attached without one.
    BLE_interval* I = BLE_create_interval();
    DS_attach_ephemeral(H, I, BLE_twin_ephemeral);
    LIST_s* relinked = nullptr;
    const ERR_record failure = relink(&relinked, pointer_list({H}));
    EXPECT_EQ(failure.error_class, ERR_severe);
    EXPECT_EQ(failure.code, BLE_relink_failure_code);
    EXPECT_EQ(DS_traverse_depth(), -1);
    // The refusal must leave the body as valid as it was.
    expect_sound();
}

}  // namespace

namespace {

// Here nothing is twinned, so no loops are zipped: the entries that pair a shell of the body with
// a sheet body are all the relinking has to work on.
class MergingSheetEntries : public RelinkingSheets {
protected:
    LIST_s* entries_with(SHELL_s* shell, BODY_s* b)
    {
        LIST_s* shells = LIS_create_entry_list(sizeof(BLE_shell_list));
        // Opens room for one entry, which is then filled in place.
        auto* e = static_cast<BLE_shell_list*>(LIS_open_entries(shells, NULL_INT, 1));
        e->shell = shell;
        e->body = b;
        return shells;
    }
    bool relink_entries(LIST_s* shells)
    {
        LIST_s* relinked = nullptr;
        LIST_s* twinned = LIS_create(LIS_pointer_type, LIS_temporary);
        // Stays false if a failure is raised, so the caller's expectation fails along with the
        // reported failure.
        bool ok = false;
        ERR_protect(
            [&] {
                ok = BLE__relink(&relinked, body, shells, twinned, false);
                return 0;
            },
            [&](const ERR_record& r) {
                ADD_FAILURE() << "failure in " << r.routine << " code " << r.code;
                return 0;
            });
        return ok;
    }
};

TEST_F(MergingSheetEntries, ASheetWithoutAnySurfaceIsDeleted)
{
    ASSERT_NO_FATAL_FAILURE(add_sheet_cube());
    // With all its surfaces released the sheet has nothing to put in place of the shell's faces.
    for (node* f : sheet_cube.faces) MOD_release_geometry(f, true);
    LIST_s* shells = entries_with(face(0)->shell, sheet);
    const int sheet_tag = DS_tag_of_node(sheet);
    const counts before = count();

    EXPECT_TRUE(relink_entries(shells));

    EXPECT_EQ(DS_node_of_tag(sheet_tag), nullptr) << "the sheet body is gone";
    EXPECT_EQ(LIS_length(shells), 0) << "the entries are used up";
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces) << "the body is left alone";
    expect_sound();
}

TEST_F(MergingSheetEntries, ASheetReplacesTheFacesOfItsShell)
{
    ASSERT_NO_FATAL_FAILURE(add_sheet_cube());
    SHELL_s* replaced = face(0)->shell;
    LIST_s* shells = entries_with(replaced, sheet);
    const int sheet_tag = DS_tag_of_node(sheet);

    EXPECT_TRUE(relink_entries(shells));

    EXPECT_EQ(DS_node_of_tag(sheet_tag), nullptr) << "the sheet body went into the body";
    const counts after = count();
    // The body's own cube has the same 6, 12 and 8, so the counts show that nothing was left over
    // or doubled, not which cube remained. The heights checked next tell that: the old cube's
    // lower corners would lie below side.
    EXPECT_EQ(after.faces, 6);
    EXPECT_EQ(after.edges, 12);
    EXPECT_EQ(after.vertices, 8);
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next)
        EXPECT_GE(v->point->pvec.z, side - 1e-12) << "only the sheet's vertices are left";
    // The shell node itself is kept, and now holds the faces that came from the sheet.
    for (FACE_s* f = replaced->face; f != nullptr; f = f->next) EXPECT_NE(f->surface, nullptr);
    int regions = 0;
    for (REGION_s* r = body->region; r != nullptr; r = r->next) ++regions;
    EXPECT_EQ(regions, 2) << "one outer and one solid region, the replaced faces' regions kept apart";
    expect_sound();
}

}  // namespace
