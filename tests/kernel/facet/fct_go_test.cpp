// Faces to graphical output: whole bodies and single faces rendered through
// `GM_TOPOL_render_facet` into a recording graphical output, and the easy
// writers (spun, swept, blend, cell) on nets made by hand.
#include "kernel/facet/fct.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/base/null_values.h"
#include "tests/kernel/facet/import_mesh_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace import_mesh;

// One call of the graphical output.
struct go_record {
    char what;  // 'o' open, 'c' close, 'd' data
    int code;
    std::vector<int> tags;
    std::vector<double> geometry;
    std::vector<int> integers;
};

std::vector<go_record>& records()
{
    static std::vector<go_record> list;
    return list;
}

void record(char what, const int* type, const int* n_tags, const int* tags, const int* n_geometry,
            const double* geometry, const int* n_integers, const int* integers, int* status)
{
    go_record r{what, *type, std::vector<int>(tags, tags + *n_tags), {}, std::vector<int>(integers, integers + *n_integers)};
    // Box segments count doubles, facets and strips vectors.
    const bool vectors = what == 'd';
    if (geometry != nullptr) r.geometry.assign(geometry, geometry + (vectors ? 3 : 1) * *n_geometry);
    records().push_back(std::move(r));
    *status = 0;
}
void record_open(const int* a, const int* b, const int* c, const int* d, const double* e, const int* f, const int* g,
                 int* s)
{
    record('o', a, b, c, d, e, f, g, s);
}
void record_close(const int* a, const int* b, const int* c, const int* d, const double* e, const int* f,
                  const int* g, int* s)
{
    record('c', a, b, c, d, e, f, g, s);
}
void record_data(const int* a, const int* b, const int* c, const int* d, const double* e, const int* f, const int* g,
                 int* s)
{
    record('d', a, b, c, d, e, f, g, s);
}

constexpr int code_facet = 2016, code_strip = 2024, code_error = 2018, code_face = 2017, code_body = 2003;

