// The area and enclosed volume of a body measured on its own faces and
// edges, not on facets: each face's integrals over its parameter box are
// turned into integrals round its loops (Green's theorem), and those are
// taken by Gauss quadrature along the edge curves, each point carried onto
// the face's surface by its parameterisation. The error is that of the
// quadrature, far below a millionth on smooth faces whose loops do not wind
// round a periodic direction (a loop that does is reported).
//
// For a face with surface S(u, v), f(u, v) is |Su x Sv| for the area and
// S . (Su x Sv) / 3 for the volume; with F(u, v) the integral of f from a
// fixed u0 to u, the face integral is the loop integral of F dv. The loops
// run with the face on their left seen from outside, so the sign of the
// area's loop integral says which way the parameters turn, and the volume's
// loop integral needs no sign of its own.
//
// The loop integral runs round the loop's image in the parameter plane,
// which need not be closed by the edges alone: where a surface shrinks to a
// point (the apex of a cone, the end of a blend whose cross-section closes
// up), two edges meeting there arrive at different parameters of one point,
// and the side of the parameter region between them has no edge. So each
// edge's parameters are taken to its ends (extrapolated from just inside,
// as a point at such an end has no parameters of its own), and the loop is
// closed in the parameter plane by a straight step from each edge's end to
// the next edge's start; at an ordinary vertex the step has no length.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/vec.h"

#include <array>
#include <cmath>
#include <string>

namespace body_measure {

struct measures {
    double area = 0;    // square metres
    double volume = 0;  // cubic metres
    std::string fault;  // empty when every face could be measured
};

// Ten-point Gauss-Legendre nodes and weights on [-1, 1].
inline const std::array<double, 10>& gauss_nodes()
{
    static const std::array<double, 10> x = {-0.9739065285171717, -0.8650633666889845, -0.6794095682990244,
                                             -0.4333953941292472, -0.1488743389816312, 0.1488743389816312,
                                             0.4333953941292472,  0.6794095682990244,  0.8650633666889845,
                                             0.9739065285171717};
    return x;
}
inline const std::array<double, 10>& gauss_weights()
{
    static const std::array<double, 10> w = {0.0666713443086881, 0.1494513492432663, 0.2190863625159820,
                                             0.2692667193099963, 0.2955242247147529, 0.2955242247147529,
                                             0.2692667193099963, 0.2190863625159820, 0.1494513492432663,
                                             0.0666713443086881};
    return w;
}

// Panels each edge and each inner integral is cut into.
inline constexpr int edge_panels = 8;
inline constexpr int inner_panels = 4;

class face_integrator {
public:
    explicit face_integrator(FACE_s* face) : face_(face), surface_(face->surface)
    {
        QSU_p_space_class p{};
        QSU_classify_p_space(&p, surface_);
        u_period_ = p.u_start == QSU_periodic ? p.u.high - p.u.low : 0;
        v_period_ = p.v_start == QSU_periodic ? p.v.high - p.v.low : 0;
    }

    // Adds the face's area and its share of the enclosed volume; false
    // (with `fault` said) when a point could not be put on the surface.
    bool add_to(measures* m)
    {
        double area = 0, volume = 0;
        for (LOOP_s* loop = face_->loop; loop != nullptr; loop = loop->next) {
            HALFEDGE_s* he = loop->halfedge;
            loop_started_ = false;
            have_end_ = false;
            int n = 0;
            do {
                if (!add_halfedge(he, &area, &volume)) {
                    m->fault = fault_;
                    return false;
                }
                he = he->forward;
            } while (he != nullptr && he != loop->halfedge && ++n < 100000);
            if ((u_period_ > 0 && std::fabs(last_u_ - loop_u_) > 0.5 * u_period_) ||
                (v_period_ > 0 && std::fabs(last_v_ - loop_v_) > 0.5 * v_period_)) {
                m->fault = "a loop winding round its surface";
                return false;
            }
            if (have_end_ && !add_step(end_u_, end_v_, loop_u_, loop_v_, &area, &volume)) {
                m->fault = "a surface that does not evaluate";
                return false;
            }
        }
        m->area += std::fabs(area);
        m->volume += volume / 3;
        return true;
    }

private:
    // (u, v) of p near the last point found, unwrapped beside it in each
    // periodic direction; the first point of a loop is its start.
    bool parameters_of(vector p, double* u, double* v)
    {
        svec s{surface_, p, NULL_DOUBLE, NULL_DOUBLE};
        const int found = have_last_ ? QSU_parameterise_svec_near(&s, last_u_, last_v_) : QSU_parameterise_svec(&s);
        if (found != 0 || s.u == NULL_DOUBLE || s.v == NULL_DOUBLE) return false;
        if (!have_last_) {
            have_last_ = true;
            u0_ = s.u;
        } else {
            if (u_period_ > 0) s.u += u_period_ * std::round((last_u_ - s.u) / u_period_);
            if (v_period_ > 0) s.v += v_period_ * std::round((last_v_ - s.v) / v_period_);
        }
        last_u_ = s.u;
        last_v_ = s.v;
        if (!loop_started_) {
            loop_started_ = true;
            loop_u_ = s.u;
            loop_v_ = s.v;
        }
        *u = s.u;
        *v = s.v;
        return true;
    }

