// A writer of the earlier modeller's transmit files, text or binary, for the
// reader's tests and benchmarks. Values go out in reading order; the binary
// form cuts its data into records of a chosen number of words, so values can
// be made to run across record boundaries. `record` writes one node record
// with every property of its type's fixed list, taking the values a test
// gives and sound defaults for the rest.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace earlier_test {

struct property {
    const char* name;
    int type;    // 1 integer, 2 real, 3 pointer, 4 keyed pointer, 5 text
    int length;  // 0: variable
};

struct node_type {
    const char* name;
    std::vector<property> properties;
};

// The property lists every readable type must carry.
inline const std::vector<node_type>& fixed_types()
{
    static const std::vector<node_type> types = {
        {"AS", {{"AL", 3, 0}, {"IN", 4, 0}, {"TX", 5, 0}, {"ET", 1, 1}, {"BX", 2, 6}, {"NI", 1, 1}, {"GI", 4, 0},
                {"SI", 4, 0}, {"TI", 4, 0}, {"DI", 4, 0}, {"DC", 1, 1}, {"RA", 2, 1}, {"RN", 2, 1}}},
        {"AT", {{"OW", 3, 1}, {"CL", 1, 1}, {"AY", 1, 1}, {"IR", 2, 0}, {"II", 1, 0}, {"IC", 3, 0}}},
        {"BY", {{"AL", 3, 0}, {"SE", 3, 0}, {"TX", 5, 0}, {"FI", 4, 0}, {"CI", 4, 0}, {"PI", 4, 0}, {"GI", 4, 0},
                {"SI", 4, 0}, {"TI", 4, 0}, {"DI", 4, 0}, {"DC", 1, 1}, {"RA", 2, 1}, {"RN", 2, 1}, {"ZI", 4, 0},
                {"FN", 1, 1}, {"CN", 1, 1}, {"PN", 1, 1}, {"TN", 1, 1}, {"SN", 1, 1}, {"DL", 3, 1}, {"ZN", 1, 1},
                {"NM", 1, 1}}},
        {"CS", {{"OW", 3, 1}, {"CS", 5, 0}}},
        {"CU", {{"AL", 3, 0}, {"DM", 3, 0}, {"AK", 3, 0}, {"TR", 3, 1}}},
        {"DM", {{"DO", 3, 1}, {"DD", 2, 6}, {"DS", 1, 1}, {"CO", 2, 0}, {"DP", 3, 0}, {"DT", 1, 1}, {"DX", 5, 0},
                {"DV", 1, 2}, {"VT", 2, 0}}},
        {"ED", {{"CU", 3, 1}, {"RV", 1, 1}}},
        {"FA", {{"AL", 3, 0}, {"DM", 3, 0}, {"AK", 3, 0}, {"RV", 1, 1}, {"SF", 3, 1}, {"SX", 2, 1}, {"VR", 3, 0},
                {"HA", 2, 0}, {"SL", 3, 1}}},
        {"FF", {{"AL", 3, 0}, {"FT", 1, 1}, {"BK", 3, 1}, {"MB", 3, 0}}},
        {"GP", {{"AL", 3, 0}, {"DM", 3, 0}, {"AK", 3, 0}, {"BK", 3, 1}, {"CO", 2, 0}, {"PX", 3, 1}}},
        {"IN", {{"OW", 3, 1}, {"OB", 3, 1}, {"TF", 3, 1}, {"NG", 1, 1}}},
        {"PT", {{"AL", 3, 0}, {"DM", 3, 0}, {"AK", 3, 0}, {"CO", 2, 0}, {"DP", 3, 0}, {"DT", 1, 1}, {"DX", 5, 0},
                {"GP", 3, 1}}},
        {"SF", {{"AL", 3, 0}, {"SD", 3, 0}, {"AK", 3, 0}, {"BK", 3, 1}, {"EQ", 2, 0}, {"SU", 3, 0}, {"TY", 1, 1}}},
        {"SH", {{"FS", 3, 0}, {"BK", 3, 1}}},
        {"TF", {{"OW", 3, 1}, {"TV", 2, 13}}},
        {"TK", {{"SP", 3, 1}, {"KY", 3, 1}, {"BA", 1, 1}}},
        {"TR", {{"AL", 3, 0}, {"DM", 3, 0}, {"AK", 3, 0}, {"BK", 3, 1}, {"EQ", 2, 0}, {"TS", 3, 2}, {"TY", 1, 1}}},
        {"VR", {{"PT", 3, 1}, {"BE", 3, 1}, {"BV", 3, 1}, {"FE", 3, 1}}},
    };
    return types;
}

