// Files of modeller versions up to 6.0.97 hold bodies of the earlier
// layout (shells chained from the body, per-shell vertex and edge chains, no
// regions nor front shells). Their chains are checked before the receive
// gives them regions, and the invariant checker runs after: a sound cube
// passes the conversion,
// a damaged one ends as a corrupt file, as does one in which thousands of
// shells, faces or vertices head one chain. A cube of the current layout passes
// the tolerance fix of older files unchanged.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include <cstring>
#include <filesystem>

#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/top.h"
#include "kernel/transfer/mod_rcv_walk.h"

namespace {

using receive_test::ReceiveDriver;
using transfer_test::read_file;
using transfer_test::write_file;

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

class EarlierLayout : public ReceiveDriver {
protected:
    // The hand-built cube rewritten into the earlier layout: its back shell
    // alone, holding the body's vertex and edge chains; with
    // `vertex_loop`, its first face holds an isolated vertex at its centre.
    static BODY_s* earlier_cube(bool with_colours = false, bool vertex_loop = false)
    {
        cube_nodes cube = build_cube(with_colours);
        if (vertex_loop) {
            LOOP_s* loop = EUL_make_vertex_loop(reinterpret_cast<FACE_s*>(cube.faces[0]));
            EXPECT_NE(loop, nullptr);
            if (loop != nullptr) {
                EXPECT_EQ(MOD_attach_geometry(N(loop->halfedge->vertex),
                                              N(EUL_create_point({0.005, 0.005, 0}, DS_permanent)), 0),
                          MOD_done);
            }
        }
        auto* body = reinterpret_cast<BODY_s*>(cube.body);
        auto* face = reinterpret_cast<FACE_s*>(cube.faces[0]);
        SHELL_s* back = face->shell;
        SHELL_s* front = face->front_shell;
        REGION_s* solid = back->region;
        REGION_s* outside = front->region;
        for (FACE_s* f = back->face; f != nullptr; f = f->next) {
            f->front_shell = nullptr;
            f->next_front = nullptr;
            f->previous_front = nullptr;
        }
        back->vertex = body->vertex;
        back->edge = body->edge;
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) e->owner = N(back);
        for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) v->owner = N(back);
        body->vertex = nullptr;
        body->edge = nullptr;
        body->region = nullptr;
        body->shell = back;
        back->region = nullptr;
        back->next = nullptr;
        DS_free(front);
        DS_free(solid);
        DS_free(outside);
        return body;
    }

    // Writes the body as a part file whose schema key names modeller
    // version `version` (6.0.97 by default), with the current schema
    // archived under that key.
    static void write_as_version(BODY_s* body, const char* name, const std::string& version = "600097")
    {
        ASSERT_TRUE(DS_transmit(nullptr, N(body), ": TRANSMIT FILE created by modeller version 60009717", name,
                                static_cast<int>(std::strlen(name)), DS_xmt_type_part, DS_xmt_format_text, false,
                                nullptr, nullptr, false, 0));
        const std::string file = std::string(name) + ".xmt_txt";
        std::string text = read_file(file);
        const std::string current = "17 SCH_1001123_10004";
        const std::size_t at = text.find(current);
        ASSERT_NE(at, std::string::npos) << text.substr(0, 600);
        const std::string key = "SCH_" + version + "_10004";
        text.replace(at, current.size(), std::to_string(key.size()) + " " + key);
        write_file(file, text);
        if (!std::filesystem::exists(current_archive())) DS__ensure_schema_archived();
        std::filesystem::copy_file(current_archive(), std::filesystem::path("schema") / ("sch_" + version + "_10004"),
                                   std::filesystem::copy_options::overwrite_existing);
        forget_current_archive();
    }

    // The current schema's archive in the scratch schema directory. The store
    // remembers, for the rest of the process, that it once found this file;
    // it is removed after each use so that no later test, in a directory of
    // its own, is told it exists.
    static std::filesystem::path current_archive() { return std::filesystem::path("schema") / "sch_10004.sch_txt"; }
    static void forget_current_archive() { std::filesystem::remove(current_archive()); }

    // Receives `name`; a failed receive must leave no node behind, the
    // regions and shells its conversion made included.
    int receive_old(const char* name)
    {
        const int before = permanent_nodes();
        const int status = receive(name, DS_xmt_format_text);
        forget_current_archive();
        if (status != 0) {
            EXPECT_EQ(permanent_nodes(), before) << name << ": nodes of the failed receive survive it";
        }
        EXPECT_FALSE(DS__rcv_in_progress());
        return status;
    }
};

