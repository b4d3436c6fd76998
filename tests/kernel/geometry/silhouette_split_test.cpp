// Splitting a curve where its tangent turns parallel to a direction: a
// line along it is level, a circle through it is cut at its two turning
// points and joined into a ring, a helix about it is never cut, and the
// caller sees every march point.
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "frustrum/fru.h"

#include <vector>

namespace {

struct seen_points {
    std::vector<double> t;
    int first = 0;
    static void record(const cvec* point, bool first, void* data)
    {
        auto* self = static_cast<seen_points*>(data);
        self->t.push_back(point->t);
        if (first) ++self->first;
    }
};

struct cut {
    double t;
    int kind;
};

std::vector<cut> take(QCU_split_piece* head)
{
    std::vector<cut> out;
    for (int guard = 0; head != nullptr && guard < 100; ++guard) {
        out.push_back({head->t, head->kind});
        QCU_split_piece* next = head->next;
        DS_free(head);
        head = next;
    }
    return out;
}

}  // namespace

TEST_F(DerivedGeometry, LineAlongTheDirectionIsLevel)
{
    node* curve = line(origin, Z);
    cvec start = at(curve, 0.0), end = at(curve, 3.0);
    unsigned char level = 0, closed = 0;
    seen_points seen;
    QCU_split_piece* head =
        QCU_split_along_direction(&level, &closed, curve, 1.0, Z, seen_points::record, &seen, &start, &end, 0.0);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(seen.first, 1) << "the caller is told which point is the first";
    EXPECT_GE(seen.t.size(), 2u);
}

TEST_F(DerivedGeometry, CircleThroughTheDirectionIsCutAtItsTurningPointsAndClosed)
{
    // The unit circle in the xz plane from (1, 0, 0), running along z there.
    node* curve = circle(origin, {0, -1, 0}, 1.0, X);
    for (double x : {0.0, 0.1}) {
        unsigned char level = 0, closed = 0;
        seen_points seen;
        const std::vector<cut> cuts = take(
            QCU_split_along_direction(&level, &closed, curve, 1.0, Z, seen_points::record, &seen, nullptr, nullptr, x));
        EXPECT_EQ(level, 0);
        EXPECT_EQ(closed, 1) << "step factor " << x;
        ASSERT_EQ(cuts.size(), 3u) << "step factor " << x;
        EXPECT_EQ(cuts[0].kind, QCU_split_parallel);
        EXPECT_EQ(cuts[1].kind, QCU_split_parallel);
        EXPECT_NEAR(gap(point_of(curve, cuts[0].t), X), 0.0, 1e-7) << "the start, where it runs along z";
        EXPECT_NEAR(gap(point_of(curve, cuts[1].t), -1.0 * X), 0.0, 1e-7) << "the far turning point";
        EXPECT_EQ(cuts[2].t, cuts[0].t) << "the ring ends where it starts";
        EXPECT_EQ(cuts[2].kind, cuts[0].kind);
        if (x == 0.1) {
            EXPECT_GT(seen.t.size(), 20u) << "the step follows the factor";
        }
    }
}

TEST_F(DerivedGeometry, SignChangesBetweenTwoPoints)
{
    const double big = 1.0, small = 1e-10;
    struct change_case {
        const char* name;
        double a, b, c, d;
        int answer;
    };
    const change_case cases[] = {
        {"first keeps its sign", big, big, big, -big, 2},
        {"second keeps its sign", big, -big, -big, -big, 2},
        {"only the first flips", big, 0, -big, 0, 0},
        {"only the second flips", 0, -big, 0, big, 1},
        {"both flip: the larger jump in the second", big, big, -big, -3 * big, 1},
        {"both flip: the larger jump in the first", 3 * big, big, -big, -big, 0},
        {"zeros on both: within RES_linear is zero", small, small, -small, -small, 1},
    };
    for (const change_case& c : cases) EXPECT_EQ(QCU__split_sign_change(c.a, c.b, c.c, c.d), c.answer) << c.name;
}

TEST_F(DerivedGeometry, HelixAboutTheDirectionIsNeverCut)
{
    const char* name = "ZEL/helix";  // (cos 4 pi t, sin 4 pi t, t)
    int key_length = 9, int_count = 0, real_count = 0, data_count = 1, status = -1;
    EXT_PE_DATA_s* data = GDS_create_ext_pe_data(name, key_length, 1, 0, nullptr, 0, nullptr, DS_temporary);
    FRU_lookup_curve(name, &key_length, &int_count, nullptr, &real_count, nullptr, &data_count,
                     reinterpret_cast<FRU_evaluator_cell*>(data->data), &status);
    ASSERT_EQ(status, 0);
    PE_CURVE_s* pe = GDS_create_pe_curve(as_node(data), 'E', nullptr, nullptr, 0, nullptr, '+', DS_temporary);
    pe->parameter_scale = 1.0;
    node* helix = as_node(pe);
    cvec start{helix, {1, 0, 0}, 0.0}, end{helix, {1, 0, 0.5}, 0.5};
    unsigned char level = 0, closed = 0;
    std::vector<cut> cuts;
    RUN_FAILING_ON_RAISE([&] {
        cuts = take(QCU_split_along_direction(&level, &closed, helix, 1.0, Z, nullptr, nullptr, &start, &end, 0.0));
    }, "QCU__deparm_pe");
    EXPECT_EQ(level, 0);
    EXPECT_EQ(closed, 0);
    // No cut between the ends; the helix is an open curve with bounded
    // ends, so both ends of the piece are marked as curve ends.
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_EQ(cuts[0].t, 0.0);
    EXPECT_EQ(cuts[0].kind, QCU_split_curve_end);
    EXPECT_NEAR(cuts[1].t, 0.5, 1e-12);
    EXPECT_EQ(cuts[1].kind, QCU_split_curve_end);
}
