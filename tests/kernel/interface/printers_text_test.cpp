// The texts of the module printers inside a session started with
// diagnostics on: enumeration names and their unknown values, record
// printers given null pointers, short forms and the fields that print only
// in some states, and the faults the printers must not have (a null record
// read through, a text written past the print's buffer).
//
// The session needs a process without one (ctest runs every test in a
// process of its own); finding the frustrum started by another suite's
// fixture, the suite skips.
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/utl.h"
#include "kernel/blend/ble.h"
#include "kernel/data/lis.h"
#include "kernel/facet/hid.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcs.h"
#include "kernel/interface/gm_session.h"
#include "kernel/solve/rel.h"
#include "frustrum/fru.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the whole suite inside one session, because the printers tested here are registered by the
// module starts. The static flag started tells whether this suite owns a session; without one, its
// tests skip and nothing is stopped at the end.
class PrintersInSession : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A session belonging to another suite is left alone. The flag stays false, which SetUp
        // turns into a skip.
        if (FRU__started()) return;
        ERR_set_printing(0);
        // The switch has to be on before the session starts, since the module starts look at it
        // when they register their printers. Turned on later, most escapes used below would be
        // unknown.
        ERR_diagnostics_switch(1);
        GM_session_start_options options;
        started = GM_session_start(&options) == 0;
    }
    static void TearDownTestSuite()
    {
        // Stops only a session that this suite started itself.
        if (started) GM_session_stop();
        started = false;
        ERR_diagnostics_switch(0);
    }
    void SetUp() override
    {
        // A skip in SetUp keeps the test's body from running, so no test prints through escapes
        // that may not be registered.
        if (!started) GTEST_SKIP() << "another suite's session runs in this process";
    }
    // Static because the suite's set-up and tear-down are static and GoogleTest makes a new
    // fixture object for each test.
    static bool started;
};
bool PrintersInSession::started = false;

template <class... Args>
std::string printed(const char* format, const Args&... args)
{
    // The formatter stops within the last 1000 bytes of a buffer of known length, so about 3096 of
    // these 4096 can hold text. A longer expected text would need a larger buffer.
    char buffer[4096] = {};
    const auto list = UTL_make_args(args...);
    UTL__vformat(buffer, sizeof buffer, format, list);
    return buffer;
}

// The length is compared first: with a text shorter than the ending, the unsigned subtraction
// would wrap to a huge position and compare would throw.
bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A newline at the end adds no empty line, while one at the start gives an empty first line:
// "\na\n" becomes "" and "a". Tests that index the result rely on this.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(PrintersInSession, EnumerationNamesAndUnknownValues)
{
    // Several rows pair the last value that has a name with the next one, such as 45 and 46 for
    // the blend error codes. The text for an unknown value differs between escapes, from a bare
    // number to a sentence, so it is spelled out in each row.
    const struct {
        const char* format;
        int value;
        const char* text;
    } cases[] = {
        {"$QTP_loop_type", 10, ">Bad QTP_loop_status_t enum: 10<"},
        {"$QTP_loop_type", 12, "QTP_loop_error"},
        {"$QTP_convexity_enum", 0, "unknown enum (0)"},
        {"$QTP_convexity_enum", 7, "QTP__cvx_variable (7)"},
        {"$QCS_loop_class", 10, "QCS_error"},
        {"$QCS_loop_class", 11, "Unknown enum 11"},
        {"$QCS__ray_status", 2, "QCS__ray_unreliable"},
        {"$QCU_fire", 2, "no_hits"},
        {"$QCU_fire", 7, "QCU_fire[7]"},
        {"$ICS_intersect", 5, "ICS_failure"},
        {"$BSU_polynomial", 2, "BSU_polynomial_out_of_range"},
        {"$BSU_polynomial", 4, "Unknown enum 4"},
        {"$BCU_polynomial", 3, "BCU_polynomial_failure"},
        {"$BOO_c", 34, "bad_face_detected"},
        {"$BOO_c", 35, "35"},
        {"$BOO_fi_c", 19, "fi_failure"},
        {"$BOO_fi_c", -1, "-1"},
        {"$BOO__face_class_t", 5, "BOO__backface"},
        {"$all_scanner_result", 1, "stopped"},
        {"$all_scanner_result", 3, "unknown"},
        {"$all_user_func_ret", 3, "err_stop"},
        {"$BLE_x_type", 9, "unknown enum (9)"},
        {"$BLE_x_type", 10, "BLE_unclassified (10)"},
        {"$BLE_x_type", 0, "unknown enum (0)"},
        {"$BLE_create_enum", 0, "unknown vertex type (0)"},
        {"$BLE_create_enum", 7, "BLE_vx_create_wrong_surface (7)"},
        {"$BLE_face_type", 3, "unknown face type (3)"},
        {"$BLE_error_code", 45, "BLE_err_fbb_inside_out (45)"},
        {"$BLE_error_code", 46, "unknown enum (46)"},
        {"$BLE_type", 12, "BLE_setback (12)"},
        {"$BLE_sp_dir", 1, "BLE_sp_dir_anomolous (1)"},
        {"$ren_icc_visibility", 9, "REN_icc_unclassified_vis"},
        {"$ren_icc_visibility", 4, "REN_icc_second_in_front"},
        {"$ren_icc_behaviour", 4, "REN_icc_at_bound"},
        {"$ren_icc_behaviour", 200, "REN_icc_unclassified"},
        {"$ren_icc_intersect", 7, "REN_icc_failure"},
        {"$hid_face_class", 6, "HID__unset_face"},
        {"$hid_face_class", 7, "bad"},
        {"$hid_line_class", 4, "HID__back_line"},
        {"$hid_line_block", 1, "partial"},
        {"$hid_line_block", 3, "<corrupted enum>"},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(c.format, c.value), c.text) << c.format << " " << c.value;
}

