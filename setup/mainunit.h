// Tmainform, the wizard: one fixed-size window with a page control whose
// pages change only under program control, and Back, Next, Finish and Cancel
// below it. Its handlers carry out what the wizard logic decides; its
// controls only show the resulting state.
//
// Install mode walks welcome, licence (when the package has one), password
// (when the package is password-protected), destination, installing and
// finish; uninstall mode ("-ui" name) shows the
// welcome page, runs the uninstall procedure on Next and ends on the
// uninstall finish page.
#pragma once
#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/cipher.h"
#include "engine/installengine.h"
#include "engine/uninstall.h"
#include "engine/upgrade.h"
#include "package/keyrecord.h"
#include "package/passwordkey.h"
#include "package/reader.h"
#include "package/records.h"
#include "services/binaryfile.h"
#include "services/installlog.h"
#include "services/text.h"
#include "setup/commandline.h"
#include "setup/exitcode.h"
#include "setup/forms.h"
#include "setup/wizardlogic.h"

namespace quill {

class Tdir;

inline constexpr char kWizardClass[] = "QuillsetWizard";

class Tmainform : public forms::Form, public EngineOwner {
public:
    // The parsed command line, and the log it asked for (never opened when
    // it asked for none); both outlive the form.
    Tmainform(const CommandLine& commandLine, InstallLog& log);

    // Creates the hidden window and its controls, then runs FormCreate.
    // False only when the window itself could not be made.
    bool Create();
    // The folder chooser that Change... shows.
    void SetChooser(Tdir* chooser) { dir_ = chooser; }
    // True when the program is to end (a quit request has been posted).
    bool Ending() const { return ending_; }
    // The process exit code of the run so far.
    ExitCode Outcome() const { return exitCode_; }
    // /S, after Create: installs or uninstalls without showing the window or
    // any box, then ends the program with the outcome's exit code.
    void RunSilent();

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormResize();
    void pagesChange();
    void NextClick();
    void BackClick();
    void cancelClick();
    void agreeClick();
    void passwordChange();
    void changeClick();
    void finishClick();

    // EngineOwner: calls from the install engine, run on the main thread.
    const InstallerConfig& Config() const override { return config; }
    Text PackagePath() const override { return ownPath_; }
    PackageView* OpenedPackage() override { return &package_; }
    void ShowProgress(int32_t progress) override;
    void InstallDone() override;

    // State read by the uninstall procedure and the engine.
    bool uninstallMode = false;
    InstallerConfig config;
    Text licenseText;
    Text baseFolder;
    // Uninstall mode: what the installation recorded (set by FormCreate).
    std::unique_ptr<UninstallRecord> uninstallRecord;
    tinstallengine* engine = nullptr;  // created on the way to the installing page, never destroyed

    // The window of a control of the table (setup/wizardcontrols.h).
    HWND Control(Ctl c) const { return controls_[static_cast<size_t>(c)]; }

protected:
    LRESULT Message(UINT message, WPARAM wp, LPARAM lp) override;

private:
    void CreateControls();
    bool LoadPackage();
    bool LoadUninstallInfo();
    // Ends the start-up before anything is shown: logs and tells the message
    // (unless silent), closes the package; false. The second form logs one
    // text and tells another (nothing when it is empty).
    bool RefuseStart(const Text& message, ExitCode code);
    bool RefuseStart(const Text& logged, const Text& shown, ExitCode code);
    // Reads the package's password key record (`present`: the package is
    // password-protected); false, after the damaged-package box, when the
    // record is malformed or of an unknown kind (the reader refuses those
    // already).
    bool LoadKeyRecord(bool& present);
    // Derives the key from the typed password and checks it (Next on the
    // password page).
    void CheckPassword();
    // /S: the key from /PASSWORD=; false (logged) when it is missing or wrong.
    bool TakeCommandLinePassword();
    // Derives the key from a typed password and keeps it for the
    // installation when the password is right; the typed text is wiped.
    PasswordCheck UsePassword(wchar_t (&typed)[kPasswordChars + 1], int length);
    // The destination page is left: its folder goes into the request.
    void LeaveDestinationPage();
    void StartInstall();
    void CancelInstall();
    void FinishInstall();
    // Shows the page and the buttons of the current state, then lays out.
    void ApplyState();
    // Paints what is invalid now, children included, before a long wait.
    void PaintNow();
    // Ends the program through the message loop's quit request, with the
    // exit code set so far.
    void EndProgram();
    void EndProgram(ExitCode code);
    // An error box, unless the run is silent.
    void Tell(const Text& text);
    // Closes the window, which ends the program; a running engine is first
    // stopped after the file it is writing.
    void Close();
    // Calls the handler the table gives the control with this ID, if any:
    // for a click, or for a change of an edit box's text.
    void Clicked(int id);

    std::array<HWND, kCtlCount> controls_{};
    const CommandLine& commandLine_;
    InstallLog& log_;
    ExitCode exitCode_ = ExitCode::Cancelled;  // until the run ends otherwise
    Text ownPath_;
    PackageView package_;  // the package, opened and checked once at start-up
    WizardState state_;
    WizardPage shownPage_ = WizardPage::Welcome;  // the page the page control shows
    Tdir* dir_ = nullptr;
    KeyRecord keyRecord_;  // valid when state_.hasPassword
    // What the pages collected: the destination, the accepted password's key
    // (until the engine has its copy) and the finish page's ticks.
    InstallRequest request_;
    // What is installed under the program's names (an update when
    // request_.previous points at its record).
    InstalledProduct installed_;
    bool ending_ = false;
    bool asking_ = false;           // the cancel question is on screen
    bool doneWhileAsking_ = false;  // the engine ended meanwhile
    bool cancelling_ = false;       // a cancel was confirmed: engine reports are ignored
    int engineCalls_ = 0;           // depth of engine calls being served
};

}  // namespace quill
