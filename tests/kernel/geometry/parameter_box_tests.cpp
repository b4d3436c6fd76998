// Parameter boxes and parameter rectangles of hand-built faces: cylinders
// between circles and half cylinders with their letters and caches, planar
// polygons with their margins, a face without loops, a sphere face bounded
// by a full meridian, halfedge and loop caches, isolated vertices at a
// pole, and a far-out periodic interval that must fail rather than hang.
#include "tests/kernel/geometry/face_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include "kernel/geometry/qtp.h"
#include "kernel/model/mod.h"

#include <cmath>

namespace {

class ParameterBoxes : public FaceFixture {
protected:
    node* cylinder = nullptr;
    node* plane = nullptr;
    node* sphere = nullptr;

    void SetUp() override
    {
        FaceFixture::SetUp();
        cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
        plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
        sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, {0, 0, 1}, {1, 0, 0}));
    }

    // The face of the cylinder between the circles at z = 0 and z = 2.
    FACE_s* band()
    {
        FACE_s* f = face(cylinder);
        loop(f, {{circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0}), nullptr, nullptr, true}});
        loop(f, {{circle({0, 0, 2}, {0, 0, 1}, 1.0, {1, 0, 0}), nullptr, nullptr, false}});
        return f;
    }

    // Half of the cylinder between z = 0 and 2: u in [pi, 2 pi] (`far`) or
    // [0, pi], the face on the left of each halfedge.
    FACE_s* half_band(bool far)
    {
        FACE_s* f = face(cylinder);
        VERTEX_s* a = vertex({1, 0, 0});
        VERTEX_s* b = vertex({1, 0, 2});
        VERTEX_s* c = vertex({-1, 0, 2});
        VERTEX_s* d = vertex({-1, 0, 0});
        node* low = circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0});
        node* high = circle({0, 0, 2}, {0, 0, 1}, 1.0, {1, 0, 0});
        if (far) {
            loop(f, {{line({1, 0, 0}, {1, 0, 2}), a, b, true},
                     {high, b, c, false},
                     {line({-1, 0, 2}, {-1, 0, 0}), c, d, true},
                     {low, d, a, true}});
        } else {
            loop(f, {{low, a, d, true},
                     {line({-1, 0, 0}, {-1, 0, 2}), d, c, true},
                     {high, c, b, false},
                     {line({1, 0, 2}, {1, 0, 0}), b, a, true}});
        }
        return f;
    }

    FACE_s* polygon(const std::vector<vector>& corners)
    {
        FACE_s* f = face(plane);
        std::vector<VERTEX_s*> vs;
        for (const vector& p : corners) vs.push_back(vertex(p));
        std::vector<side> sides;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const std::size_t j = (i + 1) % corners.size();
            sides.push_back({line(corners[i], corners[j]), vs[i], vs[j], true});
        }
        loop(f, sides);
        return f;
    }

    // QTP_parameter_box with the cache flag; "" or what it raised.
    std::string box_of(int* result, interval* u, interval* v, void* entity, int flag = 1)
    {
        return raised_by([&] { *result = QTP_parameter_box(u, v, as_node(entity), flag, nullptr); });
    }
};

void expect_interval(interval got, double low, double high, const char* what)
{
    EXPECT_NEAR(got.low, low, 1e-7) << what;
    EXPECT_NEAR(got.high, high, 1e-7) << what;
}

TEST_F(ParameterBoxes, CylinderBandIsACachedRectangle)
{
    FACE_s* f = band();
    interval u{}, v{};
    int answer = 0;
    ASSERT_EQ(raised_by([&] { answer = QTP_face_uv_box(&u, &v, f); }), "");
    ASSERT_EQ(answer, 1);
    EXPECT_EQ(f->type, 'R');
    expect_interval(u, 0, 2 * pi, "u over the natural range");
    expect_interval(v, 0, 2, "v between the circles");

    // The second request reads the cache.
    f->u_int = {10, 11};
    ASSERT_EQ(QTP_face_uv_box(&u, &v, f), 1);
    EXPECT_EQ(u.low, 10);
}

TEST_F(ParameterBoxes, CylinderBandParameterBoxHasNoMarginAlongItsCircles)
{
    FACE_s* f = band();
    interval u{}, v{};
    int result = 0;
    ASSERT_EQ(box_of(&result, &u, &v, f), "");
    ASSERT_EQ(result, 1);
    expect_interval(u, 0, 2 * pi, "u");
    expect_interval(v, 0, 2, "v");
    EXPECT_EQ(f->u_int.low, u.low) << "cached on the face";
}

