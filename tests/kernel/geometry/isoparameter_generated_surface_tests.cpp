// Parameter lines of swept, spun, offset and evaluator-defined surfaces, as
// the test of the surface's kind decides them on its own (answer 0, the
// record complete) rather than leaving them to the parameter extremes
// (answer 2): sweep and section lines of an extrusion, the circles of a
// spun profile, the lines of offset extrusions, and an evaluator's own
// parameter line. A slanted line is none of these.
#include "tests/kernel/geometry/face_fixture.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

#include <cstring>
#include <functional>

namespace {

class GeneratedSurfaceIsoparameters : public FaceFixture {
protected:
    // The foreign evaluator surface "ZEL/incline", or null when none is
    // registered.
    static PE_SURF_s* incline_surface()
    {
        int status = -1;
        const char* key = "ZEL/incline";
        return CNS_ext_pe_surf(&status, static_cast<int>(std::strlen(key)), key, 1, 0, nullptr, 0, nullptr, nullptr,
                               DS_temporary);
    }

    // The internal parameter line of the surface at u = 0.5 (first int 0).
    static PE_CURVE_s* incline_line(PE_SURF_s* incline, char sense)
    {
        const double reals[1] = {0.5};
        const int ints[1] = {0};
        INT_PE_DATA_s* data = GDS_create_int_pe_data(1, 1, reals, 1, ints, DS_temporary);
        node* on[1] = {reinterpret_cast<node*>(incline)};
        return GDS_create_pe_curve(reinterpret_cast<node*>(data), 'I', nullptr, nullptr, 1, on, sense, DS_temporary);
    }

    struct bounded_piece {
        node* surface;
        node* curve;
        double t0, t1;
    };

    struct wanted {
        int u_or_v;
        int sense;
        double value = NULL_DOUBLE;  // not compared when null
    };

    struct iso_row {
        const char* name;
        std::function<bounded_piece()> make;
        wanted want;
    };

    // The extrusion along z of the unit circle about the origin.
    node* extruded_circle() { return as_node(GDS_create_swept_surf(circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0}), {0, 0, 1}, '+', DS_temporary)); }
    // The extrusion along z of the x axis: the plane y = 0.
    node* extruded_line() { return as_node(GDS_create_swept_surf(line({0, 0, 0}, {1, 0, 0}), {0, 0, 1}, '+', DS_temporary)); }
    // The line x = 2, 0 <= z <= 1 of the xz plane spun about z.
    node* spun_line()
    {
        node* profile = line({2, 0, 0}, {2, 0, 1});
        return as_node(GDS_create_spun_surf(profile, {0, 0, 0}, {0, 0, 1}, 0.0, 1.0, {1, 0, 0}, '+', DS_temporary));
    }

    // The natural normal of an offset's underlying surface at a point of it.
    static vector normal_of(node* offset, vector at)
    {
        svec s{};
        QCU_set_svec(&s, reinterpret_cast<OFFSET_SURF_s*>(offset)->surface, at, NULL_DOUBLE, NULL_DOUBLE);
        vector n{};
        QSU_normal(&n, &s, false);
        return n;
    }

    // The decision of the surface kind's own test, with every optional
    // field asked for.
    void check(const iso_row& r)
    {
        SCOPED_TRACE(r.name);
        const bounded_piece p = r.make();
        ASSERT_NE(p.surface, nullptr);
        cvec start{}, end{};
        ASSERT_LE(QCU_cvec_at_parm(&start, nullptr, 0, p.t0, p.curve), 2);
        ASSERT_LE(QCU_cvec_at_parm(&end, nullptr, 0, p.t1, p.curve), 2);
        QCS_isoparm record{};
        const QCS_isoparm_query query{&start, &end, p.surface, 1, 1, 1};
        int answer = -1;
        const std::string raised = raised_by([&] { answer = QCS__test_isoparameter(&record, &query); });
        ASSERT_EQ(raised, "");
        ASSERT_EQ(answer, 0) << "decided by the surface kind's test";
        EXPECT_EQ(record.u_or_v, r.want.u_or_v);
        EXPECT_EQ(record.sense, r.want.sense);
        if (r.want.value != NULL_DOUBLE) {
            EXPECT_NEAR(record.value, r.want.value, 1e-9);
        }
        EXPECT_EQ(RES_linear(), RES_default_linear) << "the thread's resolution is given back";
    }
};

