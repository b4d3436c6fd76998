// GMU_REPORT_TEXTS: the kernel's reports in words, kept while an application
// asks, so that it can say why a call failed or a face was left out in the
// kernel's own words. A report listener formats each report's message with
// its escapes (nodes, tags) into a bounded buffer; it never changes what the
// report does.
//
// Invariants:
//  - at most GMU_report_texts_kept texts are held; the oldest goes first;
//  - a report raised while a message is being formatted (a formatter that
//    reports) is not heard, so the listener never runs inside itself.
#include "kernel/interface/gmu_words.h"

#include "kernel/base/err.h"
#include "kernel/base/err_listener.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/rec.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>

namespace {

std::mutex report_texts_lock;
std::deque<GMU_report_text> report_texts;
int report_texts_count = 0;
thread_local bool formatting_report = false;

// The message on one line: runs of white space become one space, and the
// text is cut to the limit.
std::string one_line(const char* text)
{
    std::string line;
    bool space = false;
    for (const char* c = text; *c != '\0' && line.size() < GMU_report_text_limit; ++c) {
        const bool white = *c == ' ' || *c == '\n' || *c == '\r' || *c == '\t';
        if (white) {
            space = !line.empty();
            continue;
        }
        if (space) line += ' ';
        space = false;
        line += *c;
    }
    return line;
}

// The format with every node escape ("$node", "$=node", ...: a dump of the
// node's header and address) turned into "$node_name" (its type and tag):
// a kept text is read by a user, to whom an address says nothing and which
// differs from run to run.
std::string naming_nodes(const char* format)
{
    std::string out;
    for (const char* c = format; *c != '\0'; ++c) {
        out += *c;
        if (*c != '$') continue;
        const char* name = c + 1;
        while (*name == '=' || *name == '-' || *name == '+' || (*name >= '0' && *name <= '9')) ++name;
        if (std::strncmp(name, "node", 4) != 0) continue;
        if (std::isalnum(static_cast<unsigned char>(name[4])) != 0 || name[4] == '_') continue;
        out += "node_name";
        c = name + 3;
    }
    return out;
}

// A text with every run that reads as a memory address put as "(an
// address)": what a pointer escape prints ("@" and the address in decimal)
// and a hexadecimal address ("0x" and ten or more digits).
std::string without_addresses(std::string text)
{
    constexpr std::size_t decimal_digits = 6, hex_digits = 10;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool decimal = text[at] == '@';
        if (!decimal && text.compare(at, 2, "0x") != 0) continue;
        std::size_t end = at + (decimal ? 1 : 2);
        const auto digit = [&](char c) { return decimal ? std::isdigit(static_cast<unsigned char>(c)) != 0
                                                        : std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        while (end < text.size() && digit(text[end])) ++end;
        if (end - at - (decimal ? 1 : 2) < (decimal ? decimal_digits : hex_digits)) continue;
        text.replace(at, end - at, "(an address)");
    }
    return text;
}

// The formatter's note on an escape it does not know (one that only the
// diagnostics build registers): the escape's name, left as written, says
// enough.
constexpr std::string_view unknown_escape_note = "*** UNKNOWN CODE, further expansion suppressed >>> ";

void hear_report(int error_class, const char* module, const char* routine, const char* format, UTL_args args,
                 void*)
{
    if (formatting_report || error_class == ERR_resignal || error_class == ERR_recovery_attempted) return;
    formatting_report = true;
    // Output that reaches the last 1000 bytes of the buffer is cut short.
    char buffer[4096];
    buffer[0] = '\0';
    const std::string user_format = naming_nodes(format);
    UTL__vformat(buffer, static_cast<int>(sizeof buffer), user_format.c_str(), args);
    formatting_report = false;

    const std::lock_guard<std::mutex> lock(report_texts_lock);
    GMU_report_text kept;
    kept.sequence = ++report_texts_count;
    kept.error_class = error_class;
    kept.module = module;
    kept.routine = routine;
    std::string text = without_addresses(buffer);
    if (const std::size_t note = text.find(unknown_escape_note); note != std::string::npos)
        text.erase(note, unknown_escape_note.size());
    kept.text = one_line(text.c_str());
    report_texts.push_back(std::move(kept));
    if (report_texts.size() > GMU_report_texts_kept) report_texts.pop_front();
}

}  // namespace

void GMU_keep_report_texts(bool on)
{
    {
        const std::lock_guard<std::mutex> lock(report_texts_lock);
        report_texts.clear();
        report_texts_count = 0;
    }
    ERR_set_report_listener(on ? &hear_report : nullptr, nullptr);
}

std::vector<GMU_report_text> GMU_kept_report_texts()
{
    const std::lock_guard<std::mutex> lock(report_texts_lock);
    return {report_texts.begin(), report_texts.end()};
}

int GMU_report_texts_heard()
{
    const std::lock_guard<std::mutex> lock(report_texts_lock);
    return report_texts_count;
}

bool GMU_report_opens_earlier_reading(const GMU_report_text& report)
{
    return report.error_class == ERR_warning && report.module == "REC" && report.routine == "REC_part" &&
           report.text == REC_layout_note;
}

std::vector<GMU_archive_file_tried> GMU_schema_archive_files_tried()
{
    const DS_archive_file_tried* tried = nullptr;
    const int count = DS_archive_files_tried(&tried);
    std::vector<GMU_archive_file_tried> files;
    for (int k = 0; k < count; ++k)
        files.push_back({tried[k].path, tried[k].status});
    return files;
}
