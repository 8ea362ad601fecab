/*
 * Runs an Xvfb server as a child process and speaks to it over one Xlib connection, so a test can
 * inspect and steer windows on a display of its own. The constructor starts the server, reads the
 * display number it prints and opens the connection, which the window methods reach through
 * client_. They ask the server afresh and keep no window state, so an id may be gone by the time
 * it is used. move_resize and request_close return before the window has reacted.
 */
#include "x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace zorv::testing {
namespace {

constexpr const char* xvfb = "/usr/bin/Xvfb";

// Windows come and go under our feet (a launcher destroys its own): a request about one that is
// gone is no reason to end the test program, which is Xlib's default.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The root window's children, top-level windows and the toolkit's popups alike.
std::vector<Window> top_level_windows(Display* display) {
    std::vector<Window> windows;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return windows;
    windows.assign(children, children + count);
    if (children != nullptr) XFree(children);
    return windows;
}

}  // namespace

// Owns the connection. Its display stays null until XOpenDisplay succeeds, so a constructor that
// throws earlier closes nothing.
struct PrivateDisplay::Client {
    Display* display = nullptr;
    ~Client() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

PrivateDisplay::PrivateDisplay(int width, int height) : client_(std::make_unique<Client>()) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd 1 lets the server pick a free display number and write it to standard output, so
    // parallel runs need not share a fixed one. For 1280 by 800, screen is "1280x800x24".
    server_ = std::make_unique<shell::testing_gui::Child>(
        std::vector<std::string>{xvfb, "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"},
        std::map<std::string, std::string>{});
    // The number comes once the server listens, so waiting for it also keeps XOpenDisplay from
    // running too early. A line "7" makes the name ":7".
    const auto number = server_->wait_for_line([](const std::string& line) { return !line.empty(); });
    if (!number) throw std::runtime_error("Xvfb did not say its display");
    name_ = ":" + *number;
    // The handler holds for the whole process. With it a failed request that expects a reply
    // returns zero or null, which the methods test for.
    XSetErrorHandler(ignore_errors);
    client_->display = XOpenDisplay(name_.c_str());
    if (client_->display == nullptr) throw std::runtime_error("cannot open " + name_);
}

// Disconnects while the server still runs: XCloseDisplay talks to it, and Xlib ends the process
// when a connection is lost.
PrivateDisplay::~PrivateDisplay() { client_.reset(); }

std::vector<PrivateDisplay::WindowId> PrivateDisplay::shown_windows(const std::string& title) {
    Display* display = client_->display;
    std::vector<WindowId> found;
    // Only direct children of the root are examined, so a window that a window manager has put
    // into a frame has to be found with managed_windows.
    for (const Window child : top_level_windows(display)) {
        char* name = nullptr;
        const bool titled = XFetchName(display, child, &name) != 0 && name != nullptr && title == name;
        if (name != nullptr) XFree(name);
        XWindowAttributes attributes;
        if (titled && XGetWindowAttributes(display, child, &attributes) != 0 && attributes.map_state == IsViewable)
            found.push_back(child);
    }
    return found;
}

std::optional<PrivateDisplay::Rectangle> PrivateDisplay::geometry(WindowId window) {
    Display* display = client_->display;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // attributes.x and y are relative to the parent, so the origin is translated to the root: a
    // client at (4, 24) in a borderless frame at (100, 50) is reported at (104, 74).
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return std::nullopt;
    return Rectangle{x, y, attributes.width, attributes.height};
}

void PrivateDisplay::move_resize(WindowId window, const Rectangle& rectangle) {
    // Both sides must be at least 1: zero is a protocol error, which ignore_errors swallows, and a
    // negative number becomes a huge one in the cast.
    XMoveResizeWindow(client_->display, window, rectangle.x, rectangle.y, static_cast<unsigned>(rectangle.width),
                      static_cast<unsigned>(rectangle.height));
    // Xlib buffers requests; unflushed, this one could wait until a later call needs a reply.
    XFlush(client_->display);
}

