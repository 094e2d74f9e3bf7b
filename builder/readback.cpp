/*
 * Reads a built package back for the list, info, verify and extract commands, and turns each
 * problem into a Failure with an exit code and a message. Every command starts with OpenPackage,
 * which opens the file through the shared reader and fills an OpenedPackage. Verify and extract
 * then walk each entry's block headers (CheckChains) and choose the deciphering context
 * (ResolveKey) before any data is decoded. Verify decodes every entry in directory order into a
 * counting CheckSink through one Walker. Extract hands the writing to the install engine, and a
 * large LZ package is split over two engines.
 */
#include "builder/readback.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "builder/ansitext.h"
#include "builder/extractpair.h"
#include "engine/installengine.h"
#include "builder/fileio.h"
#include "builder/project.h"
#include "codecs/lz.h"
#include "package/chain.h"
#include "package/installscope.h"
#include "package/integrity.h"
#include "package/keyrecord.h"
#include "package/passwordkey.h"
#include "builder/password.h"
#include "package/codecrecord.h"
#include "package/fields.h"
#include "package/reader.h"
#include "package/records.h"

namespace quill::pack {
namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }


// An opened package whose layout passed the strict checks: the one
// reader's view, under the names the commands use.
struct OpenedPackage {
    // The reference members below bind to this object's own view. OpenPackage therefore fills an
    // OpenedPackage in place, and the commands pass it by reference.
    PackageView view;
    BinaryFile& file = view.file;
    PackageInfo& info = view.info;
    // Copied from the view at the end of OpenPackage. Block-header walks stop at dataEnd, so a
    // chain that runs into the directory is reported.
    int64_t dataStart = 0;  // right behind the archive header
    int64_t dataEnd = 0;    // where the directory begins
    // keyRecord holds data only when this is Present; info and ResolveKey both test it before use.
    KeyRecordStatus keyStatus = KeyRecordStatus::Absent;
    KeyRecord keyRecord;    // when keyStatus is Present
    IntegrityStatus integrity = IntegrityStatus::NoRecord;  // checked by verify and extract
};

// Opens `path` for `command` and maps every reader fault to an exit code. A missing or unreadable
// file gives kExitIo. A missing configuration block or marker gives kExitNotPackage. A damaged
// layout, a failed integrity check or refused stored fields give kExitStructure. The command name
// prefixes every message and also decides whether the integrity record is checked.
bool OpenPackage(const Text& path, const char* command, OpenedPackage& pkg, Failure& failure) {
    const std::string where = std::string(command) + ": " + AnsiToDisplay(path);
    // Verify and extract check the integrity record before anything else,
    // as the installer does.
    const std::string name = command;
    ReadOptions options;
    // List and info open the package without the integrity check.
    options.checkIntegrity = name == "verify" || name == "extract";
    PackageCheck check;
    const bool ok = OpenPackageView(path, pkg.view, check, options);
    switch (check.fault) {
    case PackageFault::None:
        break;
    case PackageFault::CannotOpen: {
        // A missing file and a file that exists but cannot be read share an exit code but get
        // different messages. The error_code keeps exists from throwing.
        std::error_code ec;
        if (!fs::exists(fs::path(path), ec))
            return failure.Set(kExitIo, where + ": no such file");
        return failure.Set(kExitIo, where + ": cannot open the file for reading");
    }
    case PackageFault::NoConfig:
        // A file too short to hold the configuration block gets its own reason. A longer file
        // whose block still cannot be read gets the general one.
        if (pkg.info.fileSize < static_cast<int64_t>(InstallerConfigLayout::kSize))
            return failure.Set(kExitNotPackage, where + " is not a package: shorter than its 5236-byte configuration block");
        return failure.Set(kExitNotPackage, where + " is not a package: its configuration block cannot be read");
    case PackageFault::NoMarker:
        return failure.Set(kExitNotPackage,
                           where + " is not a package: no \"Install Files Present\" marker in its last 5236 bytes");
    case PackageFault::Integrity:
        // A read failure during the integrity check is an I/O problem. Any other failed integrity
        // status is reported as damage.
        if (check.integrity == IntegrityStatus::ReadFailed)
            return failure.Set(kExitIo, where + ": " + IntegrityStatusText(check.integrity));
        return failure.Set(kExitStructure, where + ": damaged package: " + IntegrityStatusText(check.integrity));
    case PackageFault::Structure:
    case PackageFault::Field:
        return failure.Set(kExitStructure, where + ": damaged package: " + DescribePackageCheck(pkg.info, check));
    }
    // The reader named no fault yet still failed; this counts as damage too.
    if (!ok) return failure.Set(kExitStructure, where + ": damaged package");
    // The stored names and folders, as the installer checks them before its
    // first page: a package it refuses is damaged for every command.
    if (!CheckPackageFields(pkg.info, check))
        return failure.Set(kExitStructure, where + ": damaged package: " + AnsiToDisplay(check.what));
    // The fault switch above lets a NoHash status through. It still ends verify and extract here
    // with the I/O code.
    if (options.checkIntegrity && check.integrity == IntegrityStatus::NoHash)
        return failure.Set(kExitIo, where + ": " + IntegrityStatusText(check.integrity));
    pkg.integrity = check.integrity;
    // The key record is read for every command. Info shows it, and ResolveKey derives a key from
    // it.
    pkg.keyStatus = ReadKeyRecord(pkg.info.header, pkg.keyRecord);
    pkg.dataStart = pkg.view.dataStart;
    pkg.dataEnd = pkg.view.dataEnd;
    return true;
}

