// Scribing onto the 10 mm cube's top face and cutting B-curves into
// attachable pieces.
#include "kernel/local_ops/lop.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/model/top.h"
#include "tests/kernel/local_ops/lop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Works below the list entry: pieces are handed over as pairs of curve vectors, a start and an end
// on a curve, either to `scribe_face` or to the routine that cuts B-curves. The helpers build such
// pairs from a straight segment or from a whole curve.
class LopScribe : public LopFixture {
protected:
    FACE_s* top() const
    {
        for (FACE_s* f : faces_of(body)) {
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            if (DS_node_type(p) == PLANE_nt && std::fabs(p->pvec.z - side) < 1e-12 && std::fabs(p->normal.z) > 0.5)
                return f;
        }
        // No plane at the height of the cube's side was found; a test that goes on to use the face
        // should check for null first.
        return nullptr;
    }

    // The bounded straight piece from a to b, on a trimmed line.
    static LOP_cvec_pair segment(vector a, vector b)
    {
        const vector d = b - a;
        const double l = std::sqrt(dot(d, d));
        LINE_s* line = GDS_create_line(a, (1.0 / l) * d, DS_temporary);
        node* c = reinterpret_cast<node*>(
            GDS_create_trimmed_curve(reinterpret_cast<node*>(line), a, b, 0.0, l, DS_temporary));
        LOP_cvec_pair p{};
        CNS_bound_whole_curve(&p.start, &p.end, c);
        return p;
    }

    // A clamped B-curve through the control points with the given distinct
    // knots and multiplicities.
    static B_CURVE_s* b_curve(int degree, const std::vector<vector>& points, const std::vector<double>& knots,
                              const std::vector<int>& mults)
    {
        std::vector<double> xyz;
        for (const vector& p : points) xyz.insert(xyz.end(), {p.x, p.y, p.z});
        B_CURVE_s* out = nullptr;
        // A fatal assertion cannot be used in a function that returns a value, so a refused curve
        // is reported here and `out` is still returned. The multiplicities must sum to points +
        // degree + 1: the polyline of three points has 2 + 1 + 2 = 3 + 1 + 1.
        EXPECT_EQ(CNS_b_curve(&out, degree, static_cast<int>(points.size()), xyz.data(), static_cast<int>(knots.size()),
                              knots.data(), mults.data(), true, 1, false, false, false, true, false, false, 3, false, 1,
                              DS_permanent),
                  CNS_b_curve_made);
        return out;
    }

    static LOP_cvec_pair whole(B_CURVE_s* c)
    {
        LOP_cvec_pair p{};
        CNS_bound_whole_curve(&p.start, &p.end, reinterpret_cast<node*>(c));
        return p;
    }

    static double t_of(const cvec& c) { return c.t; }
};

