// QTP_CHECK: the whole consistency check of one body, and the sign check of
// a body's shells that local operations run after they change a body.
//
// The body check runs its steps in a fixed order (geometry present, single
// edges, single faces, faces round edges, face pairs, wire edges against
// faces and each other, shell contacts, regions) and stops at the first
// step that finds a fault. It changes nothing in the model: its effects are
// the entities appended to the caller's fault list (an entity may stand
// there twice), the fault point, the reports made when asked for, and a
// polyline-cache registration of one face's surface while that face's pairs
// are examined, withdrawn on every way out.
#include "kernel/check/qtp.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/facet/pwl.h"
#include "kernel/model/eul.h"

#include <vector>

namespace {

// Status 1 means pass throughout the body check, and the step helpers translate the differing
// codes of the QTP_check_ routines into one set of body results, which QTP__check_body returns as
// soon as one differs from 1. The steps share the caller's fault list and fault point, and the
// lists of faces and edges are gathered once and handed from step to step. Order matters, because
// the geometry steps come first and later steps use surfaces and curves without testing them for
// null. QTP_check_shells stands apart: it counts the shells of a body by sign, then uses
// point-in-shell tests to decide whether they nest as one positive or one negative solid.
constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_CHECK";

// Bound of the walks round halfedge rings, which the check follows without
// testing the links.
constexpr int ring_cap = 1 << 16;

// The cast from void* adjusts no address, so it suits only entities whose node part lies at their
// own address.
node* as_node(void* p) { return static_cast<node*>(p); }

template <class... Args>
void report_if(bool report, const char* routine, const char* format, const Args&... args)
{
    if (report) ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, format, args...);
}

// Every face of the body: region by region, shell by shell, each shell's
// back chain.
std::vector<FACE_s*> faces_of(BODY_s* body)
{
    // Only the back chain (face, next) is walked. The front chain (front_face, next_front) would
    // give the same faces again under the shells on their front sides, and the pair step would
    // then compare a face with itself.
    std::vector<FACE_s*> faces;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) faces.push_back(f);
    return faces;
}

// Every edge of the body: its own edge list, then each shell's.
std::vector<EDGE_s*> edges_of(BODY_s* body)
{
    std::vector<EDGE_s*> edges;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) edges.push_back(e);
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (EDGE_s* e = s->edge; e != nullptr; e = e->next) edges.push_back(e);
    return edges;
}

// The wire edges of a region: each shell's edge list in turn.
std::vector<EDGE_s*> wire_edges_of(REGION_s* region)
{
    std::vector<EDGE_s*> edges;
    for (SHELL_s* s = region->shell; s != nullptr; s = s->next)
        for (EDGE_s* e = s->edge; e != nullptr; e = e->next) edges.push_back(e);
    return edges;
}

REGION_s* region_of(SHELL_s* shell) { return shell != nullptr ? shell->region : nullptr; }

bool same_region(SHELL_s* a, SHELL_s* b)
{
    // A missing shell yields a null region. Without the null test, two faces that each lack a
    // shell would count as sharing a region.
    REGION_s* const ra = region_of(a);
    return ra != nullptr && ra == region_of(b);
}

// Whether two faces of a general body bound a common region.
bool bound_common_region(FACE_s* f1, FACE_s* f2)
{
    // Either side of a face may look into the shared region, so all four pairings of front and
    // back shell are tried. For example, if f1 has regions A and B on its two sides and f2 has B
    // and C, one pairing meets in B and the pair is kept.
    return same_region(f1->front_shell, f2->front_shell) || same_region(f1->front_shell, f2->shell) ||
           same_region(f1->shell, f2->shell) || same_region(f1->shell, f2->front_shell);
}

