// The blend drawing data that the box code reads, the intervals turned into
// drawing items, the coded-node list, and the printers of the blend
// records.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/utl.h"
#include "kernel/data/ass.h"
#include "kernel/data/lis.h"
#include "kernel/facet/ren.h"
#include "kernel/model/ass.h"

#include <cstring>

namespace {

// Checks how blend records become drawing items and printed text, using the edges of an imported
// cube. The drawing tests build intervals and boundaries on those edges, pass them to
// BLE__draw_intervals or BLE_ren_edge_pieces, and compare the resulting linked list item by item.
// What an edge draws depends on the data hung on it and on its halfedges' records, so the order in
// which a test attaches blocks matters. The printer tests register the blend printers during
// set-up, then format records into strings and look for fixed pieces of text.
class BlendDrawing : public BlendCube {
protected:
    // Two points on the line of an edge of the cube.
    void ends_of(EDGE_s* edge, cvec* start, cvec* end) { BLE_he_bcurve_ends(start, end, edge->halfedge); }

    // Both ends come from the edge's own boundary curve, so a drawn item can later be matched to
    // the interval, and so to the edge, that it came from.
    BLE_interval* interval_of_type(int type, EDGE_s* edge)
    {
        BLE_interval* i = BLE_create_interval();
        i->type = type;
        ends_of(edge, &i->start, &i->end);
        return i;
    }

    // A boundary holding intervals of the types, in order, along one edge.
    BLE_boundary* boundary_of(std::initializer_list<int> types, EDGE_s* edge)
    {
        BLE_boundary* b = BLE_create_boundary();
        // A new boundary is of type BLE_no_bound, as RecordTexts shows, so the type has to be set
        // here.
        b->type = BLE_normal_bound;
        for (int type : types) append_interval(b, interval_of_type(type, edge));
        return b;
    }

