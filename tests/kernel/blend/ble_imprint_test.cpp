// The blend imprint on the imported cube with one blended edge whose blocks
// are built by hand: intervals crossing a face of the edge (from face/curve
// intersection) are imprinted face by face, a missing block or an unusable
// convexity fails before anything is imprinted, and intervals kept for the
// imprint by vertex type reach it.
#include "blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/model/top.h"

#include <cmath>
#include <vector>

namespace {

class BlendImprint : public BlendCube {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BlendCube::SetUp());
        edge = edges[0];
        write_exact_rolling_ball(edge);
        H = edge->halfedge;
        ASSERT_EQ(BLE_get_he_convexity(H, false), BLE_convex);
        rec = record_of(H);
        ASSERT_NE(rec, nullptr);
        ASSERT_NE(rec->first, nullptr);
        ASSERT_NE(record_of(H->other), nullptr);
        seg = rec->first;
        seg->type = BLE_exact_rb;
        // The partner side's blocks stay empty unless a case fills them.
        partner = seg->other;
        ASSERT_NE(partner, nullptr);
        partner->sbb = block({}, partner);
        partner->xbb = block({}, partner);
        partner->ebb = block({}, partner);
        records = LIS_create(LIS_pointer_type, LIS_temporary);
        hes = LIS_create(LIS_pointer_type, LIS_temporary);
        merged = LIS_create(LIS_integer_type, LIS_temporary);
        for (HALFEDGE_s* h : {H, H->other}) {
            LIS_append_pointer(records, record_of(h));
            LIS_append_pointer(hes, h);
        }
    }

    static BLE_boundary* block(const std::vector<BLE_interval*>& intervals, BLE_segment* owner)
    {
        BLE_boundary* b = BLE_create_boundary();
        b->type = intervals.empty() ? BLE_degen_bound : BLE_normal_bound;
        b->segment = owner;
        BLE_interval* prev = nullptr;
        for (BLE_interval* i : intervals) {
            i->owner = b;
            i->previous = prev;
            if (prev != nullptr) {
                prev->next = i;
            } else {
                b->first = i;
            }
            prev = i;
        }
        b->last = prev;
        return b;
    }

    // The face's loop's vertex points in loop order.
    static std::vector<vector> corners(FACE_s* f)
    {
        std::vector<vector> out;
        const HALFEDGE_s* h = f->loop->halfedge;
        for (int k = 0; k < 4; ++k, h = h->forward) out.push_back(h->vertex->point->pvec);
        return out;
    }

    // An intersection interval of a line across the face, parallel to its
    // sides, at the fraction s between two opposite sides; not chained.
    static IFA_i* line_across(FACE_s* f, double s)
    {
        const std::vector<vector> c = corners(f);
        const vector a0 = c[0] + s * (c[1] - c[0]);
        const vector b0 = c[3] + s * (c[2] - c[3]);
        const vector d = b0 - a0;
        const vector a = a0 - 0.1 * d;
        const vector b = b0 + 0.1 * d;
        const double l = std::sqrt(dot(b - a, b - a));
        node* line = reinterpret_cast<node*>(GDS_create_line(a, (1.0 / l) * (b - a), DS_temporary));
        cvec start{line, a, 0.0}, end{line, b, l};
        IFA_i* out = nullptr;
        const IFA_result_t r = IFA_face_x_curve(&out, f, &start, &end, IFA_no_singular_points, nullptr, 0.0, nullptr,
                                                nullptr, true, NULL_DOUBLE, NULL_DOUBLE);
        EXPECT_TRUE(r == IFA_normal || r == IFA_inside_face) << r;
        EXPECT_NE(out, nullptr);
        if (out != nullptr) {
            EXPECT_EQ(out->next, nullptr);
        }
        return out;
    }

    static BLE_interval* interval_of(int type, FACE_s* f, IFA_i* imp)
    {
        BLE_interval* i = BLE_create_interval();
        i->type = type;
        i->face = f;
        i->imp = imp;
        return i;
    }

    // Runs the imprint; the code of an unwinding failure negated and less
    // 1000.
    int imprint()
    {
        return ERR_protect([&] { return BLE__imprint(merged, reinterpret_cast<BODY_s*>(body), records, hes); },
                           [&](const ERR_record& r) {
                               routine = r.routine;
                               return -1000 - r.code;
                           });
    }

    // Imprints one xbb interval of tolerance 1e-5 across the face of H at
    // a blend end of the type; the halfedge made for it (null on failure).
    HALFEDGE_s* imprint_tolerant_end(int vxt)
    {
        FACE_s* f = BLE__he_face(H);
        BLE_interval* end = interval_of(BLE_in_face, f, line_across(f, 0.5));
        end->tolerance = 1e-5;
        seg->sbb = block({}, seg);
        seg->xbb = block({end}, seg);
        seg->ebb = block({}, seg);
        rec->last->vxt = vxt;
        const int result = imprint();
        EXPECT_EQ(result, 1) << routine;
        return result == 1 ? BLE__old_halfedge(end->imp) : nullptr;
    }

    struct counts {
        int faces, edges;
    };
    counts count() const
    {
        counts c{0, 0};
        for (int t = 1; t <= DS_highest_tag(); ++t) {
            node* n = DS_node_of_tag(t);
            if (n == nullptr) continue;
            if (DS_node_type(n) == FACE_nt) ++c.faces;
            if (DS_node_type(n) == EDGE_nt) ++c.edges;
        }
        return c;
    }

    void expect_sound() const
    {
        const std::vector<TOP_fault> faults = TOP_check_body(reinterpret_cast<BODY_s*>(body));
        EXPECT_TRUE(faults.empty()) << TOP_describe(faults);
    }

    EDGE_s* edge = nullptr;
    HALFEDGE_s* H = nullptr;
    BLE_he_data* rec = nullptr;
    BLE_segment* seg = nullptr;
    BLE_segment* partner = nullptr;
    LIST_s* records = nullptr;
    LIST_s* hes = nullptr;
    LIST_s* merged = nullptr;
    std::string routine;
};