TEST_F(EarlierLayout, a_sound_cube_gets_its_regions_and_a_damaged_one_is_corrupt)
{
    BODY_s* sound = earlier_cube();
    ASSERT_NO_FATAL_FAILURE(write_as_version(sound, "earlier"));
    // The conversion to regions and the checker pass, and so do the blend
    // conversions of older files on a body without blend data.
    EXPECT_EQ(receive_old("earlier.xmt_txt"), MOD_rcv_ok);

    // A file of version 5.4.43 also runs the blend-range conversion, after
    // the stream has ended and the regions were made.
    ASSERT_NO_FATAL_FAILURE(write_as_version(earlier_cube(), "earlier504043", "504043"));
    EXPECT_EQ(receive_old("earlier504043.xmt_txt"), MOD_rcv_ok);

    // A face may hold an isolated vertex: its loop's one fin has no edge
    // and no other fin.
    ASSERT_NO_FATAL_FAILURE(write_as_version(earlier_cube(false, true), "vertex_loop"));
    EXPECT_EQ(receive_old("vertex_loop.xmt_txt"), MOD_rcv_ok);

    // A vertex held by its shell's chain twice (the chain runs on from the
    // last vertex back into the middle) is found before any conversion.
    BODY_s* damaged = earlier_cube();
    SHELL_s* shell = damaged->shell;
    VERTEX_s* last = shell->vertex;
    while (last->next != nullptr) last = last->next;
    last->next = shell->vertex->next;
    ASSERT_NO_FATAL_FAILURE(write_as_version(damaged, "damaged"));
    EXPECT_EQ(receive_old("damaged.xmt_txt"), MOD_rcv_corrupt);

    // A fin whose edge's ends disagree with its senses passes the chain
    // check but fails the invariant checker after the conversion.
    BODY_s* mismatched = earlier_cube();
    EDGE_s* edge = mismatched->shell->edge;
    edge->halfedge->vertex = edge->halfedge->other->vertex;
    ASSERT_NO_FATAL_FAILURE(write_as_version(mismatched, "mismatched"));
    EXPECT_EQ(receive_old("mismatched.xmt_txt"), MOD_rcv_corrupt);

    // Edges on one curve form a ring; a walk from an edge that runs into a
    // ring not through that edge never comes back and never ends.
    BODY_s* tailed = earlier_cube();
    EDGE_s* a = tailed->shell->edge;
    EDGE_s* b = a->next;
    ASSERT_NE(b, nullptr);
    a->next_on_curve = b;
    b->next_on_curve = b;
    b->previous_on_curve = b;
    ASSERT_NO_FATAL_FAILURE(write_as_version(tailed, "tailed"));
    EXPECT_EQ(receive_old("tailed.xmt_txt"), MOD_rcv_corrupt);
}

// What the structural check said of the node it refused.
std::vector<std::string> earlier_structure_faults;

int keep_earlier_structure_fault(int error_class, int code, const char* module, const char* file, const char* routine,
                                 const char* format, UTL_args args)
{
    if (std::strcmp(routine, "MOD__rcv_check_structure") == 0 && args.size() == 2)
        earlier_structure_faults.push_back(static_cast<const char*>(args[1].pointer));
    return transfer_test::record_report(error_class, code, module, file, routine, format, args);
}

