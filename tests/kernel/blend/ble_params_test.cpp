// Blend requests on the edges of the imported cube: written with
// `BLE_attach_blend_attribs`, read back through the halfedge enquiries, and
// the refusals that write nothing.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/base/utl.h"
#include "kernel/data/ass.h"
#include "kernel/data/lis.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"

#include <cmath>

namespace {

// Checks the round trip of a blend request: `request` builds it, BLE_attach_blend_attribs writes
// it onto edges as an attribute, and the tests read it back as raw fields or through the halfedge
// enquiries. The writing call is expected to answer 1 when attributes were attached and 2 when the
// request was refused, and after a refusal the edge must still be bare. Attributes that the writer
// would refuse or would not produce are put down field by field instead. The list handed to the
// writer can grow during the call, so each request gets a fresh one.
class BlendParameters : public BlendCube {
protected:
    // Gives a plain request: unit weights, no rib spacing, zero tolerance, not smooth. Members not
    // named here start from value initialisation, so a test overrides just what it is about,
    // usually the tolerance.
    static BLE_parameters request(int type, double r1, double r2, double r3, double r4)
    {
        BLE_parameters p{};
        p.ranges[0] = r1;
        p.ranges[1] = r2;
        p.ranges[2] = r3;
        p.ranges[3] = r4;
        p.weights[0] = p.weights[1] = 1;
        p.ribspace = 0;
        p.tolerance = 0;
        p.type = type;
        // An attribute with draw 0 is not reported as blended, so without this the read-back tests
        // would find their edges unblended.
        p.draw = 1;
        p.smooth = 0;
        return p;
    }

    // The order given is kept, and it matters: the points of a variable radius stay on the first
    // edge listed.
    LIST_s* list_of(std::initializer_list<EDGE_s*> members)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (EDGE_s* e : members) LIS_append_pointer(list, e);
        return list;
    }

    // A null answer is how the tests tell that nothing was written. The lookup goes through the
    // current blend definition, so it depends on that definition being found.
    static ATTRIBUTE_s* attrib_of(EDGE_s* edge)
    {
        return ASS_find_attrib(reinterpret_cast<node*>(edge), BLE_blend_attdef());
    }

    // Writes an attribute by hand (fields 0 and 1 only).
    static void write_attrib(EDGE_s* edge, const double reals[8], const int integers[5])
    {
        // A fatal failure in the called helper makes write_attrib return as well, but the test
        // that called write_attrib goes on to its next line.
        ASSERT_NO_FATAL_FAILURE(write_blend_fields(edge, reals, integers));
    }
};

// The definition reached through the blend module and the one found by a search for type 8022 must
// be the same node, not two alike.
TEST_F(BlendParameters, TheDefinitionIsTheSystemsBlendAttribute)
{
    ATTRIB_DEF_s* definition = BLE_blend_attdef();
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition, ASS_find_attdef_by_type(8022));
}

// The cached definition is dropped at every memory event (a session mark, a
// rollback, memory given back), so the next request looks it up afresh: with
// the definition taken out of the session's chain, that lookup finds none.
TEST_F(BlendParameters, AMemoryEventMakesTheDefinitionLookedUpAgain)
{
    ATTRIB_DEF_s* definition = BLE_blend_attdef();
    ASSERT_NE(definition, nullptr);
    // The walk keeps the address of the pointer that leads to the definition, be it the head of
    // the chain or a predecessor's next. Taking the definition out and putting it back are then
    // one assignment each.
    ATTRIB_DEF_s** link = &DS_session_data()->attrib_def;
    while (*link != nullptr && *link != definition) link = &(*link)->next;
    // The walk also ends at the null that closes the chain. Stopping here keeps the loop below
    // from writing there.
    ASSERT_EQ(*link, definition);
    for (const int event : {1, 2}) {
        // Needed in the second pass too: the lookup that ended the first pass found nothing, so
        // this call fetches the definition again while it is back in the chain.
        ASSERT_EQ(BLE_blend_attdef(), definition) << "event " << event;
        *link = definition->next;  // out of the chain
        // The chain no longer leads to the definition, so equality here can come from the cached
        // pointer alone.
        const bool cached = BLE_blend_attdef() == definition;
        UTL_memory_event(event);
        // The answer is stored and judged later, so that the chain is whole again before anything
        // is reported.
        ATTRIB_DEF_s* const looked_up = BLE_blend_attdef();
        *link = definition;  // back in its place
        EXPECT_TRUE(cached) << "event " << event << ": without an event the cached definition is kept";
        EXPECT_EQ(looked_up, nullptr) << "event " << event;
    }
    // The last lookup after an event found nothing, and no event has come since. Finding the
    // definition now shows that a miss is not remembered.
    EXPECT_EQ(BLE_blend_attdef(), definition);
}