TEST_F(BlendImprint, ThreeIntervalsOnOneFaceImprintItOnce)
{
    FACE_s* f = BLE__he_face(H);
    ASSERT_NE(f, nullptr);
    std::vector<BLE_interval*> side;
    for (double s : {0.25, 0.5, 0.75}) side.push_back(interval_of(BLE_in_face, f, line_across(f, s)));
    seg->sbb = block(side, seg);
    seg->xbb = block({}, seg);
    seg->ebb = block({}, seg);
    const counts before = count();
    ASSERT_EQ(imprint(), 1) << routine;
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces + 3) << "three lines across one face";
    EXPECT_EQ(after.edges, before.edges + 3 + 6) << "each line an edge, each side edge split twice";
    expect_sound();
    for (BLE_interval* i : side) EXPECT_NE(i->imp->result, nullptr) << "every interval imprinted";
    EXPECT_EQ(LIS_length(hes), 2);
    EXPECT_EQ(LIS_pointer_at(hes, 1), reinterpret_cast<node*>(H));
}

TEST_F(BlendImprint, AMissingBlockFailsBeforeAnyFaceIsImprinted)
{
    FACE_s* f = BLE__he_face(H);
    seg->sbb = block({interval_of(BLE_in_face, f, line_across(f, 0.5))}, seg);
    seg->ebb = block({}, seg);
    const counts before = count();
    EXPECT_EQ(imprint(), 2) << "no xbb";
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_EQ(after.edges, before.edges);
}

TEST_F(BlendImprint, AnEdgeWithoutUsableConvexityFailsWithItsReport)
{
    FACE_s* f = BLE__he_face(H);
    seg->sbb = block({interval_of(BLE_in_face, f, line_across(f, 0.5))}, seg);
    seg->xbb = block({}, seg);
    seg->ebb = block({}, seg);
    rec->last->convexity = BLE_tangent;
    const counts before = count();
    EXPECT_EQ(imprint(), 2);
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_STREQ(last.routine, "chain_he_boundaries");
    EXPECT_EQ(last.error_class, ERR_mild_internal);
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces) << "nothing imprinted";
    EXPECT_EQ(after.edges, before.edges);
}

TEST_F(BlendImprint, KeptKindsGoToTheImprintByVertexType)
{
    // A face-extension interval is never chained to a face: the imprint by
    // vertex type takes it after the general imprint.
    FACE_s* f = BLE__he_face(H);
    BLE_interval* kept = interval_of(BLE_in_face_ext, f, line_across(f, 0.5));
    seg->sbb = block({kept}, seg);
    seg->xbb = block({}, seg);
    seg->ebb = block({}, seg);
    const int result = imprint();
    EXPECT_TRUE(result == 1 || result == 2) << routine;
    EXPECT_EQ(IFA__face_chain(f, false), nullptr) << "never chained to its face";
    EXPECT_NE(kept->imprint, nullptr) << "imprinted one by one";
}