TEST_F(EarlierLayout, a_chain_that_thousands_of_holders_head_is_refused_for_what_it_is)
{
    constexpr int holders = 2000;
    struct sharing_case {
        const char* name;
        void (*damage)(BODY_s* body);
        const char* what;
    };
    // Shells after the cube's shell, each heading one of its chains.
    static const auto more_shells = [](BODY_s* body, void (*head)(SHELL_s* shell, SHELL_s* back)) {
        SHELL_s* back = body->shell;
        for (int k = 0; k < holders; ++k) {
            auto* s = reinterpret_cast<SHELL_s*>(DS_alloc_node(SHELL_nt, 0, DS_permanent, nullptr));
            s->node_id = ++body->highest_node_id;
            head(s, back);
            s->next = back->next;
            back->next = s;
        }
    };
    const sharing_case cases[] = {
        {"shells heading one face chain",
         [](BODY_s* body) { more_shells(body, [](SHELL_s* s, SHELL_s* back) { s->face = back->face; }); },
         "face in two shells"},
        {"shells heading one edge chain",
         [](BODY_s* body) { more_shells(body, [](SHELL_s* s, SHELL_s* back) { s->edge = back->edge; }); },
         "edge in two shells"},
        {"shells heading one vertex chain",
         [](BODY_s* body) { more_shells(body, [](SHELL_s* s, SHELL_s* back) { s->vertex = back->vertex; }); },
         "vertex in two shells"},
        {"faces heading one loop chain",
         [](BODY_s* body) {
             FACE_s* first = body->shell->face;
             for (int k = 0; k < holders; ++k) {
                 auto* f = reinterpret_cast<FACE_s*>(DS_alloc_node(FACE_nt, 0, DS_permanent, nullptr));
                 f->node_id = ++body->highest_node_id;
                 f->shell = first->shell;
                 f->sense = first->sense;
                 f->loop = first->loop;
                 f->next = first->next;
                 if (first->next != nullptr) first->next->previous = f;
                 f->previous = first;
                 first->next = f;
             }
         },
         "loop does not name its face"},
        {"vertices heading one fin chain",
         [](BODY_s* body) {
             VERTEX_s* first = body->shell->vertex;
             for (int k = 0; k < holders; ++k) {
                 auto* v = reinterpret_cast<VERTEX_s*>(DS_alloc_node(VERTEX_nt, 0, DS_permanent, nullptr));
                 v->node_id = ++body->highest_node_id;
                 v->owner = N(body->shell);
                 v->halfedge = first->halfedge;
                 v->next = first->next;
                 if (first->next != nullptr) first->next->previous = v;
                 v->previous = first;
                 first->next = v;
             }
         },
         "chain fin does not end at the vertex"},
    };
    for (const sharing_case& sc : cases) {
        SCOPED_TRACE(sc.name);
        BODY_s* body = earlier_cube();
        sc.damage(body);
        ASSERT_NO_FATAL_FAILURE(write_as_version(body, "shared"));
        earlier_structure_faults.clear();
        ERR_set_report_filter(&keep_earlier_structure_fault);
        const int status = receive_old("shared.xmt_txt");
        ERR_set_report_filter(&transfer_test::record_report);
        EXPECT_EQ(status, MOD_rcv_corrupt);
        ASSERT_EQ(earlier_structure_faults.size(), 1u);
        EXPECT_EQ(earlier_structure_faults[0], sc.what);
    }
}

// What a received cube shows the translator: its faces, edges and
// coloured faces.
struct cube_counts {
    std::size_t faces = 0, edges = 0, colours = 0;
    bool operator==(const cube_counts&) const = default;
};
cube_counts counts_of(node* part)
{
    cube_counts c;
    auto* body = reinterpret_cast<BODY_s*>(part);
    c.faces = mod_rcv::faces_of(body).size();
    c.edges = mod_rcv::edges_of(body).size();
    ATTRIB_DEF_s* colour = ASS_find_attdef_by_name("ZEL/RADA_COLOUR", 15);
    for (FACE_s* f : mod_rcv::faces_of(body))
        if (colour != nullptr && ASS_find_attrib(N(f), colour) != nullptr) ++c.colours;
    return c;
}

