// quillpack extract on two engines at once. A package of the format's own
// LZ blocks decodes file by file with nothing carried over, so the directory
// splits into two runs of entries, each extracted by an engine of its own
// over its own reader of the same open file: the calling thread takes the
// first run, a worker the second. The package was checked whole (its digest
// included, and that no two entries land on one file below the folder)
// before either starts.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/installengine.h"
#include "package/reader.h"

namespace quill::pack {

// Below this many bytes to write, one engine does it alone: a second thread
// would cost more than it saves.
inline constexpr int64_t kPairedExtractBytes = int64_t{8} << 20;

// Where the second run begins: the first entry at which the first run holds
// half of the recorded bytes or more, so both write about as much. Between 1
// and entries.size() - 1 for two or more entries; 0 for fewer.
size_t SplitPoint(const std::vector<ArchiveEntry>& entries);

// A second view of the package open in `view`: the same open file, not the
// same name (which may name another file by now), with a file position of
// its own and a copy of what the reader found. Call before an engine takes
// `view` over. False where the system cannot reopen an open file; one
// engine then extracts alone.
bool ReopenPackageView(const PackageView& view, PackageView& second);

// Extracts entries [from, to) of an opened engine, in order, stopping at the
// first that fails or once `stop` is set. A failure also sets `later`, when
// given: the run of the entries behind this one's may end then, since the
// first failure in directory order is the one reported. A run never stops
// the run before it, which may still meet an earlier failure.
struct EntryRun {
    tinstallengine* engine = nullptr;
    size_t from = 0, to = 0;
    size_t done = 0;      // entries extracted: from + done is where it stopped
    int64_t written = 0;  // bytes written
    bool failed = false;  // entry from + done failed (the engine's Result() says why)

    void Run(const std::atomic<bool>& stop, std::atomic<bool>* later = nullptr);
};

// Runs `first` on the calling thread and `second` on a worker, and waits
// for both.
void RunPaired(EntryRun& first, EntryRun& second);

}  // namespace quill::pack
