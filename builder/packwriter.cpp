#include "builder/packwriter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "builder/ansitext.h"
#include "builder/fileio.h"
#include "builder/streamorder.h"
#include "builder/stubfiles.h"
#include "codecs/strong.h"
#include "codecs/x86filter.h"
#include "package/codecrecord.h"
#include "package/extrecords.h"
#include "package/fields.h"
#include "package/installscope.h"
#include "package/integrity.h"
#include "package/peimage.h"
#include "package/records.h"
#include "services/binaryfile.h"
#include "services/syscrypto.h"
#if QUILL_STRONG_ENCODER
#include "codecs/strongencode.h"
#endif

namespace quill::pack {
namespace fs = std::filesystem;

namespace {

// The scope a stub's manifest asks for: "asInvoker" runs as the user,
// "requireAdministrator" and "highestAvailable" elevate. False when the stub
// declares no execution level (a stand-in stub, say).
bool StubManifestScope(std::string_view stub, InstallScope& scope) {
    constexpr std::string_view kLevel = "requestedExecutionLevel level=\"";
    const size_t at = stub.find(kLevel);
    if (at == std::string_view::npos) return false;
    const std::string_view rest = stub.substr(at + kLevel.size(), 32);
    if (rest.rfind("asInvoker\"", 0) == 0) scope = InstallScope::User;
    else if (rest.rfind("requireAdministrator\"", 0) == 0 || rest.rfind("highestAvailable\"", 0) == 0)
        scope = InstallScope::Machine;
    else return false;
    return true;
}

constexpr size_t kPiece = kMaxBlockBytes;  // 65536

// Fills `buffer` with up to `size` bytes; false on a read error.
bool ReadPiece(std::FILE* f, uint8_t* buffer, size_t size, size_t& got) {
    got = std::fread(buffer, 1, size, f);
    return got == size || !std::ferror(f);
}

class Progress {
public:
    Progress(bool on, size_t files) : on_(on), files_(files) {}
    ~Progress() { Clear(); }
    void Update(size_t file, int64_t bytes, bool force) {
        if (!on_) return;
        if (!force && bytes - shownBytes_ < (1 << 20)) return;
        shownBytes_ = bytes;
        std::fprintf(stderr, "\rpacking %zu/%zu files, %.1f MiB ", file, files_,
                     static_cast<double>(bytes) / (1024.0 * 1024.0));
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear() {
        if (!shown_) return;
        std::fprintf(stderr, "\r%60s\r", "");
        std::fflush(stderr);
        shown_ = false;
    }

private:
    bool on_;
    size_t files_;
    int64_t shownBytes_ = -(1 << 30);
    bool shown_ = false;
};

// The package's temporary file beside the output, removed unless the build
// went through; it is the writer's sink and keeps the system's reason for a
// failed write.
class TempOutput : public PackageSink {
public:
    ~TempOutput() {
        file_.reset();
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    // Creates "OUT.part" (or "OUT.part1" and on, when taken) in the output's
    // folder, making a missing folder.
    bool Create(const fs::path& output, const std::string& outName, Failure& failure) {
        std::error_code ec;
        std::string problem;
        const fs::path folder = output.parent_path();
        if (!folder.empty() && !fs::is_directory(folder, ec)) {
            fs::create_directories(folder, ec);
            if (ec || !fs::is_directory(folder))
                return failure.Set(kExitIo, "cannot create the folder of the output " + outName + ": " +
                                                (ec ? ec.message() : std::string("a file is in the way")));
        }
        const std::string base = ShowPath(output.filename());
        for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
            fs::path candidate = folder / fs::path(std::u8string(
                reinterpret_cast<const char8_t*>(base.data()), base.size()));
            candidate += ".part" + (attempt ? std::to_string(attempt) : std::string());
            file_ = CreateNewFile(candidate, problem);
            if (file_) path_ = candidate;
            else if (fs::exists(candidate, ec)) continue;
            else break;
        }
        if (!file_) {
            const size_t colon = problem.find("': ");
            return failure.Set(kExitIo, "cannot write the output " + outName +
                                            (colon == std::string::npos ? std::string() : ": " + problem.substr(colon + 3)));
        }
        return true;
    }
    bool Write(const uint8_t* data, size_t size) override {
        if (std::fwrite(data, 1, size, file_.get()) == size) return true;
        error_ = errno;
        return false;
    }
    // Closes the file and puts it at `output`.
    bool Commit(const fs::path& output, const std::string& outName, Failure& failure) {
        if (std::fflush(file_.get()) != 0 || std::ferror(file_.get()))
            return failure.Set(kExitIo, "writing the output " + outName + " failed: " + std::strerror(errno));
        if (std::fclose(file_.release()) != 0)
            return failure.Set(kExitIo, "writing the output " + outName + " failed: " + std::strerror(errno));
        std::error_code ec;
        fs::rename(path_, output, ec);
        if (ec) return failure.Set(kExitIo, "cannot put the package at " + outName + ": " + ec.message());
        path_.clear();
        return true;
    }
    int Error() const { return error_; }

private:
    FileHandle file_;
    fs::path path_;
    int error_ = 0;
};

// A stub must be a Windows GUI program that carries nothing behind its own
// image: no package, no certificate table (a signature would not survive the
// package appended to it; the finished installer is what gets signed).
bool CheckStub(const fs::path& path, const std::string& name, int64_t size, PeImage& pe, Failure& failure) {
    BinaryFile file;
    if (!OpenForRead(file, path.string())) return failure.Set(kExitIo, "cannot read " + name);
    if (!ReadPeImage(file, size, pe))
        return failure.Set(kExitInput, name + " is not a Windows program (no valid PE header)");
    if (pe.subsystem != kPeSubsystemGui || !pe.IsGuiExecutable())
        return failure.Set(kExitInput, name + " is not a Windows GUI program (subsystem " +
                                           std::to_string(pe.subsystem) +
                                           ((pe.characteristics & 0x2000) ? ", a DLL" : "") + ")");
    if (size >= static_cast<int64_t>(InstallerConfigLayout::kSize)) {
        uint8_t tail[InstallerConfigLayout::kSize];
        int32_t count = static_cast<int32_t>(sizeof tail);
        if (ReadAt(file, tail, count, size - static_cast<int64_t>(sizeof tail)) == count &&
            HasInstallMarker(tail, sizeof tail))
            return failure.Set(kExitInput, name + " carries a package already; give the bare installer program");
    }
    if (pe.HasCertificateEntry())
        return failure.Set(kExitInput, name + " is signed; a package behind it would break the signature, so "
                                              "build with the unsigned stub and sign the finished installer");
    if (pe.imageEnd < size)
        return failure.Set(kExitInput, name + " carries " + std::to_string(size - pe.imageEnd) +
                                           " bytes behind its program image; give the bare installer program");
    return true;
}

}  // namespace

std::string StubCodecWords(const std::vector<uint8_t>& stub) {
    const std::string_view name = kStubCodecMarkerName;
    const auto at = std::search(stub.begin(), stub.end(), name.begin(), name.end());
    if (at == stub.end()) return {};
    std::string words;
    for (auto c = at + static_cast<ptrdiff_t>(name.size()); c != stub.end() && *c != 0 && words.size() < 200; ++c)
        words += static_cast<char>(*c);
    return words;
}

bool StubReadsCodec(const std::string& words, const std::string& codec, unsigned version) {
    size_t start = 0;
    while (start < words.size()) {
        size_t end = words.find(';', start);
        if (end == std::string::npos) end = words.size();
        const std::string word = words.substr(start, end - start);
        const size_t slash = word.find('/');
        if (slash != std::string::npos && word.substr(0, slash) == codec) {
            unsigned reads = 0;
            for (size_t i = slash + 1; i < word.size() && word[i] >= '0' && word[i] <= '9' && reads < 1000; ++i)
                reads = reads * 10 + static_cast<unsigned>(word[i] - '0');
            if (reads >= version) return true;
        }
        start = end + 1;
    }
    return false;
}

EncodedBlock LiteralBlock(const uint8_t* data, size_t size) {
    EncodedBlock block;
    block.compressed = true;
    block.bitLength = static_cast<uint32_t>(9 * size);
    block.payload.assign(static_cast<size_t>(StoredBlockSize(block.bitLength, 64)), 0);
    uint32_t bit = 0;
    auto put = [&](uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i, ++bit)
            if ((value >> i) & 1u) block.payload[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
    };
    for (size_t i = 0; i < size; ++i) put(0x100u | data[i], 9);
    return block;
}

void EncodePiece(const uint8_t* data, size_t size, LzEncoder* encoder, std::vector<EncodedBlock>& out) {
    if (encoder) {
        LzEncoded encoded = encoder->Encode(data, size);
        if (encoded.bitLength <= kMaxBlockBits && encoded.bitLength < 8 * size) {
            EncodedBlock block;
            block.compressed = true;
            block.bitLength = encoded.bitLength;
            block.payload = std::move(encoded.payload);
            block.payload.resize(static_cast<size_t>(StoredBlockSize(block.bitLength, 64)), 0);
            out.push_back(std::move(block));
            return;
        }
    }
    const size_t aligned = size & ~static_cast<size_t>(7);
    if (aligned > 0) {
        EncodedBlock block;
        block.compressed = false;
        block.bitLength = static_cast<uint32_t>(8 * aligned);
        block.payload.assign(data, data + aligned);
        out.push_back(std::move(block));
    }
    if (size > aligned) out.push_back(LiteralBlock(data + aligned, size - aligned));
}

namespace {

// The names and folders go through the installer's own field checks: a
// package that every installer would refuse is not written.
bool CheckFields(const Project& project, Failure& failure) {
    PackageInfo names;
    names.config.startMenuFolder = project.startMenuFolder;
    names.config.mainExeName = project.mainExeName;
    names.config.defaultSubfolder = project.defaultSubfolder;
    names.config.appDataFolder = project.appDataFolder;
    for (size_t s = 0; s < project.shortcuts.size() && s < InstallerConfigLayout::kShortcutSlots; ++s)
        names.config.shortcutTargets[s] = project.shortcuts[s].target;
    names.config.scope = project.scope;
    for (const PackItem& item : project.items) {
        ArchiveEntry entry;
        entry.fileName = item.fileName;
        entry.subPath = item.subPath;
        names.entries.push_back(std::move(entry));
    }
    PackageCheck check;
    if (!CheckPackageFields(names, check)) return failure.Set(kExitInput, AnsiToDisplay(check.what));
    return true;
}

struct Stub {
    std::string name;            // "stub 'path'", for messages
    std::vector<uint8_t> bytes;
    PeImage image;
    bool callsFilter = false;  // its LZMA decoder reads the x86-64 call filter
};

// The stub: a bare Windows GUI program, unsigned, with nothing behind its
// image, built for the project's scope and, for the strong codec, carrying
// its decoder.
bool LoadStub(const Project& project, const BuildOptions& options, Stub& stub, Failure& failure) {
    std::error_code ec;
    std::string problem;
    stub.name = "stub '" + ShowPath(options.stub) + "'";
    const std::string& stubName = stub.name;
    const fs::file_status stubStatus = fs::status(options.stub, ec);
    if (!fs::exists(stubStatus)) return failure.Set(kExitInput, stubName + " does not exist");
    if (!fs::is_regular_file(stubStatus)) return failure.Set(kExitInput, stubName + " is not a file");
    FileHandle file = OpenFile(options.stub, "rb", problem);
    if (!file) return failure.Set(kExitIo, "cannot read stub " + problem);
    const uintmax_t stubSize = fs::file_size(options.stub, ec);
    if (ec) return failure.Set(kExitIo, "cannot read " + stubName + ": " + ec.message());
    if (stubSize == 0) return failure.Set(kExitInput, stubName + " is empty");
    if (stubSize >= static_cast<uintmax_t>(options.bodyLimit))
        return failure.Set(kExitInput, stubName + " is too large");
    if (!CheckStub(options.stub, stubName, static_cast<int64_t>(stubSize), stub.image, failure)) return false;
    // The stub's own bytes: its manifest names the scope it is built for,
    // its codec words the codecs it reads.
    stub.bytes.resize(static_cast<size_t>(stubSize));
    if (std::fread(stub.bytes.data(), 1, stub.bytes.size(), file.get()) != stub.bytes.size())
        return failure.Set(kExitIo, "reading " + stubName + " failed");
    {
        // A user-scope package needs a stub that runs without elevation, a
        // machine-scope one a stub that asks for administrator rights.
        InstallScope stubScope = InstallScope::Machine;
        if (StubManifestScope(std::string_view(reinterpret_cast<const char*>(stub.bytes.data()), stub.bytes.size()),
                              stubScope) &&
            stubScope != project.scope)
            return failure.Set(kExitInput, stubName + " is built for " +
                                               InstallScopeName(stubScope) + " scope, but the project installs for " +
                                               InstallScopeName(project.scope) + " scope; give the " +
                                               (project.scope == InstallScope::User ? "quillstub-user.exe"
                                                                                    : "quillstub.exe") +
                                               " stub");
    }
    if (options.codec == PackCodec::Lzma) {
#if !QUILL_STRONG_ENCODER
        return failure.Set(kExitInput, "this quillpack was built without the LZMA encoder; use the native build");
#endif
        if (options.store || options.fast)
            return failure.Set(kExitUsage, "--store and --fast apply to the LZ codec only, not to --codec lzma");
        // The stub must carry the decoder: the default 32-bit stubs leave it
        // out, and would write every strong block to disk as it stands.
        const std::string words = StubCodecWords(stub.bytes);
        const std::string twin = ShippedStubName(project.scope, PackCodec::Lzma, StubMachine::I686);
        if (!StubReadsCodec(words, StrongCodecName(StrongCodec::Lzma), StrongCodecLayout::kVersion))
            return failure.Set(kExitInput, stubName +
                                               (words.empty() ? " has no LZMA decoder (the default stubs leave it "
                                                                "out to stay small), so it cannot unpack --codec lzma"
                                                              : " cannot unpack --codec lzma (it reads only: " +
                                                                    words + ")") +
                                               "; give " + twin + ", which carries the decoder, or pack with --codec lz");
        stub.callsFilter = StubReadsCodec(words, StrongCodecName(StrongCodec::Lzma),
                                          StrongCodecLayout::kVersionCallsFilter);
    }
    return true;
}

// What is known of the inputs before anything is written.
struct Plan {
    struct File {
        int64_t size = 0;
        double date = 0;
        std::array<uint8_t, 8> iv{};
    };
    std::vector<File> files;  // one for each project item
    double archiveDate = 0;   // the newest input's date
    int64_t inputBytes = 0;
};

// Sizes and dates of every input, and the vectors of an enciphered package.
bool PlanInputs(const Project& project, const BuildOptions& options, Plan& plan, Failure& failure) {
    plan.files.assign(project.items.size(), Plan::File());
    int64_t newest = 0;
    bool haveDate = false;
    auto consider = [&](const fs::path& p) {
        int64_t t = 0;
        // A fixed build time (SOURCE_DATE_EPOCH) stands for every file's own.
        if (options.sourceDate) {
            t = *options.sourceDate;
            newest = t;
            haveDate = true;
        } else if (ModificationTime(p, t)) {
            newest = haveDate ? std::max(newest, t) : t;
            haveDate = true;
        }
        return t;
    };
    if (!project.file.empty()) consider(project.file);
    if (project.hasLicence) consider(project.licenceFile);
    for (size_t i = 0; i < project.items.size(); ++i) {
        const PackItem& item = project.items[i];
        std::error_code ec;
        const uintmax_t size = fs::file_size(item.source, ec);
        if (ec) return failure.Set(kExitInput, "cannot read '" + ShowPath(item.source) + "': " + ec.message());
        plan.files[i].size = static_cast<int64_t>(size);
        plan.files[i].date = UnixTimeToStoredDate(consider(item.source));
        plan.inputBytes += plan.files[i].size;
    }
    plan.archiveDate = haveDate ? UnixTimeToStoredDate(newest) : 0.0;
    // Random for every file, so that equal content never shows as equal
    // cipher text, within a package or across packages enciphered with the
    // same key.
    if (options.cipher) {
        for (Plan::File& file : plan.files)
            if (!RandomBytes(file.iv.data(), file.iv.size()))
                return failure.Set(kExitIo, "the system's random generator failed");
    }
    return true;
}

// Turns a file's pieces into blocks: the LZ codec's blocks each on its own
// (or stored ones), or the strong codec's one stream over the whole archive,
// in directory order.
class PieceEncoder {
public:
    // `callsFilter`: the stub reads the x86-64 call filter.
    bool Start(const BuildOptions& options, int64_t inputBytes, bool callsFilter, Failure& failure) {
        strong_ = options.codec == PackCodec::Lzma;
        callsFilter_ = strong_ && callsFilter;
#if QUILL_STRONG_ENCODER
        if (strong_) {
            strongEncoder_ = std::make_unique<StrongEncoder>();
            const uint32_t wanted = options.dictionary ? options.dictionary : kStrongDefaultDictionary;
            std::string why;
            if (!strongEncoder_->Start(FitDictionary(wanted, static_cast<uint64_t>(inputBytes)), why))
                return failure.Set(kExitIo, "cannot start the LZMA encoder: " + why);
        }
#else
        (void)inputBytes;
        (void)failure;
#endif
        if (!options.store && !strong_)
            lz_ = std::make_unique<LzEncoder>(options.fast ? LzLevel::Fast : LzLevel::Normal);
        return true;
    }
    size_t PieceSize() const { return strong_ ? size_t{kStrongPieceBytes} : kPiece; }
    bool Strong() const { return strong_; }
    bool CallsFilter() const { return callsFilter_; }
    // The strong codec's record in the archive header.
    bool RecordCodec(ArchiveHeader& header) const {
#if QUILL_STRONG_ENCODER
        if (strongEncoder_)
            return WriteStrongCodec(header, strongEncoder_->Params(),
                                    callsFilter_ ? StrongCodecLayout::kVersionCallsFilter : StrongCodecLayout::kVersion);
#endif
        (void)header;
        return true;
    }
    // The piece goes through the branch `filter`, `position` being where it
    // lies in its file.
    bool Encode(const uint8_t* data, size_t size, BranchFilter filter, uint32_t position, std::vector<EncodedBlock>& out,
                std::string& why) {
        out.clear();
        if (!strong_) {
            EncodePiece(data, size, lz_.get(), out);
            return true;
        }
#if QUILL_STRONG_ENCODER
        // One block of whole chunks; its bit count covers the chunks and the
        // payload is padded to whole 8-byte units.
        EncodedBlock block;
        if (!strongEncoder_->EncodeBlock(data, size, filter, position, block.payload, why)) return false;
        block.strong = true;
        block.bitLength = static_cast<uint32_t>(8 * block.payload.size());
        block.payload.resize(static_cast<size_t>(StoredBlockSize(block.bitLength, 64)), 0);
        out.push_back(std::move(block));
#else
        (void)filter;
        (void)position;
        (void)why;
#endif
        return true;
    }

private:
    bool strong_ = false;
    bool callsFilter_ = false;
    std::unique_ptr<LzEncoder> lz_;
#if QUILL_STRONG_ENCODER
    std::unique_ptr<StrongEncoder> strongEncoder_;
#endif
};

// Everything the writing steps share.
struct WriteJob {
    const Project& project;
    const BuildOptions& options;
    const Plan& plan;
    TempOutput& out;
    PackageWriter& writer;
    std::string outName;
    Failure& failure;

