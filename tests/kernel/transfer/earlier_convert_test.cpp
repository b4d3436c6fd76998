// The conversion of earlier-modeller files into current parts: a block
// received whole in both forms, names and node numbers, geometry from
// equation arrays, keyed sub-parts, wire and sheet bodies, attributes, and
// files whose earlier model is broken.
#include "earlier_block.h"
#include "earlier_sheet.h"
#include "earlier_writer.h"
#include "receive_driver_fixture.h"

#include "kernel/data/ass.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gtr.h"
#include "kernel/model/top.h"
#include "kernel/maths/gds.h"
#include "kernel/transfer/ass.h"
#include "kernel/transfer/rec.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

using earlier_test::block_layout;
using earlier_test::block_options;
using earlier_test::earlier_file;
using receive_test::ReceiveDriver;
using transfer_test::reports;

// The cast checks nothing at run time, so a wrong T reads the node through another struct's
// layout. DS_node_type is what tells the type, and tests that cannot be sure of it assert that
// first.
template <class T>
T* as(node* n)
{
    return reinterpret_cast<T*>(n);
}

const char* form_name(bool binary) { return binary ? "binary" : "text"; }

// The fixture serves two kinds of test: those that receive a saved file through receive_file, and
// those that call the REC__ and ASS_ functions directly. Both read the outcome from the shared
// report log, which keeps growing within a test until reports().clear() is called.
class EarlierConvert : public ReceiveDriver {
protected:
    // Receives the file through the part receive driver: the status, and
    // the single part received (null when none).
    int receive_file(const earlier_file& f, node** part)
    {
        // The form decides two things that must agree: the ending of the key the file is saved
        // under and the format number given to receive, 2 for binary and 1 for text.
        const std::string key = f.binary() ? "earlier.xmt_bin" : "earlier.xmt_txt";
        f.save(key);
        std::vector<node*> parts;
        // The parts come back in a vector, so several parts would also leave the caller with null.
        // The status is passed on unchanged and has to be checked first.
        const int status = receive(key, f.binary() ? 2 : 1, &parts);
        *part = parts.size() == 1 ? parts[0] : nullptr;
        return status;
    }

    // The match is on the whole unexpanded format string, so expected texts are written with their
    // $d and $s placeholders and with any leading blank or trailing newline. A report left by an
    // earlier case would match too, which is why looping tests clear the log at the start of each
    // pass.
    static bool reported(const std::string& format)
    {
        for (const auto& r : reports())
            if (r.format == format) return true;
        return false;
    }

    // Gathers the log into one string to stream into a failed assertion, so that a refused receive
    // shows which routine complained.
    static std::string reports_text()
    {
        std::string s;
        for (const auto& r : reports()) s += r.routine + ": " + r.format + "\n";
        return s;
    }

    // The name attribute's text on an entity, or "" when none.
    static std::string name_of(node* entity)
    {
        // The definition is looked up by its type number on each call. The text is then built from
        // the pointer and the count returned by ASS_read_field, so it does not rely on a
        // terminating zero.
        ATTRIB_DEF_s* d = ASS_find_attdef_by_type(8017);
        ATTRIBUTE_s* a = ASS_find_attrib(entity, d);
        if (a == nullptr) return "";
        int count = 0;
        const void* v = ASS_read_field(&count, a, 0, nullptr);
        return std::string(static_cast<const char*>(v), static_cast<std::size_t>(count));
    }

    // Faces are reached only through the body's regions and their shells, each level being a list
    // linked by next. The walk is a plain nested loop, so its stack use does not grow with the
    // twenty thousand faces of the last test.
    static std::vector<FACE_s*> faces_of(BODY_s* b)
    {
        std::vector<FACE_s*> out;
        for (REGION_s* r = b->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next) out.push_back(f);
        return out;
    }
    static int count_edges(BODY_s* b)
    {
        int n = 0;
        for (EDGE_s* e = b->edge; e != nullptr; e = e->next) ++n;
        return n;
    }
    // Counts the fins by following forward until the start comes round again. The test stands at
    // the bottom because the start is also the end: a loop of one fin whose forward is itself
    // gives 1. The cap of 1000000 ends the walk on a ring that never returns to its start. The
    // loop must have a halfedge.
    static int loop_length(LOOP_s* loop)
    {
        int n = 0;
        HALFEDGE_s* h = loop->halfedge;
        do {
            ++n;
            h = h->forward;
        } while (h != loop->halfedge && n < 1000000);
        return n;
    }
    static int count_vertices(BODY_s* b)
    {
        int n = 0;
        for (VERTEX_s* v = b->vertex; v != nullptr; v = v->next) ++n;
        return n;
    }
};

