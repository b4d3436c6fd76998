// The facet tables made from the faceter's work lists: what is copied, how
// coincident points of one body are merged, how open fins are paired, and
// that tables which cannot be allocated fail the call.
//
// Merging goes through a spatial hash; `pairwise_data_point` below is the
// plain method that compares every later candidate of a body with each
// surviving one, and the hash must give the very same tables.
#include "facet_work_lists.h"
#include "gmu_test_session.h"

#include "kernel/maths/res.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using facet_test::candidate_list;
using facet_test::candidates_of;
using facet_test::int_list;
using facet_test::real_list;
using gmu_test::test_call;

// What a test faceter wrote: the lists of the chosen tables and the
// auxiliary lists, as plain arrays (an absent vector: list not made).
struct faceter_output {
    int n_facets = 0;
    int n_fins = 0;
    int n_data = 0;
    std::vector<std::pair<int, std::vector<int>>> int_tables;
    std::vector<std::pair<int, std::vector<double>>> real_tables;
    std::vector<int> open_fins;                   // triples
    std::vector<int> identities;                  // pairs
    std::vector<FCT_merge_candidate> candidates;
    std::vector<int> body_marks;
};

FCT_work_lists work_lists_of(const faceter_output& out)
{
    FCT_work_lists work;
    work.n_facets = out.n_facets;
    work.n_fins = out.n_fins;
    work.n_data = out.n_data;
    for (const auto& [index, values] : out.int_tables) work.tables[index] = int_list(values);
    for (const auto& [index, values] : out.real_tables) work.tables[index] = real_list(values);
    if (!out.open_fins.empty()) work.open_fins = int_list(out.open_fins);
    if (!out.identities.empty()) work.point_identities = int_list(out.identities);
    if (!out.candidates.empty()) work.merge_candidates = candidate_list(out.candidates);
    if (!out.body_marks.empty()) work.body_marks = int_list(out.body_marks);
    return work;
}

// Runs the tables builder inside a heavy call, as `GM_TOPOL_facet` does.
GM_ERROR_code_t build_tables(const faceter_output& out, bool general, GM_facet_tables* tables)
{
    return test_call("GM_TEST_facet_tables", true, [&]() -> GM_ERROR_code_t {
        GMU__reset_facet_tables_state();
        FCT_work_lists work = work_lists_of(out);
        if (!GMU__facet_tables_from_lists(work, general, tables)) return GMU_raise_deferred_error();
        return 0;
    });
}

template <class Entry>
std::vector<Entry> entries(const GM_facet_table<Entry>& table)
{
    return std::vector<Entry>(table.array, table.array + table.length);
}

template <class Entry>
void free_table(GM_facet_table<Entry>& table)
{
    if (table.array != nullptr) {
        EXPECT_EQ(GM_MEMORY_free(table.array), 0);
    }
    table = {};
}

void free_tables(GM_facet_tables& t)
{
    free_table(t.facet_fin);
    free_table(t.fin_fin);
    free_table(t.fin_data);
    free_table(t.data_point);
    free_table(t.data_normal);
    free_table(t.data_param);
    free_table(t.point_vec);
    free_table(t.normal_vec);
    free_table(t.param_uv);
    free_table(t.param_dp);
    free_table(t.param_d2p);
    free_table(t.facet_face);
    free_table(t.table_12);
    free_table(t.fin_entity);
    free_table(t.table_14);
    free_table(t.facet_notes);
}

// The tables a faceter output gives, with the arrays freed again.
struct built {
    GM_ERROR_code_t code;
    GM_facet_tables tables;
    std::vector<int> data_point;
    std::vector<int> fin_fin;
};

built build(const faceter_output& out, bool general = false)
{
    built b{};
    b.code = build_tables(out, general, &b.tables);
    b.data_point = entries(b.tables.data_point);
    b.fin_fin = entries(b.tables.fin_fin);
    free_tables(b.tables);
    return b;
}

// ---------------------------------------------------------------------------
// The pairwise method
// ---------------------------------------------------------------------------

long long pairwise_key(const double* p, double scale)
{
    const double key = std::trunc(std::fabs(p[0] + p[1] + p[2]) * scale);
    return key < 9.0e18 ? static_cast<long long>(key) : LLONG_MAX;
}

bool pairwise_coincide(const double* a, const double* b, double tolerance)
{
    double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    for (double& c : d) {
        if (std::fabs(c) > tolerance) return false;
    }
    for (double& c : d) {
        if (std::fabs(c) < 1e-18) c = 0.0;
    }
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= tolerance * tolerance;
}

