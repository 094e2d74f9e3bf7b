// What an installation records about itself, and where: the registry keys
// and value names that the registration writes and the uninstaller reads
// back, spelled once for both. Every value read back is outside input: the
// uninstaller checks each folder before it removes anything.
#pragma once
#include "package/installscope.h"
#include "services/system.h"
#include "services/text.h"

namespace quill {

// The keys, below the scope's root. The ones ending in a backslash take a
// name behind them. Their spelling is the one the installations made so far
// used (key names are compared without case).
namespace regkey {
inline constexpr char kAppPaths[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
inline constexpr char kUninstall[] = "software\\microsoft\\windows\\currentversion\\uninstall\\";
inline constexpr char kRun[] = "software\\microsoft\\windows\\currentversion\\run\\";
}  // namespace regkey

// The values of the App Paths key, named by the main program's file name.
namespace appvalue {
inline constexpr char kMainProgram[] = "";  // the default value: the main program's path
inline constexpr char kPath[] = "Path";     // the program folder
inline constexpr char kDisplayName[] = "Displayname";
inline constexpr char kStartPath[] = "Startpath";  // the Start menu group, below Programs
inline constexpr const char* kDesktop = regvalue::kDesktop;  // the desktop shortcut file
inline constexpr const char* kAppData = regvalue::kAppData;  // the application-data folder, below AppData
inline constexpr char kCreatedFolder[] = "CreatedFolder";  // the outermost folder above the program folder it made
inline constexpr char kFileAssociations[] = "fileassociations";  // an extension the program owns
inline constexpr char kManifest[] = "Manifest";  // the manifest file: what the installation made (engine/manifest.h)
inline constexpr char kProductId[] = "ProductId";  // the package's product id; none before ids existed
}  // namespace appvalue

// The values of the Uninstall key (Apps & Features), named by the display name.
namespace uninstallvalue {
inline constexpr char kDisplayName[] = "DisplayName";
inline constexpr char kUninstallString[] = "UninstallString";
inline constexpr char kQuietUninstallString[] = "QuietUninstallString";
inline constexpr char kDisplayVersion[] = "DisplayVersion";
inline constexpr char kPublisher[] = "Publisher";
inline constexpr char kInstallLocation[] = "InstallLocation";
inline constexpr char kDisplayIcon[] = "DisplayIcon";
inline constexpr char kUrlInfoAbout[] = "URLInfoAbout";
inline constexpr char kEstimatedSize[] = "EstimatedSize";
inline constexpr char kNoModify[] = "NoModify";
inline constexpr char kNoRepair[] = "NoRepair";
inline constexpr const char* kProductId = appvalue::kProductId;  // the product the entry removes
}  // namespace uninstallvalue

// Added to the uninstall command when the package has a product id: the
// uninstaller then removes the installation only when it records that id.
inline constexpr char kProductIdSwitch[] = " /ID=";

// The App Paths key of a main program: Windows looks it up by the program's
// file name alone.
Text AppPathsKey(const Text& mainExeName);

// What the uninstaller reads back of an installation.
struct UninstallRecord {
    Text baseFolder;       // the program folder ("Path")
    Text displayName;      // "Displayname"
    Text mainExeName;      // from the command line
    Text startMenuFolder;  // "Startpath"
    Text appDataFolder;    // "AppData"
    Text desktopLink;      // "Desktop"
    Text appKey;           // the App Paths key the installation was found under
    Text createdFolder;    // "CreatedFolder"
    Text fileAssociation;  // "fileassociations"
    Text manifestFile;     // "Manifest"; empty for an installation made before manifests (only
                           // that is used: the file is always looked for in the record folder)
    InstallScope scope = InstallScope::Machine;  // machine-wide or per-user places
    Text productId;        // "ProductId"; empty for an installation made before ids existed
    Text version;          // "DisplayVersion" of its Apps & Features entry
};

}  // namespace quill
