// Win32 windows, dialogs and messages over SDL2. Each top-level window is an
// SDL window; its children are records of ours, painted into it. Every SDL
// call is made on the user-interface thread (the one that created the
// windows); calls from other threads that must run there are queued and
// carried out inside that thread's PeekMessageA / GetMessageA.
#include "win_user_internal.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Nominal non-client metrics: a captioned window's outer size less these is
// its client area, as on the desktop the program was laid out for.
const int kFrameWidth = 3;
const int kCaptionHeight = 26;
// Client size used for CW_USEDEFAULT. The outer size adds the frame and caption: 640 + 2·3 = 646
// wide by 480 + 6 + 26 = 512 high.
const int kDefaultWidth = 640;
const int kDefaultHeight = 480;
// Dialog base units of the dialog font, in pixels per 4 horizontal and per 8
// vertical dialog units.
const int kDialogBaseX = 6;
// Worked through pixelsX and pixelsY in CreateDialogParamA: 100 units across become 100·6/4 = 150
// px, and 100 units down become 1300/8 = 162 px, truncated.
const int kDialogBaseY = 13;
// How long GetMessageA sleeps between looks at an empty queue.
const int kIdleWaitMs = 2;

// Class keys are kept lower case by classKey, so these names must be lower case to be found.
const char kStaticClass[] = "static";
const char kDialogClass[] = "#32770";

const SDL_Color kFaceColour = {240, 240, 240, 255};
const SDL_Color kShadowColour = {160, 160, 160, 255};
const SDL_Color kHighlightColour = {255, 255, 255, 255};

}  // namespace

// An HWND is a pointer to one of these. It is usable only while it is in ui().windows and not
// destroying, and its fields are read and written under ui().lock.
struct WindowRecord {
    std::string className;
    WNDPROC proc = nullptr;
    // Set only by CreateDialogParamA; the class procedure dialogProc calls it first.
    DLGPROC dialogProc = nullptr;
    HWND parent = nullptr;
    // Creation order: children paint in this order, and GetDlgItem searches in it.
    std::vector<HWND> children;
    DWORD style = 0;
    DWORD exStyle = 0;
    // Taken from the menu argument when a child is created.
    int id = 0;
    std::string text;
    // Children: position in the parent's client area. Top-level: the outer
    // position, with x and y as given (CW_USEDEFAULT kept).
    int x = 0, y = 0;
    int width = 0, height = 0;        // outer size
    int clientWidth = 0, clientHeight = 0;
    bool visible = false;
    bool minimized = false;
    // Set once the window has had WM_DESTROY. From then on alive() reports false, though the
    // record stays until removeTree.
    bool destroying = false;
    // Static bitmap controls.
    HBITMAP image = nullptr;
    // Tells paintStatic to rebuild texture from image at the next paint. The texture belongs to
    // the top-level window's renderer.
    bool imageChanged = false;
    SDL_Texture* texture = nullptr;
    // Top-level windows.
    SDL_Window* sdlWindow = nullptr;
    SDL_Renderer* renderer = nullptr;
    // Set by markDirty. pumpPlatform repaints dirty top-levels, and paintTopLevel clears the flag.
    bool dirty = false;
};

