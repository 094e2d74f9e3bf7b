#include "services/installlog.h"

#include "services/pathtext.h"

namespace quill {

bool InstallLog::Open(const Text& path, FilePlace* found) {
    FilePlace place;
    const bool opened = OpenForAppend(file_, path, place);
    if (found != nullptr) *found = place;
    return opened;
}

void InstallLog::Close() { CloseBinaryFile(file_); }

void InstallLog::Package(const Text& path) { Line({"package: ", path}); }
void InstallLog::Destination(const Text& folder) { Line({"destination: ", folder}); }
void InstallLog::FolderCreated(const Text& folder) { Line({"folder created: ", folder}); }
void InstallLog::Shortcut(const Text& link) { Line({"shortcut: ", link}); }
void InstallLog::Removed(const Text& what) { Line({"removed: ", what}); }
void InstallLog::Restored(const Text& path) { Line({"restored: ", path}); }
void InstallLog::Failure(const Text& sentence) { Line({"failure: ", sentence}); }

void InstallLog::FileWritten(const Text& path, int64_t size) {
    Line({"file written: ", path, " (", DecimalText(size), " bytes)"});
}

void InstallLog::RegistryValue(const char* root, const Text& key, const Text& name, const Text& data) {
    Line({"registry: ", root, "\\", key, "\\", name.empty() ? std::string_view("(default)") : std::string_view(name), " = ", data});
}

void InstallLog::Outcome(int code, const char* text) { Line({"outcome: ", DecimalText(code), " (", text, ")"}); }

void InstallLog::Line(std::initializer_list<std::string_view> parts) {
    if (!IsOpen()) return;
    Text line = Concat(parts);
    line += "\r\n";
    WriteBlock(file_, line.data(), static_cast<int32_t>(line.size()));
}

}  // namespace quill
