// Illegal parameter lines of swept, spun and B-surfaces: closed directions
// that are not periodic get a middle line, periodic and pole-bounded ones
// none, creases only while continuity checking looks for them, touching
// corners that do not evaluate touch nothing, and the split of a box along
// its lines. Also the parameter space of a blend over an intersection spine
// that ends at a terminator.
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qsu.h"
#include "tests/kernel/geometry/intersection_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using surface_shapes::as_node;
constexpr double pi = std::numbers::pi;

// A clamped cubic-by-linear B-surface whose u rows run round a teardrop
// from the origin back to it: closed in u, not periodic, one span.
B_SURFACE_s* teardrop()
{
    const double xy[4][2] = {{0, 0}, {2, 1}, {2, -1}, {0, 0}};
    std::vector<double> vertices;
    for (const auto& p : xy)
        for (double z : {0.0, 1.0}) vertices.insert(vertices.end(), {p[0], p[1], z});
    const double uk[] = {0, 1}, vk[] = {0, 1};
    const int um[] = {4, 4}, vm[] = {2, 2};
    return GDS_create_b_surface_of_data(3, 1, 4, 2, vertices.data(), 2, 2, uk, vk, um, vm, false, false, true, false,
                                        false, 3, '+', DS_temporary);
}

// A uniform periodic cubic round a hexagon, swept up z: periodic in u and
// smooth everywhere.
B_SURFACE_s* periodic_tube()
{
    std::vector<double> vertices;
    for (int i = 0; i < 9; ++i) {
        const double a = (i % 6) * pi / 3;
        for (double z : {0.0, 1.0}) vertices.insert(vertices.end(), {std::cos(a), std::sin(a), z});
    }
    std::vector<double> uk;
    for (int i = 0; i < 13; ++i) uk.push_back(i);
    const std::vector<int> um(13, 1);
    const double vk[] = {0, 1};
    const int vm[] = {2, 2};
    return GDS_create_b_surface_of_data(3, 1, 9, 2, vertices.data(), 13, 2, uk.data(), vk, um.data(), vm, true, false,
                                        true, false, false, 3, '+', DS_temporary);
}

// A sphere spun from a semicircle that meets the axis at both ends.
node* spun_sphere()
{
    // x axis -z and normal -y: t = 0 at the south pole, pi/2 at (1, 0, 0).
    node* profile = as_node(GDS_create_circle({0, 0, 0}, {0, -1, 0}, 1.0, DS_temporary, {0, 0, -1}));
    return as_node(GDS_create_spun_surf(profile, {0, 0, 0}, {0, 0, 1}, 0.0, pi, {1, 0, 0}, '+', DS_temporary));
}

struct listed_line {
    int direction;
    double value;
};

std::vector<listed_line> lines_of(const QSU_parm_line_list& list)
{
    std::vector<listed_line> out;
    for (const QSU_parm_line* line = list.head; line != nullptr; line = line->next)
        out.push_back({line->direction, line->direction == 1 ? line->start_u : line->start_v});
    return out;
}

class IllegalLines : public Evaluation {
protected:
    // The lines over the surface's natural box with every boundary flag set.
    std::vector<listed_line> natural_lines(node* surface, bool force = false)
    {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        QSU_p_space_info info{};
        QSU_p_space_data(&info, surface);
        const bool on_boundary[4] = {true, true, true, true};
        const QSU_parm_line_list list =
            illegal_parm_lines(surface, space.u.low, space.u.high, space.v.low, space.v.high, on_boundary, &space,
                               &info, force);
        EXPECT_EQ(list.count, static_cast<int>(lines_of(list).size())) << "the count matches the chain";
        std::vector<listed_line> out = lines_of(list);
        QSU_free_discontinuities(list);
        return out;
    }
};

}  // namespace

TEST_F(IllegalLines, ClosedDirectionsPolesAndPeriods)
{
    struct shape_case {
        const char* name;
        node* surface;
        std::vector<listed_line> expected;
    };
    const std::vector<shape_case> cases = {
        {"closed, not periodic in u: a line at the middle of u", as_node(teardrop()), {{1, 0.5}}},
        {"periodic without discontinuities: none", as_node(periodic_tube()), {}},
        {"spun to the axis at both ends: no middle line", spun_sphere(), {}},
        {"a collapsed u start is a natural boundary: none", as_node(surface_shapes::collapsed_start(true)), {}},
        {"a crease: its line", as_node(surface_shapes::folded(true)), {{1, 1.0}}},
        {"a swept circle, unbounded along the sweep: none",
         as_node(GDS_create_swept_surf(as_node(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0})),
                                       {0, 0, 1}, '+', DS_temporary)),
         {}},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<listed_line> found = natural_lines(c.surface);
        ASSERT_EQ(found.size(), c.expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].direction, c.expected[i].direction);
            EXPECT_NEAR(found[i].value, c.expected[i].value, 1e-12);
        }
        EXPECT_EQ(QSU_check_continuity(c.surface), c.expected.empty());
    }
    EXPECT_TRUE(QSU_check_continuity(as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}))))
        << "other kinds are continuous";
}