// `data_point` after merging, every pair of a body compared: a map value of
// -1 is a point not merged whose key is not known, -3 - key one whose key
// is known, 0 or more the point it was merged into.
std::vector<int> pairwise_data_point(const faceter_output& out, int n_points)
{
    const double scale = 2147483646.0 / (RES_size() * 3.0) - 1.0;
    const double tolerance = RES_linear();
    std::vector<long long> map(static_cast<std::size_t>(n_points), -1);
    for (std::size_t k = 0; k + 1 < out.identities.size(); k += 2) {
        if (out.identities[k] != out.identities[k + 1]) map[out.identities[k]] = out.identities[k + 1];
    }
    const auto& c = out.candidates;
    const int n = static_cast<int>(c.size());
    std::vector<std::pair<int, int>> bodies;
    if (out.body_marks.size() <= 1) {
        bodies.push_back({0, n});
    } else {
        int first = 0;
        for (int mark : out.body_marks) {
            bodies.push_back({first, mark});
            first = mark;
        }
    }
    for (const auto& [first, end] : bodies) {
        for (int i = first; i < end; ++i) {
            const int p = c[i].point;
            if (map[p] >= 0) continue;
            long long key_p;
            if (map[p] == -1) {
                key_p = pairwise_key(c[i].position, scale);
            } else {
                key_p = -3 - map[p];
                map[p] = -1;
            }
            for (int j = i + 1; j < end; ++j) {
                const int q = c[j].point;
                if (map[q] >= 0) continue;
                long long key_q;
                if (map[q] == -1) {
                    key_q = pairwise_key(c[j].position, scale);
                    map[q] = -3 - key_q;
                } else {
                    key_q = -3 - map[q];
                }
                if (std::llabs(key_p - key_q) <= 1 &&
                    pairwise_coincide(c[i].position, c[j].position, tolerance)) {
                    map[q] = p;
                }
            }
        }
    }
    std::vector<int> result;
    for (const auto& [index, values] : out.int_tables) {
        if (index != 3) continue;
        for (int e : values) {
            long long point = e;
            while (map[point] >= 0) point = map[point];
            result.push_back(static_cast<int>(point));
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Cases
// ---------------------------------------------------------------------------

// A faceter output with tables 3 and 6 chosen: one vertex-data entry per
// point, in a shuffled order, and one candidate per point.
faceter_output points_output(const std::vector<double>& points, std::vector<int> body_marks = {},
                             std::vector<int> identities = {}, unsigned seed = 1)
{
    faceter_output out;
    const int n_points = static_cast<int>(points.size() / 3);
    std::vector<int> data(static_cast<std::size_t>(n_points));
    for (int i = 0; i < n_points; ++i) data[i] = i;
    std::shuffle(data.begin(), data.end(), std::mt19937(seed));
    out.n_data = n_points;
    out.int_tables = {{3, data}};
    out.real_tables = {{6, points}};
    out.candidates = candidates_of(points);
    out.body_marks = std::move(body_marks);
    out.identities = std::move(identities);
    return out;
}

// Clusters of points around centres `spacing` apart, each point within
// `spread` of its centre in every coordinate, in a shuffled order: chains
// where a is near b and b near c but a not near c are common.
std::vector<double> clustered_points(int n_centres, int per_centre, double spacing, double spread,
                                     double offset, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-spread, spread);
    std::vector<std::array<double, 3>> points;
    for (int c = 0; c < n_centres; ++c) {
        const double centre[3] = {offset + spacing * (c % 7), offset + spacing * ((c / 7) % 7),
                                  offset - spacing * (c / 49)};
        for (int k = 0; k < per_centre; ++k) {
            points.push_back({centre[0] + jitter(random), centre[1] + jitter(random),
                              centre[2] + jitter(random)});
        }
    }
    std::shuffle(points.begin(), points.end(), random);
    std::vector<double> flat;
    for (const auto& p : points) flat.insert(flat.end(), p.begin(), p.end());
    return flat;
}

class FacetTables : public gmu_test::Session {};

struct merge_case {
    const char* name;
    faceter_output output;
};

TEST_F(FacetTables, MergingGivesTheTablesOfThePairwiseMethod)
{
    const double tol = RES_linear();
    std::vector<double> mirrored;  // sums of +s and -s share their key
    for (int i = 0; i < 40; ++i) {
        const double s = (i % 5) * 0.4 * tol;
        mirrored.insert(mirrored.end(), {s, 0.0, 0.0, -s, 0.0, 0.0, 0.0, s * 0.5, -s * 0.5});
    }
    std::vector<double> lattice;  // positions on cell faces and corners
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            for (int k = 0; k < 6; ++k) lattice.insert(lattice.end(), {i * tol / 2, j * tol / 2, -k * tol / 2});
        }
    }
    // Pairs just within the tolerance of each other whose first point lies
    // a hair less than a quarter cell (cells are four tolerances) inside a
    // cell face, so that its partner lies just across the face; and pairs
    // a hair farther inside, whose partners stay in the cell. Near the
    // origin and far from it, where a double's step is coarser.
    // Each pair is three cells from every other along a second axis.
    std::vector<double> straddling;
    int pairs = 0;
    for (const double origin : {0.0, 300.0, 1e5}) {
        const double cell = 4 * tol;
        const double base = std::floor(origin / cell) * cell;
        for (int m = -2; m <= 2; ++m) {
            for (const double d : {-1e-6, -1e-8, -1e-10, -1e-12, 0.0, 1e-10, 1e-7}) {
                const double gap = d < 0 ? tol * (1 + 2 * d) : tol;
                const double x = base + (m + 0.25 + d) * cell;
                const double y = base + (m + 0.75 - d) * cell;
                // Either point first: the later one looks for the earlier.
                for (int first = 0; first < 2; ++first) {
                    const double apart = (0.5 + 3 * pairs++) * cell;
                    const double xs[2] = {x, x - gap}, ys[2] = {y, y + gap};
                    straddling.insert(straddling.end(), {xs[first], apart, 0.0, xs[1 - first], apart, 0.0});
                    straddling.insert(straddling.end(),
                                      {apart, ys[first], -0.5 * cell, apart, ys[1 - first], -0.5 * cell});
                }
            }
        }
    }
    std::vector<double> far_out = clustered_points(20, 4, 3 * tol, 0.6 * tol, 1e8, 8);
    far_out.insert(far_out.end(), far_out.begin(), far_out.end());
    const std::vector<double> two_bodies = clustered_points(30, 4, 3 * tol, 0.6 * tol, 0.25, 7);
    std::vector<double> doubled = two_bodies;
    doubled.insert(doubled.end(), two_bodies.begin(), two_bodies.end());
    const int half = static_cast<int>(two_bodies.size() / 3);

    const merge_case cases[] = {
        {"tight clusters merge whole", points_output(clustered_points(60, 5, 10 * tol, 0.3 * tol, 0.0, 1))},
        {"loose clusters chain in candidate order",
         points_output(clustered_points(60, 8, 1.5 * tol, 0.7 * tol, 0.0, 2))},
        {"far from the origin", points_output(clustered_points(50, 6, 2 * tol, 0.6 * tol, 400.0, 3))},
        {"negative coordinates", points_output(clustered_points(50, 6, 2 * tol, 0.6 * tol, -300.0, 4))},
        {"sums of either sign near zero", points_output(mirrored)},
        {"a lattice at half the tolerance", points_output(lattice, {}, {}, 9)},
        {"far out, where doubles are coarser than the tolerance", points_output(far_out)},
        {"pairs within the tolerance across and inside cell faces", points_output(straddling, {}, {}, 10)},
        {"two bodies with the same points", points_output(doubled, {half, 2 * half})},
        {"one mark is one body", points_output(doubled, {half})},
        {"known identities are kept and followed",
         points_output(clustered_points(20, 4, 5 * tol, 0.4 * tol, 1.0, 5), {}, {0, 5, 5, 9, 12, 12, 30, 2})},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n_points = static_cast<int>(c.output.real_tables[0].second.size() / 3);
        const std::vector<int> expected = pairwise_data_point(c.output, n_points);
        const built b = build(c.output);
        ASSERT_EQ(b.code, 0);
        EXPECT_EQ(b.data_point, expected);
        // The cases are only worth comparing when points do merge.
        EXPECT_LT(std::set<int>(expected.begin(), expected.end()).size(), expected.size());
    }
}