    // The curve's point at t (false when it does not evaluate).
    static bool curve_point(node* curve, double t, vector* p)
    {
        cvec c{};
        if (QCU_cvec_at_parm(&c, nullptr, 0, t, curve) != 0) return false;
        *p = c.pvec;
        return true;
    }

    // (u, v) that the edge's image in the parameter plane reaches at the end
    // `t_end`, coming from `t_in`: extrapolated from two points just inside,
    // so that an end where the surface shrinks to a point takes the
    // parameters the edge arrives at, not those the point is given.
    bool end_parameters(node* curve, double t_end, double t_in, double* u, double* v)
    {
        constexpr double inside = 1e-4;  // of the edge's range
        const double t1 = t_end + inside * (t_in - t_end), t2 = t_end + 2 * inside * (t_in - t_end);
        vector p1{}, p2{};
        double u1 = 0, v1 = 0, u2 = 0, v2 = 0;
        const bool from_end = t_in == t_end;  // an edge of no range: its one point
        if (!curve_point(curve, t1, &p1) || (!from_end && !curve_point(curve, t2, &p2))) return false;
        if (!parameters_of(p1, &u1, &v1)) return false;
        if (from_end) {
            *u = u1;
            *v = v1;
            return true;
        }
        if (!parameters_of(p2, &u2, &v2)) return false;
        *u = 2 * u1 - u2;
        *v = 2 * v1 - v2;
        // Back to the point nearer the end, for unwrapping what comes next.
        last_u_ = u1;
        last_v_ = v1;
        return true;
    }

    // The straight step in the parameter plane from (ua, va) to (ub, vb).
    bool add_step(double ua, double va, double ub, double vb, double* area, double* volume) const
    {
        const double dv = vb - va;
        if (dv == 0) return true;
        constexpr int step_panels = 2;
        for (int k = 0; k < step_panels; ++k) {
            for (int g = 0; g < 10; ++g) {
                const double s = (k + 0.5 + 0.5 * gauss_nodes()[g]) / step_panels;
                double fa = 0, fv = 0;
                if (!inner(ua + s * (ub - ua), va + s * dv, &fa, &fv)) return false;
                const double w = 0.5 / step_panels * gauss_weights()[g];
                *area += w * fa * dv;
                *volume += w * fv * dv;
            }
        }
        return true;
    }

    // Su and Sv at (u, v), and the point.
    bool derivatives_at(double u, double v, vector* p, vector* su, vector* sv) const
    {
        svec s{};
        vector d[4]{};
        if (QSU_svec_at_parms(&s, d, 1, 1, u, v, surface_, false, false) != 0) return false;
        *p = d[0];
        *su = d[1];
        *sv = d[2];
        return true;
    }

    // The integrals of |Su x Sv| and S . (Su x Sv) from u0 to u at v.
    bool inner(double u, double v, double* fa, double* fv) const
    {
        *fa = *fv = 0;
        const double h = (u - u0_) / inner_panels;
        for (int k = 0; k < inner_panels; ++k) {
            const double mid = u0_ + h * (k + 0.5);
            for (int g = 0; g < 10; ++g) {
                const double s = mid + 0.5 * h * gauss_nodes()[g];
                vector p{}, su{}, sv{};
                if (!derivatives_at(s, v, &p, &su, &sv)) return false;
                const vector n = cross(su, sv);
                const double w = 0.5 * h * gauss_weights()[g];
                *fa += w * std::sqrt(dot(n, n));
                *fv += w * dot(p, n);
            }
        }
        return true;
    }