inline const node_type& fixed_type(const std::string& name)
{
    for (const node_type& t : fixed_types())
        if (name == t.name) return t;
    static const node_type none{"??", {}};
    return none;
}

// The values of the schema header.
struct header_values {
    int style = 1;
    int nodes = 22;
    int properties = 125;
    std::string name = "ZENDSCHMA";
    int version = 6;
    int update = 126;
    int nchar = 16;
};

class earlier_file {
public:
    using value_writer = std::function<void(earlier_file&)>;

    explicit earlier_file(bool binary, int record_words = 16) : binary_(binary), record_words_(record_words) {}

    bool binary() const { return binary_; }

    // --- values ---
    void integer(int v)
    {
        if (!binary_) return token(std::to_string(v));
        for (int i = 0; i < 4; ++i) data_.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i)));
    }
    void real(double v)
    {
        if (!binary_) {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", v);
            return token(text);
        }
        integer(2);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof v);
        for (int i = 0; i < 8; ++i) data_.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    void string(const std::string& s)
    {
        if (!binary_) return token(s);
        integer(4);
        integer(static_cast<int>(s.size()));
        raw(s);
        pad();
    }
    // A complex string: its count and the stored characters (escapes as
    // written); the binary raw count is the stored length unless given.
    void complex(int count, const std::string& stored, int raw_count = -1)
    {
        integer(count);
        if (count == 0) return;
        if (!binary_) {
            end_line();
            text_ += stored;
            end_line();
            return;
        }
        integer(4);
        integer(raw_count >= 0 ? raw_count : static_cast<int>(stored.size()));
        raw(stored);
        pad();
    }
    // Bytes of the binary data as they stand, or text as it stands.
    void raw(const std::string& s)
    {
        if (binary_)
            data_.insert(data_.end(), s.begin(), s.end());
        else
            text_ += s;
    }
    void pad()
    {
        while (data_.size() % 4 != 0) data_.push_back(' ');
    }
    void end_line()
    {
        if (!text_.empty() && text_.back() != '\n') text_ += '\n';
        line_ = 0;
    }
    std::size_t data_size() const { return data_.size(); }
    std::vector<unsigned char>& data() { return data_; }

    // --- file structure ---
    // The leading material: four lines, or the 48-byte block and 23.
    void leading(const std::vector<std::string>& lines = {"EARLIER MODELLER TRANSMIT FILE", "written for tests",
                                                          "line three", "line four"})
    {
        if (binary_) {
            lead_ = std::string(48, 'L');
            integer(23);
            integer(0);
            return;
        }
        for (const std::string& l : lines) text_ += l + "\n";
    }
    using header_values = earlier_test::header_values;
    void header(int type_count, const header_values& h = header_values())
    {
        leading();
        integer(h.style);
        integer(type_count);
        integer(h.nodes);
        integer(h.properties);
        string(h.name);
        integer(h.version);
        integer(h.update);
        integer(h.nchar);
    }
    void type_entry(const std::string& name, const std::vector<property>& properties)
    {
        string(name);
        integer(static_cast<int>(properties.size()));
        for (const property& p : properties) {
            string(p.name);
            integer(p.type);
            integer(p.length == 0 ? -1 : p.length);
        }
        end_line();
    }
    // The header, the type table (with the fixed lists), the counts and the
    // root count.
    void schema(const std::vector<std::pair<std::string, int>>& types, const header_values& h = header_values())
    {
        header(static_cast<int>(types.size()), h);
        for (const auto& [name, count] : types) type_entry(name, fixed_type(name).properties);
        for (const auto& [name, count] : types) integer(count);
        integer(1);
        end_line();
    }
    // One node record: every property of the type's fixed list, given or
    // defaulted.
    void record(int index, const std::string& type, const std::map<std::string, value_writer>& given = {})
    {
        integer(index);
        for (const property& p : fixed_type(type).properties) {
            auto found = given.find(p.name);
            if (found != given.end()) {
                found->second(*this);
                continue;
            }
            default_value(index, type, p);
        }
        end_line();
    }
    void trailer(const std::string& name = "part")
    {
        integer(1);
        string(name);
        end_line();
    }

    // The file's bytes: text as written; binary as the leading block and
    // the data cut into records of `record_words` words (the last one
    // shorter), or of the sizes given in `record_sizes` (in words, the last
    // repeated).
    std::string bytes() const
    {
        if (!binary_) return text_;
        std::string out = lead_;
        std::size_t at = 0;
        std::size_t k = 0;
        while (at < data_.size()) {
            int words = record_sizes.empty() ? record_words_ : record_sizes[std::min(k, record_sizes.size() - 1)];
            ++k;
            const std::size_t left_words = (data_.size() - at + 3) / 4;
            if (static_cast<std::size_t>(words) > left_words) words = static_cast<int>(left_words);
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(static_cast<std::uint32_t>(words) >> (8 * i)));
            for (int i = 0; i < 4 * words; ++i)
                out.push_back(at + i < data_.size() ? static_cast<char>(data_[at + i]) : ' ');
            at += 4 * static_cast<std::size_t>(words);
        }
        return out;
    }
    void save(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary);
        const std::string b = bytes();
        out.write(b.data(), static_cast<std::streamsize>(b.size()));
    }

    std::vector<int> record_sizes;

    // Helpers for given values.
    static value_writer ints(std::vector<int> values)
    {
        return [values](earlier_file& f) {
            for (int v : values) f.integer(v);
        };
    }
    static value_writer counted(std::vector<int> values)
    {
        return [values](earlier_file& f) {
            f.integer(static_cast<int>(values.size()));
            for (int v : values) f.integer(v);
        };
    }
    static value_writer reals(std::vector<double> values, bool with_count = false)
    {
        return [values, with_count](earlier_file& f) {
            if (with_count) f.integer(static_cast<int>(values.size()));
            for (double v : values) f.real(v);
        };
    }
    static value_writer keyed(std::vector<std::pair<int, std::string>> entries)
    {
        return [entries](earlier_file& f) {
            f.integer(static_cast<int>(entries.size()));
            for (const auto& [index, name] : entries) {
                f.integer(index);
                f.string(name);
            }
        };
    }

