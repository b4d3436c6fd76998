// Shipped examples with one fault put in, for the tests of what an import
// says of them.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace damaged_examples {

// The example two_cubes.x_t with one line record of the second cube turned
// across its edge, so that it misses the edge's vertices by millimetres:
// the part is refused naming the edge. Empty when the example no longer
// holds that record.
inline std::string two_cubes_with_a_bad_edge()
{
    std::ifstream in(std::string(GRAVOLITH_EXAMPLES) + "/two_cubes.x_t", std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    const std::string end_of_header = "**END_OF_HEADER";
    const std::size_t header = text.find(end_of_header);
    if (header == std::string::npos)
        return {};
    const std::size_t body_start = text.find('\n', header) + 1;
    // The body is one stream wrapped into lines: a token may run on into the
    // next line, so the line is changed in the joined stream.
    std::vector<std::size_t> lengths;
    std::string stream;
    for (std::size_t at = body_start; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lengths.push_back(end - at);
        stream += text.substr(at, end - at);
        at = end + 1;
    }
    const std::string line = " 30 94 47 0 43 93 85 0 +.03 0 0 0 0 1 ";
    const std::string across = " 30 94 47 0 43 93 85 0 +.03 0 0 1 0 0 ";
    const std::size_t found = stream.find(line);
    if (found == std::string::npos)
        return {};
    stream.replace(found, line.size(), across);
    std::string out = text.substr(0, body_start);
    std::size_t at = 0;
    for (std::size_t length : lengths) {
        out += stream.substr(at, length) + "\n";
        at += length;
    }
    return out;
}

} // namespace damaged_examples