// Without an attribute the enquiries still fill their outputs with defaults, so a caller may read
// them even after a negative answer.
TEST_F(BlendParameters, AnEdgeWithoutAttributeHasNoBlend)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    EXPECT_FALSE(BLE_he_is_blended(he));
    EXPECT_EQ(BLE_he_blend_type(he), BLE_unblended);
    // Starting from zeros means that the null range, the weight of 1 and the smooth of 1 checked
    // below were set by the enquiry.
    BLE_parameters params{};
    EXPECT_EQ(BLE_he_blend_parameters(&params, he), BLE_fp_no_blend);
    EXPECT_EQ(params.type, BLE_unblended);
    EXPECT_EQ(params.ranges[0], NULL_DOUBLE);
    EXPECT_EQ(params.weights[1], 1);
    EXPECT_EQ(params.smooth, 1);
    // Left unset on purpose: the call has to write all nine options although it answers false.
    bool options[9];
    EXPECT_FALSE(BLE_read_blend_flags(options, he));
    const bool defaults[9] = {false, true, false, true, true, true, true, false, false};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(options[i], defaults[i]) << "option " << i;
    FACE_s* f1 = nullptr;
    FACE_s* f2 = nullptr;
    // The null answer stands for the missing attribute, yet both faces are given: first that of
    // the edge's own halfedge, then that of its partner.
    EXPECT_EQ(BLE_edge_blend_parameters(&f1, &f2, edges[0]), nullptr);
    EXPECT_EQ(f1, edges[0]->halfedge->loop->face);
    EXPECT_EQ(f2, edges[0]->halfedge->other->loop->face);
}

TEST_F(BlendParameters, ExactRollingBallOnAConvexEdgeReadsBackNegated)
{
    BLE_parameters p = request(BLE_exact_rb, 0.01, 0.01, 0.01, 0.01);
    LIST_s* done = LIS_create(LIS_pointer_type, LIS_temporary);
    // A count of 0 goes with null points and vectors, and the closing false keeps the blend to the
    // listed edge, with no carrying on to neighbours.
    ASSERT_EQ(BLE_attach_blend_attribs(done, &p, list_of({edges[0]}), 0, nullptr, nullptr, false), 1);
    EXPECT_EQ(LIS_length(done), 1);
    ATTRIBUTE_s* a = attrib_of(edges[0]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ASS_field_length(a, 2), 0) << "no variable points";
    EXPECT_EQ(ASS_field_length(a, 4), 0) << "no cliff tag";

    HALFEDGE_s* he = edges[0]->halfedge;
    EXPECT_TRUE(BLE_he_is_blended(he));
    EXPECT_EQ(BLE_he_blend_type(he), BLE_exact_rb);
    BLE_parameters params{};
    EXPECT_EQ(BLE_he_blend_parameters(&params, he), BLE_fp_ok);
    // The sign comes from the edge's convexity and not from the request: 0.01 asked for on this
    // convex edge reads as -0.01. Further down the same attribute read with a stated concave
    // convexity gives +0.01.
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(params.ranges[i], -0.01) << "range " << i + 1;
    EXPECT_EQ(params.rib, false);
    EXPECT_EQ(params.draw, 1);
    // The enquiry built the chains: one convex pair, blended.
    BLE_he_data* rec = record_of(he);
    // Fatal checks, because the lines below go through the record and its first segment.
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->first, nullptr);
    EXPECT_EQ(rec->first->convexity, BLE_convex);
    EXPECT_EQ(rec->first->type, BLE_exact_rb);
    EXPECT_EQ(rec->other->first->type, BLE_exact_rb);
    EXPECT_TRUE(BLE_he_is_blended(he->other));
    // Seen from the caller's convexity.
    BLE_parameters concave{};
    EXPECT_EQ(BLE_he_blend_parameters_with_convexity(&concave, he, BLE_concave), BLE_fp_ok);
    EXPECT_DOUBLE_EQ(concave.ranges[0], 0.01);
}

