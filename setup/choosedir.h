// Tdir, the folder chooser: a modal "Select Folder" dialog showing the
// shell's folder tree, with OK and Cancel. It accepts only a folder that has
// a file-system path. Created once at program start and reused.
#pragma once
#include <windows.h>

#include "services/text.h"
#include "setup/forms.h"
#include "setup/shelltree.h"

namespace quill {

inline constexpr char kChooserClass[] = "QuillsetFolderChooser";

enum class ModalResult : uint8_t { None, OK, Cancel };

class Tdir : public forms::Form {
public:
    // Creates the hidden dialog, owned by `owner`, and runs FormCreate.
    bool Create(HWND owner);

    // Selects the folder with this path in the tree.
    void Preset(const Text& path);
    // Shows the dialog with its owner disabled until it closes.
    ModalResult ShowModal();
    // File-system path of the folder selected in the tree; empty for none or
    // a virtual folder.
    Text SelectedPath() const;

    // Handlers.
    void FormCreate();
    void FormResize();
    void FormShow();
    void okClick();

    HWND Panel1 = nullptr;
    HWND OK = nullptr;
    HWND cancel = nullptr;
    ShellFolderTree directory;

protected:
    LRESULT Message(UINT message, WPARAM wp, LPARAM lp) override;

private:
    HWND owner_ = nullptr;
    ModalResult modalResult_ = ModalResult::None;
};

}  // namespace quill
