// Failures of the face-set entries (deleting, copying, a sheet from faces,
// scribing) on an everyday part: a plate 60 x 40 x 10 mm with a round
// through hole of r 8 at its middle. The answer contract: any failure is
// answered with its code, never unwound out of the call, names where it
// failed, and leaves the body as it was, face by face and edge by edge,
// faceted to the same area and volume; nothing the call made outlives it (no half-made
// copy) and the caller's lists are as they were.
//
// Closed forms (mm): the plate holds w d t - pi r^2 t of volume and
// 2 (w d - pi r^2) + 2 (w + d) t + 2 pi r t of area.
#include "kernel/check/qtp.h"
#include "kernel/check/tch.h"
#include "kernel/data/lis.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/model/top.h"
#include "tests/kernel/blend/body_measure.h"
#include "tests/kernel/facet/import_mesh_fixture.h"
#include "tests/kernel/facet/polyhedron_builder.h"
#include "tests/kernel/forced_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double holed_w = 60, holed_d = 40, holed_t = 10, hole_r = 8;  // mm

node* build_holed_plate()
{
    polyhedron_builder b(polyhedron_builder::box_corners(0.001 * holed_w, 0.001 * holed_d, 0.001 * holed_t));
    const auto [bottom, top] = b.add_box_faces();
    b.add_hole(bottom, top, 0.0005 * holed_w, 0.0005 * holed_d, 0.001 * hole_r, 0.001 * holed_t);
    return b.finish();
}

const double holed_area =
    2 * (holed_w * holed_d - M_PI * hole_r * hole_r) + 2 * (holed_w + holed_d) * holed_t + 2 * M_PI * hole_r * holed_t;
const double holed_volume = (holed_w * holed_d - M_PI * hole_r * hole_r) * holed_t;

// The body face by face and edge by edge: each face's tag, sense, surface
// (tag and kind) and its loops' edges in order; each edge's tag, curve and
// vertices with their points.
std::string holed_record(BODY_s* body)
{
    std::string out;
    char text[256];
    const auto tag = [](const void* p) { return p != nullptr ? DS_tag_of_node(p) : 0; };
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                std::snprintf(text, sizeof text, "face %d sense %c surface %d kind %d", tag(f), f->sense,
                              tag(f->surface), f->surface != nullptr ? DS_node_type(f->surface) : 0);
                out += text;
                for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
                    out += " loop";
                    for (HALFEDGE_s* h : EUL__fins_of_loop(l)) out += " " + std::to_string(tag(h->edge));
                }
                out += "\n";
            }
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        std::snprintf(text, sizeof text, "edge %d curve %d", tag(e), tag(e->curve));
        out += text;
        for (const HALFEDGE_s* h : {e->halfedge, e->halfedge != nullptr ? e->halfedge->other : nullptr})
            if (h != nullptr && h->vertex != nullptr) {
                const vector p = h->vertex->point->pvec;
                std::snprintf(text, sizeof text, " vertex %d at %.9f %.9f %.9f", tag(h->vertex), p.x, p.y, p.z);
                out += text;
            }
        out += "\n";
    }
    return out;
}

// What one entry answered and what it handed back.
struct entry_answer {
    int result = -1;
    std::string unwound;        // the routine of an error that unwound out of the call
    std::vector<int> named;     // the error topology's entries
    std::vector<node*> handed;  // what the caller's lists (or the sheet) hold after the call
};

class FailedEntries : public blend_fix_steps::received_part_fixture {
protected:
    FailedEntries() : received_part_fixture("lop_failed_entries_test") {}

    // The plate received, and the line `scribe_across_top` scribes.
    void receive_plate()
    {
        ASSERT_NO_FATAL_FAILURE(receive_built(build_holed_plate, "plate"));
        across_top = reinterpret_cast<node*>(GDS_create_line(across_start, {0, 1, 0}, DS_permanent));
    }

