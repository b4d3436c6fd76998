// The part receive driver: shipped and hand-made files received into a
// partition and checked as graphs; receive, transmit and receive again give
// equal graphs; damaged files end in their status with nothing left behind
// (the node count back where it was, the store's check clean), and the next
// receive in the same session works.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"

#include <filesystem>

namespace {

using receive_test::graph_comparison;
using receive_test::ReceiveDriver;
using transfer_test::read_file;
using transfer_test::write_file;

// The node structs do not derive from `node`, so a pointer to one needs this cast wherever a
// generic link is set or compared. It checks nothing; the argument must point to a real node.
template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

// Faces hang three chains deep, so the count is summed over each shell of each region. The loops
// stop only at null, which makes this fit for bodies whose chains are known to end, not for the
// damaged ones further down.
int count_faces(BODY_s* body)
{
    int n = 0;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next) ++n;
    return n;
}
// Edges hang directly on the body, so one chain holds them, whichever face they border.
int count_edges(BODY_s* body)
{
    int n = 0;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) ++n;
    return n;
}
int count_vertices(BODY_s* body)
{
    int n = 0;
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) ++n;
    return n;
}

// Writes the graph from `root` as a part file `name` (text) and frees
// nothing.
void write_part(node* root, const char* name, int format = DS_xmt_format_text)
{
    // A failed assertion here leaves only this helper; the calling test carries on and would then
    // fail on the absent file. The name is given without an extension: "short_colour" is later
    // received as "short_colour.xmt_txt".
    ASSERT_TRUE(DS_transmit(nullptr, root, ": TRANSMIT FILE created by modeller version 100112317", name,
                            static_cast<int>(std::strlen(name)), DS_xmt_type_part, format, false, nullptr, nullptr,
                            false, 0));
}

// Frees every node reachable from `root` (a hand-built part).
void free_graph(node* root)
{
    std::vector<node*> nodes;
    // Nodes are gathered first and freed afterwards, since freeing during the walk would destroy
    // links still to be followed. The lambdas capture nothing, so the vector reaches them through
    // the void pointer. Only what the graph still names is found: a node cut out of it must be
    // freed by whoever cut it.
    DS_traverse(
        root, [](node* n, node*, void* d) { static_cast<std::vector<node*>*>(d)->push_back(n); return 0; },
        [](node*, node*, void*) { return 0; }, false, &nodes, nullptr, DS_traverse_new_bit);
    for (node* n : nodes) DS_free(n);
}

TEST_F(ReceiveDriver, ShippedAndHandWrittenCubesArriveAsWrittenInThePartition)
{
    struct file_case {
        const char* name;
        std::string source;
        bool coloured;
    };
    const file_case cases[] = {
        {"example cube", std::string(GRAVOLITH_EXAMPLES) + "/cube.x_t", true},
        {"coloured cube", transfer_test::fixture_path("cube.xmt_txt"), true},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same working name, so the second copy has to overwrite the first.
        std::filesystem::copy_file(c.source, "given.xmt_txt", std::filesystem::copy_options::overwrite_existing);
        std::vector<node*> parts;
        ASSERT_EQ(receive("given.xmt_txt", DS_xmt_format_text, &parts), 0);
        ASSERT_EQ(parts.size(), 1u);
        ASSERT_EQ(DS_node_type(parts[0]), BODY_nt);
        auto* body = reinterpret_cast<BODY_s*>(parts[0]);
        // Holds in the second round too, where the world already has the first cube: a received
        // body goes to the head of the chain.
        EXPECT_EQ(world->body, body) << "the body is the newest of its partition";
        EXPECT_EQ(body->state, MOD_part_new);
        EXPECT_EQ(body->key, nullptr);
        EXPECT_EQ(count_faces(body), 6);
        EXPECT_EQ(count_edges(body), 12);
        EXPECT_EQ(count_vertices(body), 8);
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) {
                    ASSERT_NE(f->surface, nullptr);
                    EXPECT_EQ(DS_node_type(f->surface), PLANE_nt);
                    // The axis must have a value after receive whether or not the file gave one.
                    EXPECT_FALSE(vector_is_null(reinterpret_cast<PLANE_s*>(f->surface)->x_axis));
                }
        ATTRIB_DEF_s* colour = ASS_find_attdef_by_name("ZEL/RADA_COLOUR", 0);
        ASSERT_NE(colour, nullptr);
        LIST_s* coloured = ASS_attribs_of_part(parts[0], colour);
        // No list at all counts as no coloured entities, so a null result reaches the comparison
        // as 0.
        const int n_coloured = coloured != nullptr ? coloured->list_length : 0;
        EXPECT_EQ(n_coloured, c.coloured ? 2 : 0);
        if (coloured != nullptr) {
            // List positions run from 1 to list_length inclusive, not from 0.
            for (int i = 1; i <= coloured->list_length; ++i) {
                auto* a = reinterpret_cast<ATTRIBUTE_s*>(LIS_pointer_at(coloured, i));
                EXPECT_EQ(a->definition, colour) << "received colours use the session's definition";
                EXPECT_EQ(DS_variable_length(a->fields[0]), 3);
            }
            // The list is separate from the attributes it names; freeing it leaves them on the
            // part.
            LIS_free(coloured);
        }
        EXPECT_TRUE(DS_check(2));
    }
}

