// Graphical-output segments: the argument lists handed to the application
// for facets, strips, error segments and box segments, recorded by a stub
// put in the output table; a stub that leaves its status alone refuses.
#include "kernel/facet/ren.h"

#include "kernel/base/utl.h"
#include "tests/kernel/data/node_store_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The recording stub copies each call it receives into one of these, and the tests read the copies
// back once the REN_go_ function under test has returned. Tags, integers and doubles are copied
// because the stub is only handed pointers to them. A test builds a payload, turns it into a
// segment with REN_init_go_segment, passes that on and compares the recorded lists.
struct go_call {
    int segment_type;
    std::vector<int> tags;
    int geometry_count;
    std::vector<double> geometry;  // the first doubles handed over (at most 6)
    std::vector<int> integers;
    // The value of UTL_in_application during the call itself; by the time a test looks, the flag
    // has been put back.
    bool in_application;
};

// One list serves the whole program, so SetUp must empty it. A later push_back may move the
// elements, which is why tests take a reference only after the call they examine.
std::vector<go_call>& calls()
{
    static std::vector<go_call> list;
    return list;
}

// Counts arrive by pointer, as do the arrays; a tag count of 0 gives an empty vector.
void recording(const int* type, const int* n_tags, const int* tags, const int* n_geometry, const double* geometry,
               const int* n_integers, const int* integers, int* status)
{
    go_call c{*type, std::vector<int>(tags, tags + *n_tags), *n_geometry, {},
              std::vector<int>(integers, integers + *n_integers), UTL_in_application};
    // Box segments count doubles, facets and strips vectors: six doubles are
    // there either way.
    if (geometry != nullptr) c.geometry.assign(geometry, geometry + std::min(*n_geometry, 6));
    // Recording comes first, then the zero status that tells the caller the segment was accepted.
    calls().push_back(c);
    *status = 0;
}

// The status keeps whatever value the caller gave it beforehand, and that value has to read as a
// refusal.
void refusing(const int*, const int*, const int*, const int*, const double*, const int*, const int*, int*) {}

class GraphicalOutput : public NodeStore {
protected:
    void SetUp() override
    {
        NodeStore::SetUp();
        calls().clear();
        // The table is shared state, so each test starts with all three entries recording. Since
        // they are the same stub, a record does not show which entry was used.
        REN_go_table() = {recording, recording, recording};
    }
    void TearDown() override
    {
        // GoogleTest runs this even after a failed ASSERT, so stubs do not stay in the table for
        // later tests.
        REN_reset_go_table();
        NodeStore::TearDown();
    }

    // Faces and sides are both stood for by such a node, as these tests look only at the tag.
    static node* entity() { return DS_alloc_node(FACE_nt, 0, DS_permanent, nullptr); }
};

TEST_F(GraphicalOutput, FacetOfManySidesAndLoopsIsHandedOverWhole)
{
    // Ten loops of 9 sides take 90 vertices, which leaves 101 - 90 = 11 for the last loop.
    constexpr int n_vertices = 101, n_loops = 11;
    std::vector<int> sizes(n_loops, 9);
    sizes.back() = n_vertices - 9 * (n_loops - 1);
    // Normals and parameters are both switched on below, so each vertex takes three vectors, 303
    // in all.
    std::vector<vector> vectors(n_vertices * 3, vector{1, 2, 3});
    node* face = entity();
    node* side = entity();
    std::vector<node*> sides(n_vertices, side);
    // A side without a node must still hold its place in the tag list, as tag 0.
    sides[5] = nullptr;
    REN_go_payload payload;
    payload.facet = {n_loops, sizes.data(), n_vertices, vectors.data(), true, true, 0, sides.data()};
    const REN_go_segment facet = REN_init_go_segment('f', face, 4, payload);
    // The counter is not reset between tests, so only its increase is compared.
    const int calls_before = UTL_application_calls;
    REN_go_facet(&facet, -1);
    ASSERT_EQ(calls().size(), 1u);
    const go_call& c = calls()[0];
    EXPECT_EQ(c.segment_type, 2016);
    // The face's tag comes first and the 101 sides follow, so side i is at index i + 1 and the
    // null side 5 at index 6.
    ASSERT_EQ(c.tags.size(), 102u);
    EXPECT_EQ(c.tags[0], DS_tag_of_node(face));
    EXPECT_EQ(c.tags[1], DS_tag_of_node(side));
    EXPECT_EQ(c.tags[6], 0);
    EXPECT_EQ(c.geometry_count, n_vertices * 3);
    // Three leading integers (the number given to REN_init_go_segment, the geometry code, the loop
    // count) precede the 11 loop sizes, so the last size is at index 13.
    ASSERT_EQ(c.integers.size(), static_cast<std::size_t>(n_loops + 3));
    EXPECT_EQ(c.integers[0], 4);
    EXPECT_EQ(c.integers[1], 3016);
    EXPECT_EQ(c.integers[2], n_loops);
    EXPECT_EQ(c.integers[3 + 10], sizes.back());
    EXPECT_TRUE(c.in_application);
    EXPECT_FALSE(UTL_in_application);
    EXPECT_EQ(UTL_application_calls, calls_before + 1);
}