TEST_F(EarlierLayout, older_versions_receive_with_every_face_edge_and_colour)
{
    // The example cube of the current version gives the counts to meet.
    std::filesystem::copy_file(transfer_test::fixture_path("cube.xmt_txt"), "cube.xmt_txt");
    std::vector<node*> parts;
    ASSERT_EQ(receive("cube.xmt_txt", DS_xmt_format_text, &parts), 0);
    const cube_counts example = counts_of(parts.at(0));
    EXPECT_EQ(example.faces, 6u);
    EXPECT_EQ(example.edges, 12u);

    // The example cube under keys of versions 9.0.123 (the last to convert
    // blend attributes) and 6.0.189 (the last of the old coding).
    for (const std::string version : {"900123", "600189"}) {
        SCOPED_TRACE(version);
        const std::string name = "cube" + version;
        std::string text = read_file(transfer_test::fixture_path("cube.xmt_txt"));
        const std::string current = "17 SCH_1001123_10004";
        const std::size_t at = text.find(current);
        ASSERT_NE(at, std::string::npos);
        const std::string key = "SCH_" + version + "_10004";
        text.replace(at, current.size(), std::to_string(key.size()) + " " + key);
        write_file(name + ".xmt_txt", text);
        parts.clear();
        ASSERT_EQ(receive(name + ".xmt_txt", DS_xmt_format_text, &parts), MOD_rcv_ok);
        EXPECT_EQ(counts_of(parts.at(0)), example);
    }

    // The earlier-layout cube, with two coloured faces, under keys of
    // versions 6.0.97 and 5.4.43 (the last to convert blend ranges).
    for (const std::string version : {"600097", "504043"}) {
        SCOPED_TRACE(version);
        const std::string name = "earlier" + version;
        ASSERT_NO_FATAL_FAILURE(write_as_version(earlier_cube(true), name.c_str(), version));
        parts.clear();
        const int before = permanent_nodes();
        const int status = receive(name + ".xmt_txt", DS_xmt_format_text, &parts);
        forget_current_archive();
        ASSERT_EQ(status, MOD_rcv_ok);
        EXPECT_GT(permanent_nodes(), before);
        EXPECT_EQ(counts_of(parts.at(0)), (cube_counts{6, 12, 2}));
    }

    // Versions 3.99.999 and 4.2 pass the parametric-sense conversion and the
    // conversion of composite geometry to B-geometry (a body without
    // composites is left as it is); 4.5 also passes the bounding of
    // intersections that run off their composites.
    for (const std::string version : {"399999", "420000", "450000"}) {
        SCOPED_TRACE(version);
        const std::string name = "earlier" + version;
        ASSERT_NO_FATAL_FAILURE(write_as_version(earlier_cube(), name.c_str(), version));
        parts.clear();
        EXPECT_EQ(receive(name + ".xmt_txt", DS_xmt_format_text, &parts), MOD_rcv_ok);
        forget_current_archive();
        if (!parts.empty()) {
            EXPECT_EQ(counts_of(parts.at(0)), (cube_counts{6, 12, 0}));
        }
    }
}