TEST_F(GeneratedSurfaceIsoparameters, TableOfLinesDecidedByTheirSurfaceKind)
{
    const double s2 = std::sqrt(2.0);
    const std::vector<iso_row> rows = {
        {"straight sweep line of an extrusion, with the sweep",
         [&] { return bounded_piece{extruded_circle(), line({0, 1, 0}, {0, 1, 2}), 0, 2}; },
         {0, 0}},
        {"straight sweep line of an extrusion, against the sweep",
         [&] { return bounded_piece{extruded_circle(), line({0, 1, 2}, {0, 1, 0}), 0.5, 1.5}; },
         {0, 1}},
        {"copy of the section of an extrusion",
         [&] { return bounded_piece{extruded_circle(), circle({0, 0, 1.5}, {0, 0, 1}, 1.0, {1, 0, 0}), 0, pi}; },
         {1, 0, 1.5}},
        {"circle of a spun profile, with the spin",
         [&] { return bounded_piece{spun_line(), circle({0, 0, 0.25}, {0, 0, 1}, 2.0, {1, 0, 0}), 0, pi}; },
         {0, 0}},
        {"circle of a spun profile, against the spin",
         [&] { return bounded_piece{spun_line(), circle({0, 0, 0.25}, {0, 0, -1}, 2.0, {1, 0, 0}), 0, pi}; },
         {0, 1}},
        {"line of an offset extruded line (a plane)",
         [&] {
             node* offset = as_node(GDS_create_offset_surf(extruded_line(), 0.5, '+', DS_temporary));
             // The offset plane is y = 0.5 or y = -0.5, on the side of the
             // extrusion's normal.
             const double side = normal_of(offset, {0.3, 0, 0}).y;
             return bounded_piece{offset, line({0.3, 0.5 * side, 0}, {0.3, 0.5 * side, 1}), 0, 1};
         },
         {0, 0}},
        {"ruling of an offset extruded circle (a cylinder)",
         [&] {
             node* offset = as_node(GDS_create_offset_surf(extruded_circle(), 0.25, '+', DS_temporary));
             const double r = 1.0 + 0.25 * normal_of(offset, {1, 0, 0}).x;
             return bounded_piece{offset, line({r, 0, 1}, {r, 0, 0}), 0, s2 / 2};
         },
         {0, 1}},
    };
    for (const iso_row& r : rows) check(r);
}

// An evaluator's parameter line: an internal curve of constant u (its int
// 0) at u = 0.5 on a foreign surface, running with v (sense '+') and
// against it ('-'); the record's sense is the curve's own, which the
// completion finds consistent with the piece.
TEST_F(GeneratedSurfaceIsoparameters, ParameterLineOfAnEvaluatorSurface)
{
    for (const char sense : {'+', '-'}) {
        SCOPED_TRACE(sense);
        PE_SURF_s* incline = incline_surface();
        if (incline == nullptr) GTEST_SKIP() << "no foreign evaluator registered";
        PE_CURVE_s* curve = incline_line(incline, sense);
        const iso_row r{"parameter line",
                        // Along a curve of sense '-' a piece runs from
                        // its high parameter to its low one.
                        [&] {
                            return sense == '+' ? bounded_piece{as_node(incline), as_node(curve), 0.25, 0.75}
                                                : bounded_piece{as_node(incline), as_node(curve), 0.75, 0.25};
                        },
                        {0, sense == '+' ? 0 : 1, 0.5}};
        check(r);
    }
}

