// The install engine: a worker thread that extracts every file of the
// package's archive into the destination folder, then registers the
// installed program (uninstaller copy, registry values, shortcuts).
//
// Calling order for an owner:
//   1. construct (the thread does not run yet);
//   2. Open(request) on the owner's thread: the request is handed in once,
//      and the package's directory is read;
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

#include "codecs/cipher.h"
#include "codecs/lz.h"
#include "codecs/strong.h"
#include "engine/installrequest.h"
#include "engine/installresult.h"
#include "engine/journal.h"
#include "engine/manifest.h"
#include "package/reader.h"
#include "package/records.h"
#include "services/binaryfile.h"
#include "services/folders.h"
#include "services/installlog.h"
#include "services/list.h"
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

// One registry change of the registration, kept to undo it: a key the run
// created (deleted whole), or a value of a key that existed before, with what
// it held then.
struct RegistryUndo {
    Text key;  // below the scope's root
    Text name;  // the value; unused for a whole key
    bool wholeKey = false;
    bool present = false;  // the value existed before
    uint32_t type = 0;
    Text data;  // its raw bytes
};

class tinstallengine : public WorkerThread {
public:
    explicit tinstallengine(EngineOwner& owner);
    ~tinstallengine() override;

    // Takes the request (the key is copied), then the package's directory
    // and open file from the owner's checked view, or opens and checks
    // PackagePath() through the one reader when the owner has none. False
    // when there is no checked directory; a worker started anyway reports
    // the installation as failed.
    bool Open(const InstallRequest& request);
    // Extracts every entry in order on the calling thread; nothing is
    // registered and the owner is not called. After each extracted entry
    // `afterEntry(index)` may stop the run by returning false. Returns how
    // many entries were extracted and passed `afterEntry`: fewer than
    // Entries().size() when an entry failed (Result() says why) or was stopped.
    size_t ExtractAll(const std::function<bool(size_t index)>& afterEntry);
    // Extracts Entries()[index]; Result() tells the outcome.
    bool ExtractEntry(int32_t index);
    // For a run that leaves no manifest (quillpack extract): the files
    // written are not hashed for it.
    void SkipDigests() { digests = false; }

    // The directory as read (stored folders as set by SetStoredFolder).
    const List<ArchiveEntry>& Entries() const { return entries; }
    // Where an entry goes when the request names no destination.
    void SetStoredFolder(size_t index, Text folder) { entries[index].storedPath = std::move(folder); }
    // The first `length` characters of every stored folder name a folder that
    // is not the run's own: links above it are the machine's, links at or
    // below it are refused. The destination sets this itself.
    void OwnFoldersFrom(size_t length) { ownedFrom = length; }
    // How the last entry, or the whole run, ended.
    const InstallResult& Result() const { return result; }
    // The fixed text of Result().outcome.
    const char* Status() const { return EntryOutcomeText(result.outcome); }
    // The run failed (set by the worker's run; Result() says where).
    bool Failed() const { return failed; }
    // The worker's run reached its end (it was not cancelled).
    bool Completed() const { return finished; }
    // The file being written, and how many bytes of it so far.
    const Text& CurrentFile() const { return currentFile; }
    int64_t Written() const { return currentWritten; }

protected:
    void Execute() override;

private:
    friend class EntryWriter;
    friend struct EngineTestAccess;  // tests that damage the engine's state on purpose