TEST_F(PrintersInSession, OneByteValuesCountOnlyTheirLowByte)
{
    // 0x102 has the low byte 2 and prints as 2 does; 0x300 has the low byte 0 and prints "no".
    // Taken whole, either value would fall outside the enumeration.
    EXPECT_EQ(printed("$ren_icc_visibility", 0x102), "REN_icc_equal_depth");
    EXPECT_EQ(printed("$hid_line_block", 0x300), "no");
}

TEST_F(PrintersInSession, BadIntersectorCodeAddsNothingAndIsReported)
{
    // The record is read before and after the print, so the report is recognised by the step in
    // its sequence number whatever was reported earlier.
    ERR_record before;
    ERR_last_error(&before);
    // The angle brackets around the escape make an empty result visible: nothing may appear
    // between them.
    EXPECT_EQ(printed("<$ICS_intersect>", 3), "<>");
    ERR_record after;
    ERR_last_error(&after);
    EXPECT_EQ(after.sequence, before.sequence + 1) << "exactly one report";
    EXPECT_EQ(after.error_class, ERR_mild_internal);
    EXPECT_STREQ(after.module, "ICS");
    EXPECT_STREQ(after.file, "ICS_INIT");
    EXPECT_STREQ(after.routine, "intersect_sprintf");
}

TEST_F(PrintersInSession, NullRecordsPrintNull)
{
    const char* escapes[] = {"$REL_cu_est_s", "$REL_su_est_s", "$REL_cu_bdry", "$REL_su_bdry",
                             "$QCS__ray",     "$QCS__point",   "$QCS__chord",  "$QCS__crossing",
                             "$QCS__bc_approx", "$QCS__sorted_bcurve", "$QCS__sort_data"};
    // These printers share one text for a null pointer, without header or newline, so a single
    // comparison serves the whole list.
    for (const char* escape : escapes) EXPECT_EQ(printed(escape, nullptr), "null") << escape;
}

TEST_F(PrintersInSession, CurveEstimatePrintsElevenAlignedLines)
{
    REL_cu_est_s record;
    const double parms[4] = {0.1, 0.2, 0.3, 0.4};
    // The record is filled by the solver's own initialiser, so its optional fields hold what that
    // routine stores when it is given null pointers.
    REL_init_cu_est(&record, nullptr, nullptr, {1, 2, 3}, {4, 5, 6}, 0.25, 2, parms, 0, true);
    const auto lines = lines_of(printed("$REL_cu_est_s", &record));
    // The text opens with a newline, which gives an empty first line, and ten labelled lines
    // follow. The assertion also guards the labels, which are indexed by line below.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "");
    const std::string labels[] = {"curve", "derived curve (may be null)", "pvec to relax from",
                                  "3-space estimate (may be null)", "parameter estimate (may be null)",
                                  "chart index (may be null)", "underlying parms (may be null)", "solution",
                                  "su_ests (may be null)", "cu_ests (may be null)"};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        // Column 33 must exist before a value is looked for in it.
        ASSERT_GT(lines[i].size(), 33u);
        EXPECT_EQ(lines[i].compare(0, labels[i - 1].size(), labels[i - 1]), 0);
        // The search starts at the label's end, so blanks inside a label do not count. The longest
        // label, for the parameter estimate, has 32 characters and leaves one blank before column
        // 33; a longer label would push its value out of line.
        EXPECT_EQ(lines[i].find_first_not_of(' ', labels[i - 1].size()), 33u) << "values start in column 33";
    }
}

