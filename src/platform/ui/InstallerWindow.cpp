/*
 * Builds the installer's window from GTK widgets and turns its buttons, keys and close request
 * into the two callbacks of Actions. The constructor creates the widgets once, inside a window
 * that stays hidden until present(); the setters afterwards only change those widgets. GTK calls
 * back into static functions that receive the object, or a value made for one dialog, as an
 * untyped pointer, so that pointer has to stay valid as long as its signal can fire. Questions
 * come in two forms: chooseFile() returns at once and answers through a callback, while confirm()
 * blocks in runNested() until there is an answer or quit() is called.
 */
#include "platform/ui/InstallerWindow.h"

#include "platform/ui/MainLoop.h"

#include <algorithm>
#include <gtk/gtk.h>
#include <optional>

namespace sorvanne::platform::ui {
namespace {

// Colours as CSS percentages of sRGB: window background, amber, fog.
constexpr const char* kStyle = R"(
window#installer { background-color: rgb(4%, 4.3%, 3.5%); }
#title { font-weight: 900; font-stretch: condensed; color: rgb(100%, 69.8%, 10.2%); }
#subtitle { font-size: 28px; font-weight: 800; font-stretch: condensed; color: white; }
#status { font-family: monospace; font-size: 17px; font-weight: 500; color: white; }
#detail { font-family: monospace; font-size: 13px; color: rgb(55.3%, 58%, 51.4%); }
#choose { font-size: 22px; font-weight: 800; font-stretch: condensed; padding: 10px 28px; }
#quit { font-size: 12px; padding: 2px 10px; }
)";

// A desktop need not name a primary monitor, so the first one listed stands in. The result is null
// when the display lists none, which the constructor and present() both check for.
GdkMonitor* mainMonitor(GdkDisplay* display) {
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    return gdk_display_get_monitor(display, 0);
}

// The stack of the installer's rows is at most this wide; a longer status wraps inside it.
constexpr int kStackWidth = 900;

// A vertical box whose natural width stops at kStackWidth.
struct StackBox {
    // GObject treats a pointer to the instance as a pointer to its parent, so this has to stay the
    // first member; the same holds for the class struct below.
    GtkBox parent;
};
struct StackBoxClass {
    GtkBoxClass parent;
};
// Declares stack_box_init() and stack_box_class_init(), which are defined below under exactly
// these names, and defines stack_box_get_type() and stack_box_parent_class.
G_DEFINE_TYPE(StackBox, stack_box, GTK_TYPE_BOX)

void stack_box_get_preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
    // GtkBox measures the rows first, then the result is capped. The minimum wins over the cap
    // because GTK requires natural >= minimum: 300 and 1200 give a natural width of 900, but 1000
    // and 1200 give 1000.
    GTK_WIDGET_CLASS(stack_box_parent_class)->get_preferred_width(widget, minimum, natural);
    *natural = std::max(*minimum, std::min(*natural, kStackWidth));
}

void stack_box_class_init(StackBoxClass* type) {
    GTK_WIDGET_CLASS(type)->get_preferred_width = stack_box_get_preferred_width;
}

void stack_box_init(StackBox* box) { gtk_orientable_set_orientation(GTK_ORIENTABLE(box), GTK_ORIENTATION_VERTICAL); }

GtkWidget* label(const char* name, const std::string& text) {
    GtkWidget* widget = gtk_label_new(text.c_str());
    gtk_widget_set_name(widget, name);
    // xalign places the text inside the label, which shows once a line wraps; halign below places
    // the label itself inside the stack. Both are needed for a common left edge.
    gtk_label_set_xalign(GTK_LABEL(widget), 0);
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    return widget;
}

class GtkInstallerWindow final : public InstallerWindow {
public:
    GtkInstallerWindow(const Labels& labels, Actions actions) : actions_(std::move(actions)) {
        GdkDisplay* display = gdk_display_get_default();
        monitor_ = mainMonitor(display);
        // Used only when there is no monitor to ask, so that the sizes derived from the width
        // below still have something to work from.
        GdkRectangle frame{0, 0, 1280, 720};
        if (monitor_) gdk_monitor_get_geometry(monitor_, &frame);
        const int width = frame.width;

        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // GTK keeps its own reference to a top-level window. This second one keeps window_ a valid
        // pointer until the destructor gives it up.
        g_object_ref_sink(window_);
        gtk_widget_set_name(window_, "installer");
        gtk_window_set_title(GTK_WINDOW(window_), labels.title.c_str());
        gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(window_), frame.width, frame.height);
        gtk_window_move(GTK_WINDOW(window_), frame.x, frame.y);
        // The handlers receive this raw address, so the object must stay where it is until the
        // destructor destroys the window.
        g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
        g_signal_connect(window_, "key-press-event", G_CALLBACK(onKey), this);