void PrivateDisplay::request_close(WindowId window) {
    Display* display = client_->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window, whatever
    // events it selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

namespace {

// A property of 32-bit items (windows, atoms, longs) as a list; empty when absent.
std::vector<unsigned long> long_property(Display* display, Window window, const char* name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 1024 items and drops the rest. A property of another type than asked for
    // succeeds with no items, so it too ends as an empty list.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            // Xlib hands out 32-bit items as an array of longs, which take 8 bytes each on 64-bit
            // Linux.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

}  // namespace

bool PrivateDisplay::has_window_manager() {
    Display* display = client_->display;
    const auto check = long_property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return !check.empty();
}

std::string PrivateDisplay::title_of(WindowId window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(client_->display, window, &name) != 0 && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
    return title;
}

std::vector<PrivateDisplay::WindowId> PrivateDisplay::managed_windows(const std::string& title) {
    Display* display = client_->display;
    std::vector<WindowId> found;
    for (const unsigned long window :
         long_property(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW))
        if (title.empty() || title_of(window) == title) found.push_back(window);
    return found;
}

std::optional<long> PrivateDisplay::wm_state(WindowId window) {
    Display* display = client_->display;
    // The property's type has the same name as the property, so the atom serves twice. The first
    // item is the state.
    const auto state = long_property(display, window, "WM_STATE", XInternAtom(display, "WM_STATE", False));
    if (state.empty()) return std::nullopt;
    return static_cast<long>(state.front());
}

std::vector<PrivateDisplay::Rectangle> PrivateDisplay::shown_tooltips() {
    Display* display = client_->display;
    const Atom tooltip = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    std::vector<Rectangle> found;
    for (const Window child : top_level_windows(display)) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, child, &attributes) == 0 || attributes.map_state != IsViewable) continue;
        const auto types = long_property(display, child, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        // A window may list several types; a match at any place counts. The positions need no
        // translation, as the parent is the root.
        if (std::ranges::find(types, tooltip) != types.end())
            found.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
    }
    return found;
}

std::vector<std::string> PrivateDisplay::net_wm_state(WindowId window) {
    Display* display = client_->display;
    std::vector<std::string> names;
    for (const unsigned long atom : long_property(display, window, "_NET_WM_STATE", XA_ATOM)) {
        char* name = XGetAtomName(display, atom);
        if (name != nullptr) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

namespace {

// The shift that brings a channel's mask down to its lowest bits, and the channel's top value.
std::pair<int, unsigned long> channel(unsigned long mask) {
    // A mask of 0xFF0000 gives {16, 255} and 0x07E0 gives {5, 63}. A zero mask would loop forever
    // without the first test; it gives {0, 0}.
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return {shift, mask};
}

}  // namespace

std::optional<PrivateDisplay::Picture> PrivateDisplay::capture(WindowId window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(client_->display, window, &attributes) == 0) return std::nullopt;
    return capture(window, Rectangle{0, 0, attributes.width, attributes.height});
}

std::optional<PrivateDisplay::Picture> PrivateDisplay::capture(WindowId window, const Rectangle& part) {
    Display* display = client_->display;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return std::nullopt;
    // In a window 300 wide, a part at x 280 of width 50 becomes 20 wide, while one at x -10 moves
    // to 0 and keeps its 50. A part that starts past the right or bottom edge has no size left and
    // gives nullopt.
    const int left = std::clamp(part.x, 0, attributes.width), top = std::clamp(part.y, 0, attributes.height);
    const int width = std::min(part.width, attributes.width - left), height = std::min(part.height, attributes.height - top);
    if (width <= 0 || height <= 0) return std::nullopt;
    XImage* image = XGetImage(display, window, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    Picture picture{image->width, image->height, {}};
    picture.rgb.resize(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 3);
    const auto [red_shift, red_top] = channel(image->red_mask);
    const auto [green_shift, green_top] = channel(image->green_mask);
    const auto [blue_shift, blue_top] = channel(image->blue_mask);
    // 16 of 31 gives 131 and 31 of 31 gives 255. A top of 0, from an absent mask, would divide by
    // zero.
    const auto scale = [](unsigned long value, unsigned long top) {
        return static_cast<std::uint8_t>(top == 0 ? 0 : value * 255 / top);
    };
    // 32-bit pixels in the machine's order are read in place: going through XGetPixel takes a
    // quarter of a second for a window, too slow to follow what the window shows.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    std::uint8_t* out = picture.rgb.data();
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            std::uint32_t word = 0;
            // Rows are stepped by bytes_per_line, which may include padding.
            if (direct) std::memcpy(&word, image->data + y * image->bytes_per_line + x * 4, sizeof word);
            const unsigned long pixel = direct ? word : XGetPixel(image, x, y);
            *out++ = scale((pixel & image->red_mask) >> red_shift, red_top);
            *out++ = scale((pixel & image->green_mask) >> green_shift, green_top);
            *out++ = scale((pixel & image->blue_mask) >> blue_shift, blue_top);
        }
    // Frees the pixel data along with the image; picture holds its own copy.
    XDestroyImage(image);
    return picture;
}

// Tells only that the binary may be run; the constructor can still throw.
bool can_start_displays() { return access(xvfb, X_OK) == 0; }

}  // namespace zorv::testing