TEST_F(EarlierConvert, ABlockInEitherFormReceivesAsOneSoundSolid)
{
    // The same block is written and received twice, so a fault in just one of the two forms shows
    // under its own trace name.
    for (bool binary : {false, true}) {
        SCOPED_TRACE(form_name(binary));
        earlier_file f(binary);
        block_options o;
        // A nonzero type makes write_block add one AT record and list it on its first face, which
        // carries the default name F12. The colour is therefore looked for further down on the
        // face found by that name.
        o.attribute_type = 8001;
        o.attribute_reals = {1.0, 0.0, 0.0};
        earlier_test::write_block(f, o);
        node* part = nullptr;
        ASSERT_EQ(receive_file(f, &part), 0) << reports_text();
        ASSERT_NE(part, nullptr);
        ASSERT_EQ(DS_node_type(part), BODY_nt);
        auto* body = as<BODY_s>(part);
        // The driver leaves state 1 and no key. A body read by REC_part directly, as in the
        // EarlierConvertRead tests, has state 2 and a key instead.
        EXPECT_EQ(body->state, 1);
        EXPECT_EQ(body->key, nullptr);
        EXPECT_EQ(body->body_type, 1);
        const std::vector<FACE_s*> faces = faces_of(body);
        EXPECT_EQ(faces.size(), 6u);
        EXPECT_EQ(count_edges(body), 12);
        EXPECT_EQ(count_vertices(body), 8);
        // The counts above would also hold for a badly linked body, so the full topology check
        // runs as well and its first fault is printed.
        const std::vector<TOP_fault> faults = TOP_check_body(body);
        EXPECT_TRUE(faults.empty()) << (faults.empty() ? "" : faults.front().what);
        FACE_s* named = nullptr;
        for (FACE_s* face : faces) {
            EXPECT_NE(face->surface, nullptr);
            // The number n in a face name F<n> becomes the node id -1 - 4n, so F12 gives -1 - 48 =
            // -49. Finding that id shows that the name was turned into a number and not merely
            // stored.
            if (face->node_id == -49) named = face;
        }
        ASSERT_NE(named, nullptr) << "F12 has node id -1 - 4 * 12";
        // 12 is the largest number among the block's entity names: faces go up to F12, edges to
        // E12 and points to P8.
        EXPECT_GE(body->highest_node_id, 12);
        ATTRIBUTE_s* colour = ASS_find_attrib(reinterpret_cast<node*>(named), ASS_find_attdef_by_type(8001));
        ASSERT_NE(colour, nullptr);
        int count = 0;
        const auto* rgb = static_cast<const double*>(ASS_read_field(&count, colour, 0, nullptr));
        ASSERT_EQ(count, 3);
        EXPECT_EQ(rgb[0], 1.0);
        EXPECT_EQ(rgb[1], 0.0);
        // The part's name is the text that write_block hands to the trailer, not one from a record
        // of the block.
        EXPECT_EQ(name_of(part), "block");
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) EXPECT_NE(e->curve, nullptr);
        for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next) EXPECT_NE(v->point, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Geometry from equation arrays

// What a maker gave: the node, or the failure's format and code.
struct made_or_failed {
    // Null together with an empty failure is a real outcome: the maker returned null without
    // raising an error, as happens when a blend is left out under the options.
    node* made = nullptr;
    std::string failure;
    int code = 0;
};

// Runs a maker so that an error it raises becomes a value the test can compare. ERR_protect calls
// the second function with the error record. The record supplies the code, while the message is
// taken from the newest entry of the report log, or "?" when nothing was logged.
made_or_failed protect(const std::function<node*()>& make)
{
    made_or_failed out;
    ERR_protect(
        [&] {
            // The node travels out through the captured result, because the protected function
            // itself returns an int. If make raises an error, the assignment is not reached and
            // made stays null.
            out.made = make();
            return 0;
        },
        [&](const ERR_record& r) {
            out.failure = reports().empty() ? "?" : reports().back().format;
            out.code = r.code;
            return 0;
        });
    return out;
}

// Each row holds a closure that calls the maker, so nothing is built while the table is set up.
// The loop below runs the closures one at a time under protect, and one bad array cannot stop the
// rest.
TEST_F(EarlierConvert, SurfacesAndCurvesComeFromTheirEquationArrays)
{
    PLANE_s* p1 = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, null_vector);
    PLANE_s* p2 = GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_permanent, null_vector);
    node* planes[2] = {reinterpret_cast<node*>(p1), reinterpret_cast<node*>(p2)};
    // These four points lie on the x axis, where the planes z = 0 and y = 0 meet, so each of them
    // is a valid point of the intersection track. The cases differ only in which of them serve as
    // ends and which as help points.
    const vector a{1, 0, 0}, b{2, 0, 0}, h2{5, 0, 0}, h3{6, 0, 0};
    struct geometry_case {
        const char* name;
        std::function<node*()> make;
        std::string failure;  // "" when it is made
        std::function<void(node*)> check;
    };
    const auto surface = [](int type, std::vector<double> eq) {
        // The equation array is captured by value because the call happens later, in the loop.
        // eq.data() must point into the closure's own copy, as the argument of the outer lambda is
        // gone by then. Its size is passed along as n_eq, which is how a plane with five reals is
        // caught.
        return [type, eq] {
            int status = -1;
            return REC__mak_surface(nullptr, &status, type, static_cast<int>(eq.size()), eq.data(), 0, nullptr,
                                    {0, 0, 0}, null_box, false);
        };
    };
    const auto curve = [&](int type, std::vector<double> eq, vector start, vector end, int n_sf) {
        // The inner lambda copies what it uses, since the arguments of the outer call do not live
        // until the loop runs it. The copy of planes holds the same two node pointers, so the
        // planes themselves have to stay until after the loop.
        return [=] { return REC__mak_curve(type, static_cast<int>(eq.size()), eq.data(), start, end, n_sf, planes); };
    };
    // Builds a checker for the limits of an intersection curve: the type letter expected at each
    // end and the number of hvecs each limit holds. An end of '_' means that no separate second
    // limit is expected, and end_hvecs is then not looked at.
    const auto limits = [](char start, char end, int start_hvecs, int end_hvecs) {
        // An ASSERT that fails in here returns from this lambda only. The loop carries on and
        // still deletes the node that was made.
        return [=](node* n) {
            ASSERT_EQ(DS_node_type(n), INTERSECTION_nt);
            auto* ix = as<INTERSECTION_s>(n);
            ASSERT_NE(ix->start, nullptr);
            EXPECT_EQ(ix->start->type, start);
            EXPECT_EQ(DS_variable_length(ix->start), start_hvecs);
            // A closed track may have a null end limit or share the start limit. Both are
            // accepted.
            if (end == '_') {
                EXPECT_TRUE(ix->end == nullptr || ix->end == ix->start) << "one limit serves both ends";
            } else {
                ASSERT_NE(ix->end, nullptr);
                EXPECT_EQ(ix->end->type, end);
                EXPECT_EQ(DS_variable_length(ix->end), end_hvecs);
            }
        };
    };
    // Each help point takes three reals, so these arrays hold one, two and three of them: the
    // origin, then H2 at (5, 0, 0), then H3 at (6, 0, 0).
    const std::vector<double> h1_only = {0, 0, 0};
    const std::vector<double> two_help = {0, 0, 0, h2.x, h2.y, h2.z};
    const std::vector<double> three_help = {0, 0, 0, h2.x, h2.y, h2.z, h3.x, h3.y, h3.z};
    // Types 199, 299 and 399 go with one, two and three help points, that is 3, 6 and 9 reals; 12
    // reals under 499 are refused. An end that falls on a terminator (H2, or H3 for type 399)
    // gives an 'O' limit of two hvecs, and another end an 'L' limit of one. For 299 from a to H2
    // that makes 'L' with 1 and 'O' with 2.
    const geometry_case cases[] = {
        {"cone with a negative sine", surface(3, {0, 0, 0, 0, 0, 1, 2, -0.5, std::sqrt(0.75)}), "",
         [](node* n) {
             ASSERT_EQ(DS_node_type(n), CONE_nt);
             auto* c = as<CONE_s>(n);
             // A cone with axis (0, 0, 1) and sine -0.5 is turned round: the axis becomes (0, 0,
             // -1) and the sine 0.5, so the half angle of a finished cone is positive.
             EXPECT_EQ(c->axis.z, -1.0);
             EXPECT_EQ(c->sin_half_angle, 0.5);
         }},
        {"surface type 6", surface(6, {0, 0, 0}), "Unknown surface type $d", nullptr},
        {"plane with five reals", surface(1, {0, 0, 0, 0, 0}), "surf n_eq n_sf wrong", nullptr},
        {"ellipse track with equal radii", curve(3, {0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 2}, null_vector, null_vector, 0), "",
         [](node* n) {
             ASSERT_EQ(DS_node_type(n), CIRCLE_nt);
             // The last two reals are the radii. Equal values, 2 and 2, give a circle, while 2 and
             // 1 in the next case stay an ellipse.
             EXPECT_EQ(as<CIRCLE_s>(n)->radius, 2.0);
         }},
        {"ellipse track", curve(3, {0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 1}, null_vector, null_vector, 0), "",
         [](node* n) { EXPECT_EQ(DS_node_type(n), ELLIPSE_nt); }},
        {"implied line", curve(1, {}, a, b, 0), "", [](node* n) { EXPECT_EQ(DS_node_type(n), LINE_nt); }},
        {"implied line with one end", curve(1, {}, a, a, 0), "implied line has same or null ends", nullptr},
        {"track type 4", curve(4, {}, a, b, 0), "Unknown curve type $d", nullptr},
        {"199 closed", curve(199, h1_only, a, a, 2), "", limits('H', '_', 1, 0)},
        {"199 open", curve(199, h1_only, a, b, 2), "", limits('L', 'L', 1, 1)},
        {"299 ends at H2", curve(299, two_help, h2, h2, 2), "", limits('O', 'O', 2, 2)},
        {"299 start at H2", curve(299, two_help, h2, b, 2), "", limits('O', 'L', 2, 1)},
        {"299 end at H2", curve(299, two_help, a, h2, 2), "", limits('L', 'O', 1, 2)},
        {"299 closed elsewhere", curve(299, two_help, a, a, 2), "Closed 299 ends not at terminator", nullptr},
        {"399 with H2 at H3", curve(399, {0, 0, 0, 5, 0, 0, 5, 0, 0}, a, b, 2), "Closed 399", nullptr},
        {"399 reversed", curve(399, three_help, h3, b, 2), "reversed 399", nullptr},
        {"399 both terminators", curve(399, three_help, h2, h3, 2), "", limits('O', 'O', 2, 2)},
        {"399 open", curve(399, three_help, a, b, 2), "", limits('L', 'L', 1, 1)},
        {"499", curve(499, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, a, b, 2), "Number of help points (%d) wrong", nullptr},
        {"199 with one surface", curve(199, h1_only, a, b, 1), "Track type $d, n_eq $d, n_sf $d", nullptr},
    };
    for (const geometry_case& c : cases) {
        SCOPED_TRACE(c.name);
        // protect reads the newest log entry, so the log is emptied to keep an earlier case's
        // message from being taken for this one's.
        reports().clear();
        const made_or_failed got = protect(c.make);
        if (c.failure.empty()) {
            ASSERT_NE(got.made, nullptr) << got.failure;
            // The rows that expect a failure carry a null checker, and the rows that expect a node
            // carry a real one. An empty std::function would throw if it were called.
            if (c.check) c.check(got.made);
            GDS_delete_node(got.made);
        } else {
            EXPECT_EQ(got.made, nullptr);
            EXPECT_EQ(got.failure, c.failure);
            // Every refusal in this table has the same code, so the message alone tells which rule
            // turned the array down.
            EXPECT_EQ(got.code, REC_code_corrupt);
        }
    }
    // Three zeros, then the nine reals of a unit matrix, then a final 1: thirteen in all, the
    // count passed to REC__mak_transform. The TF record in the keyed token test holds the same
    // thirteen reals.
    const double identity[13] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1};
    TRANSFORM_s* tf = REC__mak_transform(13, identity);
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(GTR_classify_transform(tf), 0) << "the identity";
    GDS_delete_node(reinterpret_cast<node*>(tf));
    // The planes go last, because the intersection curves made in the loop were built on them.
    GDS_delete_node(planes[0]);
    GDS_delete_node(planes[1]);
}

