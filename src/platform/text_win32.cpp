/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into UTF-8 messages. Both
 * conversions call the system twice, first to measure and then to fill a string of that size, and
 * give an empty string for empty input or input too long for an int. An error message passes from
 * Win32Error to SystemMessage, which sends the system's wide text through Narrow.
 */
#include "platform/text_win32.h"

#include <climits>

#include "base/utf8.h"

namespace orvane::platform {

std::wstring Widen(std::string_view text) {
  // Repaired by our own rule first: the system's own replaces a cut sequence by one U+FFFD or
  // several depending on its version, and the tooltip's fitting counts one per invalid byte.
  const std::string utf8 = ValidUtf8(std::string(text));
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf8.size());
  // The length is passed explicitly, so no terminator is needed in the input or counted in the
  // result.
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  if (units > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), units);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf16.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer
  // argument, hence the cast. LocalFree releases it below. IGNORE_INSERTS leaves placeholders such
  // as %1 as they are, since there are no arguments for them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? Narrow(std::wstring_view(text, length)) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  // A code the system has no text for still gives a message: 12345 would become "error 12345".
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

std::string Win32Error(std::string_view op, std::string_view subject, DWORD code) {
  std::string text(op);
  if (!subject.empty()) {
    text += ' ';
    text += subject;
  }
  return text + ": " + SystemMessage(code);
}

}  // namespace orvane::platform
