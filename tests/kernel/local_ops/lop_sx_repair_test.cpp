// Removing doomed faces after a replacement: nothing doomed, everything
// doomed, a doomed ring of sides whose islands (top and bottom) join it
// until nothing would be left (the cube stays as it was), a doomed cavity
// shell deleted whole, and the classification of a doomed face's edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/check/tch.h"
#include "kernel/local_ops/lop.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// Fixture for the repair tests: gtest builds a new one for each test, so marks, records and
// changes to the body made in one test do not reach the next.
class SxRepair : public LopFixture {
protected:
    replace_data rd{};

    void SetUp() override
    {
        // An override replaces the base's SetUp, so it has to be called by hand, and first, before
        // this class adds its own state.
        LopFixture::SetUp();
        LOP__init_replace_data(&rd);
    }

    // Equality compares the three counts only. It shows that nothing was added or removed, not
    // that the same nodes are still in place.
    struct tally {
        int vertices = 0, edges = 0, faces = 0;
        bool operator==(const tally&) const = default;
    };
    static tally tally_of(const BODY_s* b)
    {
        tally c;
        for (const VERTEX_s* v = b->vertex; v != nullptr; v = v->next) ++c.vertices;
        for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) ++c.edges;
        c.faces = static_cast<int>(faces_of(b).size());
        return c;
    }

    // The record has to be attached first: the mark is written straight through the looked-up
    // pointer, with no null test.
    static void doom_face(FACE_s* f)
    {
        attach_face_data(f, 0, NULL_DOUBLE);
        LOP_sx_face_data_of(f)->doomed = 1;
    }

    // Positions in the list count from 1 and follow the vector's order. The list is temporary, so
    // each caller opens a DS_temp_scope before calling this.
    static LIST_s* list_of(const std::vector<FACE_s*>& faces)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : faces) LIS_append_pointer(list, f);
        return list;
    }

    // Looks on each shell of each region for a face set of class 1 and stops at the first hit. It
    // tells whether a refused repair left its working sets behind.
    static bool any_face_set_left(const BODY_s* b)
    {
        for (const REGION_s* r = b->region; r != nullptr; r = r->next)
            for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
                if (LOP_find_fa_set_of_class(reinterpret_cast<const node*>(s), 1) != nullptr) return true;
        return false;
    }
};

// One list serves both calls. The first finds no doomed face and reports success; the second finds
// all six doomed and refuses. The results differ, yet the body must be unchanged after both.
TEST_F(SxRepair, NothingDoomedOrEverythingDoomedChangesNothing)
{
    const DS_temp_scope frame;
    const tally before = tally_of(body);
    LIST_s* list = list_of(faces_of(body));
    EXPECT_TRUE(LOP__sx_repair(list, &rd, body)) << "nothing to do";
    for (int i = 0; i < 6; ++i) doom_face(face(i));
    EXPECT_FALSE(LOP__sx_repair(list, &rd, body)) << "everything would go";
    EXPECT_EQ(tally_of(body), before);
    EXPECT_EQ(LIS_length(list), 6);
    // The length alone would not reveal a deletion, because a deleted face's entry is set to null
    // and keeps its place. Each entry is therefore checked too.
    for (int i = 1; i <= 6; ++i) EXPECT_NE(LIS_pointer_at(list, i), nullptr);
}

// Only the four sides are doomed by hand. The top and bottom touch nothing but doomed faces, so
// the extension takes them in, the count goes from 4 to 6, and the repair has nothing left to
// keep.
TEST_F(SxRepair, IslandsOfADoomedRingJoinItAndThenNothingWouldBeLeft)
{
    const DS_temp_scope frame;
    const tally before = tally_of(body);
    std::vector<FACE_s*> sides;
    // Faces 0 and 1 are the bottom and top; 2 to 5 are the ring of sides.
    for (int i = 2; i < 6; ++i) sides.push_back(face(i));
    for (FACE_s* f : sides) doom_face(f);

    std::vector<FACE_s*> doomed = sides;
    extend_marked_faces(doomed, body);
    ASSERT_EQ(doomed.size(), 6u) << "the top and bottom meet the ring at sharp edges";
    for (int i = 0; i < 2; ++i) {
        // The two islands take the first two slots, in either order, ahead of the sides that were
        // passed in.
        EXPECT_TRUE(doomed[0] == face(i) || doomed[1] == face(i)) << "islands go to the front";
        const LOP_sx_face_data* r = LOP_sx_face_data_of(face(i));
        // The test gave the islands no record, so one found on them must come from the extension.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->piece, 0);
        EXPECT_EQ(r->offset, 0.0);
    }

    LIST_s* list = list_of(faces_of(body));
    EXPECT_FALSE(LOP__sx_repair(list, &rd, body));
    EXPECT_EQ(tally_of(body), before) << "the whole cube is kept";
    EXPECT_TRUE(TOP_check_body(body).empty());
    EXPECT_FALSE(any_face_set_left(body));
    for (int i = 1; i <= 6; ++i) EXPECT_NE(LIS_pointer_at(list, i), nullptr);
}