    bool add_halfedge(HALFEDGE_s* he, double* area, double* volume)
    {
        if (he->edge == nullptr) return true;
        bool along = true;
        cvec start{}, end{};
        const bounded_curve bc = QTP_bcurve_of_halfedge(&along, &start, &end, he, true);
        if (bc.start == nullptr || bc.end == nullptr || bc.start->curve == nullptr) {
            fault_ = "an edge without a bounded curve";
            return false;
        }
        cvec a = *bc.start, b = *bc.end;
        const interval range = QCU_parameterise_b_curve(&a, &b);
        if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) {
            fault_ = "an edge curve without parameters";
            return false;
        }
        // Along the halfedge, from the end of the range at its start vertex
        // (the vertex of its other) to the end at its own vertex; a ring
        // edge without vertices runs with its curve when it says so.
        bool forwards = along;
        const VERTEX_s* from = he->other != nullptr ? he->other->vertex : nullptr;
        if (from != nullptr && from->point != nullptr) {
            cvec low{}, high{};
            if (QCU_cvec_at_parm(&low, nullptr, 0, range.low, bc.start->curve) != 0 ||
                QCU_cvec_at_parm(&high, nullptr, 0, range.high, bc.start->curve) != 0) {
                fault_ = "an edge curve that does not evaluate";
                return false;
            }
            const vector dl = low.pvec - from->point->pvec, dh = high.pvec - from->point->pvec;
            forwards = dot(dl, dl) <= dot(dh, dh);
        }
        const double t0 = forwards ? range.low : range.high;
        const double t1 = forwards ? range.high : range.low;
        double start_u = 0, start_v = 0;
        if (!end_parameters(bc.start->curve, t0, t1, &start_u, &start_v)) {
            fault_ = "an edge point off its face's surface";
            return false;
        }
        if (!loop_started_after_step(start_u, start_v, area, volume)) return false;
        const double h = (t1 - t0) / edge_panels;
        for (int k = 0; k < edge_panels; ++k) {
            const double mid = t0 + h * (k + 0.5);
            for (int g = 0; g < 10; ++g) {
                const double t = mid + 0.5 * h * gauss_nodes()[g];
                cvec c{};
                vector dc[2]{};
                if (QCU_cvec_at_parm(&c, dc, 1, t, bc.start->curve) != 0) {
                    fault_ = "an edge curve that does not evaluate";
                    return false;
                }
                double u = 0, v = 0;
                if (!parameters_of(dc[0], &u, &v)) {
                    fault_ = "an edge point off its face's surface";
                    return false;
                }
                vector p{}, su{}, sv{};
                if (!derivatives_at(u, v, &p, &su, &sv)) {
                    fault_ = "a surface that does not evaluate";
                    return false;
                }
                // dv/dt from dp/dt = Su du/dt + Sv dv/dt (least squares).
                const double a11 = dot(su, su), a12 = dot(su, sv), a22 = dot(sv, sv);
                const double b1 = dot(su, dc[1]), b2 = dot(sv, dc[1]);
                const double det = a11 * a22 - a12 * a12;
                if (!(std::fabs(det) > 0)) {
                    fault_ = "a degenerate parameterisation on an edge";
                    return false;
                }
                const double dv = (a11 * b2 - a12 * b1) / det;
                double fa = 0, fv = 0;
                if (!inner(u, v, &fa, &fv)) {
                    fault_ = "a surface that does not evaluate";
                    return false;
                }
                const double w = 0.5 * h * gauss_weights()[g];
                *area += w * fa * dv;
                *volume += w * fv * dv;
            }
        }
        if (!end_parameters(bc.start->curve, t1, t0, &end_u_, &end_v_)) {
            fault_ = "an edge point off its face's surface";
            return false;
        }
        have_end_ = true;
        return true;
    }

    // Steps from the last edge's end to this edge's start (u, v); the first
    // edge of a loop starts the loop there instead.
    bool loop_started_after_step(double u, double v, double* area, double* volume)
    {
        if (!have_end_) {
            loop_u_ = u;
            loop_v_ = v;
            return true;
        }
        if (add_step(end_u_, end_v_, u, v, area, volume)) return true;
        fault_ = "a surface that does not evaluate";
        return false;
    }