// Returns the absolute file offset of an entry's first block header, because dataOffset counts
// from the archive's position. For example, archivePosition 4096 and dataOffset 48 give 4144.
int64_t ChainStart(const OpenedPackage& pkg, const ArchiveEntry& entry) {
    return pkg.info.archivePosition + entry.dataOffset;
}

// Puts four flag letters in fixed places, with a dash where a bit is clear. For example, 0x21
// gives "R--A" and 0x06 gives "-HS-". Other bits are not shown.
std::string Attributes(uint8_t a) {
    std::string s = "----";
    if (a & kAttrReadOnly) s[0] = 'R';
    if (a & kAttrHidden) s[1] = 'H';
    if (a & kAttrSystem) s[2] = 'S';
    if (a & kAttrArchive) s[3] = 'A';
    return s;
}

// Counts bytes, writes them to `out` when given, and keeps the first anomaly
// the decoder met.
class CheckSink : public ChainSink {
public:
    // With no file the sink only counts, which is how verify uses it.
    explicit CheckSink(std::FILE* out = nullptr) : out_(out) {}
    // Counts every size passed, even when nothing is written. Returns false only when fwrite takes
    // fewer bytes than given. A zero size is never written.
    bool Write(const uint8_t* data, uint32_t size) override {
        bytes += size;
        if (out_ && size && std::fwrite(data, 1, size, out_) != size) return false;
        return true;
    }
    // Judges only compressed blocks and keeps only the first anomaly, together with its block's
    // offset. If one block shows several problems, skipped matches are reported before a cut
    // token, and a cut token before capping.
    void BlockDone(const ChainBlock& block, bool) override {
        if (!anomaly.empty() || !block.header.IsCompressed()) return;
        const LzDecodeReport& r = block.report;
        if (r.skippedMatches)
            anomaly = "a match reaches before the start of its block";
        else if (r.cutToken)
            anomaly = "a token is cut off by the block's bit length";
        else if (r.capped)
            anomaly = "a block expands to more than 65536 bytes";
        if (!anomaly.empty()) anomalyOffset = block.position;
    }
    // The number of bytes the decoder produced for the entry. CheckDecoded compares it with the
    // entry's unpacked size.
    int64_t bytes = 0;
    std::string anomaly;
    int64_t anomalyOffset = 0;

private:
    std::FILE* out_;
};

// Holds two block buffers and the decoders, which PrepareDecode creates once and every entry
// reuses. The LZ codec stays null for an uncompressed package, and the strong decoder stays null
// without a strong codec record.
struct Walker {
    std::vector<uint8_t> block = std::vector<uint8_t>(kBlockBufferSize);
    std::vector<uint8_t> spare = std::vector<uint8_t>(kBlockBufferSize);
    std::unique_ptr<tsmufflz> codec;
    // The strong codec is one stream over the whole archive. This one decoder therefore carries
    // its state from entry to entry, and entries are decoded in directory order.
    std::unique_ptr<StrongDecoder> strong;
};

// Gives the message text for a strong decoder status. The trailing "?" covers a value outside the
// enum.
const char* StrongStatusText(StrongStatus status) {
    switch (status) {
    case StrongStatus::Ok: return "ok";
    case StrongStatus::Unsupported: return "the strong codec's settings are not supported";
    case StrongStatus::NoMemory: return "not enough memory for the strong codec's dictionary";
    case StrongStatus::OutOfOrder: return "a strong block is out of its stream's order";
    case StrongStatus::Corrupt: return "a strong block is damaged";
    }
    return "?";
}

// Checks every chain's headers; false on the first damage.
bool CheckChains(OpenedPackage& pkg, const std::string& command, std::vector<HeaderWalk>* walks,
                 Failure& failure) {
    // Walks only the headers and deciphers nothing, so it can run before any key is known. A read
    // failure gives kExitIo and any other stop gives kExitData, with the offset where the walk
    // stopped.
    for (const ArchiveEntry& entry : pkg.info.entries) {
        const HeaderWalk walk = WalkBlockHeaders(pkg.file, pkg.info.fileSize, ChainStart(pkg, entry), pkg.dataEnd);
        if (walk.status != HeaderWalk::Status::Ok)
            return failure.Set(walk.status == HeaderWalk::Status::ReadFailed ? kExitIo : kExitData,
                               command + ": " + Quoted(EntryDisplayName(entry)) + ": " + HeaderWalkText(walk) +
                                   " at offset " + std::to_string(walk.offset));
        // When `walks` is given, it receives one result per entry in directory order. The callers
        // here pass nullptr.
        if (walks) walks->push_back(walk);
    }
    return true;
}

// Declared ahead because DecodeEntry below reports through it.
bool CheckDecoded(const OpenedPackage& pkg, const ArchiveEntry& entry, ChainStatus status, const ChainBlock& last,
                  const CheckSink& sink, const std::string& who, Failure& failure);

