// Region colouring and its enquiries on a cube whose faces carry planes:
// cutting edges split the faces into regions, a selection sorts them and
// the edges bounding the selected regions are listed.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/boo.h"
#include "kernel/model/eul.h"
#include "tests/kernel/model/topology_fixture.h"

namespace {

// Holds a cube with a plane on its six faces, and helpers that build the argument lists and turn
// returned lists into sets, so that results compare without regard to order. Tests on this fixture
// alone hand lists of cutting edges, fins or selected items to the region calls and read back
// lists of face lists. BooColour adds a context with its entries and attached records, so that the
// inner colouring steps can be run one by one. Both rest on the same split: the four edges of one
// face part it from the other five.
class BooRegions : public Topology {
protected:
    BODY_s* body = nullptr;
    FACE_s* top = nullptr;

    void SetUp() override
    {
        Topology::SetUp();
        body = cube();
        // only_face gives the head of the face list; following next from there reaches the six
        // faces of the cube.
        for (FACE_s* f = only_face(body); f != nullptr; f = f->next) f->surface = permanent(PLANE_nt);
        // The first face of the list serves as top; nothing here depends on where it lies in
        // space, only on its having four neighbours.
        top = only_face(body);
    }

    static LIST_s* list_of(const std::vector<const void*>& items)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (const void* item : items) LIS_append_pointer(list, item);
        return list;
    }
    static LIST_s* empty_list() { return LIS_create(LIS_pointer_type, LIS_temporary); }

    // Walks the ring of fins from the loop's first halfedge until it comes round again. The end
    // test equals the start, so it has to come after the first step; a ring that does not close
    // would never end. Only the loop that face->loop points to is read.
    std::vector<HALFEDGE_s*> fins_of(const FACE_s* face) const
    {
        std::vector<HALFEDGE_s*> fins;
        HALFEDGE_s* h = face->loop->halfedge;
        do {
            fins.push_back(h);
            h = h->forward;
        } while (h != face->loop->halfedge);
        return fins;
    }
    // Builds a fresh list on each call, so a list handed to the code under test is never the one
    // compared with afterwards.
    LIST_s* top_edges() const
    {
        LIST_s* list = empty_list();
        for (HALFEDGE_s* h : fins_of(top)) LIS_append_pointer(list, h->edge);
        return list;
    }

    // List positions run from 1 to list_length. A set drops duplicates, so a test that cares about
    // an item being listed twice has to check list_length as well.
    static std::set<const void*> set_of(LIST_s* list)
    {
        std::set<const void*> s;
        for (int i = 1; i <= list->list_length; ++i) s.insert(LIS_pointer_at(list, i));
        return s;
    }
    // The regions of a list of face lists, as sets of faces.
    static std::vector<std::set<const void*>> regions_of(LIST_s* lists)
    {
        std::vector<std::set<const void*>> out;
        for (int i = 1; i <= lists->list_length; ++i)
            out.push_back(set_of(reinterpret_cast<LIST_s*>(LIS_pointer_at(lists, i))));
        return out;
    }
    // On the cube this is the five side and bottom faces, the expected second region whenever the
    // top edges are the cut.
    std::set<const void*> all_but_top() const
    {
        std::set<const void*> s;
        for (FACE_s* f = only_face(body); f != nullptr; f = f->next)
            if (f != top) s.insert(f);
        return s;
    }
};

