/*
 * Splits an extraction into two runs of directory entries that work at the same time. SplitPoint
 * balances the runs by recorded unpacked bytes. ReopenPackageView gives the second engine its own
 * reader of the same open file. RunPaired runs the first run on the calling thread and the second
 * on a worker. A failing first run ends the second through a shared flag.
 */
#include "builder/extractpair.h"

#include <atomic>
#include <string>

#include "services/thread.h"

namespace quill::pack {

size_t SplitPoint(const std::vector<ArchiveEntry>& entries) {
    if (entries.size() < 2) return 0;
    int64_t total = 0;
    for (const ArchiveEntry& e : entries) total += e.unpackedSize > 0 ? e.unpackedSize : 0;
    int64_t sum = 0;
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        sum += entries[i].unpackedSize > 0 ? entries[i].unpackedSize : 0;
        // With sizes 10, 30 and 20 the total is 60; after entry 1 the sum is 40 and 80 >= 60, so
        // the second run starts at 2. Negative sizes count as 0.
        if (2 * sum >= total) return i + 1;
    }
    return entries.size() - 1;
}

bool ReopenPackageView(const PackageView& view, PackageView& second) {
#ifdef __linux__
    // The system's name for the open file itself.
    if (view.file.fd < 0 || !OpenForRead(second.file, "/proc/self/fd/" + std::to_string(view.file.fd))) return false;
    second.info = view.info;
    second.packageEnd = view.packageEnd;
    second.dataStart = view.dataStart;
    second.dataEnd = view.dataEnd;
    return true;
#else
    (void)view;
    (void)second;
    return false;
#endif
}

void EntryRun::Run(const std::atomic<bool>& stop, std::atomic<bool>* later) {
    for (size_t i = from; i < to && !stop; ++i) {
        if (!engine->ExtractEntry(static_cast<int32_t>(i))) {
            failed = true;
            if (later != nullptr) *later = true;
            return;
        }
        written += engine->Written();
        ++done;
    }
}

namespace {

class RunWorker final : public WorkerThread {
public:
    RunWorker(EntryRun& run, const std::atomic<bool>& stop) : run_(run), stop_(stop) {}
    ~RunWorker() override { WaitFor(0xFFFFFFFFu); }

protected:
    void Execute() override { run_.Run(stop_); }

private:
    EntryRun& run_;
    const std::atomic<bool>& stop_;
};

}  // namespace

void RunPaired(EntryRun& first, EntryRun& second) {
    const std::atomic<bool> never{false};
    std::atomic<bool> secondStop{false};
    RunWorker worker(second, secondStop);
    if (!worker.Resume()) {
        // A failure here sets secondStop, so the second run below ends before its first entry.
        first.Run(never, &secondStop);
        second.Run(secondStop);  // no worker: one after the other
        return;
    }
    first.Run(never, &secondStop);
    worker.WaitFor(0xFFFFFFFFu);
}

}  // namespace quill::pack