// Decodes one entry's chain into `sink` and checks what came out.
bool DecodeEntry(OpenedPackage& pkg, const ArchiveEntry& entry, const CipherContext* cipher, Walker& walker,
                 CheckSink& sink, const std::string& command, Failure& failure) {
    // The reader is set up for each entry, but its codecs and buffers are the walker's, shared by
    // all entries.
    ChainReader reader;
    reader.file = &pkg.file;
    reader.encrypted = pkg.info.header.IsEncrypted();
    reader.cipher = cipher;
    reader.codec = walker.codec.get();
    reader.reportingDecoder = &DecodeLzBlock;
    reader.strong = walker.strong.get();
    ChainBuffers buffers{walker.block.data(), walker.spare.data()};
    ChainBlock last;
    const std::string who = command + ": " + Quoted(EntryDisplayName(entry)) + ": ";
    EntryFilter filter = EntryFilter::None;
    // A filter record that is damaged or of an unknown kind stops the entry before any decoding.
    // The filter starts as None.
    const RecordStatus filterStatus = ReadEntryFilter(entry, filter);
    if (filterStatus == RecordStatus::Damaged || filterStatus == RecordStatus::Unsupported)
        return failure.Set(kExitStructure, who + "the entry's filter record is " +
                                               (filterStatus == RecordStatus::Damaged ? "damaged" : "of an unknown kind"));
    // Each chain starts at its own absolute offset and is deciphered from the entry's own IV.
    const ChainStatus status =
        WalkChain(reader, ChainStart(pkg, entry), entry.iv, buffers, sink, last, filter);
    if (!CheckDecoded(pkg, entry, status, last, sink, who, failure)) {
        // Deciphering with a foreign context looks like damaged data.
        if (failure.code == kExitData && reader.encrypted) failure.message += " (or the context is not the package's)";
        return false;
    }
    return true;
}

// Checks in a fixed order: first how the chain walk ended, then the sink's first anomaly, then
// whether the byte count matches the directory's unpacked size. Only an entry that passes all
// three returns true. Offsets in the messages are absolute file offsets.
bool CheckDecoded(const OpenedPackage& pkg, const ArchiveEntry& entry, ChainStatus status, const ChainBlock& last,
                  const CheckSink& sink, const std::string& who, Failure& failure) {
    switch (status) {
    case ChainStatus::Complete:
        break;
    case ChainStatus::SeekFailed:
        return failure.Set(kExitIo, who + "cannot position the package at offset " +
                                        std::to_string(ChainStart(pkg, entry)));
    case ChainStatus::BadMarker:
        return failure.Set(kExitData, who + "block marker is not 'C' at offset " + std::to_string(last.position));
    case ChainStatus::PayloadShort:
        return failure.Set(kExitData, who + "block payload is cut short at offset " + std::to_string(last.position));
    case ChainStatus::BlockTooLarge:
        return failure.Set(kExitData, who + "block bit length " + std::to_string(last.header.bitLength) +
                                          " is above 524288 at offset " + std::to_string(last.position));
    case ChainStatus::NoCipher:
        return failure.Set(kExitNeedsContext, who + "the package is enciphered; give its key with --context FILE");
    case ChainStatus::WriteFailed:
        return failure.Set(kExitIo, who + "writing the extracted file failed");
    case ChainStatus::StrongFailed:
        return failure.Set(kExitData, who + StrongStatusText(last.strong) + " at offset " +
                                          std::to_string(last.position));
    }
    if (!sink.anomaly.empty())
        return failure.Set(kExitData, who + sink.anomaly + " at offset " + std::to_string(sink.anomalyOffset));
    // For example, a chain that decodes to 1000 bytes where the directory records 1024 fails here.
    // The message gives both numbers and the chain's start offset.
    if (sink.bytes != entry.unpackedSize)
        return failure.Set(kExitData, who + "decodes to " + std::to_string(sink.bytes) + " bytes instead of " +
                                          std::to_string(entry.unpackedSize) + " at offset " +
                                          std::to_string(ChainStart(pkg, entry)));
    return true;
}

// The context that deciphers the package: none for a plain one; for an
// enciphered one the context given, or the one its password derives once
// the password proved right. Nothing is decoded or written before this.
bool ResolveKey(const OpenedPackage& pkg, const KeySource& keys, const std::string& command,
                std::unique_ptr<CipherContext>& derived, const CipherContext*& cipher, Failure& failure) {
    // Cleared first, so a plain package and every failure leave no cipher behind.
    cipher = nullptr;
    if (!pkg.info.header.IsEncrypted()) return true;
    const bool passwordRecord = pkg.keyStatus == KeyRecordStatus::Present;
    // A password is used only when the package carries a key record. With a record, the derivation
    // decides the outcome, and a context given as well is not consulted.
    if (keys.password && passwordRecord) {
        derived = std::make_unique<CipherContext>();
        switch (DerivePackageKey(pkg.keyRecord, keys.password->data(), keys.password->size(), *derived)) {
        case PasswordCheck::Right:
            // The derived context is owned by the caller's `derived`, which must outlive every use
            // of `cipher`.
            cipher = derived.get();
            return true;
        case PasswordCheck::Wrong:
            return failure.Set(kExitWrongPassword, command + ": the password is incorrect");
        case PasswordCheck::SystemFailed:
            return failure.Set(kExitIo, command + ": deriving the key from the password failed");
        }
    }
    // A password given for a package without a key record falls through to here, so a context can
    // still decipher that package.
    if (keys.context) {
        cipher = keys.context;
        return true;
    }
    // verify has checked the structure by now and says so.
    const std::string sound = command == "verify" ? "its structure is sound (" + std::to_string(pkg.info.entries.size()) +
                                                        " files), but checking its data needs "
                                                  : "give ";
    if (passwordRecord)
        return failure.Set(kExitNeedsContext, command + ": the package is password-protected; " + sound +
                                                  "its password (--password-file FILE or " + kPasswordVariable + ")");
    // The "without a password" note covers a password that was given but had no key record to be
    // checked against.
    return failure.Set(kExitNeedsContext, command + ": the package is enciphered" +
                                              (keys.password ? " without a password" : "") + "; " + sound +
                                              (command == "verify" ? "--context FILE" : "its key with --context FILE"));
}