    FACE_s* face_on(int surface_type, double z = NAN) const
    {
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                    if (f->surface == nullptr || DS_node_type(f->surface) != surface_type) continue;
                    if (surface_type != PLANE_nt) return f;
                    const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
                    if (std::fabs(std::fabs(p->normal.z) - 1) < 1e-12 && std::fabs(1000 * p->pvec.z - z) < 1e-6)
                        return f;
                }
        return nullptr;
    }
    FACE_s* wall() const { return face_on(CYLINDER_nt); }
    FACE_s* top() const { return face_on(PLANE_nt, holed_t); }

    static LIST_s* list_of(std::initializer_list<FACE_s*> faces)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : faces) LIS_append_pointer(list, f);
        return list;
    }

    // Runs the entry, keeping the error topology (freed) and an error that
    // unwound out of it.
    static entry_answer call(const std::function<int(LIST_s** err_topol)>& entry)
    {
        entry_answer a;
        LIST_s* err_topol = nullptr;
        ERR_protect(
            [&] {
                a.result = entry(&err_topol);
                return 0;
            },
            [&](const ERR_record& r) {
                a.unwound = r.routine;
                return 0;
            });
        for (int i = 1; err_topol != nullptr && i <= LIS_length(err_topol); ++i) {
            int t = 0;
            LIS_read_entries(&t, err_topol, i, 1);
            a.named.push_back(t);
        }
        if (err_topol != nullptr) LIS_free(err_topol);
        return a;
    }

    // The entries of the caller's pointer lists into `handed`; a list of
    // statuses that holds any enters a null.
    static void hand_back(entry_answer* a, std::initializer_list<LIST_s*> lists, LIST_s* statuses = nullptr)
    {
        if (LIS_length(statuses) != 0) a->handed.push_back(nullptr);
        for (LIST_s* l : lists)
            for (int i = 1; i <= LIS_length(l); ++i) a->handed.push_back(LIS_pointer_at(l, i));
    }

    entry_answer delete_wall(int heal)
    {
        LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* statuses = LIS_create(LIS_integer_type, LIS_temporary);
        LIST_s* faces = list_of({wall()});
        entry_answer a = call([&](LIST_s** e) { return LOP_delete_faces(bodies, statuses, faces, heal, nullptr, false, e); });
        hand_back(&a, {bodies}, statuses);
        return a;
    }

    entry_answer copy_wall(int heal)
    {
        children = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* statuses = LIS_create(LIS_integer_type, LIS_temporary);
        LIST_s* faces = list_of({wall()});
        entry_answer a = call([&](LIST_s** e) { return LOP_copy_faces(children, statuses, faces, heal, false, e); });
        hand_back(&a, {children}, statuses);
        return a;
    }

    entry_answer sheet_of_top()
    {
        LIST_s* faces = list_of({top()});
        BODY_s* sheet = nullptr;
        entry_answer a = call([&](LIST_s** e) { return LOP_create_sheet_from_faces(&sheet, faces, e); });
        if (sheet != nullptr) a.handed.push_back(reinterpret_cast<node*>(sheet));
        return a;
    }

    // The line across the top at x = 10 mm, from the side y = 0 to the side
    // y = 40, clear of the hole: it splits the top in two.
    entry_answer scribe_across_top()
    {
        LIST_s* edges = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        entry_answer a = call([&](LIST_s** e) {
            return LOP_scribe(reinterpret_cast<node*>(top()), 1, &across_top, &across_start, &across_end, edges, faces,
                              LOP_scribe_options{0, 0}, LOP_scribe_copy{0}, e);
        });
        hand_back(&a, {edges, faces});
        return a;
    }

    // The plate's facets at 0.01 mm: closed (a torus: Euler characteristic
    // 0), within the tolerance of its closed forms; its area and volume.
    std::pair<double, double> facet_measures()
    {
        import_mesh::mesh m;
        EXPECT_EQ(blend_fix_steps::facet(body, 0.00001, &m), 0);
        EXPECT_EQ(import_mesh::euler_characteristic_of_closed_mesh(m), 0);
        const double area = import_mesh::area_of(m), volume = std::fabs(import_mesh::volume_of(m));
        EXPECT_NEAR(volume, holed_volume, 2 * holed_area * 0.01);
        EXPECT_NEAR(area, holed_area, 1e-3 * holed_area);
        return {area, volume};
    }

    // The plate as it was received: sound, of seven faces, faceted as before.
    void expect_plate_as_received(const std::pair<double, double>& measures)
    {
        EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
        EXPECT_EQ(TCH_check_part(reinterpret_cast<node*>(body), false, false), 0);
        QTP_received_fault fault{};
        EXPECT_TRUE(QTP_check_received_body(body, &fault)) << (fault.text != nullptr ? fault.text : "");
        EXPECT_EQ(blend_fix_steps::face_count(body), 7);
        const std::pair<double, double> now = facet_measures();
        EXPECT_EQ(now.first, measures.first) << "the area as it was";
        EXPECT_EQ(now.second, measures.second) << "the volume as it was";
    }

    LIST_s* children = nullptr;
    node* across_top = nullptr;
    static constexpr vector across_start{0.01, 0, 0.001 * holed_t}, across_end{0.01, 0.001 * holed_d, 0.001 * holed_t};
};