TEST_F(ParameterBoxes, HalfCylinderRectanglesFollowTheLoopsDirection)
{
    struct row {
        const char* name;
        bool far;
        double low, high;
    };
    for (const row& r : {row{"u = 0 line running up: the far half", true, pi, 2 * pi},
                         row{"loop the other way: the near half", false, 0, pi}}) {
        SCOPED_TRACE(r.name);
        FACE_s* f = half_band(r.far);
        interval u{}, v{};
        int answer = 0;
        ASSERT_EQ(raised_by([&] { answer = QTP_face_uv_box(&u, &v, f); }), "");
        ASSERT_EQ(answer, 1);
        expect_interval(u, r.low, r.high, "rectangle u");
        expect_interval(v, 0, 2, "rectangle v");

        // The parameter box of a fresh copy: no margin, every side is an
        // isoparameter edge.
        FACE_s* g = half_band(r.far);
        int result = 0;
        ASSERT_EQ(box_of(&result, &u, &v, g), "");
        ASSERT_EQ(result, 1);
        expect_interval(u, r.low, r.high, "parameter box u");
        expect_interval(v, 0, 2, "parameter box v");
    }
}

// A spun tube whose profile is a closed but not periodic circle (radius 1
// about (3, 0, 0), four rational arcs), cut by the profile circles at the
// turns 0 and 3 pi / 2: the box takes the part of the turn the loops run
// round, not the narrower gap. Both pieces of the boundary span the whole
// profile, so the point-in-face test settles the side as it would round a
// periodic profile (before, the two were joined across the period's end).
TEST_F(ParameterBoxes, TurnOfASpunClosedProfileTakesTheSideItsLoopsBound)
{
    std::vector<double> points;
    for (const surface_shapes::circle_point& c : surface_shapes::circle_net(1.0))
        points.insert(points.end(), {c.w * (3 + c.x), 0, -c.w * c.y, c.w});
    const double knots[5] = {0, 0.25, 0.5, 0.75, 1};
    const int mults[5] = {3, 2, 2, 2, 3};
    struct row {
        const char* name;
        bool three_quarters;
        double low, high;
    };
    for (const row& r : {row{"three quarters of the turn", true, 0, 1.5 * pi},
                         row{"the loops reversed: the last quarter", false, 1.5 * pi, 2 * pi}}) {
        SCOPED_TRACE(r.name);
        node* profile = as_node(GDS_create_b_curve(4, 2, 9, points.data(), 5, knots, mults, false, true, true,
                                                   DS_temporary));
        node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 0}, {0, 0, 1}, NULL_DOUBLE, NULL_DOUBLE, {1, 0, 0},
                                                  '+', DS_temporary));
        FACE_s* f = face(spun);
        loop(f, {{circle({3, 0, 0}, {0, 1, 0}, 1.0, {1, 0, 0}), nullptr, nullptr, r.three_quarters}});
        loop(f, {{circle({0, -3, 0}, {1, 0, 0}, 1.0, {0, -1, 0}), nullptr, nullptr, !r.three_quarters}});
        interval u{}, v{};
        int result = 0;
        ASSERT_EQ(box_of(&result, &u, &v, f), "");
        ASSERT_EQ(result, 1);
        expect_interval(u, 0, 1, "u along the whole profile");
        expect_interval(v, r.low, r.high, "v between the cuts");
    }
}