TEST_F(GraphicalOutput, GeometryCodesAndTagCountsOfFacets)
{
    int sizes[] = {3};
    // Room for the largest case: 3 vertices with 8 vectors each.
    vector vectors[24] = {};
    // Each row pairs payload flags with the expected code and counts. Derivatives raise the vector
    // count even with both flags false: 5 per vertex for first derivatives, 8 for second.
    const struct {
        const char* name;
        bool normals, parameters;
        int derivatives;
        bool with_entity;
        int code, vectors_per_vertex, tags;
    } cases[] = {
        {"plain", false, false, 0, false, 3007, 1, 0},
        {"normals", true, false, 0, true, 3008, 2, 1},
        {"parameters", false, true, 0, true, 3015, 2, 1},
        {"normals and parameters", true, true, 0, true, 3016, 3, 1},
        {"first derivatives", false, false, 1, true, 3019, 5, 1},
        {"second derivatives without normals", false, false, 2, true, 3020, 8, 1},
    };
    node* face = entity();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Emptied for each row, so that index 0 is this row's call.
        calls().clear();
        REN_go_payload payload;
        payload.facet = {1, sizes, 3, vectors, k.normals, k.parameters, k.derivatives, nullptr};
        // The side array is null, so the entity alone decides the tag count: 1 with a face, 0
        // without.
        const REN_go_segment facet = REN_init_go_segment('f', k.with_entity ? face : nullptr, 1, payload);
        REN_go_facet(&facet, -1);
        ASSERT_EQ(calls().size(), 1u);
        EXPECT_EQ(calls()[0].integers[1], k.code);
        EXPECT_EQ(calls()[0].geometry_count, 3 * k.vectors_per_vertex);
        EXPECT_EQ(static_cast<int>(calls()[0].tags.size()), k.tags);
    }
}

TEST_F(GraphicalOutput, MangledFacetsAndErrorSegmentsAreReported)
{
    // Must exist before the segments are handed over, so that it catches both reports.
    report_capture reports;
    int sizes[] = {3};
    vector vectors[3] = {};
    REN_go_payload payload;
    payload.facet = {1, sizes, 3, vectors, false, false, 0, nullptr};
    // The same REN_go_facet yields type 2016 for 'f' and 2022 for 'm'; the letter alone makes the
    // facet mangled.
    const REN_go_segment mangled = REN_init_go_segment('m', nullptr, 1, payload);
    REN_go_facet(&mangled, -1);
    EXPECT_EQ(calls().back().segment_type, 2022);
    EXPECT_TRUE(calls().back().tags.empty());

    node* face = entity();
    REN_go_payload error_payload;
    // Without a surface no geometry is handed over, and code 4002 stands in the integers.
    error_payload.has_surface = false;
    const REN_go_segment error = REN_init_go_segment('x', face, 2, error_payload);
    REN_go_error_segment(&error, -1);
    const go_call& c = calls().back();
    EXPECT_EQ(c.segment_type, 2018);
    EXPECT_EQ(c.tags, std::vector<int>{DS_tag_of_node(face)});
    EXPECT_EQ(c.geometry_count, 0);
    EXPECT_TRUE(c.geometry.empty());
    EXPECT_EQ(c.integers, (std::vector<int>{2, 4002}));

    ASSERT_EQ(reports.all().size(), 2u);
    EXPECT_EQ(reports.all()[0].format, "created a mangled facet (no tag)");
    EXPECT_EQ(reports.all()[1].format, "created an error segment $d");
    for (const captured_report& r : reports.all()) EXPECT_EQ(r.error_class, ERR_mild_internal);
}