    // False, with the failure set, unless the writer's step went through.
    bool Done(WriteStatus status) {
        switch (status) {
        case WriteStatus::Ok:
            return true;
        case WriteStatus::SinkFailed:
            return failure.Set(kExitIo, "writing the output " + outName + " failed: " + std::strerror(out.Error()));
        case WriteStatus::TooLarge:
            return failure.Set(kExitInput, "the package would grow past " + std::to_string(options.bodyLimit) +
                                               " bytes in front of its configuration block; "
                                               "packages are limited to 2 GiB");
        case WriteStatus::NoHash:
            return failure.Set(kExitIo, "the system offers no SHA-256 for the integrity record");
        case WriteStatus::HashFailed:
            return failure.Set(kExitIo, "hashing the package failed");
        case WriteStatus::HeaderText:
            return failure.Set(kExitInput, "the display name does not fit the archive header");
        case WriteStatus::EntryText:
            return failure.Set(kExitInput, "the entry for '" +
                                               AnsiToDisplay(writer.Entries()[writer.FailedEntry()].fileName) +
                                               "' does not fit its directory record");
        case WriteStatus::ConfigText:
            return failure.Set(kExitInput, "a text does not fit its field in the configuration block");
        case WriteStatus::IntegrityRoom:
            return failure.Set(kExitInput, "the integrity record does not fit the configuration block");
        case WriteStatus::OutOfOrder:
            break;
        }
        return failure.Set(kExitIo, "internal: the package was written out of order");
    }
};

// One file's chain of blocks, read and encoded a piece at a time.
// `count` is how many files have been started, this one included.
bool WriteFile(WriteJob& job, PieceEncoder& encoder, size_t index, size_t count, std::vector<uint8_t>& piece,
               Progress& progress, int64_t& done) {
    const PackItem& item = job.project.items[index];
    Failure& failure = job.failure;
    ArchiveEntry entry;
    entry.iv = job.plan.files[index].iv;
    entry.fileName = item.fileName;
    entry.subPath = item.subPath;
    entry.storedPath = job.project.storedRoot + item.subPath;
    entry.attributes = item.attributes;
    entry.fileDate = job.plan.files[index].date;

    std::string problem;
    FileHandle in = OpenFile(item.source, "rb", problem);
    if (!in) return failure.Set(kExitIo, "cannot read " + problem);
    const std::string readFailed = "reading '" + ShowPath(item.source) + "' failed";
    const size_t pieceSize = encoder.PieceSize();
    size_t have = 0;
    if (!ReadPiece(in.get(), piece.data(), pieceSize, have)) return failure.Set(kExitIo, readFailed);
    // Windows programs and libraries go through a branch filter, recorded
    // in their entry.
    const BranchFilter filter =
        encoder.Strong() ? BranchFilterFor(piece.data(), have, encoder.CallsFilter()) : BranchFilter::None;
    if (filter != BranchFilter::None && !WriteEntryFilter(entry, filter))
        return failure.Set(kExitIo, "internal: the filter record does not fit the directory entry");
    if (!job.Done(job.writer.BeginEntry(entry))) return false;

    std::vector<EncodedBlock> blocks;
    int64_t unpacked = 0;
    while (have > 0) {
        std::string why;
        if (!encoder.Encode(piece.data(), have, filter, static_cast<uint32_t>(unpacked), blocks, why))
            return failure.Set(kExitIo, "'" + ShowPath(item.source) + "': " + why);
        for (EncodedBlock& block : blocks)
            if (!job.Done(job.writer.AddBlock(std::move(block)))) return false;
        unpacked += static_cast<int64_t>(have);
        done += static_cast<int64_t>(have);
        progress.Update(count, done, false);
        if (have < pieceSize) break;
        if (!ReadPiece(in.get(), piece.data(), pieceSize, have)) return failure.Set(kExitIo, readFailed);
    }
    return job.Done(job.writer.EndEntry(unpacked));
}

// The package, through the writer, into the temporary output.
bool WritePackage(WriteJob& job, const Stub& stub) {
    const Project& project = job.project;
    const BuildOptions& options = job.options;
    PieceEncoder encoder;
    if (!encoder.Start(options, job.plan.inputBytes, stub.callsFilter, job.failure)) return false;
    if (!job.Done(job.writer.WriteStub(stub.bytes.data(), stub.bytes.size(), stub.image))) return false;

    ArchiveHeader header;
    header.archiveName = project.displayName;
    header.compressed = options.store ? 0 : 1;
    header.archiveDate = job.plan.archiveDate;
    ExtRecordWriter extensions(header.reserved288.data(), header.reserved288.size());
    if (options.keyRecord && (!options.cipher || !WriteKeyRecord(*options.keyRecord, extensions)))
        return job.failure.Set(kExitInput, "the password key record cannot be written");
    if (!encoder.RecordCodec(header))
        return job.failure.Set(kExitIo, "internal: the codec record does not fit the archive header");
    if (!job.Done(job.writer.WriteHeader(header, options.cipher))) return false;

    Progress progress(options.progress, project.items.size());
    std::vector<uint8_t> piece(kPiece);
    int64_t done = 0;
    // The LZ codec packs each block on its own and keeps the project's order;
    // the strong codec's one stream gains from files alike in a row.
    std::vector<size_t> order(project.items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (encoder.Strong()) order = StreamOrder(project.items);
    for (size_t n = 0; n < order.size(); ++n) {
        progress.Update(n + 1, done, true);
        if (!WriteFile(job, encoder, order[n], n + 1, piece, progress, done)) return false;
    }

    InstallerConfig config;
    config.startMenuFolder = project.startMenuFolder;
    config.mainExeName = project.mainExeName;
    config.versionText = project.versionText;
    config.displayName = project.displayName;
    config.defaultSubfolder = project.defaultSubfolder;
    config.appDataFolder = project.appDataFolder;
    config.details.publisher = project.publisher;
    config.details.aboutUrl = project.aboutUrl;
    for (size_t s = 0; s < project.shortcuts.size() && s < InstallerConfigLayout::kShortcutSlots; ++s) {
        config.shortcutTargets[s] = project.shortcuts[s].target;
        config.shortcutCaptions[s] = project.shortcuts[s].caption;
    }
    config.scope = project.scope;  // machine scope records nothing
    config.identity.id = project.productId;
    config.identity.allowDowngrade = project.allowDowngrade;
    return job.Done(job.writer.Finish(config, project.hasLicence ? &project.licenceText : nullptr));
}

}  // namespace

bool BuildPackage(const Project& project, const BuildOptions& options, BuildSummary& summary,
                  Failure& failure) {
    summary = BuildSummary();
    // Checks: nothing is written for a project or a stub that cannot make
    // a working installer.
    Stub stub;
    if (!CheckFields(project, failure) || !LoadStub(project, options, stub, failure)) return false;
    // The plan: what is known of the inputs before the first byte.
    Plan plan;
    if (!PlanInputs(project, options, plan, failure)) return false;
    summary.inputBytes = plan.inputBytes;
    // The package, written into a temporary file beside the output...
    const std::string outName = "'" + ShowPath(options.output) + "'";
    TempOutput out;
    if (!out.Create(options.output, outName, failure)) return false;
    PackageWriter writer(out, options.bodyLimit);
    WriteJob job{project, options, plan, out, writer, outName, failure};
    if (!WritePackage(job, stub)) return false;
    // ... and put in its place once it is whole.
    if (!out.Commit(options.output, outName, failure)) return false;
    summary.files = writer.Entries().size();
    summary.packageBytes = writer.Position();
    return true;
}

}  // namespace quill::pack
