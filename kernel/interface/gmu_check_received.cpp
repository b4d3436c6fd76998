// GMU_CHECK_RECEIVED: the import's check of a received part before it is
// faceted, by tag, with the fault told in one line a user can act on.
//
// The checks themselves are the model checker's (QTP_check_received_body);
// this file finds the body of a tag and words the first fault: which face,
// edge or vertex (its identifier in the file), the kind of its geometry,
// and the geometry checker's fault name or the face or edge check's
// finding. A gap of at most 1 micrometre between an exact edge and its face
// or its vertices is healed instead (the edge made tolerant over it) and
// the part checked again; the gaps a pass of the check meets are healed
// together. Each heal is told in one line.
#include "kernel/interface/gmu.h"
#include "kernel/interface/gmu_words.h"

#include "frustrum/fru.h"

#include "kernel/base/null_values.h"
#include "kernel/check/qtp.h"
#include "kernel/data/ds.h"
#include "kernel/interface/init.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The edge check's status for a vertex that does not lie at its curve's end,
// and the face check's for an edge off the surface.
constexpr int vertex_off_curve_end = 3;
constexpr int edge_off_surface = 9;
// The geometry checker's fault of a blend whose spine is not where its
// radii put it.
constexpr int bad_blend_spine = 98;

// The node type a user knows the geometry by: the receive bounds an edge's
// curve in a trimmed curve of its own, which the file does not hold, so the
// curve it trims is named.
int named_type(const QTP_received_fault& fault)
{
    if (fault.geometry == nullptr || fault.geometry_type != TRIMMED_CURVE_nt) return fault.geometry_type;
    node* basis = reinterpret_cast<TRIMMED_CURVE_s*>(fault.geometry)->basis_curve;
    return basis != nullptr ? DS_node_type(basis) : fault.geometry_type;
}

// A tolerant edge one of whose vertices holds a smaller tolerance (or none):
// its curve's ends may lie as far as its own tolerance from the vertex.
bool vertex_less_tolerant_than_edge(const QTP_received_fault& fault)
{
    if (fault.entity == nullptr || DS_node_type(fault.entity) != EDGE_nt || fault.status != vertex_off_curve_end)
        return false;
    const auto* edge = reinterpret_cast<const EDGE_s*>(fault.entity);
    if (edge->tolerance == NULL_DOUBLE || edge->halfedge == nullptr) return false;
    for (const HALFEDGE_s* h : {edge->halfedge, edge->halfedge->other}) {
        if (h == nullptr || h->vertex == nullptr) continue;
        const double t = h->vertex->tolerance;
        if (t == NULL_DOUBLE || t < edge->tolerance) return true;
    }
    return false;
}

// The B-spline under the faulty geometry that the finding is about, by what
// it is to the geometry, its kind and its identifier in the file.
std::string under_words(const QTP_received_fault& fault)
{
    const int type = DS_node_type(fault.under);
    std::string words = fault.under_directly ? ", in its " : ", in a ";
    words += fault.under_role != nullptr ? fault.under_role : "defining geometry";
    if (!fault.under_directly) words += " under it";
    words += " (";
    const char* name = DS_target_name(type);
    words += name != nullptr ? name : "geometry";
    const int offset = DS_field_offset(type, "node_id");
    if (offset >= 0)
        if (const int id = *reinterpret_cast<const int*>(reinterpret_cast<const char*>(fault.under) + offset); id != 0)
            words += ' ' + std::to_string(id);
    return words + ')';
}

node* as_node(void* p) { return static_cast<node*>(p); }

// A length of the model (metres) in millimetres, to three significant
// figures.
std::string millimetres(double metres)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g mm", metres * 1e3);
    return text;
}

// The measured gap of a fault in millimetres: to three significant figures,
// or as many more as show a gap beyond the bound of a heal to lie beyond it
// (1.0004 micrometres is no "0.001 mm").
std::string gap_millimetres(const QTP_received_fault& fault)
{
    if (QTP_received_gap_within_bound(fault)) return millimetres(fault.gap);
    const double bound = QTP_received_healable_gap * 1e3;
    char text[40];
    for (int figures = 3; figures <= 17; ++figures) {
        std::snprintf(text, sizeof text, "%.*g", figures, fault.gap * 1e3);
        if (std::strtod(text, nullptr) > bound) break;
    }
    return std::string(text) + " mm";
}

// An exact edge whose curve misses its vertices, by the measured distance.
bool off_its_vertices(const QTP_received_fault& fault)
{
    return fault.edge != nullptr && fault.entity == as_node(fault.edge) && fault.status == vertex_off_curve_end &&
           fault.gap >= 0.0;
}

std::string line_of(const QTP_received_fault& fault)
{
    std::string line = fault.kind;
    line += ' ';
    line += std::to_string(fault.node_id);
    if (fault.geometry_type != 0)
        if (const char* name = DS_target_name(named_type(fault))) {
            line += " (";
            line += name;
            line += ')';
        }
    line += ": ";
    if (fault.gch_fault != 0) {
        line += INIT_check_fault_text(fault.gch_fault);
        if (fault.gch_fault == bad_blend_spine)
            line += ": the blend's radii do not fit the faces it joins (its spine does not lie at the radii from them)";
    } else if (vertex_less_tolerant_than_edge(fault)) {
        line += "a vertex less tolerant than its edge: a vertex's tolerance must be at least that of each tolerant "
                "edge that meets it";
    } else if (fault.text != nullptr) {
        line += fault.text;
        if (fault.under != nullptr) line += under_words(fault);
    }
    if (fault.edge_id != 0) line += ": edge " + std::to_string(fault.edge_id);
    if (fault.edge_id != 0 && fault.gap >= 0.0) line += ", " + gap_millimetres(fault) + " from it";
    else if (off_its_vertices(fault)) line += ": " + gap_millimetres(fault) + " from it";
    return line;
}

