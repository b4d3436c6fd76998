// Interval records of face/curve intersection: constructors, the problem's
// ring, shapes and printed names; end tolerances and chaining; ordering a
// hand-made ring into intervals; overlap of two intervals of one line;
// splitting intervals along an edge.
#include "kernel/base/err.h"
#include "kernel/base/err_listener.h"
#include "kernel/base/utl.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "tests/kernel/geometry/face_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks the interval records with hand-made input, from their constructors up to overlap and
// splitting. The curve is mostly the x axis, on which a point's parameter equals its x, so
// expected results can be read straight from the numbers. Ends are either joined into intervals by
// interval_on_line, or linked into a problem's ring, from which IFA__make_intervals builds the
// intervals. The ordering tests extend this fixture with a square face. Finished intervals can be
// chained on faces and edges, paired into segments and compared or split.
class IfaRecords : public FaceLoops {
protected:
    node* line = nullptr;  // the x axis

    void SetUp() override
    {
        FaceLoops::SetUp();
        line = as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    }

    // A cvec holds a curve, a point and the parameter of that point. The line starts at the origin
    // with a unit direction, so at_x(0.25) is the point (0.25, 0, 0) at parameter 0.25.
    cvec at_x(double x) const { return {line, {x, 0, 0}, x}; }

    // An interval of the x axis from a to b on the face, ends without
    // boundary elements.
    IFA_i* interval_on_line(FACE_s* f, double a, double b, int type = IFA_in_face) const
    {
        const cvec s = at_x(a), e = at_x(b);
        IFA_e* lower = IFA_new_ecvec(nullptr, nullptr, nullptr, &s, IFA_start_curve, IFA_unusable);
        IFA_e* upper = IFA_new_ecvec(nullptr, nullptr, nullptr, &e, IFA_end_curve, IFA_unusable);
        // Only the ends' subtypes follow from a == b; the interval's own type does not. A caller
        // who wants a point has to pass equal bounds and IFA_point as well, as in
        // interval_on_line(f, 0.5, 0.5, IFA_point).
        lower->interval_type = a == b ? IFA_start_p : IFA_start;
        upper->interval_type = a == b ? IFA_end_p : IFA_end;
        IFA_i* i = IFA_new_interval();
        i->face = f;
        i->curve = line;
        i->lower = lower;
        i->upper = upper;
        i->type = static_cast<unsigned char>(type);
        // The link back from each end is how IFA_tol_of_ecvec finds the interval's curve tolerance
        // and, through its segment, the partner's.
        lower->interval = upper->interval = i;
        return i;
    }

    // The format names the escape for the record's kind, such as $IFA_e. The calling tests
    // register those escapes first.
    static std::string printed(const char* format, const void* record)
    {
        char buffer[4000];
        const auto list = UTL_make_args(record);
        UTL__vformat(buffer, sizeof buffer, format, list);
        return buffer;
    }

    static IFA_problem_t problem_of(FACE_s* f, const cvec* s, const cvec* e)
    {
        // The values are positional and must follow the order of the members. The problem keeps
        // the pointers s and e, so both cvecs have to outlive it. It starts with an empty ring,
        // and its tolerance is half the linear resolution.
        return {s, e, f, nullptr, 0, 1, 0, 0, 0.5 * RES_linear(), NULL_DOUBLE, NULL_DOUBLE};
    }
};

// ---------------------------------------------------------------------------
// Records and the ring
// ---------------------------------------------------------------------------

TEST_F(IfaRecords, fresh_records_hold_null_values_and_copies_drop_their_links)
{
    // With null passed for both cvecs, the end gets a null curve and NULL_DOUBLE as parameter
    // instead of the values of a real point.
    IFA_e* e = IFA_new_ecvec(nullptr, nullptr, nullptr, nullptr, IFA_middle_curve, IFA_enter);
    EXPECT_EQ(e->edge_cvec.curve, nullptr);
    EXPECT_EQ(e->curve_cvec.t, NULL_DOUBLE);
    EXPECT_EQ(e->tolerance, NULL_DOUBLE);
    EXPECT_EQ(e->interval_ctol, NULL_DOUBLE);
    EXPECT_EQ(e->interval_type, IFA_unset);
    EXPECT_EQ(e->type, IFA_enter);

    IFA_i* i = IFA_new_interval();
    EXPECT_EQ(i->type, IFA_point);
    EXPECT_EQ(i->result_sense, '?');
    EXPECT_EQ(i->curve_tolerance, NULL_DOUBLE);

    // The source is given links to itself and a chained mark, so that any of them carried over
    // into the copy would show in the checks below.
    IFA_i* source = interval_on_line(nullptr, 0, 1);
    source->next = source;
    source->chained = 1;
    source->lower->ring_next = source->lower;
    IFA_i* copy = IFA_copy_interval(source);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(copy->chained, 0);
    // The copy owns new end records that point back to it, while their geometry is taken over: the
    // lower end still has parameter 0. Sharing the ends would let a change of one interval alter
    // the other.
    EXPECT_NE(copy->lower, source->lower);
    EXPECT_EQ(copy->lower->interval, copy);
    EXPECT_EQ(copy->lower->ring_next, nullptr);
    EXPECT_EQ(copy->lower->curve_cvec.t, 0.0);
}

TEST_F(IfaRecords, ring_keeps_the_newest_end_at_its_head)
{
    const cvec s = at_x(0), e = at_x(1);
    IFA_problem_t p = problem_of(nullptr, &s, &e);
    IFA_e* a = IFA_new_ecvec(nullptr, nullptr, nullptr, nullptr, IFA_middle_curve, IFA_enter);
    IFA_e* b = IFA_new_ecvec(nullptr, nullptr, nullptr, nullptr, IFA_middle_curve, IFA_enter);
    IFA_e* c = IFA_new_ecvec(nullptr, nullptr, nullptr, nullptr, IFA_middle_curve, IFA_enter);
    // Each call names the current head as the place to link, and the new end becomes the head.
    // After a, b and c the ring reads c, b, a and then c again.
    IFA_link_ecvec(&p, p.ring_head, a);
    IFA_link_ecvec(&p, p.ring_head, b);
    IFA_link_ecvec(&p, p.ring_head, c);
    ASSERT_EQ(p.ring_count, 3);
    EXPECT_EQ(p.ring_head, c);
    EXPECT_EQ(c->ring_next, b);
    EXPECT_EQ(b->ring_next, a);
    EXPECT_EQ(a->ring_next, c);
    EXPECT_EQ(c->ring_previous, a);
    // Unlinking the head moves the head on to the next end, here b, so the problem never points to
    // an end outside its ring.
    IFA_unlink_ecvec(&p, c);
    EXPECT_EQ(p.ring_head, b);
    EXPECT_EQ(p.ring_count, 2);
    IFA_unlink_ecvec(&p, b);
    IFA_unlink_ecvec(&p, a);
    // Unlinking the last end must leave a null head, not an end that still points to itself.
    EXPECT_EQ(p.ring_head, nullptr);
    EXPECT_EQ(p.ring_count, 0);
}

TEST_F(IfaRecords, form_of_an_interval)
{
    node* c = as_node(circle({0, 0, 0}, {0, 0, 1}, 1));
    struct form_case {
        const char* name;
        IFA_i* interval;
        IFA_form form;
    };
    IFA_i* point_with_ring = interval_on_line(nullptr, 0.5, 0.5, IFA_point);
    // The ring flag is set on purpose: the point type is decisive and the flag must not turn this
    // into a ring.
    point_with_ring->lower->ring = 1;
    IFA_i* ring = interval_on_line(nullptr, 0, 1);
    ring->lower->ring = 1;
    // The ends are 0.4e-8 apart, which counts as closed although a line is not a closed curve.
    IFA_i* closed_on_open_curve = interval_on_line(nullptr, 0, 0.4e-8);
    IFA_i* on_circle = interval_on_line(nullptr, 0, 1);
    // Only the interval's curve is exchanged; the ends keep their points 1 apart on the x axis.
    // The form therefore changes from normal to part because the curve is periodic.
    on_circle->curve = c;
    const form_case cases[] = {
        {"a point interval, ring flag or not", point_with_ring, IFA_point_intl},
        {"ring flag on the lower end", ring, IFA_ring_intl},
        {"ends within RES_linear on an open curve", closed_on_open_curve, IFA_c360_intl},
        {"a piece of a periodic curve", on_circle, IFA_part_intl},
        {"a piece of a line", interval_on_line(nullptr, 0, 1), IFA_normal_intl},
    };
    for (const form_case& k : cases) EXPECT_EQ(IFA_form_of_interval(k.interval), k.form) << k.name;
}