TEST_F(BlendImprint, AFaceTheGeneralImprintRefusesRaisesTheImprintCode)
{
    FACE_s* f = BLE__he_face(H);
    seg->sbb = block({interval_of(BLE_in_face, f, line_across(f, 0.5))}, seg);
    seg->xbb = block({}, seg);
    seg->ebb = block({}, seg);
    // The face's record says it was imprinted before: the general imprint
    // answers 2 for it.
    IFA__face_chain(f, true)->flag = 1;
    EXPECT_EQ(imprint(), -1000 - BLE_imprint_failure_code);
    EXPECT_EQ(routine, "BLE__imprint");
}

// An xbb interval with a tolerance above the session precision at a blend
// end of type 10 gives it to its edge; at an end of type 5 it does not.
TEST_F(BlendImprint, EndIntervalsAtTypeTenGiveTheirToleranceToTheirEdge)
{
    HALFEDGE_s* made = imprint_tolerant_end(10);
    ASSERT_NE(made, nullptr);
    EXPECT_NEAR(made->edge->tolerance, 1e-5, 1e-12);
    expect_sound();
}

TEST_F(BlendImprint, EndIntervalsAtOtherTypesKeepTheirEdgeExact)
{
    HALFEDGE_s* made = imprint_tolerant_end(5);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->edge->tolerance, NULL_DOUBLE);
}

TEST_F(BlendImprint, AnUnblendedSegmentNeedsNoBlocks)
{
    seg->type = BLE_unblended;
    const counts before = count();
    EXPECT_EQ(imprint(), 1);
    EXPECT_EQ(count().edges, before.edges);
}

TEST_F(BlendImprint, BlendedEdgesAreTheOwnersOfRequestsWithAType)
{
    const std::vector<EDGE_s*> found = BLE__blended_edges(reinterpret_cast<BODY_s*>(body));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], edge);
    write_exact_rolling_ball(edges[5]);
    EXPECT_EQ(BLE__blended_edges(reinterpret_cast<BODY_s*>(body)).size(), 2u);
}

// ---------------------------------------------------------------------------
// Twinning after the imprint
// ---------------------------------------------------------------------------

class BlendTwin : public BlendImprint {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BlendImprint::SetUp());
        rec->last->vxt = BLE_vxt_joint;
        record_of(H->other)->last->vxt = BLE_vxt_joint;
        blend_faces = LIS_create(LIS_pointer_type, LIS_temporary);
        side_lists = LIS_create(LIS_pointer_type, LIS_temporary);
        origins = LIS_create(LIS_integer_type, LIS_temporary);
    }

    bool twin(bool vertex_origins)
    {
        return ERR_protect(
            [&] {
                return twin_blends(&twinned, blend_faces, side_lists, &touched, &before, &after, origins,
                                   reinterpret_cast<BODY_s*>(body), vertex_origins);
            },
            [&](const ERR_record& r) {
                routine = r.routine;
                code = r.code;
                return false;
            });
    }

    // An end interval standing on the sheet halfedge given.
    static BLE_interval* on_sheet(HALFEDGE_s* sheet)
    {
        BLE_interval* i = BLE_create_interval();
        i->type = BLE_in_3s;
        i->sheet = reinterpret_cast<node*>(sheet);
        return i;
    }

    static std::vector<int> ints(LIST_s* list)
    {
        std::vector<int> out(static_cast<std::size_t>(LIS_length(list)));
        if (!out.empty()) LIS_get_entries(out.data(), list, 1, static_cast<int>(out.size()));
        return out;
    }

    LIST_s* blend_faces = nullptr;
    LIST_s* side_lists = nullptr;
    LIST_s* origins = nullptr;
    LIST_s* twinned = nullptr;
    LIST_s* touched = nullptr;
    LIST_s* before = nullptr;
    LIST_s* after = nullptr;
    int code = 0;
};

// Both side blocks degenerate: the blend is closed when the sheet
// halfedges found from its two ends are partners, and then lists nothing;
// otherwise it lists one blend face with its side faces and origin.
TEST_F(BlendTwin, ADegenerateBlendWhoseEndsMeetOnTheSheetIsClosed)
{
    struct closure_case {
        const char* name;
        bool partners;
        int listed;
    };
    for (const closure_case c : {closure_case{"partners", true, 0}, closure_case{"strangers", false, 1}}) {
        SCOPED_TRACE(c.name);
        LIS_delete_entries(blend_faces, 1, LIS_length(blend_faces));
        LIS_delete_entries(side_lists, 1, LIS_length(side_lists));
        LIS_delete_entries(origins, 1, LIS_length(origins));
        HALFEDGE_s* a = edges[3]->halfedge;
        HALFEDGE_s* b = c.partners ? a->other : edges[7]->halfedge;
        seg->sbb = block({}, seg);
        partner->sbb = block({}, partner);
        seg->xbb = block({}, seg);
        seg->ebb = block({on_sheet(a)}, seg);
        partner->ebb = block({on_sheet(b)}, partner);
        ASSERT_TRUE(twin(false)) << routine;
        EXPECT_EQ(LIS_length(blend_faces), c.listed);
        EXPECT_EQ(LIS_length(side_lists), c.listed) << "aligned";
        EXPECT_EQ(LIS_length(origins), c.listed) << "aligned";
    }
}