TEST_F(ReceiveDriver, ReceiveTransmitReceiveGivesAnEqualGraph)
{
    std::filesystem::copy_file(transfer_test::fixture_path("cube.xmt_txt"), "given.xmt_txt");
    std::vector<node*> first;
    ASSERT_EQ(receive("given.xmt_txt", DS_xmt_format_text, &first), 0);
    struct format_case {
        const char* name;
        int format;
        const char* file;
        double relative;
    };
    // The two binary formats must bring back each double bit for bit, which a tolerance of 0
    // selects in the comparison. Text passes through decimal digits, so its doubles may differ by
    // a relative 1e-15. The neutral file has a name of its own because it shares the extension of
    // the binary one.
    const format_case cases[] = {
        {"binary", DS_xmt_format_binary, "again.xmt_bin", 0.0},
        {"neutral binary", DS_xmt_format_neutral, "again_p.xmt_bin", 0.0},
        {"text", DS_xmt_format_text, "again.xmt_txt", 1e-15},
    };
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Transmit takes the key without its extension and receive takes the full file name:
        // "again_p.xmt_bin" is cut at the first dot to "again_p".
        const std::string key = std::string(c.file).substr(0, std::string(c.file).find('.'));
        ASSERT_EQ(DS_transmit_parts(1, first.data(), key.c_str(), c.format, false, 0, false), 0);
        // Transmitting must leave the part's state as it was, or the later rounds would start from
        // a changed part.
        EXPECT_EQ(reinterpret_cast<BODY_s*>(first[0])->state, MOD_part_new);
        std::vector<node*> second;
        ASSERT_EQ(receive(c.file, c.format, &second), 0);
        ASSERT_EQ(second.size(), 1u);
        graph_comparison comparison(c.relative);
        // Both parts live in the store together, so their graphs can be walked side by side. Each
        // round compares with the first part, not with the previous round's, so differences cannot
        // build up unseen.
        comparison.compare(first[0], second[0]);
        // Guards against a comparison that passes because it reached almost nothing: more than 90
        // node pairs must have been matched.
        EXPECT_GT(comparison.nodes(), 90u);
    }
}

// A cube written by the writer after `damage` changed its graph.
void write_damaged_cube(const char* name, void (*damage)(cube_nodes&))
{
    // Built with `true` because the two colour cases reach for attributes on the faces and for
    // their value nodes.
    cube_nodes cube = build_cube(true);
    damage(cube);
    write_part(cube.body, name);
    // The hand-built cube is gone before anything is received, so it plays no part in the node
    // counts of the test below.
    free_graph(cube.body);
}