TEST_F(FacetTables, KeysDecideAsInThePairwiseMethod)
{
    // With the coarsest angular precision the modelling size is small and
    // the key scale large: points within the tolerance whose coordinate sums
    // differ by more than two key steps are not merged.
    ASSERT_EQ(RES_set_precision(1e-5), 0);
    const double tol = RES_linear();
    std::vector<double> points = clustered_points(40, 5, 2 * tol, 0.6 * tol, 0.0001, 6);
    points.insert(points.end(), points.begin(), points.begin() + 90);  // exact copies share a key
    const faceter_output out = points_output(points);
    const std::vector<int> expected = pairwise_data_point(out, static_cast<int>(out.candidates.size()));
    const built b = build(out);
    ASSERT_EQ(RES_set_precision(RES_default_angular), 0);
    ASSERT_EQ(b.code, 0);
    EXPECT_EQ(b.data_point, expected);
    EXPECT_LT(std::set<int>(expected.begin(), expected.end()).size(), expected.size());
}

TEST_F(FacetTables, PointsMergeWithinTheToleranceOfOneBody)
{
    const double tol = RES_linear();
    struct point_case {
        const char* name;
        std::vector<double> points;
        std::vector<int> body_marks;
        bool merged;
    };
    const point_case cases[] = {
        {"half the tolerance in each coordinate merge", {1, 2, 3, 1 + tol / 2, 2 + tol / 2, 3 + tol / 2}, {}, true},
        {"the tolerance in each coordinate do not (squared distance too large)",
         {1, 2, 3, 1 + tol, 2 + tol, 3 + tol}, {}, false},
        {"the tolerance along one axis merge", {0, 0, 0, tol, 0, 0}, {}, true},
        {"points of two bodies never merge", {1, 2, 3, 1, 2, 3}, {1, 2}, false},
    };
    for (const point_case& c : cases) {
        SCOPED_TRACE(c.name);
        faceter_output out = points_output(c.points, c.body_marks);
        out.int_tables = {{3, {0, 1, 1, 0}}};
        const built b = build(out);
        ASSERT_EQ(b.code, 0);
        EXPECT_EQ(b.data_point, c.merged ? std::vector<int>({0, 0, 0, 0}) : std::vector<int>({0, 1, 1, 0}));
    }
}