namespace {

// A posted message with the modifier keys that were down when it was made
// (keyboard messages only).
struct PostedMessage {
    MSG message;
    bool fromKeyboard;
    SDL_Keymod modifiers;
};

// Lives on the waiting caller's stack. The user-interface thread writes result and sets done under
// the lock before the caller may return.
struct SentCall {
    std::function<LRESULT()> run;
    LRESULT result = 0;
    bool done = false;
};

struct UiState {
    // Recursive because helpers that lock, such as alive and markDirty, are called from code that
    // already holds it.
    std::recursive_mutex lock;
    // condition_variable_any, since the mutex is recursive. It is notified on posts, sent calls,
    // finished calls and quit.
    std::condition_variable_any changed;
    std::map<std::string, WNDCLASSA> classes;
    std::set<HWND> windows;
    // The thread that made the first window while none existed. While ownerSet is false, every
    // thread counts as the owner.
    std::thread::id owner;
    bool ownerSet = false;
    std::deque<PostedMessage> posted;
    // The modifiers of the keyboard message last taken from the queue.
    SDL_Keymod keyModifiers = KMOD_NONE;
    // The clipboard: which thread has it open, the block last set (the
    // clipboard owns it), and the block last handed out by GetClipboardData.
    bool clipboardOpen = false;
    std::thread::id clipboardThread;
    HGLOBAL clipboardWritten = nullptr;
    HGLOBAL clipboardRead = nullptr;
    std::deque<SentCall*> sent;
    bool quitPending = false;
    int quitCode = 0;
    bool videoReady = false;
};

// Never destroyed: the worker thread may still call in while the process ends.
UiState& ui() {
    // Made on first use. Initialization of a function-local static is thread-safe.
    static UiState* state = new UiState;
    return *state;
}

std::string classKey(LPCSTR name) {
    std::string key = name ? name : "";
    // Lower-cases so class lookup ignores case: "Static" and "STATIC" both become "static". A null
    // name becomes empty.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

bool onOwnerThread() {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    return !ui().ownerSet || ui().owner == std::this_thread::get_id();
}

bool alive(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    // False for null, for records not in the set, and for windows already told of their
    // destruction.
    return window && ui().windows.count(window) && !window->destroying;
}

HWND topLevelOf(HWND window) {
    while (window && window->parent) window = window->parent;
    return window;
}

void markDirty(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    HWND top = topLevelOf(window);
    if (top) top->dirty = true;
}

// Runs work on the user-interface thread and waits for its result; on that
// thread itself, runs it at once.
LRESULT runOnOwner(const std::function<LRESULT()>& work) {
    // With no owner yet, or on the owner itself, the work runs at once on this thread.
    if (onOwnerThread()) return work();
    SentCall call;
    call.run = work;
    std::unique_lock<std::recursive_mutex> lock(ui().lock);
    ui().sent.push_back(&call);
    ui().changed.notify_all();
    // The caller sleeps until runSentCalls on the user-interface thread marks the call done. That
    // happens only inside PeekMessageA or GetMessageA, so the caller waits for as long as that
    // thread stays out of its loop.
    ui().changed.wait(lock, [&call] { return call.done; });
    return call.result;
}

// Pops one call at a time, so calls queued while one runs are taken in the same pass. It returns
// when the queue is empty.
void runSentCalls() {
    for (;;) {
        SentCall* call = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(ui().lock);
            if (ui().sent.empty()) return;
            call = ui().sent.front();
            ui().sent.pop_front();
        }
        // Run without the lock, so the work may call any function here, and other threads may
        // post, while it runs.
        LRESULT result = call->run();
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        call->result = result;
        call->done = true;
        ui().changed.notify_all();
    }
}

// Reads the procedure under the lock but calls it unlocked. A window no longer in the set gets no
// call and gives 0.
LRESULT callProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        if (!window || !ui().windows.count(window)) return 0;
        proc = window->proc;
    }
    return proc ? proc(window, message, wParam, lParam) : 0;
}

void sendSize(HWND window) {
    int w = 0, h = 0;
    bool minimized = false;
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        minimized = window->minimized;
        w = minimized ? 0 : window->clientWidth;
        h = minimized ? 0 : window->clientHeight;
    }
    // lParam packs width low and height high: a 640 × 480 client gives MAKELPARAM(640, 480). A
    // minimized window reports 0 × 0 with SIZE_MINIMIZED.
    callProc(window, WM_SIZE, minimized ? SIZE_MINIMIZED : SIZE_RESTORED, MAKELPARAM(w, h));
}

void setMinimized(HWND window, bool minimized) {
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        // No change, no message, so repeated SDL minimize or restore events send one WM_SIZE.
        if (!alive(window) || window->minimized == minimized) return;
        window->minimized = minimized;
        window->dirty = true;
    }
    // Sent after the lock is released, since the procedure runs unlocked.
    sendSize(window);
}

// The drivers of the displays this session has. Without a driver named by
// the caller (tests name "dummy" in SDL_VIDEODRIVER), SDL would otherwise
// fall back to its off-screen driver, and the program would run on with a
// window nobody can see.
std::string displayDrivers() {
    std::string drivers;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (x11 && *x11) drivers = "x11";
    // DISPLAY alone gives "x11". Both variables give "x11,wayland", a list SDL tries in order.
    if (wayland && *wayland) drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers;
}