TEST_F(BlendParameters, UnequalExactRangesAreIllegalAndRefusedWithoutWriting)
{
    // Range 3 is 0.010001 against 0.01 for the others. An exact rolling ball needs four equal
    // ranges, and a difference of 1e-6 is already too much.
    BLE_parameters p = request(BLE_exact_rb, 0.01, 0.01, 0.01 + 1e-6, 0.01);
    LIST_s* done = LIS_create(LIS_pointer_type, LIS_temporary);
    // Two edges are listed so that a partial write would show: neither may hold an attribute after
    // the refusal.
    EXPECT_EQ(BLE_attach_blend_attribs(done, &p, list_of({edges[0], edges[1]}), 0, nullptr, nullptr, false), 2);
    EXPECT_EQ(LIS_length(done), 0);
    EXPECT_EQ(attrib_of(edges[0]), nullptr);
    EXPECT_EQ(attrib_of(edges[1]), nullptr);

    // The same unequal ranges are now put down by hand, since the writer refuses them; reading has
    // to judge the values by itself. Reals 0 to 3 are the ranges, integer 0 is the type and
    // integer 4 the flag word.
    const double reals[8] = {0.01, 0.01, 0.01 + 1e-6, 0.01, 0, 0, 1, 1};
    const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
    write_attrib(edges[0], reals, integers);
    BLE_parameters params{};
    EXPECT_EQ(BLE_he_blend_parameters(&params, edges[0]->halfedge), BLE_fp_illegal);
}

// One request that must be refused for the reason its name gives. The name is also the message
// when a row fails.
struct refusal_case {
    const char* name;
    int type;
    double tolerance;
    bool rib;
    double ribspace;
    // Used for all four ranges, so that no row is refused merely for unequal ones.
    double range;
};

TEST_F(BlendParameters, RequestsRefusedAsAWhole)
{
    const refusal_case cases[] = {
        {"offset blends are refused", BLE_offset, 0, false, 0, 0.01},
        {"approximate rolling balls are refused", BLE_approx_rb, 0, false, 0, 0.01},
        {"a rolling ball with a tolerance", BLE_exact_rb, 1e-5, false, 0, 0.01},
        {"a variable radius without tolerance", BLE_var_rad, 0, false, 0, 0.01},
        {"ribs with a negative spacing", BLE_exact_rb, 0, true, -1e-3, 0.01},
        {"a range within twice the edge tolerance", BLE_exact_rb, 0, false, 0, 1e-9},
        {"a range beyond the modelling size", BLE_exact_rb, 0, false, 0, 1e6},
    };
    for (const refusal_case& c : cases) {
        BLE_parameters p = request(c.type, c.range, c.range, c.range, c.range);
        p.tolerance = c.tolerance;
        p.rib = c.rib;
        p.ribspace = c.ribspace;
        LIST_s* done = LIS_create(LIS_pointer_type, LIS_temporary);
        // Non-fatal checks let the later rows run after a failure. The rows share one edge, which
        // works as long as each refusal leaves it bare.
        EXPECT_EQ(BLE_attach_blend_attribs(done, &p, list_of({edges[2]}), 0, nullptr, nullptr, false), 2) << c.name;
        EXPECT_EQ(attrib_of(edges[2]), nullptr) << c.name;
    }
}