TEST_F(BooRegions, CuttingTheTopFaceSortsItFromTheRest)
{
    const std::set<const void*> top_only{top};
    // One selection and what it should give. Leaving both selected and unselected empty means the
    // face sets are not compared for that case; the total of two regions and the boundary count
    // still are.
    struct selection_case {
        const char* name;
        LIST_s* selection;
        std::vector<std::set<const void*>> selected, unselected;
        size_t boundary;
    };
    // A null selection and an empty one differ: null puts both regions on the selected side, an
    // empty list puts both on the unselected side. Neither leaves a boundary, since no edge then
    // has a selected region on one side only. For the vertex the case does not say which region is
    // chosen, but four boundary edges mean the two regions fell on different sides.
    const selection_case cases[] = {
        {"top selected", list_of({top}), {top_only}, {all_but_top()}, 4},
        {"empty selection", empty_list(), {}, {top_only, all_but_top()}, 0},
        {"no selection", nullptr, {top_only, all_but_top()}, {}, 0},
        {"a vertex of a side face", list_of({fins_of(only_face(body)->next)[0]->other->vertex}), {}, {}, 4},
    };
    for (const selection_case& c : cases) {
        LIST_s* selected = empty_list();
        LIST_s* boundary = empty_list();
        LIST_s* unselected = empty_list();
        ASSERT_EQ(BOO_identify_regions_no_tool(selected, boundary, unselected, body, top_edges(), c.selection),
                  BOO_c_no_errors)
            << c.name;
        auto chosen = regions_of(selected);
        auto others = regions_of(unselected);
        // Selected and unselected together must hold both regions, so none is lost or reported on
        // both sides: for top selected that is 1 + 1, for no selection 2 + 0.
        EXPECT_EQ(chosen.size() + others.size(), 2u) << c.name;
        if (!c.selected.empty() || !c.unselected.empty()) {
            // Regions are compared as a set of face sets, because the order in which they are
            // listed is not part of what is expected.
            EXPECT_EQ(std::set(chosen.begin(), chosen.end()), std::set(c.selected.begin(), c.selected.end()))
                << c.name;
            EXPECT_EQ(std::set(others.begin(), others.end()), std::set(c.unselected.begin(), c.unselected.end()))
                << c.name;
        }
        EXPECT_EQ(static_cast<size_t>(boundary->list_length), c.boundary) << c.name;
        // When the regions are parted by the selection, the boundary is the cut itself, the four
        // edges of top.
        if (c.boundary == 4) {
            EXPECT_EQ(set_of(boundary), set_of(top_edges())) << c.name;
        }
    }
}

TEST_F(BooRegions, WithoutCuttingEdgesTheShellIsOneRegion)
{
    // The cast gives both items of the braced list one type; a bare nullptr beside a LIST_s
    // pointer would not let the loop deduce its element type. A null list and an empty list of
    // cutting edges must act alike.
    for (LIST_s* cutting : {static_cast<LIST_s*>(nullptr), empty_list()}) {
        LIST_s* selected = empty_list();
        LIST_s* unselected = empty_list();
        ASSERT_EQ(BOO_identify_regions_no_tool(selected, empty_list(), unselected, body, cutting, nullptr),
                  BOO_c_no_errors);
        auto chosen = regions_of(selected);
        ASSERT_EQ(chosen.size(), 1u);
        // With nothing cut, the six faces hang together, and the null selection takes that one
        // region as selected.
        EXPECT_EQ(chosen[0].size(), 6u);
        EXPECT_EQ(unselected->list_length, 0);
    }
}

TEST_F(BooRegions, ForeignOrWrongItemsAreRefused)
{
    // A second cube of the same shape, so that its edges and faces differ from those of body only
    // in the body they belong to.
    BODY_s* other = cube();
    LIST_s* foreign_edge = list_of({only_face(other)->loop->halfedge->edge});
    EXPECT_EQ(BOO_identify_regions_no_tool(empty_list(), empty_list(), empty_list(), body, foreign_edge, nullptr),
              BOO_c_topol_not_from_body);
    // The cutting edges are good here, so the refusal can come only from the selection.
    EXPECT_EQ(BOO_identify_regions_no_tool(empty_list(), empty_list(), empty_list(), body, top_edges(),
                                           list_of({only_face(other)})),
              BOO_c_topol_not_from_body);
    // The loop does belong to body; it is refused for its kind, and so with another code than a
    // foreign face.
    EXPECT_EQ(BOO_identify_regions_no_tool(empty_list(), empty_list(), empty_list(), body, top_edges(),
                                           list_of({top->loop})),
              BOO_c_user_error);
}

// The enquiry is given fins and no body, and hands back the list of regions through its first
// argument. The fins of top alone, without their twins across the edges, are enough to part the
// cube into one face and five.
TEST_F(BooRegions, EnquiryOnTheTopFinsGivesTheTwoRegions)
{
    std::vector<const void*> fins;
    for (HALFEDGE_s* h : fins_of(top)) fins.push_back(h);
    LIST_s* regions = nullptr;
    ASSERT_EQ(BOO_enquire_regions(&regions, list_of(fins)), 1);
    ASSERT_NE(regions, nullptr);
    auto found = regions_of(regions);
    const std::set<const void*> top_only{top};
    EXPECT_EQ(std::set(found.begin(), found.end()), (std::set<std::set<const void*>>{top_only, all_but_top()}));
}