TEST_F(EarlierConvert, ATrackWithoutEndsIsTheIntersectionThroughItsHelpPoint)
{
    // The planes z = 0 and y = 0 meet along the x axis; the help point lies
    // on it.
    PLANE_s* p1 = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, null_vector);
    PLANE_s* p2 = GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_permanent, null_vector);
    node* planes[2] = {reinterpret_cast<node*>(p1), reinterpret_cast<node*>(p2)};
    const double eq[3] = {0.5, 0, 0};
    // Null vectors are passed for both ends, so the single help point (0.5, 0, 0) is all that says
    // where on the intersection the curve lies.
    const made_or_failed got =
        protect([&] { return REC__mak_curve(199, 3, eq, null_vector, null_vector, 2, planes); });
    ASSERT_NE(got.made, nullptr) << got.failure;
    // Two planes meet in a straight line, which the plane/plane pair gives
    // as a line; other pairs give an intersection curve.
    ASSERT_TRUE(DS_node_type(got.made) == LINE_nt || DS_node_type(got.made) == INTERSECTION_nt)
        << DS_node_type(got.made);
    cvec on{};
    // Testing the position works for either type of node allowed above, whereas the limits or the
    // direction would need a branch for each.
    EXPECT_TRUE(COI_pvec_curve(&on, {0.5, 0, 0}, got.made, NULL_DOUBLE)) << "through the help point";
}

TEST_F(EarlierConvert, BlendsOfUnsupportedKindsFailOrAreLeftOutUnderTheOptions)
{
    PLANE_s* p1 = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, null_vector);
    PLANE_s* p2 = GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_permanent, null_vector);
    node* sides[2] = {reinterpret_cast<node*>(p1), reinterpret_cast<node*>(p2)};
    const box within{{-1, 1}, {-1, 1}, {-1, 1}};
    // These options change how an unsupported blend is treated: with them the same call that
    // raised an error returns null and sets the status. The flags are a local array, which lives
    // as long as the options that point at it.
    unsigned char flags[2] = {0, 1};
    MOD_problems options{};
    options.options = flags;
    // The fifth real carries the kind of blend: 1 is the pseudo rolling ball, 0 the offset blend
    // and 2 the rolling ball. The other values stay the same, so the three outcomes differ by kind
    // and options alone.
    const auto blend = [&](MOD_problems* o, double kind, int* status) {
        const double eq[6] = {0.1, 0.1, 0, 0, kind, 0};
        return protect([&] { return REC__mak_surface(o, status, 107, 6, eq, 2, sides, {0, 0, 0}, within, false); });
    };
    int status = -1;
    made_or_failed got = blend(nullptr, 1.0, &status);
    EXPECT_EQ(got.failure, "rejected pseudo rolling ball blend");
    EXPECT_EQ(got.code, REC_code_withdrawn_blend);
    // The log need not be cleared between these calls, since protect takes the newest message. The
    // offset blend has a message of its own, so the two refusals can be told apart.
    got = blend(nullptr, 0.0, &status);
    EXPECT_EQ(got.failure, "rejected offset blend");
    // Left out is not the same as failed: no error is raised, made is null, and a status of 1
    // tells the caller so.
    got = blend(&options, 1.0, &status);
    EXPECT_EQ(got.made, nullptr);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(status, 1);
    got = blend(nullptr, 2.0, &status);
    ASSERT_NE(got.made, nullptr) << got.failure;
    // A rolling ball between two planes runs on a straight spine: the blend
    // constructor gives it as the cylinder it is.
    if (DS_node_type(got.made) == CYLINDER_nt) return;
    ASSERT_EQ(DS_node_type(got.made), BLENDED_EDGE_nt);
    EXPECT_EQ(as<BLENDED_EDGE_s>(got.made)->blend_type, 'R');
}

