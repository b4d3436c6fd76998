// Replays fuzz inputs through a fuzz target without libFuzzer, so that the
// ordinary (g++, sanitized) test build runs every committed find on every
// test run. Each argument is an input file or a folder of them; a folder's
// files are replayed in name order. An input that breaks an invariant
// aborts inside the target, which fails the test that runs this program.
//
// Every input is read before the first is replayed: a target may change its
// working directory when it starts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using input = std::pair<std::string, std::vector<std::uint8_t>>;

bool read_input(const std::filesystem::path& path, std::vector<input>& inputs)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    inputs.emplace_back(path.string(), std::move(bytes));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<input> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(arg, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.' &&
                    entry.path().extension() != ".md")
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files)
                if (!read_input(f, inputs)) {
                    std::fprintf(stderr, "cannot read %s\n", f.c_str());
                    return 2;
                }
        } else if (!read_input(arg, inputs)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
    }
    for (const auto& [name, bytes] : inputs) {
        std::printf("replaying %s (%zu bytes)\n", name.c_str(), bytes.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