// Takes the place of the colouring step through the seam and raises a severe error, so the
// caller's handling of a failure can be tested without topology that really fails.
void fail_colouring(BOO_colour_context*)
{
    ERR_report("BOO", "TEST", "fail_colouring", ERR_severe, BOO_report_code, "colouring fails");
}

TEST_F(BooRegions, AFailedColouringOfASheetLeavesItsFacesAsTheyWere)
{
    BODY_s* sheet_body = sheet();
    // Goes through every region and shell of the sheet body, so that no face is left without a
    // surface whichever shell holds it.
    for (REGION_s* r = sheet_body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) f->surface = permanent(PLANE_nt);
    const int faces_before = count(sheet_body).faces;
    FACE_s* face = only_face(sheet_body);
    const BOO_colouring_seam old = BOO__set_colouring_seam(fail_colouring);
    const int code = BOO_identify_regions_no_tool(empty_list(), empty_list(), empty_list(), sheet_body,
                                                  list_of({face->loop->halfedge->edge}), nullptr);
    // The former step is put back before the checks, since the seam outlives this test and later
    // colourings would fail through it.
    BOO__set_colouring_seam(old);
    // The call returns its own code for the failure, not the BOO_report_code that was raised
    // inside it.
    EXPECT_EQ(code, BOO_c_inconsistent_facesets);
    EXPECT_EQ(count(sheet_body).faces, faces_before);
}

TEST_F(BooRegions, AnErrorRecordListsAnEntityOnceAndKeepsItsCode)
{
    BOO__add_error_entity(nullptr, top, 5, 6);  // without a record nothing is done
    BOO_error_record record{};
    BOO__add_error_entity(&record, top, 7, 3);
    // The same face again, now with code 0 and value 9: the list stays at one item, and the first
    // code 7 and value 3 stand.
    BOO__add_error_entity(&record, top, 0, 9);
    ASSERT_NE(record.entities, nullptr);
    EXPECT_EQ(record.entities->list_length, 1);
    EXPECT_EQ(record.code, 7);
    EXPECT_EQ(record.value, 3);
    // A list is taken apart and its members added one by one, not the list itself. Top is already
    // recorded, so only top->next is new and the length goes from 1 to 2.
    BOO__add_error_entity(&record, list_of({top, top->next}), 0, 0);
    EXPECT_EQ(set_of(record.entities), (std::set<const void*>{top, top->next}));
    EXPECT_EQ(record.entities->list_length, 2);
}

// A context for the full colouring of the cube cut at the top face's edges:
// every fin of those edges an imprint halfedge with an entry.
class BooColour : public BooRegions {
protected:
    BOO_colour_context context{};

    void SetUp() override
    {
        BooRegions::SetUp();
        // The context is set up for body, so the cube has to exist first; the entries added below
        // go into this context.
        BOO__init_colour_context(&context, body);
        context.simple = 0;
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next) {
                auto* sd = static_cast<BOO_shell*>(DS_alloc(static_cast<int>(sizeof(BOO_shell)), 2, nullptr));
                sd->final_slot = BOO_null_slot;
                sd->grouping = 5;
                DS_attach_ephemeral(s, sd, BOO_shell_ephemeral);
            }
        // Every face starts with no slot and the same survival value, so that the faces of a
        // region agree; a test that wants a conflict changes one of them.
        for (FACE_s* f = only_face(body); f != nullptr; f = f->next) {
            auto* fd = static_cast<BOO_face*>(DS_alloc(static_cast<int>(sizeof(BOO_face)), 2, nullptr));
            fd->slot = BOO_null_slot;
            fd->survival = 2;
            fd->location_class = BOO__outside;
            DS_attach_ephemeral(f, fd, BOO_face_ephemeral);
        }
        // Takes both fins of each top edge, h on top and h->other on the neighbour, and names each
        // as the partner of the other. Four edges give eight entries, each with its own record
        // that is also attached to the fin.
        for (HALFEDGE_s* h : fins_of(top))
            for (HALFEDGE_s* fin : {h, h->other}) {
                auto* record = static_cast<BOO_halfedge*>(DS_alloc(static_cast<int>(sizeof(BOO_halfedge)), 2, nullptr));
                record->kind = 1;
                DS_attach_ephemeral(fin, record, BOO_halfedge_ephemeral);
                BOO__add_entry(&context, fin, fin == h ? h->other : h, record);
            }
    }
};