TEST_F(ReceiveDriver, DamagedFilesEndInTheirStatusAndLeaveNothingBehind)
{
    std::filesystem::copy_file(transfer_test::fixture_path("cube.xmt_txt"), "good.xmt_txt");
    const std::string good = read_file("good.xmt_txt");
    {
        std::string text = good;
        // Keeps the first two thirds, so the header is there but the stream stops in the middle of
        // the data.
        text.resize(text.size() * 2 / 3);
        write_file("truncated.xmt_txt", text);
        std::string sized = good;
        // Old and new text are both 6 characters, so the rest of the file keeps its place. The
        // spaces are part of the search so that it cannot hit the tail of a longer number.
        sized.replace(sized.find(" 1e-8 "), 6, " 2e-8 ");
        write_file("resolution.xmt_txt", sized);
    }
    write_damaged_cube("short_colour", [](cube_nodes& c) {
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(reinterpret_cast<FACE_s*>(c.faces[0])->attributes_features);
        // Freed here by hand: once the field is given its new node, free_graph can no longer reach
        // the old one.
        DS_free(a->fields[0]);
        // Two reals where a colour has three; the type is right and only the length is wrong.
        auto* values = reinterpret_cast<REAL_VALUES_s*>(DS_alloc_node(REAL_VALUES_nt, 2, DS_permanent, nullptr));
        values->values[0] = values->values[1] = 0.5;
        a->fields[0] = N(values);
    });
    write_damaged_cube("integer_colour", [](cube_nodes& c) {
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(reinterpret_cast<FACE_s*>(c.faces[1])->attributes_features);
        DS_free(a->fields[0]);
        // The reverse of the case above: the length of three is right and only the type is wrong.
        auto* values = reinterpret_cast<INT_VALUES_s*>(DS_alloc_node(INT_VALUES_nt, 3, DS_permanent, nullptr));
        a->fields[0] = N(values);
    });
    write_damaged_cube("cyclic_faces", [](cube_nodes& c) {
        // The sixth face names the third as its next, so the chain leads back into itself and a
        // walk that waits for null would not end.
        reinterpret_cast<FACE_s*>(c.faces[5])->next = reinterpret_cast<FACE_s*>(c.faces[2]);
    });
    write_damaged_cube("open_fin_ring", [](cube_nodes& c) {
        HALFEDGE_s* fin = reinterpret_cast<FACE_s*>(c.faces[3])->loop->halfedge;
        // The second fin now names itself as next. A walk from the first goes first, second,
        // second and so on, and never comes back to its start, so testing only for the starting
        // fin would not stop it.
        fin->forward->forward = fin->forward;
    });
    write_damaged_cube("cyclic_dependents", [](cube_nodes& c) {
        // Two offset surfaces on each other in the body's construction chain.
        auto* a = reinterpret_cast<OFFSET_SURF_s*>(DS_alloc_node(OFFSET_SURF_nt, 0, DS_permanent, nullptr));
        auto* b = reinterpret_cast<OFFSET_SURF_s*>(DS_alloc_node(OFFSET_SURF_nt, 0, DS_permanent, nullptr));
        // Each surface is the basis of the other, so there is no order in which both come after
        // what they depend on.
        a->surface = N(b);
        b->surface = N(a);
        // The remaining fields get plausible values so that the cycle is what the receive trips
        // over.
        for (OFFSET_SURF_s* s : {a, b}) {
            s->sense = '+';
            s->check = 'U';
            s->u_start = s->u_end = s->v_start = s->v_end = '?';
        }
        // The body names only the first offset in its chain, so the second has to be linked behind
        // it.
        a->next = N(b);
        b->previous = N(a);
        a->owner = b->owner = c.body;
        reinterpret_cast<BODY_s*>(c.body)->surface = N(a);
    });
    write_damaged_cube("unconvertible_intersection", [](cube_nodes& c) {
        // An intersection of two faces' planes, which the chart regeneration
        // cannot handle yet: it fails after the stream has ended.
        auto* body = reinterpret_cast<BODY_s*>(c.body);
        auto* curve = reinterpret_cast<INTERSECTION_s*>(DS_alloc_node(INTERSECTION_nt, 0, DS_permanent, nullptr));
        auto* start = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, 1, DS_permanent, nullptr));
        auto* end = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, 1, DS_permanent, nullptr));
        // Both ends of the curve get a limit of one point, so the node is complete as written and
        // it is the later regeneration that fails.
        start->type = end->type = 'L';
        curve->surface[0] = reinterpret_cast<FACE_s*>(c.faces[0])->surface;
        curve->surface[1] = reinterpret_cast<FACE_s*>(c.faces[2])->surface;
        curve->start = start;
        curve->end = end;
        curve->sense = '+';
        curve->owner = c.body;
        body->curve = N(curve);
    });
    struct damage_case {
        const char* name;
        const char* key;
        int status;
    };
    // Damage found in the data ends in the corrupt status, whether it lies in the stream, an
    // attribute or a chain. The last case is different: its file reads well, so a failing
    // conversion is reported as internal.
    const damage_case cases[] = {
        {"a missing file", "missing.xmt_txt", MOD_rcv_key_not_found},
        {"a truncated file", "truncated.xmt_txt", MOD_rcv_corrupt},
        {"res_linear of another session", "resolution.xmt_txt", MOD_rcv_size_mismatch},
        {"a colour of two reals", "short_colour.xmt_txt", MOD_rcv_corrupt},
        {"integers under a real field", "integer_colour.xmt_txt", MOD_rcv_corrupt},
        {"a cycle in a face chain", "cyclic_faces.xmt_txt", MOD_rcv_corrupt},
        {"a fin ring that does not close", "open_fin_ring.xmt_txt", MOD_rcv_corrupt},
        {"a cycle among dependents", "cyclic_dependents.xmt_txt", MOD_rcv_corrupt},
        {"a conversion that is not available", "unconvertible_intersection.xmt_txt", MOD_rcv_internal},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken afresh in each round, because the good cube received at the end of a round stays
        // in the store and raises the count for the next.
        const int before = permanent_nodes();
        // A copy of the struct, not a pointer, so the old head of the body chain can still be
        // compared after the receive.
        WORLD_s snapshot = *world;
        std::vector<node*> parts;
        // Not fatal, so after a wrong status the clean-up checks and the recovery receive still
        // run.
        EXPECT_EQ(receive(c.key, DS_xmt_format_text, &parts), c.status);
        EXPECT_TRUE(parts.empty());
        EXPECT_EQ(permanent_nodes(), before) << "every node of the failed receive is freed";
        EXPECT_EQ(world->body, snapshot.body) << "nothing is attached";
        // A flag left set by the failed receive would outlive it and affect whatever the session
        // does next.
        EXPECT_FALSE(DS__rcv_in_progress());
        EXPECT_TRUE(DS_check(2));
        std::vector<node*> next;
        ASSERT_EQ(receive("good.xmt_txt", DS_xmt_format_text, &next), 0) << "the next receive works";
    }
}