bool ensureVideo() {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    if (ui().videoReady) return true;
    // An explicit SDL_VIDEODRIVER, "dummy" included, is used as given.
    const char* named = std::getenv("SDL_VIDEODRIVER");
    if (!named || !*named) {
        const std::string drivers = displayDrivers();
        // With no display and no named driver, video stays off: top-level windows cannot be made
        // and MessageBoxA only prints.
        if (drivers.empty()) return false;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    // A failure leaves videoReady false, so the next call tries again.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    ui().videoReady = true;
    return true;
}

void setDrawColour(SDL_Renderer* renderer, SDL_Color colour) {
    SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
}

SDL_Surface* iconSurface(const IconTemplate* icon) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, icon->width, icon->height, 32,
                                                          SDL_PIXELFORMAT_RGBA32);
    if (!surface) return nullptr;
    for (int y = 0; y < icon->height; ++y) {
        // pitch, not width × 4, gives the row start, since surface rows may be padded.
        unsigned char* row = static_cast<unsigned char*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < icon->width; ++x) {
            const char c = icon->rows[y][x];
            // Row characters are palette indices: '0'–'9' give 0–9 and 'a' onward give 10 onward,
            // so 'c' is 12. Any index outside 0..colours-1 uses entry 0.
            int index = (c >= 'a') ? c - 'a' + 10 : c - '0';
            if (index < 0 || index >= icon->colours) index = 0;
            const RGBQUAD& colour = icon->palette[index];
            row[4 * x + 0] = colour.rgbRed;
            row[4 * x + 1] = colour.rgbGreen;
            row[4 * x + 2] = colour.rgbBlue;
            row[4 * x + 3] = 255;
        }
    }
    return surface;
}

// Static bitmap control with SS_CENTERIMAGE: keeps its own size and shows the
// bitmap centred, clipped where it is larger.
void paintStatic(HWND control, SDL_Renderer* renderer, int originX, int originY) {
    SDL_Rect area = {originX, originY, control->width, control->height};
    setDrawColour(renderer, kFaceColour);
    SDL_RenderFillRect(renderer, &area);
    // The texture is rebuilt only after STM_SETIMAGE, from bitmapPixels' BGR rows and stride; a
    // bitmap it cannot read leaves no texture.
    if (control->imageChanged) {
        if (control->texture) SDL_DestroyTexture(control->texture);
        control->texture = nullptr;
        int w = 0, h = 0, stride = 0;
        const unsigned char* bits = nullptr;
        if (control->image && bitmapPixels(control->image, &w, &h, &stride, &bits)) {
            control->texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR24,
                                                 SDL_TEXTUREACCESS_STATIC, w, h);
            if (control->texture) SDL_UpdateTexture(control->texture, nullptr, bits, stride);
        }
        control->imageChanged = false;
    }
    if (control->texture) {
        int w = 0, h = 0;
        SDL_QueryTexture(control->texture, nullptr, nullptr, &w, &h);
        // Centred in the control: a 140-px-wide bitmap in a 100-px control starts (100 − 140)/2 =
        // −20 px left of it, and the clip rectangle trims 20 px on each side.
        SDL_Rect target = {originX + (control->width - w) / 2, originY + (control->height - h) / 2, w, h};
        SDL_RenderSetClipRect(renderer, &area);
        // Rows are stored bottom-up.
        SDL_RenderCopyEx(renderer, control->texture, nullptr, &target, 0, nullptr, SDL_FLIP_VERTICAL);
        // Clipping is lifted so later children are not cut to this control.
        SDL_RenderSetClipRect(renderer, nullptr);
    }
    // Shadow on the top and left edges, highlight on the bottom and right: the look of a sunken
    // edge.
    if (control->style & SS_SUNKEN) {
        const int right = originX + control->width - 1;
        const int bottom = originY + control->height - 1;
        setDrawColour(renderer, kShadowColour);
        SDL_RenderDrawLine(renderer, originX, originY, right, originY);
        SDL_RenderDrawLine(renderer, originX, originY, originX, bottom);
        setDrawColour(renderer, kHighlightColour);
        SDL_RenderDrawLine(renderer, originX, bottom, right, bottom);
        SDL_RenderDrawLine(renderer, right, originY, right, bottom);
    }
}

void paintChildren(HWND window, SDL_Renderer* renderer, int originX, int originY) {
    for (HWND child : window->children) {
        if (!child->visible) continue;
        const int x = originX + child->x;
        const int y = originY + child->y;
        // The low five style bits hold the static type; only bitmap statics draw anything. Other
        // classes draw nothing themselves, but their children are still painted.
        if (child->className == kStaticClass && (child->style & 0x1F) == SS_BITMAP) {
            paintStatic(child, renderer, x, y);
        } else if (child->className == kDialogClass) {
            SDL_Rect area = {x, y, child->width, child->height};
            setDrawColour(renderer, kFaceColour);
            SDL_RenderFillRect(renderer, &area);
        }
        // Origins add up: a grandchild at (5, 5) inside a child at (10, 20) paints at (15, 25).
        paintChildren(child, renderer, x, y);
    }
}

void paintTopLevel(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    // Cleared first, even when nothing is drawn, so a hidden or minimized window is not revisited
    // until marked again.
    window->dirty = false;
    if (!window->renderer || !window->visible || window->minimized) return;
    // The class brush is NULL_BRUSH: nothing erases, so start from black.
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
    SDL_RenderClear(window->renderer);
    paintChildren(window, window->renderer, 0, 0);
    SDL_RenderPresent(window->renderer);
}