TEST_F(IllegalLines, ContinuityCheckSwitchAndForce)
{
    node* crease = as_node(surface_shapes::folded(true));
    node* closed = as_node(teardrop());
    ASSERT_EQ(MOD_set_continuity_check(1), 0);
    EXPECT_TRUE(natural_lines(crease).empty()) << "switched off: discontinuities are not looked for";
    EXPECT_EQ(natural_lines(crease, true).size(), 1u) << "force looks whatever the switch";
    EXPECT_EQ(natural_lines(closed).size(), 1u) << "closure still gives its line";
    ASSERT_EQ(MOD_set_continuity_check(0), 0);
    EXPECT_EQ(natural_lines(crease).size(), 1u);
}

TEST_F(IllegalLines, TouchingCornersThatDoNotEvaluateTouchNothing)
{
    // The closed sheet with its closure flag cleared: its touching u
    // corners make it closed; then a box whose v high corners cannot be
    // evaluated.
    node* closed = as_node(teardrop());
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, closed);
    QSU_p_space_info info{};
    QSU_p_space_data(&info, closed);
    info.u_closed = false;  // the touching test must find the closure itself
    const bool on_boundary[4] = {true, true, true, true};
    QSU_parm_line_list list = illegal_parm_lines(closed, 0, 1, 0, 1, on_boundary, &space, &info, false);
    EXPECT_EQ(lines_of(list).size(), 1u) << "touching u corners: treated as closed, a middle line";
    QSU_free_discontinuities(list);
    ERR_record newest;
    ERR_ask_nth_error(&newest, 0);
    EXPECT_STREQ(newest.routine, "illegal_parm_lines") << "the bodge warning";
    EXPECT_EQ(newest.error_class, ERR_warning);

    // A null v high corner does not evaluate: that pair touches nothing.
    list = illegal_parm_lines(closed, 0, 1, 0, NULL_DOUBLE, on_boundary, &space, &info, false);
    for (const listed_line& l : lines_of(list)) EXPECT_NE(l.direction, 2) << "no v closure from a missing corner";
    QSU_free_discontinuities(list);
}

TEST_F(IllegalLines, SplitAlongTheLines)
{
    QSU_split_pieces pieces{};
    // Nothing to split: code 0 and an empty record.
    EXPECT_EQ(QSU_split_at_illegal_parm_lines(&pieces, as_node(periodic_tube()), 3, 9, 0, 1, false), 0);
    EXPECT_EQ(pieces.n_u, 0);
    EXPECT_EQ(pieces.pieces, nullptr);
    EXPECT_EQ(QSU_split_at_illegal_parm_lines(&pieces, as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary,
                                                                                 {1, 0, 0})),
                                              0, 1, 0, 1, false),
              0)
        << "other kinds";

    // Invalid boxes: reversed, or longer than the period.
    EXPECT_EQ(QSU_split_at_illegal_parm_lines(&pieces, as_node(teardrop()), 0.8, 0.2, 0, 1, false), 2);
    EXPECT_EQ(QSU_split_at_illegal_parm_lines(&pieces, as_node(periodic_tube()), 3, 10, 0, 1, false), 2);

    // The closed sheet splits at its middle into two pieces.
    int code = -1;
    const std::string stopped = raised_by(
        [&] { code = QSU_split_at_illegal_parm_lines(&pieces, as_node(teardrop()), 0, 1, 0, 1, false); });
    EXPECT_EQ(pieces.n_u, 2);
    EXPECT_EQ(pieces.n_v, 1);
    ASSERT_NE(pieces.u_breaks, nullptr);
    EXPECT_DOUBLE_EQ(pieces.u_breaks[0], 0.0);
    EXPECT_NEAR(pieces.u_breaks[1], 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(pieces.u_breaks[2], 1.0);
    ASSERT_FALSE(stopped == "CNS_extract_surface_region") << "the call failed in " << stopped;
    ASSERT_EQ(stopped, "");
    EXPECT_EQ(code, 1);
    EXPECT_NE(pieces.pieces[0], nullptr);
    EXPECT_NE(pieces.pieces[1], nullptr);
}

// ---------------------------------------------------------------------------
// A blend over an intersection spine

class BlendOverIntersection : public IntersectionCurves {};

TEST_F(BlendOverIntersection, TerminatorEndsAreDegenerate)
{
    // The spine starts at a terminator (its start limit's point is the
    // terminator itself) and ends at an ordinary limit.
    const hvec terminator = at_angle(0.0);
    INTERSECTION_s* spine = curve(even_angles(5, 0.2), 'T', 'L', 0.0, terminator);
    node* floor = reinterpret_cast<node*>(GDS_create_plane({0, 0, -1}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    BLENDED_EDGE_s* blend = GDS_create_blended_edge({floor, 0.5, 0.0, 'R'}, {floor, 0.5, 0.0, 'R'},
                                                    reinterpret_cast<node*>(spine), '_', nullptr, nullptr, '+',
                                                    DS_temporary);
    QSU_p_space_class space{};
    bool unwound = not_available([&] { QSU_classify_p_space(&space, reinterpret_cast<node*>(blend)); });
    ASSERT_FALSE(unwound);
    EXPECT_EQ(space.u_start, QSU_degenerate) << "the start at the terminator";
    EXPECT_EQ(space.u_end, QSU_bounded) << "the ordinary end";
}