struct vec3 {
    double x, y, z;
};
vec3 sub(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 crs(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dt(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(vec3 a) { return std::sqrt(dt(a, a)); }

// A facet or strip record read back: its vertices (block 0), the vector of
// block k of vertex i, its side tags after the face's.
struct shape {
    int n;
    const go_record* r;
    int vectors_per_vertex() const { return static_cast<int>(r->geometry.size()) / (3 * n); }
    vec3 at(int block, int i) const
    {
        const double* g = r->geometry.data() + 3 * (block * n + i);
        return {g[0], g[1], g[2]};
    }
    int side_tag(int k) const { return r->tags[1 + k]; }
    bool has_side_tags() const { return r->tags.size() > 1; }
};

shape shape_of(const go_record& r)
{
    const int n = r.code == code_strip ? r.integers[2] : [&] {
        int s = 0;
        for (int l = 0; l < r.integers[2]; ++l) s += r.integers[3 + l];
        return s;
    }();
    return {n, &r};
}

std::vector<shape> data_of(int code)
{
    std::vector<shape> out;
    for (const go_record& r : records())
        if (r.what == 'd' && r.code == code) out.push_back(shape_of(r));
    return out;
}

int count_of(char what, int code)
{
    int n = 0;
    for (const go_record& r : records()) n += r.what == what && r.code == code;
    return n;
}

// The render options of an import at the tolerance (mm), with the choices.
GM_facet_render_options render_options(double tolerance_mm, bool normals, bool parameters, bool tags, int strip)
{
    const GM_facet_options base = import_options(tolerance_mm * 0.001);
    GM_facet_render_options o{};
    o.shape = base.shape;
    o.match = base.match;
    o.view_dependence = base.view_dependence;
    o.view_test = base.view_test;
    o.max_facet_sides = base.max_facet_sides;
    o.use_tol1_dist = o.use_tol2_dist = o.use_tol3_dist = 1;
    o.tol1_dist = o.tol2_dist = o.tol3_dist = base.tol1_dist;
    o.choice.normals_token = normals ? GM_facet_normals_yes : GM_facet_normals_no;
    o.choice.parameters_token = parameters ? GM_facet_parameters_only : GM_facet_parameters_no;
    o.choice.extra_token = tags ? GM_facet_extra_yes : GM_facet_extra_no;
    if (strip != 0) {
        o.choice.option_token = GM_facet_option_yes;
        o.choice.option_value = strip;
    }
    return o;
}

class GraphicalOutputOfFaces : public ImportMeshTest {
protected:
    void SetUp() override
    {
        ImportMeshTest::SetUp();
        records().clear();
        REN_go_table() = {record_open, record_close, record_data};
    }
    void TearDown() override
    {
        REN_reset_go_table();
        ImportMeshTest::TearDown();
    }
    int receive(const char* file) { return receive_part(std::string(GRAVOLITH_TEST_DATA "/transfer/").append(file)); }

    // Renders the topologies; the interface's code.
    int render(std::vector<int> topols, const GM_facet_render_options& options)
    {
        records().clear();
        return GM_TOPOL_render_facet(static_cast<int>(topols.size()), topols.data(), nullptr, 0, &options);
    }

    static BODY_s* body_of(int part) { return reinterpret_cast<BODY_s*>(DS_node_of_tag(part)); }

    // The faces of the body.
    static std::vector<FACE_s*> faces_of(int part)
    {
        std::vector<FACE_s*> out;
        BODY_s* body = body_of(part);
        for (SHELL_s* shell = body->shell; shell != nullptr; shell = shell->next)
            for (FACE_s* f = shell->face; f != nullptr; f = f->next) out.push_back(f);
        if (out.empty())
            for (REGION_s* region = body->region; region != nullptr; region = region->next)
                for (SHELL_s* shell = region->shell; shell != nullptr; shell = shell->next)
                    for (FACE_s* f = shell->face; f != nullptr; f = f->next) out.push_back(f);
        return out;
    }

    // Every segment opened is closed, in nesting order.
    static void expect_balanced_segments()
    {
        std::vector<int> open;
        for (const go_record& r : records()) {
            if (r.what == 'o') open.push_back(r.code);
            if (r.what == 'c') {
                ASSERT_FALSE(open.empty());
                EXPECT_EQ(open.back(), r.code);
                open.pop_back();
            }
        }
        EXPECT_TRUE(open.empty()) << open.size() << " segments left open";
    }
};

// Every triangle (facets, and the triangles of strips) with its winding
// normal and the normals of its corners when sent.
struct triangle {
    vec3 p[3];
    vec3 n[3];
    bool has_normals;
};

std::vector<triangle> triangles_of_records()
{
    std::vector<triangle> out;
    for (const go_record& r : records()) {
        if (r.what != 'd' || (r.code != code_facet && r.code != code_strip)) continue;
        const shape s = shape_of(r);
        const bool normals = r.integers[1] == 3008 || r.integers[1] == 3012 || r.integers[1] == 3016 ||
                             r.integers[1] == 3018;
        if (r.code == code_facet) {
            triangle t{};
            for (int k = 0; k < 3; ++k) t.p[k] = s.at(0, k), t.n[k] = normals ? s.at(1, k) : vec3{};
            t.has_normals = normals;
            out.push_back(t);
        } else {
            for (int k = 2; k < s.n; ++k) {
                triangle t{};
                // Odd triangles of a strip run the other way round.
                const int a = k - 2, b = k % 2 == 0 ? k - 1 : k, c = k % 2 == 0 ? k : k - 1;
                const int idx[3] = {a, b, c};
                for (int j = 0; j < 3; ++j) t.p[j] = s.at(0, idx[j]), t.n[j] = normals ? s.at(1, idx[j]) : vec3{};
                t.has_normals = normals;
                out.push_back(t);
            }
        }
    }
    return out;
}

double sphere_distance_m(vec3 p) { return std::fabs(len(p) - 0.03); }

TEST_F(GraphicalOutputOfFaces, ALoneSphereGoesOutAsFacetsOrStripsOnTheSphereFacingOutwards)
{
    const int part = receive("sphere_r30.xmt_txt");
    ASSERT_NE(part, 0);
    ASSERT_EQ(render({part}, render_options(0.01, true, false, false, 0)), 0) << unavailable_met();
    EXPECT_EQ(count_of('o', code_body), 1);
    EXPECT_EQ(count_of('o', code_face), 1);
    expect_balanced_segments();
    EXPECT_EQ(count_of('d', code_facet), 14640);
    EXPECT_EQ(count_of('d', code_strip), 0);
    auto check_triangles = [] {
        int inward = 0, off = 0, bad_normals = 0;
        for (const triangle& t : triangles_of_records()) {
            const vec3 centroid{(t.p[0].x + t.p[1].x + t.p[2].x) / 3, (t.p[0].y + t.p[1].y + t.p[2].y) / 3,
                                (t.p[0].z + t.p[1].z + t.p[2].z) / 3};
            const vec3 w = crs(sub(t.p[1], t.p[0]), sub(t.p[2], t.p[0]));
            if (dt(w, centroid) <= 0) ++inward;
            for (int k = 0; k < 3; ++k) {
                if (sphere_distance_m(t.p[k]) > 1e-5) ++off;
                if (t.has_normals &&
                    (std::fabs(len(t.n[k]) - 1) > 1e-9 || dt(t.n[k], t.p[k]) < 0.999 * len(t.p[k]))) ++bad_normals;
            }
        }
        EXPECT_EQ(inward, 0) << "every triangle winds outwards";
        EXPECT_EQ(off, 0) << "every vertex within 0.01 mm of the sphere";
        EXPECT_EQ(bad_normals, 0) << "normals are outward unit radials";
    };
    check_triangles();

    ASSERT_EQ(render({part}, render_options(0.01, true, false, false, 7)), 0);
    const std::vector<shape> strips = data_of(code_strip);
    EXPECT_EQ(strips.size(), 2419u);
    std::map<int, int> by_points;
    for (const shape& s : strips) ++by_points[s.n];
    EXPECT_EQ(by_points, (std::map<int, int>{{6, 59}, {8, 2360}})) << "59 rows of 40 strips of 6 and one of 4";
    EXPECT_EQ(count_of('d', code_facet), 244) << "one triangle per cell at the poles";
    check_triangles();
    expect_balanced_segments();
}

TEST_F(GraphicalOutputOfFaces, TheCylinderSideAloneCarriesItsCircleEdgesAndTheirParameters)
{
    const int part = receive("cylinder_r25_h50.xmt_txt");
    ASSERT_NE(part, 0);
    FACE_s* side = nullptr;
    for (FACE_s* f : faces_of(part))
        if (f->surface != nullptr && DS_node_type(f->surface) == CYLINDER_nt) side = f;
    ASSERT_NE(side, nullptr);
    const int side_tag = DS_tag_of_node(side);
    ASSERT_EQ(render({side_tag}, render_options(0.01, false, true, true, 0)), 0) << unavailable_met();
    const std::vector<shape> facets = data_of(code_facet);
    EXPECT_EQ(facets.size(), 224u);
    // The circles: edges of the side face, each with its curve.
    std::map<int, EDGE_s*> circles;
    for (LOOP_s* loop = side->loop; loop != nullptr; loop = loop->next) {
        HALFEDGE_s* h = loop->halfedge;
        do {
            if (h->edge != nullptr) circles[DS_tag_of_node(h->edge)] = h->edge;
            h = h->forward;
        } while (h != loop->halfedge);
    }
    int tagged = 0;
    for (const shape& s : facets) {
        ASSERT_EQ(s.n, 3);
        ASSERT_TRUE(s.has_side_tags());
        for (int k = 0; k < 3; ++k) {
            const int tag = s.side_tag(k);
            if (tag == 0) continue;
            ++tagged;
            ASSERT_EQ(circles.count(tag), 1u) << "a side names one of the face's edges";
            // Both ends of the side lie on that circle's plane; the end
            // vertex's t is the circle's parameter there.
            const vec3 end = s.at(0, k), start = s.at(0, (k + 2) % 3);
            EXPECT_NEAR(end.z, start.z, 1e-12);
            const vec3 t = s.at(1, k);  // parameters: block 1 without normals
            bool sense = true;
            node* curve = QTP_unbounded_curve_of_edge(&sense, circles[tag]);
            ASSERT_NE(curve, nullptr);
            cvec at{};
            svec on{};
            QCU_set_svec(&on, side->surface, {end.x, end.y, end.z}, t.x, t.y);
            ASSERT_EQ(QCS_cvec_from_svec(&at, curve, &on), 0);
            QCU_parameterise_cvec(&at, 0);
            EXPECT_NEAR(t.z, at.t, 1e-9);
        }
    }
    EXPECT_GT(tagged, 0);
    expect_balanced_segments();

    // In strips of at most 7 triangles: on the import's road (threads
    // shared between faces) the face writer grows them through the net;
    // faceted on its own (match 20521) the face is an easy spun face whose
    // one row of 112 cells goes out as strips of 6 triangles and one of 2.
    ASSERT_EQ(render({side_tag}, render_options(0.01, false, false, false, 7)), 0);
    int triangles = count_of('d', code_facet);
    for (const shape& s : data_of(code_strip)) {
        EXPECT_LE(s.n, 9);
        triangles += s.n - 2;
    }
    EXPECT_EQ(triangles, 224);
    GM_facet_render_options alone = render_options(0.01, false, false, false, 7);
    alone.match = 20521;
    ASSERT_EQ(render({side_tag}, alone), 0);
    std::map<int, int> by_points;
    for (const shape& s : data_of(code_strip)) ++by_points[s.n];
    EXPECT_EQ(by_points, (std::map<int, int>{{4, 1}, {8, 37}}));
    EXPECT_EQ(count_of('d', code_facet), 0);
    expect_balanced_segments();
}

TEST_F(GraphicalOutputOfFaces, ABlockTagsEachModelEdgeOnceInEachOfItsFaces)
{
    const int part = receive("cube.xmt_txt");
    ASSERT_NE(part, 0);
    ASSERT_EQ(render({part}, render_options(0.01, true, false, true, 0)), 0) << unavailable_met();
    const std::vector<shape> facets = data_of(code_facet);
    EXPECT_EQ(facets.size(), 12u);
    std::map<int, std::set<int>> faces_of_edge;  // edge tag -> faces whose facets carry it
    std::map<int, int> sides_of_edge;
    for (const shape& s : facets) {
        ASSERT_EQ(s.n, 3);
        for (int k = 0; k < 3; ++k) {
            const int tag = s.side_tag(k);
            if (tag == 0) continue;
            ++sides_of_edge[tag];
            faces_of_edge[tag].insert(s.r->tags[0]);
        }
    }
    EXPECT_EQ(sides_of_edge.size(), 12u);
    for (const auto& [edge, n] : sides_of_edge) {
        EXPECT_EQ(n, 2) << "two facet sides per model edge";
        EXPECT_EQ(faces_of_edge[edge].size(), 2u) << "one in each of its faces";
    }
    // 36 facet sides: 24 on model edges, the 12 others diagonals without tag.
    int untagged = 0;
    for (const shape& s : facets)
        for (int k = 0; k < 3; ++k) untagged += s.side_tag(k) == 0;
    EXPECT_EQ(untagged, 12);

    ASSERT_EQ(render({part}, render_options(0.01, false, false, true, 2)), 0);
    const std::vector<shape> strips = data_of(code_strip);
    ASSERT_EQ(strips.size(), 6u);
    EXPECT_EQ(count_of('d', code_facet), 0);
    std::map<int, int> per_edge;
    for (const shape& s : strips) {
        ASSERT_EQ(s.n, 4);
        ASSERT_EQ(s.r->tags.size(), 6u) << "face and five side tags";
        int empty = 0;
        for (int k = 0; k < 5; ++k) {
            if (s.side_tag(k) == 0) ++empty;
            else ++per_edge[s.side_tag(k)];
        }
        EXPECT_EQ(empty, 1) << "four edges and the diagonal";
        EXPECT_EQ(s.side_tag(2), 0) << "entry 2 is the inner diagonal of the strip";
    }
    EXPECT_EQ(per_edge.size(), 12u);
    expect_balanced_segments();
}

// The rendered road sends the triangles the table road writes, at the same
// positions.
TEST_F(GraphicalOutputOfFaces, CylinderAndTorusSendWhatTheTablesWrite)
{
    for (const auto& [file, expected] : {std::pair{"cylinder_r25_h50.xmt_txt", 444}, std::pair{"torus.xmt_txt", 22436}}) {
        SCOPED_TRACE(file);
        const int part = receive(file);
        ASSERT_NE(part, 0);
        mesh tables;
        std::string stop;
        ASSERT_TRUE(facet(part, 0.01, &tables, &stop)) << stop;
        ASSERT_EQ(render({part}, render_options(0.01, false, false, false, 0)), 0) << unavailable_met();
        const std::vector<shape> facets = data_of(code_facet);
        EXPECT_EQ(static_cast<int>(facets.size()), expected);
        EXPECT_EQ(facets.size(), tables.triangles.size());
        // Positions agree within 1e-9 m: compare the sets of rounded points.
        auto key = [](double x, double y, double z) {
            return std::array<long long, 3>{std::llround(x * 1e7), std::llround(y * 1e7), std::llround(z * 1e7)};
        };
        std::set<std::array<long long, 3>> table_points;
        for (const auto& p : tables.points) table_points.insert(key(p[0] * 1e-3, p[1] * 1e-3, p[2] * 1e-3));
        int missing = 0;
        for (const shape& s : facets)
            for (int k = 0; k < 3; ++k) {
                const vec3 p = s.at(0, k);
                bool found = false;
                for (double dx : {-1e-9, 0.0, 1e-9})
                    found = found || table_points.count(key(p.x + dx, p.y + dx, p.z + dx)) > 0;
                missing += !found;
            }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(GM_ENTITY_delete(1, &part), 0);
    }
}

TEST_F(GraphicalOutputOfFaces, ABlockEdgeWithoutCurveSendsAnErrorSegmentForEachOfItsFaces)
{
    const int part = receive("cube.xmt_txt");
    ASSERT_NE(part, 0);
    EDGE_s* edge = body_of(part)->edge;
    ASSERT_NE(edge, nullptr);
    const std::set<int> lost = {DS_tag_of_node(edge->halfedge->loop->face),
                                DS_tag_of_node(edge->halfedge->other->loop->face)};
    edge->curve = nullptr;
    ASSERT_EQ(render({part}, render_options(0.01, false, false, true, 0)), 0) << unavailable_met();
    std::set<int> errors;
    for (const go_record& r : records())
        if (r.what == 'd' && r.code == code_error) {
            errors.insert(r.tags[0]);
            ASSERT_EQ(r.integers.size(), 2u);
            EXPECT_EQ(r.integers[1], 4001) << "data byte 1: the face has a surface";
        }
    EXPECT_EQ(errors, lost);
    expect_balanced_segments();
}

// A face whose edge has lost its curve cannot have its edge info: the
// failure unwinds to the caller, and the face segment is closed on the way.
TEST_F(GraphicalOutputOfFaces, AnEdgeWithoutCurveLeavesNoFaceSegmentOpen)
{
    const int part = receive("cylinder_r25_h50.xmt_txt");
    ASSERT_NE(part, 0);
    FACE_s* side = nullptr;
    for (FACE_s* f : faces_of(part))
        if (f->surface != nullptr && DS_node_type(f->surface) == CYLINDER_nt) side = f;
    ASSERT_NE(side, nullptr);
    side->loop->halfedge->edge->curve = nullptr;
    render({DS_tag_of_node(side)}, render_options(0.01, false, true, true, 0));
    expect_balanced_segments();
    EXPECT_EQ(count_of('o', code_face), count_of('c', code_face));
}

// A triangle read back, as the ring of its rounded corners started at the
// least: the same triangle, wound the same way, whichever corner a writer
// sent first.
using triangle_key = std::array<std::array<long long, 3>, 3>;
triangle_key key_of(const triangle& t)
{
    std::array<std::array<long long, 3>, 3> c{};
    for (int k = 0; k < 3; ++k)
        c[k] = {std::llround(t.p[k].x * 1e8), std::llround(t.p[k].y * 1e8), std::llround(t.p[k].z * 1e8)};
    const int first = static_cast<int>(std::min_element(c.begin(), c.end()) - c.begin());
    return {c[first], c[(first + 1) % 3], c[(first + 2) % 3]};
}
std::multiset<triangle_key> keys_of_records()
{
    std::multiset<triangle_key> out;
    for (const triangle& t : triangles_of_records()) out.insert(key_of(t));
    return out;
}

// Strip limits that mean "no practical limit" (INT_MAX, 200,000,000):
// every strip holds what its face gives it, the strips together are the
// very triangles a limit of 2 sends, and every point's normal is its own.
// The sphere alone goes out through the spun writer, one strip a row; with
// side tags the sphere, the cylinder and the block go through the face
// writer, whose strips grow through the net. Before, the arrays were sized
// from the limit alone: INT_MAX + 2 wrapped negative (a fill from its end
// on through memory), 200,000,000 points of two vectors wrapped to a block
// of a fifth of their bytes, written far past.
TEST_F(GraphicalOutputOfFaces, StripLimitsOfNoPracticalBoundSendWholeStrips)
{
    const int sphere = receive("sphere_r30.xmt_txt");
    const int cylinder = receive("cylinder_r25_h50.xmt_txt");
    const int block = receive("cube.xmt_txt");
    ASSERT_NE(sphere, 0);
    ASSERT_NE(cylinder, 0);
    ASSERT_NE(block, 0);
    const struct {
        const char* name;
        int part;
        bool tags;
    } cases[] = {
        {"sphere, spun rows", sphere, false},
        {"sphere, through the net", sphere, true},
        {"cylinder, through the net", cylinder, true},
        {"block, through the net", block, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(render({c.part}, render_options(0.01, true, false, c.tags, 2)), 0) << unavailable_met();
        const std::multiset<triangle_key> small = keys_of_records();
        const std::size_t small_strips = data_of(code_strip).size();
        ASSERT_FALSE(small.empty());
        for (const int limit : {INT_MAX, 200000000}) {
            SCOPED_TRACE(limit);
            ASSERT_EQ(render({c.part}, render_options(0.01, true, false, c.tags, limit)), 0);
            expect_balanced_segments();
            EXPECT_EQ(keys_of_records(), small) << "the same triangles, each once, wound the same way";
            const std::vector<shape> strips = data_of(code_strip);
            ASSERT_FALSE(strips.empty());
            int longest = 0;
            for (const shape& s : strips) {
                longest = std::max(longest, s.n);
                ASSERT_EQ(s.vectors_per_vertex(), 2) << "positions and normals";
                if (c.tags) {
                    ASSERT_EQ(s.r->tags.size(), static_cast<std::size_t>(2 * s.n - 3 + 1)) << "face and side tags";
                }
                for (int i = 0; i < s.n; ++i) {
                    const vec3 p = s.at(0, i), n = s.at(1, i);
                    EXPECT_NEAR(len(n), 1.0, 1e-9) << "a unit normal at each point";
                    // Radial normals: about the centre on the sphere, about
                    // the axis on the cylinder's side (not its flat ends).
                    if (c.part == sphere) {
                        EXPECT_LE(sphere_distance_m(p), 1e-5);
                        EXPECT_GT(dt(n, p), 0.999 * len(p)) << "point " << i << " of " << s.n;
                    } else if (c.part == cylinder && std::fabs(n.z) < 0.5) {
                        const vec3 r{p.x, p.y, 0};
                        EXPECT_GT(dt(n, r), 0.999 * len(r)) << "point " << i << " of " << s.n;
                    }
                }
            }
            EXPECT_LE(strips.size(), small_strips) << "no more strips than for a limit of 2";
            if (c.part == sphere && !c.tags) {
                // One strip per row of 122 cells.
                std::map<int, int> by_points;
                for (const shape& s : strips) ++by_points[s.n];
                EXPECT_EQ(by_points, (std::map<int, int>{{246, 59}}));
            } else if (c.part == sphere) {
                EXPECT_GT(longest, 500) << "a run through the net of hundreds of triangles goes out whole";
            } else if (c.part == block) {
                EXPECT_EQ(strips.size(), 6u) << "one strip of both triangles of each face";
            }
        }
    }
}

TEST(SameParameter, NullValuesNeverMatchAndPeriodsShiftInOneStep)
{
    constexpr double two_pi = 6.283185307179586;
    EXPECT_FALSE(same_parameter(NULL_DOUBLE, 0.0, two_pi));
    EXPECT_FALSE(same_parameter(0.0, NULL_DOUBLE, two_pi));
    EXPECT_FALSE(same_parameter(NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE));
    EXPECT_TRUE(same_parameter(0.5 + 3 * two_pi, 0.5, two_pi));
    EXPECT_TRUE(same_parameter(0.5 - 2 * two_pi, 0.5, two_pi));
    EXPECT_FALSE(same_parameter(0.5 + 3 * two_pi, 0.6, two_pi));
    EXPECT_FALSE(same_parameter(0.5 + two_pi, 0.5, NULL_DOUBLE));
    // Far from the period's scale: answered at once, not after billions
    // of turns.
    EXPECT_FALSE(same_parameter(1e13, 0.25, two_pi));
}

// ---------------------------------------------------------------------------
// Easy writers on hand-made nets
// ---------------------------------------------------------------------------

class EasyWriters : public GraphicalOutputOfFaces {
protected:
    void SetUp() override
    {
        GraphicalOutputOfFaces::SetUp();
        saved_ = FCT_run_data()->control;
        FCT_run_data()->control = &control_;
    }
    void TearDown() override
    {
        FCT_run_data()->control = saved_;
        GraphicalOutputOfFaces::TearDown();
    }
    FCT_control control_{};
    FCT_control* saved_ = nullptr;
};

// A grid of nx by ny cell nodes on the plane z = 0 at unit spacing; the
// nodes of column `collapse` of the first row take the position of the
// node before them.
struct cell_grid {
    std::vector<cell_node> nodes;
    cell_net_data data{};
    cell_grid(int nx, int ny, int collapse = -1) : nodes(nx * ny)
    {
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                cell_node& c = nodes[j * nx + i];
                c.kind = i == nx - 1 ? 3 : j == ny - 1 ? 4 : 0;
                c.point.position = {double(i), double(j), 0};
                c.point.Pu = {1, 0, 0};
                c.point.Pv = {0, 1, 0};
                c.point.normal = {0, 0, 1};
                c.next_first = i + 1 < nx ? &nodes[j * nx + i + 1] : nullptr;
                c.next_second = j + 1 < ny ? &nodes[(j + 1) * nx + i] : nullptr;
                c.u = i;
                c.v = j;
            }
        if (collapse > 0) nodes[collapse].point.position = nodes[collapse - 1].point.position;
        data = {&nodes[0], ny - 1, nx - 1};
    }
};

TEST_F(EasyWriters, CellGridsGoOutAsTrianglesOrStripsBrokenAtCollapsedCells)
{
    fct_net net{};
    net.su_type = FCT_net_su_cells;
    const struct {
        const char* name;
        int nx, ny, collapse;
        bool strips;
        int limit;
        std::vector<int> strip_points;
        int facets;
    } cases[] = {
        {"one cell", 2, 2, -1, false, 0, {}, 2},
        {"one cell in a strip", 2, 2, -1, true, 4, {4}, 0},
        {"a row of five cells, limit 4", 6, 2, -1, true, 4, {6, 6, 4}, 0},
        {"a row of five cells, limit 5", 6, 2, -1, true, 5, {6, 6, 4}, 0},
        {"a row of five cells, limit 1", 6, 2, -1, true, 1, {4, 4, 4, 4, 4}, 0},
        {"a row of five cells, limit 0", 6, 2, -1, true, 0, {4, 4, 4, 4, 4}, 0},
        {"a collapsed first cell", 4, 2, 1, true, 4, {6}, 1},
        {"a collapsed first cell, no strips", 4, 2, 1, false, 4, {}, 5},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        cell_grid grid(k.nx, k.ny, k.collapse);
        net.su_data = &grid.data;
        control_.want_strips = k.strips;
        control_.max_strip_facets = k.limit;
        records().clear();
        output_cell_face(nullptr, nullptr, 7, &net, true);
        std::vector<int> points;
        for (const shape& s : data_of(code_strip)) points.push_back(s.n);
        EXPECT_EQ(points, k.strip_points);
        EXPECT_EQ(count_of('d', code_facet), k.facets);
        EXPECT_EQ(count_of('o', code_face), 1);
        for (const triangle& t : triangles_of_records()) {
            EXPECT_GT(crs(sub(t.p[1], t.p[0]), sub(t.p[2], t.p[0])).z, 0) << "anticlockwise, facing +z";
        }
    }
}

// A cell whose two ways to its far corner part (B's next in the second
// direction is not D's next in the first): the coincidence tests take the
// far corner from B, the triangles from D.
TEST_F(EasyWriters, ACellTestsItsFarCornerReachedFromB)
{
    fct_net net{};
    net.su_type = FCT_net_su_cells;
    const struct {
        const char* name;
        vector d, c_by_d;
        bool strips;
        int facets, strips_sent;
    } cases[] = {
        {"D on the corner above B", {1, 1, 0}, {2, 2, 0}, false, 1, 0},
        {"D on the corner above B, strips", {1, 1, 0}, {2, 2, 0}, true, 1, 0},
        {"D on the corner beside D only", {0, 1, 0}, {0, 1, 0}, false, 2, 0},
        {"D on the corner beside D only, strips", {0, 1, 0}, {0, 1, 0}, true, 0, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        cell_grid grid(2, 2);
        cell_node beside = grid.nodes[3];
        beside.point.position = k.c_by_d;
        grid.nodes[2].point.position = k.d;
        grid.nodes[2].next_first = &beside;
        net.su_data = &grid.data;
        control_.want_strips = k.strips;
        control_.max_strip_facets = 4;
        records().clear();
        output_cell_face(nullptr, nullptr, 7, &net, true);
        EXPECT_EQ(count_of('d', code_facet), k.facets);
        EXPECT_EQ(count_of('d', code_strip), k.strips_sent);
    }
}

TEST_F(EasyWriters, CellFacetsCarryNodeNormalsAndParametersTurnedWithTheFace)
{
    const int part = receive("cube.xmt_txt");
    ASSERT_NE(part, 0);
    FACE_s* face = faces_of(part)[0];
    fct_net net{};
    net.su_type = FCT_net_su_cells;
    cell_grid grid(2, 2);
    net.su_data = &grid.data;
    control_.want_normals = true;
    control_.want_parameters = true;
    control_.want_derivatives = true;
    control_.derivative_level = 2;
    for (const char sense : {'+', '-'}) {
        SCOPED_TRACE(sense);
        face->sense = sense;
        const bool same = sense == FCT__sense_of(face->surface);
        records().clear();
        output_cell_face(reinterpret_cast<node*>(face), nullptr, 1, &net, false);
        const std::vector<shape> facets = data_of(code_facet);
        ASSERT_EQ(facets.size(), 2u);
        for (const shape& s : facets) {
            ASSERT_EQ(s.vectors_per_vertex(), 8) << "every block of level 2 is there";
            const vec3 w = crs(sub(s.at(0, 1), s.at(0, 0)), sub(s.at(0, 2), s.at(0, 0)));
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(s.at(1, k).z, same ? 1.0 : -1.0);
                EXPECT_GT(dt(s.at(1, k), {w.x, w.y, w.z}), 0) << "normals agree with the winding";
                EXPECT_EQ(s.at(2, k).x, s.at(0, k).x) << "u of the node";
                EXPECT_EQ(s.at(3, k).x, 1.0) << "Pu";
                EXPECT_EQ(s.at(5, k).x, 0.0) << "no second derivatives";
            }
        }
    }
}

TEST_F(EasyWriters, ACellNetGetsItsInitialFacets)
{
    cell_grid grid(4, 3);
    fct_net* net = FCT_new_net();
    net->su_type = FCT_net_su_cells;
    net->su_data = &grid.data;
    ASSERT_TRUE(make_cell_facets(net, false));
    int quads = 0, black = 0;
    for (fct_facet* f = net->facet; f != nullptr; f = f->next) {
        if (f->colour == FCT_black) {
            ++black;
            continue;
        }
        int sides = 0;
        fct_halfedge* h = f->loop->halfedge;
        do {
            ++sides;
            h = h->forward;
        } while (h != f->loop->halfedge);
        quads += sides == 4;
    }
    EXPECT_EQ(quads, 6);
    EXPECT_EQ(black, 1);
    FCT_free_net(nullptr, net);
}

// A reversed cell net (a face turned against its surface) must face the
// other way: its facets wind clockwise seen from the nodes' normal side.
// Taking the lines from the far end and also storing each line backwards
// would turn the grid twice and leave it facing as before.
TEST_F(EasyWriters, AReversedCellNetFacesTheOtherWay)
{
    const struct {
        bool reversed;
        double z;  // sign of every facet normal's z
    } cases[] = {{false, 1.0}, {true, -1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reversed ? "reversed" : "not reversed");
        cell_grid grid(4, 3);
        fct_net* net = FCT_new_net();
        net->su_type = FCT_net_su_cells;
        net->su_data = &grid.data;
        ASSERT_TRUE(make_cell_facets(net, c.reversed));
        int faced = 0, others = 0;
        for (fct_facet* f = net->facet; f != nullptr; f = f->next) {
            if (f->colour == FCT_black) continue;
            const vector n = FCT_facet_normal(f);
            if (n.z * c.z > 0.5) ++faced;
            else ++others;
        }
        EXPECT_EQ(faced, 6);
        EXPECT_EQ(others, 0);
        FCT_free_net(nullptr, net);
    }
}

// Blend sections about the z axis: a quarter circle of radius 5 mm in the
// plane of each section, the last one shrunk to a point when asked.
struct blend_sections {
    std::vector<blend_section> sections;
    std::vector<double> v_values;
    rectangle_grid grid{};
    blend_sections(int n_sections, int nv, bool point_last)
        : sections(n_sections), v_values(nv)
    {
        for (int i = 0; i < nv; ++i) v_values[i] = double(i) / (nv - 1);
        for (int s = 0; s < n_sections; ++s) {
            blend_section& b = sections[s];
            b.centre = {0, 0, -0.01 * s};  // u runs down: the radial normal is Pu x Pv
            b.A = {0.005, 0, 0};
            b.B = {0, 0.005, 0};
            b.u = s;
            b.angle_factor = point_last && s == n_sections - 1 ? 0.0 : 1.5707963267948966;
            b.coeff_A = 0;
            b.coeff_B = 1;
            b.next = s + 1 < n_sections ? &sections[s + 1] : nullptr;
            b.previous = s > 0 ? &sections[s - 1] : nullptr;
        }
        grid.v_values = v_values.data();
        grid.v_count = nv;
    }
};

TEST_F(EasyWriters, BlendSectionsGoOutAsTrianglesOrStripsOnTheirCircles)
{
    const int part = receive("cube.xmt_txt");
    ASSERT_NE(part, 0);
    FACE_s* face = faces_of(part)[0];
    face->loop = nullptr;  // no border edges: the tags stay empty
    control_.want_normals = true;
    control_.want_edge_tags = true;
    const struct {
        const char* name;
        int sections, nv;
        bool point_last, strips;
        int facets, strips_sent;
    } cases[] = {
        {"one cell", 2, 2, false, false, 2, 0},
        {"one cell as a strip", 2, 2, false, true, 0, 1},
        {"a point section", 2, 4, true, false, 3, 0},
        {"a point section with strips", 2, 4, true, true, 3, 0},
        {"more than twenty values", 3, 25, false, true, 0, 48},
    };
    for (const auto& k : cases) {
        for (const char sense : {'+', '-'}) {
            SCOPED_TRACE(std::string(k.name) + " sense " + sense);
            face->sense = sense;
            const bool same = sense == FCT__sense_of(face->surface);
            blend_sections b(k.sections, k.nv, k.point_last);
            fct_net net{};
            net.su_type = FCT_net_su_blend;
            net.su_data = &b.sections[0];
            net.rectangle_data = &b.grid;
            control_.want_strips = k.strips;
            control_.max_strip_facets = 6;
            records().clear();
            output_blend_face(reinterpret_cast<node*>(face), nullptr, 3, &net);
            EXPECT_EQ(count_of('d', code_facet), k.facets);
            EXPECT_EQ(count_of('d', code_strip), k.strips_sent);
            expect_balanced_segments();
            for (const go_record& r : records()) {
                if (r.what != 'd') continue;
                const shape s = shape_of(r);
                EXPECT_EQ(r.tags.size(), static_cast<std::size_t>(r.code == code_strip ? 2 * s.n - 3 + 1 : 4));
            }
            for (const triangle& t : triangles_of_records()) {
                const vec3 w = crs(sub(t.p[1], t.p[0]), sub(t.p[2], t.p[0]));
                for (int k2 = 0; k2 < 3; ++k2) {
                    const vec3 radial{t.p[k2].x, t.p[k2].y, 0};
                    EXPECT_NEAR(len(radial), 0.005, 1e-9) << "on its section's circle";
                    EXPECT_GT(dt(t.n[k2], radial) * (same ? 1 : -1), 0) << "radial normals, turned with the face";
                    EXPECT_GT(dt(t.n[k2], w), 0) << "normals agree with the winding";
                }
            }
        }
    }
}

// Easy spun and swept writers on the faceter's own nets of real faces.
class EasyNets : public EasyWriters {
protected:
    // Makes the easy net of the face; none when it cannot be made.
    fct_net* net_of(FACE_s* face)
    {
        interval u{}, v{};
        if (QTP_face_uv_box(&u, &v, face) != 1) return nullptr;
        if (!FCT__make_face_net(reinterpret_cast<node*>(face), u, v, true)) return nullptr;
        return static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
    }
};

TEST_F(EasyNets, SpunFacesWindWithTheirNormalsWhateverTheSensesAndSkipUnevaluatedSamples)
{
    const int part = receive("sphere_r30.xmt_txt");
    ASSERT_NE(part, 0);
    FACE_s* face = faces_of(part)[0];
    control_.want_normals = true;
    control_.surface_tolerances_set = true;
    control_.surface_distance_tolerance = 1e-4;
    control_.edge_tolerances_set = true;
    control_.edge_chord_tolerance = 1e-4;
    for (const bool strips : {false, true}) {
        for (const char face_sense : {'+', '-'}) {
            for (const char surface_sense : {'+', '-'}) {
                SCOPED_TRACE(std::string("face ") + face_sense + " surface " + surface_sense + (strips ? " strips" : ""));
                control_.want_strips = strips;
                control_.max_strip_facets = 6;
                face->sense = face_sense;
                reinterpret_cast<SPHERE_s*>(face->surface)->sense = surface_sense;
                fct_net* net = net_of(face);
                ASSERT_NE(net, nullptr);
                ASSERT_EQ(net->su_type, FCT_net_su_spun);
                records().clear();
                output_spun_face(reinterpret_cast<node*>(face), nullptr, 0, net);
                const auto triangles = triangles_of_records();
                ASSERT_FALSE(triangles.empty());
                int disagree = 0, off = 0;
                for (const triangle& t : triangles) {
                    const vec3 w = crs(sub(t.p[1], t.p[0]), sub(t.p[2], t.p[0]));
                    for (int k = 0; k < 3; ++k) {
                        disagree += dt(t.n[k], w) <= 0;
                        off += sphere_distance_m(t.p[k]) > 1e-9;
                    }
                }
                EXPECT_EQ(disagree, 0) << "normals agree with the winding";
                EXPECT_EQ(off, 0);
                // The face's own orientation: outward when the senses agree.
                const vec3 c = triangles[triangles.size() / 2].p[0];
                EXPECT_EQ(dt(triangles[triangles.size() / 2].n[0], c) > 0, face_sense == surface_sense);

                // A profile value that cannot be evaluated: the bands next to
                // it send nothing, the rest goes out, with a warning.
                auto* grid = static_cast<rectangle_grid*>(net->rectangle_data);
                const auto* d = static_cast<const spun_description*>(net->su_data);
                double* profile = d->code == 0 ? grid->v_values : grid->u_values;
                const int n_profile = d->code == 0 ? grid->v_count : grid->u_count;
                ASSERT_GE(n_profile, 4);
                profile[2] = NULL_DOUBLE;
                records().clear();
                output_spun_face(reinterpret_cast<node*>(face), nullptr, 0, net);
                const auto fewer = triangles_of_records();
                EXPECT_LT(fewer.size(), triangles.size());
                EXPECT_GT(fewer.size(), 0u);
                for (const triangle& t : fewer)
                    for (int k = 0; k < 3; ++k) EXPECT_LE(sphere_distance_m(t.p[k]), 1e-9) << "no unset position";
                FCT_free_net(reinterpret_cast<node*>(face), nullptr);
            }
        }
    }
}

TEST_F(EasyNets, ASweptGridOfTwoByTwoGivesTwoTrianglesTaggedOnTheBorder)
{
    const int part = receive("circular_prism.xmt_txt");
    ASSERT_NE(part, 0);
    FACE_s* face = nullptr;
    for (FACE_s* f : faces_of(part))
        if (f->surface != nullptr && DS_node_type(f->surface) == SWEPT_SURF_nt) face = f;
    ASSERT_NE(face, nullptr);
    control_.want_normals = true;
    control_.want_parameters = true;
    control_.want_edge_tags = true;
    control_.surface_tolerances_set = true;
    control_.surface_distance_tolerance = 1e-4;
    fct_net* net = net_of(face);
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(net->su_type, FCT_net_su_swept);
    // Every vertex of the whole grid on the surface, every normal with its
    // triangle's winding whatever the senses.
    auto* surface_sense = reinterpret_cast<char*>(face->surface) + DS_field_offset(DS_node_type(face->surface), "sense");
    const char face_sense = face->sense, own_sense = *surface_sense;
    std::size_t whole = 0;
    for (const char fs : {'+', '-'})
        for (const char ss : {'+', '-'}) {
            SCOPED_TRACE(std::string("face ") + fs + " surface " + ss);
            face->sense = fs;
            *surface_sense = ss;
            records().clear();
            output_swept_face(reinterpret_cast<node*>(face), nullptr, 0, net);
            const auto all = triangles_of_records();
            ASSERT_FALSE(all.empty());
            whole = all.size();
            int off = 0, disagree = 0;
            for (const triangle& t : all) {
                const vec3 w = crs(sub(t.p[1], t.p[0]), sub(t.p[2], t.p[0]));
                for (int k = 0; k < 3; ++k) {
                    // The prism's section is a circle of 15 mm about the z axis.
                    off += std::fabs(std::hypot(t.p[k].x, t.p[k].y) - 0.015) > 1e-9;
                    disagree += dt(t.n[k], w) <= 0;
                }
            }
            EXPECT_EQ(off, 0);
            EXPECT_EQ(disagree, 0);
        }
    face->sense = face_sense;
    *surface_sense = own_sense;
    // A grid line that cannot be evaluated: no triangle uses it.
    auto* lined = static_cast<rectangle_grid*>(net->rectangle_data);
    const auto* description = static_cast<const swept_description*>(net->su_data);
    double* lines = description->code == 1 ? lined->u_values : lined->v_values;
    const int n_lines = description->code == 1 ? lined->u_count : lined->v_count;
    if (n_lines >= 4) {
        const double kept = lines[1];
        lines[1] = NULL_DOUBLE;
        records().clear();
        output_swept_face(reinterpret_cast<node*>(face), nullptr, 0, net);
        const auto fewer = triangles_of_records();
        EXPECT_LT(fewer.size(), whole);
        for (const triangle& t : fewer)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::hypot(t.p[k].x, t.p[k].y), 0.015, 1e-9);
        lines[1] = kept;
    }

    // The grid reduced to its four corners.
    auto* grid = static_cast<rectangle_grid*>(net->rectangle_data);
    grid->u_values[1] = grid->u_values[grid->u_count - 1];
    grid->v_values[1] = grid->v_values[grid->v_count - 1];
    grid->u_count = grid->v_count = 2;
    records().clear();
    output_swept_face(reinterpret_cast<node*>(face), nullptr, 0, net);
    const std::vector<shape> facets = data_of(code_facet);
    ASSERT_EQ(facets.size(), 2u);
    // The side lists of the face, to know which sides have an edge.
    FCT_go_edge_store store{};
    FCT__setup_edge_info(store.records, &store.table, reinterpret_cast<node*>(face), net);
    auto side_edge = [&](int side) {
        const edge_info* e = store.table.sides[side];
        return e != nullptr ? DS_tag_of_node(e->edge) : 0;
    };
    // A: bottom (side 2) at vertex 1 and right (side 1) at vertex 2; B:
    // left (side 0) at vertex 0 and top (side 3) at vertex 2.
    EXPECT_EQ(facets[0].side_tag(0), 0);
    EXPECT_EQ(facets[0].side_tag(1), side_edge(2));
    EXPECT_EQ(facets[0].side_tag(2), side_edge(1));
    EXPECT_EQ(facets[1].side_tag(0), side_edge(0));
    EXPECT_EQ(facets[1].side_tag(1), 0);
    EXPECT_EQ(facets[1].side_tag(2), side_edge(3));
    EXPECT_NE(side_edge(2) + side_edge(3), 0) << "the section curves are edges";
    FCT__free_edge_info(store.records, &store.table);
    FCT_free_net(reinterpret_cast<node*>(face), nullptr);
}

// The writers given huge limits straight through the control: a cell row
// goes out as one strip, a spun row as one strip whose unasked blocks hold
// zeros (a shorter strip before them once left its moved blocks there), a
// block's faces as strips of two triangles.
TEST_F(EasyWriters, HugeStripLimitsGiveEachCellRowOneStrip)
{
    fct_net net{};
    net.su_type = FCT_net_su_cells;
    for (const int limit : {INT_MAX, 200000000, INT_MAX - 1}) {
        SCOPED_TRACE(limit);
        control_.want_strips = true;
        control_.max_strip_facets = limit;
        {
            cell_grid grid(6, 3);
            net.su_data = &grid.data;
            records().clear();
            output_cell_face(nullptr, nullptr, 7, &net, true);
            std::vector<int> points;
            for (const shape& s : data_of(code_strip)) points.push_back(s.n);
            EXPECT_EQ(points, (std::vector<int>{12, 12})) << "a strip of five cells per row";
            EXPECT_EQ(count_of('d', code_facet), 0);
            for (const triangle& t : triangles_of_records())
                EXPECT_GT(crs(sub(t.p[1], t.p[0]), sub(t.p[2], t.p[0])).z, 0) << "anticlockwise, facing +z";
            EXPECT_EQ(triangles_of_records().size(), 20u);
        }
        {
            cell_grid grid(5, 2, 1);
            net.su_data = &grid.data;
            records().clear();
            output_cell_face(nullptr, nullptr, 7, &net, true);
            std::vector<int> points;
            for (const shape& s : data_of(code_strip)) points.push_back(s.n);
            EXPECT_EQ(points, (std::vector<int>{8})) << "the three cells after the collapsed one";
            EXPECT_EQ(count_of('d', code_facet), 1);
        }
    }
}

TEST_F(EasyNets, HugeStripLimitsGiveEachSpunRowOneStripWithZeroedUnaskedBlocks)
{
    const int part = receive("sphere_r30.xmt_txt");
    ASSERT_NE(part, 0);
    FACE_s* face = faces_of(part)[0];
    control_.surface_tolerances_set = true;
    control_.surface_distance_tolerance = 1e-4;
    control_.edge_tolerances_set = true;
    control_.edge_chord_tolerance = 1e-4;
    control_.want_strips = true;
    // First derivatives without normals or parameters: blocks 1 and 2 are
    // sent but nothing is asked of them.
    control_.want_derivatives = true;
    control_.derivative_level = 1;
    fct_net* net = net_of(face);
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(net->su_type, FCT_net_su_spun);
    const auto* grid = static_cast<const rectangle_grid*>(net->rectangle_data);
    const auto* d = static_cast<const spun_description*>(net->su_data);
    const int n_spin = d->code == 0 ? grid->u_count : grid->v_count;
    ASSERT_GE(n_spin, 3);
    // A limit of a few cells a strip which leaves every row's last strip
    // short, then none.
    int few = 2;
    while ((n_spin - 1) % few == 0) ++few;
    ASSERT_LT(few, n_spin - 1);
    int whole = -1;
    for (const int limit : {2 * few, INT_MAX, 200000000}) {
        SCOPED_TRACE(limit);
        control_.max_strip_facets = limit;
        records().clear();
        output_spun_face(reinterpret_cast<node*>(face), nullptr, 0, net);
        const std::vector<shape> strips = data_of(code_strip);
        ASSERT_FALSE(strips.empty());
        int triangles = 0, unzeroed = 0;
        for (const shape& s : strips) {
            ASSERT_EQ(s.vectors_per_vertex(), 5);
            triangles += s.n - 2;
            if (limit != 2 * few) {
                EXPECT_EQ(s.n, 2 * n_spin) << "one strip of every cell of the row";
            }
            for (int i = 0; i < s.n; ++i) {
                EXPECT_LE(sphere_distance_m(s.at(0, i)), 1e-9);
                for (const int b : {1, 2}) {
                    const vec3 v = s.at(b, i);
                    unzeroed += v.x != 0 || v.y != 0 || v.z != 0;
                }
                EXPECT_GT(len(s.at(3, i)) + len(s.at(4, i)), 0) << "the derivatives are there";
            }
        }
        EXPECT_EQ(unzeroed, 0) << "blocks nothing is asked for hold zeros";
        if (whole < 0) whole = triangles + count_of('d', code_facet);
        EXPECT_EQ(triangles + count_of('d', code_facet), whole) << "every triangle, whatever the limit";
    }
    FCT_free_net(reinterpret_cast<node*>(face), nullptr);
}

TEST_F(EasyNets, HugeStripLimitsGiveANetsStripsTheirWholeRun)
{
    const int block = receive("cube.xmt_txt");
    ASSERT_NE(block, 0);
    REN_view_record* view = nullptr;
    GMU__facet_control_from_options(render_options(0.1, true, true, true, 2), nullptr, &view, &control_);
    GMU__render_output_flags(render_options(0.1, true, true, true, 2).choice, &control_);
    for (const int limit : {INT_MAX, 200000000}) {
        SCOPED_TRACE(limit);
        control_.max_strip_facets = limit;
        records().clear();
        for (FACE_s* f : faces_of(block)) FCT_facet_face(reinterpret_cast<node*>(f), nullptr, 0, nullptr, false);
        const std::vector<shape> strips = data_of(code_strip);
        EXPECT_EQ(strips.size(), 6u);
        EXPECT_EQ(count_of('d', code_facet), 0);
        for (const shape& s : strips) {
            EXPECT_EQ(s.n, 4) << "both triangles of a face";
            EXPECT_EQ(s.r->tags.size(), 6u);
            EXPECT_EQ(s.vectors_per_vertex(), 3) << "positions, normals, parameters";
            const vec3 w = crs(sub(s.at(0, 1), s.at(0, 0)), sub(s.at(0, 2), s.at(0, 0)));
            for (int i = 0; i < s.n; ++i) {
                EXPECT_NEAR(len(s.at(1, i)), 1.0, 1e-9);
                EXPECT_GT(dt(s.at(1, i), w), 0) << "normals agree with the winding";
            }
        }
        expect_balanced_segments();
    }
}

// Strip limits below two, which the interface refuses but the control may
// hold: a spun strip still holds one cell, a net's strip one triangle, and
// nothing is written outside the arrays (AddressSanitizer).
TEST_F(EasyNets, StripLimitsBelowTwoGiveTheSmallestStrips)
{
    const int sphere = receive("sphere_r30.xmt_txt");
    const int block = receive("cube.xmt_txt");
    ASSERT_NE(sphere, 0);
    ASSERT_NE(block, 0);
    REN_view_record* view = nullptr;
    GMU__facet_control_from_options(render_options(0.1, true, true, true, 2), nullptr, &view, &control_);
    GMU__render_output_flags(render_options(0.1, true, true, true, 2).choice, &control_);
    for (const int limit : {0, 1, -3}) {
        SCOPED_TRACE(limit);
        control_.max_strip_facets = limit;
        FACE_s* round = faces_of(sphere)[0];
        fct_net* net = net_of(round);
        ASSERT_NE(net, nullptr);
        records().clear();
        output_spun_face(reinterpret_cast<node*>(round), nullptr, 0, net);
        FCT_free_net(reinterpret_cast<node*>(round), nullptr);
        EXPECT_GT(count_of('d', code_strip), 0);
        for (const shape& s : data_of(code_strip)) {
            EXPECT_EQ(s.n, 4);
            EXPECT_EQ(s.r->tags.size(), 6u);
        }
        expect_balanced_segments();

        records().clear();
        int triangles = 0;
        for (FACE_s* f : faces_of(block)) FCT_facet_face(reinterpret_cast<node*>(f), nullptr, 0, nullptr, false);
        triangles += count_of('d', code_facet);
        for (const shape& s : data_of(code_strip)) {
            EXPECT_EQ(s.n, 3) << "one triangle per strip";
            EXPECT_EQ(s.r->tags.size(), 4u);
            triangles += s.n - 2;
        }
        EXPECT_EQ(triangles, 12);
        expect_balanced_segments();
    }
}

// A failure unwinding out of a writer (here graphical output refusing a
// facet, "Rendering aborted by GO.") closes the face segment the writer
// opened and frees its edge info on the way.
int refuse_after = 0;
void refusing_data(const int* a, const int* b, const int* c, const int* d, const double* e, const int* f,
                   const int* g, int* s)
{
    record('d', a, b, c, d, e, f, g, s);
    if (--refuse_after < 0) *s = 1;
}

TEST_F(EasyNets, AFailureInsideAWriterLeavesTheFaceSegmentClosed)
{
    const int part = receive("cylinder_r25_h50.xmt_txt");
    ASSERT_NE(part, 0);
    FACE_s* side = nullptr;
    for (FACE_s* f : faces_of(part))
        if (f->surface != nullptr && DS_node_type(f->surface) == CYLINDER_nt) side = f;
    ASSERT_NE(side, nullptr);
    control_.want_parameters = true;
    control_.want_edge_tags = true;
    control_.surface_tolerances_set = true;
    control_.surface_distance_tolerance = 1e-4;
    fct_net* net = net_of(side);
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(net->su_type, FCT_net_su_spun);
    REN_go_table() = {record_open, record_close, refusing_data};
    refuse_after = 5;
    records().clear();
    ERR_record caught{};
    const bool unwound = ERR_protect(
        [&] {
            output_spun_face(reinterpret_cast<node*>(side), nullptr, 0, net);
            return false;
        },
        [&](const ERR_record& r) {
            caught = r;
            return true;
        });
    REN_go_table() = {record_open, record_close, record_data};
    ASSERT_TRUE(unwound);
    EXPECT_EQ(caught.error_class, ERR_severe);
    EXPECT_EQ(count_of('d', code_facet), 6);
    EXPECT_EQ(count_of('o', code_face), 1);
    EXPECT_EQ(count_of('c', code_face), 1) << "the face segment is closed";
    EXPECT_TRUE(ERR_handler_stack_empty());
    // The writer's edge info was freed and is built again: the face goes
    // out whole, its border sides tagged.
    records().clear();
    output_spun_face(reinterpret_cast<node*>(side), nullptr, 0, net);
    const int whole = count_of('d', code_facet);
    EXPECT_GT(whole, 6);
    int tagged = 0;
    for (const shape& s : data_of(code_facet))
        for (int k = 0; k < 3; ++k) tagged += s.side_tag(k) != 0;
    EXPECT_EQ(tagged, whole) << "one circle side per triangle of the one row";
    FCT_free_net(reinterpret_cast<node*>(side), nullptr);
}

// Culling by view: seen along -z, or from an eye straight above the block,
// only the block's top face faces the viewer; the bottom faces away and the
// sides are edge-on (parallel) or face away (perspective), so the face road
// makes facets for the top face alone.
TEST_F(EasyNets, CullingByViewKeepsOnlyTheFacesTheViewerSees)
{
    const int block = receive("cube.xmt_txt");
    ASSERT_NE(block, 0);
    REN_view_record* ignored = nullptr;
    GMU__facet_control_from_options(render_options(0.1, false, false, false, 0), nullptr, &ignored, &control_);
    GMU__render_output_flags(render_options(0.1, false, false, false, 0).choice, &control_);
    control_.cull_by_view = true;

    // The block's centre from its planes' points, and their outward z.
    vector low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (FACE_s* f : faces_of(block)) {
        ASSERT_EQ(DS_node_type(f->surface), PLANE_nt);
        const vector p = reinterpret_cast<const PLANE_s*>(f->surface)->pvec;
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    REN_view_record along_z{};
    along_z.direction = {0, 0, -1};
    along_z.parallel = true;
    REN_view_record from_above{};
    from_above.eye = {0.5 * (low.x + high.x), 0.5 * (low.y + high.y), high.z + 100 * (high.z - low.z + 1)};
    from_above.direction = {0, 0, -1};
    from_above.parallel = false;

    for (const REN_view_record* view : {&along_z, &from_above}) {
        SCOPED_TRACE(view->parallel ? "parallel" : "perspective");
        int faced = 0;
        for (FACE_s* f : faces_of(block)) {
            const auto* plane = reinterpret_cast<const PLANE_s*>(f->surface);
            const double outward_z =
                (f->sense == '-' ? -1.0 : 1.0) * (plane->sense == '-' ? -1.0 : 1.0) * plane->normal.z;
            records().clear();
            FCT_facet_face(reinterpret_cast<node*>(f), nullptr, 0, view, false);
            const int facets = count_of('d', code_facet) + count_of('d', code_strip);
            if (outward_z > 0.5) {
                EXPECT_GT(facets, 0) << "the top face is seen";
                ++faced;
            } else {
                EXPECT_EQ(facets, 0) << "a face with outward z " << outward_z << " is culled";
            }
        }
        EXPECT_EQ(faced, 1);
    }
}

}  // namespace