TEST_F(GraphicalOutput, StripOfThreeVerticesHandsOverTheFaceAndItsSides)
{
    node* face = entity();
    node* side = entity();
    node* sides[3] = {side, nullptr, side};
    vector vectors[6] = {};
    REN_go_payload payload;
    // Three vertices with normals make 3 * 2 = 6 vectors. The strip has one side entry per vertex,
    // and the null one becomes tag 0 between its neighbours.
    payload.strip = {3, vectors, true, false, 0, sides};
    const REN_go_segment strip = REN_init_go_segment('s', face, 7, payload);
    REN_go_facet_strip(&strip, -1);
    const go_call& c = calls().back();
    EXPECT_EQ(c.segment_type, 2024);
    EXPECT_EQ(c.tags, (std::vector<int>{DS_tag_of_node(face), DS_tag_of_node(side), 0, DS_tag_of_node(side)}));
    EXPECT_EQ(c.geometry_count, 6);
    EXPECT_EQ(c.integers, (std::vector<int>{7, 3012, 3}));
}

TEST_F(GraphicalOutput, BoxSegmentsOpenAndClose)
{
    REN_go_payload payload;
    // Given as one interval per axis but handed over as the three lows and then the three highs:
    // 1, 3, 5, 2, 4, 6.
    payload.box_of_entity = {{1, 2}, {3, 4}, {5, 6}};
    const REN_go_segment body = REN_init_go_segment('B', nullptr, 3, payload);
    REN_go_start_segment(&body, -1);
    REN_go_stop_segment(&body, -1);
    ASSERT_EQ(calls().size(), 2u);
    // Opening and closing must pass identical arguments, so one set of checks covers both calls.
    for (const go_call& c : calls()) {
        EXPECT_EQ(c.segment_type, 2003);
        EXPECT_TRUE(c.tags.empty());
        EXPECT_EQ(c.geometry_count, 6);
        EXPECT_EQ(c.geometry, (std::vector<double>{1, 3, 5, 2, 4, 6}));
        EXPECT_EQ(c.integers, std::vector<int>{3});
    }
    // The payload still holds the box, yet an 'S' segment passes no geometry; its extra value
    // follows the number 3 in the integers instead.
    REN_go_segment special = REN_init_go_segment('S', nullptr, 3, payload);
    special.extra = 9;
    REN_go_start_segment(&special, -1);
    EXPECT_EQ(calls().back().segment_type, 2007);
    EXPECT_EQ(calls().back().geometry_count, 0);
    EXPECT_EQ(calls().back().integers, (std::vector<int>{3, 9}));
}

TEST_F(GraphicalOutput, UntouchedStatusIsARefusalThatUnwinds)
{
    // Only the opening entry refuses; the next SetUp puts the recorder back.
    REN_go_table().open_segment = refusing;
    REN_go_payload payload;
    payload.box_of_entity = {{0, 1}, {0, 1}, {0, 1}};
    const REN_go_segment face = REN_init_go_segment('F', nullptr, 1, payload);
    ERR_record failure;
    // The result tells the two paths apart: false if the start returns normally, true if the
    // handler ran. The handler copies the record out so it can be checked afterwards.
    const bool unwound = ERR_protect(
        [&] {
            REN_go_start_segment(&face, -1);
            return false;
        },
        [&](const ERR_record& r) {
            failure = r;
            return true;
        });
    ASSERT_TRUE(unwound);
    EXPECT_EQ(failure.code, 201);
    EXPECT_EQ(failure.error_class, ERR_severe);
    EXPECT_STREQ(failure.routine, "REN_go_start_segment");
    EXPECT_FALSE(UTL_in_application) << "the flag is restored before the refusal unwinds";
}

}  // namespace