HWND windowOfSdl(Uint32 id) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    SDL_Window* sdl = SDL_GetWindowFromID(id);
    for (HWND window : ui().windows)
        if (window->sdlWindow && window->sdlWindow == sdl) return window;
    return nullptr;
}

// Virtual-key codes of the keys a program here may ask about; 0 for others.
int virtualKeyOf(SDL_Keycode key) {
    // Letters map to 'A'–'Z' whatever the shift state, and digits to '0'–'9'.
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    default: return 0;
    }
}

// lParam of a key message: a repeat count of 1, and bit 30 for a key that
// was already down.
void postKeyDown(const SDL_KeyboardEvent& key) {
    HWND window = windowOfSdl(key.windowID);
    const int virtualKey = virtualKeyOf(key.keysym.sym);
    // Keys with no code here, and events for windows not ours, are dropped.
    if (!window || virtualKey == 0) return;
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    PostedMessage posted = {};
    posted.message.hwnd = window;
    posted.message.message = WM_KEYDOWN;
    posted.message.wParam = static_cast<WPARAM>(virtualKey);
    // A key held down and repeating gives 1 | 0x40000000.
    posted.message.lParam = static_cast<LPARAM>(1 | (key.repeat ? 1L << 30 : 0));
    posted.message.time = GetTickCount();
    posted.fromKeyboard = true;
    // Kept with the message. GetKeyState reports these only once the message is removed from the
    // queue, so it matches the message being handled.
    posted.modifiers = static_cast<SDL_Keymod>(key.keysym.mod);
    ui().posted.push_back(posted);
    ui().changed.notify_all();
}

bool clipboardOpenHere() {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    return ui().clipboardOpen && ui().clipboardThread == std::this_thread::get_id();
}

void postToTopLevels(UINT message) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    for (HWND window : ui().windows)
        if (!window->parent) PostMessageA(window, message, 0, 0);
}

// Turns SDL's events into window messages and state, then repaints what changed.
void pumpPlatform() {
    // Sent calls run first and run even without video.
    runSentCalls();
    bool video = false;
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        video = ui().videoReady;
    }
    if (!video) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            // The last window's close box, or SIGINT / SIGTERM.
            postToTopLevels(WM_CLOSE);
        } else if (event.type == SDL_WINDOWEVENT) {
            HWND window = windowOfSdl(event.window.windowID);
            if (!window) continue;
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: PostMessageA(window, WM_CLOSE, 0, 0); break;
            case SDL_WINDOWEVENT_MINIMIZED: setMinimized(window, true); break;
            // setMinimized marks the window dirty only if the state changed, so markDirty ensures
            // a repaint either way.
            case SDL_WINDOWEVENT_RESTORED:
                setMinimized(window, false);
                markDirty(window);
                break;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED: markDirty(window); break;
            default: break;
            }
        } else if (event.type == SDL_KEYDOWN) {
            postKeyDown(event.key);
        }
    }
    // Collected under the lock and painted after it, since paintTopLevel takes the lock itself.
    std::vector<HWND> dirty;
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        for (HWND window : ui().windows)
            if (!window->parent && window->dirty) dirty.push_back(window);
    }
    for (HWND window : dirty) paintTopLevel(window);
}

LRESULT CALLBACK staticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == STM_SETIMAGE && wParam == IMAGE_BITMAP) {
        HBITMAP previous = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(ui().lock);
            previous = window->image;
            window->image = reinterpret_cast<HBITMAP>(lParam);
            window->imageChanged = true;
        }
        markDirty(window);
        // The previous bitmap is handed back, not deleted.
        return reinterpret_cast<LRESULT>(previous);
    }
    if (message == STM_GETIMAGE && wParam == IMAGE_BITMAP) {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        return reinterpret_cast<LRESULT>(window->image);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DLGPROC proc = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        proc = window->dialogProc;
    }
    if (proc) {
        INT_PTR handled = proc(window, message, wParam, lParam);
        // A nonzero result from the dialog procedure means handled and is returned as it is; zero
        // falls through to default processing.
        if (handled) return handled;
    }
    // A dialog is closed by its owner, not by the close message.
    if (message == WM_CLOSE) return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

void registerSystemClasses() {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    // Registered once, guarded by the presence of the static class. Both RegisterClassA and
    // CreateWindowExA call this before any lookup.
    if (ui().classes.count(kStaticClass)) return;
    WNDCLASSA control = {};
    control.lpfnWndProc = staticProc;
    control.lpszClassName = kStaticClass;
    ui().classes[kStaticClass] = control;
    WNDCLASSA dialog = {};
    dialog.lpfnWndProc = dialogProc;
    dialog.lpszClassName = kDialogClass;
    ui().classes[kDialogClass] = dialog;
}