// The same tube with the surface and the face both of sense '-': the face
// still lies on the left of its halfedges, so the loops bound the same part
// of the turn as with both senses '+'.
TEST_F(ParameterBoxes, SpunTubeOfReversedSenseKeepsTheSideItsLoopsBound)
{
    std::vector<double> points;
    for (const surface_shapes::circle_point& c : surface_shapes::circle_net(1.0))
        points.insert(points.end(), {c.w * (3 + c.x), 0, -c.w * c.y, c.w});
    const double knots[5] = {0, 0.25, 0.5, 0.75, 1};
    const int mults[5] = {3, 2, 2, 2, 3};
    for (const char sense : {'+', '-'}) {
        SCOPED_TRACE(sense);
        node* profile = as_node(GDS_create_b_curve(4, 2, 9, points.data(), 5, knots, mults, false, true, true,
                                                   DS_temporary));
        node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 0}, {0, 0, 1}, NULL_DOUBLE, NULL_DOUBLE, {1, 0, 0},
                                                  sense, DS_temporary));
        FACE_s* f = face(spun, sense);
        loop(f, {{circle({3, 0, 0}, {0, 1, 0}, 1.0, {1, 0, 0}), nullptr, nullptr, true}});
        loop(f, {{circle({0, -3, 0}, {1, 0, 0}, 1.0, {0, -1, 0}), nullptr, nullptr, false}});
        interval u{}, v{};
        int answer = 0;
        ASSERT_EQ(raised_by([&] { answer = QTP_face_uv_box(&u, &v, f); }), "");
        ASSERT_EQ(answer, 1);
        expect_interval(u, 0, 1, "u along the whole profile");
        expect_interval(v, 0, 1.5 * pi, "v between the cuts");
    }
}

// Lines of constant u on the tube's closed (not periodic) profile: a line
// found at the profile's end u = 1 counts as a line at u = 0, both when its
// sense places the rectangle and when the turn's lines are checked to span
// the whole turn.
TEST_F(ParameterBoxes, LineAtTheEndOfAClosedProfileCountsAtItsStart)
{
    std::vector<double> points;
    for (const surface_shapes::circle_point& c : surface_shapes::circle_net(1.0))
        points.insert(points.end(), {c.w * (3 + c.x), 0, -c.w * c.y, c.w});
    const double knots[5] = {0, 0.25, 0.5, 0.75, 1};
    const int mults[5] = {3, 2, 2, 2, 3};
    struct line_mark {
        double u;
        char sense;
    };
    struct row {
        const char* name;
        std::vector<line_mark> lines;
        double low, high;
    };
    const std::vector<row> rows = {
        {"end line first, running up", {{1.0, '+'}, {0.25, '-'}}, 0.25, 1.0},
        {"end line first, running down", {{1.0, '-'}, {0.25, '+'}}, 0.0, 0.25},
        {"end line second", {{0.25, '-'}, {1.0, '+'}}, 0.25, 1.0},
        {"the end line alone: the profile closes", {{1.0, '+'}}, 0.0, 1.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* profile = as_node(GDS_create_b_curve(4, 2, 9, points.data(), 5, knots, mults, false, true, true,
                                                   DS_temporary));
        node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 0}, {0, 0, 1}, NULL_DOUBLE, NULL_DOUBLE, {1, 0, 0},
                                                  '+', DS_temporary));
        FACE_s* f = face(spun);
        for (const line_mark& m : r.lines) {
            std::vector<HALFEDGE_s*> hs = loop(f, {{circle({0, 0, 0}, {0, 0, 1}, 4.0, {1, 0, 0}), nullptr, nullptr,
                                                    true}});
            MOD_mark_halfedge(hs[0], 'U', m.sense, {m.u, m.u}, {0, 2 * pi});
            ASSERT_NE(hs[0]->pbox, nullptr);
        }
        interval u{}, v{};
        bool found = false;
        ASSERT_EQ(raised_by([&] { found = QTP__face_rectangle(&u, &v, f); }), "");
        ASSERT_TRUE(found);
        expect_interval(u, r.low, r.high, "u");
        expect_interval(v, 0, 2 * pi, "v the whole turn");
    }
}

