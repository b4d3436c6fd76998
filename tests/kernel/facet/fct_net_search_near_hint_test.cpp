// The net search on a plane net whose hint misses the point answers as the
// scan of the facet list alone does: for points strictly inside a far facet
// (one whose neighbour's box holds the point), on a side two facets share,
// at a shared vertex, outside the net, beyond kept boxes by less and by more
// than the resolution, and far from the hint.

#include "tests/kernel/facet/net_fixture.h"

#include "kernel/data/ds_traverse.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace {

using namespace net_test;

class NetSearchNearHint : public FacetNet {
protected:
    void SetUp() override
    {
        FacetNet::SetUp();
        auto* plane = xy_plane();
        net->surface = reinterpret_cast<node*>(plane);
    }

    // A strip of unit squares [k, k+1] x [0, 1], each cut along its
    // diagonal from (k, 0) to (k+1, 1) into a lower and an upper triangle;
    // neighbouring triangles are twinned along their common sides.
    void make_strip(int squares, int first = 0)
    {
        for (int k = first; k < first + squares; ++k) {
            // Upper first: each corner is made once and shared after.
            upper.push_back(triangle({k, 0}, {k + 1, 1}, {k, 1}));
            lower.push_back(triangle({k, 0}, {k + 1, 0}, {k + 1, 1}));
        }
    }

    // An anticlockwise triangle; side i ends at corner i.
    fct_facet* triangle(std::pair<int, int> a, std::pair<int, int> b, std::pair<int, int> c)
    {
        const std::pair<int, int> corner[3] = {a, b, c};
        fct_halfedge* twins[3] = {nullptr, nullptr, nullptr};
        for (int i = 0; i < 3; ++i) {
            auto it = sides.find({corner[i], corner[(i + 2) % 3]});
            if (it != sides.end()) twins[i] = it->second;
        }
        fct_fvec made[3];
        int n_made = 0;
        for (int i = 0; i < 3; ++i)
            if (twins[i] == nullptr && twins[(i + 1) % 3] == nullptr)
                made[n_made++] = planar(corner[i].first, corner[i].second);
        fct_facet* facet = FCT_make_polygon_facet(net, 3, twins, made);
        for (fct_halfedge* h : ring(facet->loop)) {
            const fct_fvec& s = h->backward->vertex->fvec;
            const fct_fvec& e = h->vertex->fvec;
            sides[{{static_cast<int>(s.u), static_cast<int>(s.v)}, {static_cast<int>(e.u), static_cast<int>(e.v)}}] =
                h;
        }
        return facet;
    }

    std::map<std::pair<std::pair<int, int>, std::pair<int, int>>, fct_halfedge*> sides;
    std::vector<fct_facet*> lower, upper;
};

// Where the search answers in a facet-search scope of the net, and where the
// scan of every facet answers (in a scope of no net): the same place and the
// same facet or halfedge, whole facets and periphery alike.
void expect_answer_of_the_scan(fct_net* net, double u, double v, fct_where expected)
{
    for (bool periphery : {false, true}) {
        SCOPED_TRACE(periphery ? "periphery" : "whole facets");
        auto in_net = periphery ? FCT__pspace_point_in_net_periph : FCT__pspace_point_in_net;
        void* found = nullptr;
        fct_fvec p = planar(u, v);
        const fct_where r = in_net(&found, &p, net, nullptr);
        void* scanned = nullptr;
        fct_where s = FCT_outside_facet;
        {
            FCT_facet_search_scope none(nullptr);
            fct_fvec q = planar(u, v);
            s = in_net(&scanned, &q, net, nullptr);
        }
        EXPECT_EQ(r, expected);
        EXPECT_EQ(r, s);
        EXPECT_EQ(found, scanned);
    }
}