TEST_F(FacetTables, CubeCornersShareOnePointWhilePointVecKeepsEveryPoint)
{
    // Six faces, four corners each, every corner point written once per
    // face: each cube corner appears three times, off by less than the
    // tolerance.
    const double tol = RES_linear();
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    std::vector<double> points;
    std::vector<int> corner_of_point;
    for (int f = 0; f < 6; ++f) {
        for (int corner : faces[f]) {
            const double wobble = 0.2 * tol * f / 5.0;
            points.insert(points.end(), {double(corner & 1) + wobble, double((corner >> 1) & 1) - wobble,
                                         double((corner >> 2) & 1) + wobble});
            corner_of_point.push_back(corner);
        }
    }
    faceter_output out = points_output(points);
    std::vector<int> data(corner_of_point.size());
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int>(i);
    out.int_tables = {{3, data}};

    GM_facet_tables tables;
    ASSERT_EQ(build_tables(out, false, &tables), 0);
    ASSERT_EQ(tables.data_point.length, 24);
    ASSERT_EQ(tables.point_vec.length, 24);
    std::map<int, std::set<int>> points_of_corner;
    for (int i = 0; i < 24; ++i) points_of_corner[corner_of_point[i]].insert(tables.data_point.array[i]);
    EXPECT_EQ(points_of_corner.size(), 8u);
    for (const auto& [corner, indices] : points_of_corner) {
        SCOPED_TRACE(corner);
        EXPECT_EQ(indices.size(), 1u);
    }
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(tables.point_vec.array[i].x, points[3 * i]);
        EXPECT_EQ(tables.point_vec.array[i].z, points[3 * i + 2]);
    }
    free_tables(tables);
}