TEST_F(ReceiveDriver, StatusesOfStreamStates)
{
    // Each row is a stream state and the status it must give. The states 1 to 24 each appear once,
    // and several share a status: 5, 6 and 7 all give 8, for instance.
    const int table[][2] = {{1, 5},  {2, 6},   {3, 18},  {4, 7},   {5, 8},   {6, 8},  {7, 8},
                            {8, 10}, {9, 11},  {10, 17}, {11, 18}, {12, 18}, {13, 12}, {14, 16},
                            {15, 14}, {16, 18}, {17, 14}, {18, 14}, {19, 15}, {20, 18}, {21, 21},
                            {22, 22}, {23, 26}, {24, 18}};
    for (const auto& row : table) EXPECT_EQ(MOD__rcv_status_of_state(row[0]), row[1]) << "DS_state " << row[0];
}

TEST_F(ReceiveDriver, NullAxesAreFilledAndSetOnesKept)
{
    auto* sphere = reinterpret_cast<SPHERE_s*>(permanent(SPHERE_nt));
    sphere->axis = {0, 0, 1};
    sphere->x_axis = null_vector;
    MOD__rcv_fill_x_axis(N(sphere));
    // With no x axis given, the sphere's own axis is replaced as well: (0, 0, 1) goes in and the
    // axis comes out along x. Filling only the missing vector would fail here.
    EXPECT_EQ(sphere->axis.x, 1.0);
    EXPECT_EQ(sphere->axis.z, 0.0);
    // The dot product of the two axes must vanish; which perpendicular direction was chosen is
    // left open.
    EXPECT_NEAR(sphere->x_axis.x * sphere->axis.x + sphere->x_axis.y * sphere->axis.y +
                    sphere->x_axis.z * sphere->axis.z,
                0.0, 1e-15);

    auto* plane = reinterpret_cast<PLANE_s*>(permanent(PLANE_nt));
    plane->normal = {0, 0, 1};
    plane->x_axis = {0, 1, 0};
    MOD__rcv_fill_x_axis(N(plane));
    EXPECT_EQ(plane->x_axis.y, 1.0) << "a set x axis stays";

    auto* circle = reinterpret_cast<CIRCLE_s*>(permanent(CIRCLE_nt));
    circle->normal = {0, 1, 0};
    circle->x_axis = null_vector;
    MOD__rcv_fill_x_axis(N(circle));
    // The normal is along y, so a perpendicular x axis has no y part, and its length lies wholly
    // in x and z. Any unit direction in that plane passes.
    EXPECT_NEAR(circle->x_axis.y, 0.0, 1e-15);
    EXPECT_NEAR(std::hypot(circle->x_axis.x, circle->x_axis.z), 1.0, 1e-15);
}