// Steps 1 and 2: faces have surfaces, edges (or a tolerant edge's
// halfedges) have curves. 1 when all do.
int check_missing_face_edge_geometry(LIST_s* fault_list, BODY_s* body, bool report)
{
    const char* const routine = "QTP__check_body";
    int result = 1;
    for (FACE_s* f : faces_of(body))
        if (f->surface == nullptr) {
            report_if(report, routine, "$=node has null surface", as_node(f));
            QTP__append_fault(fault_list, f);
            result = 3;
            // Only the first face without a surface is recorded. The first edge, if there is one,
            // is still examined below before the 3 is returned.
            break;
        }
    for (EDGE_s* e : edges_of(body)) {
        // A null tolerance marks an ordinary edge, which carries its own curve. With a tolerance
        // set, the curves are looked for on the halfedges instead.
        if (e->tolerance == NULL_DOUBLE) {
            if (e->curve == nullptr) {
                report_if(report, routine, "$=node has null curve", as_node(e));
                QTP__append_fault(fault_list, e);
                return 3;
            }
        } else {
            HALFEDGE_s* h = e->halfedge;
            // The walk ends on a null link, on coming back to the first halfedge, or at the cap,
            // so a ring that never returns to its start cannot hang the check.
            for (int n = 0; h != nullptr && n < ring_cap; ++n) {
                // Halfedges without a loop are passed over. One with a loop is at fault if it has
                // no curve, but also if its edge link is null or leads to an edge without a
                // tolerance.
                if (h->loop != nullptr &&
                    (h->edge == nullptr || h->edge->tolerance == NULL_DOUBLE || h->curve == nullptr)) {
                    report_if(report, routine, "$=node has null curve", as_node(h));
                    QTP__append_fault(fault_list, h);
                    result = 3;
                }
                h = h->other;
                if (h == e->halfedge) break;
            }
        }
        // Tested after the whole ring, so every faulty halfedge of this edge is listed before the
        // check stops. No later edge is looked at.
        if (result != 1) return result;
    }
    return result;
}

// Step 3: vertices have points.
int check_vertex_points(LIST_s* fault_list, BODY_s* body, bool report)
{
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next)
        if (v->point == nullptr) {
            report_if(report, "QTP__check_body", "$=node has null point", as_node(v));
            QTP__append_fault(fault_list, v);
            return 3;
        }
    return 1;
}

// Step 4: every edge on its own.
int check_edges(LIST_s* fault_list, const std::vector<EDGE_s*>& edges, bool report)
{
    for (EDGE_s* e : edges) {
        const int status = QTP_check_edge(e, report, false, nullptr);
        if (status == 1) continue;
        // A status of 0 is passed on as 0 with nothing appended, since it singles out no faulty
        // edge. The other codes append the edge: 2 becomes 3, 6 stays 6, and the rest become 12.
        if (status == 0) return 0;
        QTP__append_fault(fault_list, e);
        if (status == 2) return 3;
        if (status == 6) return 6;
        return 12;
    }
    return 1;
}

// Step 5: every face on its own; its edges were checked in step 4.
int check_faces(LIST_s* fault_list, vector* fault_point, const std::vector<FACE_s*>& faces, bool report)
{
    static constexpr QTP_check_tests tests{1, 0, 1, 1, 0};
    for (FACE_s* f : faces) {
        const int status = QTP_check_face(fault_point, f, report, tests, nullptr);
        // Both 1 and 2 let the face pass. Any other status, 0 included, appends the face, and
        // codes without a case of their own end as 4.
        if (status == 1 || status == 2) continue;
        QTP__append_fault(fault_list, f);
        switch (status) {
        case 3:
        case 4:
            return 3;
        case 10:
            return 5;
        case 11:
            return 6;
        case 15:
            return 9;
        default:
            return 4;
        }
    }
    return 1;
}

// Step 6: the faces round every edge of a general body.
int check_faces_round_edges(LIST_s* fault_list, const std::vector<EDGE_s*>& edges, bool report)
{
    for (EDGE_s* e : edges) {
        const int status = QTP_check_faces_order(e, report);
        // Here 0 is the passing status, unlike in the neighbouring steps. 1 is a fault at this
        // edge, and anything else is returned as a failure with nothing appended.
        if (status == 0) continue;
        if (status == 1) {
            QTP__append_fault(fault_list, e);
            return 11;
        }
        return 0;
    }
    return 1;
}

// Step 7: every pair of faces (of a general body, only those bounding a
// common region).
int check_face_pairs(LIST_s* fault_list, vector* fault_point, const std::vector<FACE_s*>& faces, bool general,
                     bool report)
{
    for (std::size_t i = 0; i < faces.size(); ++i) {
        FACE_s* const f1 = faces[i];
        // The scope object lives for one turn of the outer loop, so its destructor ends the
        // registration both when the inner loop runs out and when a fault returns early. The
        // surface is known to be non-null from step 1.
        const PWL_cacher_scope cached(f1->surface);  // F1's polylines kept across its pairs
        // Starting at i + 1 takes each unordered pair once and never a face with itself: 4 faces
        // give 6 pairs.
        for (std::size_t j = i + 1; j < faces.size(); ++j) {
            FACE_s* const f2 = faces[j];
            if (general && !bound_common_region(f1, f2)) continue;
            const int result = QTP__check_face_face_pair(fault_list, fault_point, f1, f2, report);
            if (result != 1) return result;
        }
    }
    return 1;
}

