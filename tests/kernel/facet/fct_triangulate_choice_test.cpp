// The cuts triangulation chooses, pinned cut by cut: which corner is widest,
// which end a cut from it goes to, and in what order the pieces are listed.
// Each case is a small imprinted (or plain) net of the import's settings at
// most three sides and convex pieces, and the answer is the list of facets
// as the net holds them after triangulation, each as the corner numbers of
// its ring from its loop's first halfedge. The cases reach the choices whose
// angles tie or nearly tie (regular polygons, straight runs), corners at the
// edge of the angle range (straight, spiked), edges a few resolutions long,
// holes, planes away from z = 0 and tilted, and plain quadrilaterals.

#include "tests/kernel/facet/net_fixture.h"

#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace net_test;

using choice_points = std::vector<std::pair<double, double>>;

// Where the plane of a case lies: (x, y) goes to origin + x * ex + y * ey.
struct choice_frame {
    vector origin{0, 0, 0};
    vector ex{1, 0, 0};
    vector ey{0, 1, 0};
    vector at(double x, double y) const { return origin + x * ex + y * ey; }
};

choice_points choice_regular(int n, double cx, double cy, double radius, double turn = 0.0)
{
    choice_points out;
    for (int i = 0; i < n; ++i) {
        const double a = turn + 2.0 * std::numbers::pi * i / n;
        out.emplace_back(cx + radius * std::cos(a), cy + radius * std::sin(a));
    }
    return out;
}

class TriangulateChoice : public FacetNet {
protected:
    void SetUp() override
    {
        FacetNet::SetUp();
        face = make<FACE_s>(FACE_nt);
        control.max_sides = 3;
        control.convex_facets = true;
        FCT_run_data()->control = &control;
    }

    void TearDown() override
    {
        FCT_run_data()->control = nullptr;
        FacetNet::TearDown();
    }

    void fresh_net()
    {
        net = FCT_new_net();
        net->su_type = FCT_net_su_cells;
        if (void* old = DS_find_ephemeral(face, FCT_net_eph)) DS_detach_ephemeral(old);
        DS_attach_ephemeral(face, net, FCT_net_eph);
        points.clear();
    }

    fct_fvec fvec_at(double x, double y)
    {
        fct_fvec f = planar(x, y);
        f.pvec = frame.at(x, y);
        points.push_back(f.pvec);
        return f;
    }

    // A green facet with corners anticlockwise at the points.
    fct_facet* outer(const choice_points& corners, bool imprinted = true)
    {
        std::vector<fct_fvec> f;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const auto& [x, y] = corners[(i + 1) % corners.size()];
            f.push_back(fvec_at(x, y));
        }
        fct_facet* facet = FCT_make_polygon_facet(net, static_cast<int>(corners.size()), nullptr, f.data());
        facet->colour = FCT_green;
        facet->imprinted = imprinted;
        return facet;
    }

    // A hole ring through the points, which run clockwise.
    void hole(fct_facet* facet, const choice_points& corners)
    {
        fct_loop* loop = FCT_make_loop(facet);
        fct_halfedge* first = nullptr;
        fct_halfedge* previous = nullptr;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const fct_fvec f = fvec_at(corners[i].first, corners[i].second);
            fct_halfedge* h = FCT_make_halfedge(loop, i + 1 == corners.size() ? first : nullptr, previous, nullptr,
                                                FCT_make_vertex(&f));
            if (first == nullptr) first = h;
            previous = h;
        }
    }

    int number_of(const vector& p) const
    {
        for (std::size_t i = 0; i < points.size(); ++i)
            if (points[i].x == p.x && points[i].y == p.y && points[i].z == p.z) return static_cast<int>(i);
        return -1;
    }

    // The facets in net order, each its ring's corner numbers; loops apart
    // by '/', facets by '|'.
    std::string outcome()
    {
        EXPECT_TRUE(FCT_triangulate_face(reinterpret_cast<node*>(face)));
        expect_net_invariants(net, false);
        std::string s;
        for (fct_facet* f : facets(net)) {
            if (!s.empty()) s += '|';
            if (f->colour != FCT_green) s += '*';
            bool first_loop = true;
            for (fct_loop* l : loops(f)) {
                if (!first_loop) s += '/';
                first_loop = false;
                bool first = true;
                for (fct_halfedge* h : ring(l)) {
                    if (!first) s += ' ';
                    first = false;
                    s += std::to_string(number_of(h->vertex->fvec.pvec));
                }
            }
        }
        return s;
    }

    FCT_control control;
    FACE_s* face = nullptr;
    choice_frame frame;
    std::vector<vector> points;
};

