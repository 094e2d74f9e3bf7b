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

// The output file with its running position and the size limit.
class PackageOut {
public:
    PackageOut(std::FILE* f, int64_t limit, std::string outName)
        : f_(f), limit_(limit), outName_(std::move(outName)) {}
    int64_t Position() const { return position_; }
    // Every byte written from now on also goes to `hash`, with the bytes
    // under `mask` counted as zero.
    void HashInto(Sha256* hash, const SigningMask& mask) {
        hash_ = hash;
        mask_ = mask;
    }
    bool Write(const void* data, size_t size, Failure& failure) {
        if (position_ + static_cast<int64_t>(size) > limit_)
            return failure.Set(kExitInput, "the package would grow past " + std::to_string(limit_) +
                                               " bytes in front of its configuration block; "
                                               "packages are limited to 2 GiB");
        if (size && std::fwrite(data, 1, size, f_) != size)
            return failure.Set(kExitIo, "writing the output " + outName_ + " failed: " + std::strerror(errno));
        if (hash_ && size) {
            masked_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            ApplySigningMask(mask_, position_, masked_.data(), static_cast<int64_t>(size));
            if (!hash_->Update(masked_.data(), size)) return failure.Set(kExitIo, "hashing the package failed");
        }
        position_ += static_cast<int64_t>(size);
        return true;
    }

private:
    std::FILE* f_;
    int64_t limit_;
    std::string outName_;
    int64_t position_ = 0;
    Sha256* hash_ = nullptr;
    SigningMask mask_;
    std::vector<uint8_t> masked_;
};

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