// The evaluator surface's own test reads the line of an internal curve of
// that surface and leaves every other curve undecided.
TEST_F(GeneratedSurfaceIsoparameters, EvaluatorSurfaceTestReadsOnlyItsOwnParameterLines)
{
    PE_SURF_s* incline = incline_surface();
    if (incline == nullptr) GTEST_SKIP() << "no foreign evaluator registered";
    node* own = as_node(incline_line(incline, '+'));
    struct pe_iso_case {
        const char* name;
        node* curve;
        int answer;
    };
    const pe_iso_case cases[] = {{"its parameter line", own, 0}, {"a line", line({0, 0, 0}, {1, 0, 0}), 2}};
    for (const pe_iso_case& c : cases) {
        SCOPED_TRACE(c.name);
        cvec start{}, end{};
        ASSERT_LE(QCU_cvec_at_parm(&start, nullptr, 0, 0.25, c.curve), 2);
        ASSERT_LE(QCU_cvec_at_parm(&end, nullptr, 0, 0.75, c.curve), 2);
        QCS_isoparm record{};
        const QCS_isoparm_query query{&start, &end, as_node(incline), 1, 1, 1};
        ASSERT_EQ(QCS__pe_isoparameter(&record, &query), c.answer);
        if (c.answer != 0) continue;
        EXPECT_EQ(record.u_or_v, 0);
        EXPECT_DOUBLE_EQ(record.value, 0.5);
    }
}

// A straight segment of a composite curve lying on a plane along its
// x axis is a line of constant v, with the plane's lines; a curved one is
// not.
TEST_F(GeneratedSurfaceIsoparameters, StraightCompositeSegmentOnAPlane)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    const double backwards[] = {3, 1, 0, 2, 1, 0, 1, 1, 0, 0, 1, 0};
    const double curved[] = {0, 0, 0, 1, 2, 0, 2, -1, 0, 3, 0, 0};
    struct segment_case {
        const char* name;
        const double* vertices;
        int answer;
        int sense;
    };
    const segment_case cases[] = {{"straight, against x", backwards, 0, 1}, {"curved", curved, 1, 2}};
    for (const segment_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* segment[1] = {as_node(GDS_create_basic_segment(3, 4, c.vertices, DS_temporary))};
        CPC_s* cpc = GDS_create_cpc(GDS_create_bezier_curve(3, 1, 4, segment, 'U', DS_temporary), nullptr,
                                    DS_temporary);
        node* curve = as_node(GDS_create_paracurve(cpc, 0, DS_temporary));
        cvec start{}, end{};
        ASSERT_LE(QCU_cvec_at_parm(&start, nullptr, 0, 0.0, curve), 2);
        ASSERT_LE(QCU_cvec_at_parm(&end, nullptr, 0, 1.0, curve), 2);
        QCS_isoparm record{};
        const QCS_isoparm_query query{&start, &end, plane, 1, 1, 1};
        ASSERT_EQ(QCS__test_isoparameter(&record, &query), c.answer);
        if (c.answer != 0) continue;
        EXPECT_EQ(record.u_or_v, 1);
        EXPECT_NEAR(record.value, 1.0, 1e-9);
        EXPECT_EQ(record.sense, c.sense);
    }
}

// A line slanted across an extrusion runs along neither parameter: the
// test leaves it undecided and the enquiry, from the extremes, refuses it.
TEST_F(GeneratedSurfaceIsoparameters, SlantedLineIsNoParameterLine)
{
    node* surface = extruded_line();
    node* slanted = line({0, 0, 0}, {1, 0, 1});
    cvec start{}, end{};
    ASSERT_LE(QCU_cvec_at_parm(&start, nullptr, 0, 0.0, slanted), 2);
    ASSERT_LE(QCU_cvec_at_parm(&end, nullptr, 0, 1.0, slanted), 2);
    QCS_isoparm record{};
    const QCS_isoparm_query query{&start, &end, surface, 1, 1, 1};
    EXPECT_EQ(QCS__test_isoparameter(&record, &query), 2);
    EXPECT_FALSE(QCS_bcurve_isoparameter(&record, &query));
}

}  // namespace