TEST_F(BooColour, RegionsGoToDshellsWithTheLargestRegionsShell)
{
    BOO_region_record* regions = BOO__colour(&context, 0);
    ASSERT_NE(regions, nullptr);
    int n = 0;
    for (BOO_region_record* r = regions; r != nullptr; r = r->next) ++n;
    EXPECT_EQ(n, 2);
    ASSERT_NE(context.dshells, nullptr);
    EXPECT_EQ(context.dshells->list_length, 2) << "no matching halfedges: each region alone";
    for (int i = 1; i <= context.dshells->list_length; ++i) {
        auto* d = reinterpret_cast<BOO_dshell_record*>(LIS_pointer_at(context.dshells, i));
        // A dshell with a kind 1 region goes to the shell the cube already has; one without such a
        // region has no destination.
        if (d->n_kind1 > 0) {
            EXPECT_EQ(d->destination, top->shell);
        } else {
            EXPECT_EQ(d->destination, nullptr);
        }
    }
    // Colouring also writes the region back into the face's attached record, so a face leads to
    // its region and the region's list leads back to the face.
    auto* fd = static_cast<BOO_face*>(DS_find_ephemeral(top, BOO_face_ephemeral));
    ASSERT_NE(fd->region, nullptr);
    EXPECT_EQ(set_of(fd->region->faces), (std::set<const void*>{top}));
}

// With the first option byte set, a region of a sheet being enclosed is
// flagged by the enclose face list that holds one of its faces (1 first,
// 2 second, 0 neither); a region of another body type is flagged 0.
TEST_F(BooColour, EnclosedSheetRegionsAreFlaggedByTheirEncloseList)
{
    struct row {
        const char* what;
        int body_type;
        bool top_in_first;
        bool rest_in_second;
        int top_flag;
        int rest_flag;
    };
    const row rows[] = {
        {"sheet, top in the first list, a side in the second", EUL_sheet_body, true, true, 1, 2},
        {"sheet, in neither list", EUL_sheet_body, false, false, 0, 0},
        {"solid: the lists are not read", EUL_solid_body, true, true, 0, 0},
    };
    // The body type is overwritten in each row and put back after the loop.
    const int old_type = body->body_type;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Starting the context anew for each row means the entries have to be added again; the
        // halfedge records are still attached to the fins from SetUp and are reused.
        BOO__init_colour_context(&context, body);
        context.simple = 0;
        context.options[0] = 1;
        body->body_type = r.body_type;
        for (HALFEDGE_s* h : fins_of(top))
            for (HALFEDGE_s* fin : {h, h->other})
                BOO__add_entry(&context, fin, fin == h ? h->other : h,
                               static_cast<BOO_halfedge*>(DS_find_ephemeral(fin, BOO_halfedge_ephemeral)));
        // The attached records outlive a colouring, so the slots on faces and shells are cleared
        // to keep one row from seeing the results of the one before.
        for (FACE_s* f = only_face(body); f != nullptr; f = f->next) {
            auto* fd = static_cast<BOO_face*>(DS_find_ephemeral(f, BOO_face_ephemeral));
            fd->slot = BOO_null_slot;
            fd->survival = 0;
        }
        for (REGION_s* g = body->region; g != nullptr; g = g->next)
            for (SHELL_s* s = g->shell; s != nullptr; s = s->next) {
                auto* sd = static_cast<BOO_shell*>(DS_find_ephemeral(s, BOO_shell_ephemeral));
                sd->open_slots = 0;
                sd->final_slot = BOO_null_slot;
            }
        context.enclose[0] = r.top_in_first ? list_of({top}) : nullptr;
        // One side face is enough to flag the whole region of five with 2, though the other four
        // are in neither list.
        context.enclose[1] = r.rest_in_second ? list_of({top->next}) : nullptr;
        BOO__colouring_process(&context, 0);
        int seen = 0;
        for (BOO_region_record* g = context.regions; g != nullptr; g = g->next) {
            ++seen;
            const bool holds_top = LIS_holds_pointer(g->faces, top);
            EXPECT_EQ(g->flag, holds_top ? r.top_flag : r.rest_flag) << (holds_top ? "top" : "rest");
        }
        // Without this count, an empty region list would pass, as the loop above would check
        // nothing.
        EXPECT_EQ(seen, 2);
    }
    body->body_type = old_type;
}