bool createSdlWindow(HWND window, HICON icon) {
    if (!ensureVideo()) return false;
    // Made hidden; ShowWindow shows it.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (window->exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (window->style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    const int x = window->x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : window->x;
    const int y = window->x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : window->y;
    // SDL is given the client size, so the drawable area matches clientWidth × clientHeight.
    window->sdlWindow = SDL_CreateWindow(window->text.c_str(), x, y, window->clientWidth,
                                         window->clientHeight, flags);
    if (!window->sdlWindow) return false;
    window->renderer = SDL_CreateRenderer(window->sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    if (!window->renderer) {
        SDL_DestroyWindow(window->sdlWindow);
        window->sdlWindow = nullptr;
        return false;
    }
    // The icon comes from the class, and only a GDI_ICON with a template is used.
    if (icon && icon->kind == GDI_ICON && icon->icon) {
        SDL_Surface* surface = iconSurface(icon->icon);
        if (surface) {
            SDL_SetWindowIcon(window->sdlWindow, surface);
            SDL_FreeSurface(surface);
        }
    }
    return true;
}

void releaseWindow(HWND window) {
    // The texture goes before the renderer that made it, and the renderer before its window.
    if (window->texture) SDL_DestroyTexture(window->texture);
    if (window->renderer) SDL_DestroyRenderer(window->renderer);
    if (window->sdlWindow) SDL_DestroyWindow(window->sdlWindow);
    delete window;
}

void destroyTree(HWND window) {
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        if (window->destroying) return;
    }
    // The window hears of its end before its children do, and all of them
    // while they still exist.
    callProc(window, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        window->destroying = true;
        // Copied, so the loop does not depend on the vector while procedures run unlocked.
        children = window->children;
    }
    for (HWND child : children) destroyTree(child);
}

