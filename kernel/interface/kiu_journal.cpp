// KIU_JOURNAL: the journal of interface calls and older-interface routine
// calls, a frustrum text file (file kind 3) that a session can be read back
// and replayed from.
//
// Each call is a begin line ("<" and the name, then its input arguments as
// tokens) and a return line ("      ;" and its outputs); a call made inside
// another starts "<< 0 ", and a failing call ends with a comment line
// ": <name> returns <severity> (<code>)". Tokens start with one blank and
// never run past column 80: a token that does not fit ends the line first.
//
// States:
//   closed (stream -32764, journalling off)
//     --KIU_journal_open--> open, journalling on
//     --GMU_set_journalling(false / true)--> open, journalling off / on
//     --KIU_journal_close, or a write the frustrum reports failed--> closed
// A failed write is reported once (class 2) and closes the journal for good,
// keeping what was written.
#include "kernel/interface/kiu.h"

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/interface/gmu.h"
#include "frustrum/fru.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int no_stream = -32764;
constexpr int line_columns = 80;
constexpr FRU_guise journal_kind = FRU_guise_journal;

enum phase : int { phase_body = 0, phase_args_ended = 1, phase_idle = 2 };

struct ki_state {
    int phase = phase_idle;
    const char* routine = "";
};

int stream = no_stream;
std::string line;
int nesting = 0;
bool ki_level = false;
ki_state outer_state;
ki_state inner_state;
ki_state* current_state = &outer_state;

// The graphical-output calls made so far under the current outermost
// older-interface routine: the rendering module counts them, and the entry
// of an outermost routine sets the count back to 0.
int go_count()
{
    return UTL_application_calls;
}

bool journal_open()
{
    return stream != no_stream;
}

// Journalling off as the close does: the older interface's level and
// interface journalling off, the gate back to argument checking alone.
void switch_journalling_off()
{
    ki_level = false;
    GMU_journalling = false;
    GMU_call_gate = GMU_arg_checking;
}

void close_stream(int* status)
{
    const int keep = FRU_close_keep;
    FFCLOS(&journal_kind, &stream, &keep, status);
    stream = no_stream;
}

// Ends the current line and writes it. A write the frustrum reports failed
// closes the journal: the report is the only notice.
void newline()
{
    if (!journal_open()) {
        line.clear();
        return;
    }
    line += '\n';
    const int length = static_cast<int>(line.size());
    int status = FRU_status_ok;
    FRU_write(&journal_kind, &stream, &length, line.data(), &status);
    line.clear();
    if (status != FRU_status_ok) {
        ERR_report("KIU", "KIU_JOURNAL", "journal_newline", ERR_mild_internal, 0,
                   ">>> frustrum reports disk full - journalling is now off <<<");
        switch_journalling_off();
        int close_status = 0;
        close_stream(&close_status);
    }
}

void end_line_if_any()
{
    if (!line.empty()) newline();
}

// Appends one token (leading blank included), first ending a line it does
// not fit on.
void token(const std::string& text)
{
    if (!line.empty() && line.size() + text.size() > static_cast<std::size_t>(line_columns)) newline();
    line += text;
}

void comment(const char* text)
{
    end_line_if_any();
    line = ": ";
    const std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(line_columns)) {
        line.append(text, line_columns - 1);
        line += '?';
    } else {
        line += text;
    }
    newline();
}