std::uint64_t choice_hash(const std::string& s)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

TEST_F(TriangulateChoice, every_cut_is_chosen_as_before)
{
    using build_fn = std::function<void()>;
    struct shape {
        const char* name;
        build_fn build;
    };
    const shape shapes[] = {
        {"a regular 24-gon: every corner ties", [&] { outer(choice_regular(24, 0, 0, 1)); }},
        {"a regular 40-gon, long enough to keep its corners in order", [&] { outer(choice_regular(40, 0, 0, 1, 0.1)); }},
        {"a rectangle with straight corners along its sides",
         [&] { outer({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1}}); }},
        {"a seven-pointed star",
         [&] {
             choice_points star;
             for (int i = 0; i < 14; ++i) {
                 const double a = std::numbers::pi * i / 7;
                 const double r = i % 2 == 0 ? 1.0 : 0.4;
                 star.emplace_back(r * std::cos(a), r * std::sin(a));
             }
             outer(star);
         }},
        {"a half disc: a straight side and tied corners",
         [&] {
             choice_points half;
             for (int i = 0; i <= 28; ++i) {
                 const double a = std::numbers::pi * i / 28;
                 half.emplace_back(std::cos(a), std::sin(a));
             }
             half.emplace_back(0.0, 0.0);
             outer(half);
         }},
        {"a rectangle with two regular holes",
         [&] {
             fct_facet* f = outer({{0, 0}, {6, 0}, {6, 4}, {0, 4}});
             choice_points a = choice_regular(12, 1.5, 2, 1);
             choice_points b = choice_regular(9, 4.5, 2, 0.8, 0.2);
             hole(f, choice_points(a.rbegin(), a.rend()));
             hole(f, choice_points(b.rbegin(), b.rend()));
         }},
        {"a square cell round a 48-sided hole",
         [&] {
             fct_facet* f = outer({{-1.5, -1.5}, {0, -1.5}, {1.5, -1.5}, {1.5, 1.5}, {-1.5, 1.5}});
             choice_points a = choice_regular(48, 0, 0, 1, 0.05);
             hole(f, choice_points(a.rbegin(), a.rend()));
         }},
        {"edges of one and a half and three resolutions",
         [&] {
             const double r = RES_linear();
             outer({{0, 0}, {1, 0}, {1, 1.5 * r}, {1, 0.5}, {1, 0.5 + 3 * r}, {0.5, 1}, {0, 1}});
         }},
        {"a plain convex quadrilateral", [&] { outer({{0, 0}, {2, 0}, {2.5, 1}, {0, 1.2}}, false); }},
        {"a plain arrowhead", [&] { outer({{0, 0}, {2, 1}, {0, 2}, {0.5, 1}}, false); }},
        {"a plain quadrilateral with a straight corner", [&] { outer({{0, 0}, {1, 0}, {2, 0}, {1, 1}}, false); }},
        {"a plain quadrilateral with a corner just short of straight",
         [&] { outer({{0, 0}, {1, 1e-9}, {2, 0}, {1, 1}}, false); }},
        {"a regular 400-gon: a long chain of cuts, each piece's corners asked again",
         [&] { outer(choice_regular(400, 0, 0, 1, 0.3)); }},
    };
    choice_frame flat;
    choice_frame raised;
    raised.origin = {0, 0, 0.37};
    choice_frame tilted;
    tilted.origin = {0.1, -0.2, 0.3};
    tilted.ex = {0.8, 0.36, 0.48};
    tilted.ey = {-0.6, 0.48, 0.64};
    const std::pair<const char*, choice_frame> frames[] = {{"z = 0", flat}, {"z = 0.37", raised}, {"tilted", tilted}};
    // Per shape and plane in the order above: the facets made and the hash
    // of the outcome.
    struct pinned {
        std::size_t facets;
        std::uint64_t hash;
    };
    const pinned expected[] = {
        {22, 0xb8dfec8ab61ad5bfull},  // a regular 24-gon: every corner ties, z = 0
        {22, 0xb8dfec8ab61ad5bfull},  // a regular 24-gon: every corner ties, z = 0.37
        {22, 0x4ef1f8d1f867a2ebull},  // a regular 24-gon: every corner ties, tilted
        {38, 0xabff7c97b1dacb92ull},  // a regular 40-gon, long enough to keep its corners in order, z = 0
        {38, 0xabff7c97b1dacb92ull},  // a regular 40-gon, long enough to keep its corners in order, z = 0.37
        {38, 0x6f57b15af4478c05ull},  // a regular 40-gon, long enough to keep its corners in order, tilted
        {8, 0x6df6afa62ea7fdc7ull},  // a rectangle with straight corners along its sides, z = 0
        {8, 0x6df6afa62ea7fdc7ull},  // a rectangle with straight corners along its sides, z = 0.37
        {8, 0x6df6afa62ea7fdc7ull},  // a rectangle with straight corners along its sides, tilted
        {12, 0x4c2a2db8144817e9ull},  // a seven-pointed star, z = 0
        {12, 0x4c2a2db8144817e9ull},  // a seven-pointed star, z = 0.37
        {12, 0x1e3ca594cf26408eull},  // a seven-pointed star, tilted
        {28, 0x7a9a485441db37ccull},  // a half disc: a straight side and tied corners, z = 0
        {28, 0x7a9a485441db37ccull},  // a half disc: a straight side and tied corners, z = 0.37
        {28, 0xc5429e4f4e70477dull},  // a half disc: a straight side and tied corners, tilted
        {27, 0x88decbb065d2a11eull},  // a rectangle with two regular holes, z = 0
        {27, 0xe387bb924cedb0f2ull},  // a rectangle with two regular holes, z = 0.37
        {27, 0x5e3f8cf4cd79ae90ull},  // a rectangle with two regular holes, tilted
        {53, 0xd8b0ff8a8a4edb09ull},  // a square cell round a 48-sided hole, z = 0
        {53, 0x79436178a82e48a3ull},  // a square cell round a 48-sided hole, z = 0.37
        {53, 0x4ee6e85329fc1541ull},  // a square cell round a 48-sided hole, tilted
        {5, 0x916f9816fe304f60ull},  // edges of one and a half and three resolutions, z = 0
        {5, 0x916f9816fe304f60ull},  // edges of one and a half and three resolutions, z = 0.37
        {5, 0x4d554eb935de493eull},  // edges of one and a half and three resolutions, tilted
        {2, 0xb58b1ceb6e5aead9ull},  // a plain convex quadrilateral, z = 0
        {2, 0xb58b1ceb6e5aead9ull},  // a plain convex quadrilateral, z = 0.37
        {2, 0xb58b1ceb6e5aead9ull},  // a plain convex quadrilateral, tilted
        {2, 0xb58b1ceb6e5aead9ull},  // a plain arrowhead, z = 0
        {2, 0xb58b1ceb6e5aead9ull},  // a plain arrowhead, z = 0.37
        {2, 0xb58b1ceb6e5aead9ull},  // a plain arrowhead, tilted
        {2, 0xb58b1ceb6e5aead9ull},  // a plain quadrilateral with a straight corner, z = 0
        {2, 0xb58b1ceb6e5aead9ull},  // a plain quadrilateral with a straight corner, z = 0.37
        {2, 0xb58b1ceb6e5aead9ull},  // a plain quadrilateral with a straight corner, tilted
        {2, 0xb58b1ceb6e5aead9ull},  // a plain quadrilateral with a corner just short of straight, z = 0
        {2, 0xb58b1ceb6e5aead9ull},  // a plain quadrilateral with a corner just short of straight, z = 0.37
        {2, 0xb58b1ceb6e5aead9ull},  // a plain quadrilateral with a corner just short of straight, tilted
        {398, 0x93a478dfca55b145ull},  // a regular 400-gon: a long chain of cuts, each piece's corners asked again, z = 0
        {398, 0x93a478dfca55b145ull},  // a regular 400-gon: a long chain of cuts, each piece's corners asked again, z = 0.37
        {398, 0x770608c8f6f0fedaull},  // a regular 400-gon: a long chain of cuts, each piece's corners asked again, tilted
    };
    // The same on the plane as the net's surface: long rings keep their
    // corners in order, and the pieces are cut breadth first.
    const pinned expected_on_plane[] = {
        {22, 0xb8dfec8ab61ad5bfull},  // a regular 24-gon: every corner ties, z = 0, on the plane
        {22, 0xb8dfec8ab61ad5bfull},  // a regular 24-gon: every corner ties, z = 0.37, on the plane
        {22, 0x4ef1f8d1f867a2ebull},  // a regular 24-gon: every corner ties, tilted, on the plane
        {38, 0xabff7c97b1dacb92ull},  // a regular 40-gon, long enough to keep its corners in order, z = 0, on the plane
        {38, 0xabff7c97b1dacb92ull},  // a regular 40-gon, long enough to keep its corners in order, z = 0.37, on the plane
        {38, 0x6f57b15af4478c05ull},  // a regular 40-gon, long enough to keep its corners in order, tilted, on the plane
        {8, 0x6df6afa62ea7fdc7ull},  // a rectangle with straight corners along its sides, z = 0, on the plane
        {8, 0x6df6afa62ea7fdc7ull},  // a rectangle with straight corners along its sides, z = 0.37, on the plane
        {8, 0x6df6afa62ea7fdc7ull},  // a rectangle with straight corners along its sides, tilted, on the plane
        {12, 0x2449227e08ece3fbull},  // a seven-pointed star, z = 0, on the plane
        {12, 0x2449227e08ece3fbull},  // a seven-pointed star, z = 0.37, on the plane
        {12, 0x327bd9378ffb0a40ull},  // a seven-pointed star, tilted, on the plane
        {28, 0xa212ee0961016d44ull},  // a half disc: a straight side and tied corners, z = 0, on the plane
        {28, 0xa212ee0961016d44ull},  // a half disc: a straight side and tied corners, z = 0.37, on the plane
        {28, 0xa6c81689af47862bull},  // a half disc: a straight side and tied corners, tilted, on the plane
        {27, 0x520bed10a960f1d8ull},  // a rectangle with two regular holes, z = 0, on the plane
        {27, 0x50d66022ef085f26ull},  // a rectangle with two regular holes, z = 0.37, on the plane
        {27, 0x6bb94a517be09c5aull},  // a rectangle with two regular holes, tilted, on the plane
        {53, 0xae1c102cc586c9d3ull},  // a square cell round a 48-sided hole, z = 0, on the plane
        {53, 0xef2f51f545b3656bull},  // a square cell round a 48-sided hole, z = 0.37, on the plane
        {53, 0x5edbbf89a0d8b755ull},  // a square cell round a 48-sided hole, tilted, on the plane
        {5, 0x916f9816fe304f60ull},  // edges of one and a half and three resolutions, z = 0, on the plane
        {5, 0x916f9816fe304f60ull},  // edges of one and a half and three resolutions, z = 0.37, on the plane
        {5, 0x374c81fb8da47b1eull},  // edges of one and a half and three resolutions, tilted, on the plane
        {2, 0xb58b1ceb6e5aead9ull},  // a plain convex quadrilateral, z = 0, on the plane
        {2, 0xb58b1ceb6e5aead9ull},  // a plain convex quadrilateral, z = 0.37, on the plane
        {2, 0xb58b1ceb6e5aead9ull},  // a plain convex quadrilateral, tilted, on the plane
        {2, 0xb58b1ceb6e5aead9ull},  // a plain arrowhead, z = 0, on the plane
        {2, 0xb58b1ceb6e5aead9ull},  // a plain arrowhead, z = 0.37, on the plane
        {2, 0xb58b1ceb6e5aead9ull},  // a plain arrowhead, tilted, on the plane
        {2, 0xb58b1ceb6e5aead9ull},  // a plain quadrilateral with a straight corner, z = 0, on the plane
        {2, 0xb58b1ceb6e5aead9ull},  // a plain quadrilateral with a straight corner, z = 0.37, on the plane
        {2, 0xb58b1ceb6e5aead9ull},  // a plain quadrilateral with a straight corner, tilted, on the plane
        {2, 0xb58b1ceb6e5aead9ull},  // a plain quadrilateral with a corner just short of straight, z = 0, on the plane
        {2, 0xb58b1ceb6e5aead9ull},  // a plain quadrilateral with a corner just short of straight, z = 0.37, on the plane
        {2, 0xb58b1ceb6e5aead9ull},  // a plain quadrilateral with a corner just short of straight, tilted, on the plane
        {398, 0x93a478dfca55b145ull},  // a regular 400-gon: a long chain of cuts, each piece's corners asked again, z = 0, on the plane
        {398, 0x93a478dfca55b145ull},  // a regular 400-gon: a long chain of cuts, each piece's corners asked again, z = 0.37, on the plane
        {398, 0x9763a0d09107e5c2ull},  // a regular 400-gon: a long chain of cuts, each piece's corners asked again, tilted, on the plane
    };
    for (const bool on_plane : {false, true}) {
        const pinned* const table = on_plane ? expected_on_plane : expected;
        const std::size_t rows = on_plane ? std::size(expected_on_plane) : std::size(expected);
        std::size_t k = 0;
        for (const shape& sh : shapes)
            for (const auto& [where, fr] : frames) {
                fresh_net();
                frame = fr;
                if (on_plane)
                    net->surface = reinterpret_cast<node*>(GDS_create_plane(fr.origin, cross(fr.ex, fr.ey), 0, fr.ex));
                sh.build();
                const std::string got = outcome();
                const std::string case_name = std::string(sh.name) + ", " + where + (on_plane ? ", on the plane" : "");
                ASSERT_LT(k, rows) << case_name;
                EXPECT_EQ(facets(net).size(), table[k].facets) << case_name << ": " << got;
                EXPECT_EQ(choice_hash(got), table[k].hash) << case_name << ": " << got;
                ++k;
            }
        EXPECT_EQ(k, rows);
    }
}