TEST_F(ReceiveDriver, FinCurveConversionLeavesOtherFinsAlone)
{
    cube_nodes cube = build_cube(false);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    // The first edge's fin carries an SP-kind PE curve that cannot be
    // converted (its PCURVE has no B-spline); a later edge's fin carries a
    // line, which is neither a trimmed curve nor an SP-kind PE curve.
    auto* pcurve = reinterpret_cast<PCURVE_s*>(permanent(PCURVE_nt));
    auto* data = reinterpret_cast<INT_PE_DATA_s*>(permanent(INT_PE_DATA_nt));
    // This value together with type 'I' makes the curve SP-kind; the other test of fin conversion
    // builds its curves the same way.
    data->geom_type = 5;
    auto* pe = reinterpret_cast<PE_CURVE_s*>(permanent(PE_CURVE_nt, 1));
    pe->type = 'I';
    pe->data = N(data);
    pe->internal_geom[0] = N(pcurve);
    HALFEDGE_s* first = reinterpret_cast<EDGE_s*>(cube.edges[0])->halfedge;
    first->curve = N(pe);
    auto* line = reinterpret_cast<LINE_s*>(permanent(LINE_nt));
    // Edge 7 comes after edge 0, so its fin is met when a failure has already been recorded; that
    // record must not spill over to it.
    HALFEDGE_s* later = reinterpret_cast<EDGE_s*>(cube.edges[7])->halfedge;
    later->curve = N(line);

    LIST_s* parts = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(parts, body);
    // The result is nonzero when some fin curve was left unconverted, and the call still returns
    // normally.
    EXPECT_EQ(MOD__rcv_convert_sp(parts, true, 1001123), 1) << "a fin curve was not converted";
    EXPECT_EQ(first->curve, N(pe)) << "the failed curve stays where it was";
    EXPECT_EQ(later->curve, N(line)) << "a later fin keeps its curve";
    int unconverted_fins = 0;
    for (node* e : cube.edges)
        for (HALFEDGE_s* h : {reinterpret_cast<EDGE_s*>(e)->halfedge, reinterpret_cast<EDGE_s*>(e)->halfedge->other})
            if (h->curve == nullptr) ++unconverted_fins;
    // Twelve edges with two fins each make 24; the fins with the PE curve and the line are the two
    // that have curves, which leaves 22.
    EXPECT_EQ(unconverted_fins, 22) << "fins without curve are left alone";
    LIS_free(parts);
}