// A variable radius asked for on three edges is split up: the first edge keeps the type and the
// points, the others are written as exact rolling balls without any.
TEST_F(BlendParameters, VariableRadiusKeepsItsPointsOnTheFirstEdgeOnly)
{
    EDGE_s* first = edges[0];
    HALFEDGE_s* h = first->halfedge;
    // A halfedge's vertex is the one it runs to, so its start is the vertex of its partner. The
    // points are listed in that direction and should come out as fractions 0, 0.5 and 1.
    const vector start = h->other->vertex->point->pvec;
    const vector end = h->vertex->point->pvec;
    const vector mid = 0.5 * (start + end);
    const vector points[3] = {start, mid, end};
    const vector vectors[3] = {{0.001, 0.001, 0}, {0.002, 0.002, 0}, {0.001, 0.001, 0}};
    BLE_parameters p = request(BLE_var_rad, 0.001, 0.001, 0.001, 0.001);
    // A variable radius with zero tolerance is refused, so the value from `request` has to be
    // replaced.
    p.tolerance = 1e-5;
    LIST_s* done = LIS_create(LIS_pointer_type, LIS_temporary);
    ASSERT_EQ(BLE_attach_blend_attribs(done, &p, list_of({first, edges[1], edges[2]}), 3, points, vectors, false), 1);
    EXPECT_EQ(LIS_length(done), 3);

    ATTRIBUTE_s* a = attrib_of(first);
    ASSERT_NE(a, nullptr);
    int integers[5] = {};
    int count = 0;
    ASS_read_field(&count, a, 1, integers);
    EXPECT_EQ(integers[0], BLE_var_rad);
    ASSERT_EQ(ASS_field_length(a, 2), 3);
    double fractions[3] = {};
    ASS_read_field(&count, a, 2, fractions);
    // Field 2 holds places along the edge as fractions of it, not coordinates; the midpoint of the
    // straight edge gives 0.5.
    EXPECT_NEAR(fractions[0], 0, 1e-12);
    EXPECT_NEAR(fractions[1], 0.5, 1e-9);
    EXPECT_NEAR(fractions[2], 1, 1e-12);
    // Field 3 goes with field 2, one entry for each point.
    EXPECT_EQ(ASS_field_length(a, 3), 3);

    for (EDGE_s* other : {edges[1], edges[2]}) {
        ATTRIBUTE_s* b = attrib_of(other);
        ASSERT_NE(b, nullptr);
        ASS_read_field(&count, b, 1, integers);
        EXPECT_EQ(integers[0], BLE_exact_rb);
        EXPECT_EQ(ASS_field_length(b, 2), 0);
        EXPECT_EQ(ASS_field_length(b, 3), 0);
        EXPECT_EQ(integers[4] & BLE_carried_flag, 0) << "listed edges are not carried";
    }
}

// Only the first point at the start vertex is put at 0; a second one
// within the vertex's reach is measured along the edge (the end of a
// closed edge is told from its start so).
TEST_F(BlendParameters, OnlyTheFirstVariablePointAtTheStartVertexIsPutAtZero)
{
    HALFEDGE_s* h = edges[3]->halfedge;
    const vector start = h->other->vertex->point->pvec;
    const vector end = h->vertex->point->pvec;
    const double length = std::sqrt(dot(end - start, end - start));
    // A point half the linear resolution away from the start vertex: distinct from it, but within
    // its reach. Dividing by the length turns the distance into a fraction of the edge, the same
    // fraction expected back in field 2.
    const vector near_start = start + (0.5 * RES_session_linear() / length) * (end - start);
    const vector points[3] = {start, near_start, end};
    const vector vectors[3] = {{0.001, 0.001, 0}, {0.001, 0.001, 0}, {0.001, 0.001, 0}};
    BLE_parameters p = request(BLE_var_rad, 0.001, 0.001, 0.001, 0.001);
    p.tolerance = 1e-5;
    LIST_s* done = LIS_create(LIS_pointer_type, LIS_temporary);
    ASSERT_EQ(BLE_attach_blend_attribs(done, &p, list_of({edges[3]}), 3, points, vectors, false), 1);
    ATTRIBUTE_s* a = attrib_of(edges[3]);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(ASS_field_length(a, 2), 3);
    double fractions[3] = {};
    int count = 0;
    ASS_read_field(&count, a, 2, fractions);
    // An exact comparison, because the first point is put at 0 and not measured.
    EXPECT_EQ(fractions[0], 0.0);
    EXPECT_GT(fractions[1], 0.0) << "the second point near the start is measured along the edge";
    EXPECT_NEAR(fractions[1], 0.5 * RES_session_linear() / length, 1e-9);
    EXPECT_NEAR(fractions[2], 1, 1e-12);
}