// The caller holds the lock. Records are freed depth first, and their HWND values then fail
// alive().
void removeTree(HWND window) {
    for (HWND child : window->children) removeTree(child);
    ui().windows.erase(window);
    releaseWindow(window);
}

}  // namespace

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    // A class needs both a name and a procedure.
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
    registerSystemClasses();
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    const std::string key = classKey(windowClass->lpszClassName);
    // An empty name or one already registered, system names included, gives 0.
    if (key.empty() || ui().classes.count(key)) return 0;
    ui().classes[key] = *windowClass;
    // The atom counts the classes: after the two system classes, the first user class gets 0xC003.
    return static_cast<ATOM>(0xC000 + ui().classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    const std::string key = classKey(className);
    // The system classes cannot be removed, and neither can a class that still has windows.
    if (key == kStaticClass || key == kDialogClass) return FALSE;
    for (HWND window : ui().windows)
        if (window->className == key) return FALSE;
    return ui().classes.erase(key) ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE, LPVOID param) {
    registerSystemClasses();
    // Before the first window exists every thread qualifies; the creator then becomes the owner.
    if (!onOwnerThread()) return nullptr;  // windows are made on the user-interface thread
    WNDCLASSA windowClass;
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        auto found = ui().classes.find(classKey(className));
        if (found == ui().classes.end()) return nullptr;
        windowClass = found->second;
        // A child needs a live parent.
        if ((style & WS_CHILD) && !alive(parent)) return nullptr;
    }
    HWND window = new WindowRecord;
    window->className = classKey(className);
    window->proc = windowClass.lpfnWndProc;
    window->style = style;
    window->exStyle = exStyle;
    window->text = windowName ? windowName : "";
    window->x = x;
    window->y = y;
    if (style & WS_CHILD) {
        window->parent = parent;
        window->id = static_cast<int>(reinterpret_cast<ULONG_PTR>(menu));
        window->width = std::max(0, width);
        window->height = std::max(0, height);
        window->clientWidth = window->width;
        window->clientHeight = window->height;
    } else {
        // CW_USEDEFAULT gives 646 × 512 outer. With WS_CAPTION the client is 640 × 480; without it
        // the client equals the outer size.
        window->width = width == CW_USEDEFAULT ? kDefaultWidth + 2 * kFrameWidth : width;
        window->height = width == CW_USEDEFAULT ? kDefaultHeight + 2 * kFrameWidth + kCaptionHeight : height;
        const bool framed = (style & WS_CAPTION) != 0;
        // At least 1 px, so SDL never gets a zero size.
        window->clientWidth = std::max(1, window->width - (framed ? 2 * kFrameWidth : 0));
        window->clientHeight =
            std::max(1, window->height - (framed ? 2 * kFrameWidth + kCaptionHeight : 0));
        // Only top-level windows get an SDL window; children draw into their top-level's.
        if (!createSdlWindow(window, windowClass.hIcon)) {
            releaseWindow(window);
            return nullptr;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        if (!ui().ownerSet) {
            ui().owner = std::this_thread::get_id();
            ui().ownerSet = true;
        }
        ui().windows.insert(window);
        // Registered only after the SDL window succeeded, so a failed create leaves nothing
        // behind.
        if (window->parent) window->parent->children.push_back(window);
    }
    // A WM_CREATE result of −1 cancels creation: the window is destroyed and null returned.
    if (callProc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE.
    if (!alive(window)) return nullptr;
    // Every new window gets a WM_SIZE with its client size before it is shown.
    sendSize(window);
    if (style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
    return window;
}

BOOL DestroyWindow(HWND window) {
    if (!alive(window)) return FALSE;
    // On another thread the whole call is carried out on the user-interface thread, and its result
    // is passed back.
    if (!onOwnerThread()) return static_cast<BOOL>(runOnOwner([window] { return DestroyWindow(window); }));
    destroyTree(window);
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    if (window->parent) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
        markDirty(window->parent);
    }
    removeTree(window);
    // Posted messages for windows now gone are dropped; messages with a null hwnd stay.
    for (auto it = ui().posted.begin(); it != ui().posted.end();)
        it = ui().windows.count(it->message.hwnd) || !it->message.hwnd ? it + 1 : ui().posted.erase(it);
    // Once the last window is gone the owner is cleared, so another thread may create windows.
    if (ui().windows.empty()) ui().ownerSet = false;
    return TRUE;
}

BOOL IsWindow(HWND window) { return alive(window) ? TRUE : FALSE; }

BOOL ShowWindow(HWND window, int command) {
    if (!alive(window)) return FALSE;
    if (!onOwnerThread())
        return static_cast<BOOL>(runOnOwner([=] { return ShowWindow(window, command); }));
    bool wasVisible = false;
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        wasVisible = window->visible;
        // Any command but SW_HIDE makes the window visible. The previous visibility is returned.
        window->visible = command != SW_HIDE;
        markDirty(window);
    }
    if (window->sdlWindow) {
        if (command == SW_HIDE) {
            SDL_HideWindow(window->sdlWindow);
        } else {
            SDL_ShowWindow(window->sdlWindow);
            // Shown first, then minimized, and the procedure hears WM_SIZE with SIZE_MINIMIZED.
            if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) {
                SDL_MinimizeWindow(window->sdlWindow);
                setMinimized(window, true);
            } else if (window->minimized) {
                SDL_RestoreWindow(window->sdlWindow);
                setMinimized(window, false);
            }
        }
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
    if (!alive(window)) return FALSE;
    if (!onOwnerThread()) return static_cast<BOOL>(runOnOwner([=] { return UpdateWindow(window); }));
    HWND top = topLevelOf(window);
    // Paints at once, whether or not the window was dirty.
    paintTopLevel(top);
    return TRUE;
}

BOOL IsIconic(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    return alive(window) && window->minimized ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    if (!alive(window)) return FALSE;
    if (!onOwnerThread())
        return static_cast<BOOL>(runOnOwner([=] { return SetWindowPos(window, nullptr, x, y, width, height, flags); }));
    bool resized = false;
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        // Only children move or change size. For a top-level window the call just marks it for
        // repaint.
        if (!(flags & SWP_NOMOVE) && window->parent) {
            window->x = x;
            window->y = y;
        }
        // Top-level windows keep their size: none of ours can be resized.
        if (!(flags & SWP_NOSIZE) && window->parent) {
            width = std::max(0, width);
            height = std::max(0, height);
            // WM_SIZE is sent only when the size really changed.
            resized = width != window->width || height != window->height;
            window->width = window->clientWidth = width;
            window->height = window->clientHeight = height;
        }
        markDirty(window);
    }
    if (resized) sendSize(window);
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    if (!rect || !alive(window)) return FALSE;
    rect->left = rect->top = 0;
    // A minimized top-level window has no client area.
    rect->right = window->minimized ? 0 : window->clientWidth;
    rect->bottom = window->minimized ? 0 : window->clientHeight;
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    if (!rect || !alive(window)) return FALSE;
    int x = window->x == CW_USEDEFAULT ? 0 : window->x;
    int y = window->x == CW_USEDEFAULT ? 0 : window->y;
    if (window->sdlWindow) {
        // SDL reports the client's position, so frame and caption are taken off: a client at (100,
        // 100) gives an outer corner at (97, 71).
        SDL_GetWindowPosition(window->sdlWindow, &x, &y);
        x -= kFrameWidth;
        y -= kFrameWidth + kCaptionHeight;
    }
    rect->left = x;
    rect->top = y;
    rect->right = x + window->width;
    rect->bottom = y + window->height;
    return TRUE;
}