TEST_F(ParameterBoxes, PlanarPolygonsGetMarginsWhereNoEdgeRunsAlongASide)
{
    struct row {
        const char* name;
        std::vector<vector> corners;
        interval u, v;
    };
    const std::vector<row> rows = {
        {"axis-aligned rectangle: none", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {0, 2}, {0, 1}},
        {"right triangle: on the two open sides", {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {0, 2.012}, {0, 1.006}},
        {"slanted quadrilateral: on all four", {{0, 0, 0}, {2, 0.5, 0}, {2.5, 2, 0}, {0.5, 1.5, 0}},
         {-0.015, 2.515}, {-0.012, 2.012}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        FACE_s* f = polygon(r.corners);
        interval u{}, v{};
        int result = 0;
        ASSERT_EQ(box_of(&result, &u, &v, f), "");
        ASSERT_EQ(result, 1);
        expect_interval(u, r.u.low, r.u.high, "u");
        expect_interval(v, r.v.low, r.v.high, "v");
    }
}

TEST_F(ParameterBoxes, TriangleIsNoRectangleAndTheAnswerIsCached)
{
    FACE_s* f = polygon({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}});
    interval u{}, v{};
    ASSERT_EQ(QTP_face_uv_box(&u, &v, f), 0);
    EXPECT_EQ(f->type, '=');
    f->loop = nullptr;  // a later call must not look at the loops again
    EXPECT_EQ(QTP_face_uv_box(&u, &v, f), 0);
    EXPECT_EQ(QTP_face_whole_surface(f), 0);
}

TEST_F(ParameterBoxes, FaceWithoutLoopsCoversItsWholeSurface)
{
    FACE_s* f = face(sphere);
    EXPECT_EQ(QTP_face_whole_surface(f), 1);
    EXPECT_EQ(f->type, 'W');

    FACE_s* g = face(sphere);
    interval u{}, v{};
    int result = 0;
    ASSERT_EQ(box_of(&result, &u, &v, g), "");
    ASSERT_EQ(result, 1);
    EXPECT_EQ(g->type, 'W');
    expect_interval(u, 0, 2 * pi, "u");
    expect_interval(v, -pi / 2, pi / 2, "v");
}

TEST_F(ParameterBoxes, UnknownFaceLetterIsReportedAndAnswersNo)
{
    FACE_s* f = face(sphere);
    f->type = 'x';
    int answer = -1;
    EXPECT_EQ(raised_by([&] { answer = QTP_face_whole_surface(f); }), "");
    EXPECT_EQ(answer, 0);
}

TEST_F(ParameterBoxes, FullMeridianIsCutAtBothPoles)
{
    FACE_s* f = face(sphere);
    loop(f, {{circle({0, 0, 0}, {0, -1, 0}, 1.0, {1, 0, 0}), nullptr, nullptr, true}});
    interval u{}, v{};
    int answer = 0;
    ASSERT_EQ(raised_by([&] { answer = QTP_face_uv_box(&u, &v, f); }), "");
    ASSERT_EQ(answer, 1);
    EXPECT_NEAR(u.high - u.low, pi, 1e-9) << "two meridian constants, 0 and pi";
    expect_interval(v, -pi / 2, pi / 2, "v spans pole to pole");

    // The meridian's own halfedge box is half the sphere, pole to pole;
    // the face's box asks point in face about the wrap.
    interval hu{}, hv{};
    int result = 0;
    ASSERT_EQ(box_of(&result, &hu, &hv, f->loop->halfedge), "");
    ASSERT_EQ(result, 1);
    EXPECT_NEAR(hu.high - hu.low, pi, 1e-9);
    expect_interval(hv, -pi / 2, pi / 2, "halfedge v");
    FACE_s* g = face(sphere);
    loop(g, {{circle({0, 0, 0}, {0, -1, 0}, 1.0, {1, 0, 0}), nullptr, nullptr, true}});
    const std::string raised = box_of(&result, &u, &v, g);
    ASSERT_FALSE(raised == "QTP_point_in_face") << "point in face failed: QTP_point_in_face raised a failure";
    EXPECT_EQ(raised, "");
}

// A sphere face between the meridians u = 0 and u = 1 and the latitudes
// v = 0 and v = 0.5, the u = 0 meridian in two pieces with a small gap at
// v = 0.25. The rectangle is checked against its lines, and the pieces on a
// meridian are joined with the tolerance of u, the meridians' own direction
// (the angular precision times 2 pi), not that of v (times pi).
TEST_F(ParameterBoxes, MeridianPiecesAreJoinedWithTheToleranceOfTheirConstants)
{
    const double vertices[] = {0, 0, 0, 1, 0, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    struct row {
        const char* name;
        double gap;
        bool rectangle;
    };
    for (const row& r : {row{"a gap within the u tolerance", 4e-11, true},
                         row{"a gap beyond it", 8e-11, false}}) {
        SCOPED_TRACE(r.name);
        FACE_s* f = face(sphere);
        std::vector<side> sides;
        for (int i = 0; i < 5; ++i)
            sides.push_back({as_node(GDS_create_b_curve(3, 1, 2, vertices, 2, knots, mults, false, false, false,
                                                        DS_temporary)),
                             nullptr, nullptr, true});
        std::vector<HALFEDGE_s*> hs = loop(f, sides);
        struct mark {
            char type, sense;
            interval u, v;
        };
        const mark marks[5] = {{'V', '+', {0, 1}, {0, 0}},
                               {'U', '+', {1, 1}, {0, 0.5}},
                               {'V', '-', {0, 1}, {0.5, 0.5}},
                               {'U', '-', {0, 0}, {0.25 + r.gap, 0.5}},
                               {'U', '-', {0, 0}, {0, 0.25}}};
        for (int i = 0; i < 5; ++i) {
            MOD_mark_halfedge(hs[i], marks[i].type, marks[i].sense, marks[i].u, marks[i].v);
            ASSERT_NE(hs[i]->pbox, nullptr);
        }
        interval u{}, v{};
        bool found = false;
        ASSERT_EQ(raised_by([&] { found = QTP__face_rectangle(&u, &v, f); }), "");
        ASSERT_EQ(found, r.rectangle);
        if (!r.rectangle) continue;
        expect_interval(u, 0, 1, "u between the meridians");
        expect_interval(v, 0, 0.5, "v between the latitudes");
    }
}

TEST_F(ParameterBoxes, IsolatedVertexAtAPoleHasOnlyItsLatitude)
{
    FACE_s* f = face(sphere);
    HALFEDGE_s* h = isolated(f, vertex({0, 0, 1}));
    interval u{}, v{};
    int result = 0;
    ASSERT_EQ(box_of(&result, &u, &v, h), "");
    ASSERT_EQ(result, 1);
    EXPECT_EQ(u.low, NULL_DOUBLE);
    expect_interval(v, pi / 2, pi / 2, "v");
}

TEST_F(ParameterBoxes, EntitiesWithoutBoxes)
{
    FACE_s* bare = face(nullptr);
    LOOP_s* l = make<LOOP_s>(LOOP_nt);
    l->face = bare;
    interval u{}, v{};
    struct row {
        const char* name;
        void* entity;
        int result;
    };
    for (const row& r : {row{"face without surface", bare, 2}, row{"loop of such a face", l, 2},
                         row{"a vertex", vertex({0, 0, 0}), 3}, row{"no entity", nullptr, 3}}) {
        SCOPED_TRACE(r.name);
        int result = 0;
        ASSERT_EQ(box_of(&result, &u, &v, r.entity), "");
        EXPECT_EQ(result, r.result);
    }
}

TEST_F(ParameterBoxes, LoopLetterComesFromItsClass)
{
    FACE_s* f = polygon({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}});
    struct row {
        char loop_class;
        char letter;
    };
    for (const row& r : {row{'P', 'E'}, row{'N', 'I'}, row{'?', '?'}, row{'W', '='}}) {
        SCOPED_TRACE(r.loop_class);
        MOD_unset_loop_marks(f->loop);
        f->loop->type = r.loop_class;
        interval u{}, v{};
        int result = 0;
        ASSERT_EQ(box_of(&result, &u, &v, f->loop), "");
        ASSERT_EQ(result, 1);
        ASSERT_NE(f->loop->pbox, nullptr);
        EXPECT_EQ(f->loop->pbox->type, r.letter);
        expect_interval(u, 0, 2, "loop u");
    }
}

// The warnings raised while it lives, by their text.
struct parameter_box_warnings {
    parameter_box_warnings()
    {
        texts().clear();
        ERR_set_report_filter(&record);
    }
    ~parameter_box_warnings() { ERR_set_report_filter(nullptr); }
    static std::vector<std::string>& texts()
    {
        static std::vector<std::string> list;
        return list;
    }
    static int record(int error_class, int, const char*, const char*, const char*, const char* format, UTL_args)
    {
        if (error_class == ERR_warning) texts().push_back(format);
        return 1;
    }
    static int count(const std::string& text)
    {
        int n = 0;
        for (const std::string& t : texts()) n += t == text;
        return n;
    }
};

// A tolerant vertex of a loop on a periodic surface widens the loop's box
// in that direction by its tolerance over the surface's speed there. Where
// the surface gives its point but not its parameters or derivatives (a
// blend between faces facing each other) there is nothing to widen by: the
// loop keeps its halfedges' box and the failure is warned of.
TEST_F(ParameterBoxes, TolerantVertexWidensTheLoopBoxOnlyWithTheSurfaceDerivatives)
{
    const double t = 0.01;
    {
        SCOPED_TRACE("cylinder, speed 1");
        FACE_s* f = face(cylinder);
        VERTEX_s* a = vertex({1, 0, 0});
        VERTEX_s* b = vertex({1, 0, 2});
        VERTEX_s* c = vertex({-1, 0, 2}, t);
        VERTEX_s* d = vertex({-1, 0, 0});
        std::vector<HALFEDGE_s*> hs = loop(f, {{circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0}), a, d, true},
                                              {line({-1, 0, 0}, {-1, 0, 2}), d, c, true},
                                              {circle({0, 0, 2}, {0, 0, 1}, 1.0, {1, 0, 0}), c, b, false},
                                              {line({1, 0, 2}, {1, 0, 0}), b, a, true}});
        parameter_box_warnings log;
        interval u{}, v{};
        int result = 0;
        ASSERT_EQ(box_of(&result, &u, &v, f->loop, 0), "");
        ASSERT_EQ(result, 1);
        expect_interval(u, 0, pi + t, "loop u");
        expect_interval(v, 0, 2, "loop v");
        EXPECT_EQ(log.texts().size(), 0u);
    }
    // A ring blend between facing planes: the contact vectors are opposite,
    // so inside the section the blend cannot parameterise its points (1),
    // and at a contact (v 0 or 1) it parameterises them but evaluates no
    // derivatives (3). Each is the one warning, and nothing is widened.
    const double r = 0.5;
    node* floor = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    node* ceiling = as_node(GDS_create_plane({0, 0, 2 * r}, {0, 0, -1}, DS_temporary, {1, 0, 0}));
    node* spine = circle({0, 0, r}, {0, 0, 1}, 3.0, {1, 0, 0});
    node* blend = as_node(GDS_create_blended_edge({floor, r, 0.0, 'R'}, {ceiling, r, 0.0, 'R'}, spine, '_', nullptr,
                                                  nullptr, '+', DS_temporary));
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, blend);
    ASSERT_EQ(space.u_start, QSU_periodic);
    struct row {
        const char* name;
        double v;
        int parameterised;
        const char* warning;
    };
    for (const row& w : {row{"inside the section: no parameters", 0.5, 1, "QSU_parameterise_svec failed to find params"},
                         row{"at a contact: parameters, no derivatives", 0.0, 0, "QSU_svec_at_parms returns failure"}}) {
        SCOPED_TRACE(w.name);
        svec p{}, q{};
        vector derivatives[4]{};
        ASSERT_EQ(QSU_svec_at_parms(&p, derivatives, 1, 1, 1.0, w.v, blend, false, false), 3);
        ASSERT_EQ(QSU_svec_at_parms(&q, nullptr, 0, 0, 2.0, w.v, blend, false, false), 0);
        svec found{blend, p.pvec, NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_EQ(QSU_parameterise_svec(&found), w.parameterised);
        FACE_s* f = face(blend);
        VERTEX_s* a = vertex(p.pvec, t);
        VERTEX_s* b = vertex(q.pvec);
        std::vector<HALFEDGE_s*> hs = loop(f, {{line(p.pvec, q.pvec), a, b, true}, {line(q.pvec, p.pvec), b, a, true}});
        // The halfedges' own boxes, as cached.
        MOD_mark_halfedge(hs[0], '=', '?', {1.0, 2.0}, {w.v, w.v});
        MOD_mark_halfedge(hs[1], '=', '?', {1.0, 2.0}, {w.v, w.v});
        parameter_box_warnings log;
        interval u{}, v{};
        int result = 0;
        ASSERT_EQ(box_of(&result, &u, &v, f->loop, 0), "");
        ASSERT_EQ(result, 1);
        EXPECT_EQ(log.count("Failed to relax tolerant $=node on $=node "), 0);
        EXPECT_EQ(log.count(w.warning), 1);
        EXPECT_EQ(log.texts().size(), 1u);
        expect_interval(u, 1.0, 2.0, "loop u");
    }
}