TEST_F(SxRepair, ADoomedCavityShellIsDeletedWhole)
{
    const DS_temp_scope frame;
    const solid box = box_with_voids();
    // The second region after the solid one is the first cavity.
    const REGION_s* cavity = box.body->region->next->next;
    ASSERT_NE(cavity, nullptr);
    std::vector<FACE_s*> cavity_faces;
    // Skips the region's first shell and, through the empty() test, stops collecting once one
    // further shell has supplied its faces. Without that test the faces of later shells would be
    // doomed as well.
    for (const SHELL_s* s = box.body->region->next->shell; s != nullptr; s = s->next)
        if (s != box.body->region->next->shell && cavity_faces.empty())
            for (FACE_s* f = s->face; f != nullptr; f = f->next) cavity_faces.push_back(f);
    ASSERT_EQ(cavity_faces.size(), 6u);
    for (FACE_s* f : cavity_faces) doom_face(f);
    LIST_s* list = list_of(faces_of(box.body));
    ASSERT_EQ(LIS_length(list), 18);

    EXPECT_TRUE(LOP__sx_repair(list, &rd, box.body));
    EXPECT_EQ(faces_of(box.body).size(), 12u);
    int nulls = 0;
    // The list keeps its 18 entries: 6 become null for the deleted shell and 12 still point to
    // faces of the body.
    for (int i = 1; i <= LIS_length(list); ++i) nulls += LIS_pointer_at(list, i) == nullptr ? 1 : 0;
    EXPECT_EQ(nulls, 6);
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(box.body), true, true), 0);
}

// The formats of the reports seen while the filter is set.
std::vector<std::string>& repair_reports()
{
    // The report filter is a plain function pointer and can capture nothing, so the list has to be
    // reachable without an object. It outlives a test, hence the clear() before each case.
    static std::vector<std::string> seen;
    return seen;
}

// Stores the format unexpanded, so "$node" stays in the text as written and the expected strings
// must contain it literally.
int record_repair_report(int, int, const char*, const char*, const char* routine, const char* format, UTL_args)
{
    repair_reports().push_back(std::string(routine) + ": " + format);
    return 1;
}