// Builds a point from four numbers; y and z stay 0, so two points differ in space by x alone.
QCS__point point_at(double x, double u, double v, double t) { return {{x, 0, 0}, u, v, t}; }

TEST_F(PrintersInSession, LoopTestRecordsAndTheirShortForms)
{
    const QCS__point p = point_at(1, 0.5, 0.25, 2);
    const std::string pvec = printed("$v", p.pvec);
    EXPECT_EQ(printed("$-QCS__point", &p), "pvec     " + pvec) << "the short form is the pvec line alone";
    // The full form prints u and v together as an array of two and t separately, so the expected
    // text is put together the same way.
    const double uv[2] = {0.5, 0.25};
    EXPECT_EQ(printed("$QCS__point", &p),
              "\npvec     " + pvec + "\nu, v, t  " + printed("$f[2]", uv) + " " + printed("$f", 2.0));

    // The braces zero the fields that are not set here. The check looks at the ending alone, so
    // those fields do not matter as long as u_or_v is printed last.
    QCS__bc_approx approx{};
    approx.near_mid = approx.exact_mid = p;
    const std::pair<int, const char*> directions[] = {{0, "u_or_v       U"}, {1, "u_or_v       V"},
                                                      {7, "u_or_v       unset"}};
    for (const auto& [u_or_v, end] : directions) {
        approx.u_or_v = u_or_v;
        EXPECT_TRUE(ends_with(printed("$QCS__bc_approx", &approx), end)) << u_or_v;
    }

    // Unlike start and end points show that each end prints its own position. The short form gives
    // the two positions and drops the tolerance and the sense, which are the last two lines of the
    // full form.
    const QCS__chord chord{p, point_at(2, 1, 1, 3), 1e-3, true};
    const std::string brief = printed("$-QCS__chord", &chord);
    EXPECT_EQ(brief, "\nstart    pvec     " + pvec + "\nend      pvec     " + printed("$v", chord.end.pvec));
    EXPECT_TRUE(ends_with(printed("$QCS__chord", &chord), "ctol     " + printed("$f", 1e-3) + "\nsense    " +
                                                             printed("$l", true)));
}

TEST_F(PrintersInSession, SortedCurveNamesItsApproximationInFullOnly)
{
    QCS__bc_approx approx{};
    // The direction V can come from this record only, so finding it in the output means that the
    // pointer was followed.
    approx.u_or_v = 1;
    QCS__sorted_bcurve sorted{};
    sorted.bc_approx = &approx;
    sorted.split_at = 4;
    const std::string full = printed("$QCS__sorted_bcurve", &sorted);
    EXPECT_NE(full.find("u_or_v       V"), std::string::npos) << full;
    EXPECT_TRUE(ends_with(full, "split_at     4"));
    const std::string brief = printed("$-QCS__sorted_bcurve", &sorted);
    EXPECT_EQ(brief.find("u_or_v"), std::string::npos) << brief;
    // The short form prints the address in place of the record. The newline is part of the search,
    // so nothing else may follow on that line.
    EXPECT_NE(brief.find("bc_approx    " + printed("$p", static_cast<const void*>(&approx)) + "\n"),
              std::string::npos)
        << brief;
}

