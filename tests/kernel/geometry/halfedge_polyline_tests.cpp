// Halfedge polylines of faces and loops: faces without loops and loops
// whose halfedges lack geometry are left alone; a loop with geometry asks
// the chain polylines, which are not built yet (those cases skip).
#include "tests/kernel/geometry/face_fixture.h"

#include "kernel/geometry/qtp.h"

#include <functional>
#include <string>

namespace {

class HalfedgePolylines : public FaceFixture {
protected:
    node* cylinder() { return as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0})); }

    // A cylinder band between two circles of constant v.
    FACE_s* band()
    {
        FACE_s* f = face(cylinder());
        loop(f, {{circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0}), nullptr, nullptr, true}});
        loop(f, {{circle({0, 0, 2}, {0, 0, 1}, 1.0, {1, 0, 0}), nullptr, nullptr, false}});
        return f;
    }
};

TEST_F(HalfedgePolylines, LoopsWithoutGeometryAreLeftAlone)
{
    struct row {
        const char* name;
        std::function<FACE_s*()> make;
    };
    const std::vector<row> rows = {
        {"a face without loops", [&] { return face(cylinder()); }},
        {"a loop of an isolated vertex",
         [&] {
             FACE_s* f = face(cylinder());
             isolated(f, vertex({1, 0, 0}));
             return f;
         }},
        {"an edge without a curve",
         [&] {
             FACE_s* f = face(cylinder());
             loop(f, {{nullptr, nullptr, nullptr, true}});
             return f;
         }},
        {"a vertex without a point",
         [&] {
             FACE_s* f = face(cylinder());
             VERTEX_s* bare = vertex({1, 0, 0});
             bare->point = nullptr;
             loop(f, {{line({1, 0, 0}, {1, 0, 1}), bare, vertex({1, 0, 1}), true},
                      {line({1, 0, 1}, {1, 0, 0}), vertex({1, 0, 1}), bare, true}});
             return f;
         }},
        {"a tolerant edge without a halfedge curve",
         [&] {
             FACE_s* f = face(cylinder());
             std::vector<HALFEDGE_s*> hs = loop(f, {{circle({0, 0, 0}, {0, 0, 1}, 1.0), nullptr, nullptr, true}});
             hs[0]->edge->tolerance = 1e-5;
             return f;
         }},
    };
    for (const row& r : rows) {
        FACE_s* f = r.make();
        EXPECT_EQ(raised_by([&] { QTP_face_polylines(f); }), "") << r.name;
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            EXPECT_EQ(raised_by([&] { QTP_loop_polyline(l); }), "") << r.name;
            EXPECT_EQ(l->halfedge->polyline, nullptr) << r.name;
        }
    }
}

TEST_F(HalfedgePolylines, LoopsWithGeometryGetTheirChainPolylines)
{
    FACE_s* f = band();
    for (const auto& [name, run] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"face", [&] { QTP_face_polylines(f); }},
             {"loop", [&] { QTP_loop_polyline(f->loop); }},
         }) {
        const std::string raised = raised_by(run);
        if (raised == "MOD_halfedge_pspace_polylines" || raised == "MOD_set_halfedge_polyline") {
            GTEST_SKIP() << "the chain polylines are not available yet";
        }
        ASSERT_EQ(raised, "") << name;
        // Circles on a cylinder keep no polyline unless forced.
        const bool forced = std::string(name) == "loop";
        EXPECT_EQ(f->loop->halfedge->polyline != nullptr, forced) << name;
    }
}

}  // namespace
