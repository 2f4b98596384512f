#pragma once

// A simulated desktop with the program's recording side over it: the history store in a
// temporary folder, the exclusion list, the clipboard monitor and the paste facilities, plus
// helpers that play the user in other applications.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logic/clipboard_monitor.h"
#include "logic/exclusion_store.h"
#include "logic/paste_actions.h"
#include "platform/files/plist_user_defaults.h"
#include "platform/key_codes.h"
#include "platform/qt/toolkit_image_coder.h"
#include "platform/sim/sim_desktop.h"
#include "ravix/history_store.h"
#include "support/temp_folder.h"

namespace nimbra::apptest {

// Opaque, so every codec gives the pixels back unchanged.
inline platform::Image solidImage(int width, int height)
{
    platform::Image image{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        image.rgba.insert(image.rgba.end(), {0x20, 0x80, 0xc0, 0xff});
    return image;
}

class ClipboardWorld {
public:
    ClipboardWorld()
        : store(folder.path() / "Ravix", [this] { return desktop.scheduler().now(); })
    {
    }

    // The program starts: the monitor takes the pasteboard as it is and starts polling; from
    // then on the paste facilities' write hook marks the program's own writes in it.
    ClipboardMonitor& launch(const platform::ImageCoder* coder = nullptr)
    {
        monitor = std::make_unique<ClipboardMonitor>(store,
            ClipboardMonitor::Facilities{desktop.pasteboard(), desktop.workspace(), desktop.scheduler(),
                coder ? *coder : imageCoder, exclusions});
        monitor->start();
        return *monitor;
    }

    PasteFacilities paste()
    {
        return {desktop.pasteboard(), desktop.workspace(), desktop.keyEvents(), desktop.scheduler(), desktop.sound(),
            imageCoder, [this] {
                if (monitor)
                    markOwnPasteboardWrite(*monitor);
            }};
    }

    // An application in front with one empty text field that has the keyboard focus.
    struct Editor {
        platform::sim::SimApp app;
        platform::sim::SimElement field;
    };
    Editor openEditor(std::string bundleID, std::string name)
    {
        auto app = desktop.launch({.bundleIdentifier = std::move(bundleID), .name = std::move(name)});
        auto field = app.addElement({.value = std::string()});
        desktop.click(field);
        return {app, field};
    }

    // The user selects all of the field's new text and presses Command-C.
    void copy(Editor editor, std::string text)
    {
        desktop.click(editor.field);
        editor.field.setValue(std::move(text));
        desktop.pressKey(platform::KeyCodes::a, platform::EventFlags::command);
        desktop.pressKey(platform::KeyCodes::c, platform::EventFlags::command);
    }

    // Some program writes the pasteboard, whichever application is in front.
    void writeText(std::string_view text)
    {
        desktop.pasteboard().clearContents();
        desktop.pasteboard().setString(text);
    }

    void tick() { desktop.advance(ClipboardMonitor::pollInterval); }

    std::vector<std::string> historyTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& clip : store.items())
            texts.push_back(clip.text);
        return texts;
    }

    platform::sim::SimDesktop desktop;
    testsupport::TempFolder folder;
    ravix::HistoryStore store;
    std::shared_ptr<platform::files::PlistUserDefaults> defaults =
        std::make_shared<platform::files::PlistUserDefaults>(std::nullopt);
    ExclusionStore exclusions{defaults};
    platform::ToolkitImageCoder imageCoder;
    std::unique_ptr<ClipboardMonitor> monitor;
};

}  // namespace nimbra::apptest
