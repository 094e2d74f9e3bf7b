// The install engine: a worker thread that extracts every file of the
// package's archive into the destination folder, then registers the
// installed program (uninstaller copy, registry values, shortcuts).
//
// Calling order for an owner:
//   1. construct (the thread does not run yet);
//   2. Open(setup) on the owner's thread: the setup is handed in once, and
//      the package's directory is read;
//   3. either Resume() to run the worker (the wizard), or ExtractAll() to
//      extract on the calling thread without registering (quillpack
//      extract).
// The worker reports to its owner only through main-thread calls: progress
// (ShowProgress) after blocks and registration steps, and InstallDone once
// at the end, unless the owner stopped it with Terminate().
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "codecs/cipher.h"
#include "codecs/lz.h"
#include "codecs/strong.h"
#include "engine/journal.h"
#include "package/reader.h"
#include "package/records.h"
#include "services/binaryfile.h"
#include "services/installlog.h"
#include "services/text.h"
#include "services/thread.h"

namespace quill {

class EngineOwner {
public:
    virtual ~EngineOwner() = default;
    // The configuration block of the package, unchanged for the whole run.
    virtual const InstallerConfig& Config() const = 0;
    // Full path of the package file (the running executable for the installer).
    virtual Text PackagePath() const = 0;
    // The package as the owner opened and checked it. LoadDirectory takes
    // its directory and its open file from here; without one (nullptr) it
    // opens PackagePath() through the same reader itself.
    virtual PackageView* OpenedPackage() { return nullptr; }
    // Main-thread calls made by the engine while its worker waits.
    virtual void ShowProgress(int32_t progress) = 0;
    virtual void InstallDone() = 0;
};

// Status texts of an entry's extraction.
namespace status {
inline constexpr char kExtracted[] = "Extracted";
inline constexpr char kNoFolder[] = "Unable to create destination directory for file!";
inline constexpr char kExists[] = "File already exists";
inline constexpr char kNoFile[] = "Unable to create file";
inline constexpr char kNoSeek[] = "Could not read from KOB file. Perhaps another file is writing to it?";
inline constexpr char kCorrupt[] = "File corrupt";
inline constexpr char kShortRead[] = "Could not read from KOB file.  Perhaps another file is writing to it.";
inline constexpr char kWriteFailed[] = "Error writing to file.  File may be in use by another program.";
inline constexpr char kNoKey[] = "The package is enciphered and no key was supplied.";
inline constexpr char kNoMemory[] = "Not enough memory to unpack the package.";
inline constexpr char kNoDirectory[] = "Could not read the archive directory from the package.";
inline constexpr char kRegistryFailed[] = "Could not record the installation in the registry.";
inline constexpr char kShortcutFailed[] = "Could not create the shortcuts: the shell link object is not available.";
}  // namespace status

// How an engine runs, handed to Open once.
struct EngineSetup {
    // The installation folder. Empty: every entry goes to its stored folder.
    Text destination;
    // The key of an enciphered archive (copied); null for none.
    const CipherContext* cipher = nullptr;
    // Whether ExtractEntry may replace an existing file. The worker's run
    // always does.
    bool overwrite = false;
    // Where the run is logged; null for no log. Must outlive the engine.
    InstallLog* log = nullptr;
};

// One registry change of the registration, kept to undo it: a key the run
// created (deleted whole), or a value of a key that existed before, with what
// it held then.
struct RegistryUndo {
    Text key;  // below HKEY_LOCAL_MACHINE
    Text name;  // the value; unused for a whole key
    bool wholeKey = false;
    bool present = false;  // the value existed before
    uint32_t type = 0;
    Text data;  // its raw bytes
};

// The outcome of an entry (and of the registration), with its fixed text in
// `status`. Callers decide on the outcome, never on the text.
enum class EntryOutcome : uint8_t {
    None,  // nothing done yet
    Extracted,
    NoFolder,
    Exists,
    NoFile,
    NoSeek,
    Corrupt,
    ShortRead,
    WriteFailed,
    NoKey,
    NoMemory,
    NoDirectory,
    RegistryFailed,
    ShortcutFailed,
};
const char* EntryOutcomeText(EntryOutcome outcome);

class tinstallengine : public WorkerThread {
public:
    explicit tinstallengine(EngineOwner& owner);
    ~tinstallengine() override;

