#include "setup/mainunit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "package/fields.h"
#include "engine/installplaces.h"
#include "engine/upgrade.h"
#include "package/installscope.h"
#include "package/package.h"
#include "package/passwordkey.h"
#include "package/records.h"
#include "services/pathtext.h"
#include "services/removalguard.h"
#include "services/system.h"
#include "setup/choosedir.h"
#include "setup/packagecheck.h"
#include "setup/stubscope.h"
#include "setup/tempcopy.h"

namespace quill {

namespace {

constexpr char kNoPackage[] = "No install files attached!";
constexpr char kInstallFailed[] = "An error occurred during the installation process.";
constexpr char kDamagedPackage[] =
    "This installer is damaged or incomplete. Nothing was installed; please download it again.";
constexpr char kCancelInstallQuestion[] = "Are you sure you want to cancel this installation?";
constexpr char kCancelUninstallQuestion[] = "Are you sure you want to cancel this uninstall?";
constexpr char kPasswordIncorrect[] = "The password is incorrect.";
constexpr char kPasswordUnchecked[] = "The password could not be checked.";

// The memo shows lines ended by CR LF; lone CRs and LFs become such ends.
Text WithCrLf(const Text& text) {
    Text out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Tmainform::Tmainform(const CommandLine& commandLine, InstallLog& log)
    : commandLine_(commandLine), log_(log), ownPath_(OwnExecutablePath()) {}

bool Tmainform::Create() {
    Style style;
    style.className = kWizardClass;
    style.caption = forms::kAppTitle;
    style.clientWidth = kWizardClientWidth;
    style.clientHeight = kWizardClientHeight;
    style.closeBox = false;
    if (!CreateForm(style)) return false;
    CreateControls();
    if (dpi_ != forms::SystemDpi()) forms::ChangeFontsDpi(hwnd_, forms::SystemDpi(), dpi_);
    FormCreate();
    return true;
}

void Tmainform::CreateControls() {
    for (const ControlRow& row : kWizardControls) {
        HWND parent = row.parent == Ctl::form ? hwnd_ : Control(row.parent);
        controls_[static_cast<size_t>(CtlOf(row))] = forms::CreateControl(parent, row);
    }
    // The page control starts on the welcome page; Finish waits for the end.
    for (WizardPage page : kWizardPages)
        if (page != WizardPage::Welcome) forms::SetVisible(Control(PagePanel(page)), false);
    forms::SetVisible(Control(Ctl::finish), false);
    forms::SetEnabled(Control(Ctl::back), false);
}

void Tmainform::Clicked(int id) {
    using Handler = void (Tmainform::*)();
    struct Wired {
        int id;
        Handler handler;
    };
    static constexpr Wired kEvery[] = {
#define QUILL_CTL_HANDLER(name, id, parent, kind, caption, width, height, handler) {id, handler},
        QUILL_WIZARD_CONTROLS(QUILL_CTL_HANDLER)
#undef QUILL_CTL_HANDLER
    };
    // Only the controls that have a handler are kept in the program.
    static constexpr size_t kWired = [] {
        size_t n = 0;
        for (const Wired& w : kEvery) n += w.handler != nullptr;
        return n;
    }();
    static constexpr std::array<Wired, kWired> kHandlers = [] {
        std::array<Wired, kWired> wired{};
        size_t n = 0;
        for (const Wired& w : kEvery)
            if (w.handler != nullptr) wired[n++] = w;
        return wired;
    }();
    for (const Wired& w : kHandlers) {
        if (w.id == id) {
            (this->*w.handler)();
            return;
        }
    }
}

// ------------------------------------------------------------------ start-up

void Tmainform::FormCreate() {
    uninstallMode = commandLine_.uninstall;
    FormResize();
    bool hasPassword = false;
    const bool loaded = uninstallMode ? LoadUninstallInfo() : LoadPackage() && LoadKeyRecord(hasPassword);
    state_ = StartState(uninstallMode, config.hasLicense != 0, hasPassword);
    if (loaded) ApplyState();
}

bool Tmainform::LoadUninstallInfo() {
    // The pages show the recorded name; the procedure takes the record.
    uninstallRecord = std::make_unique<UninstallRecord>();
    // An Apps & Features entry names its product (/ID=): a record of another
    // product under the main program's name is none of this one's.
    const Text& id = commandLine_.productId;
    if (!ReadUninstallRecord(commandLine_.mainExeName, StubScope(), *uninstallRecord) ||
        (!id.empty() && !SameProductId(uninstallRecord->productId, id))) {
        log_.Failure(Concat({"Could not find uninstall information for ", commandLine_.mainExeName, "."}));
        Tell("Could not find uninstall information for this program.");
        EndProgram(ExitCode::NothingToUninstall);
        return false;
    }
    config.displayName = uninstallRecord->displayName;
    baseFolder = uninstallRecord->baseFolder;
    // Run from inside the program folder (a per-user installation keeps its
    // uninstaller there), a copy in the temporary folder does the work; this
    // one waits for it and ends with its exit code.
    ExitCode handedOver = ExitCode::Failed;
    if (HandOverToTemporaryCopy(ownPath_, baseFolder, log_, handedOver)) {
        EndProgram(handedOver);
        return false;
    }
    return true;
}

bool Tmainform::LoadPackage() {
    log_.Package(ownPath_);
    if (ownPath_.empty()) {
        EndProgram(ExitCode::PackageDamaged);
        return false;
    }
    // The package is opened, read and checked once (its integrity record
    // first: nothing is shown or written before the package proved whole);
    // the engine later extracts from this same view. Then every stored
    // name and folder must lead below its base.
    PackageCheck check;
    if (!OpenOwnPackage(ownPath_, package_, check, commandLine_.silent) || !CheckPackageFields(package_.info, check)) {
        Text message;
        switch (check.fault) {
            case PackageFault::NoMarker: message = kNoPackage; break;
            // A digest that does not match, a file cut short, or offsets and
            // counts that cannot be: the download is damaged or incomplete.
            case PackageFault::Integrity:
            case PackageFault::Structure: message = kDamagedPackage; break;
            case PackageFault::Field: message = DamagedPackageMessage(check); break;
            default: break;  // no package to speak of: the program just ends
        }
        return RefuseStart(message.empty() ? Concat({"The package ", ownPath_, " cannot be read."}) : message, message,
                           ExitCode::PackageDamaged);
    }
    // The engine takes the directory and the open file from the view; the
    // wizard keeps the configuration and the licence.
    config = std::move(package_.info.config);
    // The package's scope decides where everything goes; this program must
    // have been built for it (its manifest asks for the matching rights).
    const InstallScope scope = config.scope;
    if (config.scopeStatus != ScopeStatus::Ok || scope != StubScope())
        return RefuseStart(config.scopeStatus != ScopeStatus::Ok
                               ? Text("This package was made by a newer Quillset or is damaged. Nothing was installed.")
                               : Concat({"This package installs ",
                                         scope == InstallScope::User ? "for the current user" : "for all users",
                                         ", but its installer program is built for the other kind of installation. "
                                         "Nothing was installed."}),
                           ExitCode::PackageDamaged);
    // What is installed under the program's names: the same product is
    // updated; another product, or a newer version of this one, is refused
    // before anything is shown or changed.
    if (!config.identity.id.empty()) {
        ReadInstalledProduct(config, installed_);
        const InstallVerdict verdict = JudgeInstalled(config, installed_);
        if (verdict >= InstallVerdict::RefuseDowngrade)
            return RefuseStart(InstalledProductText(config, installed_, verdict), ExitCode::Failed);
        if (verdict != InstallVerdict::Fresh) request_.previous = &installed_.record;
    }
    baseFolder = LookUpInstallPlaces(scope).programsRoot;
    if (config.hasLicense != 0) licenseText = std::move(package_.info.licence);
    // The destination page starts from /D=, the folder of the version being
    // updated, or the proposal; a silent run takes it as it stands.
    request_.destination = commandLine_.hasDestination ? commandLine_.destination
                           : request_.previous         ? request_.previous->baseFolder
                                                       : ProposedDestination(baseFolder, config);
    request_.log = &log_;
    // package_.file stays open, read-only, until the engine takes it over.
    return true;
}

bool Tmainform::RefuseStart(const Text& message, ExitCode code) { return RefuseStart(message, message, code); }

bool Tmainform::RefuseStart(const Text& logged, const Text& shown, ExitCode code) {
    log_.Failure(logged);
    if (!shown.empty()) Tell(shown);
    CloseBinaryFile(package_.file);
    EndProgram(code);
    return false;
}

bool Tmainform::LoadKeyRecord(bool& present) {
    present = false;
    switch (ReadKeyRecord(package_.info.header, keyRecord_)) {
        case KeyRecordStatus::Absent: return true;
        case KeyRecordStatus::Present: present = true; return true;
        case KeyRecordStatus::Damaged:
        case KeyRecordStatus::Unsupported: break;
    }
    return RefuseStart(PackageDamagedSentence(ownPath_), kDamagedPackage, ExitCode::PackageDamaged);
}

void Tmainform::RunSilent() {
    if (uninstallMode) {
        UninstallOptions options;
        options.silent = true;
        options.log = &log_;
        const UninstallOutcome outcome = RunUninstallProcedure(*uninstallRecord, hwnd_, options);
        EndProgram(outcome == UninstallOutcome::Complete ? ExitCode::Success : ExitCode::Failed);
        return;
    }
    // The licence counts as accepted; the destination is /D= or the
    // proposal, as the destination page would show it; a protected
    // package takes its password from /PASSWORD=.
    if (state_.hasPassword && !TakeCommandLinePassword()) {
        EndProgram(ExitCode::Failed);
        return;
    }
    // The destination faces the same check as on the destination page.
    const Text refusal = DestinationRefusal(request_.destination, FoldersToKeep());
    if (!refusal.empty()) {
        log_.Failure(refusal);
        EndProgram(ExitCode::Failed);
        return;
    }
    StartInstall();
}

bool Tmainform::TakeCommandLinePassword() {
    if (commandLine_.password.empty()) {
        log_.Failure("The package is password-protected: give its password with /PASSWORD=.");
        return false;
    }
    wchar_t typed[kPasswordChars + 1];
    const int length = MultiByteToWideChar(CP_ACP, 0, commandLine_.password.data(),
                                           static_cast<int>(commandLine_.password.size()), typed, kPasswordChars);
    const PasswordCheck check = UsePassword(typed, length);
    if (check != PasswordCheck::Right) {
        log_.Failure(check == PasswordCheck::Wrong ? kPasswordIncorrect : kPasswordUnchecked);
        return false;
    }
    return true;
}

PasswordCheck Tmainform::UsePassword(wchar_t (&typed)[kPasswordChars + 1], int length) {
    auto key = std::make_unique<CipherContext>();
    const PasswordCheck check = DeriveTypedPassword(keyRecord_, reinterpret_cast<const uint16_t*>(typed),
                                                    static_cast<size_t>(length > 0 ? length : 0), *key);
    SecureZeroMemory(typed, sizeof typed);
    if (check == PasswordCheck::Right) request_.key = std::move(key);
    return check;
}

void Tmainform::Tell(const Text& text) {
    if (!commandLine_.silent) ShowErrorBox(text);
}

void Tmainform::FormShow() {
    const WizardTexts t = ComposeWizardTexts(config, uninstallMode, baseFolder);
    forms::SetText(hwnd_, t.caption);
    // The composed texts that controls show as they stand, in both modes or
    // in one of them.
    enum Mode : uint8_t { kBoth, kInstall, kUninstall };
    static constexpr struct {
        Ctl control;
        Mode mode;
        Text WizardTexts::* text;
    } kShown[] = {
        {Ctl::welcometitle, kBoth, &WizardTexts::welcometitle},
        {Ctl::clicknext1, kBoth, &WizardTexts::clicknext1},
        {Ctl::uninstallfinishlabel, kUninstall, &WizardTexts::uninstallfinishlabel},
        {Ctl::installpathlabel, kInstall, &WizardTexts::installpathlabel},
        {Ctl::clicknext2, kInstall, &WizardTexts::clicknext2},
        {Ctl::installinglabel, kInstall, &WizardTexts::installinglabel},
        {Ctl::finishlabel, kInstall, &WizardTexts::finishlabel},
        {Ctl::launch, kInstall, &WizardTexts::launch},
        {Ctl::passwordlabel, kInstall, &WizardTexts::passwordlabel},
    };
    const Mode other = uninstallMode ? kInstall : kUninstall;
    for (const auto& shown : kShown)
        if (shown.mode != other) forms::SetText(Control(shown.control), t.*shown.text);
    forms::SetText(Control(Ctl::welcomelabel),
                   request_.previous ? InstalledProductText(config, installed_, JudgeInstalled(config, installed_))
                                     : t.welcomelabel);
    if (!uninstallMode) {
        forms::SetText(Control(Ctl::license), WithCrLf(licenseText));
        forms::SetText(Control(Ctl::installpath), request_.destination);
    }
    FormResize();
}

void Tmainform::FormClose() {}

// ------------------------------------------------------------------ layout

void Tmainform::FormResize() {
    if (Control(Ctl::mainback) == nullptr) return;
    RECT client;
    GetClientRect(hwnd_, &client);
    TextMeasure measure;
    measure.wrappedHeight = [this](Ctl c, int width) { return forms::WrappedHeight(Control(c), width); };
    measure.naturalSize = [this](Ctl c) { return forms::NaturalSize(Control(c)); };
    measure.checkBoxWidth = [this](Ctl c) { return forms::CheckBoxWidth(Control(c), dpi_); };
    const WizardLayout layout = ComputeWizardLayout(client.right, client.bottom, measure, dpi_);
    for (const ControlRow& row : kWizardControls) forms::Place(Control(CtlOf(row)), layout[CtlOf(row)]);
}

void Tmainform::pagesChange() { FormResize(); }

void Tmainform::ApplyState() {
    const bool changed = state_.page != shownPage_;
    shownPage_ = state_.page;
    for (WizardPage page : kWizardPages) forms::SetVisible(Control(PagePanel(page)), page == state_.page);
    const WizardButtons& b = state_.buttons;
    forms::SetEnabled(Control(Ctl::back), b.backEnabled);
    forms::SetEnabled(Control(Ctl::next), b.nextEnabled);
    forms::SetVisible(Control(Ctl::next), b.nextVisible);
    forms::SetVisible(Control(Ctl::finish), b.finishVisible);
    forms::SetEnabled(Control(Ctl::cancel), b.cancelEnabled);
    if (changed) pagesChange();
    KeepFocusUsable();
    if (changed && state_.page == WizardPage::Password && GetActiveWindow() == hwnd_)
        SetFocus(Control(Ctl::password));
}

// ------------------------------------------------------------------ navigation

void Tmainform::NextClick() {
    // The installation folder is checked before the installation starts: a
    // drive, a system folder or one that holds other programs is refused
    // and the destination page stays.
    if (!uninstallMode && state_.page == WizardPage::Destination && state_.buttons.nextEnabled) {
        LeaveDestinationPage();
        const Text refusal = DestinationRefusal(request_.destination, FoldersToKeep());
        if (!refusal.empty()) {
            log_.Failure(refusal);
            ShowErrorBox(refusal);
            return;
        }
    }
    const WizardAction action = quill::NextClick(state_);
    if (action == WizardAction::RunUninstall) {
        UninstallOptions options;
        options.log = &log_;
        Text left;
        options.left = &left;
        // Otherwise the welcome page stays, so Next may try again.
        if (RunUninstallProcedure(*uninstallRecord, hwnd_, options) == UninstallOutcome::Complete) {
            exitCode_ = ExitCode::Success;
            UninstallDone(state_);
            if (!left.empty()) {
                const HWND label = Control(Ctl::uninstallfinishlabel);
                forms::SetText(label, Concat({forms::GetText(label), "\r\n\r\n", left}));
            }
            ApplyState();
        } else {
            exitCode_ = ExitCode::Failed;  // until it succeeds or the user cancels
        }
        return;
    }
    if (action == WizardAction::CheckPassword) {
        CheckPassword();
        return;
    }
    ApplyState();
    if (action == WizardAction::StartInstall) StartInstall();
}

void Tmainform::passwordChange() {
    PasswordChange(state_, GetWindowTextLengthW(Control(Ctl::password)) > 0);
    ApplyState();
}

void Tmainform::CheckPassword() {
    // The password lives in `typed` only for the derivation; the box is
    // emptied at once.
    wchar_t typed[kPasswordChars + 1];
    const int length = forms::TakeSecretText(Control(Ctl::password), typed, kPasswordChars + 1);
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
    const PasswordCheck check = UsePassword(typed, length);
    // Clicks and keys that arrived during the wait were meant for the page
    // as it stood before: they are dropped.
    MSG dropped;
    while (PeekMessageA(&dropped, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageA(&dropped, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    SetCursor(previous);

    const bool right = check == PasswordCheck::Right;
    PasswordChecked(state_, right);
    ApplyState();
    if (!right) {
        ShowErrorBox(check == PasswordCheck::Wrong ? kPasswordIncorrect : kPasswordUnchecked);
        SetFocus(Control(Ctl::password));
    }
}

void Tmainform::LeaveDestinationPage() { request_.destination = forms::GetText(Control(Ctl::installpath)); }

void Tmainform::BackClick() {
    if (state_.page == WizardPage::Destination) LeaveDestinationPage();
    quill::BackClick(state_);
    ApplyState();
}

void Tmainform::agreeClick() {
    AgreeClick(state_, forms::IsChecked(Control(Ctl::agree)));
    ApplyState();
}

void Tmainform::changeClick() {
    if (quill::ChangeClick(state_) != WizardAction::ChooseFolder || dir_ == nullptr) return;
    dir_->Preset(baseFolder);
    if (dir_->ShowModal() == ModalResult::OK) {
        baseFolder = dir_->SelectedPath();
        request_.destination = ProposedDestination(baseFolder, config);
        forms::SetText(Control(Ctl::installpath), request_.destination);
    }
}

void Tmainform::cancelClick() {
    switch (quill::CancelClick(state_)) {
        case WizardAction::AskCancel:
            if (forms::AskYesNo(hwnd_, uninstallMode ? kCancelUninstallQuestion : kCancelInstallQuestion)) {
                exitCode_ = ExitCode::Cancelled;
                Close();
            }
            break;
        case WizardAction::AskCancelInstall:
            CancelInstall();
            break;
        default:
            break;
    }
}

void Tmainform::finishClick() {
    if (quill::FinishClick(state_) != WizardAction::Finish) return;
    exitCode_ = ExitCode::Success;
    if (!uninstallMode) {
        request_.launchProgram = forms::IsChecked(Control(Ctl::launch));
        request_.showReadme = forms::IsChecked(Control(Ctl::readme));
        const Text folder = AddTrailingBackslash(request_.destination);
        if (request_.launchProgram) LaunchFile(folder + config.mainExeName);
        if (request_.showReadme) LaunchFile(folder + "readme.txt");
    }
    Close();
}

// ------------------------------------------------------------------ installation

void Tmainform::StartInstall() {
    PaintNow();  // the installing page shows while the directory is read
    engine = new tinstallengine(*this);
    log_.Destination(request_.destination);
    engine->Open(request_);  // its failures surface through the engine's run
    request_.key.reset();    // the engine keeps its own copy
    if (!engine->Resume()) {
        Tell(kInstallFailed);
        EndProgram(ExitCode::Failed);
    }
}

void Tmainform::CancelInstall() {
    // The worker stops at its next checkpoint while the user decides, so no
    // file is cut short however long the question stays open.
    if (engine != nullptr) engine->RequestPause();
    asking_ = true;
    doneWhileAsking_ = false;
    const bool yes = forms::AskYesNo(hwnd_, kCancelInstallQuestion);
    asking_ = false;
    if (!yes) {
        if (engine != nullptr) engine->ReleasePause();
        if (doneWhileAsking_) {
            doneWhileAsking_ = false;
            FinishInstall();
        }
        return;
    }
    cancelling_ = true;
    exitCode_ = ExitCode::Cancelled;
    forms::SetText(Control(Ctl::installinglabel), "Cancelling installation...");
    forms::SetProgress(Control(Ctl::installprogress), 0);
    CancelConfirmed(state_);
    ApplyState();
    FormResize();
    PaintNow();
    // Let the worker finish the file it is writing, then end. The wait keeps
    // serving the worker's calls onto this thread.
    if (engine != nullptr) {
        engine->Terminate();
        engine->ReleasePause();
        engine->WaitFor(INFINITE);
    }
    Close();
}

void Tmainform::ShowProgress(int32_t progress) {
    ++engineCalls_;
    if (!cancelling_) forms::SetProgress(Control(Ctl::installprogress), progress);
    --engineCalls_;
}

void Tmainform::InstallDone() {
    ++engineCalls_;
    if (cancelling_) {
        // The user cancelled; the program is closing.
    } else if (asking_) {
        doneWhileAsking_ = true;  // handled once the cancel question is answered No
    } else {
        FinishInstall();
    }
    --engineCalls_;
}

void Tmainform::FinishInstall() {
    if (!quill::InstallDone(state_, engine != nullptr && engine->Failed())) {
        // The fixed first sentence, then what failed and the system's reason.
        const Text detail = engine != nullptr ? FailureSentence(engine->Result(), ownPath_) : Text();
        Tell(detail.empty() ? Text(kInstallFailed) : Concat({kInstallFailed, " ", detail}));
        EndProgram(engine != nullptr && engine->Result().Damaged() ? ExitCode::PackageDamaged : ExitCode::Failed);
        return;
    }
    // Installed: however the finish page is closed, the run succeeded.
    exitCode_ = ExitCode::Success;
    if (commandLine_.silent) {
        EndProgram();  // nothing is launched
        return;
    }
    ApplyState();
}

// ------------------------------------------------------------------ ending

void Tmainform::PaintNow() {
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Tmainform::EndProgram() {
    ending_ = true;
    PostQuitMessage(static_cast<int>(exitCode_));
}

void Tmainform::EndProgram(ExitCode code) {
    exitCode_ = code;
    EndProgram();
}

void Tmainform::Close() {
    // Whatever closes the window during the installation still lets the
    // worker complete the file it is writing. Inside an engine call the
    // worker waits for this thread, so it is not waited for there.
    if (engine != nullptr && !cancelling_ && engineCalls_ == 0 && !engine->Finished()) {
        cancelling_ = true;
        engine->Terminate();
        engine->ReleasePause();
        engine->WaitFor(INFINITE);
    }
    FormClose();
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

LRESULT Tmainform::Message(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
        case WM_COMMAND:
            // A click, or a change of an edit box's text. IDOK and IDCANCEL
            // (Enter, Esc) press nothing.
            if (HIWORD(wp) == BN_CLICKED || HIWORD(wp) == EN_CHANGE) Clicked(LOWORD(wp));
            return 0;
        case WM_CLOSE:
            Close();
            return 0;
        case WM_DESTROY:
            EndProgram();  // the main form: closing it ends the program
            return 0;
        case WM_SIZE:
            FormResize();
            return 0;
        case WM_DPICHANGED:
            DpiChanged(wp, lp);
            FormResize();
            return 0;
        default:
            return Form::Message(message, wp, lp);
    }
}

}  // namespace quill