TEST_F(BooColour, FacesOfOneRegionDisagreeingOnSurvivalUnwind)
{
    // Only top->next gets 1. Top is a region by itself and agrees with itself, so the conflict
    // lies in the region of the other five, where one face says 1 and four say 0.
    for (FACE_s* f = only_face(body); f != nullptr; f = f->next)
        static_cast<BOO_face*>(DS_find_ephemeral(f, BOO_face_ephemeral))->survival = f == top->next ? 1 : 0;
    BOO_error_record error{};
    context.error = &error;
    // ERR_protect gives the value of the first function, or that of the handler if an error
    // unwinds it. A colouring that returns normally gives 0 or -1, which the check on the code
    // then tells from the raised error.
    const int code = ERR_protect([&] { return BOO__colour(&context, 0) != nullptr ? 0 : -1; },
                                 [](const ERR_record& r) { return r.code; });
    EXPECT_EQ(code, BOO_report_code);
    EXPECT_EQ(context.status, 6);
    ASSERT_NE(error.entities, nullptr);
    EXPECT_EQ(error.entities->list_length, 1);
}

TEST_F(BooColour, AKindOneRegionWithoutAShellIsPassedOverForTheDestination)
{
    // Makes a region record by hand. The same face is appended as often as asked, so that the
    // length of the list stands for the size of the region.
    auto record = [&](int kind, SHELL_s* shell, int faces) {
        auto* r = static_cast<BOO_region_record*>(DS_alloc(static_cast<int>(sizeof(BOO_region_record)), 2, nullptr));
        r->kind = kind;
        r->shell = shell;
        r->faces = empty_list();
        for (int i = 0; i < faces; ++i) LIS_append_pointer(r->faces, top);
        return r;
    };
    BOO_dshell_record dshell{};
    // The 5-face region is the largest of kind 1 but has no shell, and the 9-face one is larger
    // still but of kind 2. The choice has to fall on the smallest, the single-face region that has
    // top's shell.
    dshell.regions = list_of({record(1, nullptr, 5), record(1, top->shell, 1), record(2, nullptr, 9)});
    dshell.n_kind1 = 2;
    BOO__determine_destn_shell(&context, &dshell);
    EXPECT_EQ(dshell.destination, top->shell);

    // The same dshell is used again and still holds top->shell from the first call, so a null
    // destination shows that the old value is overwritten when no region offers a shell.
    dshell.regions = list_of({record(1, nullptr, 5)});
    dshell.n_kind1 = 1;
    BOO__determine_destn_shell(&context, &dshell);
    EXPECT_EQ(dshell.destination, nullptr);
}