int GetWindowTextA(HWND window, LPSTR text, int capacity) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    if (!text || capacity <= 0 || !alive(window)) return 0;
    // At most capacity − 1 characters plus a terminator: "Hello" with capacity 4 gives "Hel" and
    // returns 3.
    const int n = std::min(capacity - 1, static_cast<int>(window->text.size()));
    std::memcpy(text, window->text.data(), static_cast<size_t>(n));
    text[n] = '\0';
    return n;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    if (!alive(window)) return 0;
    // WS_VISIBLE reflects current visibility rather than the style given at creation.
    if (index == GWL_STYLE) return static_cast<LONG_PTR>(window->style | (window->visible ? WS_VISIBLE : 0));
    if (index == GWL_EXSTYLE) return static_cast<LONG_PTR>(window->exStyle);
    return 0;
}

HWND GetParent(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    return alive(window) ? window->parent : nullptr;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM initParam) {
    const ResourceEntry* entry = FindResourceEntry(instance, RT_DIALOG, templateName);
    if (!entry || !entry->data) return nullptr;
    const DialogTemplate& dialog = *static_cast<const DialogTemplate*>(entry->data);
    // A child dialog needs a live parent.
    if ((dialog.style & WS_CHILD) && !alive(parent)) return nullptr;
    auto pixelsX = [](int units) { return units * kDialogBaseX / 4; };
    auto pixelsY = [](int units) { return units * kDialogBaseY / 8; };
    // Made hidden, so that the procedure sees its controls before anything shows.
    HWND window = CreateWindowExA(dialog.exStyle, dialog.windowClass ? dialog.windowClass : kDialogClass,
                                  dialog.title, dialog.style & ~WS_VISIBLE, pixelsX(dialog.x),
                                  pixelsY(dialog.y), pixelsX(dialog.cx), pixelsY(dialog.cy), parent,
                                  nullptr, instance, nullptr);
    if (!window) return nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        window->dialogProc = proc;
    }
    // Each item is made a child, whatever its style says. If one fails, the dialog and every item
    // made so far are destroyed.
    for (int i = 0; i < dialog.itemCount; ++i) {
        const DialogItemTemplate& item = dialog.items[i];
        HMENU id = reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(item.id));
        if (!CreateWindowExA(item.exStyle, item.windowClass, item.title, item.style | WS_CHILD,
                             pixelsX(item.x), pixelsY(item.y), pixelsX(item.cx), pixelsY(item.cy), window,
                             id, instance, nullptr)) {
            DestroyWindow(window);
            return nullptr;
        }
    }
    // Delivered through the class procedure; for the default dialog class that passes it to proc.
    callProc(window, WM_INITDIALOG, 0, initParam);
    if (!alive(window)) return nullptr;
    if (dialog.style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
    return window;
}

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    if (!alive(dialog)) return nullptr;
    // The first live child with that id, in creation order.
    for (HWND child : dialog->children)
        if (child->id == id && !child->destroying) return child;
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    return alive(window) ? window->id : 0;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    // Closing destroys by default; the dialog class procedure stops this for dialogs.
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!alive(window)) return 0;
    // The window may be destroyed while the call waits its turn.
    return runOnOwner([=] { return alive(window) ? callProc(window, message, wParam, lParam) : 0; });
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    // A null hwnd is accepted: the message stays queued through DestroyWindow's filtering, but
    // DispatchMessageA ignores it.
    if (window && !alive(window)) return FALSE;
    PostedMessage posted = {};
    posted.message.hwnd = window;
    posted.message.message = message;
    posted.message.wParam = wParam;
    posted.message.lParam = lParam;
    posted.message.time = GetTickCount();  // any thread may post: no SDL here
    ui().posted.push_back(posted);
    ui().changed.notify_all();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    ui().quitPending = true;
    ui().quitCode = exitCode;
    ui().changed.notify_all();
}