// The test point of a loop comes from its first halfedge; a loop whose first
// halfedge gives no point answers none rather than a null point.
TEST_F(ParameterBoxes, LoopTestPointIsNoneWhenTheFirstHalfedgeGivesNoPoint)
{
    struct row {
        const char* name;
        double edge_tolerance;
        bool curve;
        bool found;
    };
    for (const row& r : {row{"a ring circle", NULL_DOUBLE, true, true},
                         row{"a tolerant ring edge", 1e-5, true, false},
                         row{"a ring edge without a curve", NULL_DOUBLE, false, false}}) {
        SCOPED_TRACE(r.name);
        FACE_s* f = face(cylinder);
        std::vector<HALFEDGE_s*> hs = loop(f, {{circle({0, 0, 1}, {0, 0, 1}, 1.0, {0, 1, 0}), nullptr, nullptr, true}});
        hs[0]->edge->tolerance = r.edge_tolerance;
        if (!r.curve) hs[0]->edge->curve = nullptr;
        svec out{};
        const svec* answer = QTP_loop_test_svec(&out, f->loop);
        if (r.found) {
            ASSERT_EQ(answer, &out);
            EXPECT_NEAR(out.pvec.y, 1.0, 1e-12);
            EXPECT_NEAR(out.pvec.z, 1.0, 1e-12);
        } else {
            EXPECT_EQ(answer, nullptr);
            EXPECT_TRUE(vector_is_null(out.pvec));
        }
        EXPECT_EQ(out.surface, cylinder);
    }
    FACE_s* f = face(cylinder);
    isolated(f, vertex({1, 0, 1}));
    svec out{};
    ASSERT_NE(QTP_loop_test_svec(&out, f->loop), nullptr) << "an isolated vertex gives its point";
    EXPECT_EQ(out.pvec, (vector{1, 0, 1}));
}