TEST_F(IfaRecords, printed_names_of_the_enumerations)
{
    EXPECT_STREQ(IFA_ecvec_type_name(IFA_contact_point), "IFA_contact_point");
    // Numbers that match no enumerator have to give a fixed text instead of reading past a table
    // of names. The fallback for results differs from the others.
    EXPECT_STREQ(IFA_ecvec_type_name(11), "Unknown IFA_ecvec_type");
    EXPECT_STREQ(IFA_curve_position_name(3), "Unknown IFA_curve_position");
    EXPECT_STREQ(IFA_interval_type_name(IFA_within), "IFA_within");
    EXPECT_STREQ(IFA_subtype_name(IFA_end_p), "IFA_end_p");
    EXPECT_STREQ(IFA_subtype_name(-1), "Unknown IFA__subtype");
    EXPECT_STREQ(IFA_cf_type_name(IFA_cf_at_end), "IFA_cf_at_end");
    EXPECT_STREQ(IFA_form_name(3), "Unknown IFA_form");
    EXPECT_STREQ(IFA_form_name(IFA_point_intl), "IFA_point_intl");
    EXPECT_STREQ(IFA_result_name(IFA_inside_face), "IFA_inside_face");
    EXPECT_STREQ(IFA_result_name(7), "***UNKNOWN***");
}

