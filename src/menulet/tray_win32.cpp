// The tray on Windows: one notification-area icon (Shell_NotifyIconW) owned by a hidden
// window whose message loop runs on the main thread. Other threads change the icon, the
// tooltip and the label under a lock and post a message; the loop talks to the shell. The menu is drawn
// from the plain menu data each time it opens, submenus as popups of their own.

#include "platform/text_win32.h"
// After windows.h.
#include <objbase.h>
#include <shellapi.h>
#include <wincodec.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "menulet/notify_parts.h"
#include "menulet/tray.h"

namespace orvane::menulet {

namespace {

using platform::Widen;

constexpr UINT kIconId = 1;
constexpr UINT kNotifyMessage = WM_APP + 1;   // from the shell: something happened on the icon
constexpr UINT kChangedMessage = WM_APP + 2;  // from our threads: icon, tooltip or label changed
constexpr UINT kLinesMessage = WM_APP + 3;    // from our threads: the menu's lines changed
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryMillis = 3000;
constexpr UINT_PTR kOpenTimer = 2;
// How long a click waits for the run that the menu's opening started before the menu shows
// what it has; a plugin's own time-out may be a minute.
constexpr UINT kOpenWaitMillis = 5000;
constexpr wchar_t kWindowClass[] = L"OrvaneMenuletTray";

using DpiForWindowFn = UINT(WINAPI*)(HWND);
using MetricsForDpiFn = int(WINAPI*)(int, UINT);

class Win32Tray final : public Tray {
 public:
  ~Win32Tray() override {
    if (icon_ != nullptr) ::DestroyIcon(icon_);
  }

  void Run(std::function<void()> onReady) override;
  Result<void> SetIcon(std::span<const unsigned char> ico) override;
  void SetTooltip(const std::string& text) override;
  // No text beside the icon here: the tooltip carries it.
  void SetLabel(const std::string& text) override;
  void SetIconText(const IconText& text) override;
  // The shell keeps an icon whose window has gone until the pointer passes over it.
  void Remove() override;

 protected:
  // The menu is drawn afresh each time it opens: nothing to do while it is closed, unless a
  // click waits for the lines of a run.
  void layoutChanged() override {
    if (awaitingLines_.load()) ::PostMessageW(hwnd_, kLinesMessage, 0, 0);
  }
  void lineChanged(std::int32_t) override {}

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

  void changed() { ::PostMessageW(hwnd_, kChangedMessage, 0, 0); }
  void show();
  void makeIcon();
  int smallIconSize() const;
  // A click asks for the menu: at once, or once the run its opening started has replaced the
  // plugin's lines.
  void menuAsked(int x, int y);
  void openPending();
  void openMenu(int x, int y);

  // Set once, before the start-up task begins; Remove, which may come sooner, reads it under
  // shellMutex_.
  HWND hwnd_ = nullptr;
  UINT taskbarCreated_ = 0;
  // Loop thread only.
  bool added_ = false;
  bool version4_ = false;
  HICON icon_ = nullptr;
  int iconSize_ = 0;
  bool pending_ = false;  // a click waits for lines before its menu shows
  POINT pendingAt_{};
  std::uint32_t pendingRevision_ = 0;
  std::atomic<bool> awaitingLines_{false};

  // Held while the loop talks to the shell and while Remove does, so that no add follows the
  // removal: the icon would outlive the process.
  std::mutex shellMutex_;
  bool removed_ = false;