// The test point of a loop whose first halfedge ends at a vertex: the
// vertex's point; a tolerant vertex on an exact straight edge keeps it (the
// trimmed end is read only from a trimmed curve); a rubber vertex there has
// no point and the loop answers none instead of reading a missing point.
TEST_F(ParameterBoxes, LoopTestPointAtTheVertexOfAnEdge)
{
    struct row {
        const char* name;
        double vertex_tolerance;
        bool rubber;
        bool found;
    };
    for (const row& r : {row{"an exact vertex", NULL_DOUBLE, false, true},
                         row{"a tolerant vertex on an exact b-curve", 1e-5, false, true},
                         row{"a rubber vertex", NULL_DOUBLE, true, false}}) {
        SCOPED_TRACE(r.name);
        FACE_s* f = face(cylinder);
        const double points[] = {1, 0, 0, 1, 0, 2};
        const double knots[] = {0, 1};
        const int mults[] = {2, 2};
        node* straight =
            as_node(GDS_create_b_curve(3, 1, 2, points, 2, knots, mults, false, false, false, DS_temporary));
        VERTEX_s* end = vertex({1, 0, 2}, r.vertex_tolerance);
        if (r.rubber) end->point = nullptr;
        std::vector<HALFEDGE_s*> hs = loop(f, {{straight, vertex({1, 0, 0}), end, true}});
        svec out{};
        const svec* answer = QTP_loop_test_svec(&out, f->loop);
        if (r.found) {
            ASSERT_EQ(answer, &out);
            EXPECT_EQ(out.pvec, (vector{1, 0, 2}));
        } else {
            EXPECT_EQ(answer, nullptr);
            EXPECT_TRUE(vector_is_null(out.pvec));
        }
        EXPECT_EQ(out.surface, cylinder);
    }
}