TEST_F(BlendTwin, OneEndFoundOnTheSheetFailsTheClosedTest)
{
    seg->sbb = block({}, seg);
    partner->sbb = block({}, partner);
    seg->xbb = block({}, seg);
    seg->ebb = block({on_sheet(edges[3]->halfedge)}, seg);
    partner->ebb = block({on_sheet(nullptr)}, partner);
    EXPECT_FALSE(twin(false));
    EXPECT_EQ(LIS_length(blend_faces), 0);
}

// The imprinted side intervals are twinned: each carries the body
// halfedge now, which carries it back as its twin record; the blend face
// comes from the sheet and its first side face is the imprinted face.
TEST_F(BlendTwin, ImprintedSideIntervalsAreTwinnedAndListedOnce)
{
    FACE_s* f = BLE__he_face(H);
    FACE_s* g = BLE__he_face(H->other);
    BLE_interval* side = interval_of(BLE_in_face, f, line_across(f, 0.5));
    HALFEDGE_s* sheet = edges[7]->halfedge;
    side->sheet = reinterpret_cast<node*>(sheet);
    seg->sbb = block({side}, seg);
    seg->xbb = block({}, seg);
    seg->ebb = block({}, seg);
    ASSERT_EQ(imprint(), 1) << routine;
    ASSERT_TRUE(twin(false)) << routine;
    HALFEDGE_s* made = BLE__old_halfedge(side->imp);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(side->imprint, reinterpret_cast<node*>(made));
    EXPECT_EQ(DS_find_ephemeral(made, BLE_twin_ephemeral), side);
    ASSERT_EQ(LIS_length(twinned), 1);
    EXPECT_EQ(LIS_pointer_at(twinned, 1), reinterpret_cast<node*>(made));
    ASSERT_EQ(LIS_length(blend_faces), 1);
    EXPECT_EQ(LIS_pointer_at(blend_faces, 1), reinterpret_cast<node*>(BLE__he_face(sheet->other)));
    ASSERT_EQ(LIS_length(side_lists), 1);
    auto* sides = reinterpret_cast<LIST_s*>(LIS_pointer_at(side_lists, 1));
    ASSERT_EQ(LIS_length(sides), 2);
    EXPECT_EQ(LIS_pointer_at(sides, 1), reinterpret_cast<node*>(BLE__he_face(made)));
    EXPECT_NE(BLE__he_face(made), g);
    EXPECT_EQ(ints(origins), std::vector<int>{DS_tag_of_node(edge)});
}

// A set-back blend ending in a many-edge interval replaces the vertex only
// when vertex origins are asked for; otherwise its origin is the edge.
TEST_F(BlendTwin, OriginsAreEdgesUnlessVertexOriginsAreAskedFor)
{
    for (const bool vertex_origins : {false, true}) {
        SCOPED_TRACE(vertex_origins);
        LIS_delete_entries(origins, 1, LIS_length(origins));
        LIS_delete_entries(blend_faces, 1, LIS_length(blend_faces));
        LIS_delete_entries(side_lists, 1, LIS_length(side_lists));
        seg->type = BLE_setback;
        seg->sbb = block({}, seg);
        seg->sbb->type = BLE_no_bound;
        partner->sbb = block({}, partner);
        partner->sbb->type = BLE_no_bound;
        seg->xbb = block({}, seg);
        BLE_interval* many = on_sheet(edges[3]->halfedge);
        many->type = BLE_in_many;
        seg->ebb = block({many}, seg);
        ASSERT_TRUE(twin(vertex_origins)) << routine;
        const int expected = DS_tag_of_node(vertex_origins ? static_cast<void*>(H->vertex) : static_cast<void*>(edge));
        EXPECT_EQ(ints(origins), std::vector<int>{expected});
    }
}