TEST_F(IfaRecords, fresh_ecvec_prints_its_missing_parts_and_no_unset_tolerances)
{
    // The formatter knows escapes such as $IFA_e only after they have been registered.
    IFA_register_print_escapes();
    IFA_e* e = IFA_new_ecvec(nullptr, nullptr, nullptr, nullptr, IFA_middle_curve, IFA_enter);
    const std::string text = printed("$IFA_e", e);
    for (const char* part : {"Null halfedge", "Null vertex", "Null curve_cvec", "Null edge_cvec", "Not chained off vertex"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    // A tolerance that is still NULL_DOUBLE gets no line at all. Once it is set to 0.25 below, the
    // same record prints one.
    EXPECT_EQ(text.find("Tolerance"), std::string::npos);
    EXPECT_EQ(text.find("Interval ctol"), std::string::npos);
    e->tolerance = 0.25;
    EXPECT_NE(printed("$IFA_e", e).find("Tolerance"), std::string::npos);
}

// The lines of a printed record, and the text of one value's escape.
std::vector<std::string> ifa_printed_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type from = 0;
    for (std::string::size_type at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    // The rest after the last newline is kept even when it is empty, so "a\nb\n" gives the three
    // lines "a", "b" and an empty one. Without this a text that does not end in a newline would
    // lose its last line.
    lines.push_back(text.substr(from));
    return lines;
}

template <class Value>
std::string ifa_value_text(const char* format, Value value)
{
    char buffer[4000];
    // Expected text is made by the same formatter as the record's own text, so the tests check
    // which values are printed and where, without fixing how a number or a pointer is spelled.
    const auto list = UTL_make_args(value);
    UTL__vformat(buffer, sizeof buffer, format, list);
    return buffer;
}

TEST_F(IfaRecords, printed_interval_puts_its_result_sense_and_curve_tolerance_on_lines_of_their_own)
{
    // The node escape used for the result comes from the DS set and the record escapes from the
    // IFA set, so both are registered.
    DS__register_print_escapes();
    IFA_register_print_escapes();
    FACE_s* f = face(plane());
    struct row {
        const char* name;
        bool result, sense, tolerance;
    };
    const std::vector<row> rows = {
        {"result", true, false, false},
        {"result sense", false, true, false},
        {"curve tolerance", false, false, true},
        {"all three", true, true, true},
    };
    for (const row& r : rows) {
        IFA_i* i = interval_on_line(f, 1, 3);
        // Only the fields of the row are filled in. The others keep what IFA_new_interval gave
        // them, such as '?' for the result sense, so each optional line is tried alone and then
        // together with the others.
        if (r.result) i->result = line;
        if (r.sense) i->result_sense = '+';
        if (r.tolerance) i->curve_tolerance = 0.125;
        const std::vector<std::string> lines = ifa_printed_lines(printed("$IFA_i", i));
        const auto has = [&](const std::string& text) {
            // Whole lines are compared, not parts of the text. A value printed onto the end of a
            // neighbouring line would be found by a plain search but not here.
            for (const std::string& l : lines)
                if (l == text) return true;
            return false;
        };
        // Checked in all rows, because the heading of the lower end follows the optional lines and
        // must still begin on a line of its own.
        EXPECT_TRUE(has("Lower")) << r.name;
        if (r.result) {
            EXPECT_TRUE(has("    Result " + ifa_value_text("$=node", static_cast<const void*>(line)))) << r.name;
        }
        if (r.sense) {
            EXPECT_TRUE(has("    Result sense +")) << r.name;
        }
        if (r.tolerance) {
            EXPECT_TRUE(has(ifa_value_text("    Curve tolerance $f", 0.125))) << r.name;
        }
    }
}

TEST_F(IfaRecords, printed_interval_segment_and_ecvec_lines)
{
    DS__register_print_escapes();
    IFA_register_print_escapes();
    FACE_s* f = face(plane());
    IFA_i* i = interval_on_line(f, 1, 3);
    // The tolerance and the ring flag are set so that their optional lines appear in the expected
    // text of the lower end.
    i->lower->tolerance = 0.25;
    i->lower->ring = 1;
    const std::string face_text = ifa_value_text("$=node", static_cast<const void*>(f));
    const std::string line_text = ifa_value_text("$=node", static_cast<const void*>(line));
    const std::string one = ifa_value_text("$f", 1.0), three = ifa_value_text("$f", 3.0);

    const std::vector<std::string> full = ifa_printed_lines(printed("$IFA_i", i));
    // The record starts with a newline, which is why the first expected line is empty. The list
    // ends at the heading of the upper end; what follows is not compared.
    const std::vector<std::string> expected_full = {
        "",
        ifa_value_text("Interval at $p", static_cast<const void*>(i)),
        "    Type IFA_in_face",
        "    " + face_text + " " + std::to_string(DS_tag_of_node(f)),
        "Lower",
        ifa_value_text("Ecvec at $p", static_cast<const void*>(i->lower)),
        "    Null halfedge",
        "    Null vertex",
        "    curve_cvec: t = " + one + " on " + line_text,
        ifa_value_text("    Pvec $v", vector{1, 0, 0}),
        "    IFA_start_curve",
        "    Null edge_cvec",
        "    Type IFA_unusable",
        "    Interval_Type IFA_start",
        "    Ring interval",
        ifa_value_text("    Tolerance $f", 0.25),
        "    Not chained off vertex",
        "Upper",
    };
    // Stops the test when too few lines were printed, since the loop below indexes full by the
    // expected count.
    ASSERT_GE(full.size(), expected_full.size());
    for (std::size_t k = 0; k < expected_full.size(); ++k) EXPECT_EQ(full[k], expected_full[k]) << "line " << k;

    // The $= form gives the type, the face and the parameter range from 1 to 3. The $- form gives
    // the same text followed by the two end points.
    const struct {
        const char* format;
        std::string text;
    } brief_cases[] = {
        {"$=IFA_i", ifa_value_text("Interval $p", static_cast<const void*>(i)) + "  IFA_in_face  " + face_text +
                        "\nfrom " + one + " to " + three + " on " + line_text},
        {"$-IFA_i", ifa_value_text("Interval $p", static_cast<const void*>(i)) + "  IFA_in_face  " + face_text +
                        "\nfrom " + one + " to " + three + " on " + line_text +
                        ifa_value_text("\n        From $v", vector{1, 0, 0}) +
                        ifa_value_text("\n        To   $v", vector{3, 0, 0})},
    };
    for (const auto& k : brief_cases) EXPECT_EQ(printed(k.format, i), k.text) << k.format;

    // The second interval is null, so the printer has to write a placeholder for it instead of
    // following the pointer.
    IFA_s segment{f, f, i, nullptr, nullptr, 0};
    const std::string text = printed("$IFA_s", &segment);
    const std::string opening = ifa_value_text("Segment at $p\nFirst interval\n", static_cast<const void*>(&segment)) +
                                ifa_value_text("\nInterval at $p\n", static_cast<const void*>(i));
    EXPECT_EQ(text.compare(0, opening.size(), opening), 0) << text;
    const std::string closing = "\nSecond interval\n\nInterval at null\n\n";
    // Guards the subtraction below: the sizes are unsigned, so a text shorter than the closing
    // would wrap round to a huge start position.
    ASSERT_GT(text.size(), closing.size());
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing) << text;
}

// ---------------------------------------------------------------------------
// End tolerances
// ---------------------------------------------------------------------------

TEST_F(IfaRecords, tolerance_of_an_end)
{
    VERTEX_s* bare = vertex({0, 0, 0});
    // The edge has no vertices, so its own tolerance of 1e-5 is the only one it can give to an
    // end.
    EDGE_s* tolerant_edge = edge(line, nullptr, nullptr);
    tolerant_edge->tolerance = 1e-5;

    // A vertex end of an unpaired interval without tolerances.
    IFA_e* at_vertex = IFA_new_ecvec(nullptr, bare, nullptr, nullptr, IFA_middle_curve, IFA_vertex);
    EXPECT_DOUBLE_EQ(IFA_tol_of_ecvec(at_vertex), 0.5 * RES_linear());
    at_vertex->tolerance = 5e-9;
    EXPECT_DOUBLE_EQ(IFA_tol_of_ecvec(at_vertex), 5e-9);

    // An end on the tolerant edge, in an interval of curve tolerance 1e-4.
    IFA_i* i = interval_on_line(nullptr, 0, 1);
    // The end reaches the edge's tolerance through its halfedge. The largest source wins: 1e-5
    // from the edge at first, then 1e-4 once the interval's curve tolerance is set.
    i->lower->halfedge = tolerant_edge->halfedge;
    EXPECT_DOUBLE_EQ(IFA_tol_of_ecvec(i->lower), 1e-5);
    i->curve_tolerance = 1e-4;
    EXPECT_DOUBLE_EQ(IFA_tol_of_ecvec(i->lower), 1e-4);

    // Its partner's curve tolerance of 1e-3 raises it; one at or below half
    // the resolution never does.
    IFA_i* partner = interval_on_line(nullptr, 0, 1);
    IFA_s* s = IFA_new_segment();
    s->first = i;
    s->second = partner;
    // The partner is found through the segment, so both intervals must point to it and it must
    // hold both of them.
    i->segment = partner->segment = s;
    partner->curve_tolerance = 1e-3;
    EXPECT_DOUBLE_EQ(IFA_tol_of_ecvec(i->lower), 1e-3);
    // The answer falls from 1e-3 back to 1e-4, which shows that the tolerance is worked out anew
    // on each call and not stored in the end.
    partner->curve_tolerance = 0.5 * RES_linear();
    EXPECT_DOUBLE_EQ(IFA_tol_of_ecvec(i->lower), 1e-4);
}

TEST_F(IfaRecords, end_tolerance_during_a_problem_takes_the_largest_of_its_sources)
{
    const cvec s = at_x(0), e = at_x(1);
    IFA_problem_t p = problem_of(nullptr, &s, &e);
    IFA_e* free_end = IFA_new_ecvec(nullptr, nullptr, nullptr, nullptr, IFA_middle_curve, IFA_enter);
    // An end with no vertex, no interval and no tolerance of its own falls back to half the linear
    // resolution. The interval_ctol of 2e-6 set next is larger and takes over.
    EXPECT_DOUBLE_EQ(IFA__ecvec_tol(&p, free_end), 0.5 * RES_linear());
    free_end->interval_ctol = 2e-6;
    EXPECT_DOUBLE_EQ(IFA__ecvec_tol(&p, free_end), 2e-6);
    IFA_e* at_vertex = IFA_new_ecvec(nullptr, vertex({0, 0, 0}), nullptr, nullptr, IFA_middle_curve, IFA_vertex);
    // For a vertex without a tolerance the session's resolution and the problem's tolerance
    // compete, and the larger one counts.
    EXPECT_DOUBLE_EQ(IFA__ecvec_tol(&p, at_vertex), std::max(0.5 * RES_session_linear(), p.tolerance));
}

// ---------------------------------------------------------------------------
// Chaining
// ---------------------------------------------------------------------------

TEST_F(IfaRecords, chaining_puts_point_intervals_on_their_edge_list_and_in_face_intervals_only_on_the_face)
{
    FACE_s* f = face(plane());
    EDGE_s* along = edge(line, vertex({0, 0, 0}), vertex({1, 0, 0}));

    IFA_i* point = interval_on_line(f, 0.5, 0.5, IFA_point);
    // Both ends are put on the same halfedge and have no vertex, so this one interval adds two
    // ends to the edge's chain.
    point->lower->halfedge = point->upper->halfedge = along->halfedge;
    IFA_chain_interval(f, point);
    IFA_edge* chain = IFA__edge_chain(along, false);
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(chain->intervals, nullptr);
    // Positions in the list start at 1. Intervals are stored in it as node pointers, hence the
    // cast.
    EXPECT_EQ(LIS_pointer_at(chain->intervals, 1), reinterpret_cast<node*>(point));
    EXPECT_EQ(chain->count, 2) << "both ends lie on the edge between its vertices";

    IFA_i* across = interval_on_line(f, 0.2, 0.8);
    across->lower->halfedge = along->halfedge;
    IFA_chain_interval(f, across);
    // Only the lower end of this interval is on the edge, so the count rises from 2 to 3 while the
    // interval list keeps its single entry. Asking for a position past the end gives null.
    EXPECT_EQ(LIS_pointer_at(chain->intervals, 2), nullptr) << "no in-face interval on an edge list";
    EXPECT_EQ(chain->count, 3);
    EXPECT_EQ(chain->head, across->lower);

    IFA_face* on_face = IFA__face_chain(f, false);
    ASSERT_NE(on_face, nullptr);
    // The face chain takes intervals of both types, with the newest at its head: across first,
    // then point.
    EXPECT_EQ(on_face->count, 2);
    EXPECT_EQ(on_face->head, across);
    EXPECT_EQ(across->next_on_face, point);
    EXPECT_EQ(across->chained, 1);

    // An end at a vertex is never chained on an edge.
    IFA_i* at_vertex = interval_on_line(f, 0, 0.5);
    at_vertex->lower->halfedge = along->halfedge;
    // The end has a halfedge and a vertex, and the vertex decides: the edge's count stays at 3.
    at_vertex->lower->vertex = along->halfedge->other->vertex;
    IFA_chain_interval(f, at_vertex);
    EXPECT_EQ(chain->count, 3);
}

// The edge's interval list is made when the first on-edge or point interval
// comes, maybe in a later work frame than its record: it lives as long as
// the record.
TEST_F(IfaRecords, an_edge_list_made_in_a_later_frame_lives_with_its_edge_record)
{
    FACE_s* f = face(plane());
    EDGE_s* along = edge(line, vertex({0, 0, 0}), vertex({1, 0, 0}));
    IFA_i* across = interval_on_line(f, 0.2, 0.8);
    across->lower->halfedge = along->halfedge;
    // An in-face interval creates the edge's record but no interval list, which leaves the list to
    // be made inside the inner frame below.
    IFA_chain_interval(f, across);
    IFA_edge* chain = IFA__edge_chain(along, false);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->intervals, nullptr);
    IFA_i* point = interval_on_line(f, 0.5, 0.5, IFA_point);
    point->lower->halfedge = point->upper->halfedge = along->halfedge;
    {
        // Work nodes made in this scope are freed at its closing brace. The list is first needed
        // here, so it has to be allocated with the frame of the edge record and not with the
        // current one.
        DS_temp_scope inner;
        IFA_chain_interval(f, point);
    }
    ASSERT_NE(chain->intervals, nullptr);
    // The pointer alone proves nothing, since it stays non-null after a free. DS_validate asks
    // whether it still refers to a list node.
    ASSERT_TRUE(DS_validate(chain->intervals, LIST_nt)) << "the list was freed with the inner frame";
    EXPECT_EQ(LIS_length(chain->intervals), 1);
    EXPECT_EQ(LIS_pointer_at(chain->intervals, 1), reinterpret_cast<node*>(point));
}