private:
    void token(const std::string& t)
    {
        if (line_ + t.size() + 1 > 80) end_line();
        if (line_ > 0) {
            text_ += ' ';
            ++line_;
        }
        text_ += t;
        line_ += t.size();
    }

    void default_value(int index, const std::string& type, const property& p)
    {
        const std::string name = p.name;
        // A corner names a corner record; by default its own.
        if (type == "VR" && name == "BV") return integer(index);
        if (name == "RA") return real(1e-5);
        if (name == "RN") return real(1e-8);
        if (type == "AS" && name == "ET") return integer(5051);
        if (type == "IN" && name == "NG") return integer(5071);
        if (type == "TK" && name == "BA") return integer(1);
        if (type == "FF" && name == "FT") return integer(12001);
        if (type == "AT" && name == "AY") return integer(1);
        if (type == "AT" && name == "OW") return integer(1);
        if (type == "GP" && name == "CO") return reals({0.0, 0.0, 0.0}, true)(*this);
        if (type == "SF" && name == "EQ") return reals({0.0}, true)(*this);
        if (p.length == 0) {
            if (p.type == 5) return complex(0, "");
            return integer(0);
        }
        for (int i = 0; i < p.length; ++i) {
            if (p.type == 2)
                real(0.0);
            else
                integer(0);
        }
    }

    bool binary_;
    int record_words_;
    std::string lead_;
    std::vector<unsigned char> data_;
    std::string text_;
    std::size_t line_ = 0;
};

// A body of `faces` faces in one shell, each face with one corner: node 1
// the body, 2 the shell, then the faces and then the corners. `given`
// overrides the body's values, `h` the header's.
inline void write_body(earlier_file& f, int faces, const std::map<std::string, earlier_file::value_writer>& given = {},
                       const header_values& h = header_values())
{
    f.schema({{"BY", 1}, {"SH", 1}, {"FA", faces}, {"VR", faces}}, h);
    std::vector<std::pair<int, std::string>> listed;
    for (int i = 0; i < faces; ++i) listed.push_back({3 + i, "F" + std::to_string(i + 1)});
    std::map<std::string, earlier_file::value_writer> body = {{"SE", earlier_file::counted({2})},
                                                              {"FI", earlier_file::keyed(listed)}};
    for (const auto& [k, v] : given) body[k] = v;
    f.record(1, "BY", body);
    f.record(2, "SH");
    for (int i = 0; i < faces; ++i)
        f.record(3 + i, "FA", {{"VR", earlier_file::counted({3 + faces + i})}, {"SL", earlier_file::ints({2})}});
    for (int i = 0; i < faces; ++i) f.record(3 + faces + i, "VR");
    f.trailer();
}

}  // namespace earlier_test