// Two points do not make the request fail: the attribute is attached, but both of its point fields
// stay empty.
TEST_F(BlendParameters, TwoVariablePointsAreWrittenAsNone)
{
    HALFEDGE_s* h = edges[3]->halfedge;
    const vector points[2] = {h->other->vertex->point->pvec, h->vertex->point->pvec};
    const vector vectors[2] = {{0.001, 0.001, 0}, {0.002, 0.002, 0}};
    BLE_parameters p = request(BLE_var_rad, 0.001, 0.001, 0.001, 0.001);
    p.tolerance = 1e-5;
    LIST_s* done = LIS_create(LIS_pointer_type, LIS_temporary);
    ASSERT_EQ(BLE_attach_blend_attribs(done, &p, list_of({edges[3]}), 2, points, vectors, false), 1);
    ATTRIBUTE_s* a = attrib_of(edges[3]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ASS_field_length(a, 2), 0);
    EXPECT_EQ(ASS_field_length(a, 3), 0);
}

TEST_F(BlendParameters, AVariablePointOffTheEdgeIsRefused)
{
    HALFEDGE_s* h = edges[3]->halfedge;
    const vector start = h->other->vertex->point->pvec;
    const vector end = h->vertex->point->pvec;
    // One whole edge length past the end vertex: on the line of the edge, but at place 2 where the
    // edge runs from 0 to 1.
    const vector beyond = end + (end - start);
    const vector points[3] = {start, beyond, end};
    const vector vectors[3] = {{0.001, 0.001, 0}, {0.002, 0.002, 0}, {0.001, 0.001, 0}};
    BLE_parameters p = request(BLE_var_rad, 0.001, 0.001, 0.001, 0.001);
    p.tolerance = 1e-5;
    LIST_s* done = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(BLE_attach_blend_attribs(done, &p, list_of({edges[3]}), 3, points, vectors, false), 2);
    // The first and last points are good, so a single bad one is enough to refuse the request as a
    // whole.
    EXPECT_EQ(attrib_of(edges[3]), nullptr);
}

TEST_F(BlendParameters, FlagWordDecodesTheOptions)
{
    const double reals[8] = {0.01, 0.01, 0.01, 0.01, 0, 0, 1, 1};
    // 0x390 has bits 4, 7, 8 and 9 set. Compared with the defaults of an edge without attribute,
    // this word turns options 1 to 6 round: 2 becomes true and 1, 3, 4, 5 and 6 become false.
    const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0x390};
    write_attrib(edges[4], reals, integers);
    bool options[9];
    ASSERT_TRUE(BLE_read_blend_flags(options, edges[4]->halfedge));
    EXPECT_FALSE(options[0]);
    EXPECT_FALSE(options[1]);
    EXPECT_TRUE(options[2]);
    EXPECT_FALSE(options[3]);
    EXPECT_FALSE(options[4]);
    EXPECT_FALSE(options[5]);
    EXPECT_FALSE(options[6]);
    EXPECT_FALSE(options[7]);
    EXPECT_FALSE(options[8]);
}