TEST_F(IfaRecords, chaining_a_segment_chains_both_intervals_on_their_faces)
{
    FACE_s* f1 = face(plane());
    FACE_s* f2 = face(plane());
    IFA_i* a = interval_on_line(f1, 0, 1);
    IFA_i* b = interval_on_line(f2, 0, 1);
    IFA_s* s = IFA_new_segment();
    s->first = a;
    s->second = b;
    s->first_face = f1;
    s->second_face = f2;
    // An existing segment at the head lets the test see that the new one is put in front and
    // linked to it.
    IFA_s* older = IFA_new_segment();
    IFA_s* head = older;
    // The head is passed by address because chaining replaces it. The same call also chains each
    // interval on its face, so callers do not chain a and b separately.
    EXPECT_TRUE(IFA_chain_segment(&head, s));
    EXPECT_EQ(head, s);
    EXPECT_EQ(s->next, older);
    EXPECT_EQ(s->chained, 1);
    EXPECT_EQ(IFA__face_chain(f1, false)->head, a);
    EXPECT_EQ(IFA__face_chain(f2, false)->head, b);
    EXPECT_EQ(a->chained, 1);
    EXPECT_EQ(b->chained, 1);
}

// ---------------------------------------------------------------------------
// Ordering a ring into intervals
// ---------------------------------------------------------------------------

class IfaOrdering : public IfaRecords {
protected:
    FACE_s* square = nullptr;
    // Start vertices of the halfedges in loop order: (0,0), (1,0), (1,1) and (0,1). The tests rely
    // on these positions, for example corners[2] for (1,1).
    std::vector<VERTEX_s*> corners;

    void SetUp() override
    {
        // The inherited setup creates the line on which at_x and interval_on_line depend.
        IfaRecords::SetUp();
        square = face(plane());
        LOOP_s* loop = polygon_loop(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        HALFEDGE_s* h = loop->halfedge;
        // Reads the start of each halfedge, which is the vertex of its other. Taking h->vertex
        // would shift the list by one corner.
        for (int k = 0; k < 4; ++k, h = h->forward) corners.push_back(h->other->vertex);
    }
};

TEST_F(IfaOrdering, stretch_along_an_edge_missed_by_the_edge_tests_becomes_an_on_edge_interval)
{
    // The x axis from -1 to 2 met only by the vertex tests at (0,0) and (1,0).
    const cvec s = at_x(-1), e = at_x(2);
    IFA_problem_t p = problem_of(square, &s, &e);
    const cvec c0 = at_x(0), c1 = at_x(1);
    // The end at x = 0 is linked first, so the one at x = 1 becomes the head and the ring starts
    // out in reverse along the curve. Neither end names a halfedge, so the edge can only be found
    // by testing the stretch between them.
    IFA_link_ecvec(&p, p.ring_head, IFA_new_ecvec(nullptr, corners[0], nullptr, &c0, IFA_middle_curve, IFA_vertex));
    IFA_link_ecvec(&p, p.ring_head, IFA_new_ecvec(nullptr, corners[1], nullptr, &c1, IFA_middle_curve, IFA_vertex));
    IFA_i* out = nullptr;
    ASSERT_EQ(IFA__make_intervals(&out, &p, nullptr), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->next, nullptr);
    EXPECT_EQ(out->type, IFA_on_edge);
    EXPECT_EQ(out->lower->vertex, corners[0]) << "ends found in reverse order are reordered";
    EXPECT_EQ(out->upper->vertex, corners[1]);
}

TEST_F(IfaOrdering, missed_stretch_on_an_edge_with_tolerant_vertices_is_relaxed_onto_the_edge)
{
    // A line 3e-9 above the bottom edge, crossing into the face at x = 0.25
    // and out at x = 0.75 by the edge tests. With exact vertices its points
    // are taken onto the edge as they are; once a vertex of the edge has a
    // tolerance they are relaxed onto the edge's curve.
    node* above = as_node(GDS_create_line({0, 3e-9, 0}, {1, 0, 0}, DS_temporary));
    const auto at = [&](double x) { return cvec{above, {x, 3e-9, 0}, x}; };
    HALFEDGE_s* bottom = square->loop->halfedge;
    // One tolerant vertex is enough to switch to relaxing. The exact case runs first, because the
    // second pass leaves the tolerance on the corner.
    for (const double vertex_tol : {NULL_DOUBLE, 1e-7}) {
        corners[0]->tolerance = vertex_tol;
        const cvec s = at(-1), e = at(2), c0 = at(0.25), c1 = at(0.75);
        IFA_problem_t p = problem_of(square, &s, &e);
        // Linking the leaving end first makes the entering end at x = 0.25 the head, so here the
        // ring already starts at the lower end.
        IFA_link_ecvec(&p, p.ring_head, IFA_new_ecvec(bottom, nullptr, nullptr, &c1, IFA_middle_curve, IFA_leave));
        IFA_link_ecvec(&p, p.ring_head, IFA_new_ecvec(bottom, nullptr, nullptr, &c0, IFA_middle_curve, IFA_enter));
        IFA_i* out = nullptr;
        ASSERT_EQ(IFA__make_intervals(&out, &p, nullptr), 1);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->next, nullptr);
        EXPECT_EQ(out->type, IFA_on_edge);
        // On the edge's curve y is 0; a point taken over as it is keeps the line's 3e-9.
        const double expected_y = IFA__is_set(vertex_tol) ? 0 : 3e-9;
        for (IFA_e* end : {out->lower, out->upper}) {
            EXPECT_EQ(end->halfedge, bottom);
            // The margin of 1e-12 is far below the 3e-9 between the two outcomes, so neither can
            // pass for the other.
            EXPECT_NEAR(end->edge_cvec.pvec.y, expected_y, 1e-12) << "vertex tolerance " << vertex_tol;
        }
    }
}