TEST_F(BlendTwin, AnIntervalTwinnedAgainstAnotherTwinRaisesTheTwinningCode)
{
    FACE_s* f = BLE__he_face(H);
    IFA_i* imp = line_across(f, 0.5);
    BLE_interval* first = interval_of(BLE_in_face, f, imp);
    seg->sbb = block({first}, seg);
    seg->xbb = block({}, seg);
    seg->ebb = block({}, seg);
    ASSERT_EQ(imprint(), 1) << routine;
    HALFEDGE_s* made = BLE__old_halfedge(imp);
    ASSERT_NE(made, nullptr);
    write_exact_rolling_ball(made->edge);
    bool removed = false;
    ASSERT_EQ(twin_interval(&removed, nullptr, first), made->other) << "no sheet: the partner";
    BLE_interval* second = interval_of(BLE_in_face, f, imp);
    second->sheet = reinterpret_cast<node*>(edges[7]->halfedge);
    const int raised = ERR_protect(
        [&] {
            twin_interval(&removed, nullptr, second);
            return 0;
        },
        [](const ERR_record& r) { return r.code; });
    EXPECT_EQ(raised, BLE_twin_failure_code);
    EXPECT_FALSE(removed);
}

TEST_F(BlendTwin, BoundaryEndsAreTaggedOnceByNeighbourAndVertexType)
{
    HALFEDGE_s* P = edges[3]->halfedge;
    struct end_case {
        const char* name;
        int next_type;  // 0: no next interval
        int V;
        bool after_tagged;
    };
    const end_case cases[] = {
        {"no next at type 10", 0, 10, true},
        {"no next at type 5", 0, 5, false},
        {"next on a face extension", BLE_in_face_ext, 5, true},
        {"next in a face", BLE_in_face, 10, false},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.name);
        LIST_s* b = LIS_create(LIS_integer_type, LIS_temporary);
        LIST_s* a = LIS_create(LIS_integer_type, LIS_temporary);
        BLE_interval* I = BLE_create_interval();
        I->imprint = reinterpret_cast<node*>(P);
        BLE_interval* prior = BLE_create_interval();
        I->previous = prior;
        prior->next = I;
        if (c.next_type != 0) {
            BLE_interval* n = BLE_create_interval();
            n->type = c.next_type;
            I->next = n;
            n->previous = I;
        }
        record_boundary_ends(b, a, I, c.V);
        record_boundary_ends(b, a, I, c.V);
        EXPECT_EQ(ints(a), c.after_tagged ? std::vector<int>{DS_tag_of_node(P->forward)} : std::vector<int>{});
        EXPECT_TRUE(ints(b).empty()) << "the previous interval lies in a face";
    }
    // The sheet side: a last interval of a block tags its sheet partner.
    LIST_s* b = LIS_create(LIS_integer_type, LIS_temporary);
    LIST_s* a = LIS_create(LIS_integer_type, LIS_temporary);
    BLE_interval* first = on_sheet(edges[5]->halfedge);
    BLE_interval* last = on_sheet(edges[6]->halfedge);
    first->next = last;
    last->previous = first;
    for (int k = 0; k < 2; ++k) {
        record_boundary_ends(b, a, first, 5);
        record_boundary_ends(b, a, last, 5);
    }
    EXPECT_EQ(ints(b), std::vector<int>{DS_tag_of_node(edges[5]->halfedge->other)});
    EXPECT_EQ(ints(a), std::vector<int>{DS_tag_of_node(edges[6]->halfedge->other)});
}

TEST_F(BlendTwin, SideFaceOfASegmentComesFromTheNearestNormalSideBlock)
{
    HALFEDGE_s* imprinted = edges[3]->halfedge;
    BLE_interval* I = BLE_create_interval();
    I->imprint = reinterpret_cast<node*>(imprinted);
    seg->sbb = block({}, seg);
    seg->sbb->type = BLE_no_bound;
    EXPECT_EQ(side_face_of_segment(seg, true), nullptr) << "no normal block anywhere";
    BLE_he_data* forward = rec->forward;
    if (forward != nullptr && forward->first != nullptr && seg->next == nullptr) {
        forward->first->sbb = block({I}, forward->first);
        EXPECT_EQ(side_face_of_segment(seg, true), BLE__he_face(imprinted)) << "the forward record's first segment";
        forward->first->sbb = nullptr;
    }
    seg->sbb = block({I}, seg);
    EXPECT_EQ(side_face_of_segment(seg, true), BLE__he_face(imprinted)) << "its own block";
}

// ---------------------------------------------------------------------------
// The imprint of one interval by the vertex type at its blend's end
// ---------------------------------------------------------------------------

class BlendEndImprint : public BlendImprint {
protected:
    // Runs the imprint of B; the code of an unwinding failure (with its
    // routine), or 1000 + the answer.
    int direct(BLE_interval* B)
    {
        return ERR_protect([&] { return 1000 + (BLE__direct_imprint(merged, H, B) ? 1 : 0); },
                           [&](const ERR_record& r) {
                               routine = r.routine;
                               return r.code;
                           });
    }

