/*
 * Reads texts out of windows and list controls by sending them messages, and converts between
 * UTF-16 and the byte code pages. Every question to a window goes through one helper with a time
 * limit, and the list box and combo box functions share the same readers, differing only in the
 * message numbers they pass. Texts are fetched in the wide form and narrowed last.
 */
#include "installer/win32/window_text.h"

namespace draskel::install {

namespace {

// A hung window gives no text rather than hanging its asker.
constexpr UINT kReplyTimeoutMs = 5000;

// Gives -1 when the window does not answer in time or the send fails, the same value as LB_ERR and
// CB_ERR, so callers handle both cases with one test.
LRESULT ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kReplyTimeoutMs, &result))
    return -1;
  return static_cast<LRESULT>(result);
}

// An entry of a list: its length, then its text.
std::string entryText(HWND window, UINT lengthMessage, UINT textMessage, int index) {
  // A list without a selection reports -1, which as a WPARAM would turn into a huge index.
  if (index < 0) return {};
  LRESULT length = ask(window, lengthMessage, static_cast<WPARAM>(index), 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  LRESULT got =
      ask(window, textMessage, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  // Cuts off the terminating null: with a length of 5 the buffer holds 6, and a reply of 5 keeps
  // 5. A failed reply leaves the text empty.
  text.resize(got > 0 && got <= length ? static_cast<size_t>(got) : 0);
  return narrowText(text);
}

std::vector<std::string> entryTexts(HWND window, UINT countMessage, UINT lengthMessage,
                                    UINT textMessage) {
  std::vector<std::string> texts;
  // A failed count is -1, so the loop does not run and the list comes back empty.
  int count = static_cast<int>(ask(window, countMessage, 0, 0));
  for (int i = 0; i < count; ++i) texts.push_back(entryText(window, lengthMessage, textMessage, i));
  return texts;
}

}  // namespace

std::string windowText(HWND window) {
  LRESULT length = ask(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  // WM_GETTEXT takes the buffer's size with the null included, unlike the length asked for above.
  LRESULT got = ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(got > 0 && got <= length ? static_cast<size_t>(got) : 0);
  return narrowText(text);
}

std::string listBoxText(HWND list, int index) {
  return entryText(list, LB_GETTEXTLEN, LB_GETTEXT, index);
}

std::string comboBoxText(HWND combo, int index) {
  return entryText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, index);
}

std::vector<std::string> listBoxTexts(HWND list) {
  return entryTexts(list, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
}

std::vector<std::string> comboBoxTexts(HWND combo) {
  return entryTexts(combo, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
}

std::string narrowText(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call only measures. As the length is passed explicitly, no terminating null is
  // counted or written.
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                        nullptr, nullptr);
  return narrow;
}

namespace {

std::wstring wideText(const std::string& text, UINT codePage) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // A failed measurement gives 0 and so an empty text.
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

}  // namespace

std::wstring wideFromAnsi(const std::string& text) { return wideText(text, CP_ACP); }

std::wstring wideFromUtf8(const std::string& text) { return wideText(text, CP_UTF8); }

std::string ansiFromUtf8(const std::string& text) { return narrowText(wideFromUtf8(text)); }

}  // namespace draskel::install