TEST_F(IfaOrdering, curve_starting_or_ending_inside_along_an_edge_gives_a_coincident_end_and_retypes_its_neighbour)
{
    // A line 3e-9 above the bottom edge from x = 0.1 to 0.9, met only by a
    // crossing end on that edge at x = 0.5. The piece between the curve's own
    // end and that crossing runs along the edge: both become coincident.
    node* above = as_node(GDS_create_line({0, 3e-9, 0}, {1, 0, 0}, DS_temporary));
    const auto at = [&](double x) { return cvec{above, {x, 3e-9, 0}, x}; };
    HALFEDGE_s* bottom = square->loop->halfedge;
    struct row {
        const char* name;
        int type;  // of the crossing end
        bool lower_made;  // the end made at the curve's start (else at its end)
    };
    const row rows[] = {
        {"leaving at 0.5, the curve started inside", IFA_leave, true},
        {"entering at 0.5, the curve ends inside", IFA_enter, false},
    };
    for (const row& r : rows) {
        const cvec s = at(0.1), e = at(0.9), c = at(0.5);
        // The ring holds a single end, so the other one has to come from the curve's own bounds:
        // 0.1 to 0.5 when the crossing leaves, 0.5 to 0.9 when it enters.
        IFA_problem_t p = problem_of(square, &s, &e);
        IFA_e* crossing = IFA_new_ecvec(bottom, nullptr, nullptr, &c, IFA_middle_curve, static_cast<unsigned char>(r.type));
        IFA_link_ecvec(&p, p.ring_head, crossing);
        IFA_i* out = nullptr;
        ASSERT_EQ(IFA__make_intervals(&out, &p, nullptr), 1) << r.name;
        ASSERT_NE(out, nullptr) << r.name;
        EXPECT_EQ(out->next, nullptr) << r.name;
        EXPECT_EQ(out->type, IFA_on_edge) << r.name;
        // Compares pointers: the crossing's own record becomes an end of the interval and is
        // retyped in place, not replaced by a copy.
        EXPECT_EQ(r.lower_made ? out->upper : out->lower, crossing) << r.name;
        for (IFA_e* end : {out->lower, out->upper}) {
            EXPECT_EQ(end->type, IFA_coincident) << r.name;
            EXPECT_EQ(end->halfedge, bottom) << r.name;
        }
        // The end that was made must lie exactly at the bound of the curve, 0.1 or 0.9, and not at
        // some point near the crossing.
        EXPECT_NEAR((r.lower_made ? out->lower : out->upper)->curve_cvec.pvec.x, r.lower_made ? 0.1 : 0.9, 1e-12) << r.name;
    }
}

TEST_F(IfaOrdering, ends_all_at_one_vertex_keep_the_head_and_pair_into_a_point)
{
    // The corner (1,1) met by the vertex test and by both of its edges.
    const vector a{0, 2, 0}, b{2, 0, 0};
    // The line x + y = 2 touches the square only at (1,1). That corner is halfway between a and b,
    // so its parameter is sqrt(2) out of a length of sqrt(8).
    const vector d{std::sqrt(0.5), -std::sqrt(0.5), 0};
    node* diagonal = as_node(GDS_create_line(a, d, DS_temporary));
    const cvec s{diagonal, a, 0}, e{diagonal, b, std::sqrt(8.0)}, at{diagonal, {1, 1, 0}, std::sqrt(2.0)};
    IFA_problem_t p = problem_of(square, &s, &e);
    // From the bottom halfedge, forward leads to the right one and then to the top one. These two
    // meet at corners[2].
    HALFEDGE_s* right = square->loop->halfedge->forward;
    HALFEDGE_s* top = right->forward;
    // The same meeting point is recorded three times: once as a vertex and once for each edge
    // beside it. All three carry the same parameter, so they cannot be ordered along the curve and
    // have to collapse into one.
    IFA_link_ecvec(&p, p.ring_head, IFA_new_ecvec(nullptr, corners[2], nullptr, &at, IFA_middle_curve, IFA_vertex));
    IFA_link_ecvec(&p, p.ring_head, IFA_new_ecvec(right, corners[2], nullptr, &at, IFA_middle_curve, IFA_unusable));
    IFA_link_ecvec(&p, p.ring_head, IFA_new_ecvec(top, corners[2], nullptr, &at, IFA_middle_curve, IFA_unusable));
    IFA_i* out = nullptr;
    ASSERT_EQ(IFA__make_intervals(&out, &p, nullptr), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->next, nullptr);
    // Without the collapse three ends could not pair up. The result is a single point interval of
    // contact at the corner.
    EXPECT_EQ(out->type, IFA_point);
    EXPECT_EQ(out->lower->type, IFA_contact_point);
    EXPECT_EQ(out->lower->vertex, corners[2]);
}

TEST_F(IfaOrdering, end_beyond_the_piece_is_ordered_on_the_whole_curve_unless_the_curve_is_periodic)
{
    // The piece runs from parameter 0.5 to 1; one end lies at 0.3, off it.
    node* round = as_node(circle({0.5, 0.5, 0}, {0, 0, 1}, 2.0));
    struct row {
        const char* name;
        node* curve;
        // The expected answer of IFA__make_intervals: 1 when intervals were made, 3 when the
        // problem failed.
        int made;
    };
    const std::vector<row> rows = {
        {"line", line, 1},
        {"arc of a circle", round, 3},
    };
    for (const row& r : rows) {
        cvec s{}, e{}, off{}, in{};
        // QCU_cvec_at_parm fills in the point that belongs to a parameter, so the same numbers can
        // be used on the line and on the circle.
        QCU_cvec_at_parm(&s, nullptr, 0, 0.5, r.curve);
        QCU_cvec_at_parm(&e, nullptr, 0, 1.0, r.curve);
        QCU_cvec_at_parm(&off, nullptr, 0, 0.3, r.curve);
        QCU_cvec_at_parm(&in, nullptr, 0, 0.8, r.curve);
        IFA_problem_t p = problem_of(square, &s, &e);
        IFA_link_ecvec(&p, p.ring_head, IFA_new_ecvec(nullptr, nullptr, nullptr, &in, IFA_middle_curve, IFA_leave));
        IFA_link_ecvec(&p, p.ring_head, IFA_new_ecvec(nullptr, nullptr, nullptr, &off, IFA_middle_curve, IFA_enter));
        IFA_i* out = nullptr;
        EXPECT_EQ(IFA__make_intervals(&out, &p, nullptr), r.made) << r.name;
        if (r.made == 3) {
            EXPECT_EQ(out, nullptr) << r.name;
            continue;
        }
        ERR_record report;
        // On the line the call succeeds but leaves a report by order_cvecs, which tells that the
        // ordering used the whole curve.
        ERR_ask_nth_error(&report, 0);
        EXPECT_EQ(std::string(report.routine), "order_cvecs") << r.name;
        ASSERT_NE(out, nullptr) << r.name;
        EXPECT_EQ(out->lower->type, IFA_enter) << r.name;
    }
}