    // The interval of `type` in face f along the line from start to end, as
    // the only end block of the segment at a many-edge end (type 26) with no
    // cross block.
    BLE_interval* many_edge_end_interval(int type, FACE_s* f, vector start, vector end)
    {
        BLE_interval* B = interval_of(type, f, nullptr);
        const double length = std::sqrt(dot(end - start, end - start));
        node* line = reinterpret_cast<node*>(GDS_create_line(start, (1.0 / length) * (end - start), DS_temporary));
        B->start = {line, start, 0.0};
        B->end = {line, end, length};
        seg->ebb = block({B}, seg);
        seg->xbb = block({}, seg);
        rec->last->vxt = 26;
        return B;
    }
};

TEST_F(BlendEndImprint, EndsOfTypesWithoutAHandlerAreRefused)
{
    for (const int vxt : {5, 7, 30}) {
        SCOPED_TRACE(vxt);
        BLE_interval* B = interval_of(BLE_in_face_ext, BLE__he_face(H), nullptr);
        seg->ebb = block({B}, seg);
        rec->last->vxt = vxt;
        const counts before = count();
        EXPECT_EQ(direct(B), BLE_imprint_failure_code);
        EXPECT_EQ(routine, "BLE__direct_imprint");
        EXPECT_EQ(count().edges, before.edges);
    }
}

// At an end of type 28 on the partner side, the start halfedge comes from
// the partner's end block and the record across it: each missing link is a
// broken record and raises the imprint code instead of being followed.
TEST_F(BlendEndImprint, ABrokenPartnerChainRaisesTheImprintCode)
{
    struct broken_case {
        const char* name;
        int partner_ebb_length;  // intervals in the partner's end block
        bool across_named;       // the interval before the last names a halfedge
    };
    const broken_case cases[] = {
        {"no partner end interval", 0, false},
        {"no interval before the last", 1, false},
        {"no halfedge across", 2, false},
        {"a halfedge across without its last segment's side block", 2, true},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.name);
        BLE_interval* B = interval_of(BLE_side_face_ext, BLE__he_face(H), nullptr);
        seg->sbb = block({B}, seg);
        std::vector<BLE_interval*> ends;
        for (int k = 0; k < c.partner_ebb_length; ++k) ends.push_back(interval_of(BLE_in_face, nullptr, nullptr));
        if (c.across_named) ends[0]->other = reinterpret_cast<node*>(edges[4]->halfedge);
        partner->ebb = block(ends, partner);
        rec->last->vxt = 3;
        record_of(H->other)->last->vxt = 28;
        if (c.across_named) {
            write_exact_rolling_ball(edges[4]);
            ASSERT_NE(BLE_get_he_convexity(edges[4]->halfedge, false), 0);
            BLE_he_data* across = record_of(edges[4]->halfedge);
            ASSERT_NE(across, nullptr);
            ASSERT_NE(across->last, nullptr);
            across->last->sbb = nullptr;
        }
        EXPECT_EQ(direct(B), BLE_imprint_failure_code);
        EXPECT_EQ(routine, "BLE__imp_type_2_18_20");
    }
}

TEST_F(BlendEndImprint, AnEndOfType17NeedsTheNeighbouringSideIntervals)
{
    BLE_interval* B = interval_of(BLE_in_face_ext, BLE__he_face(H), nullptr);
    seg->sbb = block({}, seg);
    seg->ebb = block({B}, seg);
    rec->last->vxt = 17;
    EXPECT_EQ(direct(B), BLE_imprint_failure_code) << "no side intervals on either blend";
    EXPECT_EQ(routine, "imp_type_17_29");
}

// Ends of types 12 and 15 meet the blend of a neighbouring halfedge: a
// neighbouring record without its last segment is a broken record and
// raises the imprint code, with the sanitizers quiet.
TEST_F(BlendEndImprint, ANeighbouringRecordWithoutItsLastSegmentRaisesTheImprintCode)
{
    struct neighbour_case {
        int vxt;
        bool interval_before;  // B has a previous interval (type 12 reads its end side)
    };
    for (const neighbour_case c : {neighbour_case{12, true}, neighbour_case{15, false}}) {
        SCOPED_TRACE(c.vxt);
        BLE_interval* B = interval_of(BLE_in_face_ext, BLE__he_face(H), nullptr);
        BLE_interval* other = interval_of(BLE_in_face, BLE__he_face(H), nullptr);
        seg->ebb = c.interval_before ? block({other, B}, seg) : block({B, other}, seg);
        rec->last->vxt = c.vxt;
        BLE_he_data* neighbour =
            c.vxt == 12 ? BLE_he_data_backward(rec->other) : BLE_he_data_forward(rec)->other;
        ASSERT_NE(neighbour, nullptr);
        neighbour->first = nullptr;
        neighbour->last = nullptr;
        const counts before = count();
        EXPECT_EQ(direct(B), BLE_imprint_failure_code);
        EXPECT_EQ(count().edges, before.edges) << "nothing imprinted";
    }
}

