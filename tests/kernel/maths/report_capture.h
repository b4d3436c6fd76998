// Records the reports raised while a test runs, through the report filter.
#pragma once

#include "kernel/base/err.h"

#include <string>
#include <vector>

struct captured_report {
    int error_class;
    std::string module;
    std::string file;
    std::string routine;
    std::string format;
    double first_real;  // the first real argument, 0 when there is none
};

// Installs a filter for its lifetime; every report passes on as raised.
class report_capture {
public:
    report_capture()
    {
        reports().clear();
        ERR_set_report_filter(&record);
    }
    ~report_capture() { ERR_set_report_filter(nullptr); }
    report_capture(const report_capture&) = delete;
    report_capture& operator=(const report_capture&) = delete;

    const std::vector<captured_report>& all() const { return reports(); }
    void clear() { reports().clear(); }

private:
    static std::vector<captured_report>& reports()
    {
        static std::vector<captured_report> list;
        return list;
    }

    static int record(int error_class, int, const char* module, const char* file, const char* routine,
                      const char* format, UTL_args args)
    {
        double real = 0.0;
        for (const UTL_arg& a : args) {
            if (a.kind == UTL_arg::type::real) {
                real = a.real;
                break;
            }
        }
        reports().push_back({error_class, module, file, routine, format, real});
        return 1;
    }
};