// Removes the temporary file unless the build went through.
struct TempFile {
    fs::path path;
    bool keep = false;
    ~TempFile() {
        if (!keep && !path.empty()) {
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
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

bool BuildPackage(const Project& project, const BuildOptions& options, BuildSummary& summary,
                  Failure& failure) {
    summary = BuildSummary();
    std::string problem;
    std::error_code ec;

    // The names and folders go through the installer's own field checks
    // first: a package that every installer would refuse is not written.
    {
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
    }

    // The stub: a bare Windows GUI program, unsigned, with nothing behind its
    // image.
    const std::string stubName = "stub '" + ShowPath(options.stub) + "'";
    const fs::file_status stubStatus = fs::status(options.stub, ec);
    if (!fs::exists(stubStatus)) return failure.Set(kExitInput, stubName + " does not exist");
    if (!fs::is_regular_file(stubStatus)) return failure.Set(kExitInput, stubName + " is not a file");
    FileHandle stub = OpenFile(options.stub, "rb", problem);
    if (!stub) return failure.Set(kExitIo, "cannot read stub " + problem);
    const uintmax_t stubSize = fs::file_size(options.stub, ec);
    if (ec) return failure.Set(kExitIo, "cannot read " + stubName + ": " + ec.message());
    if (stubSize == 0) return failure.Set(kExitInput, stubName + " is empty");
    if (stubSize >= static_cast<uintmax_t>(options.bodyLimit))
        return failure.Set(kExitInput, stubName + " is too large");
    PeImage stubImage;
    if (!CheckStub(options.stub, stubName, static_cast<int64_t>(stubSize), stubImage, failure)) return false;
    // The stub's own bytes: its manifest names the scope it is built for,
    // its codec words the codecs it reads.
    std::vector<uint8_t> image(static_cast<size_t>(stubSize));
    if (std::fread(image.data(), 1, image.size(), stub.get()) != image.size())
        return failure.Set(kExitIo, "reading " + stubName + " failed");
    std::rewind(stub.get());
    {
        // A user-scope package needs a stub that runs without elevation, a
        // machine-scope one a stub that asks for administrator rights.
        InstallScope stubScope = InstallScope::Machine;
        if (StubManifestScope(std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
                              stubScope) &&
            stubScope != project.scope)
            return failure.Set(kExitInput, stubName + " is built for " +
                                               InstallScopeName(stubScope) + " scope, but the project installs for " +
                                               InstallScopeName(project.scope) + " scope; give the " +
                                               (project.scope == InstallScope::User ? "quillstub-user.exe"
                                                                                    : "quillstub.exe") +
                                               " stub");
    }
    const bool strong = options.codec == PackCodec::Lzma;
    if (strong) {
#if !QUILL_STRONG_ENCODER
        return failure.Set(kExitInput, "this quillpack was built without the LZMA encoder; use the native build");
#endif
        if (options.store || options.fast)
            return failure.Set(kExitUsage, "--store and --fast apply to the LZ codec only, not to --codec lzma");
        // The stub must carry the decoder: the default 32-bit stubs leave it
        // out, and would write every strong block to disk as it stands.
        const std::string words = StubCodecWords(image);
        const std::string twin = ShippedStubName(project.scope, PackCodec::Lzma, StubMachine::I686);
        if (!StubReadsCodec(words, StrongCodecName(StrongCodec::Lzma), StrongCodecLayout::kVersion))
            return failure.Set(kExitInput, stubName +
                                               (words.empty() ? " has no LZMA decoder (the default stubs leave it "
                                                                "out to stay small), so it cannot unpack --codec lzma"
                                                              : " cannot unpack --codec lzma (it reads only: " +
                                                                    words + ")") +
                                               "; give " + twin + ", which carries the decoder, or pack with --codec lz");
    }

    // Sizes and dates of every input; the newest date becomes the archive's.
    struct Planned {
        int64_t size = 0;
        double date = 0;
        std::array<uint8_t, 8> iv{};
    };
    std::vector<Planned> planned(project.items.size());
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
        const uintmax_t size = fs::file_size(item.source, ec);
        if (ec) return failure.Set(kExitInput, "cannot read '" + ShowPath(item.source) + "': " + ec.message());
        planned[i].size = static_cast<int64_t>(size);
        planned[i].date = UnixTimeToStoredDate(consider(item.source));
        summary.inputBytes += planned[i].size;
    }

    // Vectors of an enciphered package: random for every file, so that equal
    // content never shows as equal cipher text, within a package or across
    // packages enciphered with the same key.
    std::vector<uint8_t> piece(kPiece), next(kPiece);
    if (options.cipher) {
        for (Planned& p : planned)
            if (!RandomBytes(p.iv.data(), p.iv.size()))
                return failure.Set(kExitIo, "the system's random generator failed");
    }

    // The temporary output beside the final one; a missing folder is made.
    const std::string outName = "'" + ShowPath(options.output) + "'";
    TempFile temp;
    FileHandle out;
    const fs::path outFolder = options.output.parent_path();
    if (!outFolder.empty() && !fs::is_directory(outFolder, ec)) {
        fs::create_directories(outFolder, ec);
        if (ec || !fs::is_directory(outFolder))
            return failure.Set(kExitIo, "cannot create the folder of the output " + outName + ": " +
                                            (ec ? ec.message() : std::string("a file is in the way")));
    }
    const std::string base = ShowPath(options.output.filename());
    for (int attempt = 0; attempt < 100 && !out; ++attempt) {
        fs::path candidate = outFolder / fs::path(std::u8string(
            reinterpret_cast<const char8_t*>(base.data()), base.size()));
        candidate += ".part" + (attempt ? std::to_string(attempt) : std::string());
        out = CreateNewFile(candidate, problem);
        if (out) temp.path = candidate;
        else if (fs::exists(candidate, ec)) continue;
        else break;
    }
    if (!out) {
        const size_t colon = problem.find("': ");
        return failure.Set(kExitIo, "cannot write the output " + outName +
                                        (colon == std::string::npos ? std::string() : ": " + problem.substr(colon + 3)));
    }

    PackageOut pkg(out.get(), options.bodyLimit, outName);
    // The integrity digest: everything written in front of the configuration
    // block, the fields a signature changes counted as zero.
    Sha256 digest;
    if (!digest.Ok()) return failure.Set(kExitIo, "the system offers no SHA-256 for the integrity record");
    pkg.HashInto(&digest, SigningMaskOf(stubImage));
    Progress progress(options.progress, project.items.size());

    // 1. The stub, unchanged.
    for (;;) {
        size_t got = 0;
        if (!ReadPiece(stub.get(), piece.data(), kPiece, got))
            return failure.Set(kExitIo, "reading stub '" + ShowPath(options.stub) + "' failed");
        if (!pkg.Write(piece.data(), got, failure)) return false;
        if (got < kPiece) break;
    }
    const int64_t archiveOffset = pkg.Position();
    stub.reset();

    // The strong stream: one encoder for every file, in directory order.
#if QUILL_STRONG_ENCODER
    std::unique_ptr<StrongEncoder> strongEncoder;
    if (strong) {
        strongEncoder = std::make_unique<StrongEncoder>();
        const uint32_t wanted = options.dictionary ? options.dictionary : kStrongDefaultDictionary;
        std::string why;
        if (!strongEncoder->Start(FitDictionary(wanted, static_cast<uint64_t>(summary.inputBytes)), why))
            return failure.Set(kExitIo, "cannot start the LZMA encoder: " + why);
    }
#endif

    // 2. The archive header.
    {
        ArchiveHeader header;
        std::memcpy(header.magic.data(), kArchiveMagic, 4);
        header.reserved4 = 2;
        header.encrypted = options.cipher ? 1 : 0;
        header.archiveName = project.displayName;
        header.compressed = options.store ? 0 : 1;
        header.archiveDate = haveDate ? UnixTimeToStoredDate(newest) : 0.0;
        ExtRecordWriter extensions(header.reserved288.data(), header.reserved288.size());
        if (options.keyRecord && (!options.cipher || !WriteKeyRecord(*options.keyRecord, extensions)))
            return failure.Set(kExitInput, "the password key record cannot be written");
#if QUILL_STRONG_ENCODER
        if (strongEncoder && !WriteStrongCodec(header, strongEncoder->Params()))
            return failure.Set(kExitIo, "internal: the codec record does not fit the archive header");
#endif
        uint8_t record[ArchiveHeaderLayout::kSize] = {};
        if (!WriteArchiveHeader(header, record, sizeof record))
            return failure.Set(kExitInput, "the display name does not fit the archive header");
        if (!pkg.Write(record, sizeof record, failure)) return false;
    }

    // 3. Every file's chain of blocks.
    const size_t pieceSize = strong ? size_t{kStrongPieceBytes} : kPiece;
    std::unique_ptr<LzEncoder> encoder;
    if (!options.store && !strong) encoder = std::make_unique<LzEncoder>(options.fast ? LzLevel::Fast : LzLevel::Normal);
    std::vector<ArchiveEntry> entries;
    entries.reserve(project.items.size());
    std::vector<EncodedBlock> blocks;
    int64_t done = 0;
    for (size_t i = 0; i < project.items.size(); ++i) {
        const PackItem& item = project.items[i];
        progress.Update(i + 1, done, true);
        ArchiveEntry entry;
        entry.iv = planned[i].iv;
        entry.fileName = item.fileName;
        entry.subPath = item.subPath;
        entry.storedPath = project.storedRoot + item.subPath;
        entry.attributes = item.attributes;
        entry.fileDate = planned[i].date;
        entry.dataOffset = pkg.Position() - archiveOffset;

        FileHandle in = OpenFile(item.source, "rb", problem);
        if (!in) return failure.Set(kExitIo, "cannot read " + problem);
        size_t have = 0, nextHave = 0;
        if (!ReadPiece(in.get(), piece.data(), pieceSize, have))
            return failure.Set(kExitIo, "reading '" + ShowPath(item.source) + "' failed");
        // Windows programs and libraries go through the x86 branch filter,
        // recorded in their entry.
        const bool x86 = strong && LooksLikeX86Pe(piece.data(), have);
        if (x86 && !WriteEntryFilter(entry, EntryFilter::X86))
            return failure.Set(kExitIo, "internal: the filter record does not fit the directory entry");
        if (have == 0) {
            // An empty file: one header with no payload ends the chain.
            BlockHeader bh;
            bh.marker = kBlockMarker;
            bh.lastBlock = 1;
            uint8_t raw[BlockHeaderLayout::kSize];
            WriteBlockHeader(bh, raw, sizeof raw);
            if (!pkg.Write(raw, sizeof raw, failure)) return false;
        }
        while (have > 0) {
            nextHave = 0;
            if (have == pieceSize && !ReadPiece(in.get(), next.data(), pieceSize, nextHave))
                return failure.Set(kExitIo, "reading '" + ShowPath(item.source) + "' failed");
            const bool lastPiece = nextHave == 0;
            blocks.clear();
            if (strong) {
#if QUILL_STRONG_ENCODER
                // One block of whole chunks; its bit count covers the chunks
                // and the payload is padded to whole 8-byte units.
                EncodedBlock block;
                std::string why;
                if (!strongEncoder->EncodeBlock(piece.data(), have, x86, static_cast<uint32_t>(entry.unpackedSize),
                                                block.payload, why))
                    return failure.Set(kExitIo, "'" + ShowPath(item.source) + "': " + why);
                block.strong = true;
                block.bitLength = static_cast<uint32_t>(8 * block.payload.size());
                block.payload.resize(static_cast<size_t>(StoredBlockSize(block.bitLength, 64)), 0);
                blocks.push_back(std::move(block));
#endif
            } else {
                EncodePiece(piece.data(), have, encoder.get(), blocks);
            }
            for (size_t b = 0; b < blocks.size(); ++b) {
                EncodedBlock& block = blocks[b];
                if (options.cipher)
                    EncryptBufferCbc(*options.cipher, block.payload.data(), block.payload.size(), entry.iv.data());
                BlockHeader bh;
                bh.marker = kBlockMarker;
                bh.compressed = block.strong ? kStrongBlock : block.compressed ? 1 : 0;
                bh.bitLength = block.bitLength;
                bh.lastBlock = (lastPiece && b + 1 == blocks.size()) ? 1 : 0;
                uint8_t raw[BlockHeaderLayout::kSize];
                WriteBlockHeader(bh, raw, sizeof raw);
                if (!pkg.Write(raw, sizeof raw, failure) ||
                    !pkg.Write(block.payload.data(), block.payload.size(), failure))
                    return false;
                entry.packedSize += static_cast<int64_t>(block.payload.size());
            }
            entry.unpackedSize += static_cast<int64_t>(have);
            done += static_cast<int64_t>(have);
            progress.Update(i + 1, done, false);
            std::swap(piece, next);
            have = nextHave;
        }
        entries.push_back(std::move(entry));
    }

    // 4. The directory and the trailer.
    for (const ArchiveEntry& entry : entries) {
        uint8_t record[ArchiveEntryLayout::kSize] = {};
        if (!WriteArchiveEntry(entry, record, sizeof record))
            return failure.Set(kExitInput, "the entry for '" + AnsiToDisplay(entry.fileName) +
                                               "' does not fit its directory record");
        if (!pkg.Write(record, sizeof record, failure)) return false;
    }
    {
        ArchiveTrailer trailer;
        std::memcpy(trailer.magic.data(), kArchiveMagic, 4);
        trailer.entryCount = static_cast<int32_t>(entries.size());
        uint8_t record[ArchiveTrailerLayout::kSize] = {};
        WriteArchiveTrailer(trailer, record, sizeof record);
        if (!pkg.Write(record, sizeof record, failure)) return false;
    }
    const int64_t licenseOffset = pkg.Position();

    // 5. The licence text and the configuration block.
    if (project.hasLicence && !pkg.Write(project.licenceText.data(), project.licenceText.size(), failure))
        return false;
    // Zero bytes up to a length that is a multiple of 8: a code signature
    // aligns its certificate table so, and would otherwise put padding
    // between the configuration block and the table. The licence text ends
    // at its first zero byte, so they are not part of it.
    {
        const int64_t end = pkg.Position() + static_cast<int64_t>(InstallerConfigLayout::kSize);
        const uint8_t zeros[8] = {};
        if (!pkg.Write(zeros, static_cast<size_t>((8 - end % 8) % 8), failure)) return false;
    }
    {
        InstallerConfig config;
        config.installMarker = kInstallMarkerText;
        config.archiveOffset = static_cast<int32_t>(archiveOffset);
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
        config.hasLicense = project.hasLicence ? 1 : 0;
        config.licenseOffset = static_cast<int32_t>(licenseOffset);
        config.scope = project.scope;  // machine scope records nothing
        std::vector<uint8_t> block(InstallerConfigLayout::kSize, 0);
        if (!WriteInstallerConfig(config, block.data(), block.size()))
            return failure.Set(kExitInput, "a text does not fit its field in the configuration block");
        // The integrity record comes last: its digest covers the block with
        // every other record, and its own body as zeros.
        ExtRecordWriter extensions(block.data() + kConfigExtArea.offset, kConfigExtArea.size);
        const uint8_t zeros[kSha256Size] = {};
        size_t body = 0;
        uint8_t sum[kSha256Size];
        if (!extensions.Add(ExtTag::kIntegrity, kIntegrityVersion, zeros, sizeof zeros, &body))
            return failure.Set(kExitInput, "the integrity record does not fit the configuration block");
        if (!digest.Update(block.data(), block.size()) || !digest.Finish(sum))
            return failure.Set(kExitIo, "hashing the package failed");
        std::memcpy(block.data() + kConfigExtArea.offset + body, sum, sizeof sum);
        PackageOut tail(out.get(), INT64_MAX, outName);
        if (!tail.Write(block.data(), block.size(), failure)) return false;
        summary.packageBytes = pkg.Position() + static_cast<int64_t>(block.size());
    }
    progress.Clear();

    if (std::fflush(out.get()) != 0 || std::ferror(out.get()))
        return failure.Set(kExitIo, "writing the output " + outName + " failed: " + std::strerror(errno));
    if (std::fclose(out.release()) != 0)
        return failure.Set(kExitIo, "writing the output " + outName + " failed: " + std::strerror(errno));
    fs::rename(temp.path, options.output, ec);
    if (ec)
        return failure.Set(kExitIo, "cannot put the package at " + outName + ": " + ec.message());
    temp.keep = true;
    summary.files = entries.size();
    return true;
}

}  // namespace quill::pack