TEST_F(FacetTables, EveryChosenTableIsCopiedWithItsEntrySize)
{
    faceter_output out;
    out.n_facets = 2;
    out.n_fins = 6;
    out.n_data = 4;
    out.int_tables = {{0, {0, 0, 0, 1, 0, 2, 1, 3, 1, 4, 1, 5}}, {2, {0, 1, 2, 1, 3, 2}}, {11, {7, 9}},
                      {12, {1, 2, 3}}, {13, {5, 6, 7, 8}}, {14, {1, 2}}, {15, {4, 4, 4}}};
    out.real_tables = {{8, {0.1, 0.2, 0.3, 0.4, 0.5}},  // a trailing half pair is dropped
                       {9, {1, 2, 3, 4, 5, 6}},
                       {10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}}};

    GM_facet_tables t;
    ASSERT_EQ(build_tables(out, false, &t), 0);
    EXPECT_EQ(t.n_facets, 2);
    EXPECT_EQ(t.n_fins, 6);
    EXPECT_EQ(t.n_data, 4);
    ASSERT_EQ(t.facet_fin.length, 6);
    EXPECT_EQ(t.facet_fin.array[4].facet, 1);
    EXPECT_EQ(t.facet_fin.array[4].fin, 4);
    EXPECT_EQ(entries(t.fin_data), std::vector<int>({0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(entries(t.facet_face), std::vector<int>({7, 9}));
    ASSERT_EQ(t.fin_entity.length, 2);
    EXPECT_EQ(t.fin_entity.array[1].first, 7);
    EXPECT_EQ(t.fin_entity.array[1].second, 8);
    EXPECT_EQ(entries(t.facet_notes), std::vector<int>({4, 4, 4}));
    ASSERT_EQ(t.param_uv.length, 2);
    EXPECT_EQ(t.param_uv.array[1].v, 0.4);
    ASSERT_EQ(t.param_dp.length, 1);
    EXPECT_EQ(t.param_dp.array[0].by_v.z, 6);
    ASSERT_EQ(t.param_d2p.length, 2);
    EXPECT_EQ(t.param_d2p.array[1].second[2].x, 16);
    EXPECT_EQ(t.table_12.array, nullptr);
    EXPECT_EQ(t.table_12.length, 0);
    EXPECT_EQ(t.table_14.array, nullptr);
    EXPECT_EQ(t.table_14.length, 0);
    EXPECT_EQ(t.fin_fin.array, nullptr);  // not chosen
    free_tables(t);
}

TEST_F(FacetTables, NoTableChosenGivesEmptyTablesAndTheCounts)
{
    faceter_output out;
    out.n_facets = 12;
    out.n_fins = 36;
    out.n_data = 24;
    GM_facet_tables t;
    ASSERT_EQ(build_tables(out, false, &t), 0);
    EXPECT_EQ(t.n_facets, 12);
    EXPECT_EQ(t.n_fins, 36);
    EXPECT_EQ(t.n_data, 24);
    GM_facet_tables empty;
    EXPECT_EQ(std::memcmp(&t.facet_fin, &empty.facet_fin,
                          sizeof(GM_facet_tables) - offsetof(GM_facet_tables, facet_fin)),
              0);
    EXPECT_TRUE(temporary_memory_empty());
}

// ---------------------------------------------------------------------------
// Open fins
// ---------------------------------------------------------------------------

TEST_F(FacetTables, OpenFinsArePairedByTheMergedEndsOfTheirEdges)
{
    const double tol = RES_linear();
    // Points 0 and 1 end an edge; points 2 and 3 are the same two points as
    // the neighbouring face wrote them, in the other direction.
    const std::vector<double> points = {0, 0, 0, 1, 0, 0, 1 + tol / 4, 0, 0, tol / 4, 0, 0,
                                        0, 1, 0, 1, 1, 0};
    struct fin_case {
        const char* name;
        bool general;
        std::vector<int> open_fins;
        std::vector<int> fin_fin;
        std::vector<int> expected;
    };
    const fin_case cases[] = {
        {"two fins of one edge meet once merged",
         false, {1, 0, 1, 4, 2, 3}, {3, -2, 5, 0, -2, 2}, {3, 4, 5, 0, 1, 2}},
        {"a fin without a second fin keeps -1",
         false, {1, 0, 1, 4, 4, 5}, {3, -2, 5, 0, -2, 2}, {3, -1, 5, 0, -1, 2}},
        {"without a general body the third fin of an edge stays open",
         false, {1, 0, 1, 4, 2, 3, 5, 3, 2}, {3, -2, 5, 0, -2, -2}, {3, 4, 5, 0, 1, -1}},
        {"on a general body three fins of an edge meet a pseudo fin",
         true, {1, 0, 1, 4, 2, 3, 5, 3, 2}, {3, -2, 5, 0, -2, -2}, {3, 7, 5, 0, 7, 7}},
    };
    for (const fin_case& c : cases) {
        SCOPED_TRACE(c.name);
        faceter_output out = points_output(points);
        out.n_fins = 6;
        out.int_tables = {{1, c.fin_fin}, {3, {0, 1, 2, 3, 4, 5}}};
        out.open_fins = c.open_fins;
        const built b = build(out, c.general);
        ASSERT_EQ(b.code, 0);
        EXPECT_EQ(b.fin_fin, c.expected);
    }
}

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

int allocations_left = 0;
int live_allocations = 0;

void* failing_allocator(int bytes)
{
    if (allocations_left-- <= 0) return nullptr;
    ++live_allocations;
    return std::malloc(static_cast<std::size_t>(bytes));
}

void counting_freer(void* pointer)
{
    --live_allocations;
    std::free(pointer);
}

TEST_F(FacetTables, TablesThatCannotBeAllocatedFailTheCall)
{
    faceter_output out = points_output({0, 0, 0, 1, 1, 1});
    out.int_tables.push_back({11, {5, 6}});
    for (int succeeding : {0, 1, 2}) {
        SCOPED_TRACE(succeeding);
        allocations_left = succeeding;
        live_allocations = 0;
        GMU_set_memory_callbacks(&failing_allocator, &counting_freer);
        GM_facet_tables t;
        EXPECT_EQ(build_tables(out, false, &t), GM_ERROR_memory_full);
        GMU_set_memory_callbacks(nullptr, nullptr);
        EXPECT_EQ(live_allocations, 0) << "the arrays made before the failure are freed";
        EXPECT_EQ(t.data_point.array, nullptr);
        EXPECT_EQ(t.point_vec.array, nullptr);
        EXPECT_EQ(t.facet_face.array, nullptr);
        EXPECT_EQ(gmu_test::last_error().code, GM_ERROR_memory_full);
        EXPECT_TRUE(temporary_memory_empty());
    }
}

// An auxiliary work list too long to copy into one block (its header
// claims 4 GB of entries) fails the call as memory full: the merge and the
// pairing of open fins never run on the missing copy.
TEST_F(FacetTables, AuxiliaryListsTooLongToCopyFailTheCall)
{
    struct long_case {
        const char* name;
        LIST_s* FCT_work_lists::*list;
        int claimed;
    };
    const long_case cases[] = {
        {"merge candidates, 2^27 of 32 bytes", &FCT_work_lists::merge_candidates, 1 << 27},
        {"open fins, 2^30 ints", &FCT_work_lists::open_fins, 1 << 30},
        {"point identities, 2^29 + 2 ints", &FCT_work_lists::point_identities, (1 << 29) + 2},
    };
    for (const long_case& c : cases) {
        SCOPED_TRACE(c.name);
        faceter_output out = points_output({0, 0, 0, 1, 1, 1, 0, 0, 0});
        out.n_fins = 2;
        out.int_tables.push_back({1, {-2, -2}});
        out.open_fins = {0, 0, 1, 1, 1, 0};
        out.identities = {0, 2};
        GM_facet_tables t;
        const GM_ERROR_code_t code = test_call("GM_TEST_facet_tables", true, [&]() -> GM_ERROR_code_t {
            GMU__reset_facet_tables_state();
            FCT_work_lists work = work_lists_of(out);
            (work.*c.list)->list_length = c.claimed;
            if (!GMU__facet_tables_from_lists(work, false, &t)) return GMU_raise_deferred_error();
            return 0;
        });
        EXPECT_EQ(code, GM_ERROR_memory_full);
        EXPECT_EQ(t.point_vec.array, nullptr);
        EXPECT_EQ(t.data_point.array, nullptr);
        EXPECT_EQ(t.fin_fin.array, nullptr);
        EXPECT_EQ(t.n_fins, 2) << "the counts are kept";
        EXPECT_TRUE(temporary_memory_empty());
    }
}

TEST_F(FacetTables, MemoryFreeRefusesNullWithoutAnErrorRecord)
{
    EXPECT_EQ(GM_MEMORY_free(nullptr), GM_ERROR_null_arg_address);
    GM_ERROR_sf error{};
    EXPECT_FALSE(GMU_ask_last_error(&error));

    live_allocations = 0;
    allocations_left = 1;
    GMU_set_memory_callbacks(&failing_allocator, &counting_freer);
    void* block = GMU_memory_alloc(16, false);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GM_MEMORY_free(block), 0);
    EXPECT_EQ(live_allocations, 0) << "freed through the registered freer";
    GMU_set_memory_callbacks(nullptr, nullptr);
}

}  // namespace
