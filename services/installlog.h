// The plain-text log that /LOG= asks for: one line per thing done, written
// through at once, so a log of a run that is cut short still tells how far
// it got. A log that was never opened takes every line and writes nothing.
// Lines come from one thread at a time (the engine's worker while it runs,
// the main thread before and after).
#pragma once
#include <cstdint>

#include "services/binaryfile.h"
#include "services/text.h"

namespace quill {

class InstallLog {
public:
    // Creates (or empties) the log file. False when it cannot be created.
    bool Open(const Text& path);
    bool IsOpen() const { return file_.state != FileState::Closed; }

    void Package(const Text& path) { Line("package: " + path); }
    void Destination(const Text& folder) { Line("destination: " + folder); }
    void FolderCreated(const Text& folder) { Line("folder created: " + folder); }
    void FileWritten(const Text& path, int64_t size);
    void RegistryValue(const Text& key, const Text& name, const Text& data) {
        Line("registry: " + key + "\\" + (name.empty() ? Text("(default)") : name) + " = " + data);
    }
    void Shortcut(const Text& link) { Line("shortcut: " + link); }
    void Removed(const Text& what) { Line("removed: " + what); }
    void Restored(const Text& path) { Line("restored: " + path); }
    void Failure(const Text& sentence) { Line("failure: " + sentence); }
    void Outcome(int code, const char* text);
    void Line(const Text& text);

private:
    BinaryFile file_;
};

}  // namespace quill
