/*
 * Maps an install scope to its registry roots and builds an installation's paths and commands from
 * the places looked up for it. User scope points everything at the current user's root and the
 * program folder itself; machine scope points at the machine root, the classes root and the
 * Windows folder.
 */
#include "engine/installplaces.h"

#include "services/pathtext.h"

namespace quill {

InstallPlaces::~InstallPlaces() = default;

RegistryRoot RegistryRootFor(InstallScope scope) {
    return scope == InstallScope::User ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine;
}

const char* RegistryRootName(InstallScope scope) { return scope == InstallScope::User ? "HKCU" : "HKLM"; }

RegistryRoot ClassesRootFor(InstallScope scope) {
    return scope == InstallScope::User ? RegistryRoot::CurrentUser : RegistryRoot::ClassesRoot;
}

// In user scope a name such as "X" becomes "Software\Classes\X" below the current user's root;
// machine scope uses the name as given, under the classes root.
Text ClassesKeyFor(InstallScope scope, const Text& name) {
    return scope == InstallScope::User ? "Software\\Classes\\" + name : name;
}

Text ProgramGroupFolder(const InstallPlaces& places, const Text& startMenuFolder) {
    return AddTrailingBackslash(places.programsMenu + startMenuFolder);
}

Text ManifestFile(const InstallPlaces& places, const Text& productKey) {
    return places.recordFolder.empty() ? Text()
                                       : Concat({places.recordFolder, "\\", CleanFileName(productKey), ".manifest"});
}

Text UninstallerFile(const InstallPlaces& places, const Text& destination) {
    const Text folder = places.scope == InstallScope::User ? destination : places.windowsFolder;
    return InFolder(folder, kUninstallerName);
}

Text UninstallerFolder(const InstallPlaces& places, const Text& destination) {
    // In user scope the destination's trailing backslash is removed; the Windows folder is
    // returned as looked up.
    return places.scope == InstallScope::User ? RemoveTrailingBackslash(destination) : places.windowsFolder;
}

// Only a space triggers quoting; a quote already inside the text is left as it is.
Text CommandArgument(const Text& text) { return text.find(' ') == Text::npos ? text : Concat({"\"", text, "\""}); }

Text UninstallCommand(const InstallPlaces& places, const Text& destination, const Text& mainExeName) {
    const Text file = UninstallerFile(places, destination);
    // For example, a main program "app.exe" gives "<uninstaller> -ui app.exe", and "my app.exe"
    // gives "<uninstaller> -ui "my app.exe"".
    return Concat({places.scope == InstallScope::User ? Concat({"\"", file, "\""}) : CommandArgument(file), " -ui ",
                   CommandArgument(mainExeName)});
}

}  // namespace quill
