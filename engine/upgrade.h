// What is installed already under the names a package would register, and
// what the package may do about it: install afresh, update the same
// product, replace a newer version of it (only when the package allows a
// downgrade), or nothing at all because another product holds the names.
// The judgement is a pure function; reading the machine is Windows only
// (upgrade_win32.cpp).
#pragma once
#include <cstdint>
#include <string_view>

#include "engine/installrecord.h"
#include "engine/manifest.h"
#include "package/records.h"
#include "services/installlog.h"
#include "services/text.h"

namespace quill {

// How two version texts compare. A version is read as dotted numbers from
// the text's first digit on, up to the first character that is neither a
// digit nor a dot ("Version 1.2 beta" reads 1.2); missing parts count as 0
// (1.2 = 1.2.0) and every part compares as a whole number, however long
// (1.10 > 1.9). A text without any digit has no version: Unknown.
enum class VersionOrder : uint8_t { Lower, Same, Higher, Unknown };
// `a` relative to `b`.
VersionOrder CompareVersions(std::string_view a, std::string_view b);

// An installation found on the machine where the package would register.
struct InstalledProduct {
    // The App Paths key of the main program's file name holds an
    // installation; `record` is what it recorded (its ProductId empty for
    // one made before ids existed).
    bool found = false;
    UninstallRecord record;
    // The ProductId of the Apps & Features entry the package would write
    // (named by its display name); empty when there is none, or it records
    // none.
    Text entryProductId;
};

enum class InstallVerdict : uint8_t {
    Fresh,            // nothing of this product (or the package has no id): install as always
    Update,           // the same product in a lower or the same version (or one that cannot be compared)
    Downgrade,        // the same product in a higher version, and the package allows a downgrade
    // The refusals, from here on.
    RefuseDowngrade,  // the same product in a higher version: refused
    RefuseOther,      // another product holds the App Paths key or the Apps & Features entry: refused
};

// An installation is the same product when it recorded the package's id
// (letter case aside). One made before ids existed counts as the same
// product when its recorded display name is the package's (letter case
// aside, as Windows compares key names), else as another. An Apps &
// Features entry of the package's display name belongs to another product
// only when it records another id (one without an id bears the name). A package without an id judges nothing.
InstallVerdict JudgeInstalled(const InstallerConfig& package, const InstalledProduct& installed);

// What the installer says of the installed product: for an update or a
// downgrade the welcome page's sentence ("Fabrikam Notepad 1.0 is installed
// on this computer. Quillset will update it to 1.1.", a downgrade: "...
// Quillset will replace it with 1.0."), for a refusal its one message,
// naming the installed product (and both versions for a downgrade) and
// saying that nothing was changed.
Text InstalledProductText(const InstallerConfig& package, const InstalledProduct& installed, InstallVerdict verdict);

// Windows: reads what is installed under the package's main program name and
// display name, in the package's scope.
void ReadInstalledProduct(const InstallerConfig& package, InstalledProduct& installed);

// Windows: after an update succeeded, retires what the previous installation
// left where the new one did not write over it: its program folder when the
// update went to another folder (neither folder inside the other), and its
// Apps & Features entry when the display name changed (the registration
// itself removes the desktop shortcut of a former name). The folder is checked as the
// uninstaller checks it, and the removal walk never follows a link. What
// cannot go is logged and stays. An earlier folder that the earlier
// installation did not create loses only what its manifest (`earlier`) lists,
// as an uninstall would; one whose recorded manifest could not be used stays.
void RetirePreviousInstallation(const UninstallRecord& previous, const InstallerConfig& package,
                                const Text& destination, const Manifest* earlier, InstallLog& log);

}  // namespace quill