TEST_F(EarlierConvert, ATrackOnABlendWhoseChartFailsGrowsTheBlendSpineToTheSizeBox)
{
    // A rolling ball between a cylinder about z and a wider one about x,
    // sought in a small box: its spine is a short piece of the curve where
    // the offsets meet. A track from that blend to a plane whose ends lie
    // on neither surface has no chart, however far the spine grows: the
    // spine is grown step by step to the size box and the track refused.
    CYLINDER_s* about_z = GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_permanent, null_vector);
    CYLINDER_s* about_x = GDS_create_cylinder({0, 0, 0}, {1, 0, 0}, 2.0, '+', DS_permanent, null_vector);
    node* sides[2] = {reinterpret_cast<node*>(about_z), reinterpret_cast<node*>(about_x)};
    // The starting point is chosen to lie on the spine. Adding the blend's 0.1 to the cylinder
    // radii 1 and 2 gives 1.1 about z and 2.1 about x, and (1.1, 0, 2.1) is at exactly those
    // distances from the two axes. The box is centred on it and reaches 0.3 each way.
    const vector near{1.1, 0, 2.1};
    const box within{{0.8, 1.4}, {-0.3, 0.3}, {1.8, 2.4}};
    const double eq[6] = {0.1, 0.1, 0, 0, 2.0, 0};
    int status = -1;
    const made_or_failed blend =
        protect([&] { return REC__mak_surface(nullptr, &status, 107, 6, eq, 2, sides, near, within, false); });
    ASSERT_NE(blend.made, nullptr) << blend.failure;
    // The spine can be examined only on a true blend surface, so a simplified result, which the
    // previous test allows, would be no use here.
    ASSERT_EQ(DS_node_type(blend.made), BLENDED_EDGE_nt);
    node* spine = as<BLENDED_EDGE_s>(blend.made)->spine;
    ASSERT_EQ(DS_node_type(spine), INTERSECTION_nt);
    CHART_s* before = as<INTERSECTION_s>(spine)->chart;
    ASSERT_NE(before, nullptr);
    // The number is taken now because the extension works on this same spine node, and afterwards
    // there would be nothing to compare with.
    const int points_before = QCU_chart_count(before);
    PLANE_s* plane = GDS_create_plane({0, 0, 2.05}, {0, 0, 1}, DS_permanent, null_vector);
    node* surfaces[2] = {blend.made, reinterpret_cast<node*>(plane)};
    // Both ends are at z = 5 while the plane is at z = 2.05, so no amount of growing brings the
    // track to them.
    const hvec ends[2] = {GDS_bare_hvec({5, 5, 5}), GDS_bare_hvec({-5, 5, 5})};
    INTERSECTION_s* track =
        GDS_create_intersection(surfaces[0], surfaces[1], 'L', &ends[0], 'L', &ends[1], DS_permanent);
    // The blend was made under the same log, so it is cleared to ensure that the messages checked
    // below come from the extension.
    reports().clear();
    const made_or_failed got = protect([&] {
        REC__extend_track_spines(reinterpret_cast<node*>(track));
        return reinterpret_cast<node*>(track);
    });
    EXPECT_EQ(got.failure, "spine box cannot be made bigger than size box\n");
    EXPECT_EQ(got.code, REC_code_corrupt);
    // protect returns only the last message, which is the final refusal. The doubling steps are
    // reported before it, so the whole log has to be searched for them.
    EXPECT_TRUE(std::any_of(reports().begin(), reports().end(), [](const auto& r) {
        return r.format == "spine box doubled outside size box\n";
    })) << "the box was doubled up to the size box";
    // The chart is read again from the spine, because the pointer taken before the extension may
    // no longer be the spine's chart.
    CHART_s* after = as<INTERSECTION_s>(spine)->chart;
    ASSERT_NE(after, nullptr);
    EXPECT_GT(QCU_chart_count(after), points_before) << "the blend's own spine was extended";
}

// ---------------------------------------------------------------------------
// Attributes from earlier data

TEST_F(EarlierConvert, AttributesAreMadeFromTheirEarlierArrays)
{
    // A row gives the three arrays of an earlier attribute and what should become of them. An
    // empty field0 means the reals are not compared, as for the name, whose field 0 is text.
    struct attribute_case {
        const char* name;
        int type;
        std::vector<double> reals;
        std::vector<int> ints;
        std::vector<std::string> texts;
        bool made;
        std::vector<double> field0;  // reals of field 0 when made and real
        int field1 = 0;              // the integer of field 1 (0: not looked at)
    };
    // The hatching rows show how an absent integer is derived from the sign of the fourth real.
    // With 4 the reals stay and the integer becomes 1; with -4 the reals become 4, 0, 0, 0 and the
    // integer 2. If an integer is given, here 7, the reals are kept as they are, sign included.
    // For a colour, two reals are too few, and a fourth is ignored.
    const attribute_case cases[] = {
        {"colour with two reals", 8001, {1, 0}, {}, {}, false, {}},
        {"colour with four reals", 8001, {1, 0.5, 0, 9}, {}, {}, true, {1, 0.5, 0}},
        {"hatching with a negative fourth real", 8003, {1, 2, 3, -4}, {}, {}, true, {4, 0, 0, 0}, 2},
        {"hatching with a positive fourth real", 8003, {1, 2, 3, 4}, {}, {}, true, {1, 2, 3, 4}, 1},
        {"hatching with an integer", 8003, {1, 2, 3, -4}, {7}, {}, true, {1, 2, 3, -4}, 7},
        {"translucency without reals", 8015, {}, {}, {}, true, {0.5}},
        {"reflectivity without its integer", 8014, {1, 2, 3, 4}, {}, {}, false, {}},
        {"name without text", 8017, {}, {}, {}, false, {}},
        {"name", 8017, {}, {}, {"F012"}, true, {}},
        {"the earlier blend attribute", 8018, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5}, {}, false, {}},
    };
    for (const attribute_case& c : cases) {
        SCOPED_TRACE(c.name);
        reports().clear();
        ATTRIB_DEF_s* d = ASS_find_attdef_by_type(c.type);
        ASSERT_NE(d, nullptr);
        std::vector<const char*> texts;
        // The pointers lead into the strings of the table row, which outlive the call.
        for (const std::string& t : c.texts) texts.push_back(t.c_str());
        int status = -1;
        ATTRIBUTE_s* a = ASS_alloc_attribute(&status, d, static_cast<int>(c.reals.size()), c.reals.data(),
                                             static_cast<int>(c.ints.size()), c.ints.data(),
                                             static_cast<int>(texts.size()), texts.data());
        EXPECT_EQ(a != nullptr, c.made);
        EXPECT_EQ(status, c.made ? 1 : 0);
        // This type is turned down although both its arrays are filled. The message is checked as
        // well, to show that the type was refused and not the data.
        if (c.type == 8018) {
            EXPECT_TRUE(reported("unsupported system attribute $d")) << reports_text();
        }
        if (a == nullptr) continue;
        if (!c.field0.empty()) {
            int count = 0;
            const auto* v = static_cast<const double*>(ASS_read_field(&count, a, 0, nullptr));
            ASSERT_EQ(count, static_cast<int>(c.field0.size()));
            for (int k = 0; k < count; ++k) EXPECT_EQ(v[k], c.field0[k]);
        }
        if (c.field1 != 0) {
            int count = 0;
            const auto* v = static_cast<const int*>(ASS_read_field(&count, a, 1, nullptr));
            ASSERT_EQ(count, 1);
            EXPECT_EQ(v[0], c.field1);
        }
        if (c.type == 8017) {
            // "F012" has four characters, so the field length does not count a terminating zero.
            EXPECT_EQ(ASS_field_length(a, 0), 4);
        }
        ASS_delete_attrib(a);
    }
}