    // A null list counts as 0. The limit of 1000 lets a list that is wrongly linked into a loop
    // fail the comparison instead of hanging the test.
    static int count(const BLE_ren_curve_item* items)
    {
        int n = 0;
        for (; items != nullptr && n < 1000; items = items->next) ++n;
        return n;
    }
};

TEST_F(BlendDrawing, AnImportedCubesEdgesHaveNoDrawingData)
{
    for (EDGE_s* edge : edges) {
        // Both outputs start as a non-null value that is never followed, so the null checks below
        // prove that the call clears them even when it returns false.
        node* drawing = reinterpret_cast<node*>(1);
        BLE_ren_curve_item* items = reinterpret_cast<BLE_ren_curve_item*>(1);
        EXPECT_FALSE(BLE_ren_edge_pieces(&drawing, &items, edge));
        EXPECT_EQ(drawing, nullptr);
        EXPECT_EQ(items, nullptr);
    }
    EXPECT_EQ(halfedges_with_records(), 0) << "reading makes no records";
}

TEST_F(BlendDrawing, PointIntervalsAreLeftOutAndNewItemsGoInFront)
{
    // The list starts with one 'E' item, so the tests can tell added items from what was there
    // before.
    BLE_ren_curve_item* list = nullptr;
    cvec s{}, e{};
    ends_of(edges[0], &s, &e);
    BLE_ren_add_piece(&list, &s, &e, 'E');
    BLE_ren_curve_item* old = list;

    struct list_case {
        const char* name;
        std::initializer_list<int> types;
        int added;
    };
    const list_case cases[] = {
        {"no interval", {}, 0},
        {"point kinds only", {6, 7, 8, 9, 10}, 0},
        {"types 0 and 18 are drawn", {0, 18}, 2},
    };
    for (const list_case& c : cases) {
        // Each case starts again from the one-item list. New items go in front and leave the old
        // item's own link alone, so the cases do not add up: types {0, 18} give 1 + 2 = 3 items.
        BLE_ren_curve_item* head = old;
        BLE_boundary* b = boundary_of(c.types, edges[1]);
        BLE__draw_intervals(&head, b->first);
        EXPECT_EQ(count(head), 1 + c.added) << c.name;
    }

    // Types 1, 7 and 12 in front of L: the type-12 record, the type-1
    // record, then L.
    BLE_boundary* b = BLE_create_boundary();
    // Each interval lies on a different edge, so the end points checked below show which interval
    // an item was made from.
    BLE_interval* i1 = interval_of_type(1, edges[1]);
    BLE_interval* i7 = interval_of_type(7, edges[2]);
    BLE_interval* i12 = interval_of_type(12, edges[3]);
    // The walk goes 1, 7, 12 and puts each new item at the head, which reverses the order. Type 7
    // is a point kind and is skipped, leaving 12, 1, then the old item: three in all.
    i1->next = i7;
    i7->next = i12;
    b->first = i1;
    BLE_ren_curve_item* head = old;
    BLE__draw_intervals(&head, b->first);
    ASSERT_EQ(count(head), 3);
    EXPECT_EQ(head->letter, 'b');
    // Pins the numeric value of the letter as well, 98 being 'b' in ASCII.
    EXPECT_EQ(head->letter, 98);
    EXPECT_EQ(head->next->letter, 'b');
    EXPECT_EQ(head->next->next, old);
    EXPECT_EQ(old->letter, 'E');
    // Each item's ends are the interval's ends on a rendering curve.
    ASSERT_NE(head->start, nullptr);
    EXPECT_TRUE(BLE__coincide(head->start->pvec, i12->start.pvec, 1e-12));
    EXPECT_TRUE(BLE__coincide(head->end->pvec, i12->end.pvec, 1e-12));
    EXPECT_TRUE(BLE__coincide(head->next->start->pvec, i1->start.pvec, 1e-12));
}

TEST_F(BlendDrawing, ABlendedEdgeWithoutBoundaryBlocksHasNoDrawing)
{
    write_exact_rolling_ball(edges[0]);
    // Asking for the convexity also builds the segment chain, which is read further down through
    // record_of(...)->first. The request is written before it so that the new segments take their
    // blend type from it.
    ASSERT_EQ(BLE_get_he_convexity(edges[0]->halfedge, false), BLE_convex);
    ASSERT_TRUE(BLE_he_is_blended(edges[0]->halfedge));
    node* drawing = nullptr;
    BLE_ren_curve_item* items = nullptr;
    EXPECT_FALSE(BLE_ren_edge_pieces(&drawing, &items, edges[0]));
    EXPECT_EQ(items, nullptr);
    EXPECT_EQ(drawing, nullptr);

    // With every block but the partner's xbb: still none.
    BLE_segment* seg = record_of(edges[0]->halfedge)->first;
    // Only this block holds an interval, of the drawn type 1. The other blocks stay empty, so a
    // complete set must give exactly one item.
    seg->sbb = boundary_of({1}, edges[0]);
    seg->ebb = BLE_create_boundary();
    seg->xbb = BLE_create_boundary();
    seg->other->sbb = BLE_create_boundary();
    seg->other->ebb = BLE_create_boundary();
    EXPECT_FALSE(BLE_ren_edge_pieces(&drawing, &items, edges[0]));
    EXPECT_EQ(items, nullptr) << "a missing block empties the items";

    // All blocks present: one item from the normal block, and the sheet
    // body hung on the edge.
    seg->other->xbb = BLE_create_boundary();
    // The attached data is a single pointer to the sheet body, not the body itself. The call is
    // expected to hand back the pointer stored in it.
    auto* sheet = static_cast<node**>(DS_alloc(sizeof(node*), 2, nullptr));
    *sheet = body;
    DS_attach_ephemeral(edges[0], sheet, BLE_he_data_ephemeral);
    EXPECT_TRUE(BLE_ren_edge_pieces(&drawing, &items, edges[0]));
    EXPECT_EQ(count(items), 1);
    EXPECT_EQ(items->letter, 'b');
    EXPECT_EQ(drawing, body);
}

TEST_F(BlendDrawing, AnUnblendedEdgeIsDrawnByItsVisiblePieces)
{
    auto* data = static_cast<BLE_ren_edge_data*>(DS_alloc(sizeof(BLE_ren_edge_data), 2, nullptr));
    // A hidden edge still answers true, with an empty list. False is kept for an edge that has no
    // drawing data, as in the first test.
    data->hidden = true;
    DS_attach_ephemeral(edges[2], data, BLE_ren_edge_data_ephemeral);
    node* drawing = nullptr;
    BLE_ren_curve_item* items = nullptr;
    EXPECT_TRUE(BLE_ren_edge_pieces(&drawing, &items, edges[2])) << "hidden: drawn as nothing";
    EXPECT_EQ(items, nullptr);

    // The data attached above is changed in place, so the next call sees the new state without
    // attaching it again.
    data->hidden = false;
    for (int k = 0; k < 2; ++k) {
        auto* piece = static_cast<BLE_ren_piece*>(DS_alloc(sizeof(BLE_ren_piece), 2, nullptr));
        ends_of(edges[2], &piece->start, &piece->end);
        // Each piece is pushed in front, so its link must be set before the head moves to it.
        piece->next = data->first;
        data->first = piece;
    }
    EXPECT_TRUE(BLE_ren_edge_pieces(&drawing, &items, edges[2]));
    EXPECT_EQ(count(items), 2);
    // Visible pieces of an unblended edge carry 'E', while items made from boundary intervals
    // carry 'b'.
    for (const BLE_ren_curve_item* i = items; i != nullptr; i = i->next) EXPECT_EQ(i->letter, 'E');
    EXPECT_EQ(drawing, nullptr);
}

TEST_F(BlendDrawing, CodedNodesAreKeptInOrderUntilTheNextReset)
{
    LIST_s* list = BLE_reset_error_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(BLE_error_list(), list);
    EXPECT_EQ(LIS_length(list), 0);
    // The result is the number of entries after adding, 1 and then 2, which is also the entry's
    // position, since LIS_entry_address counts from 1 below.
    EXPECT_EQ(BLE_add_coded_node(BLE_err_fbb_ovlp, reinterpret_cast<node*>(edges[0])), 1);
    EXPECT_EQ(BLE_add_coded_node(BLE_err_range, nullptr), 2);
    const auto* first = static_cast<const BLE_error_entry*>(LIS_entry_address(list, 1));
    const auto* second = static_cast<const BLE_error_entry*>(LIS_entry_address(list, 2));
    // The codes are compared as plain numbers, so renumbering BLE_err_fbb_ovlp (17) or
    // BLE_err_range (7) fails here.
    EXPECT_EQ(first->code, 17);
    EXPECT_EQ(first->entity, reinterpret_cast<node*>(edges[0]));
    EXPECT_EQ(second->code, 7);
    EXPECT_EQ(second->entity, nullptr);
    EXPECT_EQ(BLE_coded_nodes(), list);

    // Starting again makes a new list rather than emptying the current one, so a caller still
    // holding the old pointer keeps its two entries.
    LIST_s* fresh = BLE_start_coded_nodes();
    EXPECT_NE(fresh, list);
    EXPECT_EQ(LIS_length(fresh), 0);
    EXPECT_EQ(LIS_length(list), 2) << "the old list is left as it was";
}

// ---------------------------------------------------------------------------
// Printers
// ---------------------------------------------------------------------------

template <class... Args>
std::string printed(const char* format, const Args&... args)
{
    static char buffer[16000];
    // The buffer is shared by all calls with the same argument types, so it is cleared to keep
    // earlier text out. The result is returned as a string copy and survives the next call.
    std::memset(buffer, 0, sizeof buffer);
    const auto list = UTL_make_args(args...);
    UTL__vformat(buffer, sizeof buffer, format, list);
    return buffer;
}

int occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class BlendPrinters : public BlendCube {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it provides the cube whose edges and faces the tests
        // use.
        BlendCube::SetUp();
        BLE_register_printers();
    }