// The entry walks take each halfedge once however many entries name it,
// pass over removed entries (and those without a record when asked), and
// leave no visit mark behind, also when the walk unwinds.
TEST_F(BooColour, EntryWalksTakeEachHalfedgeOnceAndLeaveNoMarks)
{
    const std::vector<HALFEDGE_s*> top_fins = fins_of(top);
    HALFEDGE_s* twice = top_fins[0];
    // This halfedge already has a recorded entry from SetUp; the second entry has no record, and
    // must neither count it twice nor hide it.
    BOO__add_entry(&context, twice, twice->other, nullptr);
    // From the twin of a top fin, forward leads to the next fin of the side face, on an edge that
    // is not cut, so SetUp gave it no entry.
    BOO_halfedge_entry* removed = BOO__add_entry(&context, top_fins[1]->other->forward, nullptr, nullptr);
    removed->removed = 1;
    HALFEDGE_s* unrecorded = top_fins[2]->other->forward;
    BOO__add_entry(&context, unrecorded, nullptr, nullptr);
    // Looks through all entries, removed ones included, for a visit mark still attached to a
    // halfedge.
    auto no_marks = [&] {
        for (BOO_halfedge_entry* e = context.entries; e != nullptr; e = e->next)
            if (DS_find_ephemeral(e->halfedge, BOO_traverse_ephemeral) != nullptr) return false;
        return true;
    };

    // Eight recorded fins, one of them named again; one fin without a record.
    EXPECT_EQ(BOO__count_entries(&context, true), 8);
    // There are eleven entries: eight from SetUp, the repeat, the removed one and the one without
    // a record. Dropping the repeat and the removed one leaves nine.
    EXPECT_EQ(BOO__count_entries(&context, false), 9);
    EXPECT_TRUE(no_marks());

    struct seen_t {
        std::vector<HALFEDGE_s*> halfedges;
    } seen;
    // The callback is a plain function without captures, so the place to collect into travels
    // through the void pointer.
    BOO__for_each_entry_value(
        &context, false,
        [](BOO_colour_context*, BOO_halfedge_entry* e, void* v) {
            static_cast<seen_t*>(v)->halfedges.push_back(e->halfedge);
        },
        &seen);
    EXPECT_EQ(seen.halfedges.size(), 9u);
    EXPECT_EQ(std::set<HALFEDGE_s*>(seen.halfedges.begin(), seen.halfedges.end()).size(), 9u);
    EXPECT_TRUE(no_marks());

    // The error is raised at the first halfedge visited, while the walk is under way, so marks set
    // so far have to be cleared as it unwinds.
    const int code = ERR_protect(
        [&] {
            BOO__for_each_entry(&context, true, [](BOO_colour_context*, BOO_halfedge_entry*) {
                ERR_report("BOO", "BOO_COLOUR", "test", ERR_severe, BOO_report_code, "stop the walk");
            });
            return 0;
        },
        [](const ERR_record& r) { return r.code; });
    EXPECT_EQ(code, BOO_report_code);
    EXPECT_TRUE(no_marks());

    // Colouring with the doubled entry gives the same two regions.
    BOO_region_record* regions = BOO__colour(&context, 0);
    int n = 0;
    for (BOO_region_record* r = regions; r != nullptr; r = r->next) ++n;
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(no_marks());
}

// A region across an imprint halfedge to be taken through its twin, when
// it has none, unwinds the grouping with code 120; the walk leaves no mark.
TEST_F(BooColour, AMissingTwinAcrossAnImprintHalfedgeUnwindsTheGrouping)
{
    BOO_halfedge_entry* first = context.entries;
    ASSERT_NE(first, nullptr);
    // The entry is made to match its own partner and given kind 3, while the rest of the set-up
    // stays as it was; this is what leads the grouping to look for the twin.
    first->record->matching = first->partner;
    first->record->kind = 3;
    const int code = ERR_protect([&] { return BOO__colour(&context, 0) != nullptr ? 0 : -1; },
                                 [](const ERR_record& r) { return r.code; });
    EXPECT_EQ(code, BOO_report_code);
    // Here the status stays 0, unlike the survival conflict, which sets it to 6; the error code
    // alone tells of this failure.
    EXPECT_EQ(context.status, 0);
    for (BOO_halfedge_entry* e = context.entries; e != nullptr; e = e->next)
        EXPECT_EQ(DS_find_ephemeral(e->halfedge, BOO_traverse_ephemeral), nullptr);
}

// An error record takes the entity of a live tag; a dead tag adds nothing.
TEST_F(BooRegions, AnErrorRecordTakesTheEntityOfALiveTagOnly)
{
    BOO_error_record record{};
    const int tag = DS_tag_of_node(top);
    ASSERT_GT(tag, 0);
    // The tag has to lead back to the same face, or the check on the recorded entity below would
    // prove nothing.
    ASSERT_EQ(DS_node_of_tag(tag), reinterpret_cast<node*>(top));
    BOO__add_error_tag(&record, tag, 4, 2);
    ASSERT_NE(record.entities, nullptr);
    EXPECT_EQ(set_of(record.entities), (std::set<const void*>{top}));
    EXPECT_EQ(record.code, 4);
    // Lies 1000 above the highest tag given out, so no node has it.
    const int dead = DS_highest_tag() + 1000;
    BOO__add_error_tag(&record, dead, 9, 9);
    EXPECT_EQ(record.entities->list_length, 1);
    EXPECT_EQ(record.code, 4);
    // A null record is accepted even with a live tag, as it is for adding an entity directly.
    BOO__add_error_tag(nullptr, tag, 1, 1);
}

}  // namespace
