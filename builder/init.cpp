/*
 * Writes a starter project file for a folder of program files. It checks the folder and places the
 * project file beside it, refusing a place inside the folder or a file that exists already. It
 * then scans the folder, picks the main program, a licence and a readme, and builds the whole text
 * in memory before creating the file exclusively. A failure goes into `failure` as an exit code
 * and a message starting "init:". Success prints one summary line and a next step on `out`.
 */
#include "builder/init.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <system_error>
#include <vector>

#include "builder/fileio.h"

namespace quill::pack {
namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A path below the folder as UTF-8 with '/' between its names; empty for
// the folder itself.
std::string Relative(const fs::path& file, const fs::path& folder) {
    const std::u8string u = file.lexically_relative(folder).generic_u8string();
    if (u == u8".") return std::string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

// The value as the project file reads it back: quoted when it holds a
// character the syntax gives a meaning, or blanks at its ends.
std::string Quoted(const std::string& value) {
    // The value a;b is written as "a;b", and He said "hi" becomes "He said ""hi""" with its inner
    // quotes doubled; an empty value becomes "" so it still reads as a value.
    const bool plain = value.find_first_of(";#=|\"") == std::string::npos && !value.empty() &&
                       value.front() != ' ' && value.back() != ' ';
    if (plain) return value;
    std::string out = "\"";
    for (char c : value) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// "key = value", its comment from column 37 on; "# key = value" for a key
// left to the vendor.
std::string Line(const std::string& key, const std::string& value, const char* comment, bool commented = false) {
    std::string line = (commented ? "# " : "") + key + " = " + value;
    if (comment) {
        // A line that is already 36 characters or longer is not cut; its comment just follows
        // after " ; ".
        if (line.size() < 36) line.resize(36, ' ');
        line += std::string(" ; ") + comment;
    }
    return line + "\n";
}

std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The first file at the top of the folder whose lower-case name is one of
// `names`, in their order.
std::string PickTopFile(const std::vector<std::string>& top, std::initializer_list<const char*> names) {
    // The order of `names` wins over the order of the folder: with both LICENSE and licence.txt
    // present, licence.txt is picked because it comes first in names. Only files at the top are
    // searched.
    for (const char* name : names)
        for (const std::string& file : top)
            if (Lower(file) == name) return file;
    return std::string();
}

// The folder's files: those at its top, and every .exe below it.
bool ScanFolder(const fs::path& folder, std::vector<std::string>& top, std::vector<std::string>& programs,
                Failure& failure) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    // increment(ec) is used instead of ++ so that a folder that cannot be read ends the loop with
    // an error instead of throwing.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code sec;
        // An entry whose type cannot be read is skipped rather than failing the whole scan.
        if (!it->is_regular_file(sec)) continue;
        const std::string rel = Relative(it->path(), folder);
        if (it.depth() == 0) top.push_back(rel);
        if (rel.size() > 4 && Lower(rel.substr(rel.size() - 4)) == ".exe") programs.push_back(rel);
    }
    if (ec) return failure.Set(kExitIo, "init: cannot list '" + ShowPath(folder) + "': " + ec.message());
    // Sorting makes the candidate list in messages, and the file PickTopFile finds among several
    // that match, independent of the order the directory returns.
    std::sort(top.begin(), top.end());
    std::sort(programs.begin(), programs.end());
    return true;
}

// The main program: --main, else the single .exe at the top of the folder,
// else the single .exe anywhere below it.
bool ChooseMain(const InitOptions& options, const fs::path& folder, const std::vector<std::string>& programs,
                std::string& main, Failure& failure) {
    const std::string shown = "'" + ShowPath(options.folder) + "'";
    if (options.main) {
        main = *options.main;
        // Backslashes become '/' so that a Windows-style --main joins the folder on every system
        // and is in the same form that Relative produces.
        std::replace(main.begin(), main.end(), '\\', '/');
        std::error_code ec;
        const fs::path file = folder / fs::path(std::u8string(reinterpret_cast<const char8_t*>(main.data()), main.size()));
        if (!fs::is_regular_file(file, ec))
            return failure.Set(kExitInput, "init: --main " + *options.main + " is not a file in " + shown);
        return true;
    }
    std::vector<std::string> candidates;
    // With app.exe at the top and tools/x.exe below, the only candidate is app.exe; only when the
    // top holds no .exe do all programs compete.
    for (const std::string& p : programs)
        if (p.find('/') == std::string::npos) candidates.push_back(p);
    if (candidates.empty()) candidates = programs;
    if (candidates.size() == 1) {
        main = candidates[0];
        return true;
    }
    if (candidates.empty())
        return failure.Set(kExitInput, "init: " + shown + " holds no .exe; give the main program with --main FILE");
    std::string list;
    // At most five names are listed: with seven candidates the message shows the first five, then
    // ", ...".
    for (size_t i = 0; i < candidates.size() && i < 5; ++i) list += (i ? ", " : "") + candidates[i];
    if (candidates.size() > 5) list += ", ...";
    return failure.Set(kExitInput, "init: " + shown + " holds " + std::to_string(candidates.size()) + " programs (" +
                                       list + "); give the main one with --main FILE");
}

}  // namespace

