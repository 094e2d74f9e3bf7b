// What an installation is asked to do, in one value. The wizard fills it in
// as its pages are left (the destination page writes the folder, the
// password page the key, the finish page its ticks); a silent run fills it
// from the command line. The engine takes it once, in Open; nobody reads
// these things back from a window.
#pragma once
#include <memory>

#include "codecs/cipher.h"
#include "engine/installrecord.h"
#include "services/installlog.h"
#include "services/text.h"

namespace quill {

struct InstallRequest {
    // The installation folder. Empty: every entry goes to its stored folder
    // (quillpack extract without -d).
    Text destination;
    // The accepted password's key for an enciphered archive; null for none.
    // The engine keeps its own copy.
    std::unique_ptr<CipherContext> key;
    // An entry may replace an existing file. An installation run always may.
    bool overwrite = false;
    // Where the run is logged; null for no log. Must outlive the engine.
    InstallLog* log = nullptr;
    // An update of an installed version of the same product: what that
    // installation recorded (null for a fresh installation). Once the run
    // has succeeded, what it left where the new one did not write over it
    // goes (engine/upgrade.h). Must outlive the engine.
    const UninstallRecord* previous = nullptr;
    // The finish page's ticks, taken when it is left.
    bool launchProgram = false;
    bool showReadme = false;
};

}  // namespace quill