// Lays the scope's grid the way a run does: searches without a hint for a
// point in the first facet made (the last of the list) scan the whole net,
// until the scans have tried enough facets for the grid to pay. Leaves the
// facets' boxes as it found them uncomputed where they were, so that a test
// can see which boxes its own searches compute.
void lay_the_grid_by_far_searches(const FCT_facet_search_scope& search, fct_net* net, double u, double v)
{
    std::vector<fct_facet*> unboxed;
    for (fct_facet* f = net->facet; f != nullptr; f = f->next)
        if (interval_is_null(f->p_box[0])) unboxed.push_back(f);
    for (int i = 0; i < 64 && search.grid_cells() == 0; ++i) {
        void* found = nullptr;
        fct_fvec p = planar(u, v);
        ASSERT_NE(FCT__pspace_point_in_net(&found, &p, net, nullptr), FCT_outside_facet);
    }
    ASSERT_GT(search.grid_cells(), 0u) << "far searches lay the grid";
    for (fct_facet* f : unboxed) f->p_box[0] = f->p_box[1] = null_interval;
}

// The search of a scope goes through a grid over the facet boxes; the net
// then changes under it: facets made past the grid's end, two facets merged
// into one, a facet's side pulled far out across the grid.
TEST_F(NetSearchNearHint, the_search_through_the_box_grid_answers_as_the_scan_of_every_facet)
{
    make_strip(100);
    FCT_facet_search_scope search(net);
    lay_the_grid_by_far_searches(search, net, 0.25, 0.75);
    struct point_case {
        const char* name;
        double u, v;
        fct_where before, after;  // the net as made, and changed
    };
    const point_case cases[] = {
        {"strictly inside an upper triangle", 20.25, 0.75, FCT_inside_facet, FCT_inside_facet},
        {"strictly inside a lower triangle", 77.75, 0.25, FCT_inside_facet, FCT_inside_facet},
        {"on a diagonal shared by two triangles", 50.5, 0.5, FCT_on_edge, FCT_inside_facet},
        {"on a side shared by two squares", 64, 0.5, FCT_on_edge, FCT_on_edge},
        {"within resolution of a shared side", 64 + 0.5e-8, 0.5, FCT_on_edge, FCT_on_edge},
        {"at a vertex shared by three triangles", 33, 1, FCT_at_vertex, FCT_at_vertex},
        {"at a vertex within resolution", 34 - 0.5e-8, 0.5e-8, FCT_at_vertex, FCT_at_vertex},
        {"on the last side", 100, 0.5, FCT_on_edge, FCT_on_edge},
        {"within resolution beyond the last side", 100 + 0.5e-8, 0.5, FCT_on_edge, FCT_on_edge},
        {"beyond the last side", 102.25, 0.75, FCT_outside_facet, FCT_inside_facet},
        {"beyond resolution above the top side", 40.5, 1 + 1e-7, FCT_outside_facet, FCT_outside_facet},
        {"far below the strip", 50, -39.9, FCT_outside_facet, FCT_inside_facet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_answer_of_the_scan(net, c.u, c.v, c.before);
    }
    make_strip(4, 100);
    fct_halfedge* const diagonal = ending_at(lower[50]->loop, 50, 0);
    ASSERT_NE(diagonal, nullptr);
    FCT_kill_edge(diagonal, true, true);
    fct_halfedge* const bottom = ending_at(lower[10]->loop, 11, 0);
    ASSERT_NE(bottom, nullptr);
    const fct_fvec spike = planar(60, -50);
    FCT_make_vertex_on_edge(lower[10], bottom, &spike);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("changed net: ") + c.name);
        expect_answer_of_the_scan(net, c.u, c.v, c.after);
    }
}