TEST_F(SxRepair, ACorruptBodyOrFirstShellUnwindsWithItsReport)
{
    // A region whose first shell is not a shell, or no body at all: the
    // whole-shell deletion stops with the report naming what is corrupt.
    REGION_s* region = nullptr;
    for (REGION_s* r = body->region; r != nullptr && region == nullptr; r = r->next)
        if (r->shell != nullptr) region = r;
    ASSERT_NE(region, nullptr);
    // Kept so that the shell pointer can be put back after the case that overwrites it.
    SHELL_s* const first = region->shell;
    struct {
        const char* name;
        bool corrupt_shell;
        const char* report;
    } const cases[] = {
        {"a face for a first shell", true, "delete_whole_shells: Bad headshell from $node"},
        {"a face for the body", false, "delete_whole_shells: Given body corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        repair_reports().clear();
        std::vector<FACE_s*> doomed;
        BODY_s* given = c.corrupt_shell ? body : reinterpret_cast<BODY_s*>(face(0));
        if (c.corrupt_shell) region->shell = reinterpret_cast<SHELL_s*>(face(0));
        ERR_set_report_filter(&record_repair_report);
        const int code = unwound_code([&] { delete_whole_shells(doomed, nullptr, given); });
        ERR_set_report_filter(nullptr);
        // The filter and the shell are restored before any check, since a failing ASSERT leaves
        // the test at once and tear-down would then meet a face where a shell belongs.
        region->shell = first;
        EXPECT_NE(code, -1) << "the report unwinds";
        ASSERT_EQ(repair_reports().size(), 1u);
        EXPECT_EQ(repair_reports().front(), c.report);
    }
}

// Three passes over one face, each changing a single condition: an ordinary operation with two
// boundary edges, then a draft, then an enclosed face. analyse_face runs first because
// analyse_edges works from the record it fills.
TEST_F(SxRepair, PeripheralEdgesAreReducedToTwoSurvivors)
{
    const DS_temp_scope frame;
    FACE_s* top = face(1);
    doom_face(top);
    // Gives the top's edges the records that the lines below write to without a null test.
    attach_edge_and_vertex_data(top, nullptr, false);
    const std::vector<HALFEDGE_s*> ring = EUL__fins_of_loop(top->loop);
    ASSERT_EQ(ring.size(), 4u);
    // The doomed region's boundary runs along two adjacent edges.
    LOP_sx_edge_data_of(ring[1]->edge)->boundary = 1;
    LOP_sx_edge_data_of(ring[2]->edge)->boundary = 1;
    LOP_sx_face_data* record = LOP_sx_face_data_of(top);
    EXPECT_TRUE(analyse_face(top, record));
    EXPECT_EQ(record->n_loops, 1);
    EXPECT_EQ(record->peripheral, top->loop);
    EXPECT_EQ(record->enclosed, 0);

    EXPECT_TRUE(analyse_edges(top, record, &rd));
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const LOP_sx_edge_data* c = LOP_sx_edge_data_of(ring[k]->edge);
        EXPECT_EQ(c->convexity, 1) << "edge " << k;
        EXPECT_GT(c->radius, side) << "a straight edge";
        // Of the four edges, 1 and 2 lie on the boundary and survive; 0 and 3 go.
        EXPECT_EQ(c->kind, k == 1 || k == 2 ? LOP_sx_edge_survives : LOP_sx_edge_goes) << "edge " << k;
    }

    // A draft lets no unclassified peripheral edge survive.
    for (HALFEDGE_s* h : ring) LOP_sx_edge_data_of(h->edge)->kind = LOP_sx_edge_unclassified;
    rd.kind = 1;
    EXPECT_TRUE(analyse_edges(top, record, &rd));
    for (HALFEDGE_s* h : ring) EXPECT_EQ(LOP_sx_edge_data_of(h->edge)->kind, LOP_sx_edge_goes);

    // An enclosed face loses every edge.
    for (HALFEDGE_s* h : ring) LOP_sx_edge_data_of(h->edge)->kind = LOP_sx_edge_survives;
    record->enclosed = 1;
    // Back to the first kind, so that the enclosed flag alone can explain why the edges go. They
    // were all set to survive beforehand, so an untouched edge would fail the check.
    rd.kind = 0;
    EXPECT_TRUE(analyse_edges(top, record, &rd));
    for (HALFEDGE_s* h : ring) EXPECT_EQ(LOP_sx_edge_data_of(h->edge)->kind, LOP_sx_edge_goes);
}

TEST_F(SxRepair, TangentsRunAlongTheHalfedge)
{
    HALFEDGE_s* h = face(1)->loop->halfedge;
    // A halfedge's own vertex is its end; its start is the vertex of the opposite halfedge.
    const vector from = h->other->vertex->point->pvec, to = h->vertex->point->pvec;
    const vector along = (1.0 / side) * (to - from);
    for (bool at_end : {false, true}) {
        for (HALFEDGE_s* g : {h, h->other}) {
            vector t{};
            ASSERT_TRUE(halfedge_end_tangent(&t, g, at_end));
            // The opposite halfedge runs the other way along the same edge, so its tangent is
            // negated. On a straight edge both ends give the same direction.
            const vector want = g == h ? along : -along;
            EXPECT_NEAR(dot(t, want), 1.0, 1e-12);
        }
    }
}

}  // namespace

namespace {

// The doomed top alone: its four edges bound the doomed region and are all
// sharp and straight, so none survives and the top closes to one vertex.
TEST_F(SxRepair, ADoomedTopClosesToAnApex)
{
    const DS_temp_scope frame;
    doom_face(face(1));
    LIST_s* list = list_of(faces_of(body));
    EXPECT_TRUE(LOP__sx_repair(list, &rd, body));
    // A cube has 8 vertices, 12 edges and 6 faces. The four top vertices merge into one (8 - 4 + 1
    // = 5), the four top edges go (12 - 4 = 8) and so does the top itself (6 - 1 = 5).
    EXPECT_EQ(tally_of(body), (tally{5, 8, 5}));
    int nulls = 0;
    for (int i = 1; i <= LIS_length(list); ++i) nulls += LIS_pointer_at(list, i) == nullptr ? 1 : 0;
    EXPECT_EQ(nulls, 1) << "the top's entry";
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), true, true), 0);
}

}  // namespace