// The structure and key checks that verify and extract share before
// decoding anything.
bool PrepareDecode(OpenedPackage& pkg, const KeySource& keys, const std::string& command, Walker& walker,
                   std::unique_ptr<CipherContext>& derived, const CipherContext*& cipher, Failure& failure) {
    // Order matters. Headers come first, so a damaged chain is reported before any key question,
    // and the key is settled before any decoder is built.
    if (!CheckChains(pkg, command, nullptr, failure)) return false;
    if (!ResolveKey(pkg, keys, command, derived, cipher, failure)) return false;
    // The LZ codec is created only for a compressed package.
    if (pkg.info.header.IsCompressed()) walker.codec = std::make_unique<tsmufflz>();
    StrongParams params;
    // An Absent record leaves only the format's own LZ, so preparation ends here. A record this
    // build cannot read, or damaged extension records, stop the command with kExitStructure.
    switch (ReadStrongCodec(pkg.info.header, params)) {
    case RecordStatus::Absent:
        return true;
    case RecordStatus::Unsupported:
        return failure.Set(kExitStructure, command + ": the package uses a strong codec record this quillpack "
                                                     "does not know");
    case RecordStatus::Damaged:
        return failure.Set(kExitStructure, command + ": the archive header's extension records are damaged");
    case RecordStatus::Ok:
        break;
    }
    walker.strong = std::make_unique<StrongDecoder>();
    const StrongStatus started = walker.strong->Start(params);
    // Running out of memory for the dictionary counts as a host problem (kExitIo). Any other start
    // failure is blamed on the package.
    if (started != StrongStatus::Ok)
        return failure.Set(started == StrongStatus::NoMemory ? kExitIo : kExitStructure,
                           command + ": " + StrongStatusText(started));
    return true;
}

// "lzma, dictionary 8 MiB, lc 3 lp 0 pb 0" for the info command.
std::string StrongCodecText(const ArchiveHeader& header) {
    // Returns an empty string when there is no strong codec record, and info then shows plain LZ.
    StrongParams p;
    switch (ReadStrongCodec(header, p)) {
    case RecordStatus::Absent: return "";
    case RecordStatus::Unsupported: return "unknown strong codec record";
    case RecordStatus::Damaged: return "damaged extension records";
    case RecordStatus::Ok: break;
    }
    const uint32_t d = p.dictionarySize;
    // Uses the largest unit that divides exactly. For example, 8388608 gives "8 MiB", 12288 gives
    // "12 KiB" and 5000 gives "5000 bytes".
    const std::string dict = d % (1u << 20) == 0 ? std::to_string(d >> 20) + " MiB"
                             : d % 1024 == 0     ? std::to_string(d >> 10) + " KiB"
                                                 : std::to_string(d) + " bytes";
    // The properties byte packs three numbers as (pb * 5 + lp) * 9 + lc. For example, 93 gives lc
    // 3 (93 % 9), lp 0 (93 / 9 = 10, then 10 % 5) and pb 2 (93 / 45).
    return std::string(StrongCodecName(p.codec)) + ", dictionary " + dict + ", lc " +
           std::to_string(p.properties % 9) + " lp " + std::to_string(p.properties / 9 % 5) + " pb " +
           std::to_string(p.properties / 45);
}

