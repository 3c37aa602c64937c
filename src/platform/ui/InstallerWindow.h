#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace sorvanne::platform::ui {

// The first-run installer's full-screen window: title, subtitle, status line, progress bar,
// detail text, a choose button and a quit button. Main thread only.
class InstallerWindow {
public:
    struct Labels {
        std::string title, subtitle, choose, quit;
    };
    struct Actions {
        std::function<void()> choose, quit;  // the buttons; Return and Escape; closing the window quits
    };

    // The GTK window on the main screen (after ui::open()), hidden until present().
    static std::unique_ptr<InstallerWindow> create(const Labels& labels, Actions actions);

    virtual ~InstallerWindow() = default;

    virtual void present() = 0;  // full screen, in front
    virtual void hide() = 0;

    virtual void setStatus(const std::string& text) = 0;
    virtual void setDetail(const std::string& text) = 0;
    virtual void setProgress(double fraction) = 0;  // 0 … 1
    virtual void setProgressShown(bool shown) = 0;
    virtual void setChooseShown(bool shown) = 0;

    // An open dialog for one file of any type (no folders), modal on the window; `chosen` runs
    // only when the user confirms a file.
    virtual void chooseFile(const std::string& title, std::function<void(std::filesystem::path)> chosen) = 0;

    // A modal question; true when the user takes the first (default) answer. A request to end
    // the program (ui::quit) closes it unanswered, as false.
    virtual bool confirm(const std::string& title, const std::string& text, const std::string& accept,
                         const std::string& cancel) = 0;
};

}  // namespace sorvanne::platform::ui
