// Surfaces and measures for the tests of the approximate intersection
// curves: the unit cylinder about z against the plane z = 0.5x, whose
// intersection is half an ellipse, and helpers that sample SP-curve pieces
// and build chains of segment pairs by hand.
#pragma once

#include "kernel/geometry/qcu.h"
#include "kernel/intersect/iss_approx.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <vector>

class ApproxIntersection : public IntersectorFrame {
protected:
    void SetUp() override
    {
        IntersectorFrame::SetUp();
        if (HasFatalFailure()) return;
        ISS_reset_approx_buffers_of_thread();
        cyl = cylinder({0, 0, 0}, z_dir, 1.0);
        slope = plane({0, 0, 0}, MAT_normalise({-0.5, 0, 1}));
    }

    // Distance of a point from the unit cylinder and from the plane.
    static double off_cylinder(vector p) { return std::fabs(std::sqrt(p.x * p.x + p.y * p.y) - 1.0); }
    static double off_plane(vector p) { return std::fabs(p.z - 0.5 * p.x) / std::sqrt(1.25); }

    // n + 1 points of the bounded piece, evenly in its parameter.
    static std::vector<vector> samples(cvec* start, cvec* end, int n)
    {
        const interval range = QCU_parameterise_b_curve(start, end);
        std::vector<vector> points;
        for (int i = 0; i <= n; ++i) {
            cvec at{};
            QCU_cvec_at_parm(&at, nullptr, 0, range.low + (range.high - range.low) * i / n, start->curve);
            points.push_back(at.pvec);
        }
        return points;
    }

    // Distance of p from the polyline.
    static double from_polyline(vector p, const std::vector<vector>& line)
    {
        double best = 1e300;
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            const vector d = line[i + 1] - line[i];
            const double l2 = dot(d, d);
            double s = l2 > 0 ? dot(p - line[i], d) / l2 : 0.0;
            s = s < 0 ? 0 : s > 1 ? 1 : s;
            best = std::fmin(best, gap(p, line[i] + s * d));
        }
        return best;
    }

    // The number of records of the result chain.
    static int records(const ISS_approx_result& r)
    {
        int n = 0;
        for (const ISS_approx_result* q = &r; q != nullptr && q->start_1 != nullptr; q = q->next) ++n;
        return n;
    }

    static bool empty(const ISS_approx_result& r)
    {
        return r.start_1 == nullptr && r.end_1 == nullptr && r.start_2 == nullptr && r.end_2 == nullptr &&
               r.tolerance == NULL_DOUBLE && r.next == nullptr;
    }

    int approx(ISS_approx_result* r, vector a1, vector a2, vector b1, vector b2, double tol, double max_tol,
               int size_class = 1)
    {
        s1 = at(cyl, a1);
        s2 = at(slope, a2);
        e1 = at(cyl, b1);
        e2 = at(slope, b2);
        return ISS_intersect_approx(r, &s1, &s2, &e1, &e2, nullptr, nullptr, tol, max_tol, 3, size_class);
    }

    // The information records of the two surfaces, freed at the end.
    struct infos {
        CNS_sp_surface_info info[2]{};
        infos() = default;
        infos(node* a, node* b)
        {
            CNS_surface_info(&info[0], a);
            CNS_surface_info(&info[1], b);
        }
        ~infos()
        {
            CNS_free_surface_info(&info[0]);
            CNS_free_surface_info(&info[1]);
        }
    };

    // A vertex at (u, v) with a point and a unit tangent (null for none).
    static void set_vrtx(ISS_vrtx* v, double u, double vv, vector point, double du = NULL_DOUBLE,
                         double dv = NULL_DOUBLE, int tangent_status = -1)
    {
        v->u = u;
        v->v = vv;
        v->point = point;
        v->du = du;
        v->dv = dv;
        v->tangent_status = du == NULL_DOUBLE ? -1 : tangent_status;
        v->sample_code = 1;
    }

    node* cyl = nullptr;
    node* slope = nullptr;
    svec s1{}, s2{}, e1{}, e2{};
};
