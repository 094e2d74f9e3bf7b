/*
 * InstallLog turns each event of a run into one labelled line and hands it to Line, which joins
 * the parts, adds CR LF and writes the whole line to the file at once. Open has to succeed first;
 * until then and after Close, every line is built by its caller but dropped by Line. The registry
 * and file lines build their parts in place, and the rest go through Labelled with a fixed label.
 */
#include "services/installlog.h"

#include "services/pathtext.h"

namespace quill {

using namespace std::string_view_literals;

// `found` receives the place OpenForAppend reported even when the open failed, so a caller can
// tell a refused link, folder or device from a plain system refusal.
bool InstallLog::Open(const Text& path, FilePlace* found) {
    FilePlace place;
    const bool opened = OpenForAppend(file_, path, place);
    if (found != nullptr) *found = place;
    return opened;
}

void InstallLog::Close() { CloseBinaryFile(file_); }

void InstallLog::Package(const Text& path) { Labelled("package: ", path); }
void InstallLog::Destination(const Text& folder) { Labelled("destination: ", folder); }
void InstallLog::FolderCreated(const Text& folder) { Labelled("folder created: ", folder); }
void InstallLog::Shortcut(const Text& link) { Labelled("shortcut: ", link); }
void InstallLog::Removed(const Text& what) { Labelled(kRemovedLabel, what); }
void InstallLog::Restored(const Text& path) { Labelled(kRestoredLabel, path); }
void InstallLog::Failure(const Text& sentence) { Labelled("failure: ", sentence); }

void InstallLog::Labelled(const char* label, const Text& what) { Line({label, what}); }

void InstallLog::FileWritten(const Text& path, int64_t size) {
    Line({"file written: "sv, path, " ("sv, DecimalText(size), " bytes)"sv});
}

void InstallLog::RegistryValue(const char* root, const Text& key, const Text& name, const Text& data) {
    // An empty value name is written as kDefaultValueName, so the unnamed value still shows a name
    // between the key and " = ".
    Line({"registry: "sv, root, "\\"sv, key, "\\"sv, name.empty() ? std::string_view(kDefaultValueName) : std::string_view(name), " = "sv, data});
}

void InstallLog::Outcome(int code, const char* text) { Line({"outcome: "sv, DecimalText(code), " ("sv, text, ")"sv}); }

void InstallLog::Line(std::initializer_list<std::string_view> parts) {
    if (!IsOpen()) return;
    // The line is built in full before writing, so each line goes out in a single WriteBlock call
    // rather than part by part.
    Text line = Concat(parts);
    line += "\r\n";
    WriteBlock(file_, line.data(), static_cast<int32_t>(line.size()));
}

}  // namespace quill