// A fin curve that converts after another fin's failed keeps nothing: its
// old curve goes and no trimmed curve takes its place (the receive fails);
// without the failure it gets the trimmed curve of its new SP-curve.
TEST_F(ReceiveDriver, AFinConvertedAfterAFailedOneGetsNoTrimmedCurve)
{
    // Each round builds its own cube, so the failed curve of the second round cannot touch the
    // first.
    for (const bool first_fails : {false, true}) {
        SCOPED_TRACE(first_fails ? "after a failed fin" : "alone");
        cube_nodes cube = build_cube(false);
        auto* body = reinterpret_cast<BODY_s*>(cube.body);
        // Only the PCURVE differs between a curve that converts and one that does not, so the rest
        // is built in one place.
        const auto sp_kind_pe = [&](PCURVE_s* pcurve) {
            auto* data = reinterpret_cast<INT_PE_DATA_s*>(permanent(INT_PE_DATA_nt));
            data->geom_type = 5;
            auto* pe = reinterpret_cast<PE_CURVE_s*>(permanent(PE_CURVE_nt, 1));
            pe->type = 'I';
            pe->sense = '+';
            pe->data = N(data);
            pe->internal_geom[0] = N(pcurve);
            return pe;
        };
        if (first_fails) {
            HALFEDGE_s* first = reinterpret_cast<EDGE_s*>(cube.edges[0])->halfedge;
            first->curve = N(sp_kind_pe(reinterpret_cast<PCURVE_s*>(permanent(PCURVE_nt))));  // no B-spline
        }
        auto* plane = reinterpret_cast<PLANE_s*>(permanent(PLANE_nt));
        // The plane goes through the origin with its x axis along x, which keeps the parameters
        // easy to relate to space.
        plane->pvec = {0, 0, 0};
        plane->normal = {0, 0, 1};
        plane->x_axis = {1, 0, 0};
        plane->sense = '+';
        auto* pcurve = reinterpret_cast<PCURVE_s*>(permanent(PCURVE_nt));
        pcurve->bsp_parms = 1;
        pcurve->surface = N(plane);
        // Two vertices of three numbers each, joined by a straight piece: with the knots 0, 0, 1,
        // 1 the curve starts at (0.25, 0.5, 0), ends at (0.75, 0.5, 0) and is at (0.5, 0.5, 0)
        // halfway. The knot count is 2 + 2 = 4.
        const double vertices[6] = {0.25, 0.5, 0, 0.75, 0.5, 0};
        const double knots[4] = {0, 0, 1, 1};
        pcurve->bspline = GDS_create_bspline_curve(3, 2, 2, vertices, knots, false, DS_permanent);
        PE_CURVE_s* pe = sp_kind_pe(pcurve);
        HALFEDGE_s* later = reinterpret_cast<EDGE_s*>(cube.edges[7])->halfedge;
        later->curve = N(pe);
        pe->owner = N(later);
        // Read while the curve exists. After the conversion its pointer may not be followed, but
        // its tag can still be looked up and gives null once the node is gone.
        const int pe_tag = DS_tag_of_node(N(pe));

        LIST_s* parts = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(parts, body);
        // The failed fin alone decides the result; the conversion of the later fin does not reset
        // it.
        EXPECT_EQ(MOD__rcv_convert_sp(parts, true, 1001123), first_fails ? 1 : 0);
        EXPECT_EQ(DS_node_of_tag(pe_tag), nullptr) << "the PE curve is gone either way";
        if (first_fails) {
            EXPECT_EQ(later->curve, nullptr);
        } else {
            ASSERT_NE(later->curve, nullptr);
            ASSERT_EQ(DS_node_type(later->curve), TRIMMED_CURVE_nt);
            // The fin does not hold the SP-curve itself: it names a trimmed curve, whose basis is
            // the SP-curve.
            EXPECT_EQ(DS_node_type(reinterpret_cast<TRIMMED_CURVE_s*>(later->curve)->basis_curve), SP_CURVE_nt);
        }
        LIS_free(parts);
    }
}