// A halfedge box cached with u near 1e20 on a periodic direction: the face
// cannot be placed in the base period and fails instead of looping.
TEST_F(ParameterBoxes, FarOutPeriodicIntervalFailsTheFace)
{
    FACE_s* f = face(cylinder);
    const double vertices[] = {1, 0, 0, 1, 0, 2};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    node* straight = as_node(GDS_create_b_curve(3, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary));
    std::vector<HALFEDGE_s*> hs = loop(f, {{straight, vertex({1, 0, 0}), vertex({1, 0, 2}), true}});
    MOD_mark_halfedge(hs[0], 'U', '+', {1e20, 1e20}, {0, 2});
    ASSERT_NE(hs[0]->pbox, nullptr);
    interval u{}, v{};
    int result = 0;
    ASSERT_EQ(box_of(&result, &u, &v, f), "");
    EXPECT_EQ(result, 3);
    EXPECT_EQ(f->u_int.low, NULL_DOUBLE) << "nothing cached";
}

// A halfedge on a B-surface keeps its box; a second request is served from
// the cache even when the cache disagrees with the geometry.
TEST_F(ParameterBoxes, HalfedgeBoxOnABSurfaceIsCached)
{
    node* sheet = as_node(surface_shapes::folded(false));
    FACE_s* f = face(sheet);
    const double vertices[] = {0, 0.25, 0, 0, 0.75, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    node* edge_curve =
        as_node(GDS_create_b_curve(3, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary));
    std::vector<HALFEDGE_s*> hs = loop(f, {{edge_curve, vertex({0, 0.25, 0}), vertex({0, 0.75, 0}), true}});
    interval u{}, v{};
    int result = 0;
    const std::string raised = box_of(&result, &u, &v, hs[0]);
    ASSERT_EQ(raised, "");
    ASSERT_EQ(result, 1);
    expect_interval(u, 0, 0, "u");
    expect_interval(v, 0.25, 0.75, "v");
    ASSERT_NE(hs[0]->pbox, nullptr);
    EXPECT_EQ(hs[0]->pbox->type, 'U');
    EXPECT_EQ(hs[0]->pbox->sense, '+');
    hs[0]->pbox->v_int = {5, 6};
    ASSERT_EQ(box_of(&result, &u, &v, hs[0]), "");
    EXPECT_EQ(v.low, 5);
}

}  // namespace