  std::mutex stateMutex_;  // guards what follows
  bool visible_ = false;
  bool iconChanged_ = false;
  std::vector<unsigned char> ico_;
  IconText iconText_;  // drawn in place of ico_ while not empty
  std::string tooltip_;
  std::string label_;
};

// ---- threads other than the loop ----

Result<void> Win32Tray::SetIcon(std::span<const unsigned char> ico) {
  auto images = ReadIconDirectory(ico);
  {
    std::lock_guard lock(stateMutex_);
    ico_.assign(ico.begin(), ico.end());
    if (!images) ico_.clear();  // shown without an image, so that its menu is still reachable
    iconChanged_ = true;
    visible_ = true;
  }
  changed();
  if (!images) return Error{images.error()};
  return {};
}

void Win32Tray::SetTooltip(const std::string& text) {
  {
    std::lock_guard lock(stateMutex_);
    tooltip_ = text;
  }
  changed();
}

void Win32Tray::SetLabel(const std::string& text) {
  {
    std::lock_guard lock(stateMutex_);
    if (label_ == text) return;
    label_ = text;
  }
  changed();
}

void Win32Tray::SetIconText(const IconText& text) {
  {
    std::lock_guard lock(stateMutex_);
    if (iconText_ == text) return;
    iconText_ = text;
    iconChanged_ = true;
  }
  changed();
}

void Win32Tray::Remove() {
  std::lock_guard shell(shellMutex_);
  removed_ = true;
  if (hwnd_ == nullptr) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd_;
  data.uID = kIconId;
  ::Shell_NotifyIconW(NIM_DELETE, &data);
}

// ---- the loop ----

void Win32Tray::Run(std::function<void()> onReady) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // The menus' pictures are decoded by COM objects, on this thread.
  (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Sent to every top-level window when the task bar (re)starts; the icons must be added again.
  taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Win32Tray::windowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassExW(&windowClass);
  // A hidden top-level window, not a message-only one: those never see the broadcast of
  // TaskbarCreated.
  const HWND window =
      ::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, this);
  {
    std::lock_guard shell(shellMutex_);
    hwnd_ = window;
  }
  if (hwnd_ != nullptr && taskbarCreated_ != 0) {
    // An elevated process would otherwise not receive it from the unelevated shell.
    ::ChangeWindowMessageFilterEx(hwnd_, taskbarCreated_, MSGFLT_ALLOW, nullptr);
  }
  try {
    std::thread(std::move(onReady)).detach();
  } catch (const std::system_error&) {
    // Without a start-up task there is nothing to show; the process stays idle.
  }
  if (hwnd_ == nullptr) {
    // No window, no icon: stay idle like a tray process whose start-up stopped.
    for (;;) ::Sleep(INFINITE);
  }
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

LRESULT CALLBACK Win32Tray::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<Win32Tray*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (tray == nullptr || tray->hwnd_ != hwnd) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  return tray->handle(message, wParam, lParam);
}

LRESULT Win32Tray::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    added_ = false;
    iconSize_ = 0;  // the new task bar may use another size (a DPI change restarts it too)
    show();
    return 0;
  }
  switch (message) {
    case kChangedMessage: show(); return 0;
    case kLinesMessage:
      if (pending_ && Menu().revision != pendingRevision_) openPending();
      return 0;
    case WM_TIMER:
      if (wParam == kRetryTimer) show();
      if (wParam == kOpenTimer) openPending();
      return 0;
    case kNotifyMessage: {
      // Version 4 puts the event in the low word and the anchor point in wParam; the old
      // protocol sends the mouse message itself. Either button opens the menu: the icon has
      // nothing else to do.
      const UINT event = version4_ ? LOWORD(lParam) : static_cast<UINT>(lParam);
      if (version4_ && (event == WM_CONTEXTMENU || event == NIN_SELECT)) {
        menuAsked(static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam)));
      } else if (!version4_ && (event == WM_RBUTTONUP || event == WM_LBUTTONUP)) {
        POINT at{};
        ::GetCursorPos(&at);
        menuAsked(at.x, at.y);
      }
      return 0;
    }
    case WM_DPICHANGED:
      iconSize_ = 0;  // drawn again at the new size
      show();
      return 0;
    case WM_CLOSE: return 0;  // the window is hidden already; closing it would take the icon away
    default: return ::DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

int Win32Tray::smallIconSize() const {
  // The small-icon size at the window's DPI (per monitor on Windows 10 1607 and later), else
  // at the system's.
  const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  const auto dpiForWindow =
      reinterpret_cast<DpiForWindowFn>(reinterpret_cast<void (*)()>(::GetProcAddress(user32, "GetDpiForWindow")));
  const auto metricsForDpi = reinterpret_cast<MetricsForDpiFn>(
      reinterpret_cast<void (*)()>(::GetProcAddress(user32, "GetSystemMetricsForDpi")));
  if (dpiForWindow != nullptr && metricsForDpi != nullptr) {
    if (const int size = metricsForDpi(SM_CXSMICON, dpiForWindow(hwnd_)); size > 0) return size;
  }
  const int size = ::GetSystemMetrics(SM_CXSMICON);
  return size > 0 ? size : 16;
}