// Step 11: the body's regions.
int check_body_regions(LIST_s* fault_list, vector* fault_point, BODY_s* body, bool report)
{
    const char* const routine = "QTP__check_body";
    REGION_s* exterior = nullptr;
    const int status = QTP_check_regions(fault_list, fault_point, &exterior, body, report);
    switch (status) {
    case 1:
        // Good regions are not enough: the exterior region must also head the body's region list.
        // If it stands elsewhere, the body is faulted with 10.
        if (exterior == body->region) return 1;
        report_if(report, routine, "$=node has 1st $=node but exterior $=node", as_node(body), as_node(body->region),
                  as_node(exterior));
        QTP__append_fault(fault_list, body);
        return 10;
    case 0:
    case 4:
        QTP__append_fault(fault_list, body);
        return 10;
    // The regions were found negative. With the exterior first in the list that is the plain
    // negative body, result 7; otherwise the wrong list order takes precedence and gives 10.
    case 2:
        if (exterior == body->region) {
            report_if(report, routine, "$=node is negative", as_node(body));
            QTP__append_fault(fault_list, body);
            return 7;
        }
        report_if(report, routine, "Negative $=node has 1st $=node but exterior $=node", as_node(body),
                  as_node(body->region), as_node(exterior));
        QTP__append_fault(fault_list, body);
        return 10;
    // Nothing is appended here for 3 or 5. The fault list was passed to QTP_check_regions, and
    // this step adds only the translated result.
    case 3:
        return 8;
    case 5:
        return 6;
    default:
        return 1;
    }
}

// The shell-in-shell test of the shell check (the region check keeps its
// own copy): some point of `a` against `b` taken with `sign`. 1 inside the
// region `b` bounds, 2 outside it, 3 on `b`, other values failure.
int QTP__shell_in_shell(SHELL_s* a, SHELL_s* b, int sign)
{
    // A single point stands for the whole shell, so the answer holds for all of `a` only where the
    // two shells do not cross. The sign uses the codes of EUL_shell_sign, 2 for positive and 3 for
    // negative.
    const vector point = EUL_any_point_of_shell(a);
    node* entity = nullptr;
    return QTP_point_in_shell(&entity, point, b, sign, true);
}

}  // namespace

void QTP__append_fault(LIST_s* fault_list, void* entity)
{
    // A null list is accepted, so callers that want only the result can pass none and no step has
    // to test for it.
    if (fault_list != nullptr) LIS_append_pointer(fault_list, entity);
}

int QTP__check_face_face_pair(LIST_s* fault_list, vector* fault_point, FACE_s* face1, FACE_s* face2, bool report)
{
    const int status = QTP_check_face_face(fault_point, face1, face2, report, false);
    // Three statuses count as a good pair. For the rest both faces are appended, face1 first, and
    // 4 becomes 5, 7 becomes 6 and any other value, 0 included, becomes 4.
    if (status == 1 || status == 2 || status == 3) return 1;
    QTP__append_fault(fault_list, face1);
    QTP__append_fault(fault_list, face2);
    if (status == 4) return 5;
    if (status == 7) return 6;
    return 4;
}

int QTP__check_wire_edge_pair(LIST_s* fault_list, vector* fault_point, EDGE_s* edge1, EDGE_s* edge2, bool report)
{
    const int status = QTP_check_edge_edge(fault_point, edge1, edge2, nullptr, report, nullptr, nullptr);
    if (status == 1) return 1;
    // A status outside 1 to 3 is a failure of the test and not a finding about the edges, so 0 is
    // returned and neither edge is listed.
    if (status != 2 && status != 3) return 0;
    QTP__append_fault(fault_list, edge1);
    QTP__append_fault(fault_list, edge2);
    return status == 2 ? 5 : 6;
}

int QTP__check_edge_face_pair(LIST_s* fault_list, vector* fault_point, EDGE_s* edge, FACE_s* face, bool report)
{
    const int status = QTP_check_edge_face(fault_point, edge, face, report);
    if (status == 1) return 1;
    if (status != 2 && status != 3) return 0;
    QTP__append_fault(fault_list, edge);
    QTP__append_fault(fault_list, face);
    return status == 2 ? 5 : 6;
}

int QTP__check_region_wire_edges(LIST_s* fault_list, vector* fault_point, REGION_s* region, bool report)
{
    const std::vector<EDGE_s*> edges = wire_edges_of(region);
    for (std::size_t i = 0; i < edges.size(); ++i)
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            // The same edge can be met twice in the gathered list, and it must not be tested
            // against itself.
            if (edges[i] == edges[j]) continue;
            const int result = QTP__check_wire_edge_pair(fault_list, fault_point, edges[i], edges[j], report);
            if (result != 1) return result;
        }
    return 1;
}