TEST_F(BlendParameters, AShortAttributeReadsItsMissingValuesAsDefaults)
{
    // A received attribute may hold fewer values than the request has.
    ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
    // Two reals and one integer cover ranges 1 and 2 and the type; whatever comes after them is
    // missing from the attribute.
    const double reals[2] = {0.02, 0.03};
    const int integers[1] = {BLE_chamfer};
    ASS_set_field(a, 0, 2, reals);
    ASS_set_field(a, 1, 1, integers);
    ASSERT_EQ(ASS_attach_attrib(reinterpret_cast<node*>(edges[5]), a), 1);
    BLE_parameters params{};
    // This reads the attribute itself, and the ranges come back as stored, 0.02 and 0.03, without
    // a sign for convexity.
    BLE_read_blend_parameters(&params, a, edges[5]);
    EXPECT_EQ(params.ranges[0], 0.02);
    EXPECT_EQ(params.ranges[1], 0.03);
    // A missing range reads as the null value, which keeps it apart from a range of zero.
    EXPECT_EQ(params.ranges[2], NULL_DOUBLE);
    EXPECT_EQ(params.type, BLE_chamfer);
    // A missing draw reads as 0, and that alone makes the halfedge unblended although a type and
    // two ranges are there.
    EXPECT_EQ(params.draw, 0);
    EXPECT_FALSE(BLE_he_is_blended(edges[5]->halfedge)) << "draw 0 is not blended";
}

TEST_F(BlendParameters, SideRangesByHalfedgeAndSwitch)
{
    // Four different ranges show which one was picked: the edge's own halfedge takes 3, or 4 with
    // the switch on, and its partner takes 1 or 2.
    BLE_parameters p = request(BLE_chamfer, 1, 2, 3, 4);
    HALFEDGE_s* own = edges[0]->halfedge;
    // A face of reversed sense turns the sign of the answer, so each side's expected value uses
    // the sense of its own face.
    const double sign_own = own->loop->face->sense == '-' ? -1 : 1;
    const double sign_other = own->other->loop->face->sense == '-' ? -1 : 1;
    EXPECT_EQ(BLE_he_side_range(&p, own, false, nullptr), 3 * sign_own);
    EXPECT_EQ(BLE_he_side_range(&p, own, true, nullptr), 4 * sign_own);
    EXPECT_EQ(BLE_he_side_range(&p, own->other, false, nullptr), 1 * sign_other);
    EXPECT_EQ(BLE_he_side_range(&p, own->other, true, nullptr), 2 * sign_other);
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    // A range set on the segment goes before those of the request, and the expected 7 has no
    // factor for the face's sense.
    seg->range = 7;
    EXPECT_EQ(BLE_he_side_range(&p, own, false, seg), 7) << "a segment's own range";
}

TEST_F(BlendParameters, RangeChecks)
{
    // The second argument is the tolerance, and the bound is twice its value: 1e-3 against 1e-3
    // fails, while 2e-3 lies exactly on the bound and passes.
    EXPECT_FALSE(BLE_check_range(1e-3, 1e-3));
    EXPECT_TRUE(BLE_check_range(2e-3, 1e-3));
    // A negative range is not refused for its sign, and with a null tolerance the modelling size
    // still limits it from above.
    EXPECT_TRUE(BLE_check_range(-5, NULL_DOUBLE));
    EXPECT_FALSE(BLE_check_range(2 * RES_size(), NULL_DOUBLE));
    EXPECT_TRUE(BLE_check_ribspace(0));
    EXPECT_FALSE(BLE_check_ribspace(-1e-3));
    // Ranges 2 and 4 are zero here and in the exact request below, so the different answers come
    // from the type.
    BLE_parameters var = request(BLE_var_rad, 0.01, 0, 0.01, 0);
    EXPECT_TRUE(BLE_check_edge_ranges(&var, edges[0])) << "zero ranges pass for a variable radius";
    BLE_parameters exact = request(BLE_exact_rb, 0.01, 0, 0.01, 0);
    EXPECT_FALSE(BLE_check_edge_ranges(&exact, edges[0]));
    BLE_parameters chamfer = request(BLE_chamfer, 0.01, 0, 0, 0);
    EXPECT_TRUE(BLE_check_edge_ranges(&chamfer, edges[0])) << "range 1 alone suffices for a chamfer";
}