TEST_F(EarlierConvert, AUserDefinitionTakesOneValuePerFieldAndNothingWhenTheDataRunOut)
{
    const unsigned char actions[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bool owners[13] = {};
    // All thirteen owner flags are set, so the definition puts no limit on what may own the
    // attribute.
    for (bool& o : owners) o = true;
    const unsigned char fields[3] = {1, 7, 3};  // integer, axis, text
    ATTRIB_DEF_s* d = nullptr;
    // 12 is the length of the identifier text, which is passed along with the pointer and must
    // change with it.
    ASSERT_EQ(ASS_create_attdef(&d, 9123, ASS_make_attdef_id("ZEL/TYUA_123", 12), actions, owners, 3, fields), 1);
    const double six[6] = {1, 2, 3, 0, 0, 1};
    const int one[1] = {5};
    const char* text[1] = {"abc"};
    // Counted after the definition has been made, so that its own nodes are not taken for nodes
    // left by the failed attribute.
    const int before = permanent_nodes();
    int status = -1;
    // The integer field comes first and can be filled from the one integer given. The axis then
    // needs six reals and finds five, so the failure comes when the work is already under way.
    // That is what makes the node count below worth checking.
    EXPECT_EQ(ASS_alloc_attribute(&status, d, 5, six, 1, one, 1, text), nullptr) << "five reals for an axis";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(permanent_nodes(), before) << "the attribute made on the way is deleted";
    ATTRIBUTE_s* a = ASS_alloc_attribute(&status, d, 6, six, 1, one, 1, text);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(status, 1);
    // The counts follow from the definition's fields: six reals for the axis, one integer and one
    // text. They have to agree with the lists packed further down.
    const ASS_earlier_counts counts = count_attrib_values(d);
    EXPECT_EQ(counts.reals, 6);
    EXPECT_EQ(counts.ints, 1);
    EXPECT_EQ(counts.texts, 1);
    LIST_s* reals = nullptr;
    LIST_s* ints = nullptr;
    LIST_s* lengths = nullptr;
    char buffer[8];
    // Filled with 'x' first, so the zeros expected after the text can only come from
    // pack_attribute. "abc" takes bytes 0 to 2, and bytes 3 to 7 must be cleared.
    std::memset(buffer, 'x', sizeof buffer);
    // The three lists start null and are created by the call, after which the test owns and frees
    // them. The texts go end to end into the buffer, with one entry per text in lengths.
    pack_attribute(&reals, &ints, &lengths, buffer, sizeof buffer, a);
    ASSERT_NE(reals, nullptr);
    ASSERT_NE(ints, nullptr);
    ASSERT_NE(lengths, nullptr);
    EXPECT_EQ(reals->list_length, 6);
    EXPECT_EQ(ints->list_length, 1);
    EXPECT_EQ(lengths->list_length, 1);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    for (std::size_t k = 3; k < sizeof buffer; ++k) EXPECT_EQ(buffer[k], 0) << "the rest cleared";
    LIS_free(reals);
    LIS_free(ints);
    LIS_free(lengths);
    ASS_delete_attrib(a);
}

// The earlier form of the blend and hatching definitions is their first
// two fields: reals, then integers; later fields have no place in it.
TEST_F(EarlierConvert, TheEarlierFormOfABlendHoldsItsFirstTwoFieldsOnly)
{
    struct earlierconv_pack_case {
        int type;
        int reals;
        int ints;
    };
    // Each row gives a definition type with the number of reals its field 0 takes here and the
    // number of integers for field 1.
    const earlierconv_pack_case cases[] = {{8018, 8, 5}, {8002, 5, 2}, {8003, 4, 1}, {8014, 4, 1}};
    const double values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int integers[5] = {1, 2, 3, 4, 5};
    const double later[3] = {9, 9, 9};
    for (const earlierconv_pack_case& c : cases) {
        SCOPED_TRACE(c.type);
        ATTRIB_DEF_s* d = ASS_find_attdef_by_type(c.type);
        ASSERT_NE(d, nullptr);
        ATTRIBUTE_s* a = ASS_make_attrib(d);
        ASS_set_field(a, 0, c.reals, values);
        ASS_set_field(a, 1, c.ints, integers);
        // Every field after the second is filled with a 9, a value found in neither of the first
        // two arrays. If a later field got into the packed reals, the list would be too long or
        // end in 9.
        for (int field = 2; field < ASS_n_fields(d); ++field) ASS_set_field(a, field, 1, later);
        // The counts are worked out from the definition and the lists from an attribute. The two
        // must match, or whoever sizes an array by the counts would disagree with the packed data.
        const ASS_earlier_counts counts = count_attrib_values(d);
        LIST_s* reals = nullptr;
        LIST_s* ints = nullptr;
        LIST_s* lengths = nullptr;
        // No definition here has text in its earlier form, so no buffer is given, and the list of
        // lengths is expected to stay null.
        pack_attribute(&reals, &ints, &lengths, nullptr, 0, a);
        ASSERT_NE(reals, nullptr);
        ASSERT_NE(ints, nullptr);
        EXPECT_EQ(lengths, nullptr);
        EXPECT_EQ(reals->list_length, counts.reals);
        EXPECT_EQ(ints->list_length, counts.ints);
        double last = 0;
        // Entries are numbered from 1, so the list's length is the position of its last entry. For
        // type 8018 that is the eighth real, values[7] = 8.
        LIS_read_entries(&last, reals, reals->list_length, 1);
        EXPECT_EQ(last, values[c.reals - 1]) << "the last real is field 0's";
        LIS_free(reals);
        LIS_free(ints);
        ASS_delete_attrib(a);
    }
}

// ---------------------------------------------------------------------------
// The conversion through the reader

class EarlierConvertRead : public EarlierConvert {
protected:
    // REC_part on the file: the result and the part.
    int read(const earlier_file& f, node** part, MOD_problems* options = nullptr)
    {
        // Each call overwrites the same file, so a test can read one block twice under different
        // options.
        f.save("convert.dat");
        *part = nullptr;
        // 11 is the length of "convert.dat". The reader's own results are small numbers such as 0,
        // 3 and 6, and an error that gets past it comes back shifted by -1000, so the two are not
        // confused.
        return ERR_protect([&] { return REC_part(part, options, "convert.dat", 11, f.binary()); },
                           [&](const ERR_record& r) { return -1000 - r.code; });
    }
};

TEST_F(EarlierConvertRead, NamesThatAreNoKeyNumbersStayAsNameAttributes)
{
    earlier_file f(false);
    block_options o;
    // F012 has a leading zero, so the number 12 alone could not give the name back. F2000000000
    // would need the id -1 - 4 * 2000000000 = -8000000001, far below the smallest 32-bit int. Both
    // have to survive as name attributes.
    o.face_names[1] = "F012";
    o.face_names[2] = "F2000000000";
    // SI is not among the values write_block gives the body record. An entry in given can thus add
    // a value as well as replace one.
    o.given[block_layout::body]["SI"] = earlier_file::keyed({{block_layout::surface + 3, "S3"}});
    earlier_test::write_block(f, o);
    node* part = nullptr;
    ASSERT_EQ(read(f, &part), REC_result_received) << reports_text();
    auto* body = as<BODY_s>(part);
    EXPECT_EQ(body->state, 2);
    ASSERT_NE(body->key, nullptr);
    EXPECT_GE(body->highest_node_id, 12);
    int positive_named = 0;
    for (FACE_s* face : faces_of(body)) {
        const std::string name = name_of(reinterpret_cast<node*>(face));
        if (name == "F012" || name == "F2000000000") {
            // A face whose name stays an attribute gets an ordinary positive id. Negative ids
            // belong to names that were turned into numbers, such as -49 for F12.
            EXPECT_GT(face->node_id, 0) << name;
            ++positive_named;
        }
        if (name == "S3") ADD_FAILURE() << "a surface's name is on the surface";
        if (face->surface != nullptr && name_of(face->surface) == "S3") {
            // The node's leading int is read directly, without naming the kind of surface, so this
            // check depends on the layout of the surface structs.
            EXPECT_GT(*reinterpret_cast<int*>(face->surface), 0);
        }
    }
    EXPECT_EQ(positive_named, 2) << "F2000000000 would overflow its node id: kept as a name";
}

TEST_F(EarlierConvertRead, TwoEdgesOnOneIntersectionTrackGetOneCurveEach)
{
    // Edges 1 and 2 of the block name one intersection track of the planes
    // z = 0 and x = 0 (one help point): each edge gets an intersection
    // curve of its own, bounded by its own vertices.
    using L = block_layout;
    earlier_file f(false);
    block_options o;
    // Only the edge's reference is changed. The track record that belonged to this edge is still
    // written, since the schema announces twelve tracks.
    o.given[L::edge + 1]["TR"] = earlier_file::ints({L::track});
    o.given[L::track]["TY"] = earlier_file::ints({199});
    // The block's first edge runs from (0, 0, 0) to (0, 1, 0), so the help point is its middle. It
    // lies on both planes named in TS: surface 0 is z = 0 and surface 4 is x = 0.
    o.given[L::track]["EQ"] = earlier_file::reals({0, 0.5, 0}, true);
    o.given[L::track]["TS"] = earlier_file::ints({L::surface, L::surface + 4});
    earlier_test::write_block(f, o);
    node* part = nullptr;
    ASSERT_EQ(read(f, &part), REC_result_received) << reports_text();
    std::vector<EDGE_s*> on_track;
    // The block's other edges keep their straight tracks and become lines, so filtering by node
    // type leaves just the edges on the shared track.
    for (EDGE_s* e = as<BODY_s>(part)->edge; e != nullptr; e = e->next)
        if (e->curve != nullptr && DS_node_type(e->curve) == INTERSECTION_nt) on_track.push_back(e);
    ASSERT_EQ(on_track.size(), 2u);
    EXPECT_NE(on_track[0]->curve, on_track[1]->curve) << "one curve each";
    for (EDGE_s* e : on_track) {
        auto* curve = as<INTERSECTION_s>(e->curve);
        ASSERT_NE(curve->start, nullptr);
        ASSERT_NE(curve->end, nullptr);
        // The first hvec of a limit holds the position of that end.
        const vector ends[2] = {GDS_hvecs(curve->start->hvec)[0].pvec, GDS_hvecs(curve->end->hvec)[0].pvec};
        const vector vertices[2] = {e->halfedge->vertex->point->pvec, e->halfedge->other->vertex->point->pvec};
        // Either pairing will do, because the curve may run with the edge's halfedge or against
        // it. The comparison is on squared distance, so 1e-20 means the points are within 1e-10 of
        // each other.
        const bool same = dot(ends[0] - vertices[1], ends[0] - vertices[1]) < 1e-20 &&
                          dot(ends[1] - vertices[0], ends[1] - vertices[0]) < 1e-20;
        const bool swapped = dot(ends[0] - vertices[0], ends[0] - vertices[0]) < 1e-20 &&
                             dot(ends[1] - vertices[1], ends[1] - vertices[1]) < 1e-20;
        EXPECT_TRUE(same || swapped) << "the limits are the edge's own vertices";
    }
}

// The records 1 to 6 of a body of one face whose loop is a single corner (a
// vertex with no incoming halfedge) at (1, 2, 3), under a schema of the
// caller's that names at least their six types.
void write_one_corner_face_records(earlier_file& f)
{
    // The records link up by index: the body names shell 2, face 3 and point 4, the face's loop
    // starts at corner 6, and the corner leads through point 4 to the position in record 5. The
    // face gets no SF value and so has no surface. A caller calls schema first, numbers its own
    // records from 7 and writes the trailer last.
    f.record(1, "BY",
             {{"SE", earlier_file::counted({2})},
              {"FI", earlier_file::keyed({{3, "F1"}})},
              {"PI", earlier_file::keyed({{4, "P1"}})},
              {"RA", earlier_file::reals({1e-8})},
              {"RN", earlier_file::reals({1e-11})}});
    f.record(2, "SH");
    f.record(3, "FA", {{"VR", earlier_file::counted({6})}, {"SL", earlier_file::ints({2})}});
    f.record(4, "PT", {{"GP", earlier_file::ints({5})}});
    f.record(5, "GP", {{"CO", earlier_file::reals({1, 2, 3}, true)}});
    f.record(6, "VR", {{"PT", earlier_file::ints({4})}});
}

// A body of one face whose loop is a single corner at (1, 2, 3).
void write_one_corner_face(earlier_file& f)
{
    f.schema({{"BY", 1}, {"SH", 1}, {"FA", 1}, {"PT", 1}, {"GP", 1}, {"VR", 1}});
    write_one_corner_face_records(f);
    f.trailer();
}

TEST_F(EarlierConvertRead, ACornerWithoutIncomingHalfedgeGivesAOneFinLoopAndAWireBody)
{
    earlier_file f(false);
    write_one_corner_face(f);
    node* part = nullptr;
    ASSERT_EQ(read(f, &part), REC_result_received) << reports_text();
    auto* body = as<BODY_s>(part);
    // The file says nothing about the kind of body. It is worked out from the topology, and a lone
    // face without a surface comes out as 2, a wire body.
    EXPECT_EQ(body->body_type, 2) << "a surfaceless single face";
    const std::vector<FACE_s*> faces = faces_of(body);
    ASSERT_EQ(faces.size(), 1u);
    HALFEDGE_s* h = faces[0]->loop->halfedge;
    ASSERT_NE(h, nullptr);
    // A ring of one fin points at itself both ways. Code that walks the loop relies on this to
    // stop after a single step.
    EXPECT_EQ(h->forward, h);
    EXPECT_EQ(h->backward, h);
    ASSERT_NE(h->vertex, nullptr);
    EXPECT_EQ(h->vertex->point->pvec.z, 3.0);
}

TEST_F(EarlierConvertRead, AFaceSurfaceIsSoughtNearTheMiddleOfItsFirstFin)
{
    // The point a face's surface is made near: the middle of the first fin
    // of its first loop, whichever way that fin runs along its line; a fin
    // without an edge gives its vertex.
    struct reference_case {
        const char* name;
        bool one_fin_loop;
    };
    const reference_case cases[] = {{"block faces", false}, {"a loop of one fin", true}};
    for (const reference_case& c : cases) {
        SCOPED_TRACE(c.name);
        earlier_file f(false);
        if (c.one_fin_loop) {
            write_one_corner_face(f);
        } else {
            earlier_test::write_block(f);
        }
        node* part = nullptr;
        ASSERT_EQ(read(f, &part), REC_result_received) << reports_text();
        // These count the first fins that run along their line and those that run against it. The
        // middle of an edge is easy to get right one way and wrong the other, so the block has to
        // supply both.
        int along = 0, against = 0;
        for (FACE_s* face : faces_of(as<BODY_s>(part))) {
            HALFEDGE_s* fin = face->loop->halfedge;
            // The vertex is the answer for a fin without an edge, as in the loop of one corner. It
            // is replaced by the middle of the edge when there is one.
            vector expected = fin->vertex->point->pvec;
            if (fin->edge != nullptr) {
                const vector a = fin->vertex->point->pvec, b = fin->other->vertex->point->pvec;
                expected = 0.5 * (a + b);
                const auto* line = as<LINE_s>(fin->edge->curve);
                ASSERT_EQ(DS_node_type(line), LINE_nt);
                // The fin runs from its vertex to its partner's.
                (dot(b - a, line->direction) > 0 ? along : against) += 1;
            }
            const vector got = REC__face_reference_point(face);
            EXPECT_LT(dot(got - expected, got - expected), 1e-20)
                << "(" << got.x << ", " << got.y << ", " << got.z << ")";
        }
        // The loop of one corner has no edge, so both counts stay at 0 there and only the block is
        // asked for them.
        if (!c.one_fin_loop) {
            EXPECT_GT(along, 0) << "a first fin along its line";
            EXPECT_GT(against, 0) << "a first fin against its line";
        }
    }
}

TEST_F(EarlierConvertRead, AKeyedTokenWithoutPartGivesAnEmptyStoredBody)
{
    earlier_file f(false);
    f.schema({{"AS", 1}, {"IN", 1}, {"TK", 1}, {"TF", 1}, {"CS", 1}});
    // The chain runs from the assembly to instance 2, on to token 3 with transform 4, and from the
    // token to its key in record 5. No record holds a body, so the body expected below has to be
    // made by the conversion.
    f.record(1, "AS", {{"IN", earlier_file::keyed({{2, "I1"}})}, {"RA", earlier_file::reals({1e-8})},
                       {"RN", earlier_file::reals({1e-11})}});
    f.record(2, "IN", {{"OB", earlier_file::ints({3})}, {"TF", earlier_file::ints({4})}});
    f.record(3, "TK", {{"KY", earlier_file::ints({5})}, {"BA", earlier_file::ints({4})}});
    f.record(4, "TF", {{"TV", earlier_file::reals({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1})}});
    // The key is written through a lambda because any callable that takes the file can serve as a
    // value writer, and complex is called on the writer directly.
    f.record(5, "CS", {{"CS", [](earlier_file& w) { w.complex(3, "abc*E"); }}});
    f.trailer();
    node* part = nullptr;
    ASSERT_EQ(read(f, &part), REC_result_received) << reports_text();
    ASSERT_EQ(DS_node_type(part), ASSEMBLY_nt);
    INSTANCE_s* i = as<ASSEMBLY_s>(part)->sub_instance;
    ASSERT_NE(i, nullptr);
    ASSERT_NE(i->part, nullptr);
    ASSERT_EQ(DS_node_type(i->part), BODY_nt);
    auto* sub = as<BODY_s>(i->part);
    EXPECT_EQ(sub->state, 2);
    ASSERT_NE(sub->key, nullptr);
    // The link has to go both ways: the instance points at the stored body, and the body points
    // back at its first reference, this instance.
    EXPECT_EQ(sub->ref_instance, i);
    EXPECT_NE(i->transform, nullptr);
}

TEST_F(EarlierConvertRead, AnUnknownAttributeTypeIsDroppedAndTheReceiveGoesOn)
{
    earlier_file f(false);
    block_options o;
    // No definition answers to this type number. Unlike attribute data that do not match, which
    // stop the receive, an unknown type costs the file only that attribute.
    o.attribute_type = 7777;
    o.attribute_reals = {1};
    earlier_test::write_block(f, o);
    node* part = nullptr;
    ASSERT_EQ(read(f, &part), REC_result_received) << reports_text();
    EXPECT_TRUE(reported("Unknown attribute type $d"));
}

TEST_F(EarlierConvertRead, AnAttributeOnASurfaceNoPartHoldsIsDropped)
{
    // A surface record of its own, named by no face: nothing holds it and
    // it is deleted; the colour on it goes with a warning.
    earlier_file f(false);
    // The schema has to announce SF and AT on top of the six types used by the shared records.
    f.schema({{"BY", 1}, {"SH", 1}, {"FA", 1}, {"PT", 1}, {"GP", 1}, {"VR", 1}, {"SF", 1}, {"AT", 1}});
    write_one_corner_face_records(f);
    // Surface 7 lists the colour in record 8 as its own, but the face in record 3 names no
    // surface. The colour therefore has a proper owner record that ends up without a node.
    f.record(7, "SF", {{"AL", earlier_file::counted({8})}, {"EQ", earlier_file::reals({0, 0, 0, 0, 0, 1}, true)},
                       {"TY", earlier_file::ints({1})}});
    f.record(8, "AT", {{"AY", earlier_file::ints({8001})}, {"IR", earlier_file::reals({1, 0, 0}, true)}});
    f.trailer();
    node* part = nullptr;
    ASSERT_EQ(read(f, &part), REC_result_received) << reports_text();
    EXPECT_TRUE(reported("Attribute of type $d dropped: its owner $s has no node")) << reports_text();
    EXPECT_TRUE(DS_check(2));
}

// An attribute record that no attribute list names has no owner record, so
// an owner of no type that can own one: refused as corrupt file contents
// (result 0), leaving nothing behind.
TEST_F(EarlierConvertRead, AnAttributeNoListNamesCannotBeAttached)
{
    earlier_file f(false);
    f.schema({{"BY", 1}, {"SH", 1}, {"FA", 1}, {"PT", 1}, {"GP", 1}, {"VR", 1}, {"AT", 1}});
    write_one_corner_face_records(f);
    f.record(7, "AT", {{"AY", earlier_file::ints({8001})}, {"IR", earlier_file::reals({1, 0, 0}, true)}});
    f.trailer();
    // Counted after the file has been written, so the difference covers only what the read leaves
    // behind.
    const int before = permanent_nodes();
    node* part = nullptr;
    EXPECT_EQ(read(f, &part), 0) << reports_text();
    EXPECT_EQ(part, nullptr);
    EXPECT_TRUE(reported("Invalid attribute owner type $d")) << reports_text();
    // The refusal has to come from the test of the owner's type, before any try at attaching. The
    // absence of the later message shows which step stopped the receive.
    EXPECT_FALSE(reported("Attribute cannot be attached")) << reports_text();
    EXPECT_EQ(permanent_nodes() - before, 0);
    EXPECT_TRUE(DS_check(2));
}

// A colour whose data do not fit its definition is refused as such even
// when its owner is a surface no part holds: the data are matched first.
TEST_F(EarlierConvertRead, AnAttributesDataAreMatchedBeforeItsOwnerIsSought)
{
    struct earlierconv_owner_case {
        const char* name;
        int type;
        std::vector<double> reals;
        int result;
        const char* message;
    };
    // The unknown type is dropped before any attribute is made: the
    // dropped colour must leave as many nodes behind as it does.
    const earlierconv_owner_case cases[] = {
        {"an unknown type: dropped", 7777, {1, 0, 0}, REC_result_received, "Unknown attribute type $d"},
        {"three reals: dropped with its owner", 8001, {1, 0, 0}, REC_result_received,
         "Attribute of type $d dropped: its owner $s has no node"},
        {"two reals: refused", 8001, {1, 0}, 3, "Attribute data mismatch"},
    };
    // -1 means no baseline yet. The first case that yields a part sets it, so the unknown type has
    // to stay first in the table.
    int left_by_unknown = -1;
    for (const earlierconv_owner_case& c : cases) {
        SCOPED_TRACE(c.name);
        reports().clear();
        earlier_file f(false);
        f.schema({{"BY", 1}, {"SH", 1}, {"FA", 1}, {"PT", 1}, {"GP", 1}, {"VR", 1}, {"SF", 1}, {"AT", 1}});
        write_one_corner_face_records(f);
        f.record(7, "SF", {{"AL", earlier_file::counted({8})}, {"EQ", earlier_file::reals({0, 0, 0, 0, 0, 1}, true)},
                           {"TY", earlier_file::ints({1})}});
        f.record(8, "AT", {{"AY", earlier_file::ints({c.type})}, {"IR", earlier_file::reals(c.reals, true)}});
        f.trailer();
        const int before = permanent_nodes();
        node* part = nullptr;
        // With two reals the colour faults both in its data and in its owner. The result 3 and its
        // message show that the data are looked at first; otherwise this case would be received
        // with a warning like the one before it.
        ASSERT_EQ(read(f, &part), c.result) << reports_text();
        EXPECT_TRUE(reported(c.message)) << reports_text();
        // A received part stays in the store, so the difference is not zero then. Its exact size
        // does not matter, only that it is the same whether or not a colour was made and dropped
        // on the way.
        const int left = permanent_nodes() - before;
        if (part == nullptr)
            EXPECT_EQ(left, 0);
        else if (left_by_unknown < 0)
            left_by_unknown = left;
        else
            EXPECT_EQ(left, left_by_unknown) << "no attribute outlives the drop";
        EXPECT_TRUE(DS_check(2));
    }
}

TEST_F(EarlierConvertRead, ABrokenEarlierModelIsCorruptAndLeavesTheStoreAsItWas)
{
    using L = block_layout;
    // One record to change, the values to put in it, and the message that should name the damage.
    // Values not listed keep what write_block gives them.
    struct broken_case {
        const char* name;
        int index;
        std::map<std::string, earlier_file::value_writer> values;
        std::string message;
    };
    // In the second case, the corner should be left by halfedge 1 of face 0. Index L::halfedge + 5
    // is a halfedge of face 1, which owns numbers 4 to 7, so following the ring leads out of face
    // 0 and does not come back to the start.
    const broken_case cases[] = {
        {"an edge without track", L::edge, {{"TR", earlier_file::ints({0})}}, "Edge has no track"},
        {"a corner ring that does not close", L::corner + 1, {{"FE", earlier_file::ints({L::halfedge + 5})}},
         "Ring of halfedges does not close"},
        {"a corner without vertex", L::corner + 2, {{"PT", earlier_file::ints({0})}}, "Corner has no vertex"},
        {"two surfaces depending on each other", L::surface,
         {{"SD", earlier_file::counted({L::surface + 1})}}, "Surface depends on itself"},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.name);
        reports().clear();
        earlier_file f(false);
        block_options o;
        o.given[c.index] = c.values;
        // The cycle needs a change in two records, and a row holds only one. The second half is
        // added here by looking for a word in the case's name, so renaming that case would leave a
        // chain without a cycle.
        if (std::string(c.name).find("depending") != std::string::npos)
            o.given[L::surface + 1]["SD"] = earlier_file::counted({L::surface});
        earlier_test::write_block(f, o);
        const int before = permanent_nodes();
        node* part = nullptr;
        EXPECT_EQ(read(f, &part), 0) << reports_text();
        EXPECT_TRUE(reported(c.message)) << reports_text();
        // Each break is found at its own stage of the conversion, and the nodes made up to that
        // point have to be gone again.
        EXPECT_EQ(permanent_nodes(), before);
    }
}