    FACE_s* face_;
    node* surface_;
    double u_period_ = 0, v_period_ = 0;
    bool have_last_ = false, loop_started_ = false, have_end_ = false;
    double loop_u_ = 0, loop_v_ = 0;   // where the loop's image starts
    double end_u_ = 0, end_v_ = 0;     // where the last edge's image ends
    double last_u_ = 0, last_v_ = 0, u0_ = 0;
    std::string fault_;
};

// The area (square metres) and enclosed volume (cubic metres) of the body.
inline measures measure_body(BODY_s* body)
{
    measures m;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                if (f->surface == nullptr) {
                    m.fault = "a face without a surface";
                    return m;
                }
                face_integrator integrator(f);
                if (!integrator.add_to(&m)) return m;
            }
    m.volume = std::fabs(m.volume);
    return m;
}

}  // namespace body_measure

// Steps the blend fix tests share: calling the fix under protection,
// reading its coded nodes, writing a blend request, running both body
// checks, counting faces, writing a body to a text transmit file and
// receiving it, and faceting it.
#include "kernel/base/err.h"
#include "kernel/blend/ble.h"
#include "kernel/check/tch.h"
#include "kernel/data/lis.h"
#include "kernel/interface/gm_session.h"
#include "kernel/model/ass.h"
#include "kernel/model/top.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod.h"
#include "tests/kernel/facet/import_mesh_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include <unistd.h>

namespace blend_fix_steps {

// What one call of the fix gave back.
struct outcome {
    bool returned = false;  // false: a failure unwound to the test
    bool result = false;
    LIST_s* blend_faces = nullptr;
    LIST_s* side_face_lists = nullptr;
    LIST_s* origins = nullptr;
    LIST_s* coded = nullptr;
    EDGE_s* failing_edge = nullptr;
    ERR_record failure{};
    std::string unbuilt;  // the routine of a not-available failure the fix met
};

// Calls the fix on the body, filling `out`; a failure that unwinds is kept
// in it (with the routine of a not-available failure, when that was the cause).
inline void run_fix(outcome* out, BODY_s* body, const BLE_fix_options* options = nullptr)
{
    ERR_protect(
        [&] {
            out->result = BLE_fix_blends(&out->blend_faces, &out->side_face_lists, &out->origins, &out->coded,
                                         &out->failing_edge, body, options);
            out->returned = true;
            return 0;
        },
        [&](const ERR_record& r) {
            out->failure = r;
            ERR_record last{};
            ERR_last_error(&last);
            if (last.code == ERR_code_not_available) out->unbuilt = last.routine;
            return 0;
        });
}

// Coded-node entries as (code, node) pairs; none for a null list.
inline std::vector<std::pair<int, node*>> coded_entries(LIST_s* coded)
{
    std::vector<std::pair<int, node*>> out;
    const int n = coded != nullptr ? LIS_length(coded) : 0;
    for (int i = 1; i <= n; ++i) {
        const auto* e = static_cast<const BLE_error_entry*>(LIS_entry_address(coded, i));
        if (e != nullptr) out.emplace_back(e->code, e->entity);
    }
    return out;
}

// Makes a blend attribute of the eight reals and (unless null) the five
// integers and attaches it to the edge; what the attaching answered.
inline int attach_request(EDGE_s* edge, const double (&reals)[8], const int* integers)
{
    ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
    ASS_set_field(a, 0, 8, reals);
    if (integers != nullptr) ASS_set_field(a, 1, 5, integers);
    return ASS_attach_attrib(reinterpret_cast<node*>(edge), a);
}

// The topology check and the full part check both find the body sound.
inline void expect_checks_pass(BODY_s* body)
{
    EXPECT_TRUE(TOP_check_body(body).empty());
    EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0);
}

inline int face_count(const BODY_s* body)
{
    int n = 0;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) ++n;
    return n;
}

// Writes the part as a text transmit file named from `stem` in `directory`,
// working there meanwhile (the writer leaves its schema file in the current
// directory); the path, "" on failure.
inline std::string write_text_part(node* part, const std::filesystem::path& directory, const std::string& stem)
{
    const std::filesystem::path old_directory = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    const std::string path = (directory / stem).string();
    std::string file;
    if (DS_transmit_parts(1, &part, path.c_str(), DS_xmt_format_text, false, 0, false) == 0) file = path + ".xmt_txt";
    std::filesystem::current_path(old_directory);
    return file;
}