// Each entry that fails on the plate, by geometry or by an error of another
// module forced inside it once it has changed the body or made a new one:
// the answer is its code with an entity named, nothing unwinds, the body is
// as it was, and no node the call made is left. The plate left takes the
// same call again, made when nothing forces it to fail.
TEST_F(FailedEntries, AFailureAnswersItsCodeNamesWhereAndLeavesThePlateAsItWas)
{
    struct row {
        const char* name;
        std::function<entry_answer()> run;
        // When the forced failure is raised (null: none is forced).
        std::function<bool(const std::string& before, int highest_before)> force;
        int result;
        int made;  // the answer of the call not forced to fail (-1: not run)
    };
    const auto body_changed = [this](const std::string& before, int) { return holed_record(body) != before; };
    const row rows[] = {
        // The two loops of the wound lie on the two parallel planes of the
        // top and the bottom, which never meet: growing fails.
        {"the hole's wall deleted with growing", [this] { return delete_wall(1); }, nullptr, 7, -1},
        {"the hole's wall deleted with capping, failing once the body has changed",
         [this] { return delete_wall(0); }, body_changed, 0, 8},
        {"the hole's wall deleted with growing, failing once the body has changed",
         [this] { return delete_wall(1); }, body_changed, 0, -1},
        {"the hole's wall copied with capping, failing once the copy is made",
         [this] { return copy_wall(0); },
         [this](const std::string&, int) { return children != nullptr && LIS_length(children) > 0; }, 0, 7},
        {"a sheet made of the top, failing once the sheet's nodes are made",
         [this] { return sheet_of_top(); },
         [](const std::string&, int highest_before) { return DS_highest_tag() > highest_before; }, 0, 3},
        {"a line scribed across the top, failing once the body has changed",
         [this] { return scribe_across_top(); }, body_changed, 8, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(receive_plate());
        ASSERT_NE(wall(), nullptr);
        ASSERT_NE(top(), nullptr);
        children = nullptr;
        const std::string before = holed_record(body);
        const std::pair<double, double> measures = facet_measures();
        const int highest_before = DS_highest_tag();
        int highest = highest_before;
        entry_answer a;
        bool raised = false;
        {
            const forced_failure watch([&] {
                highest = std::max(highest, DS_highest_tag());
                return r.force != nullptr && r.force(before, highest_before);
            });
            a = r.run();
            raised = forced_failure::raised();
        }
        EXPECT_EQ(raised, r.force != nullptr);
        EXPECT_EQ(a.unwound, "") << "an error unwound out of the call";
        EXPECT_EQ(a.result, r.result);
        EXPECT_TRUE(a.handed.empty()) << "the caller's lists as they were";
        EXPECT_FALSE(a.named.empty()) << "the failure names where it failed";
        for (int t : a.named) {
            node* n = DS_node_of_tag(t);
            EXPECT_NE(n, nullptr) << "entry " << t << " names a live node";
            if (n == nullptr) continue;
            const int type = DS_node_type(n);
            EXPECT_TRUE(type == FACE_nt || type == EDGE_nt || type == VERTEX_nt || type == BODY_nt || type == LIST_nt)
                << type;
        }
        EXPECT_EQ(holed_record(body), before);
        for (int t = highest_before + 1; t <= highest; ++t) {
            node* n = DS_node_of_tag(t);
            EXPECT_TRUE(n == nullptr || DS_node_type(n) == LIST_nt) << "node " << t << " made by the call is left";
        }
        expect_plate_as_received(measures);
        if (r.made >= 0) {
            const entry_answer again = r.run();
            EXPECT_EQ(again.result, r.made) << "the same call made once nothing forces it to fail";
            EXPECT_TRUE(again.named.empty());
        }
    }
}

// Under the caller's mark the entry takes no restore point of its own: the
// failure is answered and named, the body stays as the failure left it, and
// is as it was once the caller goes back to its mark.
TEST_F(FailedEntries, UnderTheCallersMarkAFailedDeletionIsUndoneByTheCallersRollback)
{
    ASSERT_NO_FATAL_FAILURE(receive_plate());
    const std::pair<double, double> measures = facet_measures();
    const std::string before = holed_record(body);
    ASSERT_EQ(DS_mark_start(false), 1);
    const int mark = DS_mark_create();
    ASSERT_NE(mark, NULL_INT);
    const entry_answer a = delete_wall(1);
    EXPECT_EQ(a.unwound, "");
    EXPECT_EQ(a.result, 7);
    EXPECT_FALSE(a.named.empty());
    EXPECT_NE(holed_record(body), before) << "the caller's rollback is the way back";
    EXPECT_EQ(DS_mark_goto(mark), 0);
    DS_mark_stop();
    EXPECT_EQ(holed_record(body), before);
    expect_plate_as_received(measures);
}

// Capping the wound of the hole's wall fits one surface through its two
// circles: the cylinder the wall was on, so the plate comes back whole.
TEST_F(FailedEntries, TheHolesWallDeletedWithCappingIsCappedByItsCylinder)
{
    ASSERT_NO_FATAL_FAILURE(receive_plate());
    const std::pair<double, double> measures = facet_measures();
    const entry_answer a = delete_wall(0);
    EXPECT_EQ(a.unwound, "");
    EXPECT_EQ(a.result, 8);
    EXPECT_TRUE(a.named.empty());
    ASSERT_NE(wall(), nullptr);
    EXPECT_NEAR(1000 * reinterpret_cast<const CYLINDER_s*>(wall()->surface)->radius, hole_r, 1e-9);
    expect_plate_as_received(measures);
}

}  // namespace