// An icon of drawn pixels: a 32-bit top-down colour bitmap that carries its alpha, and a mask
// that leaves it all to that alpha.
HICON drawnIcon(const std::vector<std::uint32_t>& pixels, int size) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = size;
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HBITMAP colour =
      ::CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  // 0xAARRGGBB in memory on this little-endian system is B, G, R, A: the bitmap's own order.
  std::memcpy(bits, pixels.data(), pixels.size() * sizeof pixels[0]);
  const std::vector<unsigned char> maskBits(static_cast<std::size_t>((size + 15) / 16 * 2 * size), 0);
  const HBITMAP mask = ::CreateBitmap(size, size, 1, 1, maskBits.data());
  ICONINFO info{.fIcon = TRUE, .xHotspot = 0, .yHotspot = 0, .hbmMask = mask, .hbmColor = colour};
  const HICON icon = mask != nullptr ? ::CreateIconIndirect(&info) : nullptr;
  if (mask != nullptr) ::DeleteObject(mask);
  ::DeleteObject(colour);
  return icon;
}

void Win32Tray::makeIcon() {
  std::vector<unsigned char> ico;
  IconText text;
  {
    std::lock_guard lock(stateMutex_);
    if (!iconChanged_ && iconSize_ != 0) return;
    iconChanged_ = false;
    ico = ico_;
    text = iconText_;
  }
  const int size = smallIconSize();
  iconSize_ = size;
  HICON made = nullptr;
  if (!text.empty()) {
    made = drawnIcon(DrawIconText(text, size), size);
  } else if (auto images = ReadIconDirectory(ico)) {
    // The system picks the image for this size from every one the file has, as it does for
    // an icon resource.
    auto group = IconGroupDirectory(*images);
    const int id = ::LookupIconIdFromDirectoryEx(group.data(), TRUE, size, size, LR_DEFAULTCOLOR);
    if (id >= 1 && static_cast<std::size_t>(id) <= images->size()) {
      const IconImage& image = (*images)[static_cast<std::size_t>(id - 1)];
      made = ::CreateIconFromResourceEx(ico.data() + image.offset, image.size, TRUE, 0x00030000, size, size,
                                        LR_DEFAULTCOLOR);
    }
  }
  if (icon_ != nullptr) ::DestroyIcon(icon_);
  icon_ = made;
}

void Win32Tray::show() {
  std::wstring tip;
  {
    std::lock_guard lock(stateMutex_);
    if (!visible_) return;
    tip = Widen(IconTooltip(tooltip_, label_));
  }
  makeIcon();

  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd_;
  data.uID = kIconId;
  // NIF_SHOWTIP: with version 4 the standard tooltip shows only when asked for.
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kNotifyMessage;
  data.hIcon = icon_;
  const std::size_t units = std::min(tip.size(), std::size(data.szTip) - 1);
  std::wmemcpy(data.szTip, tip.data(), units);
  data.szTip[units] = L'\0';

  std::lock_guard shell(shellMutex_);
  if (removed_) return;
  if (added_ && ::Shell_NotifyIconW(NIM_MODIFY, &data)) return;
  // Not there (yet, or any more: the shell was busy or restarted): add it. An add that timed
  // out may still have happened, so a modify that works counts as well.
  if (::Shell_NotifyIconW(NIM_ADD, &data) || ::Shell_NotifyIconW(NIM_MODIFY, &data)) {
    added_ = true;
    ::KillTimer(hwnd_, kRetryTimer);
    data.uVersion = NOTIFYICON_VERSION_4;
    version4_ = ::Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
    return;
  }
  // No notification area yet (the shell is starting, or there is none): try again now and
  // then; TaskbarCreated also brings it back.
  added_ = false;
  ::SetTimer(hwnd_, kRetryTimer, kRetryMillis, nullptr);
}

// A COM interface pointer released when it goes.
template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p != nullptr) p->Release();
  }
};

// The pictures beside the lines of one open menu. A menu does not own its items' bitmaps:
// they go when the menu has closed.
class MenuPictures {
 public:
  explicit MenuPictures(std::uint32_t side) : side_(side) {}
  MenuPictures(const MenuPictures&) = delete;
  MenuPictures& operator=(const MenuPictures&) = delete;
  ~MenuPictures() {
    for (const HBITMAP bitmap : made_) ::DeleteObject(bitmap);
  }

  // A 32-bit premultiplied bitmap of the PNG, which menus draw with its transparency; null
  // for bytes that decode to no picture.
  HBITMAP Make(const std::string& png);

 private:
  std::uint32_t side_;
  Com<IWICImagingFactory> factory_;
  std::vector<HBITMAP> made_;
};