// A version 4.5 body whose face lies on a patch of a composite surface and
// whose edge lies on a segment of a composite curve, both the plane and the
// line they stand for: the receive leaves B-geometry in their place.
TEST_F(EarlierLayout, composite_geometry_of_a_version_4_file_arrives_as_b_geometry)
{
    BODY_s* body = earlier_cube();
    SHELL_s* shell = body->shell;
    FACE_s* face = shell->face;
    auto* plane = reinterpret_cast<PLANE_s*>(face->surface);
    ASSERT_EQ(DS_node_type(N(plane)), PLANE_nt);
    // A bilinear patch over the plane, twice the cube's size each way, its
    // normal the plane's.
    const vector x = plane->x_axis;
    const vector y = cross(plane->normal, x);
    const double L = 0.02;
    std::vector<double> grid;
    for (double b : {-L, L})
        for (double a : {-L, L}) {
            const vector p = plane->pvec + a * x + b * y;
            grid.insert(grid.end(), {p.x, p.y, p.z});
        }
    const double knots[] = {0, 0, 1, 1};
    CPS_s* cps = GDS_create_cps(nullptr, GDS_create_bspline_surf(3, 2, 2, 2, 2, grid.data(), knots, false, knots,
                                                                 false, DS_permanent),
                                '+', DS_permanent);
    cps->node_id = 501;
    PARASURF_s* patch = GDS_create_parasurf(cps, 0, 0, '+', DS_permanent);
    patch->node_id = 502;
    MOD_attach_geometric_owner(N(cps), N(patch));
    // The face's plane leaves the boundary chain for the patch.
    for (FACE_s* f = face; f != nullptr; f = f->next_on_surface) {
        f->surface = N(patch);
        if (f->next_on_surface == face) break;
    }
    auto unchain = [](node** head, node* g) {
        auto* l = reinterpret_cast<LINE_s*>(g);
        if (l->next != nullptr) reinterpret_cast<LINE_s*>(l->next)->previous = l->previous;
        if (l->previous != nullptr) reinterpret_cast<LINE_s*>(l->previous)->next = l->next;
        else *head = l->next;
        l->next = l->previous = nullptr;
    };
    auto chain = [](node** head, node* g, node* owner) {
        auto* l = reinterpret_cast<LINE_s*>(g);
        l->owner = owner;
        l->next = *head;
        if (*head != nullptr) reinterpret_cast<LINE_s*>(*head)->previous = g;
        *head = g;
    };
    unchain(&body->boundary_surface, N(plane));
    chain(&body->boundary_surface, N(patch), N(face));
    GDS_delete_node(N(plane));

    // The first edge of the face's loop moves onto a straight segment
    // running as its line does, a quarter beyond each vertex.
    EDGE_s* edge = face->loop->halfedge->edge;
    auto* line = reinterpret_cast<LINE_s*>(edge->curve);
    ASSERT_EQ(DS_node_type(N(line)), LINE_nt);
    vector a = edge->halfedge->vertex->point->pvec, b = edge->halfedge->other->vertex->point->pvec;
    if (dot(b - a, line->direction) < 0) std::swap(a, b);
    const vector from = a - 0.25 * (b - a), to = b + 0.25 * (b - a);
    const double ends[] = {from.x, from.y, from.z, to.x, to.y, to.z};
    CPC_s* cpc = GDS_create_cpc(nullptr, GDS_create_bspline_curve(3, 2, 2, ends, knots, false, DS_permanent),
                                DS_permanent);
    cpc->node_id = 503;
    PARACURVE_s* segment = GDS_create_paracurve(cpc, 0, DS_permanent);
    segment->node_id = 504;
    MOD_attach_geometric_owner(N(cpc), N(segment));
    unchain(&body->boundary_curve, N(line));
    chain(&body->boundary_curve, N(segment), N(edge));
    edge->curve = N(segment);
    GDS_delete_node(N(line));

    ASSERT_NO_FATAL_FAILURE(write_as_version(body, "composite450000", "450000"));
    std::vector<node*> parts;
    const int status = receive("composite450000.xmt_txt", DS_xmt_format_text, &parts);
    forget_current_archive();
    ASSERT_EQ(status, MOD_rcv_ok);
    auto* received = reinterpret_cast<BODY_s*>(parts.at(0));
    int b_surfaces = 0, b_curves = 0;
    for (FACE_s* f : mod_rcv::faces_of(received)) b_surfaces += DS_node_type(f->surface) == B_SURFACE_nt ? 1 : 0;
    for (EDGE_s* e : mod_rcv::edges_of(received)) b_curves += DS_node_type(e->curve) == B_CURVE_nt ? 1 : 0;
    EXPECT_EQ(b_surfaces, 1);
    EXPECT_EQ(b_curves, 1);
    for (node* g : mod_rcv::surfaces_of_part(N(received)))
        EXPECT_TRUE(DS_node_type(g) != CPS_nt && DS_node_type(g) != PARASURF_nt);
    for (node* g : mod_rcv::curves_of_part(N(received)))
        EXPECT_TRUE(DS_node_type(g) != CPC_nt && DS_node_type(g) != PARACURVE_nt);
    EXPECT_TRUE(TOP_check_body(received).empty()) << TOP_describe(TOP_check_body(received));
}