void Civil(int64_t days, int64_t& y, unsigned& m, unsigned& d) {
    // Days since 1970-01-01 to a proleptic Gregorian date.
    days += 719468;
    // Each counting year begins on 1 March, since mp 0 maps to month 3, so any leap day falls at
    // the end of a counting year. An era is a 400-year cycle of 146097 days. The subtraction makes
    // the division round down for negative days.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // yoe is the year of the era (0..399), doy the day counted from 1 March (0..365) and mp the
    // month counted from March (0..11). The divisions by 1460, 36524 and 146096 remove the leap
    // days of the 4-, 100- and 400-year cycles.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // Traced for day 0: days becomes 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10. That
    // gives d 1, m 1 and y = 369 + 1600 + 1 = 1970. January and February belong to the next
    // calendar year, hence the + (m <= 2).
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

// Follows one entry's chain from `start`, reading only block headers and stepping over each
// payload. It counts blocks until an end block or a block flagged last, then sets walk.end just
// behind the chain. Any stop returns its status and the offset of the header where it stopped.
// walk.blocks counts only blocks that lie wholly inside the data.
HeaderWalk WalkBlockHeaders(BinaryFile& file, int64_t fileSize, int64_t start, int64_t dataEnd) {
    HeaderWalk walk;
    const auto stop = [&walk](HeaderWalk::Status status, int64_t at) {
        walk.status = status;
        walk.offset = at;
        return walk;
    };
    int64_t pos = start;
    for (;;) {
        // A header that would start at or past the directory, or that the file has no room for,
        // stops the walk as PastData. A chain that starts at dataEnd therefore reports PastData
        // with zero blocks.
        if (pos >= dataEnd || fileSize - pos < static_cast<int64_t>(BlockHeaderLayout::kSize))
            return stop(HeaderWalk::Status::PastData, pos);
        uint8_t raw[BlockHeaderLayout::kSize];
        int32_t count = static_cast<int32_t>(sizeof raw);
        if (ReadAt(file, raw, count, pos) != static_cast<int32_t>(sizeof raw))
            return stop(HeaderWalk::Status::ReadFailed, pos);
        const BlockHeader h = ReadBlockHeader(raw, sizeof raw);
        const BlockVerdict verdict = JudgeBlockHeader(h);
        if (verdict == BlockVerdict::BadMarker) return stop(HeaderWalk::Status::BadMarker, pos);
        if (verdict == BlockVerdict::TooLarge) return stop(HeaderWalk::Status::TooLarge, pos);
        // An end block has no payload. Any other block takes the size StoredBlockSize derives from
        // its bit length.
        const int64_t payload = verdict == BlockVerdict::End ? 0 : StoredBlockSize(h.bitLength, 64);
        const int64_t end = pos + static_cast<int64_t>(BlockHeaderLayout::kSize) + payload;
        // The file's end is checked before the directory's start, so a truncated file reports
        // PayloadShort rather than PastData.
        if (end > fileSize) return stop(HeaderWalk::Status::PayloadShort, pos);
        if (end > dataEnd) return stop(HeaderWalk::Status::PastData, pos);
        ++walk.blocks;
        pos = end;
        // The chain ends at an end block or at a block flagged last, whichever comes first.
        if (verdict == BlockVerdict::End || h.IsLast()) {
            walk.end = pos;
            return walk;
        }
    }
}

std::string HeaderWalkText(const HeaderWalk& walk) {
    switch (walk.status) {
    case HeaderWalk::Status::Ok: return "intact";
    case HeaderWalk::Status::BadMarker: return "block marker is not 'C'";
    case HeaderWalk::Status::TooLarge: return "block bit length is above 524288";
    case HeaderWalk::Status::PayloadShort: return "block payload is cut short by the end of the file";
    case HeaderWalk::Status::PastData: return "chain of blocks runs into the directory";
    case HeaderWalk::Status::ReadFailed: return "reading a block header failed";
    }
    return "?";
}

// Stored sub-folders begin with a backslash. Those are stripped and one backslash is put before
// the file name. So subPath "\docs\sub" with "a.txt" shows as "docs\sub\a.txt", and an empty
// subPath shows just "a.txt".
std::string EntryDisplayName(const ArchiveEntry& entry) {
    Text name = entry.subPath;
    while (!name.empty() && name[0] == '\\') name.erase(0, 1);
    if (!name.empty() && name.back() != '\\') name += '\\';
    return AnsiToDisplay(name + entry.fileName);
}

// Turns a stored date, counted in days with the time of day as the fraction, into "YYYY-MM-DD
// hh:mm:ss". Values that are not finite or lie outside the accepted range are printed as the raw
// number with %g.
std::string StoredDateText(double date) {
    if (!std::isfinite(date) || date < -657434.0 || date > 2958466.0) {
        char raw[64];
        std::snprintf(raw, sizeof raw, "%g", date);
        return raw;
    }
    // Rounds to whole seconds and shifts so that stored day 25569 becomes Civil's day 0. For
    // example, 25569.5 gives 43200 seconds, which prints as 1970-01-01 12:00:00.
    const int64_t seconds = static_cast<int64_t>(std::llround(date * 86400.0)) - int64_t{25569} * 86400;
    int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division truncates toward zero, so a negative remainder borrows a day. For example, 25568.75
    // gives -21600 seconds: days 0 and rest -21600, corrected to day -1 at 64800 seconds, which is
    // 1969-12-31 18:00:00.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int64_t y;
    unsigned m, d;
    Civil(days, y, m, d);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                  static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return text;
}

// Loads the context from a file. The file must hold exactly kStoredSize bytes and be accepted by
// CipherContext::Load. Any other length, or a rejected content, is an input error.
bool LoadCipherContext(const fs::path& path, CipherContext& cipher, Failure& failure) {
    std::string data, problem;
    int code = kExitOk;
    if (!ReadWholeFile(path, data, CipherContext::kStoredSize + 1, code, problem))
        return failure.Set(code, "context " + problem);
    if (data.size() != CipherContext::kStoredSize ||
        !cipher.Load(reinterpret_cast<const uint8_t*>(data.data()), data.size()))
        return failure.Set(kExitInput, "context '" + ShowPath(path) + "' must be exactly 4168 bytes (S0..S3, P0..P17)");
    return true;
}

// Prints one line per entry: attribute letters, unpacked and packed size, block count, data offset
// and display name. A chain whose header walk does not end intact still gets its line, with "!"
// after the count of blocks read so far. List itself does not fail on a damaged chain.
bool ListPackage(const Text& path, std::ostream& out, Failure& failure) {
    OpenedPackage pkg;
    if (!OpenPackage(path, "list", pkg, failure)) return false;
    for (const ArchiveEntry& entry : pkg.info.entries) {
        const HeaderWalk walk = WalkBlockHeaders(pkg.file, pkg.info.fileSize, ChainStart(pkg, entry), pkg.dataEnd);
        std::string blocks = std::to_string(walk.blocks);
        if (walk.status != HeaderWalk::Status::Ok) blocks += "!";
        char line[160];
        std::snprintf(line, sizeof line, "%s %12lld %12lld %6s %12lld  ", Attributes(entry.attributes).c_str(),
                      static_cast<long long>(entry.unpackedSize), static_cast<long long>(entry.packedSize),
                      blocks.c_str(), static_cast<long long>(entry.dataOffset));
        out << line << EntryDisplayName(entry) << '\n';
    }
    return true;
}

// Prints the configuration block, the archive header and each entry's directory record as labelled
// rows. Like list, it shows chain damage in an entry's blocks row instead of failing.
bool InfoPackage(const Text& path, std::ostream& out, Failure& failure) {
    OpenedPackage pkg;
    if (!OpenPackage(path, "info", pkg, failure)) return false;
    const InstallerConfig& c = pkg.info.config;
    const ArchiveHeader& h = pkg.info.header;
    // Pads every label to 20 columns so the values line up. An empty label gets no padding.
    auto row = [&](const char* label, const std::string& value) {
        out << "  " << label << std::string(label[0] ? 20 - std::char_traits<char>::length(label) : 0, ' ')
            << value << '\n';
    };
    const int64_t licenceBytes = static_cast<int64_t>(pkg.info.licence.size());
    out << "package " << AnsiToDisplay(path) << ", " << pkg.info.fileSize << " bytes\n";
    // A signed package keeps a certificate table after packageEnd, and its size is whatever
    // remains of the file.
    if (pkg.info.isSigned)
        out << "  signed              certificate table at " << pkg.info.packageEnd << ", "
            << pkg.info.fileSize - pkg.info.packageEnd << " bytes\n";
    out << "configuration\n";
    row("display name", AnsiToDisplay(c.displayName));
    row("version", AnsiToDisplay(c.versionText));
    row("main executable", AnsiToDisplay(c.mainExeName));
    row("start menu folder", AnsiToDisplay(c.startMenuFolder));
    row("default subfolder", AnsiToDisplay(c.defaultSubfolder));
    row("appdata folder", AnsiToDisplay(c.appDataFolder));
    if (!c.details.publisher.empty()) row("publisher", AnsiToDisplay(c.details.publisher));
    if (!c.details.aboutUrl.empty()) row("url", AnsiToDisplay(c.details.aboutUrl));
    // Shortcuts fill the slots from the first one, so listing stops at the first slot with an
    // empty target.
    for (size_t i = 0; i < InstallerConfigLayout::kShortcutSlots && !c.shortcutTargets[i].empty(); ++i)
        row(("shortcut " + std::to_string(i + 1)).c_str(),
            "\"" + AnsiToDisplay(c.shortcutCaptions[i]) + "\" -> " + AnsiToDisplay(c.shortcutTargets[i]));
    row("licence", c.hasLicense ? "yes, " + std::to_string(licenceBytes) + " bytes" : std::string("no"));
    switch (c.scopeStatus) {
        case ScopeStatus::Ok: row("scope", InstallScopeName(c.scope)); break;
        case ScopeStatus::Unknown: row("scope", "unknown (a newer record)"); break;
        case ScopeStatus::Damaged: row("scope", "damaged extension records"); break;
    }
    if (c.identityStatus == IdentityStatus::Ok)
        row("product id", c.identity.id + (c.identity.allowDowngrade ? " (downgrade allowed)" : ""));
    else
        row("product id", "none (installs without update or product checks)");
    {
        // Looks for the digest in a copy of the raw configuration block. When found, its
        // kSha256Size bytes are printed as lowercase hex. Otherwise the status text says why there
        // is none.
        size_t digestOffset = 0;
        IntegrityStatus integrity;
        uint8_t config[InstallerConfigLayout::kSize];
        std::memcpy(config, pkg.info.configBlock.data(), sizeof config);
        const bool recorded = FindIntegrityDigest(config, digestOffset, integrity);
        std::string hex;
        for (size_t i = 0; recorded && i < kSha256Size; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", config[digestOffset + i]);
            hex += two;
        }
        row("integrity", recorded ? "SHA-256 " + hex : std::string(IntegrityStatusText(integrity)));
    }
    row("archiveOffset", std::to_string(c.archiveOffset));
    row("licenseOffset", std::to_string(c.licenseOffset));
    out << "archive header\n";
    // Shows the magic bytes as text, exactly as stored.
    row("magic", AnsiToDisplay(std::string(reinterpret_cast<const char*>(h.magic.data()), h.magic.size())));
    row("name", AnsiToDisplay(h.archiveName));
    row("encrypted", h.IsEncrypted() ? "yes" : "no");
    if (pkg.keyStatus == KeyRecordStatus::Present)
        row("password", "yes, PBKDF2-HMAC-SHA256, " + std::to_string(pkg.keyRecord.iterations) + " iterations");
    else
        row("password", "no");
    row("compressed", h.IsCompressed() ? "yes" : "no");
    const std::string strong = StrongCodecText(h);
    // Without a strong codec record each block is compressed on its own. With one, the whole
    // archive is one stream.
    row("codec", strong.empty() ? std::string("lz (blocks of their own)") : strong + " (one stream, solid)");
    row("date", StoredDateText(h.archiveDate));
    // This is the count stored in the trailer. The entries listed below are the ones the reader
    // holds.
    row("entries", std::to_string(pkg.info.trailer.entryCount));
    size_t index = 0;
    for (const ArchiveEntry& entry : pkg.info.entries) {
        const HeaderWalk walk = WalkBlockHeaders(pkg.file, pkg.info.fileSize, ChainStart(pkg, entry), pkg.dataEnd);
        out << "entry " << ++index << ": " << EntryDisplayName(entry) << '\n';
        row("file name", AnsiToDisplay(entry.fileName));
        row("sub-folder", AnsiToDisplay(entry.subPath));
        row("stored folder", AnsiToDisplay(entry.storedPath));
        row("unpacked size", std::to_string(entry.unpackedSize));
        row("packed size", std::to_string(entry.packedSize));
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", entry.attributes);
        row("attributes", Attributes(entry.attributes) + " (" + hex + ")");
        row("blocks", std::to_string(walk.blocks) +
                          (walk.status == HeaderWalk::Status::Ok ? std::string() : " (" + HeaderWalkText(walk) + ")"));
        row("data offset", std::to_string(entry.dataOffset));
        EntryFilter filter = EntryFilter::None;
        const RecordStatus filterStatus = ReadEntryFilter(entry, filter);
        // An entry with no filter record gets no filter row. A damaged or unknown record is named
        // as such rather than failing the command.
        if (filterStatus != RecordStatus::Absent)
            row("filter", filterStatus != RecordStatus::Ok ? std::string("unknown or damaged record")
                          : filter == EntryFilter::X86    ? std::string("x86 branches")
                          : filter == EntryFilter::X64Calls ? std::string("x86-64 calls")
                                                          : std::string("none"));
        row("date", StoredDateText(entry.fileDate));
    }
    return true;
}

// Decodes every entry fully without writing anything, once PrepareDecode has checked every chain's
// headers and the key. The first failing entry ends the command. On success it prints the file
// count and the sum of decoded bytes, each entry having matched its unpacked size.
bool VerifyPackage(const Text& path, const KeySource& keys, std::ostream& out, Failure& failure) {
    OpenedPackage pkg;
    if (!OpenPackage(path, "verify", pkg, failure)) return false;
    // One walker serves all entries, so the buffers are allocated once and the strong decoder's
    // stream continues from entry to entry.
    Walker walker;
    std::unique_ptr<CipherContext> derived;
    const CipherContext* cipher = nullptr;
    if (!PrepareDecode(pkg, keys, "verify", walker, derived, cipher, failure)) return false;
    int64_t total = 0;
    for (const ArchiveEntry& entry : pkg.info.entries) {
        // A fresh sink for each entry keeps each entry's byte count and first anomaly its own.
        CheckSink sink;
        if (!DecodeEntry(pkg, entry, cipher, walker, sink, "verify", failure)) return false;
        total += sink.bytes;
    }
    out << "ok: " << pkg.info.entries.size() << " files, " << total << " bytes\n";
    return true;
}

namespace {

// The engine's owner for a command-line extraction: the configuration of the
// package being read, and nothing shown while it works.
class ExtractOwner : public EngineOwner {
public:
    // Holds the view by reference, so the PackageView must outlive the owner and its engine.
    // ExtractPackage declares both views before the owners.
    ExtractOwner(Text package, PackageView& view) : package_(std::move(package)), view_(view) {}
    const InstallerConfig& Config() const override { return view_.info.config; }
    Text PackagePath() const override { return package_; }
    PackageView* OpenedPackage() override { return &view_; }
    // Progress and completion are ignored, and the command prints only its summary.
    void ShowProgress(int32_t) override {}
    void InstallDone() override {}

private:
    Text package_;
    PackageView& view_;
};

// The engine works on Windows-style paths; native paths are handed over with
// backslashes (the native file layer turns them back).
Text EngineFolder(const fs::path& folder) {
    // On POSIX hosts, "out/dir" becomes "out\dir".
    Text text = folder.string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// A stored folder ("C:\\Program Files\\Notes") as a folder below the current
// one, where extract without -d writes: the drive becomes the first folder
// name ("C:" on POSIX hosts, where extract has always put it, "C" on
// Windows). A folder that is not on a drive (an absolute host path, a
// network path) or whose names Windows refuses (".." among them) is refused
// with the reason.
bool MapStoredFolder(const Text& stored, Text& mapped, std::string& problem) {
    // Only "X:" or "X:\..." passes. A drive-relative "C:notes", a lone letter and a path starting
    // with a slash or two backslashes are all refused.
    if (stored.size() < 2 || !std::isalpha(static_cast<unsigned char>(stored[0])) || stored[1] != ':' ||
        (stored.size() > 2 && stored[2] != '\\')) {
        problem = "is not a complete folder on a drive, so it has no place below the current folder; give -d FOLDER";
        return false;
    }
#ifdef _WIN32
    mapped = Text(1, stored[0]);
#else
    mapped = Text(1, stored[0]) + ":";
#endif
    for (size_t start = 3; start < stored.size();) {
        size_t end = stored.find('\\', start);
        if (end == Text::npos) end = stored.size();
        if (end > start) {
            const Text part = stored.substr(start, end - start);
            const std::string why = WindowsNameProblem(part);
            if (!why.empty()) {
                problem = "has a folder name that " + why + "; give -d FOLDER";
                return false;
            }
            mapped += "\\" + part;
        }
        start = end + 1;
    }
    return true;
}

// Maps the engine's outcome for a failed entry to an exit code. Any outcome not named here counts
// as an I/O failure.
int ExitForOutcome(EntryOutcome outcome) {
    switch (outcome) {
    case EntryOutcome::Corrupt: return kExitData;
    case EntryOutcome::ShortRead:
    case EntryOutcome::NoSeek: return kExitStructure;
    case EntryOutcome::NoKey: return kExitNeedsContext;
    default: return kExitIo;
    }
}

}  // namespace

// Checks the package, every chain's headers, the key and every entry's names before anything is
// written. The installer's engine then writes the files, below `folder` if one is given. Without a
// folder, each file goes below the current folder, in the entry's stored folder.
bool ExtractPackage(const Text& path, const std::optional<fs::path>& folder, const KeySource& keys,
                    std::ostream& out, Failure& failure) {
    OpenedPackage pkg;
    if (!OpenPackage(path, "extract", pkg, failure)) return false;
    // The structure and the key are checked first; the engine brings its own
    // buffers.
    if (!CheckChains(pkg, "extract", nullptr, failure)) return false;
    std::unique_ptr<CipherContext> derived;
    const CipherContext* cipher = nullptr;
    if (!ResolveKey(pkg, keys, "extract", derived, cipher, failure)) return false;
    // Every name must stay inside the target folder.
    for (const ArchiveEntry& entry : pkg.info.entries) {
        const std::string who = "extract: " + Quoted(EntryDisplayName(entry)) + ": ";
        // File names are checked for either destination. Sub-folders are checked only when -d
        // gives a folder.
        const std::string why = WindowsNameProblem(entry.fileName);
        if (!why.empty()) return failure.Set(kExitStructure, who + "the file name " + why);
        if (!folder) continue;  // stored folders are complete paths by design
        // A non-empty sub-folder must begin with a backslash, and each name after it is checked.
        // For example, "\docs\sub" checks "docs" and then "sub".
        if (!entry.subPath.empty() && entry.subPath[0] != '\\')
            return failure.Set(kExitStructure, who + "the sub-folder does not begin with a backslash");
        size_t start = 1;
        while (start <= entry.subPath.size() && !entry.subPath.empty()) {
            size_t end = entry.subPath.find('\\', start);
            if (end == Text::npos) end = entry.subPath.size();
            const std::string whyPart = WindowsNameProblem(entry.subPath.substr(start, end - start));
            if (!whyPart.empty()) return failure.Set(kExitStructure, who + "a sub-folder name " + whyPart);
            start = end + 1;
        }
    }
    // The installer's own extraction: same folders, same checks, same bytes,
    // read from the file opened and checked above. A large package of LZ
    // blocks goes to two engines at once, each with its own run of entries
    // and its own reader of the same open file. Only below one folder: the
    // checks above proved that no two entries land on one file there, which
    // they do not for the stored folders.
    int64_t recorded = 0;
    // A negative recorded size adds nothing to the total that is compared with
    // kPairedExtractBytes.
    for (const ArchiveEntry& entry : pkg.info.entries) recorded += entry.unpackedSize > 0 ? entry.unpackedSize : 0;
    StrongParams strongParams;
    const size_t split = SplitPoint(pkg.info.entries);
    PackageView secondView;
    // Pairing needs all of these: a target folder, a split point after at least one entry, enough
    // recorded bytes, no strong codec record, and a second reader opened on the same file.
    const bool paired = folder && split > 0 && recorded >= kPairedExtractBytes &&
                        ReadStrongCodec(pkg.info.header, strongParams) == RecordStatus::Absent &&
                        ReopenPackageView(pkg.view, secondView);
    // Both owners and engines are built even when unpaired. In that case the second engine runs no
    // entries.
    ExtractOwner owner(path, pkg.view), secondOwner(path, secondView);
    tinstallengine engine(owner), secondEngine(secondOwner);
    std::vector<tinstallengine*> engines = {&engine};
    if (paired) engines.push_back(&secondEngine);
    InstallRequest request;
    request.destination = folder ? EngineFolder(*folder) : Text();
    // The request carries its own copy of the context. A key derived from a password is therefore
    // handed over the same way as one loaded with --context.
    if (cipher != nullptr) request.key = std::make_unique<CipherContext>(*cipher);
    request.overwrite = true;
    for (tinstallengine* e : engines) {
        e->SkipDigests();  // nothing here keeps a manifest
        // Each engine reads the directory when opened, and a failure is reported as an unreadable
        // directory.
        if (!e->Open(request))
            return failure.Set(kExitStructure, "extract: " + AnsiToDisplay(path) + ": the archive directory cannot be read");
    }
    // Without -d each file goes to the folder stored with it, placed below
    // the current folder; the folders are checked as the engine read them,
    // before anything is written.
    if (!folder) {
        const Text here = EngineFolder(fs::current_path());
        for (size_t i = 0; i < engine.Entries().size(); ++i) {
            const ArchiveEntry& entry = engine.Entries()[i];
            Text mapped;
            std::string problem;
            if (!MapStoredFolder(entry.storedPath, mapped, problem))
                return failure.Set(kExitStructure, "extract: " + Quoted(EntryDisplayName(entry)) + ": the stored folder " +
                                                       Quoted(AnsiToDisplay(entry.storedPath)) + " " + problem);
            for (tinstallengine* e : engines) e->SetStoredFolder(i, here + "\\" + mapped);
        }
        for (tinstallengine* e : engines) e->OwnFoldersFrom(here.size());
    }
    const size_t count = engine.Entries().size();
    // With a split at 4 of 10 entries, the first run covers entries 0 to 3 and the second covers 4
    // to 9. Unpaired, the first run covers all entries and the second the empty range from count
    // to count.
    EntryRun first{&engine, 0, paired ? split : count};
    EntryRun second{&secondEngine, paired ? split : count, count};
    if (paired)
        RunPaired(first, second);
    else
        first.Run(std::atomic<bool>{false});
    // The first failure in directory order is the one reported.
    const EntryRun* failedRun = first.failed ? &first : second.failed ? &second : nullptr;
    if (failedRun != nullptr) {
        const tinstallengine& e = *failedRun->engine;
        // from + done is the directory index of the entry where the failed run stopped.
        const ArchiveEntry& entry = e.Entries()[failedRun->from + failedRun->done];
        // The engine refuses data of another length than recorded, and
        // stops at the recorded size when there is more.
        if (e.Result().failed == FailedStep::WrongSize)
            return failure.Set(kExitData, "extract: " + Quoted(EntryDisplayName(entry)) + ": decodes to " +
                                              (e.Written() < entry.unpackedSize
                                                   ? std::to_string(e.Written()) + " bytes instead of "
                                                   : std::string("more than ")) +
                                              std::to_string(entry.unpackedSize) + " (" +
                                              AnsiToDisplay(e.CurrentFile()) + " was written as the installer "
                                              "would write it)");
        // Any other failure takes its exit code from the engine's outcome and its text from the
        // engine's status, and names the file the engine was writing.
        return failure.Set(ExitForOutcome(e.Result().outcome), "extract: " + Quoted(EntryDisplayName(entry)) +
                                                                 ": " + e.Status() + " (" +
                                                                 AnsiToDisplay(e.CurrentFile()) + ")");
    }
    // Each run counts the bytes it wrote, and the sum covers both engines.
    const int64_t total = first.written + second.written;
    out << "extracted " << engine.Entries().size() << " files, " << total << " bytes\n";
    return true;
}

}  // namespace quill::pack