// The filters are ignored: the oldest posted message is returned, whatever window it is for.
BOOL PeekMessageA(LPMSG message, HWND, UINT, UINT, UINT remove) {
    pumpPlatform();
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    if (!ui().posted.empty()) {
        const PostedMessage& front = ui().posted.front();
        if (message) *message = front.message;
        if (remove & PM_REMOVE) {
            // Keyboard modifiers change only when a message is removed, not when it is merely
            // peeked.
            if (front.fromKeyboard) ui().keyModifiers = front.modifiers;
            ui().posted.pop_front();
        }
        return TRUE;
    }
    // The quit message comes when nothing else waits.
    if (ui().quitPending) {
        // WM_QUIT carries the exit code in wParam and stays pending until removed.
        if (message) {
            *message = MSG{};
            message->message = WM_QUIT;
            message->wParam = static_cast<WPARAM>(ui().quitCode);
        }
        if (remove & PM_REMOVE) ui().quitPending = false;
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
    MSG fetched;
    while (!PeekMessageA(&fetched, window, filterMin, filterMax, PM_REMOVE)) {
        std::unique_lock<std::recursive_mutex> lock(ui().lock);
        // A timed wait is needed because SDL events do not notify changed; each pass pumps SDL
        // again.
        ui().changed.wait_for(lock, std::chrono::milliseconds(kIdleWaitMs));
    }
    if (message) *message = fetched;
    // FALSE only for WM_QUIT, which ends the caller's loop.
    return fetched.message == WM_QUIT ? FALSE : TRUE;
}

// No character messages are ever made from key messages.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
    if (!message || !message->hwnd) return 0;
    return callProc(message->hwnd, message->message, message->wParam, message->lParam);
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    // Always written to stderr. A box also appears only under a real display driver.
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    // Headless video drivers have no one to show a box to.
    if (ensureVideo()) {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0)
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption ? caption : "", text ? text : "", nullptr);
    }
    return IDOK;
}

SHORT GetKeyState(int virtualKey) {
    SDL_Keymod modifiers;
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        modifiers = ui().keyModifiers;
    }
    int mask = 0;
    if (virtualKey == VK_SHIFT) mask = KMOD_SHIFT;
    if (virtualKey == VK_CONTROL) mask = KMOD_CTRL;
    if (virtualKey == VK_MENU) mask = KMOD_ALT;
    return (modifiers & mask) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL OpenClipboard(HWND) {
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    // One opener at a time for the whole process: a second open fails until the opening thread
    // closes it.
    if (ui().clipboardOpen) return FALSE;
    ui().clipboardOpen = true;
    ui().clipboardThread = std::this_thread::get_id();
    return TRUE;
}

BOOL CloseClipboard() {
    if (!clipboardOpenHere()) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    ui().clipboardOpen = false;
    // GlobalFree returns null, so this frees the last block handed out and clears the field; that
    // handle is unusable after closing.
    ui().clipboardRead = GlobalFree(ui().clipboardRead);
    return TRUE;
}

// The clipboard is SDL's video subsystem's: started, like every SDL call, on
// the user-interface thread.
BOOL EmptyClipboard() {
    if (!clipboardOpenHere()) return FALSE;
    {
        std::lock_guard<std::recursive_mutex> guard(ui().lock);
        ui().clipboardWritten = GlobalFree(ui().clipboardWritten);
    }
    return static_cast<BOOL>(
        runOnOwner([] { return ensureVideo() && SDL_SetClipboardText("") == 0 ? TRUE : FALSE; }));
}

HANDLE SetClipboardData(UINT format, HANDLE memory) {
    if (format != CF_TEXT || !memory || !clipboardOpenHere()) return nullptr;
    const char* bytes = static_cast<const char*>(GlobalLock(memory));
    // strnlen is bounded by GlobalSize, so a block with no terminator is read only up to its size.
    const std::string text(bytes, strnlen(bytes, GlobalSize(memory)));
    GlobalUnlock(memory);
    const bool set =
        runOnOwner([&text] { return ensureVideo() && SDL_SetClipboardText(text.c_str()) == 0 ? TRUE : FALSE; });
    // On failure the block stays the caller's, as on Win32.
    if (!set) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    GlobalFree(ui().clipboardWritten);
    // From here the clipboard owns the block and frees it on the next set or empty.
    ui().clipboardWritten = memory;
    return memory;
}

HANDLE GetClipboardData(UINT format) {
    if (format != CF_TEXT || !clipboardOpenHere()) return nullptr;
    std::string text;
    const bool got = runOnOwner([&text] {
        if (!ensureVideo()) return FALSE;
        char* held = SDL_GetClipboardText();
        if (held) text = held;
        SDL_free(held);
        return TRUE;
    });
    if (!got) return nullptr;
    // A fresh block each call, with room for the terminator. The clipboard keeps only the latest
    // one, freeing it on the next call or at CloseClipboard.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (!block) return nullptr;
    std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    std::lock_guard<std::recursive_mutex> guard(ui().lock);
    GlobalFree(ui().clipboardRead);
    ui().clipboardRead = block;
    return block;
}