    // A record with a chain of n segments.
    BLE_he_data* record_with(int n)
    {
        BLE_he_data* r = BLE_get_he_data(edges[0]->halfedge);
        // r->last is read afresh on each turn, so every pair goes behind the one before. The pairs
        // are added to what the record already holds, so a second call in one test would lengthen
        // the chain.
        for (int k = 0; k < n; ++k)
            BLE_insert_segment_pair(BLE_create_segment(BLE_convex, nullptr, nullptr),
                                    BLE_create_segment(BLE_convex, nullptr, nullptr), r, r->other, r->last, nullptr);
        return r;
    }

    static std::string intermediate_line(const std::string& text)
    {
        // Returns everything from the heading to the end of the text, or an empty string when the
        // heading is missing.
        const std::size_t at = text.find("intermediate segs:");
        return at == std::string::npos ? std::string() : text.substr(at);
    }
};

TEST_F(BlendPrinters, HeDataListsUpToTwentySegments)
{
    const std::string three = printed("$BLE_he_data", static_cast<const void*>(record_with(3)));
    // rfind with position 0 can only match at the very start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(three.rfind("BLE_he_data_p_t ", 0), 0u) << three;
    EXPECT_NE(three.find("( primary "), std::string::npos);
    EXPECT_NE(three.find("), is not blended\n"), std::string::npos);
    EXPECT_NE(three.find("\nforward null\n"), std::string::npos) << "no forward record: the pointer alone";
    EXPECT_NE(three.find("other "), std::string::npos);
    const std::string line3 = intermediate_line(three);
    EXPECT_EQ(occurrences(line3, " "), 4) << line3;  // "segs:" has none; three items "$p "
    EXPECT_EQ(line3.back(), '\n');
    EXPECT_EQ(line3.find("too many"), std::string::npos);
}