TEST_F(EarlierConvertRead, ALeftOutBlendLeavesItsFaceWithoutSurfaceAndRecordsProblems)
{
    using L = block_layout;
    earlier_file f(false);
    block_options o;
    // The first face's surface becomes a blend between surfaces 2 and 4, the planes y = 0 and x =
    // 0, which it names in SD. The fifth real is 1, the pseudo rolling ball. SD also makes the
    // blend depend on two records that come after it in the file.
    o.given[L::surface] = {{"TY", earlier_file::ints({107})},
                           {"EQ", earlier_file::reals({0.1, 0.1, 0, 0, 1, 0}, true)},
                           {"SD", earlier_file::counted({L::surface + 2, L::surface + 4})}};
    earlier_test::write_block(f, o);
    node* part = nullptr;
    EXPECT_EQ(read(f, &part), 6) << "no options: the pseudo rolling ball blend is refused";
    EXPECT_TRUE(reported("rejected pseudo rolling ball blend"));
    unsigned char flags[2] = {0, 1};
    // The problems outlive the reader's frame in the frame of a list of ours.
    LIST_s* holder = LIS_create(LIS_pointer_type, LIS_temporary);
    MOD_problems problems{flags, nullptr, nullptr, reinterpret_cast<node*>(holder)};
    // The same file is read a second time, and only the options differ from the refused read
    // above.
    ASSERT_EQ(read(f, &part, &problems), REC_result_received) << reports_text();
    int faces_without = 0;
    for (FACE_s* face : faces_of(as<BODY_s>(part))) faces_without += face->surface == nullptr;
    // Only the first face used the blend. The other five must keep their planes, so leaving out
    // one surface does not spread to its neighbours or to the two sides it named.
    EXPECT_EQ(faces_without, 1);
    ASSERT_NE(problems.first, nullptr);
    ASSERT_NE(problems.second, nullptr);
    EXPECT_EQ(problems.first->type, 5);
    EXPECT_EQ(problems.second->type, 9);
}

