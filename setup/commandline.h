// The installer's command line.
//
// Install mode (anything but "-ui" first):
//   /S            silent: no window, no box; also /VERYSILENT and /QUIET
//   /LOG=<file>   a plain-text log of everything done
//   /?            a box listing the switches
//   /PASSWORD=<password>  the password of a password-protected package
//                 (quoted when it holds blanks)
//   /D=<folder>   the destination; must come last and runs unquoted to the
//                 end of the line, blanks included
// Uninstall mode: "-ui" <main exe name> [/ID=<product id>] [/S] [/LOG=<file>].
// With /ID=, only an installation that records that product id is removed
// (installations record it in their uninstall command). The name may be
// quoted ("My Notes.exe"); unquoted it runs up to the first switch, so the
// unquoted commands recorded by earlier installations keep working.
//
// Switches are case-insensitive. An argument that does not begin with '/' is
// ignored, as it always was; an unknown switch is a bad command line.
// To add a switch: one row in the switch table (commandline.cpp) and a field
// here.
#pragma once
#include "services/text.h"

namespace quill {

struct CommandLine {
    bool uninstall = false;
    Text mainExeName;  // uninstall mode; cut to 255 characters
    bool silent = false;
    bool help = false;
    bool hasDestination = false;
    Text destination;  // /D=
    Text logPath;      // /LOG=, empty when not given
    Text password;     // /PASSWORD=, empty when not given
    Text productId;    // /ID=, empty when not given
    Text handOver;     // /HANDOVER=, given only by a per-user uninstaller to its temporary copy
    Text badSwitch;    // the first argument that is no known switch; empty when all is well

    bool Bad() const { return !badSwitch.empty(); }
};

// Parses the whole command line as the system hands it over, program name
// first (GetCommandLine).
CommandLine ParseCommandLine(const Text& raw);

// The arguments as written on the raw command line, the program name left
// out: what a copy of this program is started with to do the same.
Text ArgumentsText(const Text& raw);

// The text of the /? box: every switch and every exit code.
Text UsageText();

}  // namespace quill