// The printout calls a halfedge blended by its first segment's type, not
// by a blend surface made for it.
TEST_F(BlendPrinters, HeDataIsBlendedByTheFirstSegmentsType)
{
    struct row {
        int type;
        bool with_surface;
        const char* text;
    };
    // The first and third rows matter most: a blend type without a surface, and a surface without
    // a blend type. Only a test on the type gives the expected text in both.
    const row rows[] = {
        {BLE_exact_rb, false, "), is blended\n"},
        {BLE_chamfer, true, "), is blended\n"},
        {BLE_unblended, true, "), is not blended\n"},
        {BLE_unblended, false, "), is not blended\n"},
    };
    BLE_he_data* r = record_with(1);
    for (const row& c : rows) {
        r->first->type = c.type;
        // The face's surface is used merely to make the pointer non-null.
        r->first->blend = c.with_surface ? faces[0]->surface : nullptr;
        const std::string text = printed("$BLE_he_data", static_cast<const void*>(r));
        EXPECT_NE(text.find(c.text), std::string::npos) << "type " << c.type << ": " << text;
    }
}

TEST_F(BlendPrinters, HeDataOfTwentyFiveSegmentsPrintsTwentyAndTheNotice)
{
    const std::string text = printed("$BLE_he_data", static_cast<const void*>(record_with(25)));
    const std::string line = intermediate_line(text);
    ASSERT_FALSE(line.empty()) << text;
    const std::size_t notice = line.find("... too many segments");
    ASSERT_NE(notice, std::string::npos) << line;
    // Only the part before the notice is counted, because the notice has spaces of its own. The
    // sum is 1 + 20 = 21.
    EXPECT_EQ(occurrences(line.substr(0, notice), " "), 21) << line;  // "intermediate " and twenty "$p "
    EXPECT_EQ(line.substr(notice), "... too many segments\n");
}

// A sheet position prints its face type by name, its flags, and the
// interval, halfedge and link, but not its segment.
TEST_F(BlendPrinters, SheetPositionText)
{
    // Everything not set below is zero or null, so the printer must also cope with missing blocks,
    // halfedge and link.
    BLE_sheet_pos pos{};
    pos.f_type = BLE_bln_vertex;
    pos.degen_face = true;
    const std::string text = printed("$BLE_sheet_pos", static_cast<const void*>(&pos));
    EXPECT_EQ(text.rfind("*** sheet pos ", 0), 0u) << text;
    EXPECT_NE(text.find("f_type BLE_bln_vertex (2)\n"), std::string::npos) << text;
    EXPECT_EQ(occurrences(text, "\n"), 8) << text;
    EXPECT_LT(text.find("ring_topol"), text.find("degen_face"));
    EXPECT_LT(text.find("degen_face"), text.find("sbb"));
    EXPECT_LT(text.find("c_he"), text.find("next"));
    EXPECT_EQ(text.find("seg "), std::string::npos);
}

TEST_F(BlendPrinters, RecordTexts)
{
    BLE_boundary* empty = BLE_create_boundary();
    const std::string boundary = printed("$BLE_boundary", static_cast<const void*>(empty));
    EXPECT_EQ(occurrences(boundary, "\n"), 3) << boundary;
    EXPECT_NE(boundary.find("type BLE_no_bound (1)\n"), std::string::npos) << boundary;

    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    // Cleared so that the printer has to write a null start, while vxt keeps the -1 it was created
    // with.
    seg->start = nullptr;
    const std::string segment = printed("$BLE_segment", static_cast<const void*>(seg));
    EXPECT_NE(segment.find("\nnull startend "), std::string::npos) << segment;
    EXPECT_NE(segment.find("vxt -1\n"), std::string::npos) << segment;

    BLE_parameters p{};
    p.type = BLE_chamfer;
    const std::string params = printed("$BLE_parameters", static_cast<const void*>(&p));
    EXPECT_EQ(params.rfind("\ntype BLE_chamfer (4) \nranges ", 0), 0u) << params;

    // A null record must still print its heading instead of being read through.
    EXPECT_EQ(printed("$BLE_he_data", static_cast<const void*>(nullptr)).rfind("BLE_he_data_p_t ", 0), 0u);
    // A new interval is of type BLE_in_face, number 1, the same type that the drawing tests expect
    // to be drawn.
    const std::string interval = printed("$BLE_interval", static_cast<const void*>(BLE_create_interval()));
    EXPECT_NE(interval.find("no IFA interval\n"), std::string::npos) << interval;
    EXPECT_NE(interval.find("type BLE_in_face (1)\n"), std::string::npos) << interval;
}

}  // namespace
