// The plain-text log that /LOG= asks for: one line per thing done, written
// through at once, so a log of a run that is cut short still tells how far
// it got. A log that was never opened takes every line and writes nothing.
// Lines come from one thread at a time (the engine's worker while it runs,
// the main thread before and after).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "services/binaryfile.h"
#include "services/text.h"

namespace quill {

// The labels of the lines that name what a run removed or put back.
inline constexpr char kRemovedLabel[] = "removed: ";
inline constexpr char kRestoredLabel[] = "restored: ";
// How the registry lines name a key's unnamed value.
inline constexpr char kDefaultValueName[] = "(default)";

class InstallLog {
public:
    // Opens the log file to add to it, or creates it. An existing file keeps
    // its contents. A link, a file with more than one name, a folder or a
    // device is refused and left as it is: false, and `found` (when given)
    // tells what is there (binaryfile.h). False with `found` Free or
    // PlainFile when the system refuses the open.
    bool Open(const Text& path, FilePlace* found = nullptr);
    bool IsOpen() const { return file_.state != FileState::Closed; }
    // Ends the writing: later lines are dropped.
    void Close();

    void Package(const Text& path);
    void Destination(const Text& folder);
    void FolderCreated(const Text& folder);
    void FileWritten(const Text& path, int64_t size);
    // "registry: <root>\\<key>\\<name> = <data>", "(default)" for the unnamed value.
    void RegistryValue(const char* root, const Text& key, const Text& name, const Text& data);
    void Shortcut(const Text& link);
    void Removed(const Text& what);
    void Restored(const Text& path);
    void Failure(const Text& sentence);
    void Outcome(int code, const char* text);
    // One line: the parts joined, then CR LF.
    void Line(std::initializer_list<std::string_view> parts);

private:
    // One line: the label, then the text.
    void Labelled(const char* label, const Text& what);

    BinaryFile file_;
};

}  // namespace quill