int QTP__check_region_edges_faces(LIST_s* fault_list, vector* fault_point, REGION_s* region, bool report)
{
    const std::vector<EDGE_s*> edges = wire_edges_of(region);
    // Without wire edges there is nothing to pair, and the face lists need not be gathered.
    if (edges.empty()) return 1;
    std::vector<FACE_s*> faces;
    for (SHELL_s* s = region->shell; s != nullptr; s = s->next) {
        for (FACE_s* f = s->front_face; f != nullptr; f = f->next_front) faces.push_back(f);
        // A face with this shell on both sides stands in both chains. The front chain has already
        // supplied it, so it is skipped here and each edge meets it once for this shell.
        for (FACE_s* f = s->face; f != nullptr; f = f->next)
            if (f->front_shell != s) faces.push_back(f);
    }
    for (EDGE_s* e : edges)
        for (FACE_s* f : faces) {
            const int result = QTP__check_edge_face_pair(fault_list, fault_point, e, f, report);
            if (result != 1) return result;
        }
    return 1;
}

int QTP__check_body(LIST_s* fault_list, vector* fault_point, BODY_s* body, bool report)
{
    vector local = null_vector;
    // The steps below can then pass the pointer on without caring whether the caller wanted a
    // point.
    if (fault_point == nullptr) fault_point = &local;
    *fault_point = null_vector;

    int result = check_missing_face_edge_geometry(fault_list, body, report);
    if (result != 1) return result;
    result = check_vertex_points(fault_list, body, report);
    if (result != 1) return result;

    const std::vector<EDGE_s*> edges = edges_of(body);
    const std::vector<FACE_s*> faces = faces_of(body);
    const bool general = body->body_type == EUL_general_body;
    const bool wire = body->body_type == EUL_wire_body;

    result = check_edges(fault_list, edges, report);
    if (result != 1) return result;
    result = check_faces(fault_list, fault_point, faces, report);
    if (result != 1) return result;
    // The body type selects the steps. A general body runs all of them; a wire body skips the face
    // pairs and ends after its wire edges; other types go from the face pairs straight to the
    // regions.
    if (general) {
        result = check_faces_round_edges(fault_list, edges, report);
        if (result != 1) return result;
    }
    if (!wire) {
        result = check_face_pairs(fault_list, fault_point, faces, general, report);
        if (result != 1) return result;
    }
    if (general)
        for (REGION_s* r = body->region; r != nullptr; r = r->next) {
            result = QTP__check_region_edges_faces(fault_list, fault_point, r, report);
            if (result != 1) return result;
        }
    if (general || wire)
        for (REGION_s* r = body->region; r != nullptr; r = r->next) {
            result = QTP__check_region_wire_edges(fault_list, fault_point, r, report);
            if (result != 1) return result;
        }
    // A wire body is finished here, so its regions are not passed to the region step.
    if (wire) return 1;
    if (general)
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next) {
                const int status = QTP_check_shell(fault_list, s, report);
                // Only 0 and 2 stop the check, both as 8. The shell is not appended here, as
                // QTP_check_shell is given the fault list itself.
                if (status == 0 || status == 2) return 8;
            }
    return check_body_regions(fault_list, fault_point, body, report);
}