// Starts a session (`*started` set once it has) and receives the one body
// in the file, which is then removed. Call under ASSERT_NO_FATAL_FAILURE.
inline void receive_body(const std::string& file, BODY_s** body, bool* started)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    *started = true;
    ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
    ERR_diagnostics_switch(std::getenv("SHOW") ? 1 : 0);
    int n_parts = 0;
    int* tags = nullptr;
    const int code = GM_PART_receive(file.c_str(), GM_PART_receive_options{}, &n_parts, &tags);
    std::filesystem::remove(file);
    ASSERT_EQ(code, 0) << "received " << file;
    ASSERT_EQ(n_parts, 1);
    *body = reinterpret_cast<BODY_s*>(DS_node_of_tag(tags[0]));
    std::free(tags);
    ASSERT_EQ(DS_node_type(reinterpret_cast<node*>(*body)), BODY_nt);
}

// Facets the body at the chord tolerance (metres): the faceter's code, and
// in `m` the mesh when that is 0.
inline int facet(BODY_s* body, double tolerance, import_mesh::mesh* m)
{
    const int part = DS_tag_of_node(reinterpret_cast<node*>(body));
    const GM_facet_options options = import_mesh::import_options(tolerance);
    GM_facet_tables tables{};
    const int code = GM_TOPOL_facet(1, &part, nullptr, 0, &options, &tables);
    if (code != 0) return code;
    *m = import_mesh::mesh_of(tables);
    import_mesh::free_tables(tables);
    return 0;
}

// The body's own area and volume against `area` (mm2) and `volume` (mm3),
// within 1e-6 of them; where `area` is NaN (no closed form) the body's own
// measures are taken for both; the measures in `measured` when given. Call
// under ASSERT_NO_FATAL_FAILURE.
inline void expect_measures(BODY_s* body, double* area, double* volume, body_measure::measures* measured = nullptr)
{
    const body_measure::measures m = body_measure::measure_body(body);
    if (measured != nullptr) *measured = m;
    ASSERT_EQ(m.fault, "");
    if (std::isnan(*area)) {
        *area = m.area * 1e6;
        *volume = m.volume * 1e9;
    }
    EXPECT_NEAR(m.area * 1e6, *area, 1e-6 * *area);
    EXPECT_NEAR(m.volume * 1e9, *volume, 1e-6 * *volume);
}

// The fix's hooks for the scope's life, the previous ones put back after.
class fix_hooks_scope {
public:
    explicit fix_hooks_scope(BLE_fix_hooks hooks) : previous_(BLE_set_fix_hooks(hooks)) {}
    ~fix_hooks_scope() { BLE_set_fix_hooks(previous_); }
    fix_hooks_scope(const fix_hooks_scope&) = delete;
    fix_hooks_scope& operator=(const fix_hooks_scope&) = delete;

private:
    BLE_fix_hooks previous_;
};

// The fixture of a test whose part is written and received afresh: `body`
// in a session of the test's own, stopped at the end; the part files go to
// a scratch folder of the test's name.
class received_part_fixture : public ::testing::Test {
protected:
    explicit received_part_fixture(std::string folder) : folder_(std::move(folder)) {}

    void TearDown() override
    {
        if (in_session_) GM_session_stop();
        in_session_ = false;
    }

    std::filesystem::path scratch() const
    {
        const auto d = std::filesystem::temp_directory_path() / folder_;
        std::filesystem::create_directories(d);
        return d;
    }

    // Writes the part as a text transmit file; the path, "" on failure.
    std::string write(node* part, const std::string& name) const
    {
        return write_text_part(part, scratch(), name + "_" + std::to_string(::getpid()));
    }

    // A fresh session holding the part received from the file (removed).
    void receive(const std::string& file)
    {
        TearDown();
        ASSERT_NO_FATAL_FAILURE(receive_body(file, &body, &in_session_));
    }

    // The part `build` makes in a session of its own, written and received,
    // so that it carries what a received part carries.
    void receive_built(const std::function<node*()>& build, const std::string& name)
    {
        TearDown();
        std::string file;
        {
            GM_session_start_options options;
            ASSERT_EQ(GM_session_start(&options), 0);
            ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
            file = write(build(), name);
            GM_session_stop();
        }
        ASSERT_FALSE(file.empty()) << "the " << name << " is written";
        ASSERT_NO_FATAL_FAILURE(receive(file));
    }

    BODY_s* body = nullptr;
    bool in_session_ = false;

private:
    std::string folder_;
};

}  // namespace blend_fix_steps