TEST_F(PrintersInSession, FireTextStaysInsideTheBuffer)
{
    // The print abandons its format once it reaches the last 1000 bytes of
    // a buffer of known length. The filler ends just short of them, so the
    // fire text crosses into them and must be cut there like any other
    // output; an exact-size buffer lets the sanitizer see any byte written
    // past it.
    const std::size_t length = 1100;
    std::vector<char> buffer(length);
    // With 1100 bytes the reserved part begins at 100 and the filler is 95 long. The fire text has
    // 11 characters and would end at 106, so it has to be cut after a few of them.
    const std::string filler(length - 1000 - 5, 'x');
    // The list is given the filler's characters by pointer, so the string has to live until the
    // print is done.
    const auto list = UTL_make_args(filler.c_str(), 7);
    char* end = UTL__vformat(buffer.data(), static_cast<int>(length), "$s$QCU_fire", list);
    // The returned pointer is checked against the buffer's end before it is read; it must point at
    // the closing NUL.
    ASSERT_LT(end, buffer.data() + length);
    EXPECT_EQ(*end, '\0');
    const std::string text(buffer.data());
    EXPECT_EQ(text.find("QCU_fire[7]"), std::string::npos) << "the text is cut at the guard";
    // The reserved bytes have a use: the notice that the buffer is full is written there after the
    // cut.
    EXPECT_NE(text.find("buffer full"), std::string::npos) << text;
}

// A line whose character fields print (a NUL would end the text).
hid_line a_line()
{
    hid_line line{};
    line.type = 'S';
    line.smoothness = 's';
    line.coi_sil = line.other_coi_sil = 'n';
    return line;
}

TEST_F(PrintersInSession, HiddenLinePrintsNextAndPreviousOnEdgeLinesOnly)
{
    hid_line next{}, prev{};
    hid_line line = a_line();
    line.next_on_edge = &next;
    line.prev_on_edge = &prev;
    // 3 has no name, so the printer must show its corrupted-value text and go on with the record,
    // whatever the line's type.
    line.blocked = 3;
    // Case matters: 'E' shows the neighbours along the edge while 'e' does not. Both pointers are
    // set for all three types, so it is the type that hides them.
    const std::pair<char, bool> types[] = {{'E', true}, {'S', false}, {'e', false}};
    for (const auto& [type, shown] : types) {
        line.type = type;
        const std::string text = printed("$hid_line", &line);
        EXPECT_EQ(text.find("next/prev on edge") != std::string::npos, shown) << text;
        EXPECT_NE(text.find(" blocked             : <corrupted enum>\n"), std::string::npos) << text;
    }
}

TEST_F(PrintersInSession, HiddenLineOccurrenceNamesItsFace)
{
    // Only the address is wanted, to be found again in the printed text. There is no node behind
    // it, so a printer that read the face's contents would read past one char.
    static char face;
    hid_face_occ occ{};
    occ.face = reinterpret_cast<node*>(&face);
    hid_line line = a_line();
    line.face_occ = &occ;
    const std::string text = printed("$hid_line", &line);
    const std::string face_text = printed("$p", static_cast<const void*>(&face));
    // The occurrence prints with its type name through the tagged form of $p, and the face it
    // holds follows in parentheses.
    EXPECT_NE(text.find("   face_occ          : " + printed("$(hid_face_occ)p", static_cast<const void*>(&occ)) +
                        "     (face " + face_text + ")\n"),
              std::string::npos)
        << text;
    // a_line leaves the other occurrence null, so the printer has to show a null face without
    // reading through the null occurrence.
    EXPECT_NE(text.find("   other_face_occ    : " + printed("$(hid_face_occ)p", nullptr) + "     (face " +
                        printed("$p", nullptr) + ")\n"),
              std::string::npos)
        << text;
}

TEST_F(PrintersInSession, CrossingPointKinds)
{
    hid_xpoint x{};
    // The two visibility fields are characters; left at 0 they would end the text before the lines
    // that follow them.
    x.before_vis = 'v';
    x.after_vis = 'h';
    // 7 lies above the named kinds and -1 below them. Both must give UNKNOWN rather than index a
    // table of names out of range.
    const std::pair<int, const char*> kinds[] = {{0, "virtual"}, {3, "line_line_same_occ"}, {7, "UNKNOWN"},
                                                 {-1, "UNKNOWN"}};
    for (const auto& [kind, name] : kinds) {
        x.kind = kind;
        EXPECT_NE(printed("$hid_xpoint", &x).find("   type         : " + std::string(name) + "\n"), std::string::npos)
            << kind;
    }
}

TEST_F(PrintersInSession, BodyOccurrenceMarksItsUnregisteredViewUnknown)
{
    hid_body_occ occ{};
    // A value other than 0 shows that the number comes from the record.
    occ.occ_num = 3;
    const std::string text = printed("$hid_body_occ", &occ);
    EXPECT_NE(text.find("   occ_num            : 3\n"), std::string::npos) << text;
    // The view is printed through an escape that is not registered. The formatter marks it as
    // unknown and continues, which the next check confirms by finding a later field.
    EXPECT_NE(text.find("   view               : *** UNKNOWN CODE"), std::string::npos) << text;
    EXPECT_NE(text.find("   face_occs          : "), std::string::npos) << "the fields after the view print: " << text;
}