// ---------------------------------------------------------------------------
// Sheets held as two sides

TEST_F(EarlierConvertRead, BackToBackFacesBecomeASheetUnlessTheSidesLieInTwoShells)
{
    struct sheet_case {
        const char* name;
        int squares;
        bool two_shells;
    };
    // The single square is the smallest sheet, and the strip of three has edges between squares
    // over which the back faces must be joined. The last row splits the sides between two shells
    // and should be left unconverted.
    const sheet_case cases[] = {{"one square", 1, false}, {"a strip of three", 3, false}, {"two shells", 2, true}};
    for (const sheet_case& c : cases) {
        SCOPED_TRACE(c.name);
        reports().clear();
        earlier_file f(false);
        earlier_test::write_sheet_strip(f, c.squares, c.two_shells);
        node* part = nullptr;
        ASSERT_EQ(read(f, &part), REC_result_received) << reports_text();
        auto* body = as<BODY_s>(part);
        const std::vector<FACE_s*> faces = faces_of(body);
        int front_with = 0, back_with = 0, back_without = 0;
        for (FACE_s* face : faces) {
            // Sense '+' marks a front face and '-' a back one. Back faces are counted apart by
            // whether they still have a surface, since losing it is the sign of the conversion.
            if (face->sense == '+') front_with += face->surface != nullptr;
            else (face->surface != nullptr ? back_with : back_without) += 1;
        }
        EXPECT_EQ(front_with, c.squares);
        if (c.two_shells) {
            EXPECT_TRUE(reported(" sheet body has more than one shell ")) << reports_text();
            EXPECT_NE(body->body_type, 3);
            EXPECT_EQ(back_with, c.squares) << "left as it was";
            // Nothing is merged in this case: two squares keep two front and two back faces, four
            // in all.
            EXPECT_EQ(faces.size(), static_cast<std::size_t>(2 * c.squares));
        } else {
            EXPECT_EQ(body->body_type, 3) << "a sheet";
            // The back faces lose their surfaces and become one face round
            // the whole strip.
            EXPECT_EQ(back_with, 0);
            ASSERT_EQ(back_without, 1);
            // The fronts stay separate and the backs become one, so a strip of three goes from six
            // faces to four.
            EXPECT_EQ(faces.size(), static_cast<std::size_t>(c.squares + 1));
            for (FACE_s* face : faces)
                if (face->sense == '-') {
                    // The outline of n squares in a row has n edges along each side and one at
                    // each end. For three squares that is 3 + 3 + 1 + 1 = 8, and for one square 4.
                    // A larger count would mean that an inner edge was left in the back face's
                    // loop.
                    EXPECT_EQ(loop_length(face->loop), 2 * c.squares + 2);
                }
            const std::vector<TOP_fault> faults = TOP_check_body(body);
            EXPECT_TRUE(faults.empty()) << (faults.empty() ? "" : faults.front().what);
        }
    }
}

TEST_F(EarlierConvertRead, ASheetOfTwentyThousandFacesConverts)
{
    // Ten thousand squares, each a front and a back face: walks over the
    // faces that went by recursion would overflow the stack here.
    earlier_file f(false);
    earlier_test::write_sheet_strip(f, 10000);
    node* part = nullptr;
    ASSERT_EQ(read(f, &part), REC_result_received) << reports_text();
    auto* body = as<BODY_s>(part);
    EXPECT_EQ(body->body_type, 3);
    // Twenty thousand faces in the file come down to 10000 + 1, the same rule as for the short
    // strips.
    EXPECT_EQ(faces_of(body).size(), 10001u) << "the front faces and one back face";
}

}  // namespace