TEST_F(IfaOrdering, ring_that_cannot_pair_fails_the_problem)
{
    const cvec s = at_x(-1), e = at_x(2);
    IFA_problem_t p = problem_of(square, &s, &e);
    const cvec c = at_x(0.5);
    // One singular end alone has no partner and says nothing about which side of it is inside the
    // face, so no interval can be made from it.
    IFA_e* odd = IFA_new_ecvec(nullptr, nullptr, nullptr, &c, IFA_middle_curve, IFA_singular);
    IFA_link_ecvec(&p, p.ring_head, odd);
    IFA_i* out = nullptr;
    // Failure shows in three places: the answer 3, the cleared ok of the problem and a list that
    // stays null.
    EXPECT_EQ(IFA__make_intervals(&out, &p, nullptr), 3);
    EXPECT_EQ(p.ok, 0);
    EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------
// Overlap
// ---------------------------------------------------------------------------

TEST_F(IfaRecords, overlap_of_two_intervals_of_one_line)
{
    FACE_s* f1 = face(plane());
    FACE_s* f2 = face(plane());
    const cvec s = at_x(-5), e = at_x(5);
    struct overlap_case {
        const char* name;
        IFA_i* first;
        IFA_i* second;
        // The answer is 1 when the intervals share a piece or a point and 0 when they are apart.
        // Missing arguments give 3, as checked at the end.
        int answer;
        double low, high;  // the common piece of the first segment
        unsigned char type;         // of the second's new interval
        // The default of -1 means that both new intervals have the type given above. A ring
        // against a normal interval needs two values, because each side keeps its own type.
        int first_type = -1;        // of the first's, when it differs
    };
    // The ring starts as a point interval and is then changed: its type becomes IFA_within, both
    // ends get the ring flag, and their points move to the bounds of the curve at -5 and 5.
    IFA_i* ring = interval_on_line(f1, 0, 0);
    ring->type = IFA_within;
    ring->lower->ring = ring->upper->ring = 1;
    ring->lower->curve_cvec = at_x(-5);
    ring->upper->curve_cvec = at_x(5);
    // Rings on a second node of the same line: they cover what they meet.
    node* other_line = as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    const auto ring_on_other_line = [&](FACE_s* f) {
        IFA_i* r = interval_on_line(f, 0, 0);
        r->type = IFA_within;
        r->curve = other_line;
        r->lower->ring = r->upper->ring = 1;
        // interval_on_line puts the ends on the fixture's line, so they are set again on the other
        // node. Otherwise the interval's curve and the curve of its ends would disagree, which the
        // checks below look for.
        r->lower->curve_cvec = {other_line, {-5, 0, 0}, -5};
        r->upper->curve_cvec = {other_line, {5, 0, 0}, 5};
        return r;
    };
    // The common piece runs from the larger lower bound to the smaller upper one: [0, 2] and [1,
    // 3] share [1, 2]. When both bounds coincide, as for [0, 1] and [1, 2], the piece is the point
    // at 1 and its type becomes IFA_point.
    const overlap_case cases[] = {
        {"[0, 2] against [1, 3]", interval_on_line(f1, 0, 2), interval_on_line(f2, 1, 3), 1, 1, 2, IFA_in_face},
        {"[1, 3] against [0, 2]", interval_on_line(f1, 1, 3), interval_on_line(f2, 0, 2), 1, 1, 2, IFA_in_face},
        {"[0, 1] touching [1, 2]", interval_on_line(f1, 0, 1), interval_on_line(f2, 1, 2), 1, 1, 1, IFA_point},
        {"[0.5, 0.7] inside [0, 1]", interval_on_line(f1, 0, 1), interval_on_line(f2, 0.5, 0.7), 1, 0.5, 0.7, IFA_in_face},
        {"a ring against [0, 1]", ring, interval_on_line(f2, 0, 1), 1, 0, 1, IFA_in_face, IFA_within},
        {"a ring of another line node against [0, 1]", ring_on_other_line(f1), interval_on_line(f2, 0, 1), 1, 0, 1,
         IFA_in_face, IFA_within},
        {"[0, 1] against a ring of another line node", interval_on_line(f1, 0, 1), ring_on_other_line(f2), 1, 0, 1,
         IFA_within, IFA_in_face},
        {"[0, 1] apart from [2, 3]", interval_on_line(f1, 0, 1), interval_on_line(f2, 2, 3), 0, 0, 0, 0},
        {"points 1e-6 apart", interval_on_line(f1, 0.5, 0.5, IFA_point), interval_on_line(f2, 0.5 + 1e-6, 0.5 + 1e-6, IFA_point),
         0, 0, 0, 0},
        {"points together", interval_on_line(f1, 0.5, 0.5, IFA_point), interval_on_line(f2, 0.5, 0.5, IFA_point), 1, 0.5, 0.5,
         IFA_point},
        {"a point inside [0, 1]", interval_on_line(f1, 0, 1), interval_on_line(f2, 0.25, 0.25, IFA_point), 1, 0.25, 0.25,
         IFA_point},
    };
    for (const overlap_case& k : cases) {
        IFA_overlap_t result{};
        ASSERT_EQ(IFA_overlap(&result, &s, &e, k.first, k.second), k.answer) << k.name;
        // With no overlap the result holds no segment, so there is nothing more to compare.
        if (k.answer == 0) {
            EXPECT_EQ(result.first, nullptr) << k.name;
            continue;
        }
        IFA_s* seg = result.first;
        ASSERT_NE(seg, nullptr) << k.name;
        EXPECT_EQ(seg->first_face, f1) << k.name;
        EXPECT_EQ(seg->second_face, f2) << k.name;
        // Both sides describe the same common piece, each on its own face, so the bounds are
        // checked on both.
        for (IFA_i* i : {seg->first, seg->second}) {
            EXPECT_EQ(i->segment, seg) << k.name;
            EXPECT_NEAR(i->lower->curve_cvec.pvec.x, k.low, 1e-9) << k.name;
            EXPECT_NEAR(i->upper->curve_cvec.pvec.x, k.high, 1e-9) << k.name;
            // The separate first type applies only to the first side of the segment and only when
            // the case sets one.
            EXPECT_EQ(i->type, i == seg->first && k.first_type >= 0 ? k.first_type : k.type) << k.name;
            EXPECT_EQ(i->lower->curve_cvec.curve, i->curve) << "ends on the interval's own curve: " << k.name;
            EXPECT_EQ(i->upper->curve_cvec.curve, i->curve) << "ends on the interval's own curve: " << k.name;
        }
        EXPECT_NE(seg->first, k.first) << "the inputs are copied, never changed: " << k.name;
    }
    IFA_overlap_t result{};
    // A missing interval and a missing result record are both refused with 3 instead of being
    // followed.
    EXPECT_EQ(IFA_overlap(&result, &s, &e, nullptr, cases[0].second), 3);
    EXPECT_EQ(IFA_overlap(nullptr, &s, &e, cases[0].first, cases[0].second), 3);
}

TEST_F(IfaRecords, point_inside_an_in_face_interval_goes_on_the_edge_it_lies_on)
{
    // A face whose boundary comes down to touch the x axis at the vertex
    // (1.5, 0) between the edges where the axis enters (x = 0) and leaves
    // (x = 3). A contact point there against the axis's interval lies on
    // the edges beside the entry and exit edges, not on those two.
    FACE_s* f = face(plane());
    FACE_s* f2 = face(plane());
    // Starting at (0,-1) the loop goes right, up the side x = 3, down to (1.5, 0), up to (0,1) and
    // back down the side x = 0. The axis therefore enters at x = 0, touches at 1.5 and leaves at
    // 3.
    LOOP_s* loop = polygon_loop(f, {{0, -1, 0}, {3, -1, 0}, {3, 1, 0}, {1.5, 0, 0}, {0, 1, 0}});
    HALFEDGE_s* bottom = loop->halfedge;
    HALFEDGE_s* right = bottom->forward;
    HALFEDGE_s* left = bottom->backward;
    HALFEDGE_s* down_to_notch = right->forward;
    // The halfedge from (3,1) ends at the touching point, so its own vertex is the notch. The
    // other edge there is the one before left.
    VERTEX_s* notch = down_to_notch->vertex;
    const cvec s = at_x(-5), e = at_x(5);
    IFA_i* across = interval_on_line(f, 0, 3);
    across->lower->halfedge = left;
    across->lower->type = IFA_enter;
    across->upper->halfedge = right;
    across->upper->type = IFA_leave;
    // Either argument may be the point, and the result must not depend on which one is.
    for (const bool point_first : {false, true}) {
        IFA_i* contact = interval_on_line(f2, 1.5, 1.5, IFA_point);
        IFA_overlap_t result{};
        ASSERT_EQ(point_first ? IFA_overlap(&result, &s, &e, contact, across)
                              : IFA_overlap(&result, &s, &e, across, contact),
                  1);
        ASSERT_NE(result.first, nullptr);
        // Picks the new interval on f, which stands on the same side as the in-face interval did
        // in the call. The contact's own face f2 has no loop here, so no edges are expected on
        // that side.
        IFA_i* made = point_first ? result.first->second : result.first->first;
        ASSERT_EQ(made->face, f);
        EXPECT_EQ(made->type, IFA_point);
        for (IFA_e* end : {made->lower, made->upper}) {
            ASSERT_NE(end->halfedge, nullptr) << "point first: " << point_first;
            // Both edges meet at the notch, so either is a correct place. The entry and exit edges
            // at x = 0 and x = 3 are not, although the original interval's ends name them.
            EXPECT_TRUE(end->halfedge->edge == down_to_notch->edge || end->halfedge->edge == left->backward->edge)
                << "point first: " << point_first;
            EXPECT_EQ(end->vertex, notch) << "point first: " << point_first;
        }
    }
}

TEST_F(IfaRecords, interval_along_an_edge_of_one_side_is_compared_with_the_edge_curve)
{
    // An edge along the x axis whose halfedge carries its own curve 1e-4
    // above it; the interval runs along the axis from x = 0.2 to 0.8.
    // With two sides the face's halfedge curve decides (the interval is not
    // along it); with one side the edge's own curve does.
    for (const bool one_side : {false, true}) {
        FACE_s* f = face(plane());
        EDGE_s* ed = edge(as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary)), vertex({0, 0, 0}),
                          vertex({1, 0, 0}));
        HALFEDGE_s* in_f = ed->halfedge;
        // The gap of 1e-4 is far above the resolution, so the interval along the axis lies on the
        // edge's curve but not on the halfedge's.
        in_f->curve = as_node(GDS_create_line({0, 1e-4, 0}, {1, 0, 0}, DS_temporary));
        // A halfedge that is its own other means the edge has one side only.
        if (one_side) in_f->other = in_f;
        close_ring(add_loop(f), {in_f});
        IFA_i* i = interval_on_line(f, 0.2, 0.8);
        const int answer = IFA__intl_he_coerce(i, in_f);
        if (one_side) {
            // The answer 0 means that the interval was put on the edge: its type and the halfedge
            // of its lower end change with it.
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(i->type, IFA_on_edge);
            EXPECT_EQ(i->lower->halfedge, in_f);
        } else {
            // The answer must be neither 0 nor 1, and the interval has to stay as it was, with its
            // type still IFA_in_face.
            EXPECT_NE(answer, 0);
            EXPECT_NE(answer, 1);
            EXPECT_EQ(i->type, IFA_in_face);
        }
    }
}