HBITMAP MenuPictures::Make(const std::string& png) {
  if (factory_.p == nullptr &&
      FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory_.p)))) {
    return nullptr;
  }
  IWICImagingFactory* factory = factory_.p;
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  UINT width = 0;
  UINT height = 0;
  if (FAILED(factory->CreateStream(&stream.p)) ||
      FAILED(stream.p->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                            static_cast<DWORD>(png.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder.p)) ||
      FAILED(decoder.p->GetFrame(0, &frame.p)) || FAILED(frame.p->GetSize(&width, &height))) {
    return nullptr;
  }
  const PictureSize shown = FitPicture(width, height, side_);
  Com<IWICBitmapScaler> scaler;
  Com<IWICFormatConverter> converter;
  if (FAILED(factory->CreateBitmapScaler(&scaler.p)) ||
      FAILED(scaler.p->Initialize(frame.p, shown.width, shown.height, WICBitmapInterpolationModeFant)) ||
      FAILED(factory->CreateFormatConverter(&converter.p)) ||
      FAILED(converter.p->Initialize(scaler.p, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
    return nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(shown.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(shown.height);  // rows top first, as WIC gives them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  const UINT stride = shown.width * 4;
  if (FAILED(converter.p->CopyPixels(nullptr, stride, stride * shown.height, static_cast<BYTE*>(bits)))) {
    ::DeleteObject(bitmap);
    return nullptr;
  }
  made_.push_back(bitmap);
  return bitmap;
}

// Appends the lines in the submenu line `parent` (0: the menu itself) to `popup`, each submenu
// as a popup of its own that `popup` owns from then on.
void appendLines(HMENU popup, const Tray::MenuState& menu, std::int32_t parent, MenuPictures& pictures) {
  for (const auto* line : menu.Children(parent)) {
    if (line->separator) {
      ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const UINT marks = (line->disabled ? MF_GRAYED : 0U) | (line->checked ? MF_CHECKED : 0U);
    const std::wstring text = Widen(MenuText(line->title));
    if (line->submenu) {
      const HMENU submenu = ::CreatePopupMenu();
      if (submenu == nullptr) continue;
      appendLines(submenu, menu, line->id, pictures);
      if (!::AppendMenuW(popup, MF_POPUP | MF_STRING | marks, reinterpret_cast<UINT_PTR>(submenu), text.c_str())) {
        ::DestroyMenu(submenu);
        continue;
      }
    } else if (!::AppendMenuW(popup, MF_STRING | marks, static_cast<UINT_PTR>(line->id), text.c_str())) {
      continue;
    }
    if (line->icon.empty()) continue;
    if (const HBITMAP picture = pictures.Make(line->icon)) {
      MENUITEMINFOW item{};
      item.cbSize = sizeof item;
      item.fMask = MIIM_BITMAP;
      item.hbmpItem = picture;
      ::SetMenuItemInfoW(popup, static_cast<UINT>(::GetMenuItemCount(popup) - 1), TRUE, &item);
    }
  }
}

void Win32Tray::menuAsked(int x, int y) {
  if (pending_) return;  // the menu shows soon
  // Taken first: lines that a quick run shows before MenuOpening returns count too.
  awaitingLines_.store(true);
  const std::uint32_t revision = Menu().revision;
  if (!MenuOpening()) {
    awaitingLines_.store(false);
    openMenu(x, y);
    return;
  }
  pending_ = true;
  pendingAt_ = POINT{x, y};
  pendingRevision_ = revision;
  ::SetTimer(hwnd_, kOpenTimer, kOpenWaitMillis, nullptr);
  // Lines that arrived meanwhile posted their message already.
}

void Win32Tray::openPending() {
  if (!pending_) return;
  ::KillTimer(hwnd_, kOpenTimer);
  pending_ = false;
  awaitingLines_.store(false);
  openMenu(pendingAt_.x, pendingAt_.y);
}

void Win32Tray::openMenu(int x, int y) {
  const auto menu = Menu();
  if (menu.lines.empty()) return;  // an empty menu opens nothing
  MenuPictures pictures(static_cast<std::uint32_t>(smallIconSize()));
  const HMENU popup = ::CreatePopupMenu();
  if (popup == nullptr) return;
  appendLines(popup, menu, 0, pictures);
  // The menu closes when the user clicks elsewhere only if our window is in the foreground.
  ::SetForegroundWindow(hwnd_);
  const UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const int chosen = ::TrackPopupMenuEx(popup, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                        x, y, hwnd_, nullptr);
  // Lets the menu close properly when it is opened again right after.
  ::PostMessageW(hwnd_, WM_NULL, 0, 0);
  ::DestroyMenu(popup);  // and the submenus with it
  if (chosen > 0) Click(chosen);
}

}  // namespace

std::unique_ptr<Tray> MakeSystemTray(const std::string&) { return std::make_unique<Win32Tray>(); }

}  // namespace orvane::menulet