TEST_F(BlendParameters, RemoveDeletesTheAttribute)
{
    BLE_parameters p = request(BLE_exact_rb, 0.01, 0.01, 0.01, 0.01);
    LIST_s* done = LIS_create(LIS_pointer_type, LIS_temporary);
    ASSERT_EQ(BLE_attach_blend_attribs(done, &p, list_of({edges[6]}), 0, nullptr, nullptr, false), 1);
    ASSERT_NE(attrib_of(edges[6]), nullptr);
    BLE_remove_blend_attrib(edges[6]);
    EXPECT_EQ(attrib_of(edges[6]), nullptr);
    BLE_remove_blend_attrib(edges[6]);  // none: nothing happens
}

TEST_F(BlendParameters, CarriedOnEdgesHaveTheCarriedBit)
{
    // Every halfedge's vertex type set: 23 (two edges meet) at one end of
    // the listed edge, so that the blend is carried on to the edge across
    // the next halfedge; no continuation elsewhere.
    for (EDGE_s* e : edges) {
        for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other}) {
            // The convexity enquiry makes the records and their segments; before it there is no
            // last segment to write a vertex type to.
            BLE_get_he_convexity(h, false);
            record_of(h)->last->vxt = 2;
        }
    }
    HALFEDGE_s* h = edges[7]->halfedge;
    record_of(h)->last->vxt = 23;
    // The edge that carrying on should reach, one turn round the end vertex of the listed
    // halfedge.
    EDGE_s* carried = BLE_he_across_next(h)->edge;

    BLE_parameters p = request(BLE_exact_rb, 0.01, 0.01, 0.01, 0.01);
    LIST_s* done = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* listed = list_of({edges[7]});
    ASSERT_EQ(BLE_attach_blend_attribs(done, &p, listed, 0, nullptr, nullptr, true), 1);
    // The caller's own list grows by the carried edge, so after the call it no longer tells what
    // was asked for.
    EXPECT_EQ(LIS_length(listed), 2);
    EXPECT_EQ(LIS_length(done), 2);
    // List positions count from 1, so the carried edge comes second, after the listed one.
    EXPECT_EQ(LIS_pointer_at(done, 2), reinterpret_cast<node*>(carried));
    int integers[5] = {};
    int count = 0;
    ASS_read_field(&count, attrib_of(edges[7]), 1, integers);
    EXPECT_EQ(integers[4] & BLE_carried_flag, 0);
    ASSERT_NE(attrib_of(carried), nullptr);
    ASS_read_field(&count, attrib_of(carried), 1, integers);
    // The bit is what tells an edge reached by carrying on from a listed one, whose flag word has
    // it clear.
    EXPECT_NE(integers[4] & BLE_carried_flag, 0);
    EXPECT_EQ(record_of(edges[7]->halfedge)->first->type, BLE_exact_rb) << "segments take the type";
}

// No vertex types are set beforehand here, so the 2 found at both ends afterwards was worked out
// during the call.
TEST_F(BlendParameters, CarryingOnStopsAtCornersOfUnblendedEdges)
{
    BLE_parameters p = request(BLE_exact_rb, 0.01, 0.01, 0.01, 0.01);
    LIST_s* done = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* listed = list_of({edges[8]});
    ASSERT_EQ(BLE_attach_blend_attribs(done, &p, listed, 0, nullptr, nullptr, true), 1);
    EXPECT_EQ(LIS_length(listed), 1) << "no edge continues the blend at either corner";
    EXPECT_EQ(LIS_length(done), 1);
    for (HALFEDGE_s* he : {edges[8]->halfedge, edges[8]->halfedge->other})
        EXPECT_EQ(record_of(he)->last->vxt, 2) << "a corner whose other two edges are unblended";
}

}  // namespace