bool InitProject(const InitOptions& options, std::ostream& out, Failure& failure) {
    std::error_code ec;
    const std::string shownFolder = "'" + ShowPath(options.folder) + "'";
    if (!fs::is_directory(options.folder, ec))
        return failure.Set(kExitInput, "init: " + shownFolder +
                                           (fs::exists(options.folder, ec) ? " is not a folder" : " does not exist"));
    // An empty file name after resolving means the folder is a root such as / or C:\, which init
    // refuses.
    const fs::path folder = fs::weakly_canonical(fs::absolute(options.folder, ec), ec);
    if (ec || folder.filename().empty())
        return failure.Set(kExitInput, "init: give the folder of the program's files, not " + shownFolder);

    // The project file: beside the folder unless -o says otherwise, never
    // inside it, where it would be packed itself.
    fs::path project = options.project ? *options.project : options.folder.lexically_normal();
    if (!options.project) {
        // For dist/ the normal form has no file name, so the resolved folder, for example
        // /work/dist, is used and the file becomes /work/dist.qsp; a plain dist stays relative and
        // gives dist.qsp.
        if (!project.has_filename() || project.filename() == "." || project.filename() == "..") project = folder;
        project += ".qsp";
    }
    const std::string shownProject = "'" + ShowPath(project) + "'";
    const fs::path projectFolder = fs::weakly_canonical(fs::absolute(project, ec).parent_path(), ec);
    if (ec) return failure.Set(kExitIo, "init: cannot resolve " + shownProject + ": " + ec.message());
    // The project's folder as seen from the packed folder. An empty result, or one starting with
    // "..", lies outside it; anything else, including "." for a file directly inside, is refused.
    const fs::path inside = projectFolder.lexically_relative(folder);
    if (!inside.empty() && *inside.begin() != "..")
        return failure.Set(kExitUsage, "init: the project file " + shownProject + " would lie inside " +
                                           shownFolder + " and be packed with it; write it outside (-o)");
    // CreateNewFile below refuses an existing file again on its own; this check gives the clearer
    // message.
    if (fs::exists(project, ec))
        return failure.Set(kExitInput, "init: " + shownProject + " exists already; init never replaces a file "
                                                                  "(give another with -o)");

    std::vector<std::string> top, programs;
    if (!ScanFolder(folder, top, programs, failure)) return false;
    std::string main;
    if (!ChooseMain(options, folder, programs, main, failure)) return false;
    // The display name: the main program's file name without ".exe".
    std::string name = main.substr(main.rfind('/') + 1);
    if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".exe") name.resize(name.size() - 4);
    if (options.name) name = *options.name;
    const std::string licence = PickTopFile(top, {"licence.txt", "license.txt", "licence", "license", "licence.md",
                                                  "license.md", "copying", "copying.txt", "eula.txt"});
    const std::string readme = PickTopFile(top, {"readme.txt", "readme", "readme.md", "read me.txt"});
    // The folder as seen from the project file: dist when both lie in /work, ../work/dist when the
    // project file lies in /other. It prefixes the licence and the [files] source so that both
    // read relative to the project file.
    const std::string source = Relative(folder, projectFolder);

    std::string text;
    text += "# The project file of " + name + ", written by quillpack init; every key is described in\n";
    text += "# docs/project-file.md. A line or its end after ' ;' or ' #' is a comment.\n";
    text += "# Build the installer with:  quillpack build " + ShowPath(project.filename()) + " -o setup.exe\n\n";
    text += "[program]\n";
    text += Line("name", Quoted(name), "shown in titles, shortcuts and Apps & Features");
    text += Line("version", "1.0", "shown after the name on the welcome page", true);
    text += Line("main", Quoted(Backslashed(main)), "the program the installer starts and registers");
    text += Line("folder", Quoted("Vendor\\" + name), "below Program Files (default: name)", true);
    text += Line("startmenu", Quoted("Vendor\\" + name), "Start menu group (default: name)", true);
    text += Line("publisher", "Vendor", "Apps & Features: the publisher", true);
    text += Line("url", "https://example.com", "Apps & Features: the program's web page", true);
    const std::string licenceValue = Quoted(source + "/" + licence);
    if (licence.empty())
        text += Line("licence", "licence.txt", "a UTF-8 text for the licence page; none found", true);
    else
        text += Line("licence", licenceValue, "a UTF-8 text shown on the licence page");
    text += Line("scope", "user", "the current user only, no administrator rights", true);
    text += Line("codec", "lzma", "a much smaller installer; stub quillstub-lzma.exe", true);
    text += "\n[shortcuts]\n";
    text += "# Start menu shortcuts besides the main program's own, up to six:\n";
    text += "# caption = a file inside the installation folder\n";
    if (readme.empty()) text += "# Read me = readme.txt\n";
    else text += Line("Read me", Quoted(Backslashed(readme)), nullptr);
    text += "\n[files]\n";
    text += "# source, relative to this file = folder inside the installation folder\n";
    text += Line(Quoted(source + "/"), ".", "the whole folder, sub-folders included");

    std::string problem;
    FileHandle file = CreateNewFile(project, problem);
    if (!file) return failure.Set(kExitIo, "init: cannot write the project file " + problem);
    // fclose runs through release() so that a failing final flush is seen and reported, and the
    // handle no longer owns the file. When fwrite falls short, || skips that call and the handle
    // closes the file on return.
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fclose(file.release()) != 0)
        return failure.Set(kExitIo, "init: writing the project file " + shownProject + " failed");

    out << "wrote " << ShowPath(project) << ": main = " << Backslashed(main);
    if (!licence.empty()) out << ", licence = " << licenceValue;
    if (!readme.empty()) out << ", shortcut Read me = " << Backslashed(readme);
    out << "\nnext: edit it if you like, then run: quillpack build " << ShowPath(project) << " -o setup.exe\n";
    return true;
}

}  // namespace quill::pack