// An internal PE curve along a constant-parameter line of its surface
// (kinds 1 and 4) becomes an SP-curve along that line, which runs where the
// PE curve ran and takes over its place: its edge, its neighbours on the
// body's chain, its attribute, owner, sense and node id; the PE curve is
// gone. A PE curve of another kind, or one whose data hold no line, stays;
// an attribute chain holding something else is refused.
TEST_F(ReceiveDriver, ParameterLinePeCurvesBecomeSpCurvesAlongTheirLine)
{
    // `converted` is what each case expects. `corrupt_chain` also decides whether the call is to
    // raise an error, so a case may stay unconverted with or without one.
    struct cp_case {
        const char* name;
        int kind;
        bool held_direction;
        bool corrupt_chain;
        bool converted;
    };
    const cp_case cases[] = {
        {"kind 1, u held", 1, true, false, true},
        {"kind 4, u held", 4, true, false, true},
        {"a projected curve", 2, true, false, false},
        {"no held direction", 1, false, false, false},
        {"a line on the attribute chain", 1, true, true, false},
    };
    for (const cp_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* plane = reinterpret_cast<PLANE_s*>(permanent(PLANE_nt));
        plane->pvec = {1, 2, 3};
        plane->normal = {0, 0, 1};
        plane->x_axis = {1, 0, 0};
        plane->sense = '+';
        auto* reals = reinterpret_cast<REAL_VALUES_s*>(permanent(REAL_VALUES_nt, 1));
        // The value at which the parameter is held. With u measured along the x axis from pvec, u
        // = 0.25 is the line x = 1 + 0.25 = 1.25 at z = 3.
        reals->values[0] = 0.25;
        auto* data = reinterpret_cast<INT_PE_DATA_s*>(permanent(INT_PE_DATA_nt));
        data->geom_type = c.kind;
        data->real_array = reals;
        if (c.held_direction) {
            // Left null in the case without a held direction: the value 0.25 is then known but not
            // which parameter it belongs to, so there is no line to convert to.
            data->int_array = reinterpret_cast<INT_VALUES_s*>(permanent(INT_VALUES_nt, 1));
            data->int_array->values[0] = 0;
        }
        auto* pe = reinterpret_cast<PE_CURVE_s*>(permanent(PE_CURVE_nt, 1));
        pe->type = 'I';
        pe->data = N(data);
        pe->internal_geom[0] = N(plane);
        // A sense of '-' and a node id of 7 are values that a newly made curve would hardly have
        // by chance, so finding them on the SP-curve shows they were carried over.
        pe->sense = '-';
        pe->node_id = 7;
        // Records the PE curve as an owner of the plane. The conversion has to replace this record
        // too, or the plane would name a deleted curve.
        MOD_attach_geometric_owner(N(plane), N(pe));
        auto* body = reinterpret_cast<BODY_s*>(permanent(BODY_nt));
        auto* before = reinterpret_cast<LINE_s*>(permanent(LINE_nt));
        auto* after = reinterpret_cast<LINE_s*>(permanent(LINE_nt));
        body->boundary_curve = N(before);
        // The curve sits between two lines so that the links on both sides of it can be checked
        // afterwards.
        before->next = N(pe);
        pe->previous = N(before);
        pe->next = N(after);
        after->previous = N(pe);
        auto* edge = reinterpret_cast<EDGE_s*>(permanent(EDGE_nt));
        body->edge = edge;
        edge->curve = N(pe);
        pe->owner = N(edge);
        // A fin of the edge on the PE curve too (as a tolerant edge's fin
        // has a curve of its own), beside one with none.
        auto* fin = reinterpret_cast<HALFEDGE_s*>(permanent(HALFEDGE_nt));
        auto* partner = reinterpret_cast<HALFEDGE_s*>(permanent(HALFEDGE_nt));
        edge->halfedge = fin;
        fin->edge = edge;
        partner->edge = edge;
        fin->other = partner;
        partner->other = fin;
        // The edge and its fin name the same curve, so replacing only the edge's pointer would
        // leave the fin with a deleted node.
        fin->curve = N(pe);
        auto* attribute = reinterpret_cast<ATTRIBUTE_s*>(permanent(ATTRIBUTE_nt));
        attribute->owner = N(pe);
        pe->attributes_features = N(attribute);
        // A line is not an attribute, so whoever moves the chain to the new curve must notice it
        // and not treat it as one.
        if (c.corrupt_chain) attribute->next = N(permanent(LINE_nt));
        cvec on_pe{};
        if (c.converted) {
            // Sampled before the conversion, because the PE curve cannot be evaluated once it is
            // deleted.
            ASSERT_EQ(QCU_cvec_at_parm(&on_pe, nullptr, 0, 0.5, N(pe)), 0);
        }
        const int tag = DS_tag_of_node(N(pe));

        // An error raised inside makes ERR_protect run the second function, whose false becomes
        // the result; true means the conversion ran to its end. A curve that is merely skipped
        // therefore still counts as completed.
        const bool completed = ERR_protect(
            [&] {
                MOD__rcv_convert_cp_curves(body);
                return true;
            },
            [](const ERR_record&) { return false; });
        EXPECT_EQ(completed, !c.corrupt_chain);
        // For the refused chain this also shows that the error came before anything was moved:
        // edge, fin, chain and node are as they were.
        if (!c.converted) {
            EXPECT_EQ(edge->curve, N(pe)) << "the PE curve stays";
            EXPECT_EQ(fin->curve, N(pe));
            EXPECT_EQ(DS_node_of_tag(tag), N(pe));
            EXPECT_EQ(before->next, N(pe));
            continue;
        }
        ASSERT_NE(edge->curve, nullptr);
        ASSERT_EQ(DS_node_type(edge->curve), SP_CURVE_nt);
        auto* sp = reinterpret_cast<SP_CURVE_s*>(edge->curve);
        EXPECT_EQ(DS_node_of_tag(tag), nullptr) << "the PE curve is deleted";
        EXPECT_EQ(sp->surface, N(plane));
        EXPECT_EQ(before->next, N(sp));
        EXPECT_EQ(sp->previous, N(before));
        EXPECT_EQ(sp->next, N(after));
        EXPECT_EQ(after->previous, N(sp));
        EXPECT_EQ(sp->owner, N(edge));
        EXPECT_EQ(fin->curve, N(sp)) << "the fin names the new curve, not the deleted one";
        EXPECT_EQ(partner->curve, nullptr);
        EXPECT_EQ(sp->attributes_features, N(attribute));
        EXPECT_EQ(attribute->owner, N(sp));
        EXPECT_EQ(sp->sense, '-');
        EXPECT_EQ(sp->node_id, 7);
        ASSERT_NE(plane->geometric_owner, nullptr);
        EXPECT_EQ(plane->geometric_owner->owner, N(sp)) << "the new curve alone owns the plane";
        // Owners form a ring, so a sole owner is its own next. A longer ring would mean that the
        // PE curve's entry had been left beside the new one.
        EXPECT_EQ(plane->geometric_owner->next, plane->geometric_owner);
        cvec on_sp{};
        // Evaluated at the same parameter as the PE curve was, so this checks that the two run
        // alike, not just that they cover the same line.
        ASSERT_EQ(QCU_cvec_at_parm(&on_sp, nullptr, 0, 0.5, N(sp)), 0);
        EXPECT_NEAR(on_sp.pvec.x, on_pe.pvec.x, 1e-12);
        EXPECT_NEAR(on_sp.pvec.y, on_pe.pvec.y, 1e-12);
        EXPECT_NEAR(on_sp.pvec.z, on_pe.pvec.z, 1e-12);
    }
}

