// The paths of a fuzz target's command line, made absolute before the
// target leaves the folder it was started in. The targets work in a scratch
// folder of their own (their first input changes to it), while libFuzzer
// reads its corpus folders, writes new inputs into the first of them and
// writes its finds under the artifact prefix by the names it was given, long
// after that change: a relative name would then name nothing, or a file in
// the scratch folder, without a word.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

// The command line with every path made absolute against `folder` (an
// absolute folder): each argument that is not a flag (a corpus folder or an
// input file), and the value of each flag that names a file, a folder or a
// prefix of one. Other flags, absolute paths and the program's own name stay
// as they are.
inline std::vector<std::string> fuzz_absolute_arguments(const std::vector<std::string>& args,
                                                        const std::string& folder)
{
    static const char* const path_flags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                             "-features_dir=",     "-merge_control_file=",  "-mutation_graph_file=",
                                             "-stop_file=",        "-data_flow_trace="};
    const auto absolute = [&](const std::string& path) {
        return path.empty() || path[0] == '/' ? path : folder + "/" + path;
    };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i == 0) {
            out.push_back(a);
            continue;
        }
        if (a.empty() || a[0] != '-') {
            out.push_back(absolute(a));
            continue;
        }
        std::string resolved = a;
        for (const char* flag : path_flags) {
            const std::size_t n = std::strlen(flag);
            if (a.compare(0, n, flag) == 0) resolved = flag + absolute(a.substr(n));
        }
        out.push_back(resolved);
    }
    return out;
}

// For a target's `LLVMFuzzerInitialize`, which libFuzzer calls before it
// reads its flags: rewrites the command line in place with its paths made
// absolute against the current folder. The strings live as long as the
// program. A current folder that cannot be named stops the target.
inline void fuzz_resolve_arguments(int* argc, char*** argv)
{
    std::vector<char> folder(4096);
    if (getcwd(folder.data(), folder.size()) == nullptr) {
        std::fprintf(stderr, "fuzz target: the current folder cannot be named, so relative paths cannot be resolved\n");
        std::exit(2);
    }
    static std::vector<std::string> resolved;
    static std::vector<char*> pointers;
    resolved = fuzz_absolute_arguments(std::vector<std::string>(*argv, *argv + *argc), folder.data());
    pointers.clear();
    for (std::string& s : resolved) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    *argv = pointers.data();
}
