// Inputs of the receive fuzz targets kept in the repository's corpus
// (fuzz/corpus/), turned into the transmit files they stand for: the first
// byte chooses the channel (even: text, odd: binary), the rest is the body
// after the frustrum's header.
#pragma once

#include "transfer_fixture.h"

#include "kernel/transfer/ds.h"

#include <string>

namespace transfer_test {

struct corpus_file {
    std::string key;   // the file written, to receive by this key
    int format = 0;
};

// Writes the part-receive corpus input `name` into the current directory as
// a transmit file of the channel it chooses.
inline corpus_file write_part_corpus_input(const std::string& name)
{
    const std::string input = read_file(std::string(GRAVOLITH_TEST_DATA) + "/../../fuzz/corpus/receive_part/" + name);
    if (input.empty()) return {};
    const bool text = (static_cast<unsigned char>(input[0]) & 1) == 0;
    corpus_file out{name + (text ? ".xmt_txt" : ".xmt_bin"), text ? DS_xmt_format_text : DS_xmt_format_binary};
    write_file(out.key, frustrum_header(text ? "text" : "binary") + input.substr(1));
    return out;
}

}  // namespace transfer_test
