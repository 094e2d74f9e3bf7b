// How an installation, or one entry of it, ended: one value with the
// outcome, the step that failed, the system's error code and the thing it
// failed on. The sentence for a person is composed from it in one place
// (FailureSentence), for the log, the failure box and quillpack alike.
#pragma once
#include <cstdint>

#include "services/binaryfile.h"
#include "services/text.h"

namespace quill {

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
inline constexpr char kPlaceRefused[] = "A link or a file with more than one name is in the way; it was left as it is.";
}  // namespace status

// The outcome of an entry (and of the registration), with its fixed text
// from EntryOutcomeText. Callers decide on the outcome, never on the text.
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
    PlaceRefused,  // a link, a hard-linked file, a folder or a device where a file was to be written
};
const char* EntryOutcomeText(EntryOutcome outcome);

// The step a run failed at; each has one sentence shape (FailureSentence).
enum class FailedStep : uint8_t {
    None,
    ReadDirectory,   // the package's directory could not be had
    NameOutside,     // a stored name would lie outside the destination (subject: the name)
    NoKey,           // an enciphered archive and no key
    PackageDamaged,  // a record the entry needs is damaged or unknown
    NoMemory,        // the strong codec's dictionary could not be had
    CreateFolder,    // subject: the folder
    FileExists,      // subject: the file; replacing was not allowed
    KeepCopy,        // the file to be replaced could not be put aside (subject: the file)
    CreateFile,      // subject: the file
    WriteFile,       // subject: the file
    ExtractDamaged,  // the entry's data is damaged (subject: the file)
    WrongSize,       // the entry's data decodes to another size than it records (subject: the file)
    WriteRegistry,   // subject: root\key\value
    ShortcutObject,  // the shell link object is not there (subject: the link file)
    PlaceRefused,    // what is at the file's path must not be written over (subject: the file; `place` says what it is)
};

struct InstallResult {
    EntryOutcome outcome = EntryOutcome::None;
    FailedStep failed = FailedStep::None;
    uint32_t systemError = 0;  // of the failed call, for the steps that end in the system's reason
    FilePlace place = FilePlace::Free;  // for PlaceRefused
    Text subject;

    bool Failed() const { return failed != FailedStep::None; }
    // The failure lies in the package itself (unreadable or damaged data).
    bool Damaged() const;
};

// One sentence naming what failed and why, such as
// "Could not create C:\x\a.dll: access is denied."; empty when nothing
// failed. `package` is the package's path, for the steps that name it.
Text FailureSentence(const InstallResult& result, const Text& package);
// "The package <package> is damaged.", the sentence of that step, which the
// wizard also logs for a package it refuses.
Text PackageDamagedSentence(const Text& package);

}  // namespace quill