TEST_F(ReceiveDriver, BlockedTestEndsOnACycleOfDependents)
{
    auto* a = reinterpret_cast<OFFSET_SURF_s*>(permanent(OFFSET_SURF_nt));
    auto* b = reinterpret_cast<OFFSET_SURF_s*>(permanent(OFFSET_SURF_nt));
    // Each offset rests on the other, so a test that simply follows bases would go round for ever;
    // that the call returns at all is part of what is checked.
    a->surface = N(b);
    b->surface = N(a);
    auto* curve = reinterpret_cast<INTERSECTION_s*>(permanent(INTERSECTION_nt));
    curve->surface[0] = N(a);
    curve->surface[1] = N(b);
    bool cyclic = false;
    // A cycle counts as blocked, and the flag tells it apart from a dependent that is only waiting
    // for its data.
    EXPECT_TRUE(MOD__rcv_blocked(N(curve), true, &cyclic));
    EXPECT_TRUE(cyclic);

    auto* plane = reinterpret_cast<PLANE_s*>(permanent(PLANE_nt));
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(permanent(OFFSET_SURF_nt));
    offset->surface = N(plane);
    // The same curve now rests on the plane, once directly and once through an offset, so both
    // paths end.
    curve->surface[0] = N(offset);
    curve->surface[1] = N(plane);
    EXPECT_FALSE(MOD__rcv_blocked(N(curve), true, &cyclic)) << "a chain of dependents that ends blocks nothing";
    // The flag still held true from the first call, so this also shows that the function clears
    // it.
    EXPECT_FALSE(cyclic);
}

// A foreign surface already regenerated blocks nothing by itself, but what
// lies beneath it still does.
TEST_F(ReceiveDriver, BlockedTestLooksBeneathARegeneratedForeignSurface)
{
    auto* unfilled = reinterpret_cast<INTERSECTION_s*>(permanent(INTERSECTION_nt));
    auto* plane = reinterpret_cast<PLANE_s*>(permanent(PLANE_nt));
    auto* pe = reinterpret_cast<PE_SURF_s*>(permanent(PE_SURF_nt, 1));
    pe->type = 'I';
    pe->internal_geom[0] = N(unfilled);
    // Only being non-null matters here: it marks the surface as regenerated. The node is a point,
    // so the blocked test must not walk it as a patch tree.
    pe->approx = permanent(POINT_nt);  // stands for its patches
    auto* curve = reinterpret_cast<INTERSECTION_s*>(permanent(INTERSECTION_nt));
    curve->surface[0] = N(pe);
    curve->surface[1] = N(plane);
    bool cyclic = false;
    // Stopping at the regenerated surface would give false; the test has to go on to its internal
    // geometry, where it finds the intersection.
    EXPECT_TRUE(MOD__rcv_blocked(N(curve), true, &cyclic)) << "the intersection beneath it has no chart yet";
    EXPECT_FALSE(cyclic);
    // With a plane beneath instead, nothing on either side is waiting. Only this link changed, so
    // the earlier answer was due to the intersection.
    pe->internal_geom[0] = N(plane);
    EXPECT_FALSE(MOD__rcv_blocked(N(curve), true, &cyclic));
    pe->approx = nullptr;
}

}  // namespace