TEST_F(EarlierLayout, an_obsolete_curve_whose_count_its_array_does_not_hold_is_a_corrupt_file)
{
    // A file of version 1.99: one edge's curve an obsolete composite that
    // claims `count` segments over an array of 3. A sound count is replaced
    // and the receive stops where the sanitiser refuses the composite (the
    // order, dimension or segment count of the form read back from this
    // layout is not usable); an unsound count is a corrupt file. Either failure leaves
    // no node behind.
    for (const int count : {3, 5}) {
        SCOPED_TRACE(count);
        BODY_s* body = earlier_cube();
        auto* old = reinterpret_cast<OBSOLETE_CPC_s*>(DS_alloc_node(OBSOLETE_CPC_nt, 3, DS_permanent, nullptr));
        old->node_id = 9001;
        old->vertex_dimension = 3;
        old->order = 2;
        old->segment_count = static_cast<short>(count);
        for (int i = 0; i < 3; ++i) {
            const double v[6] = {double(i), 0, 0, double(i + 1), 0, 0};
            old->segment[i] = N(GDS_create_basic_segment(3, 2, v, DS_permanent));
    }
    old->owner = N(body);
    old->next = body->boundary_curve;
    reinterpret_cast<LINE_s*>(body->boundary_curve)->previous = N(old);
    body->boundary_curve = N(old);
    body->shell->edge->curve = N(old);
    const std::string name = "obsolete" + std::to_string(count);
    ASSERT_NO_FATAL_FAILURE(write_as_version(body, name.c_str(), "199"));
    // An archive of a modeller below version 0.01 names its own version.
    const std::filesystem::path archive = std::filesystem::path("schema") / "sch_199_10004";
    std::string text = read_file(archive);
    const std::string written = "modeller version 1001123/10004";
    const std::size_t at = text.find(written);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, written.size(), "modeller version 199/10004");
    write_file(archive, text);
    const int status = receive_old((name + ".xmt_txt").c_str());
    ERR_record stopped;
    ERR_last_error(&stopped);
    if (count == 3) {
        EXPECT_EQ(status, MOD_rcv_internal);
        EXPECT_STREQ(stopped.routine, "MOD__free_replaced_node");
    } else {
        EXPECT_EQ(status, MOD_rcv_corrupt);
        EXPECT_EQ(stopped.code, DS_code_corrupt);
        EXPECT_STREQ(stopped.routine, "MOD__rcv_substitute_obsolete");
    }
    }
}

TEST_F(EarlierLayout, the_tolerance_fix_of_older_files_leaves_a_received_cube_alone)
{
    std::filesystem::copy_file(transfer_test::fixture_path("cube.xmt_txt"), "cube.xmt_txt");
    std::vector<node*> parts;
    ASSERT_EQ(receive("cube.xmt_txt", DS_xmt_format_text, &parts), 0);
    auto* body = reinterpret_cast<BODY_s*>(parts.at(0));
    std::vector<double> before;
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) before.push_back(v->tolerance);
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) before.push_back(e->tolerance);
    MOD__rcv_fix_tolerances(body);
    std::vector<double> after;
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) after.push_back(v->tolerance);
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) after.push_back(e->tolerance);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(TOP_check_body(body).empty());
}

}  // namespace
