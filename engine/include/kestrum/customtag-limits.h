// How deep a custom-tag tree may go: shared by the engine, which reads and writes no deeper,
// and by callers that build trees.
#pragma once

namespace nsKestrum {

// The deepest level of a node that a document keeps and writes, the root being level 0. A tree
// with a deeper node is refused by IPDFDocument::SetCustomTags.
constexpr int kOFDCustomTagMaxDepth = 254;

} // namespace nsKestrum