std::string format_int(const char* format, long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A double with 15 significant digits that always shows a decimal point:
// "2.0", "1.0e+20", "0.25".
std::string format_double(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", 15, value);
    std::string number = text;
    if (number.find_first_not_of("+-0123456789.eE") != std::string::npos) return " " + number;

    std::size_t exponent = number.find_first_of("eE");
    std::string mantissa = exponent == std::string::npos ? number : number.substr(0, exponent);
    const std::string tail = exponent == std::string::npos ? "" : number.substr(exponent);
    const std::size_t point = mantissa.find('.');
    if (point == std::string::npos) {
        mantissa += ".0";
    } else {
        if (point + 1 == mantissa.size()) mantissa += '0';
        while (mantissa.size() > point + 2 && mantissa.back() == '0') mantissa.pop_back();
        const std::size_t digits_start = mantissa[0] == '-' || mantissa[0] == '+' ? 1 : 0;
        // g++ 12 follows the string's growth path inlined into this call with
        // an impossible length and warns of a memcpy beyond any object or
        // overlapping itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        if (mantissa[digits_start] == '.') mantissa.insert(digits_start, "0");
#pragma GCC diagnostic pop
    }
    return " " + mantissa + tail;
}

std::string format_name(const char* text)
{
    if (text == nullptr || *text == '\0') return " ?";
    std::string name = " ";
    const std::size_t length = std::strlen(text);
    const std::size_t kept = std::min<std::size_t>(length, 79);
    for (std::size_t i = 0; i < kept; ++i) {
        const char c = text[i];
        name += c == '\n' || c == '\r' || c == ' ' ? '?' : c;
    }
    if (length > kept) name += '?';
    return name;
}

const char* severity_text(GM_ERROR_severity_t severity, char (&buffer)[32])
{
    if (const char* known = GMU_severity_token(severity)) return known;
    std::snprintf(buffer, sizeof buffer, "GM_ERROR_%d?", severity);
    return buffer;
}

// The token writers, unconditional; the public writers gate them.
void write_int(int value) { token(format_int(" %lld", value)); }
void write_tag(int value) { token(format_int(" #%lld", value)); }
void write_ki_code(int value) { token(format_int(" %%%lld", value)); }
void write_double(double value) { token(format_double(value)); }

void write_logical(int value)
{
    token(value == 1 ? " T" : value == 0 ? " F" : " ?");
}

void write_char(char value)
{
    const char shown = value == '\0' || value == '\n' || value == '\r' ? '?' : value;
    token(std::string(" '") + shown + "'");
}

void write_string(const char* text)
{
    if (!line.empty() && line_columns - static_cast<int>(line.size()) < 5) newline();
    line += " \"";
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        const char c = *p == '\n' || *p == '\r' ? '?' : *p;
        if (line_columns - static_cast<int>(line.size()) < 3) {
            line += '"';
            newline();
            line = " & \"";
        }
        line += c;
        if (c == '"') line += '"';
    }
    line += '"';
}

void write_name(const char* text) { token(format_name(text)); }

void write_pointer(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, " @%llu",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    token(text);
}

void write_doubles(const double* values, int count)
{
    token(" (");
    for (int i = 0; i < count; ++i) write_double(values[i]);
    token(" )");
}

void write_severity(GM_ERROR_severity_t severity)
{
    char buffer[32];
    token(std::string(" %") + severity_text(severity, buffer));
}

bool gmu_writing()
{
    return GMU_journalling && journal_open();
}

bool ki_writing()
{
    return journal_open();
}

}  // namespace

// ---------------------------------------------------------------------------
// Open, close and switches
// ---------------------------------------------------------------------------

int KIU_journal_open(const char* name, int name_length)
{
    line.clear();
    char key[96];
    const int key_length = std::snprintf(key, sizeof key, "SCH=SCH_%d_%d;USFLD_SIZE=%d;",
                                         DS_modeller_version(), DS_schema_version(),
                                         DS_user_field_length());
    const FRU_format format = FRU_format_text;
    int opened = -1;
    int status = FRU_status_ok;
    FRU_open_write(&journal_kind, &format, name, &name_length, key, &key_length, &opened, &status);
    if (status != FRU_status_ok) {
        if (opened > 0) {
            // The file opened but its header failed: give the stream back.
            int close_status = 0;
            const int keep = FRU_close_keep;
            FFCLOS(&journal_kind, &opened, &keep, &close_status);
        }
        return status == FRU_status_bad_name ? 0 : 1;
    }
    stream = opened;
    ki_level = true;
    GMU_journalling = true;
    GMU_call_gate = true;
    current_state = &outer_state;
    outer_state = ki_state{};
    inner_state = ki_state{};
    char text[80];
    std::snprintf(text, sizeof text, "JOURNAL FILE created by modeller version %d",
                  DS_modeller_version());
    comment(text);
    return 2;
}