        GtkCssProvider* css = gtk_css_provider_new();
        std::string style = kStyle;
        // The title scales with the screen up to a limit: a width of 800 gives 114px, while 1280
        // would give 182 and is held at 160.
        style += "#title { font-size: " + std::to_string(std::min(width / 7, 160)) + "px; }";
        gtk_css_provider_load_from_data(css, style.c_str(), -1, nullptr);
        // The rules apply to the whole screen, not just this window, which is why they select by
        // widget name. The screen keeps its own reference to the provider, so ours can be dropped
        // right after.
        gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);

        title_ = label("title", labels.title);
        subtitle_ = label("subtitle", labels.subtitle);
        status_ = label("status", "");
        gtk_label_set_line_wrap(GTK_LABEL(status_), TRUE);
        // A path in a converter's line has no space to wrap at.
        gtk_label_set_line_wrap_mode(GTK_LABEL(status_), PANGO_WRAP_WORD_CHAR);
        bar_ = gtk_progress_bar_new();
        gtk_widget_set_size_request(bar_, 640, -1);
        gtk_widget_set_halign(bar_, GTK_ALIGN_START);
        detail_ = label("detail", "");
        gtk_label_set_line_wrap(GTK_LABEL(detail_), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(detail_), PANGO_WRAP_WORD_CHAR);
        // The line limit takes effect only together with wrapping and ellipsizing: a longer text
        // ends in an ellipsis on the fourth line instead of pushing the buttons down.
        gtk_label_set_lines(GTK_LABEL(detail_), 4);
        gtk_label_set_ellipsize(GTK_LABEL(detail_), PANGO_ELLIPSIZE_END);
        gtk_label_set_max_width_chars(GTK_LABEL(detail_), 1);  // the fixed width below decides
        gtk_widget_set_size_request(detail_, 760, -1);
        choose_ = gtk_button_new_with_label(labels.choose.c_str());
        gtk_widget_set_name(choose_, "choose");
        gtk_widget_set_halign(choose_, GTK_ALIGN_START);
        g_signal_connect(choose_, "clicked", G_CALLBACK(onChoose), this);
        GtkWidget* quit = gtk_button_new_with_label(labels.quit.c_str());
        gtk_widget_set_name(quit, "quit");
        gtk_widget_set_halign(quit, GTK_ALIGN_START);
        g_signal_connect(quit, "clicked", G_CALLBACK(onQuit), this);

        // Spacing 18, but 4 after the title and 48 after the subtitle.
        GtkWidget* stack = GTK_WIDGET(g_object_new(stack_box_get_type(), nullptr));
        // With this alignment the box gets its natural width, which is where the kStackWidth cap
        // takes effect; a filling box would be stretched across the window.
        gtk_widget_set_halign(stack, GTK_ALIGN_START);
        gtk_widget_set_valign(stack, GTK_ALIGN_CENTER);
        // 8% of the width, but at least 48: 1920 gives 153, while 500 would give 40 and gets 48.
        gtk_widget_set_margin_start(stack, std::max(width * 8 / 100, 48));
        // The order here is the order on screen. The gaps are top margins, not box spacing,
        // because they differ from row to row. A hidden row takes its margin with it: without the
        // bar, the detail text sits 18 below the status.
        const std::pair<GtkWidget*, int> rows[] = {{title_, 0}, {subtitle_, 4}, {status_, 48}, {bar_, 18},
                                                   {detail_, 18}, {choose_, 18}, {quit, 18}};
        for (const auto& [widget, space] : rows) {
            gtk_widget_set_margin_top(widget, space);
            gtk_box_pack_start(GTK_BOX(stack), widget, FALSE, FALSE, 0);
            // The bar stays hidden until setProgressShown(true); the choose button is visible from
            // the start, so Return works at once.
            if (widget != bar_) gtk_widget_show(widget);
        }
        gtk_widget_show(stack);
        gtk_container_add(GTK_CONTAINER(window_), stack);
    }

    ~GtkInstallerWindow() override {
        // Destroying the window also destroys its children and disconnects their handlers, so GTK
        // no longer calls into this object. Only then is the constructor's reference released.
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }

    void present() override {
        // GTK takes the monitor by its index, so the index is looked up on each call. If nothing
        // matches, the window appears with the size and position set in the constructor.
        if (monitor_) {
            GdkDisplay* display = gdk_monitor_get_display(monitor_);
            for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
                if (gdk_display_get_monitor(display, i) == monitor_)
                    gtk_window_fullscreen_on_monitor(GTK_WINDOW(window_), gtk_widget_get_screen(window_), i);
        }
        gtk_widget_show(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }

    void hide() override { gtk_widget_hide(window_); }

    void setStatus(const std::string& text) override { gtk_label_set_text(GTK_LABEL(status_), text.c_str()); }
    void setDetail(const std::string& text) override { gtk_label_set_text(GTK_LABEL(detail_), text.c_str()); }
    void setProgress(double fraction) override {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), std::clamp(fraction, 0.0, 1.0));
    }
    void setProgressShown(bool shown) override { gtk_widget_set_visible(bar_, shown); }
    // This also switches the Return key on and off, because onKey() asks whether the button is
    // visible.
    void setChooseShown(bool shown) override { gtk_widget_set_visible(choose_, shown); }

    void chooseFile(const std::string& title, std::function<void(std::filesystem::path)> chosen) override {
        // No filter and the open action: any file, never a folder.
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            title.c_str(), GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        // The callback has to outlive this call, so it moves to the heap. The signal connection
        // owns it and frees it through deleteChosen(); the dialog itself lives on the reference
        // taken above until onFileResponse() drops it.
        auto* pending = new std::function<void(std::filesystem::path)>(std::move(chosen));
        g_signal_connect_data(dialog, "response", G_CALLBACK(onFileResponse), pending, deleteChosen, GConnectFlags(0));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    bool confirm(const std::string& title, const std::string& text, const std::string& accept,
                 const std::string& cancel) override {
        // The text goes in through "%s" so that a percent sign in a title or a file name is not
        // read as a format.
        GtkWidget* alert = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                                  GTK_BUTTONS_NONE, "%s", title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s", text.c_str());
        // The first answer is the default one, placed last (rightmost) as the desktop expects.
        gtk_dialog_add_button(GTK_DIALOG(alert), cancel.c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(alert), accept.c_str(), GTK_RESPONSE_ACCEPT);
        gtk_dialog_set_default_response(GTK_DIALOG(alert), GTK_RESPONSE_ACCEPT);
        // Not gtk_dialog_run: its loop would outlast a request to end the program.
        std::optional<gint> response;
        // The handler writes into this local variable, and the loop below watches it for a value.
        g_signal_connect(alert, "response", G_CALLBACK(onResponse), &response);
        gtk_widget_show(alert);
        const bool answered = runNested([&] { return response.has_value(); });
        gtk_widget_destroy(alert);
        // runNested() returns false when the program is quitting, even if an answer has arrived,
        // so quitting never counts as consent. Any response other than accept is false too.
        return answered && response == GTK_RESPONSE_ACCEPT;
    }

private:
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<GtkInstallerWindow*>(self)->actions_.quit();
        // TRUE stops GTK from destroying the window on a close request. The widget pointers stay
        // valid, and what happens next is up to the quit callback.
        return TRUE;
    }

    // This runs before the window passes the key to the focused widget. Return therefore means
    // choose even while the quit button has the focus, whereas keys that get FALSE, such as Space
    // or Tab, keep their usual effect.
    static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* self = static_cast<GtkInstallerWindow*>(data);
        switch (event->keyval) {
        case GDK_KEY_Escape:
            self->actions_.quit();
            return TRUE;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            if (gtk_widget_get_visible(self->choose_)) self->actions_.choose();
            return TRUE;
        default:
            return FALSE;
        }
    }

    static void onResponse(GtkDialog*, gint response, gpointer answer) {
        *static_cast<std::optional<gint>*>(answer) = response;
    }

    static void onChoose(GtkButton*, gpointer self) { static_cast<GtkInstallerWindow*>(self)->actions_.choose(); }
    static void onQuit(GtkButton*, gpointer self) { static_cast<GtkInstallerWindow*>(self)->actions_.quit(); }

    static void onFileResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
        // The heap function goes away with the dialog's signal connection, so a copy is taken that
        // outlasts the release of the dialog below.
        auto chosen = *static_cast<std::function<void(std::filesystem::path)>*>(data);
        std::optional<std::filesystem::path> file;
        if (response == GTK_RESPONSE_ACCEPT) {
            // The name is null when the selection has no local path; `file` then stays empty and
            // the callback does not run, just as after a cancel.
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                file = name;
                g_free(name);
            }
        }
        // Drops the reference from chooseFile() whatever the answer was, and before the callback,
        // which may itself take long or open another dialog.
        g_object_unref(dialog);
        if (file) chosen(*file);
    }

    // GLib calls this when the connection ends, so the callback is freed after a cancel as well.
    static void deleteChosen(gpointer data, GClosure*) {
        delete static_cast<std::function<void(std::filesystem::path)>*>(data);
    }

    // The handlers call both functions without testing them, and an empty std::function would
    // throw, so the caller has to set both.
    Actions actions_;
    GdkMonitor* monitor_ = nullptr;
    GtkWidget* window_ = nullptr;
    // These children belong to the window through the stack and are valid only as long as it is;
    // they are not released one by one.
    GtkWidget* title_ = nullptr;
    GtkWidget* subtitle_ = nullptr;
    GtkWidget* status_ = nullptr;
    GtkWidget* bar_ = nullptr;
    GtkWidget* detail_ = nullptr;
    GtkWidget* choose_ = nullptr;
};

}  // namespace

std::unique_ptr<InstallerWindow> InstallerWindow::create(const Labels& labels, Actions actions) {
    return std::make_unique<GtkInstallerWindow>(labels, std::move(actions));
}

}  // namespace sorvanne::platform::ui
