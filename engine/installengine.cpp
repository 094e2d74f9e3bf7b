#include "engine/installengine.h"

#include <utility>

#include "engine/installplaces.h"
#include "engine/upgrade.h"
#include "package/chain.h"
#include "package/codecrecord.h"
#include "package/package.h"
#include "package/peimage.h"
#include "services/folders.h"
#include "services/pathtext.h"
#include "services/syserror.h"

namespace quill {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool EntryEscapesDestination(const ArchiveEntry& entry) {
    const Text& name = entry.fileName;
    if (name == "." || name == "..") return true;
    for (char c : name)
        if (IsSeparator(c) || c == ':') return true;
    if (IsReservedDeviceName(name) || HasReservedDeviceComponent(entry.subPath)) return true;
    // Every component of the sub-folder, split at either separator.
    size_t start = 0;
    const Text& sub = entry.subPath;
    while (start <= sub.size()) {
        size_t end = start;
        while (end < sub.size() && !IsSeparator(sub[end])) ++end;
        if (sub.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

uint32_t EstimatedSizeKiB(const List<ArchiveEntry>& entries) {
    // A DWORD of KiB in bytes. Each recorded size is below 2^63, so the sum
    // of it and a value at most this bound cannot wrap 64 bits.
    constexpr uint64_t kMostBytes = uint64_t{0xFFFFFFFFu} << 10;
    uint64_t bytes = 0;
    for (const ArchiveEntry& e : entries) {
        if (e.unpackedSize > 0) bytes += static_cast<uint64_t>(e.unpackedSize);
        if (bytes >= kMostBytes) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>((bytes + 1023) >> 10);
}

void CopyExecutablePart(BinaryFile& package, BinaryFile& out, int64_t end, uint8_t* buffer, int32_t bufferSize) {
    const PackageEnd where = FindPackageEnd(package, GetFileSize64(package));
    SigningMask mask;
    if (where.status == PackageEndStatus::Signed) mask = SigningMaskOf(where.pe);
    if (!Seek64(package, 0)) return;
    for (int64_t position = 0; position < end;) {
        const int64_t left = end - position;
        int32_t count = left < bufferSize ? static_cast<int32_t>(left) : bufferSize;
        const int32_t got = ReadBlock(package, buffer, count);
        if (got <= 0) break;
        ApplySigningMask(mask, position, buffer, got);
        WriteBlock(out, buffer, got);
        position += got;
    }
}

// Receives a file's decoded blocks: writes them to the output file, reports
// progress after every block but the last that moves the bar, and honours a
// pause request there. The progress is where the block ends in the package,
// within the archive's span; the package's size is asked once per file, not
// once per block.
class EntryWriter : public ChainSink {
public:
    EntryWriter(tinstallengine& engine, BinaryFile& out, Sha256& hash)
        : engine_(engine), out_(out), hash_(hash), packageSize_(GetFileSize64(engine.archiveFile)) {}

    bool Write(const uint8_t* data, uint32_t size) override {
        // Never more than the entry records: a chain that decodes to more is
        // damaged, and stops here rather than fill the disk.
        if (size > engine_.currentSize - engine_.currentWritten) {
            tooLong = true;
            return false;
        }
        if (!WriteBlock(out_, data, static_cast<int32_t>(size))) return false;
        if (engine_.digests) hash_.Update(data, size);
        engine_.currentWritten += size;
        return true;
    }

    void BlockDone(const ChainBlock& block, bool last) override {
        engine_.blockHeader = block.header;
        if (last) return;
        const int64_t base = static_cast<int64_t>(engine_.owner_.Config().archiveOffset);
        const int64_t position =
            block.position + static_cast<int64_t>(BlockHeaderLayout::kSize) + static_cast<int64_t>(block.payloadBytes);
        const int64_t span = packageSize_ - base;
        const int64_t value = span > 0 ? 90 * (position - base) / span : 0;
        // The bar shows whole steps: a block that does not move it costs no
        // call onto the main thread, and the pause waits for the next step.
        const auto step = static_cast<int32_t>(static_cast<uint32_t>(value));
        if (step == engine_.progress) return;
        engine_.SetProgress(step);
        engine_.CheckPause();
    }

    bool tooLong = false;  // the data went on past the recorded size

private:
    tinstallengine& engine_;
    BinaryFile& out_;
    Sha256& hash_;  // the digest of what is written, for the manifest
    const int64_t packageSize_;
};

tinstallengine::tinstallengine(EngineOwner& owner) : owner_(owner) {}

tinstallengine::~tinstallengine() {
    // The worker must be gone before the buffers and files it uses.
    Terminate();
    ReleasePause();
    WaitFor(0xFFFFFFFFu);
}

bool tinstallengine::Open(const InstallRequest& request) {
    destination = request.destination;
    if (!destination.empty()) ownedFrom = RemoveTrailingBackslash(destination).size();
    cipherContext = request.key ? std::make_unique<CipherContext>(*request.key) : nullptr;
    overwrite = request.overwrite;
    log = request.log;
    previous = request.previous;
    archivePosition = static_cast<int64_t>(owner_.Config().archiveOffset);
    return LoadDirectory();
}

size_t tinstallengine::ExtractAll(const std::function<bool(size_t index)>& afterEntry) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!ExtractEntry(static_cast<int32_t>(i)) || !afterEntry(i)) return i;
    }
    return entries.size();
}

bool tinstallengine::LoadDirectory() {
    finished = false;
    archiveOpen = false;
    entries.clear();
    // One reader: the owner's view when it has one, otherwise one of our own
    // over the same file. Either way the directory was read and checked
    // once, and extraction goes on with that view's open file.
    PackageView* view = owner_.OpenedPackage();
    PackageView own;
    if (view == nullptr) {
        PackageCheck check;
        if (!OpenPackageView(owner_.PackagePath(), own, check)) return false;
        view = &own;
    }
    header = view->info.header;
    trailer = view->info.trailer;
    entries = std::move(view->info.entries);
    archivePosition = view->info.archivePosition;
    TransferBinaryFile(archiveFile, view->file);
    archiveOpen = true;
    if (header.IsCompressed()) codec = std::make_unique<tsmufflz>();
    // The strong codec's dictionary is taken now, so a package that asks for
    // more memory than there is fails before the first file.
    strong.reset();
    strongStatus = StrongStatus::Ok;
    StrongParams params;
    switch (ReadStrongCodec(header, params)) {
        case RecordStatus::Absent: break;
        case RecordStatus::Ok:
            strong = std::make_unique<StrongDecoder>();
            strongStatus = strong->Start(params);
            break;
        case RecordStatus::Unsupported: strongStatus = StrongStatus::Unsupported; break;
        case RecordStatus::Damaged: strongStatus = StrongStatus::Corrupt; break;
    }
    blockBuffer = std::make_unique<uint8_t[]>(kBlockBufferSize);
    spareBuffer = std::make_unique<uint8_t[]>(kBlockBufferSize);
    return true;
}

bool tinstallengine::ExtractEntry(int32_t index) {
    if (!blockBuffer || index < 0 || static_cast<size_t>(index) >= entries.size()) {
        SetOutcome(EntryOutcome::NoDirectory);
        Fail(FailedStep::ReadDirectory);
        return false;
    }
    const ArchiveEntry& entry = entries[static_cast<size_t>(index)];
    if (EntryEscapesDestination(entry)) {
        SetOutcome(EntryOutcome::Corrupt);
        Fail(FailedStep::NameOutside, entry.fileName);
        return false;
    }
    if (header.IsEncrypted() && !cipherContext) {
        SetOutcome(EntryOutcome::NoKey);
        Fail(FailedStep::NoKey);
        return false;
    }
    if (strongStatus != StrongStatus::Ok) {
        const bool noMemory = strongStatus == StrongStatus::NoMemory;
        SetOutcome(noMemory ? EntryOutcome::NoMemory : EntryOutcome::Corrupt);
        Fail(noMemory ? FailedStep::NoMemory : FailedStep::PackageDamaged);
        return false;
    }
    EntryFilter filter = EntryFilter::None;
    const RecordStatus filterStatus = ReadEntryFilter(entry, filter);
    if (filterStatus == RecordStatus::Damaged || filterStatus == RecordStatus::Unsupported) {
        SetOutcome(EntryOutcome::Corrupt);
        Fail(FailedStep::PackageDamaged);
        return false;
    }

    const Text folder = destination.empty() ? AddTrailingBackslash(entry.storedPath)
                                            : AddTrailingBackslash(RemoveTrailingBackslash(destination) + entry.subPath);
    if (!NoLinkOnTheWay(folder)) return false;
    List<Text> created;
    const bool made = CreateFolderPath(folder, created, newFolders);
    if (made) newFolders = NewFolderAccess::Inherited;
    if (!made) FailBecause(FailedStep::CreateFolder, RemoveTrailingBackslash(folder));
    journal.FoldersCreated(created, Log());
    if (!made) {
        SetOutcome(EntryOutcome::NoFolder);
        return false;
    }
    const Text path = folder + entry.fileName;
    currentFile = path;
    currentWritten = 0;
    currentSize = entry.unpackedSize;
    if (!overwrite && FileExistsAndNotDevice(path)) {
        SetOutcome(EntryOutcome::Exists);
        Fail(FailedStep::FileExists, path);
        return false;
    }
    if (!NoLinkAt(path, ExamineFilePlace(path))) return false;
    // A file that is there already is kept aside until the run succeeds.
    if (!journal.BeforeWrite(path)) {
        SetOutcome(EntryOutcome::NoFile);
        FailBecause(FailedStep::KeepCopy, path);
        return false;
    }
    BinaryFile out;
    if (!CreateForWrite(out, path)) {
        SetOutcome(EntryOutcome::NoFile);
        FailBecause(FailedStep::NewFile, path);
        return false;
    }

    ChainReader reader{&archiveFile, header.IsEncrypted(), cipherContext.get(), codec.get()};
    reader.strong = strong.get();
    ChainBuffers buffers{blockBuffer.get(), spareBuffer.get()};
    Sha256 hash;
    EntryWriter writer(*this, out, hash);
    ChainBlock last;
    // The reader keeps dataOffset inside the archive; an entry changed since
    // (or a configuration that is not the package's) still cannot make the
    // sum overflow: such a chain cannot be positioned.
    int64_t start = 0;
    const bool placed =
        !__builtin_add_overflow(static_cast<int64_t>(owner_.Config().archiveOffset), entry.dataOffset, &start);
    const ChainStatus result =
        placed ? WalkChain(reader, start, entry.iv, buffers, writer, last, filter) : ChainStatus::SeekFailed;
    if (buffers.block != blockBuffer.get()) std::swap(blockBuffer, spareBuffer);
    blockHeader = last.header;
    CloseBinaryFile(out);
    // The decoded data must be exactly as long as the entry records.
    if (writer.tooLong || (result == ChainStatus::Complete && currentWritten != entry.unpackedSize)) {
        SetOutcome(EntryOutcome::Corrupt);
        Fail(FailedStep::WrongSize, path);
        return false;
    }
    if (result == ChainStatus::WriteFailed) FailBecause(FailedStep::WriteFile, path);

    switch (result) {
        case ChainStatus::Complete: {
            uint8_t digest[kSha256Size];
            if (digests && hash.Finish(digest)) journal.Written(kManifestDigest, currentWritten, digest);
            SetFileAttributeBits(path, entry.attributes);
            SetOutcome(EntryOutcome::Extracted);
            Log().FileWritten(path, currentWritten);
            return true;
        }
        case ChainStatus::SeekFailed: SetOutcome(EntryOutcome::NoSeek); break;
        case ChainStatus::BadMarker:
        case ChainStatus::BlockTooLarge:
        case ChainStatus::StrongFailed: SetOutcome(EntryOutcome::Corrupt); break;
        case ChainStatus::PayloadShort: SetOutcome(EntryOutcome::ShortRead); break;
        case ChainStatus::NoCipher: SetOutcome(EntryOutcome::NoKey); break;
        case ChainStatus::WriteFailed: SetOutcome(EntryOutcome::WriteFailed); break;
    }
    if (result == ChainStatus::NoCipher) Fail(FailedStep::NoKey);
    else if (result != ChainStatus::WriteFailed) Fail(FailedStep::ExtractDamaged, path);
    return false;
}

void tinstallengine::Execute() {
    overwrite = true;
    failed = false;
    createdAbove.clear();
    createsFolder = !FolderExists(destination);
    for (Text up = ParentFolder(destination), above; !(above = ParentFolder(up)).empty() && !FolderExists(up);
         up = above)
        createdAbove = up;
    newFolders = NewDestinationAccess(owner_.Config().scope, destination);
    if (!archiveOpen || !blockBuffer) {
        // Nothing to extract from: report the installation as failed.
        SetOutcome(EntryOutcome::NoDirectory);
        Fail(FailedStep::ReadDirectory);
        failed = true;
        NotifyInstallDone();
        finished = true;
        return;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        CheckPause();
        if (!ExtractEntry(static_cast<int32_t>(i))) {
            failed = true;
            break;
        }
        if (Terminated()) break;
    }
    if (Terminated()) {
        // Cancelled: the machine is left as it was found.
        Rollback();
        return;
    }
    if (!failed && !RegisterInstallation()) failed = true;
    if (failed) {
        Rollback();
    } else {
        journal.Commit();
        registryUndo.clear();
        if (previous != nullptr)
            RetirePreviousInstallation(*previous, owner_.Config(), destination,
                                       movedManifestUsable ? &movedManifest : nullptr, Log());
    }
    NotifyInstallDone();
    finished = true;
}

void tinstallengine::Rollback() {
    UndoRegistration();
    journal.Rollback(Log());
}

InstallLog& tinstallengine::Log() { return log != nullptr ? *log : noLog_; }

void tinstallengine::Fail(FailedStep step) { Fail(step, Text()); }

void tinstallengine::Fail(FailedStep step, const Text& subject, uint32_t systemError) {
    result.failed = step;
    result.systemError = systemError;
    result.subject = subject;
    Log().Failure(FailureSentence(result, owner_.PackagePath()));
}

void tinstallengine::FailBecause(FailedStep step, const Text& subject) { Fail(step, subject, LastErrorCode()); }

bool tinstallengine::MayWriteAt(const Text& path) {
    const FilePlace place = ExamineFilePlace(path);
    return IsWritablePlace(place) || RefusePlace(path, place);
}

bool tinstallengine::NoLinkAt(const Text& path, FilePlace place) {
    return (place != FilePlace::Link && place != FilePlace::HardLinked) || RefusePlace(path, place);
}

bool tinstallengine::RefusePlace(const Text& path, FilePlace place) {
    SetOutcome(EntryOutcome::PlaceRefused);
    result.place = place;
    Fail(FailedStep::PlaceRefused, path);
    return false;
}

bool tinstallengine::NoLinkOnTheWay(const Text& folder) {
    if (folder == linkFreeFolder) return true;  // files come folder by folder
    // Down from the first own folder; what does not exist yet, the run makes.
    for (size_t k = folder.find('\\', ownedFrom); k != Text::npos; k = folder.find('\\', k + 1)) {
        Text part = folder.substr(0, k);
        const FilePlace place = ExamineFilePlace(part);
        if (place == FilePlace::Free) break;
        if (!NoLinkAt(part, place)) return false;
    }
    linkFreeFolder = folder;
    return true;
}

void tinstallengine::SetProgress(int32_t value) {
    progress = value;
    SyncProgress();
}

void tinstallengine::SyncProgress() {
    Synchronize([](void* self) {
        auto* engine = static_cast<tinstallengine*>(self);
        engine->owner_.ShowProgress(engine->progress);
    }, this);
}

void tinstallengine::NotifyInstallDone() {
    Synchronize([](void* self) { static_cast<tinstallengine*>(self)->owner_.InstallDone(); }, this);
}

}  // namespace quill
