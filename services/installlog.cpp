#include "services/installlog.h"

#include <string>

namespace quill {

bool InstallLog::Open(const Text& path) { return CreateForWrite(file_, path); }

void InstallLog::FileWritten(const Text& path, int64_t size) {
    Line("file written: " + path + " (" + std::to_string(size) + " bytes)");
}

void InstallLog::Outcome(int code, const char* text) {
    Line("outcome: " + std::to_string(code) + " (" + text + ")");
}

void InstallLog::Line(const Text& text) {
    if (!IsOpen()) return;
    const Text line = text + "\r\n";
    WriteBlock(file_, line.data(), static_cast<int32_t>(line.size()));
}

}  // namespace quill