TEST_F(LopScribe, APieceAcrossTheFaceAndOneAcrossBothHalvesMakeFourFaces)
{
    FACE_s* face = top();
    ASSERT_NE(face, nullptr);
    // Each piece overhangs the 10 mm face by 5 mm at both ends, so it has to be clipped to the
    // face. The first cuts the top in two, adding one edge and one face. The second crosses both
    // halves and adds two of each, giving 1 + 2 = 3 in both lists and 6 + 3 = 9 faces.
    const LOP_cvec_pair pieces[] = {segment({-0.005, 0.005, 0.01}, {0.015, 0.005, 0.01}),
                                    segment({0.005, -0.005, 0.01}, {0.005, 0.015, 0.01})};
    LIST_s* edges = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_TRUE(scribe_face(face, 2, pieces, edges, faces));
    EXPECT_EQ(static_cast<int>(faces_of(body).size()), 9);
    EXPECT_EQ(LIS_length(faces), 3) << "the faces split off";
    EXPECT_EQ(LIS_length(edges), 3);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

// The first piece runs 10 mm above the top face and the second along its edge at y = 0. Both must
// unwind with the cube still at six faces, as the second row uses the same face pointer again.
TEST_F(LopScribe, RefusedPiecesUnwindWithTheirCodes)
{
    FACE_s* face = top();
    struct {
        const char* name;
        LOP_cvec_pair piece;
        int code;
    } cases[] = {
        {"off the face's surface", segment({0, 0.005, 0.02}, {0.01, 0.005, 0.02}), 65},
        {"only along the boundary", segment({0, 0, 0.01}, {0.01, 0, 0.01}), 64},
    };
    for (const auto& c : cases) {
        LIST_s* edges = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        EXPECT_EQ(unwound_code([&] { scribe_face(face, 1, &c.piece, edges, faces); }), c.code) << c.name;
        EXPECT_EQ(static_cast<int>(faces_of(body).size()), 6) << c.name;
    }
}

TEST_F(LopScribe, AttachablePiecesRunBetweenDiscontinuitiesOrHalveAClosedCurve)
{
    // A closed cubic of one span: its only corner is at its ends.
    B_CURVE_s* loop = b_curve(3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, {0, 1}, {4, 4});
    // A polyline with a corner at t = 1, well inside.
    B_CURVE_s* bent = b_curve(1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2}, {2, 1, 2});
    struct {
        const char* name;
        B_CURVE_s* curve;
        bool flip;
        std::vector<double> cuts;  // the pieces' end parameters on the old curve, in order
    } cases[] = {
        {"a closed curve halves at its middle", loop, false, {0, 0.5, 1}},
        {"a corner inside cuts there", bent, false, {0, 1, 2}},
        {"a '-' curve gives its pieces last first", bent, true, {2, 1, 0}},
    };
    // The order of the rows matters: the last one flips `bent` itself, so the row that needs it
    // unflipped has to come before.
    for (const auto& c : cases) {
        if (c.flip) GDS_flip_sense(reinterpret_cast<node*>(c.curve));
        // Taken after the flip, so that the start and end follow the curve's present sense.
        const LOP_cvec_pair p = whole(c.curve);
        int count = 0;
        LOP_cvec_pair* out = nullptr;
        ASSERT_TRUE(LOP__make_attachable_b_curves(&count, &out, &p.start, &p.end)) << c.name;
        // Three cuts bound two pieces. The check is fatal because the loop below indexes both the
        // cuts and the pieces by this count.
        ASSERT_EQ(count, static_cast<int>(c.cuts.size()) - 1) << c.name;
        for (int i = 0; i < count; ++i) {
            cvec expect_start{}, expect_end{};
            // Piece i is to run from cut i to cut i + 1. For the flipped polyline the cuts are 2,
            // 1, 0, so piece 0 goes from t = 2 to t = 1 and piece 1 from t = 1 to t = 0.
            QCU_cvec_at_parm(&expect_start, nullptr, 0, c.cuts[i], reinterpret_cast<node*>(c.curve));
            QCU_cvec_at_parm(&expect_end, nullptr, 0, c.cuts[i + 1], reinterpret_cast<node*>(c.curve));
            const vector ds = out[i].start.pvec - expect_start.pvec;
            const vector de = out[i].end.pvec - expect_end.pvec;
            EXPECT_LT(std::sqrt(dot(ds, ds)), 1e-9) << c.name << " piece " << i;
            EXPECT_LT(std::sqrt(dot(de, de)), 1e-9) << c.name << " piece " << i;
            EXPECT_NE(out[i].start.curve, reinterpret_cast<node*>(c.curve)) << c.name;
            // The pieces keep the sense of the curve they came from; a flipped curve gives flipped
            // pieces.
            EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(out[i].start.curve)->sense, c.flip ? '-' : '+') << c.name;
        }
    }
}

// Having nowhere to cut is not a failure: the call still returns true and gives one piece with the
// ends it was handed, but leaves a mild error on record.
TEST_F(LopScribe, AnOpenCurveWithoutCornersIsReportedAndGoesWholeAsOnePiece)
{
    B_CURVE_s* arc = b_curve(2, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1}, {3, 3});
    // A piece of the closed cubic away from its only corner, at its ends.
    B_CURVE_s* loop = b_curve(3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, {0, 1}, {4, 4});
    LOP_cvec_pair inside{};
    QCU_cvec_at_parm(&inside.start, nullptr, 0, 0.2, reinterpret_cast<node*>(loop));
    QCU_cvec_at_parm(&inside.end, nullptr, 0, 0.6, reinterpret_cast<node*>(loop));
    struct {
        const char* name;
        LOP_cvec_pair piece;
    } cases[] = {{"an open arc", whole(arc)}, {"a piece of a closed curve missing its corner", inside}};
    for (const auto& c : cases) {
        // Starts at a value no outcome here expects, so a count that was never written fails the
        // check for 1.
        int count = -1;
        LOP_cvec_pair* out = nullptr;
        ASSERT_TRUE(LOP__make_attachable_b_curves(&count, &out, &c.piece.start, &c.piece.end)) << c.name;
        ERR_record last;
        // Read straight after the call, before another kernel call could record an error of its
        // own.
        ERR_last_error(&last);
        EXPECT_EQ(last.error_class, ERR_mild_internal) << c.name;
        EXPECT_STREQ(last.routine, "LOP__make_attachable_b_curves") << c.name;
        ASSERT_EQ(count, 1) << c.name;
        const vector ds = out[0].start.pvec - c.piece.start.pvec;
        const vector de = out[0].end.pvec - c.piece.end.pvec;
        EXPECT_LT(std::sqrt(dot(ds, ds)), 1e-9) << c.name;
        EXPECT_LT(std::sqrt(dot(de, de)), 1e-9) << c.name;
        EXPECT_NE(out[0].start.curve, c.piece.start.curve) << c.name << ": a new curve";
    }
}

}  // namespace
