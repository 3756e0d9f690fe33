/*
 * Checks the Win32-style calls declared in windows.h against the behaviour the program relies on:
 * DIB sections and GDI deletion, window classes, top-level windows and their size and quit
 * messages, SendMessage across threads, dialogs built from a resource table, picture controls and
 * the clipboard. Windows are made on SDL's dummy video driver unless SDL_VIDEODRIVER is already
 * set. Top-level windows made here use recordingProc, which logs into the global seen;
 * makeTopLevel clears that log just before creating, so the log starts with the new window. Tests
 * that pump messages end through WM_DESTROY, whose PostQuitMessage(7) stops runLoop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "windows.h"
#include "win_resource.h"

namespace {

// Windows are made with SDL's headless driver unless the caller chose one.
struct HeadlessVideo : ::testing::Environment {
    // The 0 leaves an existing value alone, so a driver the caller chose wins; gtest runs this
    // before any test.
    void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 0); }
};
const auto* const kHeadless = ::testing::AddGlobalTestEnvironment(new HeadlessVideo);

// Zeroed so every field not set here is 0; a positive height means bottom-up rows, the only layout
// the DIB tests expect to be made.
BITMAPINFO header(LONG width, LONG height, WORD bits = 24, DWORD compression = BI_RGB) {
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = compression;
    return info;
}

// What a window procedure saw, for the tests to look at.
struct Seen {
    std::vector<UINT> messages;
    std::vector<LPARAM> sizes;
    std::vector<WPARAM> sizeKinds;
    std::thread::id thread;
};
// Global, because a window procedure has no pointer back to the test; makeTopLevel resets it.
Seen seen;

// WM_DESTROY posts quit code 7, which runLoop returns; WM_USER is answered with twice wParam, so a
// send of 21 gets 42.
LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.messages.push_back(message);
    seen.thread = std::this_thread::get_id();
    if (message == WM_SIZE) {
        seen.sizes.push_back(lParam);
        seen.sizeKinds.push_back(wParam);
    }
    if (message == WM_DESTROY) PostQuitMessage(7);
    if (message == WM_USER) return static_cast<LRESULT>(wParam * 2);
    return DefWindowProcA(window, message, wParam, lParam);
}

const char kClass[] = "UiTestClass";

// seen is cleared after registering and before creating, so WM_CREATE is the first message
// recorded. The 646 x 512 outer size is expected to leave a 640 x 480 client area, 6 and 32 pixels
// less.
HWND makeTopLevel() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = recordingProc;
    windowClass.lpszClassName = kClass;
    RegisterClassA(&windowClass);  // may already be there from an earlier test
    seen = Seen{};
    return CreateWindowExA(WS_EX_TOPMOST, kClass, "Test", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                           CW_USEDEFAULT, CW_USEDEFAULT, 646, 512, nullptr, nullptr, nullptr, nullptr);
}

// Pumps until the quit message comes; returns its exit code.
int runLoop() {
    // GetMessageA returns 0 on WM_QUIT, leaving its wParam, the code given to PostQuitMessage, in
    // message.
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) DispatchMessageA(&message);
    return static_cast<int>(message.wParam);
}

// One Static control with id 1001 showing a bitmap; the tests look it up by that id.
const DialogItemTemplate kItems[] = {
    {WS_EX_STATICEDGE, WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, 7, 7, 16, 14, 1001, "Static", ""},
};
const DialogTemplate kDialog = {0, WS_CHILD | WS_VISIBLE, 0, 0, 186, 90, nullptr, nullptr, "", 8, 400, 0, 1,
                                "MS Shell Dlg", 1, kItems};
// Dialog 102 is the only resource, so any other id finds no template.
const ResourceEntry kResources[] = {{RT_DIALOG, 102, &kDialog}};
ModuleRecord testModule = {"test", kResources, 1};

}  // namespace

// The stride is width times 3 bytes rounded up to a multiple of 4: 16 x 3 = 48 stays 48, 5 x 3 =
// 15 becomes 16. Negative heights, zero width, other bit counts, compression and 2^20 x 2^20
// pixels (3 TiB) are refused.
TEST(Dib, OnlyBottomUpUncompressedTrueColourBitmapsAreMade) {
    struct Case {
        const char* name;
        BITMAPINFO info;
        bool made;
        int stride;
    } cases[] = {
        {"16 x 12", header(16, 12), true, 48},
        {"row padded to 4 bytes", header(5, 3), true, 16},
        {"top-down", header(16, -12), false, 0},
        {"zero width", header(0, 12), false, 0},
        {"32 bits", header(16, 12, 32), false, 0},
        {"compressed", header(16, 12, 24, 1), false, 0},
        {"absurd size", header(1 << 20, 1 << 20), false, 0},
    };
    for (const Case& c : cases) {
        // Not null beforehand, so a refused call must write nullptr back.
        void* bits = reinterpret_cast<void*>(1);
        HBITMAP bitmap = CreateDIBSection(nullptr, &c.info, DIB_RGB_COLORS, &bits, nullptr, 0);
        EXPECT_EQ(bitmap != nullptr, c.made) << c.name;
        if (!bitmap) {
            EXPECT_EQ(bits, nullptr) << c.name;
            continue;
        }
        BITMAP description;
        ASSERT_EQ(GetObjectA(bitmap, sizeof description, &description), static_cast<int>(sizeof description));
        EXPECT_EQ(description.bmWidthBytes, c.stride) << c.name;
        EXPECT_EQ(description.bmBits, bits) << c.name;
        // Fresh pixels are black, and all of them can be written.
        const size_t bytes = static_cast<size_t>(c.stride) * c.info.bmiHeader.biHeight;
        // For 16 x 12, bytes = 48 x 12 = 576 and the last pixel byte is index 575; the memset then
        // writes every byte.
        EXPECT_EQ(static_cast<unsigned char*>(bits)[bytes - 1], 0) << c.name;
        std::memset(bits, 0x5a, bytes);
        EXPECT_TRUE(DeleteObject(bitmap)) << c.name;
    }
}

// A second delete of the same bitmap fails and its handle describes nothing; deleting a stock
// brush reports success but the same stock handle stays in use.
TEST(Dib, DeletingTwiceOrDeletingAStockObjectDoesNoHarm) {
    BITMAPINFO info = header(4, 4);
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(GetObjectA(bitmap, 0, nullptr), 0);
    HGDIOBJ brush = GetStockObject(NULL_BRUSH);
    ASSERT_NE(brush, nullptr);
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(GetStockObject(NULL_BRUSH), brush);
}

// A second class under a name that differs only in case is refused, and a window of an
// unregistered class is not made.
TEST(Window, ClassNamesAreRegisteredOnce) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = recordingProc;
    windowClass.lpszClassName = "OnceClass";
    EXPECT_NE(RegisterClassA(&windowClass), 0);
    windowClass.lpszClassName = "onceclass";  // class names ignore case
    EXPECT_EQ(RegisterClassA(&windowClass), 0);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_CAPTION, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
}

// sizes.back() is the last WM_SIZE, width in the low word and height in the high word;
// GetWindowTextA returns the 4 characters copied.
TEST(Window, CaptionedWindowOf646x512HasA640x480ClientArea) {
    HWND window = makeTopLevel();
    ASSERT_NE(window, nullptr);
    RECT rc;
    ASSERT_TRUE(GetClientRect(window, &rc));
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.right, 640);
    EXPECT_EQ(rc.bottom, 480);
    ASSERT_GE(seen.messages.size(), 2u);
    EXPECT_EQ(seen.messages[0], static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(seen.sizes.back(), MAKELPARAM(640, 480));
    char title[32];
    EXPECT_EQ(GetWindowTextA(window, title, sizeof title), 4);
    EXPECT_STREQ(title, "Test");
    EXPECT_EQ(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
    // Only children move and resize; the top-level window keeps its size.
    EXPECT_TRUE(SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOZORDER));
    // SetWindowPos reported success, yet the width is still 640.
    GetClientRect(window, &rc);
    EXPECT_EQ(rc.right, 640);
    DestroyWindow(window);
}

TEST(Window, MinimizeReportsAnEmptyClientAreaAndRestoreTheFullOne) {
    HWND window = makeTopLevel();
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    // Cleared after showing, so only the WM_SIZE from minimizing and from restoring remain:
    // exactly two.
    seen.sizes.clear();
    seen.sizeKinds.clear();
    ShowWindow(window, SW_MINIMIZE);
    RECT rc;
    GetClientRect(window, &rc);
    EXPECT_EQ(rc.right - rc.left, 0);
    EXPECT_EQ(rc.bottom - rc.top, 0);
    EXPECT_TRUE(IsIconic(window));
    ShowWindow(window, SW_RESTORE);
    GetClientRect(window, &rc);
    EXPECT_EQ(rc.right, 640);
    ASSERT_EQ(seen.sizes.size(), 2u);
    EXPECT_EQ(seen.sizeKinds[0], static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_EQ(seen.sizes[0], MAKELPARAM(0, 0));
    EXPECT_EQ(seen.sizeKinds[1], static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(seen.sizes[1], MAKELPARAM(640, 480));
    DestroyWindow(window);
}

TEST(Window, CloseDestroysTheWindowAndTheQuitMessageEndsTheLoop) {
    HWND window = makeTopLevel();
    ASSERT_NE(window, nullptr);
    // Only queued here; PeekMessageA with PM_NOREMOVE sees it without taking it. runLoop
    // dispatches it, DefWindowProcA destroys the window, and WM_DESTROY posts the quit.
    PostMessageA(window, WM_CLOSE, 0, 0);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(runLoop(), 7);  // the code given to PostQuitMessage
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
}

TEST(Window, SendMessageFromAnotherThreadRunsOnTheWindowsThreadWhileTheSenderWaits) {
    HWND window = makeTopLevel();
    ASSERT_NE(window, nullptr);
    std::atomic<LRESULT> answer{0};
    // SendMessageA blocks the worker until runLoop on this thread dispatches WM_USER, which
    // seen.thread then shows; the loop ends only when the worker's WM_CLOSE leads to the quit.
    std::thread worker([window, &answer] {
        answer = SendMessageA(window, WM_USER, 21, 0);
        // Only once the answer is in does the worker close the window.
        PostMessageA(window, WM_CLOSE, 0, 0);
    });
    runLoop();
    worker.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    // A window that is gone answers nothing and does not block the sender.
    std::thread late([window, &answer] { answer = SendMessageA(window, WM_USER, 1, 0); });
    late.join();
    EXPECT_EQ(answer.load(), 0);
}

// The dialog is a child of window, so destroying window also destroys the dialog and its control;
// unlike a top-level window, the control does resize.
TEST(Dialog, TemplateMakesTheDialogAndItsPictureControl) {
    HWND window = makeTopLevel();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(CreateDialogParamA(&testModule, MAKEINTRESOURCEA(999), window, nullptr, 0), nullptr);
    HWND dialog = CreateDialogParamA(&testModule, MAKEINTRESOURCEA(102), window, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetParent(dialog), window);
    HWND control = GetDlgItem(dialog, 1001);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetDlgItem(dialog, 1002), nullptr);
    EXPECT_EQ(GetDlgCtrlID(control), 1001);
    EXPECT_EQ(GetWindowLongPtrA(control, GWL_STYLE) & (SS_CENTERIMAGE | WS_VISIBLE), SS_CENTERIMAGE | WS_VISIBLE);
    EXPECT_TRUE(SetWindowPos(control, nullptr, 0, 0, 640, 480, SWP_NOZORDER));
    RECT rc;
    GetClientRect(control, &rc);
    EXPECT_EQ(rc.right, 640);
    EXPECT_EQ(rc.bottom, 480);
    DestroyWindow(window);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(control));
}

TEST(Dialog, PictureControlHandsBackThePreviousBitmapAndPaintsTheCurrentOne) {
    HWND window = makeTopLevel();
    ASSERT_NE(window, nullptr);
    HWND dialog = CreateDialogParamA(&testModule, MAKEINTRESOURCEA(102), window, nullptr, 0);
    HWND control = GetDlgItem(dialog, 1001);
    ASSERT_NE(control, nullptr);
    ShowWindow(window, SW_SHOW);
    BITMAPINFO info = header(16, 12);
    HBITMAP first = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HBITMAP second = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    // The first STM_SETIMAGE returns 0 as no bitmap was set before; the next returns the bitmap it
    // replaces, which the test then deletes itself.
    EXPECT_EQ(SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(first)), 0);
    UpdateWindow(window);
    EXPECT_EQ(SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(second)),
              reinterpret_cast<LRESULT>(first));
    EXPECT_EQ(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(second));
    DeleteObject(first);
    // Painting after the shown bitmap was deleted must not read freed pixels.
    DeleteObject(second);
    UpdateWindow(window);
    DestroyWindow(window);
}

namespace {

// A moveable block holding the text and its terminating NUL; it stays the caller's until
// SetClipboardData accepts it.
HGLOBAL textBlock(const char* text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::memcpy(GlobalLock(block), text, std::strlen(text) + 1);
    GlobalUnlock(block);
    return block;
}

std::string clipboardText() {
    if (!OpenClipboard(nullptr)) return "<busy>";
    HANDLE data = GetClipboardData(CF_TEXT);
    std::string text = data ? static_cast<const char*>(GlobalLock(data)) : "<none>";
    CloseClipboard();
    return text;
}

}  // namespace

TEST(Clipboard, TextSetWhileOpenIsReadBackAndTheClipboardOwnsTheBlock) {
    HWND window = makeTopLevel();  // the clipboard needs the video subsystem
    ASSERT_NE(window, nullptr);

    // Not open: nothing is taken, the block stays the caller's.
    HGLOBAL refused = textBlock("refused");
    // With the clipboard closed the block is refused; GlobalFree returns nullptr when it frees the
    // block.
    EXPECT_EQ(SetClipboardData(CF_TEXT, refused), nullptr);
    EXPECT_EQ(GlobalFree(refused), nullptr);

    ASSERT_TRUE(OpenClipboard(window));
    // Opening again, even by the same window, fails until CloseClipboard.
    EXPECT_FALSE(OpenClipboard(window));  // one opener at a time
    EXPECT_TRUE(EmptyClipboard());
    HGLOBAL block = textBlock("LOT-0042\nSECOND");
    // Accepted: the return is the block itself, now the clipboard's, so the test does not free it.
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    HGLOBAL bitmap = textBlock("");
    // Any format but CF_TEXT is refused and its block stays the caller's, freed on the next line.
    EXPECT_EQ(SetClipboardData(2, bitmap), nullptr) << "only CF_TEXT";
    GlobalFree(bitmap);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());

    // Read back after closing, through a fresh open with no owner; the newline survives.
    EXPECT_EQ(clipboardText(), "LOT-0042\nSECOND");
    DestroyWindow(window);
}
