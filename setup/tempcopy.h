// An uninstaller that lives in the program folder it removes cannot delete
// its own running file. It hands over to a copy of itself in the temporary
// folder instead, and still answers for the outcome:
//   - the original moves its own file out of the program folder (a running
//     program's file may be renamed, though not deleted), starts the copy
//     with its own arguments and a /HANDOVER= naming an inherited pipe, its
//     own process and where its file went, and waits;
//   - the copy runs the uninstall, reports its exit code through the pipe,
//     waits for the original to end, then deletes the moved file (or puts
//     it back when the uninstall did not complete);
//   - the original ends with the reported code, so whoever started it learns
//     the real outcome only once the removal is done;
//   - the copy's own file is deleted when it ends, because the original
//     opened it for deletion on close and passed that handle on to it.
// Windows only.
#pragma once
#include "services/installlog.h"
#include "services/text.h"
#include "setup/commandline.h"
#include "setup/exitcode.h"

namespace quill {

// True when the program runs from inside `programFolder` and a copy in the
// temporary folder did the uninstall; `code` is then the copy's exit code
// and the caller ends with it without doing anything else. The copy writes
// the log, so `log` is closed just before it starts. False when no copy is
// needed or it could not be started: the caller goes on by itself.
bool HandOverToTemporaryCopy(const Text& ownPath, const Text& programFolder, InstallLog& log, ExitCode& code);

// In the copy, once the run is over and its log closed: reports `code` to
// the original named by /HANDOVER=, waits for it to end and removes (or on
// failure restores) its moved file. Nothing without /HANDOVER=.
void FinishHandOver(const CommandLine& commandLine, ExitCode code);

}  // namespace quill