    // Takes header, trailer, directory and the open file from the owner's
    // view (or opens one), and sets up the decoder and work buffers.
    bool LoadDirectory();
    // Copies the uninstaller, writes the registry values and the shortcuts,
    // then the manifest; last, as nothing can fail any more, removes what an
    // earlier installation into the same folder made and this version no
    // longer ships. False when a registry value, the shell link object or
    // the manifest failed, or when something that must not be written over
    // is where the uninstaller or a shortcut goes.
    bool RegisterInstallation();
    // The last step of RegisterInstallation: writes the manifest into
    // `manifestFile` (in `recordFolder`, made when missing), then removes
    // what an earlier installation into the same folder made and this
    // version no longer ships. False when the manifest could not be written.
    bool StoreRunManifest(const Text& recordFolder, const Text& manifestFile);
    void SyncProgress();
    void NotifyInstallDone();
    void SetProgress(int32_t value);
    void SetOutcome(EntryOutcome value) { result.outcome = value; }
    InstallLog& Log();
    // Records the failed step and its subject, and logs the sentence.
    void Fail(FailedStep step);
    void Fail(FailedStep step, const Text& subject, uint32_t systemError = 0);
    // The same for a step that ends in the system's reason; call it right
    // after the failed call.
    void FailBecause(FailedStep step, const Text& subject);
    // Call before a file is written: false, with the step failed, when what
    // is at `path` must not be written over (a link, a file with more than
    // one name, a folder or a device; services/binaryfile.h). It is left as
    // it is.
    bool MayWriteAt(const Text& path);
    // False, with the step failed, when `place` (what is at `path`) is a
    // link or a file with a second name: writing there would change
    // something elsewhere. A folder or a device is left to the write itself
    // to fail.
    bool NoLinkAt(const Text& path, FilePlace place);
    // Fails the step for what is at `path` (`place`), which stays as it is;
    // always false.
    bool RefusePlace(const Text& path, FilePlace place);
    // Call before the folders of a file are made: false, with the step
    // failed, when an existing folder from where the run's own folders begin
    // down to `folder` is a link (it would lead the file elsewhere).
    bool NoLinkOnTheWay(const Text& folder);
    // Undoes the registration's registry changes (platform part), then the
    // files and folders of the journal.
    void Rollback();
    void UndoRegistration();

    BinaryFile uninstallerFile;
    std::unique_ptr<CipherContext> cipherContext;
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
    bool digests = true;  // hash each file written, for the manifest
    Text destination;
    // Where the run's own folders begin in a file's folder (OwnFoldersFrom);
    // npos: nowhere known, no folder is looked at. `linkFreeFolder` is the
    // last folder found free of links.
    size_t ownedFrom = Text::npos;
    Text linkFreeFolder;
    BinaryFile archiveFile;
    bool archiveOpen = false;
    ArchiveTrailer trailer;
    BlockHeader blockHeader;
    InstallResult result;
    List<ArchiveEntry> entries;
    int32_t progress = 0;
    bool finished = false;
    std::unique_ptr<uint8_t[]> blockBuffer;
    std::unique_ptr<uint8_t[]> spareBuffer;
    bool failed = false;
    // Set by the worker's run before it extracts: the outermost folder above
    // the destination that did not exist yet (the run creates it), else
    // empty. Recorded so that the uninstaller can remove it again when empty.
    Text createdAbove;
    // Who may change the first folder the run creates for the destination
    // (engine/installplaces.h); the folders below it inherit from it.
    NewFolderAccess newFolders = NewFolderAccess::Inherited;
    // Set by the worker's run before it extracts: the run creates the
    // destination folder itself.
    bool createsFolder = false;
    // Where the run is logged (from the request; may stay null).
    InstallLog* log = nullptr;
    // What this run changed, undone when it fails or is cancelled.
    InstallJournal journal;
    List<RegistryUndo> registryUndo;
    // From the request: for an update, what the installed version recorded.
    const UninstallRecord* previous = nullptr;
    // An update that moves the installation: the earlier manifest, read
    // against the earlier folder before this run's manifest replaced it,
    // for the retirement of the earlier copy; `movedManifestUsable` says it
    // could be used.
    Manifest movedManifest;
    bool movedManifestUsable = false;
    InstallLog noLog_;

    EngineOwner& owner_;
};

// True when an entry's names could write outside the destination folder: a
// file name holding a path separator or a drive colon, or being "." or "..",
// or a sub-folder with a ".." component; or when the name or a folder of it
// names a device (IsReservedDeviceName). Such entries are refused as corrupt.
bool EntryEscapesDestination(const ArchiveEntry& entry);

// The installed size in KiB for the uninstall entry: the files' recorded
// sizes summed and rounded up to whole KiB; the value stops at the largest
// DWORD rather than wrap, however large or many the sizes.
uint32_t EstimatedSizeKiB(const List<ArchiveEntry>& entries);

// Copies bytes 0 up to `end` of the package to `out`: the uninstaller. A read
// that delivers nothing ends the copy early. When the package is signed, the
// copy's signature fields (checksum, security directory) are zero: the copy
// carries no certificate table, and the installer program was unsigned when
// the package was built.
void CopyExecutablePart(BinaryFile& package, BinaryFile& out, int64_t end, uint8_t* buffer, int32_t bufferSize);

}  // namespace quill