// A facet the grid never heard of (made while another search was in scope,
// as a change outside the Euler operations would leave it) is still found:
// the grid's miss is checked by the scan of every facet.
TEST_F(NetSearchNearHint, a_facet_unknown_to_the_box_grid_is_found_by_the_scan)
{
    make_strip(100);
    FCT_facet_search_scope search(net);
    lay_the_grid_by_far_searches(search, net, 0.25, 0.75);
    expect_answer_of_the_scan(net, 20.25, 0.75, FCT_inside_facet);
    {
        FCT_facet_search_scope elsewhere(nullptr);
        make_strip(1, 102);
    }
    for (const auto& [u, v] : {std::pair{102.25, 0.75}, std::pair{102.75, 0.25}}) {
        SCOPED_TRACE(u);
        void* found = nullptr;
        fct_fvec p = planar(u, v);
        ASSERT_EQ(FCT__pspace_point_in_net(&found, &p, net, nullptr), FCT_inside_facet);
        EXPECT_EQ(found, u < 102.5 ? upper.back() : lower.back());
        expect_answer_of_the_scan(net, u, v, FCT_inside_facet);
    }
}

// A search for a point far down the facet list of a large net tries the
// facets near the point only: the facets it passes by keep their boxes
// uncomputed.
TEST_F(NetSearchNearHint, a_search_through_the_box_grid_computes_no_far_facet_box)
{
    make_strip(100);
    FCT_facet_search_scope search(net);
    lay_the_grid_by_far_searches(search, net, 0.25, 0.75);
    for (fct_facet* f : facets(net)) ASSERT_TRUE(interval_is_null(f->p_box[0]));
    void* found = nullptr;
    fct_fvec p = planar(20.25, 0.75);
    ASSERT_EQ(FCT__pspace_point_in_net(&found, &p, net, nullptr), FCT_inside_facet);
    EXPECT_EQ(found, upper[20]);
    int boxed = 0;
    for (fct_facet* f : facets(net)) boxed += interval_is_null(f->p_box[0]) ? 0 : 1;
    EXPECT_LE(boxed, 6);
}

// The grid is sized to the net it searches: a net of a few hundred facets
// gets a few hundred cells, not thousands, and a net that grows to many
// times the size the grid was laid for gets a new grid of its new size; the
// answers stay those of the scan throughout.
TEST_F(NetSearchNearHint, the_box_grid_has_about_as_many_cells_as_the_net_has_facets)
{
    make_strip(100);  // 200 facets
    FCT_facet_search_scope search(net);
    lay_the_grid_by_far_searches(search, net, 0.25, 0.75);
    expect_answer_of_the_scan(net, 20.25, 0.75, FCT_inside_facet);
    const std::size_t first = search.grid_cells();
    EXPECT_GE(first, 100u);
    EXPECT_LE(first, 400u);
    make_strip(900, 100);  // 2,000 facets
    for (const auto& [u, v] : {std::pair{20.25, 0.75}, std::pair{640.75, 0.25}, std::pair{999.5, 0.5}}) {
        SCOPED_TRACE(u);
        expect_answer_of_the_scan(net, u, v, u == 999.5 ? FCT_on_edge : FCT_inside_facet);
    }
    const std::size_t grown = search.grid_cells();
    EXPECT_GE(grown, 1000u);
    EXPECT_LE(grown, 4000u);
}