// Returns 1 for a positive arrangement, 2 for a negative one, 3 for an inconsistent one and 0 when
// a test fails. With 1 or 2, shell_out holds the outer shell; with 3 or 0 it may be null or may
// still hold a shell, so the result must be read first.
int QTP_check_shells(SHELL_s** shell_out, BODY_s* body, bool report)
{
    const char* const routine = "QTP_check_shells";
    *shell_out = nullptr;
    const bool solid = body->body_type == EUL_solid_body;
    std::vector<SHELL_s*> shells;
    SHELL_s* positive = nullptr;
    SHELL_s* negative = nullptr;
    int p = 0, n = 0;
    for (SHELL_s* s = body->shell; s != nullptr; s = s->next) {
        shells.push_back(s);
        if (!solid) {
            ++p;
            positive = s;
            continue;
        }
        const int sign = EUL_shell_sign(s);
        if (sign == 2) {
            ++p;
            positive = s;
        } else if (sign == 3) {
            ++n;
            negative = s;
        } else {
            // Reported whatever `report` says, since this is a failure of the sign test. The shell
            // concerned is handed back with the 0.
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "QTP_shell_sign failed");
            *shell_out = s;
            return 0;
        }
    }
    if (!solid) {
        // Signs play no part for a body that is not solid; exactly one shell is wanted. A body
        // with none lands in the report below with a count of 0 and returns 3.
        if (shells.size() == 1) {
            *shell_out = shells.front();
            return 1;
        }
        report_if(report, routine, "Sheet or wire body $=node has $d shells", as_node(body),
                  static_cast<int>(shells.size()));
        return 3;
    }

    int result = 1;
    if (p == 1 && n == 0) {
        *shell_out = positive;
        return 1;
    }
    // One outer shell with several voids. First each void must lie inside the outer shell, then
    // the voids are tested against each other.
    if (p == 1 && n > 1) {
        for (SHELL_s* s : shells) {
            if (result != 1) break;
            if (s == positive) continue;
            const int where = QTP__shell_in_shell(s, positive, 2);
            if (where == 1) continue;
            if (where == 2)
                report_if(report, routine, "Void $=node is outside Outer $=node", as_node(s), as_node(positive));
            // Any answer but inside gives 3, including a point on the shell or a failed test,
            // though only the outside case is reported.
            result = 3;
        }
        // Ordered pairs are needed. A void's region is the side away from its cavity, so if void A
        // lies in the cavity of void B, testing A against B gives 2, while B against A gives 1 and
        // shows nothing. Three voids take 6 tests.
        for (SHELL_s* s : shells)
            for (SHELL_s* t : shells) {
                // The break leaves only the inner loop. The outer loop runs on, but each later
                // pass breaks here before testing, so the first bad result is kept.
                if (result != 1) break;
                if (s == t || s == positive || t == positive) continue;
                const int where = QTP__shell_in_shell(s, t, 3);
                if (where == 1) continue;
                if (where == 2) {
                    report_if(report, routine, "Void $=node outside void $=node", as_node(s), as_node(t));
                    result = 3;
                } else {
                    result = 0;
                }
            }
        *shell_out = positive;
        return result;
    }
    if (p == 0 && n == 1) {
        *shell_out = negative;
        return 2;
    }
    // The mirror case: one negative shell outermost with several positive shells in its cavity.
    // The wanted answer is therefore 2, outside the region the negative shell bounds.
    if (p > 1 && n == 1) {
        for (SHELL_s* s : shells) {
            if (result != 1) break;
            if (s == negative) continue;
            const int where = QTP__shell_in_shell(s, negative, 3);
            if (where == 2) continue;
            if (where == 1)
                report_if(report, routine, "Pos $=node is inside Void $=node", as_node(s), as_node(negative));
            result = 3;
        }
        for (SHELL_s* s : shells)
            for (SHELL_s* t : shells) {
                if (result != 1) break;
                if (s == t || s == negative || t == negative) continue;
                const int where = QTP__shell_in_shell(s, t, 2);
                // Positive shells must lie outside one another, again tested both ways, because
                // only the inner shell of a nested pair answers 1.
                if (where == 2) continue;
                if (where == 1) {
                    report_if(report, routine, "Pos $=node inside pos $=node", as_node(s), as_node(t));
                    result = 3;
                } else {
                    result = 0;
                }
            }
        *shell_out = negative;
        // If both loops passed, the arrangement is sound but negative, so 1 becomes 2; 3 and 0 are
        // returned as they are.
        return result == 1 ? 2 : result;
    }
    if (p == 1 && n == 1) {
        // One shell of each sign leaves three layouts. Negative inside positive is a solid with a
        // void, result 1. Positive inside the negative's cavity gives 2 here and 2 below, result
        // 2. Two shells apart give 2 here and 1 below, result 3.
        const int where = QTP__shell_in_shell(negative, positive, 2);
        if (where == 1) {
            *shell_out = positive;
            return 1;
        }
        // Neither inside nor outside means a point on the shell or a failed test, and nothing can
        // be decided from it.
        if (where != 2) return 0;
        const int back = QTP__shell_in_shell(positive, negative, 3);
        if (back == 2) {
            *shell_out = negative;
            return 2;
        }
        if (back == 1) {
            report_if(report, routine, "Disjoint positive and negative shells");
            return 3;
        }
        return 0;
    }
    // What is left is no shells at all, several positive with no negative, several negative with
    // no positive, or several of both. No shell can be named as the outer one, so shell_out stays
    // null.
    report_if(report, routine, "Body has $d positive and $d negative shells", p, n);
    return 3;
}