// A gap no mesh the host asks for can show (`QTP_received_healable_gap`) is
// taken, as a file of another writer may carry it, by making the edge
// tolerant over it: the tolerance covers the measured gap, and the gap
// between the samples too.
double healing_tolerance(double gap) { return std::max(2.0 * gap, 10.0 * RES_linear()); }

// Makes the edge that the fault names tolerant over its gap: its fins get
// SP-curves on their faces' surfaces and its vertices are raised to the
// tolerance. The code of `MOD_set_edge_tol` (7 done; it changes nothing
// when it refuses). A tolerance the edge's neighbours refuse is tried once
// more at twice the tolerance, within the bound.
int heal_gap(const QTP_received_fault& fault, double* tolerance)
{
    *tolerance = healing_tolerance(fault.gap);
    int done = MOD_set_edge_tol(nullptr, fault.edge, *tolerance, true, true, true);
    if ((done == 4 || done == 5) && *tolerance <= QTP_received_healable_gap) {
        *tolerance *= 2.0;
        done = MOD_set_edge_tol(nullptr, fault.edge, *tolerance, true, true, true);
    }
    return done;
}

// Why the edge could not be made tolerant over its gap, from the code of
// `MOD_set_edge_tol` (-1 when an error report ended the attempt).
const char* heal_refusal(int code)
{
    switch (code) {
    case 0: return "no face of the edge has a surface to put its fin curves on";
    case 1: return "the edge has no curve to make its fin curves from";
    case 2: return "a vertex of the edge already meets a more tolerant edge";
    case 4: return "no curve could be made along the edge on the surface of one of its faces";
    case 5: return "the curves along the edge on its faces' surfaces cannot be made within the tolerance";
    case 6:
        return "the edge, or the curve made along it on a face's surface, is too short for the tolerance at its "
               "vertices";
    case 7: return "its heals did not come to an end";
    default: return "the kernel stopped with an error while making the edge tolerant";
    }
}

// An exact edge off its face (the face's finding naming it) or off its
// vertices (the edge's own finding), by a gap within the bound.
bool healable(const QTP_received_fault& fault)
{
    if (fault.edge == nullptr || fault.edge->tolerance != NULL_DOUBLE || !QTP_received_gap_within_bound(fault))
        return false;
    return (fault.edge_id != 0 && fault.status == edge_off_surface) || off_its_vertices(fault);
}

}  // namespace

bool GMU_check_received_part(int part, std::string* line, std::vector<std::string>* healed)
{
    node* n = DS_node_of_tag(part);
    if (n == nullptr || DS_node_type(n) != BODY_nt) return true;
    auto* body = reinterpret_cast<BODY_s*>(n);
    // Each heal makes one more exact edge tolerant, so the edges bound the
    // heals; a heal that splits an edge adds at most its pieces, and the
    // bound below stops a run of heals that would make none tolerant.
    long edges = 0;
    for (EDGE_s* e = body->edge; e != nullptr && edges <= 100000000L; e = e->next) ++edges;
    const long most_heals = 2 * edges + 8;
    long heals = 0;
    // Each pass gathers the healable gaps of the step that finds the first,
    // in the order the check meets them; they are healed together and the
    // part checked again, so a part of many gaps costs a few checks.
    for (long round = 0;; ++round) {
        std::vector<QTP_received_fault> gaps;
        std::unordered_set<const EDGE_s*> gathered;
        const QTP_received_gap_taker take = [&](const QTP_received_fault& gap) {
            if (!healable(gap)) return false;
            if (gathered.insert(gap.edge).second) gaps.push_back(gap);
            return true;
        };
        QTP_received_fault fault{};
        const bool sound = ERR_protect([&] { return QTP_check_received_body(body, &fault, take); },
                                       [](const ERR_record&) { return true; });
        if (sound) return true;
        if (gaps.empty()) {
            if (line != nullptr) *line = line_of(fault);
            return false;
        }
        for (const QTP_received_fault& gap : gaps) {
            // An edge an earlier heal of the pass made tolerant (a vertex
            // raised for it) is judged as it now is by the next pass.
            if (gap.edge->tolerance != NULL_DOUBLE) continue;
            double tolerance = 0.0;
            const int done = ERR_protect([&] { return heal_gap(gap, &tolerance); }, [](const ERR_record&) { return -1; });
            if (done == 7 && heals < most_heals && round < most_heals) {
                ++heals;
                if (healed != nullptr)
                    healed->push_back("edge " + std::to_string(gap.edge->node_id) + " lay " + millimetres(gap.gap) +
                                      (gap.edge_id != 0 ? " off face " + std::to_string(gap.node_id)
                                                        : std::string(" off its vertices")) +
                                      ": made tolerant to " + millimetres(tolerance));
                continue;
            }
            if (line != nullptr)
                *line = line_of(gap) + "; it could not be made tolerant over the gap: " + heal_refusal(done);
            return false;
        }
    }
}

namespace {

void tell_bytes_read(long long read, long long size, void* context)
{
    static_cast<GMU_receive_listener*>(context)->bytes_read(read, size);
}

void tell_part_checked(double fraction, void* context)
{
    static_cast<GMU_receive_listener*>(context)->part_checked(fraction);
}

}  // namespace

void GMU_set_receive_listener(GMU_receive_listener* listener)
{
    FRU_set_read_hook(listener != nullptr ? &tell_bytes_read : nullptr, listener);
    QTP_set_received_check_hook(listener != nullptr ? &tell_part_checked : nullptr, listener);
}
