// What an import tells its host beside the scene builder's calls: once the
// file is received, how many parts it holds and how many of those are
// assemblies, which the faceter leaves without facets. A host uses it to
// show progress as parts n of N and to say why a file gave no triangles.
// Exported by the translator library with C linkage, as the message box
// sink is.
#pragma once

namespace translator {

using PartsReceivedSink = void (*)(int n_parts, int n_assemblies, void* context);

} // namespace translator

// Sets the sink the next imports report to (null: none). Not for use while
// an import runs.
extern "C" __attribute__((visibility("default"))) void translator_set_parts_received_sink(
    translator::PartsReceivedSink sink, void* context);