TEST_F(NetSearchNearHint, the_answer_when_the_hint_misses_is_the_answer_of_the_scan_alone)
{
    make_strip(40);
    expect_net_invariants(net, false);
    // The hint: the bottom side of the leftmost lower triangle.
    fct_halfedge* hint = ending_at(lower[0]->loop, 1, 0);
    ASSERT_NE(hint, nullptr);
    ASSERT_EQ(hint->other, nullptr);
    struct point_case {
        const char* name;
        double u, v;
        fct_where expected;
        fct_facet* facet;  // the facet holding the point strictly inside
    };
    const point_case cases[] = {
        // The lower triangle's box holds the point, the triangle does not.
        {"strictly inside a far upper triangle", 3.25, 0.75, FCT_inside_facet, upper[3]},
        {"strictly inside a far lower triangle", 3.75, 0.25, FCT_inside_facet, lower[3]},
        {"strictly inside the neighbour of the hint's facet", 0.25, 0.75, FCT_inside_facet, upper[0]},
        {"on a diagonal shared by two triangles", 2.5, 0.5, FCT_on_edge, nullptr},
        {"on a side shared by two squares", 2, 0.5, FCT_on_edge, nullptr},
        {"within resolution of a shared side", 2 + 0.5e-8, 0.5, FCT_on_edge, nullptr},
        {"at a vertex shared by three triangles", 2, 1, FCT_at_vertex, nullptr},
        {"at a vertex shared by three triangles, within resolution", 3 - 0.5e-8, 0.5e-8, FCT_at_vertex, nullptr},
        {"outside the net", 45.5, 0.5, FCT_outside_facet, nullptr},
        // Every facet's box is kept by now: a point beyond a box by less
        // than the resolution still reaches the facet's sides.
        {"within resolution beyond the last side", 40 + 0.5e-8, 0.5, FCT_on_edge, nullptr},
        {"within resolution above the top side", 20.5, 1 + 0.5e-8, FCT_on_edge, nullptr},
        {"beyond resolution above the top side", 20.5, 1 + 1e-7, FCT_outside_facet, nullptr},
        {"strictly inside a facet beyond the search near the hint", 38.25, 0.75, FCT_inside_facet, upper[38]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool periphery : {false, true}) {
            SCOPED_TRACE(periphery ? "periphery" : "whole facets");
            auto search = periphery ? FCT__pspace_point_in_net_periph : FCT__pspace_point_in_net;
            void* found = nullptr;
            fct_fvec p = planar(c.u, c.v);
            const fct_where r = search(&found, &p, net, hint);
            void* scanned = nullptr;
            fct_fvec q = planar(c.u, c.v);
            const fct_where s = search(&scanned, &q, net, nullptr);
            EXPECT_EQ(r, c.expected);
            EXPECT_EQ(r, s);
            EXPECT_EQ(found, scanned);
            if (c.facet != nullptr) {
                EXPECT_EQ(found, c.facet);
            }
            if (r == FCT_on_edge || r == FCT_at_vertex) {
                ASSERT_NE(found, nullptr);
                const fct_fvec& head = static_cast<fct_halfedge*>(found)->vertex->fvec;
                if (r == FCT_at_vertex) {
                    EXPECT_NEAR(head.u, std::round(c.u), 1e-12);
                    EXPECT_NEAR(head.v, std::round(c.v), 1e-12);
                }
            }
        }
    }
    // No halfedge is left marked.
    DS_traverse_scope claim;
    const int bit = DS_traverse_current();
    for (fct_facet* f : facets(net))
        for (fct_halfedge* h : ring(f->loop)) EXPECT_FALSE(DS_traverse_is_set(reinterpret_cast<node*>(h), bit));
}

// The grid is laid only once the searches that tried the facets one by one
// have tried several times as many facets as the net holds: searches whose
// hint finds the point, or whose scan ends near the head of the list, never
// pay for filing the net, and their answers are the scan's.
TEST_F(NetSearchNearHint, the_box_grid_waits_until_the_scans_have_paid_for_it)
{
    make_strip(100);  // 200 facets; the last made heads the list
    FCT_facet_search_scope search(net);
    for (int i = 0; i < 100; ++i) {
        void* found = nullptr;
        fct_fvec p = planar(99.25, 0.75);  // in the head's square
        fct_halfedge* const hint = upper.back()->loop->halfedge;
        ASSERT_NE(FCT__pspace_point_in_net(&found, &p, net, i % 2 == 0 ? hint : nullptr), FCT_outside_facet);
    }
    EXPECT_EQ(search.grid_cells(), 0u) << "short scans lay no grid";
    int searches = 0;
    while (search.grid_cells() == 0 && searches < 64) {
        ++searches;
        expect_answer_of_the_scan(net, 0.25, 0.75, FCT_inside_facet);  // the list's far end
    }
    EXPECT_GT(search.grid_cells(), 0u);
    EXPECT_GE(searches, 3) << "a few whole scans first";
    EXPECT_LE(searches, 12);
}


}  // namespace