namespace {
// A straight B-curve between two points (not a LINE node).
node* parameter_box_straight_b_curve(vector a, vector b)
{
    const double points[] = {a.x, a.y, a.z, b.x, b.y, b.z};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    return reinterpret_cast<node*>(
        GDS_create_b_curve(3, 1, 2, points, 2, knots, mults, false, false, false, DS_temporary));
}
}  // namespace

// A plane loop whose edges are not all lines takes the class its loop data
// give it: the plane's own special cases have no rule for such a loop. A
// bow tie (a loop crossing itself, one lobe small and one large) has an
// area of one sign wherever it starts, while its loop data answer by the
// lobe the loop starts in; the square is an outer loop either way.
TEST_F(ParameterBoxes, PlaneLoopWithCurvedEdgesTakesTheClassOfItsLoopData)
{
    struct row {
        const char* name;
        std::vector<vector> corners;
        int expected;  // the class, or -1 for whatever the loop data say
    };
    for (const row& r : {row{"a square", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, QTP_loop_simple_positive},
                         row{"a bow tie from the small lobe", {{0, 0, 0}, {3, 2, 0}, {3, 0, 0}, {0, 1, 0}}, -1},
                         row{"a bow tie from the large lobe", {{3, 2, 0}, {3, 0, 0}, {0, 1, 0}, {0, 0, 0}}, -1},
                         row{"the other bow tie from the small lobe", {{0, 1, 0}, {3, 0, 0}, {3, 2, 0}, {0, 0, 0}}, -1},
                         row{"the other bow tie from the large lobe", {{3, 2, 0}, {0, 0, 0}, {0, 1, 0}, {3, 0, 0}}, -1}}) {
        SCOPED_TRACE(r.name);
        FACE_s* f = face(plane);
        std::vector<VERTEX_s*> vs;
        for (const vector& p : r.corners) vs.push_back(vertex(p));
        std::vector<side> sides;
        for (std::size_t i = 0; i < r.corners.size(); ++i) {
            const std::size_t j = (i + 1) % r.corners.size();
            node* c = i == 0 ? parameter_box_straight_b_curve(r.corners[i], r.corners[j])
                             : line(r.corners[i], r.corners[j]);
            sides.push_back({c, vs[i], vs[j], true});
        }
        loop(f, sides);
        const int special = QTP__compute_loop_type(f->loop);
        EXPECT_EQ(special, QTP__general_loop_type(f->loop));
        if (r.expected >= 0) {
            EXPECT_EQ(special, r.expected);
        }
    }
}

// The periodicity classes the loop classes read, one surface of each.
TEST_F(ParameterBoxes, SurfacePeriodicityClasses)
{
    node* cone = reinterpret_cast<node*>(
        GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1.0, std::sqrt(0.5), std::sqrt(0.5), '+', DS_temporary, {1, 0, 0}));
    node* torus = reinterpret_cast<node*>(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 3.0, 1.0, '+', DS_temporary, {1, 0, 0}));
    struct row {
        const char* name;
        node* surface;
        int expected;
    };
    for (const row& r : {row{"plane", plane, 1}, row{"cylinder", cylinder, 2}, row{"sphere", sphere, 3},
                         row{"cone", cone, 4}, row{"torus", torus, 5}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(QTP__surface_periodicity(r.surface), r.expected);
    }
}
