/*
 * Turns an installation result into text: a fixed status text for each entry outcome, a test for
 * whether a failure lies in the package, and one sentence for each failed step. FailureSentence
 * chooses the sentence shape from the failed step. The steps that carry a system error code share
 * one shape, built from a verb, the subject and the code's text.
 */
#include "engine/installresult.h"

#include "services/pathtext.h"
#include "services/syserror.h"

namespace quill {

// The text is looked up by the enum's numeric value, so the table must keep EntryOutcome's
// declaration order. None sits at index 0 and gets the empty text.
const char* EntryOutcomeText(EntryOutcome outcome) {
    static constexpr const char* kTexts[] = {
        "",
        status::kExtracted,
        status::kNoFolder,
        status::kExists,
        status::kNoFile,
        status::kNoSeek,
        status::kCorrupt,
        status::kShortRead,
        status::kWriteFailed,
        status::kNoKey,
        status::kNoMemory,
        status::kNoDirectory,
        status::kRegistryFailed,
        status::kShortcutFailed,
        status::kPlaceRefused,
    };
    // Adding an outcome without adding its text stops compilation, because the table length must
    // equal the last enumerator plus one.
    static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<size_t>(EntryOutcome::PlaceRefused) + 1);
    const auto index = static_cast<size_t>(outcome);
    // A byte that names no enumerator gets the empty text instead of a read past the table.
    return index < sizeof kTexts / sizeof kTexts[0] ? kTexts[index] : "";
}

// NoKey and NoMemory are not counted here: the package may be intact while the key or the memory
// is missing.
bool InstallResult::Damaged() const {
    switch (failed) {
        case FailedStep::ReadDirectory:
        case FailedStep::NameOutside:
        case FailedStep::PackageDamaged:
        case FailedStep::ExtractDamaged:
        case FailedStep::WrongSize: return true;
        default: return false;
    }
}

Text PackageDamagedSentence(const Text& package) { return Concat({"The package ", package, " is damaged."}); }

Text FailureSentence(const InstallResult& r, const Text& package) {
    // The steps that end in the system's reason: "Could not <verb> <subject>: <reason>."
    const char* verb = nullptr;
    switch (r.failed) {
        case FailedStep::None: return Text();
        case FailedStep::ReadDirectory: return Concat({"Could not read the archive directory from ", package, "."});
        case FailedStep::NameOutside:
            return Concat({"The package is damaged: the file name \"", r.subject, "\" would lie outside the destination."});
        case FailedStep::NoKey: return status::kNoKey;
        // Uses the same wording as PackageDamagedSentence, which the wizard also calls on its own.
        case FailedStep::PackageDamaged: return PackageDamagedSentence(package);
        case FailedStep::NoMemory: return Concat({"Not enough memory to unpack the package ", package, "."});
        case FailedStep::FileExists: return Concat({"Could not create ", r.subject, ": the file already exists."});
        case FailedStep::ExtractDamaged:
            return Concat({"Could not extract ", r.subject, ": the package ", package, " is damaged."});
        case FailedStep::WrongSize:
            return Concat({"Could not extract ", r.subject, ": the package ", package,
                           " is damaged (the file's data is not as long as it records)."});
        case FailedStep::ShortcutObject:
            return Concat({"Could not create the shortcut ", r.subject, ": the shell link object is not available."});
        case FailedStep::PlaceRefused:
            return Concat({"Did not write ", r.subject, ": ", FilePlaceRefusal(r.place), "; it was left as it is."});
        // From here each case only picks its verb and leaves the switch. The sentence is built
        // once below, with systemError turned into the system's text. For example, CreateFile on
        // C:\x\a.dll passes the verb "create" and that path.
        case FailedStep::CreateFolder: verb = "create the folder"; break;
        case FailedStep::KeepCopy: verb = "keep a copy of"; break;
        case FailedStep::CreateFile: verb = "create"; break;
        case FailedStep::WriteFile: verb = "write"; break;
        case FailedStep::WriteRegistry: verb = "write the registry value"; break;
    }
    return CouldNot(verb, r.subject, ErrorText(r.systemError));
}

}  // namespace quill