TEST_F(TriangulateChoice, a_plain_quadrilateral_with_four_sides_allowed_is_cut_only_when_a_corner_is_reflex)
{
    control.max_sides = 4;
    struct quad_case {
        const char* name;
        choice_points corners;
        std::size_t facets;
    };
    const double r = RES_angular();
    const quad_case cases[] = {
        {"convex", {{0, 0}, {2, 0}, {2.5, 1}, {0, 1.2}}, 1},
        {"an arrowhead", {{0, 0}, {2, 1}, {0, 2}, {0.5, 1}}, 2},
        {"a straight corner counts as reflex", {{0, 0}, {1, 0}, {2, 0}, {1, 1}}, 2},
        {"a corner a tenth of the angular resolution short of straight", {{0, 0}, {1, -0.1 * r}, {2, 0}, {1, 1}}, 2},
        {"a corner a thousand angular resolutions short of straight", {{0, 0}, {1, -1000 * r}, {2, 0}, {1, 1}}, 1},
        {"a corner a thousand angular resolutions past straight", {{0, 0}, {1, 1000 * r}, {2, 0}, {1, 1}}, 2},
        {"a corner of 179.99 degrees", {{0, 0}, {1, -std::tan(0.005 * std::numbers::pi / 180)}, {2, 0}, {1, 1}}, 1},
    };
    choice_frame tilted;
    tilted.origin = {0.1, -0.2, 0.3};
    tilted.ex = {0.8, 0.36, 0.48};
    tilted.ey = {-0.6, 0.48, 0.64};
    for (const choice_frame& fr : {choice_frame{}, tilted})
        for (const quad_case& c : cases) {
            fresh_net();
            frame = fr;
            outer(c.corners, false);
            const std::string got = outcome();
            EXPECT_EQ(facets(net).size(), c.facets) << c.name << (fr.ex.x == 1 ? "" : ", tilted") << ": " << got;
        }
}

}  // namespace