bool KIU_journal_close()
{
    if (!journal_open()) return false;
    comment("end of journal file");
    switch_journalling_off();
    if (!journal_open()) return false;  // the last write failed and closed it
    int status = FRU_status_ok;
    close_stream(&status);
    return status == FRU_status_ok;
}

bool KIU_journal_is_open()
{
    return journal_open();
}

void KIU_journal_set_level(bool on)
{
    ki_level = on;
    if (on) {
        GMU_journalling = true;
        GMU_call_gate = true;
    }
}

bool KIU_journal_level()
{
    return ki_level;
}

int KIU_journal_nesting()
{
    return nesting;
}

bool GMU_set_journalling(bool on)
{
    if (on && !journal_open()) {
        GMU_defer_error(GM_ERROR_journal_not_open, GM_ERROR_mild, 0, -1, 0);
        return false;
    }
    ki_level = on;
    GMU_journalling = on;
    GMU_call_gate = GMU_arg_checking || on;
    return true;
}

void GMU__reset_journal_nesting()
{
    nesting = 0;
}

void GMU__journal_unwound_call()
{
    if (nesting > 0) --nesting;
    line.clear();
}

// ---------------------------------------------------------------------------
// Interface call records
// ---------------------------------------------------------------------------

void GMU_journal_begin(const char* name)
{
    if (!gmu_writing()) return;
    end_line_if_any();
    const int n = std::min(nesting == 0 ? 1 : nesting + 1, 9);
    line.assign(static_cast<std::size_t>(n), '<');
    if (n > 1) line += " 0 ";
    line += name;
    ++nesting;
}

void GMU_journal_end_args()
{
    if (gmu_writing()) end_line_if_any();
}

void GMU_journal_return()
{
    if (!gmu_writing()) return;
    if (nesting > 0) --nesting;
    end_line_if_any();
    line = "      ;";
    line.append(static_cast<std::size_t>(nesting), ';');
}

void GMU_journal_end_return()
{
    if (gmu_writing()) end_line_if_any();
}

void GMU_journal_break()
{
    if (gmu_writing()) end_line_if_any();
}

void GMU_journal_note(const char* format, ...)
{
    if (!gmu_writing()) return;
    char text[120];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    comment(text);
}

void GMU_journal_error_return(const GM_ERROR_sf& error)
{
    if (!gmu_writing()) return;
    if (nesting > 0) --nesting;
    char severity[32];
    char text[160];
    std::snprintf(text, sizeof text, "%s returns %s (%s)", error.function,
                  severity_text(error.severity, severity), error.code_token);
    comment(text);
}

void GMU_journal_int(int value) { if (gmu_writing()) write_int(value); }
void GMU_journal_tag(int value) { if (gmu_writing()) write_tag(value); }
void GMU_journal_ki_code(int value) { if (gmu_writing()) write_ki_code(value); }
void GMU_journal_double(double value) { if (gmu_writing()) write_double(value); }
void GMU_journal_logical(int value) { if (gmu_writing()) write_logical(value); }
void GMU_journal_char(char value) { if (gmu_writing()) write_char(value); }
void GMU_journal_string(const char* text) { if (gmu_writing()) write_string(text); }
void GMU_journal_name(const char* text) { if (gmu_writing()) write_name(text); }
void GMU_journal_pointer(const void* pointer) { if (gmu_writing()) write_pointer(pointer); }
void GMU_journal_vector(const double* xyz) { if (gmu_writing()) write_doubles(xyz, 3); }
void GMU_journal_interval(const double* low_high) { if (gmu_writing()) write_doubles(low_high, 2); }
void GMU_journal_box(const double* six) { if (gmu_writing()) write_doubles(six, 6); }
void GMU_journal_array_begin() { if (gmu_writing()) token(" ["); }
void GMU_journal_array_end() { if (gmu_writing()) token(" ]"); }
void GMU_journal_tags(const int* tags, int n)
{
    // An absent array is written as a null pointer.
    if (tags == nullptr) {
        GMU_journal_pointer(nullptr);
        return;
    }
    GMU_journal_array_begin();
    for (int i = 0; tags != nullptr && i < n; ++i) GMU_journal_tag(tags[i]);
    GMU_journal_array_end();
}
void GMU_journal_record_begin() { if (gmu_writing()) token(" {"); }
void GMU_journal_record_end() { if (gmu_writing()) token(" }"); }
void GMU_journal_severity(GM_ERROR_severity_t severity) { if (gmu_writing()) write_severity(severity); }

