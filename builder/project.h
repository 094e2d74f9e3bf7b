// The project file: what a vendor writes to describe a package. An INI-style
// text with the sections [program], [shortcuts] and [files]; see
// docs/project-file.md for the vendor's view.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builder/outcome.h"
#include "package/installscope.h"
#include "services/text.h"

namespace quill::pack {

inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrArchive = 0x20;

inline constexpr size_t kMaxShortcuts = 6;
inline constexpr size_t kNameCapacity = 255;
inline constexpr size_t kVersionCapacity = 64;

// The installer creates files and folders through the system's ANSI calls:
// a file's full path holds at most 259 characters, a folder's 247 (room for
// an 8.3 name). The longest Program Files folder the 32-bit installer is
// offered is "C:\Program Files (x86)".
inline constexpr size_t kMaxInstalledPath = 259;
inline constexpr size_t kMaxInstalledFolder = 247;
inline constexpr char kLongestProgramFiles[] = "C:\\Program Files (x86)";

// One `key = value` line as written, comments removed, quotes undone.
struct ProjectLine {
    int line = 0;
    std::string key;    // UTF-8
    std::string value;  // UTF-8; in [files] the part before '|'
    std::string attributes;  // [files] only: the part after '|', if any
    bool hasAttributes = false;
};

// The project file's lines by section, before anything is checked against
// the file system.
struct ProjectText {
    std::vector<ProjectLine> program;
    std::vector<ProjectLine> shortcuts;
    std::vector<ProjectLine> files;
};

// Parses the text of a project file. `where` names it in messages.
bool ParseProjectText(std::string_view text, const std::string& where, ProjectText& out,
                      Failure& failure);

// One file to be packed.
struct PackItem {
    std::filesystem::path source;
    Text fileName;   // stored text, no folder
    Text subPath;    // "" or "\folder\sub"
    uint8_t attributes = kAttrArchive;
    int line = 0;    // project line that brought the file in
};

struct Shortcut {
    Text caption;
    Text target;  // relative to the installation folder, no leading backslash
};

// How the files' blocks are compressed: the format's own LZ (each block on
// its own), or the strong codec (LZMA, one stream over the whole archive).
enum class PackCodec { Lz, Lzma };

// Parses a dictionary size as written after `--dict` or `dict =`: a number of
// bytes, or with a K/KiB or M/MiB suffix ("8M", "512KiB"). False with a reason
// when it is not one, or outside 4 KiB to 64 MiB.
bool ParseDictionarySize(const std::string& written, uint32_t& bytes, std::string& problem);
// Parses "lz" or "lzma".
bool ParseCodecName(const std::string& written, PackCodec& codec, std::string& problem);

// A checked project: every text in its stored (Windows-1252) form and within
// its field, every file found.
struct Project {
    std::filesystem::path file;
    std::filesystem::path folder;  // sources are relative to it
    Text displayName;
    Text versionText;
    Text mainExeName;
    Text defaultSubfolder;  // "\Sample Notes"
    Text startMenuFolder;   // "\Nordwick\Sample Notes"
    Text appDataFolder;     // "Nordwick\Sample Notes" or empty
    Text publisher;         // shown in Apps & Features; may be empty
    Text aboutUrl;          // "https://..." or empty
    Text storedRoot;        // "C:\Program Files\Sample Notes"
    InstallScope scope = InstallScope::Machine;  // `scope = machine | user`
    Text productId;               // `id`, or derived from publisher and name
    bool allowDowngrade = false;  // `downgrade = allow`
    std::vector<Shortcut> shortcuts;
    bool hasLicence = false;
    std::filesystem::path licenceFile;
    Text licenceText;       // CR LF line ends, no zero byte
    std::vector<PackItem> items;
    PackCodec codec = PackCodec::Lz;  // `codec =`; the command line may override it
    uint32_t dictionary = 0;          // `dict =`; 0: the codec's default
};

// Reads, parses and checks the project file; folders in [files] are
// expanded in sorted order. Failures carry kExitInput (or kExitIo when a
// file exists but cannot be read).
bool LoadProject(const std::filesystem::path& file, Project& project, Failure& failure);

// Checks the parsed text against the file system (LoadProject's second half).
bool ResolveProject(const ProjectText& text, const std::filesystem::path& folder,
                    const std::string& where, Project& project, Failure& failure);

// Empty when `name` can be a Windows file or folder name, else the reason.
std::string WindowsNameProblem(const Text& name);

// Turns a folder below the installation folder as a vendor writes it ("." or
// "docs/sub") into its stored form ("" or "\docs\sub"). False with a reason
// for "..", drive letters, absolute folders and invalid names.
bool NormalizeTargetFolder(const std::string& written, Text& subPath, std::string& problem);

// Converts licence text: LF or CR alone become CR LF; a zero byte is refused.
bool NormalizeLicence(std::string_view utf8, Text& out, std::string& problem);

}  // namespace quill::pack