TEST_F(IfaRecords, part_of_a_circle_against_a_full_circle_starting_at_its_end_overlaps_whole)
{
    // The unit circle about z, parameter = angle: a half [0, pi] on the first
    // face, the full circle from pi round to pi on the second. Both lower
    // ends of the common piece must lie at angle 0, both upper ones at pi,
    // whichever order the two intervals come in.
    node* circle = as_node(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1, DS_temporary, {1, 0, 0}));
    const double pi = std::acos(-1.0);
    // Makes an interval from angle a to angle b. Parameters may go past a full turn: from pi to 3
    // pi both ends are the same point (-1, 0, 0), and only the parameters show that the interval
    // covers the whole circle.
    const auto on_circle = [&](FACE_s* f, double a, double b) {
        const cvec s{circle, {std::cos(a), std::sin(a), 0}, a}, e{circle, {std::cos(b), std::sin(b), 0}, b};
        IFA_e* lower = IFA_new_ecvec(nullptr, nullptr, nullptr, &s, IFA_middle_curve, IFA_unusable);
        IFA_e* upper = IFA_new_ecvec(nullptr, nullptr, nullptr, &e, IFA_middle_curve, IFA_unusable);
        lower->interval_type = IFA_start;
        upper->interval_type = IFA_end;
        IFA_i* i = IFA_new_interval();
        i->face = f;
        i->curve = circle;
        i->lower = lower;
        i->upper = upper;
        i->type = IFA_in_face;
        lower->interval = upper->interval = i;
        return i;
    };
    FACE_s* f1 = face(plane());
    FACE_s* f2 = face(plane());
    // The bounds of the curve are the full circle from angle 0, so the full interval starts at a
    // different place than its curve does.
    const cvec s{circle, {1, 0, 0}, 0}, e = s;
    for (const bool full_first : {false, true}) {
        IFA_i* half = on_circle(full_first ? f2 : f1, 0, pi);
        IFA_i* full = on_circle(full_first ? f1 : f2, pi, 3 * pi);
        // The case is only meaningful when one interval is a part and the other is closed, so the
        // forms are checked before the overlap is asked for.
        ASSERT_EQ(IFA_form_of_interval(half), IFA_part_intl);
        ASSERT_EQ(IFA_form_of_interval(full), IFA_c360_intl);
        IFA_overlap_t result{};
        // The arguments are swapped together with the faces, so the first interval is on f1 in
        // both passes and the face checks below stay the same.
        ASSERT_EQ(full_first ? IFA_overlap(&result, &s, &e, full, half) : IFA_overlap(&result, &s, &e, half, full), 1)
            << "full circle first: " << full_first;
        IFA_s* seg = result.first;
        ASSERT_NE(seg, nullptr);
        // The half also meets the full circle's start at angle pi. That must not split the result
        // or add a second piece consisting of a point.
        EXPECT_EQ(result.second, nullptr);
        EXPECT_EQ(seg->first_face, f1);
        EXPECT_EQ(seg->second_face, f2);
        for (IFA_i* i : {seg->first, seg->second}) {
            EXPECT_EQ(i->type, IFA_in_face) << "full circle first: " << full_first;
            // x = 1 is angle 0 and x = -1 is angle pi. A piece begun at the full circle's own
            // start would give -1 for the lower end.
            EXPECT_NEAR(i->lower->curve_cvec.pvec.x, 1, 1e-9) << "full circle first: " << full_first;
            EXPECT_NEAR(i->upper->curve_cvec.pvec.x, -1, 1e-9) << "full circle first: " << full_first;
        }
    }
}

// The reports heard while alive: class and formatted words.
class heard_coerce_reports {
public:
    // The listener is a plain function, so the object passes itself as the context and hear casts
    // it back.
    heard_coerce_reports() { ERR_set_report_listener(&hear, this); }
    // Removes the listener so that later reports do not reach an object that no longer exists.
    ~heard_coerce_reports() { ERR_set_report_listener(nullptr, nullptr); }
    // Only this object's address is registered. A copy would hear nothing, and its destructor
    // would switch off the listener of the original.
    heard_coerce_reports(const heard_coerce_reports&) = delete;
    heard_coerce_reports& operator=(const heard_coerce_reports&) = delete;
    std::string text;
    // Stays -1 until a report is heard.
    int error_class = -1;

private:
    static void hear(int error_class, const char*, const char*, const char* format, UTL_args args, void* context)
    {
        char buffer[2000];
        UTL__vformat(buffer, sizeof buffer, format, args);
        auto* self = static_cast<heard_coerce_reports*>(context);
        // The words of all reports are joined, while the class is overwritten and so belongs to
        // the last one.
        self->text += buffer;
        self->error_class = error_class;
    }
};