void GMU_journal_error_sf(const GM_ERROR_sf& error)
{
    if (!gmu_writing()) return;
    token(" {");
    write_name(error.function);
    write_int(error.code);
    write_name(error.code_token);
    write_severity(error.severity);
    write_int(error.argument_number);
    write_name(error.argument_name);
    write_int(error.argument_index);
    write_tag(error.entity);
    token(" }");
}

// ---------------------------------------------------------------------------
// Older-interface routine records
// ---------------------------------------------------------------------------

void KIU_journal_ki_begin(const char* routine)
{
    // Whatever the older interface's level: a routine journalled while the
    // level is off switches interface journalling off at its return.
    if (!ki_writing()) return;
    bool inner = false;
    if (current_state == &outer_state && outer_state.phase == phase_idle) {
        inner = false;
    } else if (current_state == &outer_state && outer_state.phase == phase_body &&
               inner_state.phase == phase_idle) {
        inner = true;
    } else {
        return;
    }
    if (!line.empty()) comment("KI journal anomaly - previous line incomplete?");
    ++nesting;
    if (inner) {
        end_line_if_any();
        char start[32];
        std::snprintf(start, sizeof start, "<< %d ", go_count());
        line = start;
        current_state = &inner_state;
    } else {
        // The same false string-growth warning as in format_double.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        line = "<";
#pragma GCC diagnostic pop
    }
    line += routine;
    current_state->phase = phase_body;
    current_state->routine = routine;
}

void KIU_journal_ki_args(int count, const KIU_journal_arg* args)
{
    if (!ki_writing() || current_state->phase == phase_idle) return;
    for (int a = 0; a < count; ++a) {
        const KIU_journal_arg& arg = args[a];
        if (!arg.single) token(" [");
        for (int i = 0; i < (arg.single ? 1 : arg.count); ++i) {
            switch (arg.type) {
            case 0: write_ki_code(static_cast<const int*>(arg.values)[i]); break;
            case 1: write_int(static_cast<const int*>(arg.values)[i]); break;
            case 5: write_string(static_cast<const char* const*>(arg.values)[i]); break;
            case 6: write_double(static_cast<const double*>(arg.values)[i]); break;
            case 7: write_doubles(static_cast<const double*>(arg.values) + 3 * i, 3); break;
            case 8: write_doubles(static_cast<const double*>(arg.values) + 6 * i, 6); break;
            default: write_tag(static_cast<const int*>(arg.values)[i]); break;
            }
        }
        if (!arg.single) token(" ]");
    }
}

void KIU_journal_ki_end_args(const char*)
{
    if (!ki_writing() || current_state->phase != phase_body) return;
    end_line_if_any();
    line = current_state == &inner_state ? "      ;;" : "      ;";
    current_state->phase = phase_args_ended;
}

void KIU_journal_ki_return(const char*, int count, const int* return_values)
{
    if (!ki_writing() || current_state->phase != phase_args_ended) return;
    for (int i = 0; i < count; ++i) write_ki_code(return_values[i]);
    end_line_if_any();
    if (nesting > 0) --nesting;
    const bool was_inner = current_state == &inner_state;
    current_state->phase = phase_idle;
    current_state = &outer_state;
    if (count > 0 && return_values[0] == KI_abort_from_go) {
        char text[48];
        std::snprintf(text, sizeof text, "<! %d GO aborted", go_count());
        line = text;
        newline();
    }
    if (!was_inner && !ki_level) {
        GMU_journalling = false;
        GMU_call_gate = GMU_arg_checking;
    }
}

void KIU_journal_error_exit()
{
    if (!ki_writing() || current_state->phase == phase_idle) return;
    char text[160];
    std::snprintf(text, sizeof text, "error exiting from %s => journal record may be incomplete",
                  current_state->routine);
    comment(text);
    current_state->phase = phase_idle;
    current_state = &outer_state;
}