// At a many-edge end (type 26), before a merged interval without cross
// block is imprinted between the halfedges found before and after it, the
// end vertex is split where the face comes back to it: here the face holds
// a spur at H's end, so two of its halfedges end at that vertex, while the
// vertex at H's start is met by the face once. The vertex at the start
// tells nothing; only a split at H's own end separates the spur.
TEST_F(BlendEndImprint, AManyEdgeEndSplitsItsVertexWhereTheFaceComesBackToIt)
{
    FACE_s* F = BLE__he_face(H);
    HALFEDGE_s* P = H->backward;
    HALFEDGE_s* R = H->forward;
    const vector end = H->vertex->point->pvec;
    const vector start = P->vertex->point->pvec;
    vector centre{0, 0, 0};
    for (const vector c : corners(F)) centre = centre + 0.25 * c;
    VERTEX_s* tip = EUL_make_edge_vertex(H);
    ASSERT_NE(tip, nullptr);
    ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(tip),
                                  reinterpret_cast<node*>(EUL_create_point(end + 0.25 * (centre - end), DS_permanent)),
                                  1),
              1);
    HALFEDGE_s* back = H->forward->forward;
    ASSERT_EQ(back->vertex, H->vertex);
    ASSERT_EQ(back->forward, R) << "the loop runs H, the spur out and back, then on";

    // The side intervals before and after B name halfedges from which the
    // searches step to P and to R.
    BLE_interval* before = interval_of(BLE_in_face_ext, F, nullptr);
    before->imprint = reinterpret_cast<node*>(H->other->forward->other);
    seg->sbb = block({before}, seg);
    BLE_interval* after = interval_of(BLE_in_face_ext, F, nullptr);
    after->imprint = reinterpret_cast<node*>(R->other->backward->other);
    partner->sbb = block({after}, partner);
    BLE_interval* B = many_edge_end_interval(BLE_in_merged, F, start, end);

    const auto vertices = [] {
        int n = 0;
        for (int t = 1; t <= DS_highest_tag(); ++t)
            if (node* v = DS_node_of_tag(t); v != nullptr && DS_node_type(v) == VERTEX_nt) ++n;
        return n;
    };
    const int was = vertices();
    EXPECT_EQ(direct(B), 1001) << routine;
    EXPECT_EQ(vertices(), was + 1) << "the spur's end of the vertex is split off";
    EXPECT_NE(tip->halfedge->other->vertex, H->vertex) << "the spur no longer meets H";
    EXPECT_NE(B->imprint, nullptr);
}

// At a many-edge end (type 26) without cross block, a many-face interval
// whose start halfedge lies in another face than its own has the edge after
// that halfedge slit at its start: the edge is doubled round a sliver face,
// whose far corner is split off the vertex there, and the interval starts
// from the sliver's side.
TEST_F(BlendEndImprint, AManyEdgeEndSlitsTheEdgeAfterAStartOutsideItsFace)
{
    FACE_s* F = BLE__he_face(H);
    FACE_s* G = BLE__he_face(H->other);
    HALFEDGE_s* P = H->backward;
    const vector start = P->vertex->point->pvec;
    const vector end = H->vertex->point->pvec;
    VERTEX_s* far = H->vertex;
    HALFEDGE_s* across = H->other;
    // The side interval before B names a halfedge from which the search
    // steps to P, which lies in F; B lies in G.
    BLE_interval* before = interval_of(BLE_in_face_ext, F, nullptr);
    before->imprint = reinterpret_cast<node*>(H->other->forward->other);
    seg->sbb = block({before}, seg);
    BLE_interval* B = many_edge_end_interval(BLE_many_face_ext, G, start, end);

    EXPECT_EQ(direct(B), 1001) << routine;
    ASSERT_EQ(P->forward, H);
    HALFEDGE_s* sliver = H->other;
    ASSERT_NE(sliver, nullptr);
    FACE_s* slit = BLE__he_face(sliver);
    EXPECT_NE(slit, G) << "H is paired across a sliver face now";
    EXPECT_NE(slit, F);
    EXPECT_EQ(H->vertex, far) << "H keeps its far vertex";
    ASSERT_EQ(BLE__he_face(across), G);
    EXPECT_EQ(BLE__he_face(across->other), slit) << "the old partner is paired across the sliver too";
    EXPECT_NE(across->other->vertex, far) << "the sliver's far corner has a vertex of its own";
    ASSERT_NE(B->imprint, nullptr);
    EXPECT_EQ(BLE__he_face(reinterpret_cast<HALFEDGE_s*>(B->imprint)), slit) << "B starts from the sliver's side";
    expect_sound();
}