TEST_F(IfaRecords, end_put_on_a_halfedge_of_an_edge_its_face_does_not_hold_is_reported_and_still_coerced)
{
    // The x axis from 0 to 1 as an edge with two sides, its '+' halfedge in
    // a loop of `holder`; an end at x = 0.5 on the axis.
    FACE_s* holder = face(plane());
    FACE_s* stranger = face(plane());
    EDGE_s* axis = edge(line, vertex({0, 0, 0}), vertex({1, 0, 0}));
    // Only the '+' halfedge is in a loop. The test then puts the end on the '-' one, so the holder
    // passes because it has some halfedge of the edge, not necessarily the one asked for.
    close_ring(add_loop(holder), {halfedge_of(axis, '+')});
    struct coerce_case {
        const char* name;
        FACE_s* interval_face;  // null: the end has no interval
        bool reported;
    };
    const coerce_case cases[] = {
        {"end without an interval", nullptr, false},
        {"interval on the face that holds a halfedge", holder, false},
        {"interval on a face with no halfedge of the edge", stranger, true},
    };
    for (const coerce_case& k : cases) {
        const cvec c = at_x(0.5);
        IFA_e* end = IFA_new_ecvec(nullptr, nullptr, nullptr, &c, IFA_middle_curve, IFA_unset_ecvec);
        // Without an interval the end has no face to compare with, so nothing can be reported.
        if (k.interval_face != nullptr) {
            IFA_i* owner = interval_on_line(k.interval_face, 0.5, 0.5, IFA_point);
            end->interval = owner;
        }
        // Made anew for each case, so words heard in one case cannot count in the next.
        heard_coerce_reports heard;
        // The answer is true in all three cases: the report is mild and does not stop the end from
        // being put on the halfedge with a point on the edge at x = 0.5.
        EXPECT_TRUE(IFA__ecvec_he_coerce(end, halfedge_of(axis, '-'))) << k.name;
        EXPECT_EQ(end->halfedge, halfedge_of(axis, '-')) << k.name;
        EXPECT_NEAR(end->edge_cvec.pvec.x, 0.5, 1e-12) << k.name;
        EXPECT_EQ(heard.text.find("No he of ") != std::string::npos, k.reported) << k.name << ": " << heard.text;
        if (k.reported) {
            EXPECT_EQ(heard.error_class, ERR_mild_internal) << k.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Splitting
// ---------------------------------------------------------------------------

TEST_F(IfaRecords, point_against_an_interval)
{
    const cvec s = at_x(0), e = at_x(1);
    // Points half this distance from an end must count as being at that end, although they also
    // lie between the two. The last case is on the same line but past the upper bound, so lying on
    // the curve alone is not enough.
    const double t = 1e-8;
    struct cf_case {
        const char* name;
        double x;
        IFA_cf_type where;
    };
    const cf_case cases[] = {
        {"at the start within tolerance", 0.5e-8, IFA_cf_at_start},
        {"at the end within tolerance", 1 - 0.5e-8, IFA_cf_at_end},
        {"between", 0.5, IFA_cf_between},
        {"beyond the end", 1.5, IFA_cf_off_intl},
    };
    for (const cf_case& k : cases) {
        cvec out{};
        EXPECT_EQ(IFA__cf_of_point(&out, {k.x, 0, 0}, t, &s, &e, t, t, t), k.where) << k.name;
    }
}

TEST_F(IfaRecords, ring_interval_opens_at_a_point_on_it_and_only_warns_for_a_point_off_it)
{
    node* c = as_node(circle({0, 0, 0}, {0, 0, 1}, 1));
    cvec s{}, e{};
    // The two ends are the same point (1, 0, 0) at parameters 0 and 2 pi, which is how a ring
    // covers its whole curve.
    QCU_cvec_at_parm(&s, nullptr, 0, 0.0, c);
    QCU_cvec_at_parm(&e, nullptr, 0, 2 * std::numbers::pi, c);
    IFA_i* ring = interval_on_line(nullptr, 0, 1);
    ring->curve = c;
    ring->type = IFA_within;
    ring->lower->curve_cvec = s;
    ring->upper->curve_cvec = e;
    ring->lower->ring = ring->upper->ring = 1;
    // Starts as true so that the first call has to clear it; a value left untouched would fail the
    // check.
    bool changed = true;
    // The point (5, 5, 0) is far off the unit circle. The call still succeeds, but the ring stays
    // closed and is reported as unchanged.
    ASSERT_TRUE(IFA__compare_intl(&changed, nullptr, ring, IFA_ring_intl, 1e-8, 1e-8, false, {5, 5, 0}, 1e-8, true, false));
    EXPECT_FALSE(changed);
    EXPECT_EQ(ring->lower->ring, 1);
    ASSERT_TRUE(IFA__compare_intl(&changed, nullptr, ring, IFA_ring_intl, 1e-8, 1e-8, false, {0, 1, 0}, 1e-8, true, false));
    EXPECT_TRUE(changed);
    // The opened interval loses its ring flag, and both ends move to the point (0, 1, 0): it still
    // covers the full circle but now starts and stops there.
    EXPECT_EQ(ring->lower->ring, 0);
    EXPECT_NEAR(ring->lower->curve_cvec.pvec.y, 1, 1e-9);
    EXPECT_NEAR(ring->upper->curve_cvec.pvec.y, 1, 1e-9);
}

TEST_F(IfaRecords, singular_points_split_an_interval_and_ends_within_tolerance_do_not)
{
    IFA_i* i = interval_on_line(nullptr, 0, 1);
    i->curve_tolerance = 0.5 * RES_linear();
    // Points are passed as flat triples of coordinates. The second triple, at points + 3, lies
    // 1e-9 before the interval's upper end.
    const double points[] = {0.5, 0, 0, 1 - 1e-9, 0, 0};
    EXPECT_EQ(IFA__test_singularities(i, 1, points + 3), 0) << "a point at an end does not split";
    // The point at 0.5 cuts [0, 1] once. The given interval keeps [0, 0.5], and a new one for
    // [0.5, 1] follows it through next.
    EXPECT_EQ(IFA__test_singularities(i, 1, points), 1);
    ASSERT_NE(i->next, nullptr);
    EXPECT_NEAR(i->upper->curve_cvec.pvec.x, 0.5, 1e-9);
    EXPECT_NEAR(i->next->lower->curve_cvec.pvec.x, 0.5, 1e-9);
    EXPECT_NEAR(i->next->upper->curve_cvec.pvec.x, 1, 1e-9);
    EXPECT_EQ(i->upper->type, IFA_singular);
    // The ends of the new interval must point to it and not to the one it was cut from, or later
    // lookups through an end would reach the wrong piece.
    EXPECT_EQ(i->next->lower->interval, i->next);
}

TEST_F(IfaOrdering, overlapping_intervals_along_an_edge_split_each_other_and_their_partners)
{
    // Two on-edge stretches of the bottom edge, [0.1, 0.6] and [0.4, 0.9],
    // each paired with a copy on a twin face.
    HALFEDGE_s* bottom = square->loop->halfedge;
    FACE_s* other = face(plane());
    const auto along = [&](double a, double b) {
        IFA_i* i = interval_on_line(square, a, b, IFA_on_edge);
        for (IFA_e* e : {i->lower, i->upper}) {
            e->halfedge = bottom;
            // The edge lies on the same axis as the curve, so one cvec serves as the point on
            // both.
            e->edge_cvec = e->curve_cvec;
            e->type = IFA_coincident;
        }
        i->curve_tolerance = 0.5 * RES_linear();
        IFA_i* partner = interval_on_line(other, a, b);
        partner->curve_tolerance = 0.5 * RES_linear();
        IFA_s* s = IFA_new_segment();
        s->first = i;
        s->second = partner;
        s->first_face = square;
        s->second_face = other;
        // Both intervals point to their segment, which is how splitting one of them reaches its
        // partner on the other face.
        i->segment = partner->segment = s;
        return s;
    };
    IFA_s* segments = nullptr;
    IFA_s* first = along(0.1, 0.6);
    IFA_s* second = along(0.4, 0.9);
    // Chaining also enters the on-edge intervals in the list of the bottom edge, where
    // IFA_update_intervals looks for them.
    IFA_chain_segment(&segments, first);
    IFA_chain_segment(&segments, second);
    // Each interval is cut where an end of the other falls inside it: [0.1, 0.6] at 0.4 and [0.4,
    // 0.9] at 0.6. The original records keep the lower parts [0.1, 0.4] and [0.4, 0.6].
    ASSERT_EQ(IFA_update_intervals(bottom->edge), 1);
    EXPECT_NEAR(first->first->upper->curve_cvec.pvec.x, 0.4, 1e-9);
    EXPECT_NEAR(first->second->upper->curve_cvec.pvec.x, 0.4, 1e-9) << "the partner splits with it";
    // The segment first was chained when the list was empty and so had no successor. One here is
    // the segment made for its upper part.
    ASSERT_NE(first->next, nullptr);
    EXPECT_NEAR(second->first->upper->curve_cvec.pvec.x, 0.6, 1e-9);
    EXPECT_NEAR(second->second->upper->curve_cvec.pvec.x, 0.6, 1e-9);
    // The pieces now either coincide or only touch, so a second call finds nothing to cut and
    // answers 2.
    EXPECT_EQ(IFA_update_intervals(bottom->edge), 2);
    EXPECT_EQ(IFA_update_intervals(square->loop->halfedge->forward->edge), 0) << "an edge with no chain";
}

}  // namespace
