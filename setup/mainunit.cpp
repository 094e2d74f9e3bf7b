#include "setup/mainunit.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "package/package.h"
#include "package/records.h"
#include "services/pathtext.h"
#include "services/system.h"
#include "setup/choosedir.h"
#include "setup/controlids.h"
#include "setup/uninstall.h"

namespace quill {

namespace {

constexpr char kInstallFailed[] = "An error occurred during the installation process.";
constexpr char kDamagedPackage[] =
    "This installer is damaged or incomplete. Nothing was installed; please download it again.";
constexpr char kCancelInstallQuestion[] = "Are you sure you want to cancel this installation?";
constexpr char kCancelUninstallQuestion[] = "Are you sure you want to cancel this uninstall?";
constexpr int kFieldLimit = 255;

// The design-time captions name a sample product; FormShow replaces them.
constexpr char kSampleWelcomeTitle[] = "Welcome to the Sample Notes installer!";
constexpr char kSampleWelcomeLabel[] = "Quillset will install Sample Notes 1.0 on your computer.";

Text OwnExecutablePath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return Text();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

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

Tmainform::Tmainform(std::vector<Text> args) : args_(std::move(args)), ownPath_(OwnExecutablePath()) {}

bool Tmainform::Create() {
    Style style;
    style.className = kWizardClass;
    style.caption = "Quillset";
    style.clientWidth = kWizardClientWidth;
    style.clientHeight = kWizardClientHeight;
    style.closeBox = false;
    if (!CreateForm(style)) return false;
    CreateControls();
    FormCreate();
    return true;
}

void Tmainform::CreateControls() {
    using forms::LabelKind;
    namespace id = mainformid;
    mainback = forms::CreatePanel(hwnd_, id::mainback);
    // Creation order is the tab order: pages, finish, back, next, cancel.
    pages = forms::CreatePanel(mainback, id::pages);
    finish = forms::CreateButton(mainback, id::finish, "&Finish");
    back = forms::CreateButton(mainback, id::back, "<  &Back");
    next = forms::CreateButton(mainback, id::next, "&Next  >");
    cancel = forms::CreateButton(mainback, id::cancel, "&Cancel");

    HBITMAP side = forms::SidePicture();

    welcomepage = forms::CreatePanel(pages, id::welcomepage);
    Image3 = forms::CreatePicture(welcomepage, id::Image3, side);
    welcometitle = forms::CreateLabel(welcomepage, id::welcometitle, kSampleWelcomeTitle, LabelKind::Wrapped, true);
    welcomelabel = forms::CreateLabel(welcomepage, id::welcomelabel, kSampleWelcomeLabel, LabelKind::Wrapped, false);
    closeall = forms::CreateLabel(welcomepage, id::closeall,
                                  "It is recommended that you close all other applications before continuing.",
                                  LabelKind::Wrapped, false);
    clicknext1 = forms::CreateLabel(welcomepage, id::clicknext1, "Click 'Next' to continue.", LabelKind::Plain, false);

    licensepage = forms::CreatePanel(pages, id::licensepage);
    licensetitle = forms::CreateLabel(licensepage, id::licensetitle, "License Agreement", LabelKind::Plain, true);
    licenselabel = forms::CreateLabel(licensepage, id::licenselabel,
                                      "Please read the following license agreement carefully.", LabelKind::Plain,
                                      false);
    license = forms::CreateMemo(licensepage, id::license);
    agree = forms::CreateCheckBox(licensepage, id::agree,
                                  "I have read and agree to the terms of the license agreement.", false);

    destinationpage = forms::CreatePanel(pages, id::destinationpage);
    Image4 = forms::CreatePicture(destinationpage, id::Image4, side);
    destinationtitle = forms::CreateLabel(destinationpage, id::destinationtitle, "Destination", LabelKind::Plain, true);
    installpathlabel = forms::CreateLabel(destinationpage, id::installpathlabel, "Install Sample Notes to:",
                                          LabelKind::Wrapped, false);
    installpath = forms::CreateEdit(destinationpage, id::installpath);
    change = forms::CreateButton(destinationpage, id::change, "Change...");
    clicknext2 = forms::CreateLabel(destinationpage, id::clicknext2, "Click 'Next' to begin installing Sample Notes.",
                                    LabelKind::Wrapped, false);

    installingpage = forms::CreatePanel(pages, id::installingpage);
    Image1 = forms::CreatePicture(installingpage, id::Image1, side);
    installingtitle =
        forms::CreateLabel(installingpage, id::installingtitle, "Installation in Progress", LabelKind::Plain, true);
    installinglabel = forms::CreateLabel(installingpage, id::installinglabel, "Installing Sample Notes...",
                                         LabelKind::Wrapped, false);
    installprogress = forms::CreateProgressBar(installingpage, id::installprogress);

    finishpage = forms::CreatePanel(pages, id::finishpage);
    Image2 = forms::CreatePicture(finishpage, id::Image2, side);
    finishtitle = forms::CreateLabel(finishpage, id::finishtitle, "Installation Completed!", LabelKind::Plain, true);
    finishlabel = forms::CreateLabel(finishpage, id::finishlabel,
                                     "Sample Notes was successfully installed on your computer.", LabelKind::Wrapped,
                                     false);
    launch = forms::CreateCheckBox(finishpage, id::launch, "Run Sample Notes.", true);
    readme = forms::CreateCheckBox(finishpage, id::readme, "View the readme file.", false);
    clickfinish =
        forms::CreateLabel(finishpage, id::clickfinish, "Click 'Finish' to exit Quillset.", LabelKind::Plain, false);

    uninstallfinishpage = forms::CreatePanel(pages, id::uninstallfinishpage);
    Image5 = forms::CreatePicture(uninstallfinishpage, id::Image5, side);
    uninstallfinishtitle = forms::CreateLabel(uninstallfinishpage, id::uninstallfinishtitle, "Uninstall Complete!",
                                              LabelKind::Plain, true);
    uninstallfinishlabel = forms::CreateLabel(uninstallfinishpage, id::uninstallfinishlabel,
                                              "Sample Notes was successfully removed from your computer.",
                                              LabelKind::Wrapped, false);
    clickfinish2 = forms::CreateLabel(uninstallfinishpage, id::clickfinish2, "Click 'Finish' to exit Quillset.",
                                      LabelKind::Plain, false);

    // The page control starts on the welcome page; Finish waits for the end.
    for (HWND page : {licensepage, destinationpage, installingpage, finishpage, uninstallfinishpage})
        forms::SetVisible(page, false);
    forms::SetVisible(finish, false);
    forms::SetEnabled(back, false);
}

HWND Tmainform::Placed(Ctl c) const {
    switch (c) {
        case Ctl::pages: return pages;
        case Ctl::cancel: return cancel;
        case Ctl::next: return next;
        case Ctl::back: return back;
        case Ctl::finish: return finish;
        case Ctl::Image1: return Image1;
        case Ctl::welcometitle: return welcometitle;
        case Ctl::welcomelabel: return welcomelabel;
        case Ctl::closeall: return closeall;
        case Ctl::clicknext1: return clicknext1;
        case Ctl::licensetitle: return licensetitle;
        case Ctl::licenselabel: return licenselabel;
        case Ctl::license: return license;
        case Ctl::agree: return agree;
        case Ctl::destinationtitle: return destinationtitle;
        case Ctl::installpathlabel: return installpathlabel;
        case Ctl::installpath: return installpath;
        case Ctl::change: return change;
        case Ctl::clicknext2: return clicknext2;
        case Ctl::installingtitle: return installingtitle;
        case Ctl::installinglabel: return installinglabel;
        case Ctl::installprogress: return installprogress;
        case Ctl::finishtitle: return finishtitle;
        case Ctl::finishlabel: return finishlabel;
        case Ctl::launch: return launch;
        case Ctl::readme: return readme;
        case Ctl::clickfinish: return clickfinish;
        case Ctl::uninstallfinishtitle: return uninstallfinishtitle;
        case Ctl::uninstallfinishlabel: return uninstallfinishlabel;
        case Ctl::clickfinish2: return clickfinish2;
        case Ctl::Count: break;
    }
    return nullptr;
}

// ------------------------------------------------------------------ start-up

void Tmainform::FormCreate() {
    uninstallMode = args_.size() > 1 && args_[1] == "-ui";
    FormResize();
    const bool loaded = uninstallMode ? LoadUninstallInfo() : LoadPackage();
    state_ = StartState(uninstallMode, config.hasLicense != 0);
    if (loaded) ApplyState();
}

bool Tmainform::LoadUninstallInfo() {
    config = InstallerConfig{};
    config.mainExeName = LeftChars(args_.size() > 2 ? args_[2] : Text(), kFieldLimit);
    const Text key = regkey::kAppPaths + config.mainExeName;
    config.displayName = LeftChars(ReadLocalMachineValue(key, "Displayname", ""), kFieldLimit);
    baseFolder = ReadLocalMachineValue(key, "Path", "");
    config.startMenuFolder = LeftChars(ReadLocalMachineValue(key, "Startpath", ""), kFieldLimit);
    config.appDataFolder = LeftChars(ReadLocalMachineValue(key, "AppData", ""), kFieldLimit);
    if (baseFolder.empty() || config.displayName.empty()) {
        ShowErrorBox("Could not find uninstall information for this program.");
        EndProgram();
        return false;
    }
    return true;
}

bool Tmainform::LoadPackage() {
    if (ownPath_.empty() || !OpenForRead(packageFile_, ownPath_)) {
        EndProgram();
        return false;
    }
    baseFolder = GetProgramFilesPath();

    // The package ends at the end of the file, or where a code signature's
    // certificate table begins.
    constexpr size_t kConfigSize = InstallerConfigLayout::kSize;
    uint8_t block[kConfigSize];
    PackageEnd where;
    const PackageStatus found = ReadConfigBlock(packageFile_, where, block);
    if (found != PackageStatus::Ok) {
        if (found == PackageStatus::NoMarker) ShowErrorBox("No install files attached!");
        else if (IsDamagedPackage(found)) ShowErrorBox(kDamagedPackage);
        CloseBinaryFile(packageFile_);
        EndProgram();
        return false;
    }
    const int64_t size = where.end;
    config = ReadInstallerConfig(block, kConfigSize);

    // The licence lies between licenseOffset and the configuration block.
    if (config.hasLicense != 0) {
        const int64_t length = size - static_cast<int64_t>(kConfigSize) - static_cast<int64_t>(config.licenseOffset);
        bool loaded = false;
        if (length >= 0 && length <= std::numeric_limits<int32_t>::max()) {
            // A damaged offset can ask for a huge text: allocate without
            // ending the program, and skip the licence page if it fails.
            std::unique_ptr<char[]> bytes(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
            int32_t want = static_cast<int32_t>(length);
            if (bytes && ReadAt(packageFile_, bytes.get(), want, static_cast<int64_t>(config.licenseOffset)) ==
                             static_cast<int32_t>(length)) {
                size_t n = 0;
                while (n < static_cast<size_t>(length) && bytes[n] != '\0') ++n;
                licenseText.assign(bytes.get(), n);
                loaded = true;
            }
        }
        if (!loaded) {
            config.hasLicense = 0;
            licenseText.clear();
        }
    }
    // packageFile_ stays open, read-only, until the program ends.
    return true;
}

void Tmainform::FormShow() {
    const WizardTexts t = ComposeWizardTexts(config, uninstallMode, baseFolder);
    forms::SetText(hwnd_, t.caption);
    forms::SetText(welcometitle, t.welcometitle);
    forms::SetText(welcomelabel, t.welcomelabel);
    forms::SetText(clicknext1, t.clicknext1);
    if (uninstallMode) {
        forms::SetText(uninstallfinishlabel, t.uninstallfinishlabel);
    } else {
        forms::SetText(license, WithCrLf(licenseText));
        forms::SetText(installpathlabel, t.installpathlabel);
        forms::SetText(installpath, t.installpath);
        forms::SetText(clicknext2, t.clicknext2);
        forms::SetText(installinglabel, t.installinglabel);
        forms::SetText(finishlabel, t.finishlabel);
        forms::SetText(launch, t.launch);
    }
    FormResize();
}

void Tmainform::FormClose() {}

// ------------------------------------------------------------------ layout

void Tmainform::FormResize() {
    if (mainback == nullptr) return;
    RECT client;
    GetClientRect(hwnd_, &client);
    forms::Place(mainback, {0, 0, client.right, client.bottom});
    TextMeasure measure;
    measure.wrappedHeight = [this](Ctl c, int width) { return forms::WrappedHeight(Placed(c), width); };
    measure.naturalSize = [this](Ctl c) { return forms::NaturalSize(Placed(c)); };
    const WizardLayout layout = ComputeWizardLayout(client.right, client.bottom, measure);

    const Box& pagesBox = layout[Ctl::pages];
    const Box page = {0, 0, pagesBox.width, pagesBox.height};
    for (HWND p : {welcomepage, licensepage, destinationpage, installingpage, finishpage, uninstallfinishpage})
        forms::Place(p, page);
    // One picture geometry serves all five pages.
    for (HWND picture : {Image1, Image2, Image3, Image4, Image5}) forms::Place(picture, layout[Ctl::Image1]);
    for (size_t i = 0; i < static_cast<size_t>(Ctl::Count); ++i) {
        const auto c = static_cast<Ctl>(i);
        if (c != Ctl::Image1) forms::Place(Placed(c), layout[c]);
    }
}

void Tmainform::pagesChange() { FormResize(); }

void Tmainform::ApplyState() {
    const std::pair<WizardPage, HWND> pageWindows[] = {
        {WizardPage::Welcome, welcomepage},         {WizardPage::Licence, licensepage},
        {WizardPage::Destination, destinationpage}, {WizardPage::Installing, installingpage},
        {WizardPage::Finish, finishpage},           {WizardPage::UninstallFinish, uninstallfinishpage},
    };
    const bool changed = state_.page != shownPage_;
    shownPage_ = state_.page;
    for (const auto& [page, window] : pageWindows) forms::SetVisible(window, page == state_.page);
    const WizardButtons& b = state_.buttons;
    forms::SetEnabled(back, b.backEnabled);
    forms::SetEnabled(next, b.nextEnabled);
    forms::SetVisible(next, b.nextVisible);
    forms::SetVisible(finish, b.finishVisible);
    forms::SetEnabled(cancel, b.cancelEnabled);
    if (changed) pagesChange();
    KeepFocusUsable();
}

// ------------------------------------------------------------------ navigation

void Tmainform::NextClick() {
    const WizardAction action = quill::NextClick(state_);
    if (action == WizardAction::RunUninstall) {
        if (RunUninstall(*this)) {
            UninstallDone(state_);
            ApplyState();
        }
        return;
    }
    ApplyState();
    if (action == WizardAction::StartInstall) StartInstall();
}

void Tmainform::BackClick() {
    quill::BackClick(state_);
    ApplyState();
}

void Tmainform::agreeClick() {
    AgreeClick(state_, forms::IsChecked(agree));
    ApplyState();
}

void Tmainform::changeClick() {
    if (quill::ChangeClick(state_) != WizardAction::ChooseFolder || dir_ == nullptr) return;
    dir_->Preset(baseFolder);
    if (dir_->ShowModal() == ModalResult::OK) {
        baseFolder = dir_->SelectedPath();
        forms::SetText(installpath, ProposedDestination(baseFolder, config));
    }
}

void Tmainform::cancelClick() {
    switch (quill::CancelClick(state_)) {
        case WizardAction::AskCancel:
            if (forms::AskYesNo(hwnd_, uninstallMode ? kCancelUninstallQuestion : kCancelInstallQuestion)) Close();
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
    if (!uninstallMode) {
        const Text folder = AddTrailingBackslash(forms::GetText(installpath));
        if (forms::IsChecked(launch)) LaunchFile(folder + config.mainExeName);
        if (forms::IsChecked(readme)) LaunchFile(folder + "readme.txt");
    }
    Close();
}

// ------------------------------------------------------------------ installation

void Tmainform::StartInstall() {
    PaintNow();  // the installing page shows while the directory is read
    engine = new tinstallengine(*this);
    engine->archivePosition = static_cast<int64_t>(config.archiveOffset);
    engine->LoadDirectory();  // its failures surface through the engine's run
    engine->destination = forms::GetText(installpath);
    if (!engine->Resume()) {
        ShowErrorBox(kInstallFailed);
        EndProgram();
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
    forms::SetText(installinglabel, "Cancelling installation...");
    forms::SetProgress(installprogress, 0);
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
    if (!cancelling_) forms::SetProgress(installprogress, progress);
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
    if (!quill::InstallDone(state_, engine != nullptr && engine->failed)) {
        ShowErrorBox(kInstallFailed);
        EndProgram();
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
    PostQuitMessage(0);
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
            if (HIWORD(wp) == BN_CLICKED) {
                switch (LOWORD(wp)) {
                    case mainformid::next: NextClick(); break;
                    case mainformid::back: BackClick(); break;
                    case mainformid::cancel: cancelClick(); break;
                    case mainformid::finish: finishClick(); break;
                    case mainformid::agree: agreeClick(); break;
                    case mainformid::change: changeClick(); break;
                    default: break;  // IDOK and IDCANCEL (Enter, Esc) press nothing
                }
            }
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
        default:
            return Form::Message(message, wp, lp);
    }
}

}  // namespace quill