// The mirror at the interval's end: a many-face interval whose end halfedge
// lies in another face than its own has that halfedge's edge slit; the
// sliver stays closed at the edge's far vertex, opens into the interval's
// face at the vertex the interval ends at, and the interval ends there. A
// split between halfedges of other vertices, or a collapse of the slit
// edge as if it were short, leaves no sound body.
TEST_F(BlendEndImprint, AManyEdgeEndSlitsTheEdgeOfAnEndOutsideItsFace)
{
    FACE_s* F = BLE__he_face(H);
    FACE_s* G = BLE__he_face(H->other);
    HALFEDGE_s* R = H->forward;
    const vector start = H->backward->vertex->point->pvec;
    const vector end = H->vertex->point->pvec;
    VERTEX_s* near = H->vertex;
    VERTEX_s* far = R->vertex;
    HALFEDGE_s* across = R->other;
    FACE_s* K = BLE__he_face(across);
    // The side interval after B names a halfedge from which the search
    // steps to R, which lies in F; B lies in G and has no start halfedge.
    BLE_interval* after = interval_of(BLE_in_face_ext, F, nullptr);
    after->imprint = reinterpret_cast<node*>(R->other->backward->other);
    partner->sbb = block({after}, partner);
    seg->sbb = block({}, seg);
    BLE_interval* B = many_edge_end_interval(BLE_many_face_ext, G, start, end);

    EXPECT_EQ(direct(B), 1001) << routine;
    ASSERT_EQ(H->forward, R);
    HALFEDGE_s* sliver = R->other;
    ASSERT_NE(sliver, nullptr);
    FACE_s* slit = BLE__he_face(sliver);
    EXPECT_NE(slit, K) << "R is paired across a sliver face now";
    EXPECT_EQ(slit, G) << "the sliver opens into B's face";
    EXPECT_EQ(R->vertex, far) << "R keeps its far vertex";
    ASSERT_EQ(BLE__he_face(across), K);
    EXPECT_EQ(BLE__he_face(across->other), slit) << "the old partner is paired across the sliver too";
    EXPECT_EQ(across->other->vertex, far) << "the sliver is closed at the far vertex";
    EXPECT_NE(sliver->vertex, across->vertex) << "the sliver's corner at the end has a vertex of its own";
    EXPECT_TRUE(sliver->vertex == near || across->vertex == near);
    ASSERT_NE(B->imprint, nullptr);
    EXPECT_EQ(BLE__he_face(reinterpret_cast<HALFEDGE_s*>(B->imprint)), slit) << "B ends on the sliver's side";
    expect_sound();
}

// At a many-edge end (type 26) a cross-block interval is made by splitting
// the vertex on the side of the first many-face interval of the end block
// that lies nearer its end; with both ends of that interval equally far the
// side is unknown and the imprint refuses.
TEST_F(BlendEndImprint, AManyEdgeEndRefusesAnXbbIntervalEquallyFarFromBothSides)
{
    const vector Q{0.002, 0.003, 0.004};
    const vector along{0.001, 0, 0};
    const auto at = [](int type, vector start, vector end, HALFEDGE_s* imprint) {
        BLE_interval* i = BLE_create_interval();
        i->type = type;
        i->start.pvec = start;
        i->end.pvec = end;
        i->imprint = reinterpret_cast<node*>(imprint);
        return i;
    };
    BLE_interval* many = at(BLE_many_face_ext, Q - along, Q + along, nullptr);
    BLE_interval* before = at(BLE_in_merged, Q - 2.0 * along, Q, edges[3]->halfedge);
    BLE_interval* after = at(BLE_in_merged, Q, Q + 2.0 * along, edges[5]->halfedge);
    seg->ebb = block({many, before, after}, seg);
    BLE_interval* B = at(BLE_in_merged, Q - along, Q, nullptr);
    seg->xbb = block({B}, seg);
    seg->sbb = block({}, seg);
    rec->last->vxt = 26;
    const counts was = count();
    EXPECT_EQ(direct(B), 1000) << routine;
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_STREQ(last.routine, "BLE__imp_type_26");
    EXPECT_EQ(last.error_class, ERR_mild_interface);
    EXPECT_EQ(count().edges, was.edges) << "nothing imprinted";
    EXPECT_EQ(B->imprint, nullptr);
}

}  // namespace