    // Takes the setup, then takes the package's directory and open file
    // from the owner's checked view (LoadDirectory). False when there is no
    // checked directory; a worker started anyway reports the installation as
    // failed.
    bool Open(const EngineSetup& setup);
    // Extracts every entry in order on the calling thread; nothing is
    // registered and the owner is not called. After each extracted entry
    // `afterEntry(index)` may stop the run by returning false. Returns how
    // many entries were extracted and passed `afterEntry`: fewer than
    // entries.size() when an entry failed (`status` says why) or was stopped.
    size_t ExtractAll(const std::function<bool(size_t index)>& afterEntry);

    // The steps Open and the runs are made of. Takes header, trailer,
    // directory and the open file from the owner's view (or opens and checks
    // PackagePath() through the one reader when the owner has none), and
    // sets up the decoder and work buffers. False when the package could not
    // be read or failed its checks.
    bool LoadDirectory();
    // Extracts entries[index]; `status` tells the outcome.
    bool ExtractEntry(int32_t index);
    // Copies the uninstaller, writes the registry values and the shortcuts.
    // False when a registry value or the shell link object failed.
    bool RegisterInstallation();

    // The engine's state: set up by Open, read by owners and tests.
    BinaryFile uninstallerFile;
    std::unique_ptr<CipherContext> cipherContext;  // set by the owner for enciphered archives
    std::unique_ptr<tsmufflz> codec;
    // The archive's strong stream, when its header records the strong codec;
    // `strongStatus` tells whether it could be set up (entries then fail).
    std::unique_ptr<StrongDecoder> strong;
    StrongStatus strongStatus = StrongStatus::Ok;
    Text programGroupFolder;
    int64_t archivePosition = 0;
    ArchiveHeader header;
    Text currentFile;
    int64_t currentSize = 0;
    int64_t currentWritten = 0;
    bool overwrite = false;
    Text destination;
    BinaryFile archiveFile;
    bool archiveOpen = false;
    ArchiveTrailer trailer;
    BlockHeader blockHeader;
    Text status;  // the fixed text of `outcome`
    EntryOutcome outcome = EntryOutcome::None;
    std::vector<ArchiveEntry> entries;
    int32_t progress = 0;
    bool finished = false;
    std::unique_ptr<uint8_t[]> blockBuffer;
    std::unique_ptr<uint8_t[]> spareBuffer;
    bool failed = false;
    // Set by the worker's run before it extracts: the outermost folder above
    // the destination that did not exist yet (the run creates it), else
    // empty. Recorded so that the uninstaller can remove it again when empty.
    Text createdAbove;
    // After a failure: one sentence naming what failed and why, such as
    // "Could not create C:\x\a.dll: access is denied.".
    Text failure;
    // The failure lies in the package itself (unreadable or damaged data).
    bool damaged = false;
    // Where the run is logged (from the setup; may stay null).
    InstallLog* log = nullptr;
    // What this run changed, undone when it fails or is cancelled.
    InstallJournal journal;
    std::vector<RegistryUndo> registryUndo;

protected:
    void Execute() override;

private:
    friend class EntryWriter;
    void SyncProgress();
    void NotifyInstallDone();
    void SetProgress(int32_t value);
    void SetOutcome(EntryOutcome value);
    InstallLog& Log() { return log != nullptr ? *log : noLog_; }
    // Sets `failure` to the parts joined and logs it.
    void Fail(std::initializer_list<std::string_view> sentence);
    // The same with "Could not <verb> <what>: <the system's reason>."; call
    // it right after the failed call.
    void FailBecause(const char* verb, const Text& what);
    // Undoes the registration's registry changes (platform part), then the
    // files and folders of the journal.
    void Rollback();
    void UndoRegistration();

    InstallLog noLog_;

    EngineOwner& owner_;
};

// True when an entry's names could write outside the destination folder: a
// file name holding a path separator or a drive colon, or being "." or "..",
// or a sub-folder with a ".." component. Such entries are refused as corrupt.
bool EntryEscapesDestination(const ArchiveEntry& entry);

// Copies bytes 0 up to `end` of the package to `out`: the uninstaller. A read
// that delivers nothing ends the copy early. When the package is signed, the
// copy's signature fields (checksum, security directory) are zero: the copy
// carries no certificate table, and the installer program was unsigned when
// the package was built.
void CopyExecutablePart(BinaryFile& package, BinaryFile& out, int64_t end, uint8_t* buffer, int32_t bufferSize);

}  // namespace quill