TEST_F(PrintersInSession, HiddenLineRecordsGivenNullPrintTheirHeaderAlone)
{
    const std::string null_pointer = printed("$p", nullptr);
    const struct {
        const char* escape;
        const char* header;
        const char* tag;
    } cases[] = {
        {"$hid_xpoint", "HID xpoint: ", "hid_xpoint"},
        {"$hid_line", "HID line: ", "hid_line"},
        {"$hid_face_occ", "HID face occ: ", "hid_face_occ"},
        {"$hid_body_occ", "HID body occ: ", "hid_body_occ"},
    };
    for (const auto& c : cases) {
        // The expected pointer text comes from the formatter's own tagged form, so the test does
        // not depend on how a null address is written.
        const std::string tagged = printed(("$(" + std::string(c.tag) + ")p").c_str(), nullptr);
        EXPECT_EQ(printed(c.escape, nullptr), c.header + tagged + "\n") << c.escape;
    }
}

// Blending records whose printout has a header print it alone for a null
// pointer; the point pair's link line ends with a blank before its newline.
TEST_F(PrintersInSession, BlendRecordsGivenNullPrintTheirHeaderAlone)
{
    const std::string null_pointer = printed("$p", nullptr);
    // The header's name is not always the escape's: $BLE_he_data prints BLE_he_data_p_t, and
    // $BLE_he_type gives no address at all.
    const struct {
        const char* escape;
        std::string text;
    } cases[] = {
        {"$BLE_interval", "BLE_interval " + null_pointer + "\n"},
        {"$BLE_boundary", "BLE_boundary " + null_pointer + "\n"},
        {"$BLE_segment", "BLE_segment " + null_pointer + "\n"},
        {"$BLE_he_type", "BLE_he_type \n"},
        {"$BLE_he_point_pair", "BLE_he_point_pair " + null_pointer + "\n"},
        {"$BLE_he_data", "BLE_he_data_p_t " + null_pointer + "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(c.escape, nullptr), c.text) << c.escape;

    // A zeroed pair has null links and null types, so it reaches the nested printers with null
    // pointers. Each of its two sides must then print the type's header alone.
    BLE_he_point_pair pair{};
    const std::string text = printed("$BLE_he_point_pair", static_cast<const void*>(&pair));
    const std::vector<std::string> lines = lines_of(text);
    // Makes sure that a second line exists before it is indexed.
    ASSERT_GE(lines.size(), 2u) << text;
    EXPECT_EQ(lines[1], "next " + null_pointer + ", previous " + null_pointer + " ");
    EXPECT_TRUE(ends_with(text, "left type BLE_he_type \nright type BLE_he_type \n")) << text;
}

// A full polyline prints its points below 50 chords, the null double for
// parameters it has none of, a notice above 50 chords and nothing more at
// exactly 50.
TEST_F(PrintersInSession, FullPolylinePrintsItsPointsBelowFiftyChords)
{
    // Counts newlines, not lines of text, so a last line without a newline is not included.
    const auto lines = [](const std::string& text) {
        int n = 0;
        for (char c : text) n += c == '\n';
        return n;
    };
    // A polyline of n chords has n + 1 points, so the longest one here, with 60 chords, needs 61.
    // The shorter ones use the first part of the same arrays.
    std::vector<vector> points(61);
    std::vector<double> parms(61);
    for (int i = 0; i <= 60; ++i) {
        points[i] = {double(i), 0, 0};
        // The parameter is half the index, which keeps it apart from the point's x: the fourth
        // point is (3, 0, 0) at 1.5.
        parms[i] = 0.5 * i;
    }
    // The third value is the number of chords. Three chords give one header line and four point
    // lines, hence five newlines.
    ren_polyline three{1, 0, 3, points.data(), parms.data()};
    const std::string with_parms = printed("$ren_full_polyline", &three);
    EXPECT_EQ(lines(with_parms), 5) << with_parms;
    EXPECT_NE(with_parms.find(printed("$f : $v\n", 1.5, vector{3, 0, 0})), std::string::npos) << with_parms;

    // Without a parameter array the printer must not index it. It prints the null double in front
    // of each point and keeps the same number of lines.
    ren_polyline bare{1, 0, 3, points.data(), nullptr};
    const std::string without_parms = printed("$ren_full_polyline", &bare);
    EXPECT_EQ(lines(without_parms), 5);
    EXPECT_NE(without_parms.find(printed("$f : $v\n", NULL_DOUBLE, vector{3, 0, 0})), std::string::npos)
        << without_parms;

    ren_polyline sixty{1, 0, 60, points.data(), parms.data()};
    EXPECT_TRUE(ends_with(printed("$ren_full_polyline", &sixty), "\nToo many chords to print\n"));
    ren_polyline fifty{1, 0, 50, points.data(), parms.data()};
    // One newline means the header alone: 50 is neither below the limit, which would print the
    // points, nor above it, which would print the notice.
    EXPECT_EQ(lines(printed("$ren_full_polyline", &fifty)), 1);

    EXPECT_EQ(printed("$ren_polyline", nullptr), "Polyline null");
    EXPECT_EQ(printed("$ren_bounded_polyline", nullptr), "Bounded polyline null\n");
    EXPECT_EQ(printed("$ren_curve", nullptr), "REN curve: " + printed("$p", nullptr) + "\n");
    // Its curve pointer is null, which prints NULL after the address. That differs from a null
    // pointer to the record, where the header stands alone.
    ren_cvec empty{};
    EXPECT_EQ(printed("$ren_cvec", &empty), "REN cvec: " + printed("$p", &empty) + "\n   NULL\n");
}

// A crossing result prints "Empty" while its first point is on no curve,
// else both points and its three one-byte classes; a boundary point prints
// its halfedge, vertex and two points.
TEST_F(PrintersInSession, CrossingResultAndBoundaryPointOfRenderingCurves)
{
    // The records below need a curve that is not null; its contents stay zero.
    ren_curve curve{};
    ren_icc_result empty{};
    ren_icc_result crossing{};
    // A curve in the first point is what makes the result count as a crossing. The two points
    // differ in sense and parameter, so printing one of them twice would be noticed.
    crossing.cvec1 = {&curve, true, {1, 2, 3}, 0.25};
    crossing.cvec2 = {&curve, false, {1, 2, 3}, 0.75};
    // Three different values for the one-byte classes, each with a name of its own, so a mix-up of
    // the fields would change the text.
    crossing.approach = 1;
    crossing.departure = 9;
    crossing.visibility = 4;
    ren_ifc_ecvec at_boundary{};
    // Only the edge point is on a curve. The curve point stays empty, so both forms of a nested
    // point appear in one record.
    at_boundary.edge_cvec = {&curve, false, {0, 1, 0}, 0.5};
    const struct {
        const char* name;
        const char* escape;
        const void* record;
        // The nested texts contain addresses, so they are printed from the members of these very
        // records; a copy would have another address and the comparison would fail.
        std::string text;
    } cases[] = {
        {"a null result", "$ren_icc_result", nullptr, "REN_icc_intersect result: " + printed("$p", nullptr) + "\n"},
        {"an empty result", "$ren_icc_result", &empty,
         "REN_icc_intersect result: " + printed("$p", &empty) + "\n   Empty"},
        {"a crossing", "$ren_icc_result", &crossing,
         "REN_icc_intersect result: " + printed("$p", &crossing) + "\n" +
             printed("   Cvec1      : $ren_cvec\n", &crossing.cvec1) +
             printed("   Cvec2      : $ren_cvec\n", &crossing.cvec2) + "   Approach   : REN_icc_right\n" +
             "   Departure  : REN_icc_unclassified\n" + "   Visibility : REN_icc_second_in_front\n"},
        {"a null boundary point", "$ren_ifc_ecvec", nullptr, "REN_ifc_ecvec: " + printed("$p", nullptr) + "\n"},
        {"a boundary point", "$ren_ifc_ecvec", &at_boundary,
         "REN_ifc_ecvec: " + printed("$p", &at_boundary) + "\n" + "   Halfedge   : " + printed("$p", nullptr) +
             "\n" + "   Vertex     : " + printed("$p", nullptr) + "\n" +
             printed("   Edge cvec  : $ren_cvec\n", &at_boundary.edge_cvec) +
             printed("   Curve cvec : $ren_cvec\n", &at_boundary.curve_cvec)},
    };
    for (const auto& k : cases) EXPECT_EQ(printed(k.escape, k.record), k.text) << k.name;
    // The expected text is made with the same nested printer, so it would match even if that
    // printer gave its short form. This check looks for words of the full form on their own.
    EXPECT_NE(printed("$ren_icc_result", &crossing).find("lies on"), std::string::npos) << "the points in full";
}

// The list printer: permanence word and header, entries with their line
// breaks, the entry limit of a leading digit, the brief and short forms, and
// struct entries handed to any modifier as its format with their address
// in the list.
TEST_F(PrintersInSession, ListsPrintTheirHeaderAndEntries)
{
    // Three lists cover what the printer treats differently: permanent and temporary, and real,
    // integer and struct entries.
    LIST_s* reals = LIS_create(LIS_real_type, LIS_permanent);
    const double values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    LIS_insert_entries(reals, values, NULL_INT, 12, LIS_insert_mode);
    LIST_s* ints = LIS_create(LIS_integer_type, LIS_temporary);
    const int numbers[3] = {7, 8, 9};
    LIS_insert_entries(ints, numbers, NULL_INT, 3, LIS_insert_mode);
    // Entries of 4 bytes. Two are opened, which gives 2 * 4 = 8 bytes, filled with 1 to 8 so that
    // the second entry begins with 5.
    LIST_s* records = LIS_create_entry_list(4);
    auto* bytes = static_cast<unsigned char*>(LIS_open_entries(records, NULL_INT, 2));
    for (int b = 0; b < 8; ++b) bytes[b] = static_cast<unsigned char>(b + 1);

    const auto f = [](double v) { return printed("$f", v); };
    const auto at = [](const void* p) { return printed("$p", p); };
    std::string twelve;
    // No separator goes before the first entry, and a line break goes before the 6th and the 11th,
    // so the twelve entries stand in lines of five, five and two.
    for (int i = 1; i <= 12; ++i) twelve += (i == 1 ? "" : i == 6 || i == 11 ? ", \n    " : ", ") + f(i);
    // Struct entries without a format of their own print byte by byte, each in a field four wide.
    const std::string first_entry = printed("$4d$4d$4d$4d", 1, 2, 3, 4);
    const std::string second_entry = printed("$4d$4d$4d$4d", 5, 6, 7, 8);
    // Brackets tell permanence, square for permanent and round for temporary. A text between $ and
    // list is a limit for real entries but a format for struct entries. In the last row the 1 does
    // both: it is printed as the entry's text and stops the list after one entry, which the dots
    // show.
    const struct {
        const char* name;
        const char* format;
        const LIST_s* list;
        std::string text;
    } cases[] = {
        {"a null list", "$list", nullptr, "null list"},
        {"a permanent real list breaks before its 6th and 11th entries", "$list", reals,
         "Permanent real(*12)list " + at(reals) + " :-\n[   " + twelve + "   ]"},
        {"a leading digit limits the entries", "$3list", reals,
         "Permanent real(*12)list " + at(reals) + " :-\n[   " + f(1) + ", " + f(2) + ", " + f(3) + " ...    ]"},
        {"the brief form drops the permanence word and the entries", "$=list", reals,
         "real(*12)list " + at(reals)},
        {"the short form stops at the header", "$-list", ints, "Temporary int(*3)list " + at(ints)},
        {"a temporary list is bracketed in parentheses", "$list", ints,
         "Temporary int(*3)list " + at(ints) + " :-\n(   7, 8, 9   )"},
        {"struct entries print their bytes", "$list", records,
         "Temporary struct(*2)list " + at(records) + " :-\n(   " + first_entry + ",\n    " + second_entry + "   )"},
        {"a struct entry's format is given the entry where it lies", "$($p)list", records,
         "Temporary struct(*2)list " + at(records) + " :-\n(   " + at(LIS_entry_address(records, 1)) + ",\n    " +
             at(LIS_entry_address(records, 2)) + "   )"},
        {"a leading digit is a struct entry's format too", "$1list", records,
         "Temporary struct(*2)list " + at(records) + " :-\n(   1 ...    )"},
    };
    for (const auto& k : cases) EXPECT_EQ(printed(k.format, k.list), k.text) << k.name;
    // Freed after the last print, since the expected texts and the printer both use the lists'
    // addresses. The permanent list is freed explicitly like the temporary ones.
    LIS_free(records);
    LIS_free(ints);
    LIS_free(reals);
}

}  // namespace
